#include "OstrelApp/Widgets/Support/Halo.h"

#include <QEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ostrel::Halo {
namespace {

// The widgets that host halos, looked up at every paint of a host for each halo it may draw.
std::unordered_set<const QWidget*>& hosts() {
  static std::unordered_set<const QWidget*> widgets;
  return widgets;
}

class Caster;

// Every caster, so that a host's paint looks at the few casters rather than at every object
// below it (a main view hosts for whole pages of widgets, and repaints at every animation step).
std::vector<Caster*>& casters() {
  static std::vector<Caster*> all;
  return all;
}

// Lives as the caster's child: holds the drawing and tells the host when the caster moves.
class Caster : public QObject {
 public:
  Caster(QWidget& caster, Drawing drawing) : QObject(&caster), caster_(caster), drawing_(std::move(drawing)) {
    setObjectName(QStringLiteral("ostrelHalo"));
    caster.installEventFilter(this);
    casters().push_back(this);
  }
  ~Caster() override { std::erase(casters(), this); }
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
  explicit Host(QWidget& host) : QObject(&host), host_(host) {
    hosts().insert(&host);
    host.installEventFilter(this);
  }
  ~Host() override { hosts().erase(&host_); }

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
    std::vector<std::pair<Caster*, QPoint>> drawn;
    for (Caster* caster : casters()) {
      QWidget& widget = caster->widget();
      if (!caster->drawing().bounds || hostOf(widget) != &host_ || !widget.isVisibleTo(&host_)) continue;
      QPoint origin = widget.mapTo(&host_, QPoint());
      if (!region.intersects(caster->drawing().bounds().translated(origin).toAlignedRect())) continue;
      drawn.emplace_back(caster, origin);
    }
    // Drawn in the order of the object tree (as a walk of the host's children finds them): a
    // later sibling's halo lies over an earlier one's.
    if (drawn.size() > 1)
      std::sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return before(a.first, b.first); });
    for (const auto& [caster, origin] : drawn) {
      painter.save();
      painter.translate(origin);
      caster->drawing().paint(painter);
      painter.restore();
    }
    return true;
  }

  // Whether `a` comes before `b` in a depth-first walk of the objects, each parent before its
  // children and children in their parent's order.
  static bool before(const QObject* a, const QObject* b) {
    std::vector<const QObject*> lineA;
    std::vector<const QObject*> lineB;
    for (const QObject* above = a; above != nullptr; above = above->parent()) lineA.push_back(above);
    for (const QObject* above = b; above != nullptr; above = above->parent()) lineB.push_back(above);
    auto i = lineA.rbegin();
    auto j = lineB.rbegin();
    while (i != lineA.rend() && j != lineB.rend() && *i == *j) {
      ++i;
      ++j;
    }
    if (i == lineA.rend()) return j != lineB.rend();  // `a` is `b` or above it
    if (j == lineB.rend()) return false;
    const QObject* parent = (*i)->parent();
    if (parent == nullptr) return false;  // different trees: either order
    const QObjectList& children = parent->children();
    return children.indexOf(const_cast<QObject*>(*i)) < children.indexOf(const_cast<QObject*>(*j));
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
  if (hosts().contains(&widget)) return;
  new Host(widget);
}

QWidget* hostOf(const QWidget& caster) {
  for (QWidget* ancestor = caster.parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
    if (hosts().contains(ancestor)) return ancestor;
    if (ancestor->isWindow()) break;
  }
  return nullptr;
}

}  // namespace ostrel::Halo
