#include "OstrelApp/Widgets/Components/GlassPanel.h"

#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QHash>
#include <QPaintEvent>
#include <QPainter>

#include <functional>
#include <memory>

namespace ostrel {
namespace {

using Picture = std::shared_ptr<const QPixmap>;

int picturesDrawn = 0;

qreal ratioOf(const QPainter& painter) {
  return painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
}

// The pictures of the panels on screen, by what they show: panels drawn alike (the cards of a
// list) share one. A picture goes with the last panel that holds it.
Picture shared(const QString& key, QSizeF size, qreal ratio, QPointF origin,
               const std::function<void(QPainter&)>& draw) {
  static QHash<QString, std::weak_ptr<const QPixmap>> pictures;
  if (auto kept = pictures.value(key).lock()) return kept;
  ++picturesDrawn;
  QPixmap pixmap((size * ratio).toSize());
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  {
    QPainter into(&pixmap);
    into.translate(origin);
    draw(into);
  }
  auto made = std::make_shared<const QPixmap>(std::move(pixmap));
  pictures.removeIf([](const auto& entry) { return entry.value().expired(); });
  pictures.insert(key, made);
  return made;
}

}  // namespace

void castGlassShadow(QWidget& widget, qreal radius) {
  // The host paints the shadow under every repaint inside the panel, straight from the blurred
  // corners: a panel whose height follows its content (a list that grows and shrinks) would
  // otherwise make a picture of its whole shadow at every new size.
  Halo::cast(widget, {[&widget] { return QRectF(widget.rect()).marginsAdded(Paint::glassShadowReach()); },
                      [&widget, radius](QPainter& painter) {
                        Paint::glassShadow(painter, QRectF(QPointF(0, 0), QSizeF(widget.size())), radius, false);
                      }});
}

int GlassPanel::drawnPictures() {
  return picturesDrawn;
}

GlassPanel::GlassPanel(qreal radius, bool highlighted, QWidget* parent)
    : QWidget(parent), radius_(radius), highlighted_(highlighted) {
  castGlassShadow(*this, radius_);
  Halo::host(*this);
}

void GlassPanel::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  update();
}

void GlassPanel::setFocusRing(bool shown) {
  if (shown == focusRing_) return;
  focusRing_ = shown;
  update();
}

void GlassPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The face lies under every repaint of what the panel holds: drawn once per size and look, and
  // only the part to repaint copied from then on.
  const auto style = ComponentStyle::glass(highlighted_, DisplaySettings::current());
  const qreal ratio = ratioOf(painter);
  if (!face_.pixmap || face_.size != size() || face_.ratio != ratio || !(face_.style == style)) {
    face_.size = size();
    face_.ratio = ratio;
    face_.style = style;
    const QRectF area(QPointF(0, 0), QSizeF(size()));
    QString key =
        QStringLiteral("face:%1x%2:%3:%4:%5").arg(width()).arg(height()).arg(ratio).arg(radius_).arg(style.lineWidth);
    for (const Rgba& c : {style.face.from, style.face.to, style.border.from, style.border.to})
      key += QStringLiteral(":%1").arg(Paint::color(c).rgba(), 0, 16);
    face_.pixmap = shared(key, area.size(), ratio, QPointF(),
                          [&](QPainter& into) { Paint::glass(into, area, radius_, style); });
  }
  Paint::copyPicture(painter, event->region(), *face_.pixmap, QPointF());
  if (focusRing_) Paint::focusRing(painter, QRectF(rect()), radius_);
}

}  // namespace ostrel
