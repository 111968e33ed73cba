#pragma once

#include <string>

namespace tavimo::test {

// The message log's texts as the user reads them, top to bottom, written out
// here once for every test; on purpose not taken from the code they check.

// The two result blocks of a conversion job: the lines above the result text,
// and the whole block around a text.
inline const std::string HIRAGANA_HEAD =
    "\n"
    "　--------------------\n"
    "　ひらがなへの変換結果\n"
    "　--------------------\n"
    "\n";
inline const std::string HANGUL_HEAD =
    "\n"
    "　--------------------\n"
    "　ハングルへの変換結果\n"
    "　--------------------\n"
    "\n";
[[nodiscard]] inline std::string hiragana_block(const std::string& text) {
  return HIRAGANA_HEAD + text + "\n\n\n";
}
[[nodiscard]] inline std::string hangul_block(const std::string& text) {
  return HANGUL_HEAD + text + "\n\n";
}

// A job without a chosen file, or one whose file exists no more.
inline const std::string NO_FILE_BLOCK =
    "\n"
    "　※エラー\n"
    "　---------------------------------------\n"
    "　ファイルを右上のボタンから選択\n"
    "　した後、変換を実行してください。\n"
    "　---------------------------------------\n"
    "\n";

// A text file that is not UTF-8.
inline const std::string NOT_UTF8_BLOCK =
    "\n"
    "　※エラー\n"
    "　---------------------------------------\n"
    "　テキストはUNF-8の形式で保存してください。\n"
    "　---------------------------------------\n"
    "\n";

// A job with MeCab's reader and no dictionary for it.
inline const std::string NO_DICTIONARY_BLOCK =
    "\n"
    "　※エラー\n"
    "　---------------------------------------\n"
    "　MeCabの辞書が見つかりません。\n"
    "　open-jtalk-mecab-naist-jdic をインストールしてください。\n"
    "　---------------------------------------\n"
    "\n";

// The speech stage: its banner, its success line, and audio that was not
// generated.
inline const std::string BANNER =
    "++++++++++++++++++++++++++++++++++++++++++++\n"
    "+　音声を生成しています……　　　　　　　　+\n"
    "+　しばらくお待ちください……　　　　　　　+\n"
    "+　これには時間がかかる場合があります……　+\n"
    "++++++++++++++++++++++++++++++++++++++++++++\n"
    "\n";

inline const std::string SUCCESS_LINE = "\n　+音声が生成されました。\n\n";

inline const std::string SPEECH_FAILED_BLOCK =
    "\n"
    "　※エラー\n"
    "　---------------------------------------\n"
    "　何らかの理由で、音声ファイルは生成されま\n"
    "　せんでした。インターネットに繋がっている\n"
    "　か確認してください。変換が正常に行われて\n"
    "　いれば、変換結果は下記に表示されているは\n"
    "　ずです。差分モードを仕様している場合は変\n"
    "　更があったか確認してください。\n"
    "　---------------------------------------\n"
    "\n";

// The play button, or the automatic playback, without a sound.mp3.
inline const std::string SOUND_MISSING_BLOCK =
    "\n"
    "　※エラー\n"
    "　----------------------------------\n"
    "　音声ファイルが生成されていません。\n"
    "　最初に変換を行ってください。\n"
    "　----------------------------------\n"
    "\n";

}  // namespace tavimo::test
