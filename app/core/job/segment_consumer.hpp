#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/reading/kana_segment.hpp"

// The documents a job makes from the segments its reader gives, beside
// hiragana.docx and hangul.docx, which are made from the listing: the study
// sheet, and whatever else wants each segment with its reading. The job
// hands every one of them the same segments as they come and goes on
// without any that fails.
namespace tavimo {

// One stretch of the reader's segments, in order, shared by every document
// that takes it and changed by none.
using SegmentBatch = std::shared_ptr<const std::vector<KanaSegment>>;

// A document made from the segments.
class SegmentConsumer {
 public:
  SegmentConsumer() = default;
  SegmentConsumer(const SegmentConsumer&) = delete;
  SegmentConsumer& operator=(const SegmentConsumer&) = delete;
  // Drops the document unwritten.
  virtual ~SegmentConsumer() = default;

  // The reader's next segments. Never throws: a document that cannot take
  // them fails in finish() instead, so the job goes on reading.
  virtual void add(const SegmentBatch& segments) noexcept = 0;
  // No more segments come, and the document is to be written to `path`: it
  // may get ready meanwhile (end its markup, finish compressing it, write it
  // beside `path`), on its own thread where it has one, while the job saves
  // its other documents; finish() then puts it in place. Never throws; what
  // goes wrong fails finish().
  virtual void close(const std::filesystem::path& /*path*/) noexcept {}
  // Takes what is still to take, then writes the document to `path`.
  // Returns what the diagnostics should hear of a document that was written
  // (empty: nothing). Throws what kept it from being written.
  [[nodiscard]] virtual std::string finish(const std::filesystem::path& path) = 0;
};

// What a document is started from as the reader starts.
struct SegmentStart {
  // The input with its line ends, only while the document is made: the
  // reader is given it with every line end replaced by `line_end`, and the
  // segments' originals are cut from that.
  std::string_view text;
  std::string_view line_end;
  // The cores the job may keep busy: with two or more, a document may
  // compress its markup on a thread of its own.
  unsigned cores = 1;
};

// A document as the job lists it.
struct SegmentDocument {
  // What the diagnostics call it: "no <name>: <why>" when it is not made.
  std::string_view name;
  // Its file in the results folder.
  std::string_view file_name;
  // Whether it may be made on a thread of its own beside the reader when the
  // job has two cores or more; else it takes each stretch on the job's
  // thread as it is handed over.
  bool beside = true;
  // Makes it. Throws what keeps it from being made.
  std::function<std::unique_ptr<SegmentConsumer>(const SegmentStart&)> make;
};

// `inner` made on a thread of its own while the reader goes on: the job
// hands over each stretch and does not wait for the document, which then
// costs it little more than the hand-over.
class SegmentThread final : public SegmentConsumer {
 public:
  explicit SegmentThread(std::unique_ptr<SegmentConsumer> inner);
  // Drops the document unwritten and waits for the thread.
  ~SegmentThread() override = default;

  // Waits while the document is far behind, so what is handed over stays
  // small.
  void add(const SegmentBatch& segments) noexcept override;
  // The thread closes the document once it has taken every stretch.
  void close(const std::filesystem::path& path) noexcept override;
  // Waits for the thread to take every stretch, then writes the document.
  [[nodiscard]] std::string finish(const std::filesystem::path& path) override;

 private:
  void run(const std::stop_token& stop);

  std::unique_ptr<SegmentConsumer> inner_;  // the thread's alone until it ends
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<SegmentBatch> waiting_;
  bool closed_ = false;               // nothing more comes
  bool abandoned_ = false;            // the document is not wanted any more
  std::string failure_;               // why the document was given up, under the lock
  std::filesystem::path closed_for_;  // where it is to be written, once closed
  // Last: asked to stop and joined before what it works with goes.
  std::jthread thread_;
};

}  // namespace tavimo
