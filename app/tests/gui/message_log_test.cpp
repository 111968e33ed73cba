// The message log with lines far longer than one piece of its layout: the
// text stays exactly what went in, the geometry stays whole through inserts
// and the user's edits, and the view, the caret and hit tests work across
// piece ends.
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>
#include <functional>
#include <string>
#include <vector>

#include "app/gui/log_layout.hpp"
#include "app/gui/message_log.hpp"

using tavimo::LogLayout;
using tavimo::MessageLog;

namespace {

QString repeated(const QString& piece, int times) {
  QString text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The text of the block at the top of the log's view, cut short.
QString top_line(const MessageLog& log) {
  return log.cursorForPosition(QPoint(4, 4)).block().text().left(12);
}

void show(MessageLog& log) {
  log.resize(360, 320);
  log.show();
  QVERIFY(QTest::qWaitForWindowExposed(&log));
}

}  // namespace

class MessageLogTest : public QObject {
  Q_OBJECT

 private slots:
  // Inserts at the top and the user's edits (typing into a long line,
  // breaking it, deleting across lines) and a resize in one run: after each step the log
  // holds exactly the text, its blocks stand one below the other without gap
  // or overlap, and each short line is as high as in a log built afresh with
  // the same text.
  void geometry_follows_inserts_and_edits() {
    MessageLog log;
    show(log);
    QString model;
    const QString long_kana = repeated("あ", 3 * LogLayout::PIECE) + "い";
    const QString long_hangul = repeated("한", 2 * LogLayout::PIECE + 7);
    // Each step edits the log and, the same way, the text it must hold.
    const auto front = [&](const QString& text) {
      log.insert_front(text.toStdString());
      model.prepend(text);
    };
    const auto type = [&](int position, const QString& text) {
      QTextCursor cursor(log.document());
      cursor.setPosition(position);
      cursor.insertText(text);
      model.insert(position, text);
    };
    const auto erase = [&](int from, int to) {
      QTextCursor cursor(log.document());
      cursor.setPosition(from);
      cursor.setPosition(to, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      model.remove(from, to - from);
    };
    struct Step {
      const char* what;
      std::function<void()> edit;
    };
    const std::vector<Step> steps = {
        {"short line at the top", [&] { front("　short\n"); }},
        {"long line at the top", [&] { front(long_kana + "\n"); }},
        {"empty lines at the top", [&] { front("\n\n"); }},
        {"typing inside the long line", [&] { type(2 + 5000, "XYZ"); }},
        {"a line end inside the long line", [&] { type(2 + 6000, "\n"); }},
        {"deleting across the break", [&] { erase(2 + 5500, 2 + 6500); }},
        {"long text without line end at the top", [&] { front(long_hangul); }},
        {"a narrower log", [&] { log.resize(250, 320); }},
        {"everything removed",
         [&] {
           log.clear();
           model.clear();
         }},
        {"long line into the empty log", [&] { front(long_kana); }},
    };
    for (const Step& step : steps) {
      step.edit();
      log.repaint();
      QVERIFY2(log.toPlainText() == model, step.what);
      check_geometry(log, step.what);
      if (QTest::currentTestFailed()) return;
    }
  }

  // A reader at the top sees a long line come in; a reader who has scrolled
  // down keeps their lines when another long line comes in above. Selecting
  // all and painting goes through every piece in view.
  void long_lines_keep_the_readers_view() {
    MessageLog log;
    show(log);
    for (int i = 0; i < 300; ++i) log.insert_front("line " + std::to_string(i) + "\n");
    const QString long_line = repeated("ひ", 2 * LogLayout::PIECE + 100);
    log.insert_front((long_line + "\n").toStdString());
    log.repaint();
    QCOMPARE(log.verticalScrollBar()->value(), 0);
    QCOMPARE(top_line(log), long_line.left(12));

    QScrollBar* bar = log.verticalScrollBar();
    bar->setValue(bar->maximum() - 2000);
    log.repaint();
    const QString reading = top_line(log);
    QVERIFY(reading.startsWith("line "));
    log.insert_front((repeated("ハ", 3 * LogLayout::PIECE) + "\n").toStdString());
    log.repaint();
    QCOMPARE(top_line(log), reading);

    log.selectAll();
    QVERIFY(!log.grab().isNull());
    QCOMPARE(log.textCursor().selectedText().size(), log.document()->characterCount() - 1);
  }

  // A piece never ends between the two halves of a character outside the
  // basic plane: no hit test anywhere in the line lands between them.
  void hits_never_split_a_surrogate_pair() {
    MessageLog log;
    show(log);
    // After "a", each character takes two units, so a piece end at an even
    // number of units would fall inside one.
    const QString line = "a" + repeated(QString::fromUtf8("😀"), LogLayout::PIECE);
    log.insert_front(line.toStdString());
    QScrollBar* bar = log.verticalScrollBar();
    const QTextDocument* document = log.document();
    for (int value = 0;; value += log.viewport()->height() / 2) {
      bar->setValue(value);
      log.repaint();
      for (int y = 2; y < log.viewport()->height(); y += 5)
        for (int x = 2; x < log.viewport()->width(); x += 7) {
          const int position = log.cursorForPosition(QPoint(x, y)).position();
          QVERIFY2(!document->characterAt(position).isLowSurrogate(),
                   qPrintable(QString("position %1").arg(position)));
        }
      if (value >= bar->maximum()) break;
    }
    QCOMPARE(log.toPlainText(), line);
  }

 private:
  static void check_geometry(const MessageLog& log, const char* step) {
    const QTextDocument* document = log.document();
    MessageLog fresh;
    show(fresh);
    fresh.resize(log.size());
    fresh.setPlainText(log.toPlainText());
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    QAbstractTextDocumentLayout* fresh_layout = fresh.document()->documentLayout();
    QCOMPARE(fresh.document()->blockCount(), document->blockCount());
    qreal top = document->documentMargin();
    for (QTextBlock block = document->begin(), other = fresh.document()->begin(); block.isValid();
         block = block.next(), other = other.next()) {
      const QRectF rect = layout->blockBoundingRect(block);
      const QString where = QString("%1, block %2").arg(step).arg(block.blockNumber());
      QVERIFY2(qFuzzyCompare(rect.top() + 1, top + 1), qPrintable(where));
      QVERIFY2(rect.height() > 0, qPrintable(where));
      if (block.length() - 1 <= LogLayout::PIECE)
        QVERIFY2(qFuzzyCompare(rect.height(), fresh_layout->blockBoundingRect(other).height()),
                 qPrintable(where));
      top += rect.height();
    }
    QVERIFY2(qFuzzyCompare(layout->documentSize().height(), top + document->documentMargin()),
             step);
  }
};

QTEST_MAIN(MessageLogTest)
#include "message_log_test.moc"
