/*
 * Supplies the help text and the file dialog's data, and carries a file choice into the AppState.
 * The two texts are built on the first call and then shared by reference, while take_file_choice
 * changes both the state and the base folder.
 */
#include "app/core/window/window_support.hpp"

#include <system_error>
#include <vector>

#include "app/core/paths.hpp"

namespace tavimo {

namespace fs = std::filesystem;

const std::string& help_text() {
  static const std::string text = [] {
    const std::string rule(45, '-');
    // Neighbouring literals without a comma between them form one entry, so a missing or extra
    // comma changes the line count.
    const std::vector<std::string> lines = {
        "",
        "【アプリ説明】",
        "",
        "・日本語で入力されたWordファイルをハングルで置き換え、hiragana.docxとhangul."
        "docxファイルを生成します。"
        "※保存先を開くボタンで表示されるフォルダに保存されています。",
        "",
        rule,
        "",
        "・現在、日本語で入力されたwordファイルのみに対応しています。",
        "",
        rule,
        "",
        "・音声再生ボタンからハングルの発音で日本語が読まれます。音源はsound."
        "mp3として保存されます。"
        "※保存先を開くボタンで表示されるフォルダに保存されています。",
        "",
        rule,
        "",
        "・hiragana."
        "docxを修正・調整し、再度変換することで、音声がスムーズに聞こえるようにしてみましょう。"
        "スペースなどを入れることで読み上げるタイミングを微調整できます。",
        "",
        rule,
        "",
        "・hanglu.docxを確認して、ハングルの音や仕組みを学んでみましょう。"
        "また他の自動読み上げのサービスへコピペすることで、少し違った音声も聞くことができます。",
    };
    std::string joined;
    for (const auto& line : lines) {
      // Compares addresses, not contents: several entries are empty like the first, and they need
      // their line end too.
      if (&line != &lines.front()) joined += '\n';
      joined += line;
    }
    return joined;
  }();
  return text;
}

const FileDialogSpec& input_file_dialog() {
  static const FileDialogSpec dialog{
      "ファイルを開く",
      {{"Microsoft Office Word 文書", "*.docx"}, {"テキストファイル", "*.txt"}},
  };
  return dialog;
}

// A cancelled dialog runs through every step as well: it clears the folder and file name, deletes
// before_text.txt and returns false. For "/home/me/a.docx" the state gets "/home/me" and "a.docx".
bool take_file_choice(AppState& state, const fs::path& base_dir, const std::string& chosen) {
  state.set_iniFile(chosen);
  const fs::path path = path_from_utf8(chosen);
  std::error_code error;
  const bool exists = !chosen.empty() && fs::exists(path, error);
  fs::remove(base_dir / "before_text.txt", error);
  state.set_target_dir(chosen.empty() ? std::string() : utf8_from_path(path.parent_path()));
  state.set_target_file(chosen.empty() ? std::string() : utf8_from_path(path.filename()));
  return exists;
}

}  // namespace tavimo
