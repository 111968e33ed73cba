#include "app/gui/message_log.hpp"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextCursor>

namespace tavimo {

MessageLog::MessageLog(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("box");
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Results are long lines of kana or Hangul without spaces: break them at
  // any character, which also spares the search for word boundaries.
  setWordWrapMode(QTextOption::WrapAnywhere);
}

void MessageLog::insert_front(std::string_view text) {
  QScrollBar* bar = verticalScrollBar();
  const bool at_top = bar->value() == bar->minimum();
  const auto lines_before = document()->documentLayout()->documentSize().height();
  const int value_before = bar->value();

  // A cursor of our own: the user's caret and selection stay where they are.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));

  if (at_top) {
    bar->setValue(bar->minimum());
  } else {
    // The plain-text layout scrolls by lines; shift by the lines that the
    // insert added above the view.
    const auto added = document()->documentLayout()->documentSize().height() - lines_before;
    bar->setValue(value_before + static_cast<int>(added));
  }
}

std::string MessageLog::text() const { return toPlainText().toStdString(); }

}  // namespace tavimo
