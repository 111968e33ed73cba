/*
 * Lays out and paints the message log from one Paragraph entry per text block, each with its top
 * and height. A document change rebuilds the entries of the touched blocks and restacks everything
 * from there down. Painting first lays out the long paragraphs' pieces that meet the clip, which
 * replaces estimated heights with measured ones and can move what lies below. Hit tests and the
 * size queries read the same entries, so tops and heights must agree whenever one of these methods
 * returns.
 */
#include "app/gui/log_layout.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tavimo {

namespace {

// Lines of `layout` at `width`, one below the other from the top; gives their
// height.
qreal wrap(QTextLayout& layout, const QTextOption& option, qreal margin, qreal width) {
  layout.setTextOption(option);
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    // The margin is part of each line's own x, so draw passes an x of 0 and hitTest uses the
    // point's x unshifted.
    line.setPosition(QPointF(margin, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

// The selections as `layout` sees them, which holds the
// characters from `start` (in the document) for `length`.
QList<QTextLayout::FormatRange> ranges_in(const QAbstractTextDocumentLayout::PaintContext& context,
                                          int start, int length) {
  QList<QTextLayout::FormatRange> ranges;
  for (const auto& selection : context.selections) {
    // Cuts the selection to this stretch and counts from its start: a selection from 4000 to 4200
    // against a piece at 4096 gives offset 0 and length 104. An empty or outside selection fails
    // from < to and is dropped.
    const int from = std::max(selection.cursor.selectionStart(), start);
    const int to = std::min(selection.cursor.selectionEnd(), start + length);
    if (from < to) ranges.append({from - start, to - from, selection.format});
  }
  return ranges;
}

}  // namespace

LogLayout::LogLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {}

LogLayout::~LogLayout() = default;

qreal LogLayout::available_width() const {
  const qreal page = document()->pageSize().width();
  const qreal margin = document()->documentMargin();
  // Without a page width nothing wraps: the lines get a practically endless width.
  if (page <= 0) return std::numeric_limits<int>::max();
  // At least 1, so margins wider than the page cannot give a zero or negative line width.
  return std::max<qreal>(1, page - 2 * margin);
}

LogLayout::Paragraph LogLayout::lay_out(const QTextBlock& block) const {
  Paragraph paragraph;
  const qreal width = available_width();
  const QTextOption option = document()->defaultTextOption();
  // A block's length counts its closing separator, which is not laid out.
  const int length = block.length() - 1;
  if (length <= PIECE) {
    paragraph.height = wrap(*block.layout(), option, document()->documentMargin(), width);
    return paragraph;
  }
  // Until a piece is laid out, its lines are taken as full of the widest
  // common characters: full-width kana and Hangul.
  const QFontMetricsF metrics(document()->defaultFont());
  const qreal advance =
      std::max(metrics.horizontalAdvance(QChar(0x3042)), metrics.averageCharWidth());
  // With a width of 600 and an advance of 12 this gives 50 characters a line, so a piece of 4096
  // is estimated at 82 lines. The minimum of 1 keeps the division below from dividing by zero in a
  // very narrow window.
  const int per_line = std::max(1, static_cast<int>(width / advance));
  const int start = block.position();
  for (int from = 0; from < length;) {
    int to = std::min(length, from + PIECE);
    // A surrogate pair stays in one piece.
    if (to < length && document()->characterAt(start + to - 1).isHighSurrogate()) ++to;
    Piece piece;
    piece.from = from;
    piece.length = to - from;
    piece.height = std::ceil(static_cast<qreal>(piece.length) / per_line) * metrics.lineSpacing();
    paragraph.height += piece.height;
    paragraph.pieces.push_back(std::move(piece));
    from = to;
  }
  return paragraph;
}

qreal LogLayout::lay_out_piece(const QTextBlock& block, Piece& piece) const {
  // A piece is laid out once and then kept until documentChanged rebuilds its paragraph.
  if (piece.layout) return 0;
  // Character by character: a cursor placed in the paragraph would analyse
  // the whole of it, and its text would copy all of it.
  QString text(piece.length, Qt::Uninitialized);
  const int start = block.position() + piece.from;
  for (int i = 0; i < piece.length; ++i) text[i] = document()->characterAt(start + i);
  piece.layout = std::make_unique<QTextLayout>(text, document()->defaultFont());
  const qreal height = wrap(*piece.layout, document()->defaultTextOption(),
                            document()->documentMargin(), available_width());
  // Negative when the estimate was too high. The caller must add this to the paragraph's height,
  // which has to stay the sum of its pieces' heights.
  const qreal grown = height - piece.height;
  piece.height = height;
  return grown;
}

// Restacks the entries from `first` on, each directly below the one before. Entries before `first`
// must already have the right top and height; a `first` equal to the number of entries changes
// nothing.
void LogLayout::place_from(std::size_t first) {
  qreal top = first == 0 ? document()->documentMargin()
                         : paragraphs_[first - 1].top + paragraphs_[first - 1].height;
  for (std::size_t i = first; i < paragraphs_.size(); ++i) {
    paragraphs_[i].top = top;
    top += paragraphs_[i].height;
  }
}

std::size_t LogLayout::paragraph_at(qreal y) const {
  // Finds the first paragraph that starts below y and steps back one. With tops 4, 24 and 64, y =
  // 30 gives index 1, y = 0 gives 0 and y = 100 gives 2. It relies on tops in ascending order, and
  // gives 0 even when there are no entries, so callers check for that.
  const auto after = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), y,
                                      [](qreal at, const Paragraph& p) { return at < p.top; });
  return after == paragraphs_.begin() ? 0
                                      : static_cast<std::size_t>(after - paragraphs_.begin()) - 1;
}

bool LogLayout::reveal(qreal top, qreal bottom) {
  std::size_t first_grown = paragraphs_.size();
  for (std::size_t i = paragraph_at(top); i < paragraphs_.size(); ++i) {
    Paragraph& paragraph = paragraphs_[i];
    if (paragraph.top >= bottom) break;
    // Paragraphs without pieces were measured in full by lay_out, so their height cannot change
    // here.
    if (paragraph.pieces.empty()) continue;
    const QTextBlock block = document()->findBlockByNumber(static_cast<int>(i));
    if (!block.isValid()) break;
    qreal y = paragraph.top;
    for (Piece& piece : paragraph.pieces) {
      if (y >= bottom) break;
      if (y + piece.height > top) {
        const qreal grown = lay_out_piece(block, piece);
        if (grown != 0) {
          paragraph.height += grown;
          first_grown = std::min(first_grown, i);
        }
      }
      // Uses the height just measured, so the next piece is tested against the band at its real
      // position.
      y += piece.height;
    }
  }
  if (first_grown == paragraphs_.size()) return false;
  // The first changed paragraph keeps its own top; only those after it move, and they are
  // restacked once, after the loop.
  place_from(first_grown + 1);
  return true;
}

void LogLayout::documentChanged(int from, int removed, int added) {
  (void)removed;
  QTextDocument* doc = document();
  const auto count = static_cast<std::size_t>(doc->blockCount());
  const int first = doc->findBlock(from).blockNumber();
  // A change that reaches the end of the document has no block at from + added, so the last block
  // stands in.
  const int last = doc->findBlock(from + added).isValid()
                       ? doc->findBlock(from + added).blockNumber()
                       : doc->blockCount() - 1;
  // Blocks before `first` and after `last` kept their text; those after moved.
  const auto kept_after = count - static_cast<std::size_t>(last) - 1;
  // The entries kept before and after the change must all exist in the old list; otherwise the
  // erase range below would be invalid, and every block is laid out anew. An example is an empty
  // list while the document already has untouched blocks.
  const bool whole = first < 0 || last < first ||
                     kept_after + static_cast<std::size_t>(first) > paragraphs_.size();
  const auto begin = static_cast<std::size_t>(whole ? 0 : first);
  const std::size_t end = whole ? count : static_cast<std::size_t>(last) + 1;
  std::vector<Paragraph> fresh;
  fresh.reserve(end - begin);
  for (QTextBlock block = doc->findBlockByNumber(static_cast<int>(begin));
       block.isValid() && static_cast<std::size_t>(block.blockNumber()) < end; block = block.next())
    fresh.push_back(lay_out(block));
  if (whole) {
    paragraphs_ = std::move(fresh);
  } else {
    // Example: text with two line ends put in front of 10 blocks makes 12. Blocks 0 to 2 are fresh
    // and 9 are kept, so old_end is 10 - 9 = 1: one old entry goes and three come in. Kept entries
    // hold on to their laid-out pieces, whose offsets count from the paragraph and not from the
    // document.
    const auto old_end = paragraphs_.size() - kept_after;
    paragraphs_.erase(paragraphs_.begin() + static_cast<std::ptrdiff_t>(begin),
                      paragraphs_.begin() + static_cast<std::ptrdiff_t>(old_end));
    // Moved, not copied, because each piece owns its layout through a unique_ptr.
    paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(begin),
                       std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
  }
  place_from(begin);
  emit documentSizeChanged(documentSize());
  // Everything from the first changed paragraph down may have shifted, so the repaint area has
  // practically no lower or right end.
  emit update(QRectF(0, paragraphs_.empty() ? 0 : paragraphs_[begin].top,
                     std::numeric_limits<int>::max() / 2.0, std::numeric_limits<int>::max() / 2.0));
}

void LogLayout::draw(QPainter* painter, const PaintContext& context) {
  if (paragraphs_.empty()) return;
  // Without a clip only what is laid out already is drawn: revealing the
  // whole document would lay out every piece.
  const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
  if (context.clip.isValid() && reveal(clip.top(), clip.bottom())) {
    // Heights of the pieces now in view are known; the scroll range follows
    // once this paint is done.
    QMetaObject::invokeMethod(
        this, [this] { emit documentSizeChanged(documentSize()); }, Qt::QueuedConnection);
  }
  painter->setPen(context.palette.color(QPalette::Text));
  // Looked up after reveal, which may have moved the tops.
  QTextBlock block = document()->findBlockByNumber(static_cast<int>(paragraph_at(clip.top())));
  for (; block.isValid() && static_cast<std::size_t>(block.blockNumber()) < paragraphs_.size();
       block = block.next()) {
    const Paragraph& paragraph = paragraphs_[static_cast<std::size_t>(block.blockNumber())];
    if (paragraph.top >= clip.bottom()) break;
    const int start = block.position();
    const int length = block.length() - 1;
    // The end is included: the caret may stand behind the paragraph's last character.
    const bool caret = context.cursorPosition >= start && context.cursorPosition <= start + length;
    if (paragraph.pieces.empty()) {
      const QPointF at(0, paragraph.top);
      block.layout()->draw(painter, at, ranges_in(context, start, block.length()), clip);
      if (caret) block.layout()->drawCursor(painter, at, context.cursorPosition - start);
      continue;
    }
    qreal y = paragraph.top;
    for (const Piece& piece : paragraph.pieces) {
      if (y >= clip.bottom()) break;
      // A piece without a layout is skipped, but its estimated height still counts in y, so the
      // pieces below keep their places.
      if (piece.layout && y + piece.height > clip.top()) {
        const QPointF at(0, y);
        const int piece_start = start + piece.from;
        piece.layout->draw(painter, at, ranges_in(context, piece_start, piece.length), clip);
        const int in_piece = context.cursorPosition - piece_start;
        // At a border between pieces the caret belongs to the later one: offset 4096 is drawn at
        // the start of the second piece, not at the end of the first. Only the last piece takes a
        // caret at its own end.
        const bool last = piece.from + piece.length == length;
        if (caret && in_piece >= 0 &&
            (in_piece < piece.length || (last && in_piece == piece.length)))
          piece.layout->drawCursor(painter, at, in_piece);
      }
      y += piece.height;
    }
  }
}

int LogLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
  if (paragraphs_.empty()) return -1;
  const std::size_t index = paragraph_at(point.y());
  const Paragraph& paragraph = paragraphs_[index];
  const QTextBlock block = document()->findBlockByNumber(static_cast<int>(index));
  if (!block.isValid()) return -1;
  const bool exact = accuracy == Qt::ExactHit;
  // Gives the character offset within one layout whose top edge is `top`. A fuzzy hit above the
  // first line or below the last takes the nearest of them; an exact hit must fall on a line's
  // actual text, or the result is -1.
  const auto in = [&](const QTextLayout& layout, qreal top) {
    const qreal y = point.y() - top;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      if (y < line.y() + line.height() || i + 1 == layout.lineCount()) {
        if (exact && (y < line.y() || y >= line.y() + line.height() || point.x() < line.x() ||
                      point.x() > line.x() + line.naturalTextWidth()))
          return -1;
        return line.xToCursor(point.x());
      }
    }
    return exact ? -1 : 0;
  };
  if (paragraph.pieces.empty()) {
    const int at = in(*block.layout(), paragraph.top);
    return at < 0 ? -1 : block.position() + at;
  }
  qreal y = paragraph.top;
  for (std::size_t i = 0; i < paragraph.pieces.size(); ++i) {
    const Piece& piece = paragraph.pieces[i];
    // The last piece also takes points below the paragraph's end.
    if (point.y() < y + piece.height || i + 1 == paragraph.pieces.size()) {
      if (!piece.layout) return exact ? -1 : block.position() + piece.from;
      const int at = in(*piece.layout, y);
      return at < 0 ? -1 : block.position() + piece.from + at;
    }
    y += piece.height;
  }
  return -1;
}

int LogLayout::pageCount() const { return 1; }

QSizeF LogLayout::documentSize() const {
  const qreal margin = document()->documentMargin();
  // Tops start one margin down, so only the bottom margin is added to the last paragraph's end.
  // The result changes as estimates give way to measured heights.
  const qreal height = paragraphs_.empty()
                           ? 2 * margin
                           : paragraphs_.back().top + paragraphs_.back().height + margin;
  const qreal page = document()->pageSize().width();
  return {page > 0 ? page : available_width() + 2 * margin, height};
}

// The frame makes no difference: the answer is the whole document's area.
QRectF LogLayout::frameBoundingRect(QTextFrame* frame) const {
  (void)frame;
  return {QPointF(0, 0), documentSize()};
}

QRectF LogLayout::blockBoundingRect(const QTextBlock& block) const {
  const int index = block.blockNumber();
  // A block that is invalid or has no entry yet gets an empty rectangle.
  if (index < 0 || static_cast<std::size_t>(index) >= paragraphs_.size()) return {};
  const Paragraph& paragraph = paragraphs_[static_cast<std::size_t>(index)];
  return {0, paragraph.top, documentSize().width(), paragraph.height};
}

}  // namespace tavimo
