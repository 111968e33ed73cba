#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "app/core/log/diagnostics.hpp"
#include "app/core/reading/kana_reader.hpp"
#include "app/core/reading/stretch_pipeline.hpp"

namespace tavimo {

// The program's readers, one row each: what the job, the window and the
// command line know of a reader, and how the stretch pipeline gets its
// parts. Each reader is a folder of its own (kakasi/, mecab/) that knows
// only the seam (reading/); this table alone knows them all.

// Which reader gives a job the kana of its text; a job's request names one.
// One for each row of reader_table(), in its order.
enum class KanaReaderChoice : std::uint8_t {
  kakasi,  // KAKASI, in this process or in kana worker processes
  mecab,   // MeCab with Open JTalk's dictionary, in kana worker processes only
};

// The reader of a job whose request names none: the table's first row.
inline constexpr KanaReaderChoice DEFAULT_READER = KanaReaderChoice::kakasi;

struct ReaderRow {
  KanaReaderChoice id;
  // Its name on the command line (--reader NAME), in the settings file
  // (reader=NAME) and to the kana worker program: ASCII, lower case.
  std::string_view name;
  // Its label in the window's ⚙ menu.
  std::string_view label;
  // What the command line's usage says of it beyond its name, or nothing.
  std::string_view usage;
  // Whether it takes the author's readings (ruby); the job looks for them
  // in its input only for a reader that does.
  bool takes_author_readings = false;
  // The lines of the error block that the log shows when the reader cannot
  // read at all.
  std::span<const std::string_view> unavailable;
  // Its parts for the stretch pipeline. Throws KanaReaderUnavailable, which
  // says why, when it cannot read at all.
  ReaderParts (*parts)(const KanaReaderSetup& setup) = nullptr;
};

// Every reader, DEFAULT_READER first.
[[nodiscard]] std::span<const ReaderRow> reader_table();

[[nodiscard]] const ReaderRow& reader_row(KanaReaderChoice id);

// The row whose name is `name`, exactly; none for a name that is no reader.
//   reader_named("mecab")->id == KanaReaderChoice::mecab
//   reader_named("MeCab") == nullptr
[[nodiscard]] const ReaderRow* reader_named(std::string_view name);

// The reader `id` names, over the stretch pipeline (make_stretch_reader),
// for a job that may keep `cores` cores busy. Throws KanaReaderUnavailable
// when it cannot read at all; never another reader instead.
[[nodiscard]] std::unique_ptr<KanaReader> make_kana_reader(KanaReaderChoice id,
                                                           const KanaReaderSetup& setup,
                                                           unsigned cores, Diagnostics diagnostics);

}  // namespace tavimo
