#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// Numbers read as Japanese, each together with the counter that follows it,
// since the two change each other's sounds: 3本 さんぼん, 6本 ろっぽん,
// 1人 ひとり, 4時 よじ, 9月 くがつ, 8000円 はっせんえん, 1月1日 いちがつついたち.

// Every number written in digits in `text`, with its counter: half- and
// full-width digits, thousands separators (3,500), a decimal point (1.5,
// 1,234.56), the kanji units after digits (3万5000), clock times (9:30),
// dates (2024/3/15, 2024.3.15, and 3/15 before a weekday in brackets:
// 3/15(金)), percentages and units (10%, 5km), a currency sign before (¥500),
// a minus sign (−3℃ まいなすさんど). Digits after a leading zero, long runs
// without a counter (telephone numbers, 090-1234-5678) and numbers too large
// to read (from 10,000兆 on) are read digit by digit. Positions count code
// points; the stretches come in order and do not overlap. Throws
// std::invalid_argument when `text` is not valid UTF-8.
//
//   read_numbers("ビールを8本飲んだ") == {{4, 2, "はっぽん"}}
//   read_numbers("1月1日") == {{0, 2, "いちがつ"}, {2, 2, "ついたち"}}
[[nodiscard]] std::vector<FixedReading> read_numbers(std::string_view text);

// A kanji numeral read with its counter.
struct NumeralReading {
  std::string reading;
  std::size_t counter_length = 0;  // code points of `after` that the reading covers

  bool operator==(const NumeralReading&) const = default;
};

// The reading of `numeral`, a kanji numeral as a dictionary has told it
// apart from the words that hold numeral characters (三百, 二十, 二〇一〇; 何
// before a counter), together with the counter at the start of `after` when
// there is one. `before` is the character before the numeral, or 0: after
// 月 a 日 is a day of the month (一月一日 いちがつついたち). Nothing when
// `numeral` is not a number this reads (何 without a counter, 万 alone).
//
//   read_kanji_numeral("三", "本飲んだ", 0) == NumeralReading{"さんぼん", 1}
//   read_kanji_numeral("何", "階ですか", 0) == NumeralReading{"なんがい", 1}
[[nodiscard]] std::optional<NumeralReading> read_kanji_numeral(std::string_view numeral,
                                                               std::string_view after,
                                                               char32_t before);

}  // namespace tavimo
