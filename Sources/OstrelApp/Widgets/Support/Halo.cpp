#include "OstrelApp/Widgets/Support/Halo.h"

#include <QEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

namespace ostrel::Halo {
namespace {

constexpr const char* hostProperty = "ostrelHaloHost";

// Lives as the caster's child: holds the drawing and tells the host when the caster moves.
class Caster : public QObject {
 public:
  Caster(QWidget& caster, Drawing drawing) : QObject(&caster), caster_(caster), drawing_(std::move(drawing)) {
    setObjectName(QStringLiteral("ostrelHalo"));
    caster.installEventFilter(this);
  }
  void set(Drawing drawing) { drawing_ = std::move(drawing); }
  const Drawing& drawing() const { return drawing_; }
  QWidget& widget() const { return caster_; }

  // Repaints the halo's area on the host, with the caster at `offset` in its parent and its
  // halo grown by `extra` (the size it had before it shrank).
  void refresh(QPoint offset, QSize extra = {}) const {
    QWidget* host = hostOf(caster_);
    if (host == nullptr || !drawing_.bounds) return;
    QPoint origin = caster_.parentWidget()->mapTo(host, offset);
    QRectF area = drawing_.bounds().adjusted(0, 0, extra.width(), extra.height());
    host->update(area.translated(origin).toAlignedRect());
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
        refresh(static_cast<QMoveEvent*>(event)->oldPos());
        refresh(caster_.pos());
        break;
      case QEvent::Resize: {
        QSize old = static_cast<QResizeEvent*>(event)->oldSize();
        refresh(caster_.pos(), old.isValid() ? (old - caster_.size()).expandedTo(QSize(0, 0)) : QSize());
        break;
      }
      case QEvent::Show:
      case QEvent::Hide:
        refresh(caster_.pos());
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget& caster_;
  Drawing drawing_;
};

// Paints the host, then the halos it hosts, then lets its children paint.
class Host : public QObject {
 public:
  explicit Host(QWidget& host) : QObject(&host), host_(host) { host.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &host_ || event->type() != QEvent::Paint || painting_) return false;
    // The host's own painting first, through its own event handler.
    painting_ = true;
    static_cast<QObject&>(host_).event(event);
    painting_ = false;
    const QRegion& region = static_cast<QPaintEvent*>(event)->region();
    QPainter painter(&host_);
    painter.setClipRegion(region);
    for (Caster* caster : host_.findChildren<Caster*>(QStringLiteral("ostrelHalo"))) {
      QWidget& widget = caster->widget();
      if (hostOf(widget) != &host_ || !widget.isVisibleTo(&host_) || !caster->drawing().bounds) continue;
      QPoint origin = widget.mapTo(&host_, QPoint());
      if (!region.intersects(caster->drawing().bounds().translated(origin).toAlignedRect())) continue;
      painter.save();
      painter.translate(origin);
      caster->drawing().paint(painter);
      painter.restore();
    }
    return true;
  }

 private:
  QWidget& host_;
  bool painting_ = false;
};

Caster* casterOf(QWidget& widget) {
  return widget.findChild<Caster*>(QStringLiteral("ostrelHalo"), Qt::FindDirectChildrenOnly);
}

}  // namespace

void cast(QWidget& caster, Drawing drawing) {
  if (Caster* existing = casterOf(caster)) {
    existing->set(std::move(drawing));
    changed(caster);
    return;
  }
  new Caster(caster, std::move(drawing));
}

void changed(QWidget& caster) {
  if (Caster* existing = casterOf(caster); existing && caster.parentWidget()) existing->refresh(caster.pos());
}

void host(QWidget& widget) {
  if (widget.property(hostProperty).toBool()) return;
  widget.setProperty(hostProperty, true);
  new Host(widget);
}

QWidget* hostOf(const QWidget& caster) {
  for (QWidget* ancestor = caster.parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
    if (ancestor->property(hostProperty).toBool()) return ancestor;
    if (ancestor->isWindow()) break;
  }
  return nullptr;
}

}  // namespace ostrel::Halo
