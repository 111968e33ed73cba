#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/log/diagnostics.hpp"
#include "app/core/reading/kana_converter.hpp"
#include "app/core/reading/kana_reader.hpp"
#include "app/core/reading/lanes.hpp"
#include "app/core/reading/stretch_pipeline.hpp"

namespace tavimo {

class KanaPool;

// The stretch pipeline's ways of reading the stretches of a text: each hands
// their segments over in order, on the calling thread, whatever it reads
// them on.
class StretchExecutor {
 public:
  using Take = KanaReader::Take;

  StretchExecutor() = default;
  StretchExecutor(const StretchExecutor&) = delete;
  StretchExecutor& operator=(const StretchExecutor&) = delete;
  virtual ~StretchExecutor() = default;

  // Hands `take` the segments of each of `stretches` of `text`, in order.
  // Returns false when `stop` ended the reading, which it looks at after
  // every stretch; throws what reading a stretch threw.
  [[nodiscard]] virtual bool run(std::string_view text, std::span<const Stretch> stretches,
                                 const std::stop_token& stop, const Take& take) = 0;
};

// `lanes` for reading `stretches`, by their size on average (see
// Lanes::for_stretches).
[[nodiscard]] inline Lanes lanes_for_stretches(const Lanes& lanes,
                                               std::span<const Stretch> stretches) {
  if (stretches.empty()) return lanes;
  return lanes.for_stretches((stretches.back().end - stretches.front().begin) / stretches.size());
}

// The text of `stretch`.
[[nodiscard]] inline std::string_view text_of(std::string_view text, const Stretch& stretch) {
  return text.substr(stretch.begin, stretch.end - stretch.begin);
}

// On the calling thread, with one converter, made when first needed and
// kept from one run to the next.
class InProcess final : public StretchExecutor {
 public:
  explicit InProcess(MakeConverter make_converter) : make_converter_(std::move(make_converter)) {}

  [[nodiscard]] bool run(std::string_view text, std::span<const Stretch> stretches,
                         const std::stop_token& stop, const Take& take) override;

 private:
  const MakeConverter make_converter_;
  std::unique_ptr<KanaConverter> converter_;
};

// On `lanes.count` threads of their own, a converter each, made on the
// thread that uses it; no more stretches out at once, read or not, than
// `lanes` has room for. The threads last for one run.
class OnThreads final : public StretchExecutor {
 public:
  OnThreads(MakeConverter make_converter, Lanes lanes)
      : make_converter_(std::move(make_converter)), lanes_(lanes) {}

  [[nodiscard]] bool run(std::string_view text, std::span<const Stretch> stretches,
                         const std::stop_token& stop, const Take& take) override;

 private:
  const MakeConverter make_converter_;
  const Lanes lanes_;
};

// What starts the kana workers of a reader.
struct WorkerProgram {
  std::filesystem::path program;
  // What the worker program is given: the converter's name, and what else
  // it needs to make it.
  std::vector<std::string> arguments;
  std::chrono::milliseconds answer_within = KANA_ANSWER_WITHIN;
};

// In `lanes.count` kana worker processes (see make_stretch_reader), and in
// `here` where they cannot read; with no `here`, their failure fails the
// read (KanaReaderUnavailable).
class InWorkers final : public StretchExecutor {
 public:
  InWorkers(WorkerProgram program, Lanes lanes, InProcess* here, Diagnostics diagnostics);
  ~InWorkers() override;

  // Starts the workers for the next run now and waits until each has made
  // its converter. Throws KanaReaderUnavailable when they cannot start or
  // cannot make it.
  void start();

  [[nodiscard]] bool run(std::string_view text, std::span<const Stretch> stretches,
                         const std::stop_token& stop, const Take& take) override;

 private:
  // Worker processes on `lanes`; none when they cannot start and there is
  // `here_`.
  [[nodiscard]] std::unique_ptr<KanaPool> start_pool(const Lanes& lanes) const;
  // What ends a run whose workers failed with `failure` on `stretch`, when
  // there is no `here_` to read on.
  [[noreturn]] void fail(std::string_view text, const Stretch& stretch,
                         const std::exception& failure) const;
  void say(const std::string& line) const;

  const WorkerProgram program_;
  const Lanes lanes_;
  InProcess* const here_;
  const Diagnostics diagnostics_;
  // Started by start(), for the next run.
  std::unique_ptr<KanaPool> started_;
};

}  // namespace tavimo
