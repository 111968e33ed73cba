/*
 * Decides which folder holds the program's own files and which one serves as the base folder, and
 * offers the folder, path and dialog helpers around that. choose_base_folder rests on
 * program_files_folder and is_writable_dir. Most file-system errors are swallowed through
 * error_code overloads, so callers see only the returned value.
 */
#include "app/core/window_support.hpp"

#include <fstream>
#include <random>
#include <system_error>

namespace tavimo {

namespace fs = std::filesystem;

const std::string& help_text() {
  static const std::string text = [] {
    const std::string rule(45, '-');
    const std::vector<std::string> lines = {
        "",
        "【アプリ説明】",
        "",
        "・日本語で入力されたWordファイルをハングルで置き換え、hiragana.docxとhangul.docxファイルを生成します。"
        "※保存先を開くボタンで表示されるフォルダに保存されています。",
        "",
        rule,
        "",
        "・現在、日本語で入力されたwordファイルのみに対応しています。",
        "",
        rule,
        "",
        "・音声再生ボタンからハングルの発音で日本語が読まれます。音源はsound.mp3として保存されます。"
        "※保存先を開くボタンで表示されるフォルダに保存されています。",
        "",
        rule,
        "",
        "・hiragana.docxを修正・調整し、再度変換することで、音声がスムーズに聞こえるようにしてみましょう。"
        "スペースなどを入れることで読み上げるタイミングを微調整できます。",
        "",
        rule,
        "",
        "・hanglu.docxを確認して、ハングルの音や仕組みを学んでみましょう。"
        "また他の自動読み上げのサービスへコピペすることで、少し違った音声も聞くことができます。",
    };
    // Line ends go between entries only; the first is told by its address, as its empty text
    // occurs again further down.
    std::string joined;
    for (const auto& line : lines) {
      if (&line != &lines.front()) joined += '\n';
      joined += line;
    }
    return joined;
  }();
  return text;
}

// Only joins the path; the folder is not created here.
fs::path save_dir(const fs::path& base_dir) { return base_dir / "save"; }

// Tries to create a file instead of reading permission bits, which would miss cases such as a
// read-only mount. A missing folder gives false.
bool is_writable_dir(const fs::path& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) return false;
  std::random_device random;
  const fs::path probe = dir / (".tavimo-probe-" + std::to_string(random()));
  bool created = false;
  {
    // The block closes the stream before the removal below, as some systems refuse to delete an
    // open file.
    std::ofstream out(probe, std::ios::binary | std::ios::app);
    created = static_cast<bool>(out);
  }
  if (created) fs::remove(probe, error);
  return created;
}

// The folder holding wa.ico marks the place: for "/opt/x/bin" the second candidate is
// "/opt/x/share/tavimo". `program_dir` must not end in a separator, or parent_path would strip
// only that.
fs::path program_files_folder(const fs::path& program_dir) {
  std::error_code error;
  if (fs::exists(program_dir / "wa.ico", error)) return program_dir;
  // Where the install rules put the program's own files.
  const fs::path installed = program_dir.parent_path() / "share" / "tavimo";
  if (fs::exists(installed / "wa.ico", error)) return installed;
  // With the icon in neither place, choose_base_folder still treats the program folder as a
  // candidate.
  return program_dir;
}

// Once the icon is found only under share, the user's data folder is taken even if the program
// folder is writable.
fs::path choose_base_folder(const fs::path& program_dir, const fs::path& user_data_dir) {
  if (program_files_folder(program_dir) == program_dir && is_writable_dir(program_dir))
    return program_dir;
  std::error_code error;
  fs::create_directories(user_data_dir, error);
  return user_data_dir;
}

// Whatever already has the name is kept, even a plain file. Only one level is created, so
// `base_dir` must exist.
void make_new_dir(const fs::path& base_dir, std::string_view name) {
  const fs::path dir = base_dir / path_from_utf8(name);
  std::error_code error;
  // symlink_status: a dangling link is something, and is left alone too.
  if (fs::exists(fs::symlink_status(dir, error))) return;
  fs::create_directory(dir, error);
}

const FileDialogSpec& input_file_dialog() {
  static const FileDialogSpec dialog{
      "ファイルを開く",
      {{"Microsoft Office Word 文書", "*.docx"}, {"テキストファイル", "*.txt"}},
  };
  return dialog;
}

bool take_file_choice(AppState& state, const fs::path& base_dir, const std::string& chosen) {
  state.set_iniFile(chosen);
  const fs::path path = path_from_utf8(chosen);
  std::error_code error;
  // An empty choice is ruled out first; a failed query counts as not existing.
  const bool exists = !chosen.empty() && fs::exists(path, error);
  fs::remove(base_dir / "before_text.txt", error);
  state.set_target_dir(chosen.empty() ? std::string() : utf8_from_path(path.parent_path()));
  state.set_target_file(chosen.empty() ? std::string() : utf8_from_path(path.filename()));
  return exists;
}

// The char8_t string makes the path read the bytes as UTF-8; a plain std::string would be taken in
// the platform's narrow encoding, which on Windows need not be UTF-8.
fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tavimo
