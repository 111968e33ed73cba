#include "app/core/mecab/ipadic_words.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavimo::mecab {
namespace {

// What a word of Open JTalk's dictionary keeps for the accent step, and
// what its reading loses: the ':' between the parts of a word held in
// parts and the mark ’, which are no kana. IPAdic's words and unknown words
// have no accent.
TEST(IpadicWords, KeepTheAccentFieldsAndReadKanaAlone) {
  struct Case {
    std::string_view surface, features, reading;
    WordAccent accent;
  };
  const Case cases[] = {
      {"東京",
       "名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー,0/4,C2",
       "とうきょう",
       {"トーキョー", "0/4", "C2"}},
      {"です",
       "助動詞,*,*,*,特殊・デス,基本形,です,デス,デス’,1/2,名詞%F2@1/動詞%F1/形容詞%F2@0",
       "です",
       {"デス’", "1/2", "名詞%F2@1/動詞%F1/形容詞%F2@0"}},
      {"一心不乱",
       "名詞,形容動詞語幹,*,*,*,*,一心:不乱,イッシン:フラン,イッシン:フラン,3/4:0/3,C1",
       "いっしんふらん",
       {"イッシン:フラン", "3/4:0/3", "C1"}},
      {"くすくす",
       "副詞,一般,*,*,*,*,くす:くす,クス:クス,クス’:クス’,1/2:1/2,*",
       "くすくす",
       {"クス’:クス’", "1/2:1/2", "*"}},
      {"東京", "名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー", "とうきょう", {}},
      {"雹雹", "名詞,一般,*,*,*,*,*", "雹雹", {}},
  };
  for (const Case& c : cases) {
    const Morpheme m = morpheme_of(c.surface, split_features(c.features));
    EXPECT_EQ(m.reading, c.reading) << c.features;
    EXPECT_EQ(m.accent.pronunciation, c.accent.pronunciation) << c.features;
    EXPECT_EQ(m.accent.accent, c.accent.accent) << c.features;
    EXPECT_EQ(m.accent.chain_rule, c.accent.chain_rule) << c.features;
  }
  // The particle は of a word held in parts still sounds わ at its end.
  EXPECT_TRUE(
      morpheme_of("では", split_features("助詞,係助詞,*,*,*,*,で:は,デ:ハ,デ:ワ’,0/1:0/1,*"))
          .sounds_wa);
}

// Commas are looked for eight bytes at a time: fields that end on either
// side of those eight, bytes of characters that only look like a comma in
// part (ガ ends in 0xAC, the comma 0x2C with the top bit set), and quoted
// fields, which hold commas of their own.
TEST(IpadicWords, SplitFeaturesAtEachComma) {
  struct Case {
    std::string_view csv;
    std::vector<std::string_view> fields;
  };
  const Case cases[] = {
      {"名詞,一般,*,*,*,*,箸,ハシ,ハシ,1/2,C3",
       {"名詞", "一般", "*", "*", "*", "*", "箸", "ハシ", "ハシ", "1/2", "C3"}},
      {"", {""}},
      {",", {"", ""}},
      {"a,,b,", {"a", "", "b", ""}},
      {"1234567,12345678,123456789,1", {"1234567", "12345678", "123456789", "1"}},
      {"12345678,", {"12345678", ""}},
      {"0123456789abcdefghij", {"0123456789abcdefghij"}},
      {"ガガガ,ガ，ガ,ー", {"ガガガ", "ガ，ガ", "ー"}},
      {"a,b,c,d,e,f,g,h,i,j,k,l,m", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
      {"a,b,c,d,e,f,g,h,i,j,kk", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "kk"}},
      {"記号,一般,*,*,*,*,\"a,b\",*", {"記号", "一般", "*", "*", "*", "*", "a,b", "*"}},
      {"a\"b,c", {"a\"b", "c"}},
      {"a,\"bc", {"a", "bc"}},
      {"\"x\"y,z", {"x", "z"}},
  };
  for (const Case& c : cases) {
    const Features f = split_features(c.csv);
    std::vector<std::string_view> fields;
    for (std::size_t i = 0; i < f.count; ++i) fields.push_back(f[i]);
    EXPECT_EQ(fields, c.fields) << c.csv;
  }
}

TEST(IpadicWords, TakeAccentFieldsApart) {
  struct Case {
    std::string_view field;
    std::vector<AccentPart> parts;
  };
  const Case cases[] = {
      {"0/4", {{0, 4}}},
      {"1/2", {{1, 2}}},
      {"3/4:0/3", {{3, 4}, {0, 3}}},
      {"10/12", {{10, 12}}},
      {"*/*", {}},
      {"*", {}},
      {"", {}},
      {"1/", {}},
      {"/2", {}},
      {"1/2:", {}},
      {"1/2/3", {}},
      {"1-2", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(accent_parts(c.field), c.parts) << c.field;
}

}  // namespace
}  // namespace tavimo::mecab
