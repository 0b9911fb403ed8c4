/*
 * Draws one line of text, shortened to the label's width, and offers the whole text as a tooltip
 * when something was left out. text() stays whole; shownText() derives the short form, which
 * painting and the tooltip share. The short form and the least width are remembered per text and
 * font, so whatever else they depend on must make them forgotten when it changes.
 */
#include "OstrelApp/Widgets/Components/ElidedLabel.h"

#include "OstrelApp/Widgets/Support/TooltipStyle.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QToolTip>

namespace ostrel {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setLeastShown(int characters) {
  if (characters == leastShown_) return;
  leastShown_ = characters;
  // The remembered width was for the old number of characters, and the layout must ask for the new
  // one.
  leastWidth_.forget();
  updateGeometry();
}

void ElidedLabel::setSeparator(const QString& separator) {
  if (separator == separator_) return;
  separator_ = separator;
  // The least width does not depend on the separator, so only the shown text is forgotten.
  shown_.forget();
  update();
}

QSize ElidedLabel::minimumSizeHint() const {
  const QString whole = text();
  const int width = leastWidth_.of(whole, font(), [&] { return leastWidth(whole); });
  return {width, QLabel::minimumSizeHint().height()};
}

int ElidedLabel::leastWidth(const QString& whole) const {
  const QString ellipsis = QStringLiteral("…");
  const QFontMetrics metrics = fontMetrics();
  // Without a least number of characters, room for three ellipses is enough.
  if (leastShown_ <= 0) return metrics.horizontalAdvance(ellipsis) * 3;
  // The first characters as the reader counts them (a letter with its accents, an emoji), so
  // that no character is cut in two.
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, whole);
  qsizetype end = 0;
  for (int count = 0; count < leastShown_ && end >= 0 && end < whole.size(); ++count)
    end = characters.toNextBoundary();
  // The text ends before the limit, so it needs its full width and no ellipsis. With 5 characters,
  // "Docs" is measured whole but "Documents" as "Docum…".
  if (end < 0 || end >= whole.size()) return metrics.horizontalAdvance(whole) + 1;
  // Elided text ends in the ellipsis; the one more pixel keeps rounding from shortening it further.
  return metrics.horizontalAdvance(whole.left(end) + ellipsis) + 1;
}

QString ElidedLabel::shownText() const {
  // Eliding shapes the whole text: done once per text, font and width, not at every drawing.
  const int width = contentsRect().width();
  // The width is not part of what the text is remembered by, so a change of it is noticed here.
  if (width != shownWidth_) {
    shown_.forget();
    shownWidth_ = width;
  }
  const QString whole = text();
  return shown_.of(whole, font(), [&] { return elided(whole, width); });
}

QString ElidedLabel::elided(const QString& whole, int width) const {
  const QFontMetrics metrics = fontMetrics();
  if (separator_.isEmpty() || metrics.horizontalAdvance(whole) <= width) return metrics.elidedText(whole, mode_, width);
  const QStringList parts = whole.split(separator_);
  // Drops whole parts from the end until the rest fits: with the separator "/", "a/b/c" is tried
  // as "a/b/…", then "a/…". If neither fits, the first part alone is elided.
  for (qsizetype kept = parts.size() - 1; kept >= 1; --kept) {
    const QString shown = parts.mid(0, kept).join(separator_) + separator_ + QStringLiteral("…");
    if (metrics.horizontalAdvance(shown) <= width) return shown;
  }
  return metrics.elidedText(parts.front(), mode_, width);
}

bool ElidedLabel::event(QEvent* event) {
  // A tooltip set on the label takes precedence and is left to QLabel.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (shownText() != text()) {
      QToolTip::showText(help->globalPos(), TooltipStyle::shown(text()), this);
    } else {
      QToolTip::hideText();
      // An ignored tooltip event goes on to the parent widget, which may have a tip of its own.
      event->ignore();
    }
    return true;
  }
  return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

}  // namespace ostrel
