#include "OstrelApp/Widgets/Components/ElidedLabel.h"

#include <QPainter>
#include <QTextBoundaryFinder>

namespace ostrel {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setLeastShown(int characters) {
  if (characters == leastShown_) return;
  leastShown_ = characters;
  leastWidth_.forget();
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
  const QString whole = text();
  const int width = leastWidth_.of(whole, font(), [&] { return leastWidth(whole); });
  return {width, QLabel::minimumSizeHint().height()};
}

int ElidedLabel::leastWidth(const QString& whole) const {
  const QString ellipsis = QStringLiteral("…");
  const QFontMetrics metrics = fontMetrics();
  if (leastShown_ <= 0) return metrics.horizontalAdvance(ellipsis) * 3;
  // The first characters as the reader counts them (a letter with its accents, an emoji), so
  // that no character is cut in two.
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, whole);
  qsizetype end = 0;
  for (int count = 0; count < leastShown_ && end >= 0 && end < whole.size(); ++count)
    end = characters.toNextBoundary();
  if (end < 0 || end >= whole.size()) return metrics.horizontalAdvance(whole) + 1;
  // Elided text ends in the ellipsis; the one more pixel keeps rounding from shortening it further.
  return metrics.horizontalAdvance(whole.left(end) + ellipsis) + 1;
}

QString ElidedLabel::shownText() const {
  // Eliding shapes the whole text: done once per text, font and width, not at every drawing.
  const int width = contentsRect().width();
  if (width != shownWidth_) {
    shown_.forget();
    shownWidth_ = width;
  }
  const QString whole = text();
  return shown_.of(whole, font(), [&] { return fontMetrics().elidedText(whole, mode_, width); });
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

}  // namespace ostrel
