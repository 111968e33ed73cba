#pragma once

#include <string>

namespace tavimo {

// One segment of a text: the characters as they stand in the text and their
// hiragana reading. `paired` is false where the converter could not tell
// which characters a reading belongs to; `original` then holds whatever text
// is left to place (possibly none), so that the originals still join up.
//
// What a reader may know beyond the reading (say, where the pitch of a
// phrase falls) goes into fields after these, each with a default member
// initializer that means "not known": a reader that knows nothing of such a
// field builds its segments as {original, reading} or {original, reading,
// paired}, which stays warning-free, and every step between the converter
// and the job hands a segment on whole, changing fields in place, so that
// none is lost on the way.
struct KanaSegment {
  std::string original;
  std::string reading;
  bool paired = true;
  // The pitch accent of `reading` (Tokyo standard) where the reader knows it,
  // else empty: the reading itself with "ꜜ" (U+A71C) right after each mora
  // where the pitch falls, and one ASCII space before each accent phrase that
  // begins with the segment or inside it. A mora is a kana but the small
  // ぁぃぅぇぉゃゅょゎ (and their katakana), which belong to the one before; っ,
  // ん and ー are morae of their own; other characters are none.
  //   {"箸を", "はしを", true, " はꜜしを"}   // a phrase begins here, falls after は
  //   {"東京へ", "とうきょうへ", true, " とうきょうへ"}  // flat
  // What has no mora stands as it is, outside any phrase: a segment of marks
  // alone has its reading as its accent, with no space ({"、", "、", true,
  // "、"}). A fall after a phrase's last mora, which no pitch within the
  // phrase shows, is not written (橋 alone is " はし", 橋を " はしꜜを").
  std::string accent = {};
};

}  // namespace tavimo
