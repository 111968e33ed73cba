/*
 * Keeps the fixed table of kana readers and turns a choice into a working reader. A choice is
 * looked up by its position and a name by a scan, and both lead to the same static rows, so the
 * references and pointers handed out stay valid. make_kana_reader takes the row's parts function,
 * calls it with the setup and gives the result to the stretch pipeline.
 */
#include "app/core/readers/readers.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/kakasi/kakasi_reader.hpp"
#include "app/core/mecab/mecab_reader.hpp"

namespace tavimo {
namespace {

constexpr std::array<std::string_view, 2> MECAB_UNAVAILABLE = {
    "\u3000MeCabの辞書が見つかりません。",
    "\u3000open-jtalk-mecab-naist-jdic をインストールしてください。",
};

// MeCab, with the kanji its dictionary does not know read by KAKASI: a word
// read is better than one left in kanji.
ReaderParts mecab_with_kakasi(const KanaReaderSetup& setup) {
  return mecab_reader(setup, [] { return make_kakasi_converter(); });
}

// The position of a row is its enum value, which reader_row relies on when it indexes.
constexpr std::array<ReaderRow, 2> READERS = {{
    {KanaReaderChoice::kakasi, "kakasi", "KAKASI", "", false, {}, kakasi_reader},
    {KanaReaderChoice::mecab, "mecab", "MeCab", "needs open-jtalk-mecab-naist-jdic", true,
     MECAB_UNAVAILABLE, mecab_with_kakasi},
}};

constexpr bool rows_in_order() {
  // With the two rows swapped, READERS[0].id would be 1 instead of 0, and the build would stop at
  // the assertion below.
  for (std::size_t i = 0; i < READERS.size(); ++i)
    if (static_cast<std::size_t>(READERS[i].id) != i) return false;
  return READERS.front().id == DEFAULT_READER;
}
static_assert(rows_in_order(), "one row for each reader, in the order of KanaReaderChoice");

}  // namespace

std::span<const ReaderRow> reader_table() { return READERS; }

const ReaderRow& reader_row(KanaReaderChoice id) {
  const auto index = static_cast<std::size_t>(id);
  // An enum can hold a value without a row, such as 2 from a cast, which would index past the end.
  if (index >= READERS.size()) throw std::invalid_argument("no such kana reader");
  return READERS[index];
}

const ReaderRow* reader_named(std::string_view name) {
  for (const ReaderRow& row : READERS)
    if (row.name == name) return &row;
  return nullptr;
}

std::unique_ptr<KanaReader> make_kana_reader(KanaReaderChoice id, const KanaReaderSetup& setup,
                                             unsigned cores, Diagnostics diagnostics) {
  const ReaderRow& row = reader_row(id);
  return make_stretch_reader(row.name, row.parts(setup), setup, cores, std::move(diagnostics));
}

}  // namespace tavimo
