#pragma once

#include <QAbstractTextDocumentLayout>
#include <QTextLayout>
#include <memory>
#include <vector>

namespace tavimo {

// The message log's document layout. Qt lays out a paragraph as one piece: for
// a result line of millions of characters that stands the event loop still
// for seconds, once per insert that touches it and once more per paint. Here
// a paragraph longer than PIECE characters is laid out in pieces of PIECE
// characters, each only once it comes into view; until then its height is an
// estimate from the font. Each piece begins a display line of its own, so a
// long line wraps a little differently at piece ends; the text is untouched.
// Short paragraphs are laid out whole, in the block's own layout, so the
// caret moves through them as usual.
class LogLayout : public QAbstractTextDocumentLayout {
  Q_OBJECT

 public:
  static constexpr int PIECE = 4096;

  explicit LogLayout(QTextDocument* document);
  ~LogLayout() override;

  void draw(QPainter* painter, const PaintContext& context) override;
  [[nodiscard]] int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
  [[nodiscard]] int pageCount() const override;
  [[nodiscard]] QSizeF documentSize() const override;
  [[nodiscard]] QRectF frameBoundingRect(QTextFrame* frame) const override;
  [[nodiscard]] QRectF blockBoundingRect(const QTextBlock& block) const override;

 protected:
  void documentChanged(int from, int removed, int added) override;

 private:
  struct Piece {
    int from = 0;  // in the paragraph
    int length = 0;
    qreal height = 0;
    std::unique_ptr<QTextLayout> layout;  // null until it comes into view
  };
  // One entry per block, in document order.
  struct Paragraph {
    qreal top = 0;
    qreal height = 0;
    std::vector<Piece> pieces;  // empty for a paragraph laid out whole
  };

  [[nodiscard]] qreal available_width() const;
  [[nodiscard]] Paragraph lay_out(const QTextBlock& block) const;
  // Lays out one piece of `block`; gives how much its height grew.
  qreal lay_out_piece(const QTextBlock& block, Piece& piece) const;
  // Lays out the pieces that meet the band [top, bottom); true when a height
  // changed, which moves everything below.
  bool reveal(qreal top, qreal bottom);
  void place_from(std::size_t first);
  [[nodiscard]] std::size_t paragraph_at(qreal y) const;

  // Pieces are laid out only by draw, as they come into view. A hit test
  // lays out nothing: in a piece not yet drawn it lands on the piece's first
  // character (or on nothing, when asked for an exact hit).
  std::vector<Paragraph> paragraphs_;
};

}  // namespace tavimo
