/*
 * Builds a tool button whose menu offers lists of mutually exclusive choices and keeps the picks
 * in a settings file. The constructor reads that file once and sets the application state from it.
 * The sections are then built from the state, so the ticks agree with what the program uses. After
 * that, control runs from the menu: a triggered item sets the state first and then writes its text
 * to the file through `keep`, so a failed write costs only the memory of the choice.
 */
#include "app/gui/settings_menu.hpp"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/readers/readers.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/user_readings.hpp"
#include "app/core/watch/file_watcher.hpp"
#include "app/core/window/settings_file.hpp"

namespace tavimo {
namespace {

// One choice of a section: its value in the settings file, its label, and
// the name of its menu item.
template <typename Choice>
struct Item {
  Choice choice;
  // Matched whole and with its case by `stored`, so changing one makes files that hold the old
  // text fall back to the default.
  std::string value;
  std::string label;
  std::string name;
};

// The first item of each list is the default.
const std::vector<Item<KanaReaderChoice>>& readers() {
  static const std::vector<Item<KanaReaderChoice>> items = [] {
    // Built on the first call and alive until the program ends, so the spans taken over it stay
    // valid. A row named "kakasi" gives the item name "reader_kakasi".
    std::vector<Item<KanaReaderChoice>> out;
    for (const ReaderRow& row : reader_table()) {
      const std::string name(row.name);
      out.push_back({row.id, name, std::string(row.label), "reader_" + name});
    }
    return out;
  }();
  return items;
}

const std::vector<Item<VoiceSource>>& voice_sources() {
  static const std::vector<Item<VoiceSource>> items = {
      {VoiceSource::online, "online", "オンライン", "voice_online"},
      {VoiceSource::local, "local", "この端末（ネット不要）", "voice_local"},
  };
  return items;
}

constexpr const char* READER_KEY = "reader";
constexpr const char* VOICE_SOURCE_KEY = "voice";

QString qstring(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The choice kept under `key`, or the default.
template <typename Choice>
Choice stored(const KeptSettings& kept, const char* key, std::span<const Item<Choice>> items) {
  if (const auto found = kept.values.find(std::string_view(key)); found != kept.values.end()) {
    for (const Item<Choice>& item : items)
      if (found->second == item.value) return item.choice;
  }
  // Reached when the key is absent and also when its text names no item: voice=loud gives
  // `online`. The list must not be empty, as `front` has no check.
  return items.front().choice;
}

// A titled section of checkable items, one of them checked: `current`.
template <typename Choice>
void add_section(QMenu* menu, const QString& title, std::span<const Item<Choice>> items,
                 Choice current, const std::function<void(const Item<Choice>&)>& choose) {
  menu->addSection(title);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  for (const Item<Choice>& item : items) {
    QAction* action = menu->addAction(qstring(item.label));
    action->setObjectName(qstring(item.name));
    action->setCheckable(true);
    // One item gets the tick as long as `current` is in the list, which holds for the values that
    // `stored` returns.
    action->setChecked(item.choice == current);
    group->addAction(action);
    // Both captures are copies, since `choose` refers to a temporary of the caller that is gone
    // when a click comes. `triggered` answers the user's pick, not `setChecked`.
    QObject::connect(action, &QAction::triggered, menu, [choose, item] { choose(item); });
  }
}

// The item that opens the user's own readings, made first when missing; a
// file that cannot be made is said on stderr, and nothing opens.
void add_readings_item(QMenu* menu, const std::filesystem::path& file, FileOpener open) {
  QAction* action = menu->addAction("読みの登録（readings.tsv）…");
  action->setObjectName("edit_readings");
  // Runs at the click, not when the menu is built, so a file deleted in the meantime is made anew.
  QObject::connect(action, &QAction::triggered, menu, [file, open = std::move(open)] {
    try {
      make_user_readings_file(file);
    } catch (const FileError& error) {
      report_to_stderr(error.what());
      return;
    }
    if (open) open(file);
  });
}

}  // namespace

SettingsButton::SettingsButton(QWidget* parent, AppState& state,
                               std::filesystem::path settings_file,
                               const std::filesystem::path& readings_file, FileOpener open)
    : QToolButton(parent), state_(state), settings_file_(std::move(settings_file)) {
  setText("⚙");
  setToolTip("設定");
  setAccessibleName("設定");
  setFocusPolicy(Qt::TabFocus);
  setPopupMode(QToolButton::InstantPopup);

  KeptSettings kept;
  if (!settings_file_.empty()) kept = read_settings(settings_file_);
  if (!kept.problem.empty())
    report_to_stderr("the settings were not read, the defaults hold: " + kept.problem);
  // Both choices must be in the state before the sections below are built, which take their ticks
  // from it.
  state_.set_reader(stored<KanaReaderChoice>(kept, READER_KEY, readers()));
  state_.set_voice_source(stored<VoiceSource>(kept, VOICE_SOURCE_KEY, voice_sources()));

  auto* menu = new QMenu(this);
  menu->setObjectName("settings_menu");
  // The template argument is spelled out because deduction does not look through the conversions
  // from vector to span and from lambda to `std::function`.
  add_section<KanaReaderChoice>(menu, "読み方", readers(), state_.reader(),
                                [this](const Item<KanaReaderChoice>& item) {
                                  state_.set_reader(item.choice);
                                  keep(READER_KEY, item.value);
                                });
  // Added between the two sections, since an item belongs to the title above it. It joins no
  // action group, so it leaves the ticks alone.
  if (!readings_file.empty()) add_readings_item(menu, readings_file, std::move(open));
  add_section<VoiceSource>(menu, "音声", voice_sources(), state_.voice_source(),
                           [this](const Item<VoiceSource>& item) {
                             state_.set_voice_source(item.choice);
                             keep(VOICE_SOURCE_KEY, item.value);
                           });
  setMenu(menu);
}

void SettingsButton::keep(const char* key, const std::string& value) const {
  if (settings_file_.empty()) return;
  // Called from a menu slot, and Qt does not support exceptions that leave a slot, so a failure
  // ends here as a message.
  try {
    keep_setting(settings_file_, key, value);
  } catch (const std::exception& error) {
    report_to_stderr(std::string("the settings could not be kept: ") + error.what());
  }
}

}  // namespace tavimo
