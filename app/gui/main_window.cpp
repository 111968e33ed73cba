#include "app/gui/main_window.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "app/core/paths.hpp"
#include "app/core/speech/play_sound.hpp"
#include "app/core/watch/file_watcher.hpp"
#include "app/core/window/window_support.hpp"
#include "app/gui/check_dog.hpp"
#include "app/gui/message_log.hpp"
#include "app/gui/settings_menu.hpp"

namespace tavimo {

namespace {

constexpr int WIDTH = 370;
constexpr int HEIGHT = 400;
// Room left between two controls when one has to give way to the other.
constexpr int GAP = 3;
// The settings button: a square in the row of 男, 女 and 自動, above the log.
constexpr QRect SETTINGS_PLACE(341, 53, 24, 24);

QString qstring(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Every image in the file, so the window manager can pick the size it needs.
QIcon read_icon(const std::filesystem::path& file) {
  QIcon icon;
  if (file.empty()) return icon;
  QImageReader reader(qstring(utf8_from_path(file)));
  do {
    const QImage image = reader.read();
    if (image.isNull()) break;
    icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
  return icon;
}

// A button `chars` characters wide and `lines` lines high in its own font,
// and never smaller than its text.
QSize button_size(const QPushButton* button, int chars, int lines) {
  const QFontMetrics metrics = button->fontMetrics();
  // A line of Japanese, drawn in a fallback font, can stand taller than the
  // font's own line spacing.
  const int line = std::max(metrics.lineSpacing(), metrics.size(Qt::TextSingleLine, "変").height());
  QSize content(chars * metrics.horizontalAdvance(QLatin1Char('0')), lines * line);
  content = content.expandedTo(metrics.size(Qt::TextShowMnemonic, button->text()));
  const QStyle* style = button->style();
  const int padding = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                      2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  return content + QSize(padding, padding);
}

// The entry `chars` characters wide; QLineEdit's own hint is 17 'x' wide plus
// its frame and margins.
QSize entry_size(const QLineEdit* entry, int chars) {
  const QFontMetrics metrics = entry->fontMetrics();
  const QSize hint = entry->sizeHint();
  const int frame = hint.width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
  return {chars * metrics.horizontalAdvance(QLatin1Char('0')) + frame, hint.height()};
}

// The controls keep their places; where two would overlap at their natural
// sizes, one gives way. First a control narrows for one that starts to its
// right in its own row (its top above this one's middle); then one gets lower
// for one that starts below it.
void fit(std::vector<QRect>& rects) {
  const auto clash = [](const QRect& mine, const QRect& other) {
    return &mine != &other && mine.adjusted(0, 0, GAP, GAP).intersects(other);
  };
  for (QRect& mine : rects)
    for (const QRect& other : rects)
      if (clash(mine, other) && other.x() > mine.x() && other.y() <= mine.center().y())
        mine.setRight(other.x() - GAP - 1);
  for (QRect& mine : rects)
    for (const QRect& other : rects)
      if (clash(mine, other) && other.y() > mine.y()) mine.setBottom(other.y() - GAP - 1);
}

}  // namespace

MainWindow::MainWindow(AppState& state, WindowSetup setup, QWidget* parent)
    : QWidget(parent), state_(state), setup_(std::move(setup)) {
  setObjectName("root");
  setWindowTitle("Tavimo [JP to Hangul] v2.01");
  setFixedSize(WIDTH, HEIGHT);
  const QIcon icon = read_icon(setup_.icon_file);
  if (!icon.isNull()) setWindowIcon(icon);

  create_widgets();
  place_widgets();
  box_->insert_front(help_text());

  // Jobs reach the window only through the bridge.
  bridge_ = std::make_unique<LogBridge>(box_);
  if (setup_.make_jobs)
    jobs_ = setup_.make_jobs(bridge_->sink(), bridge_->opener(setup_.open_file));
}

MainWindow::~MainWindow() { shut_down(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  hide();
  if (check_box1_ != nullptr) check_box1_->stop_watch();
  // A running job still saves both documents; a speech request is cancelled
  // and waiting jobs are dropped.
  if (jobs_) jobs_->request_stop();
  QWidget::closeEvent(event);
}

// What closing the window does to running jobs, decided here alone: a
// running folder watch ends first, so that it starts no job from here on; the
// log stops taking inserts at once (inserts already queued are dropped with
// it), then each job is asked to stop at its next step boundary, which never
// falls inside a file write, and its thread is joined.
void MainWindow::shut_down() {
  if (check_box1_ != nullptr) check_box1_->stop_watch();
  if (bridge_) bridge_->detach();
  jobs_.reset();
}

void MainWindow::create_widgets() {
  frame_ = new QFrame(this);
  frame_->setObjectName("frame");
  frame_->setFrameShape(QFrame::NoFrame);
  box_ = new MessageLog(frame_);
  auto* frame_layout = new QVBoxLayout(frame_);
  frame_layout->setContentsMargins(0, 0, 0, 0);
  frame_layout->addWidget(box_);

  box_s_ = new QLineEdit(this);
  box_s_->setObjectName("box_s");

  // The watch starts jobs from its own thread, the same way as the button.
  check_box1_ = new check_dog(
      this, state_, [this] { replace2hangul(); }, [] { return make_file_watcher(); },
      system_clock_seconds, setup_.own_writes);
  check_box1_->setObjectName("check_box1");

  button1_ = new QPushButton("変換", this);
  button1_->setObjectName("button1");
  connect(button1_, &QPushButton::clicked, this, &MainWindow::replace2hangul);

  button2_ = new QPushButton("音声\n再生", this);
  button2_->setObjectName("button2");
  connect(button2_, &QPushButton::clicked, this, &MainWindow::play_sound);

  button3_ = new QPushButton("ファイル\n選択", this);
  button3_->setObjectName("button3");
  connect(button3_, &QPushButton::clicked, this, &MainWindow::choose_File);

  var_ = new QButtonGroup(this);
  r_button4_ = new QRadioButton("男", this);
  r_button4_->setObjectName("r_button4");
  var_->addButton(r_button4_, 0);
  r_button5_ = new QRadioButton("女", this);
  r_button5_->setObjectName("r_button5");
  var_->addButton(r_button5_, 1);
  r_button4_->setChecked(true);
  connect(var_, &QButtonGroup::buttonClicked, this, &MainWindow::set_radio_btn);

  button6_ = new QPushButton("保存先を開く", this);
  button6_->setObjectName("button6");
  connect(button6_, &QPushButton::clicked, this, &MainWindow::open_folder);

  // Sets the reader and the voice's source in the state from the kept
  // settings, before any job can read them.
  settings_ = new SettingsButton(this, state_, setup_.settings_file, setup_.readings_file,
                                 setup_.open_file);
  settings_->setObjectName("settings");
}

void MainWindow::place_widgets() {
  struct Place {
    QWidget* widget;
    QPoint at;
    QSize size;
  };
  std::vector<Place> places = {
      {box_s_, {110, 13}, entry_size(box_s_, 24)},
      {check_box1_, {270, 55}, check_box1_->sizeHint()},
      {button1_, {10, 10}, button_size(button1_, 5, 2)},
      {button2_, {60, 10}, button_size(button2_, 5, 2)},
      {button3_, {270, 10}, button_size(button3_, 8, 2)},
      {r_button4_, {10, 55}, r_button4_->sizeHint()},
      {r_button5_, {50, 55}, r_button5_->sizeHint()},
      {button6_, {110, 45}, button_size(button6_, 20, 1)},
      // In the free corner right of 自動, its right edge on the log's.
      {settings_, SETTINGS_PLACE.topLeft(), SETTINGS_PLACE.size()},
      // The log reaches down to the window's bottom edge.
      {frame_, {5, 80}, {360, HEIGHT - 80}},
  };
  std::vector<QRect> rects;
  for (const Place& place : places) {
    // Nothing reaches past the window's edges.
    const QSize room(WIDTH - place.at.x(), HEIGHT - place.at.y());
    rects.emplace_back(place.at, place.size.boundedTo(room));
  }
  fit(rects);
  for (std::size_t i = 0; i < places.size(); ++i) places[i].widget->setGeometry(rects[i]);
}

LogSink MainWindow::log_sink() const { return bridge_->sink(); }

void MainWindow::replace2hangul() {
  // A slot: whatever the starter throws must not reach the event loop.
  try {
    if (jobs_) jobs_->replace2hangul();
  } catch (const std::exception& error) {
    report_to_stderr(std::string("a conversion job could not be started: ") + error.what());
  } catch (...) {
    report_to_stderr("a conversion job could not be started");
  }
}

void MainWindow::play_sound() {
  tavimo::play_sound(
      save_dir(setup_.base_dir),
      [this](const std::filesystem::path& file) {
        if (setup_.open_file) setup_.open_file(file);
      },
      log_sink());
}

void MainWindow::choose_File() {
  box_s_->clear();
  check_box1_->setEnabled(false);
  const std::string chosen =
      setup_.choose_file ? setup_.choose_file(this, input_file_dialog()) : std::string();
  const bool exists = take_file_choice(state_, setup_.base_dir, chosen);
  box_s_->setText(qstring(chosen));
  check_box1_->setEnabled(exists);
}

void MainWindow::set_radio_btn() { state_.set_var_num(var_->checkedId()); }

void MainWindow::open_folder() {
  if (setup_.open_file) setup_.open_file(save_dir(setup_.base_dir));
}

}  // namespace tavimo
