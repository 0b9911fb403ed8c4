/*
 * Paints a glass card for one category, and keeps what it shows in its own fields. set() replaces
 * the status line and the count and asks for a repaint, while the symbol and the colours stay as
 * constructed. restingFace() gives the inset shape that both the shadow and the glass are drawn
 * on, so the two stay aligned. Painting scales everything around the centre by the current hover
 * scale.
 */
#include "OstrelApp/Widgets/Components/CategoryCard.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>

#include <cmath>

namespace ostrel {

CategoryCard::CategoryCard(std::string symbol, Rgba color, QString title, QString status, Rgba statusColor,
                           std::optional<long long> count, QWidget* parent)
    : PressableButton(ComponentStyle::cardHoverScale, ComponentStyle::cardHoverMs, parent),
      symbol_(std::move(symbol)),
      color_(color),
      status_(std::move(status)),
      statusColor_(statusColor),
      count_(count) {
  setText(title);
  // At 144 tall the content runs from 16 to 128: the icon tile ends at 58, the title starts at 76
  // and the status at 98.
  setMinimumHeight(112 + 32);
  // The shadow of the card at rest (it is drawn inset, so that the grown card still fits).
  Halo::cast(*this, {[this] { return restingFace().marginsAdded(Paint::glassShadowReach()); },
                     [this](QPainter& painter) { Paint::glassShadow(painter, restingFace(), 16); }});
}

QRectF CategoryCard::restingFace() const {
  // Half the growth falls on each side, rounded up, plus one pixel. At a scale of 1.02 a card 250
  // wide grows 2.5 per side, so the inset is 4. The same inset serves top and bottom, which covers
  // the growth there while the card is no taller than wide.
  qreal inset = 1 + std::ceil(width() * (ComponentStyle::cardHoverScale - 1) / 2);
  return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void CategoryCard::set(QString status, std::optional<long long> count) {
  if (status == status_ && count == count_) return;
  status_ = std::move(status);
  count_ = count;
  update();
}

void CategoryCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The card grows around its centre while hovered; it is drawn inset so the grown card still fits.
  qreal scale = drawnScale();
  QPointF centre = QRectF(rect()).center();
  // Moving the centre to the origin and back makes it the fixed point; scaling alone would push
  // the card away from its top left corner.
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-centre);
  Paint::glass(painter, restingFace(), 16, ComponentStyle::glass(hovered(), DisplaySettings::current()));
  QRectF content = QRectF(rect()).adjusted(16, 16, -16, -16);
  Paint::iconTile(painter, QRectF(content.topLeft(), QSizeF(42, 42)), symbol_, color_);
  // The count is read unchecked below, so this test must hold only when there is one.
  if (ComponentStyle::cardShowsCount(count_)) {
    QFont font = painter.font();
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Paint::color(statusColor_));
    painter.drawText(content, Qt::AlignTop | Qt::AlignRight, QString::number(*count_));
  } else {
    QPixmap check = Paint::symbol("checkmark.circle.fill", 20, Paint::color(Palette::green.withAlpha(0.85)),
                                  devicePixelRatioF());
    painter.drawPixmap(QPointF(content.right() - 20, content.top()), check);
  }
  // After a count the painter's font is still 30 pixels and bold, so both size and weight are set
  // again here.
  QFont titleFont = painter.font();
  titleFont.setPixelSize(15);
  titleFont.setWeight(QFont::DemiBold);
  painter.setFont(titleFont);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(content.left(), content.bottom() - 52, content.width(), 20), Qt::AlignLeft, text());
  QFont statusFont = titleFont;
  statusFont.setPixelSize(12);
  statusFont.setWeight(QFont::Normal);
  painter.setFont(statusFont);
  painter.setPen(QColor::fromRgbF(1, 1, 1, 0.6f));
  painter.drawText(QRectF(content.left(), content.bottom() - 30, content.width(), 32),
                   Qt::AlignLeft | Qt::TextWordWrap, status_);
}

}  // namespace ostrel
