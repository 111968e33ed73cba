#include "app/gui/message_log.hpp"

#include "app/gui/log_layout.hpp"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextCursor>

namespace tavimo {

MessageLog::MessageLog(QWidget* parent) : QTextEdit(parent) {
  setObjectName("box");
  document()->setDocumentLayout(new LogLayout(document()));
  setAcceptRichText(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QTextEdit::WidgetWidth);
  // Results are long lines of kana or Hangul without spaces: break them at
  // any character, which also spares the search for word boundaries.
  setWordWrapMode(QTextOption::WrapAnywhere);
}

void MessageLog::insert_front(std::string_view text) {
  QScrollBar* bar = verticalScrollBar();
  const bool at_top = bar->value() == bar->minimum();
  const auto height_before = document()->documentLayout()->documentSize().height();
  const int value_before = bar->value();

  // A cursor of our own: the user's caret and selection stay where they are.
  // In an edit block the cursor does not look for its place in the lines it
  // lands in, which would lay out a long line whole.
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  cursor.endEditBlock();

  if (at_top) {
    bar->setValue(bar->minimum());
  } else {
    // Shift by the height that the insert added above the view.
    const auto added = document()->documentLayout()->documentSize().height() - height_before;
    bar->setValue(value_before + static_cast<int>(added));
  }
}

// The caret stands below the help text, where the first insert left it; the
// log opens at its top all the same, where the newest text is.
void MessageLog::showEvent(QShowEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  const int value = bar->value();
  QTextEdit::showEvent(event);
  bar->setValue(value);
}

std::string MessageLog::text() const { return toPlainText().toStdString(); }

}  // namespace tavimo
