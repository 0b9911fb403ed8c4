/*
 * Wraps a text itself with QTextLayout and draws at most a fixed number of lines. shownAt() does
 * the wrapping, and the height, the painting and the tooltip all come from it, so they agree on
 * where lines break and whether the text was cut. Nothing is cached: each of these lays the text
 * out again for the width it is given. A new text or a resize also renews the tooltip.
 */
#include "OstrelApp/Widgets/Components/ClampedLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace ostrel {

// At least one line is kept, since with 0 the test for the last line in shownAt() would never
// match and the text would run on unclamped.
ClampedLabel::ClampedLabel(int lines, QWidget* parent) : TapLabel(parent), lines_(std::max(lines, 1)) {
  setWordWrap(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ClampedLabel::setText(const QString& text) {
  if (text == this->text()) return;
  QLabel::setText(text);
  tellWhole();
}

// Never below 1, so a label narrower than its margins still gives the layout a usable width.
int ClampedLabel::textWidth(int width) const {
  const QMargins margins = contentsMargins();
  return std::max(1, width - margins.left() - margins.right());
}

QStringList ClampedLabel::shownLines(int width) const {
  return shownAt(width).lines;
}

ClampedLabel::Shown ClampedLabel::shownAt(int width) const {
  // A line break in the text ends a line as it would in the label.
  const QString whole = QString(text()).replace(QLatin1Char('\n'), QChar::LineSeparator);
  Shown shown;
  if (whole.isEmpty()) return shown;
  QTextLayout layout(whole, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // With three lines allowed, two are stored as wrapped and the third starts where the layout
    // broke, taking everything after it.
    if (shown.lines.size() + 1 == lines_) {
      // The last line that fits takes the rest of the text, cut short where it is too long.
      QString rest = whole.mid(line.textStart());
      rest = rest.replace(QChar::LineSeparator, QLatin1Char(' ')).trimmed();
      shown.lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
      // Compared with the trimmed rest, so dropped spaces at the end do not count as a cut.
      shown.cut = shown.lines.back() != rest;
      break;
    }
    shown.lines << whole.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return shown;
}

int ClampedLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  // An empty text has no lines but still takes the height of one.
  const auto lines = static_cast<int>(std::max<qsizetype>(shownLines(textWidth(width)).size(), 1));
  return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize ClampedLabel::sizeHint() const {
  // Only the width is QLabel's; its height would count the lines beyond the limit too.
  const int width = QLabel::sizeHint().width();
  return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const {
  // No width of its own and one line of height, so a layout may narrow the label freely.
  return {0, fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom()};
}

void ClampedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect room = contentsRect();
  const int spacing = fontMetrics().lineSpacing();
  int top = room.top();
  for (const QString& line : shownLines(room.width())) {
    painter.drawText(QRect(room.left(), top, room.width(), spacing), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     line);
    top += spacing;
  }
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  tellWhole();
}

void ClampedLabel::tellWhole() {
  setToolTip(shownAt(textWidth(width())).cut ? text() : QString());
}

}  // namespace ostrel
