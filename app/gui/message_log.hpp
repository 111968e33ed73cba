#pragma once

#include <QTextEdit>
#include <string_view>

namespace tavimo {

// The message log: newest text on top. Text only ever goes in at the very
// beginning; nothing is deleted or replaced. Lives on the GUI thread; other
// threads reach it through LogBridge. Result lines of millions of characters
// are laid out piece by piece as they come into view (see LogLayout).
class MessageLog : public QTextEdit {
  Q_OBJECT

 public:
  explicit MessageLog(QWidget* parent = nullptr);

  // Inserts `text` (UTF-8; invalid bytes show as U+FFFD) in front of
  // everything the log holds. A reader at the top sees the new text; a reader
  // who has scrolled down keeps the lines in view that they were reading.
  void insert_front(std::string_view text);

  // The whole log as UTF-8, top to bottom.
  [[nodiscard]] std::string text() const;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tavimo
