#include "app/core/reading/variation_selectors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/reading/stretch_pipeline.hpp"
#include "app/core/text/utf8.hpp"
#include "app/tests/support/kana_segments.hpp"

namespace tavimo {
namespace {

using test::shown;

constexpr std::string_view IVS = "\U000E0100";  // an ideographic variation selector
constexpr std::string_view VS1 = "\uFE00";
constexpr std::string_view VS16 = "\uFE0F";  // emoji presentation

// What the converter of a test saw.
struct Given {
  std::string text;
  std::vector<FixedReading> fixed;
};

// A converter as a dictionary reader is to selectors: each character a
// segment, the kanji it knows by their reading and the rest as they are, a
// selector as a character without a reading of its own.
class ByCharacter final : public KanaConverter {
 public:
  explicit ByCharacter(Given& given) : given_(given) {}

 private:
  std::vector<KanaSegment> convert(std::string_view text,
                                   std::span<const FixedReading> fixed) override {
    static const std::map<std::string, std::string, std::less<>> known = {
        {"葛", "かつら"}, {"城", "ぎ"}, {"市", "し"}};
    given_.text += text;
    given_.fixed.insert(given_.fixed.end(), fixed.begin(), fixed.end());
    std::vector<KanaSegment> out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t from = at;
      static_cast<void>(next_code_point(text, at));
      const std::string character(text.substr(from, at - from));
      const auto reading = known.find(character);
      out.push_back({character, reading != known.end() ? reading->second : character});
    }
    return out;
  }

  Given& given_;
};

ReaderParts by_character(Given& given, FixedHandOver fixed) {
  return {[](std::string_view text, std::span<const FixedReading> readings) {
            return std::vector<Stretch>{
                {0, text.size(), std::vector<FixedReading>(readings.begin(), readings.end())}};
          },
          [&given] { return std::make_unique<ByCharacter>(given); }, SideBySide::threads, fixed};
}

std::string read_all(KanaReader& reader, std::string_view text,
                     std::span<const FixedReading> fixed = {}) {
  std::string out;
  EXPECT_TRUE(reader.read(text, fixed, {},
                          [&](std::vector<KanaSegment> segments) { out += shown(segments); }));
  return out;
}

std::string text_of(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

// The converter never sees a selector; each goes back into the original of
// the segment that holds the character before it, so that the originals
// join to the text. A reading stays the converter's, but where the segment
// reads as it is written.
TEST(VariationSelectors, StayOutOfTheReadingAndGoBackIntoTheOriginals) {
  struct Case {
    std::string text;
    std::string segments;
  };
  const Case cases[] = {
      {text_of({"葛", IVS, "城市"}), text_of({"葛", IVS, "[かつら]|城[ぎ]|市[し]|"})},
      {text_of({"葛", IVS, VS1, "城"}), text_of({"葛", IVS, VS1, "[かつら]|城[ぎ]|"})},
      {text_of({"市", IVS}), text_of({"市", IVS, "[し]|"})},
      {text_of({"❤", VS16, "と"}), text_of({"❤", VS16, "[❤", VS16, "]|と[と]|"})},
      {text_of({VS16, "市"}), text_of({VS16, "[", VS16, "]|市[し]|"})},
      {text_of({VS16, IVS}), text_of({VS16, IVS, "[", VS16, IVS, "]|"})},
      {"葛城", "葛[かつら]|城[ぎ]|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Given given;
    const auto reader =
        make_stretch_reader("test", by_character(given, FixedHandOver::to_converter), {}, 1, {});
    EXPECT_EQ(read_all(*reader, c.text), c.segments);
    EXPECT_THAT(given.text, testing::Not(testing::HasSubstr(std::string(IVS))));
    EXPECT_THAT(given.text, testing::Not(testing::HasSubstr(std::string(VS16))));
  }
}

// Fixed readings count the selectors as the text does; the converter gets
// them counted without, and a reading over selectors alone is none. Set over
// the segments of a converter that does not take them, they count alike.
TEST(VariationSelectors, FixedReadingsAreCountedWithoutThem) {
  const std::string text = text_of({"葛", IVS, "城", VS1, "市"});
  const std::vector<FixedReading> fixed = {{1, 1, "ゆ"}, {2, 3, "じょうし"}};
  Given given;
  const auto taking =
      make_stretch_reader("test", by_character(given, FixedHandOver::to_converter), {}, 1, {});
  static_cast<void>(read_all(*taking, text, fixed));
  EXPECT_THAT(given.fixed, testing::ElementsAre(FixedReading{1, 2, "じょうし"}));

  const auto over =
      make_stretch_reader("test", by_character(given, FixedHandOver::over_segments), {}, 1, {});
  EXPECT_EQ(read_all(*over, text, fixed),
            text_of({"葛", IVS, "[かつら]|城", VS1, "市[じょうし]|"}));
}

}  // namespace
}  // namespace tavimo
