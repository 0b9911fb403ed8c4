#include "OstrelApp/Widgets/MainWindow/SidebarList.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {
namespace {
constexpr int spacing = 2;
}  // namespace

SidebarList::SidebarList(std::function<void(const MainPage&)> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)) {
  setMouseTracking(true);
  pressScale_ = new AnimatedValue(1.0, this);
}

double SidebarList::pressedRowScale() const {
  return pressedRow_ ? pressScale_->value() : 1.0;
}

std::optional<std::size_t> SidebarList::rowAt(QPoint point) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].header && itemRect(i).contains(point)) return i;
  }
  return std::nullopt;
}

void SidebarList::pressRow(bool down) {
  bool still = DisplaySettings::current().reduceMotion;
  pressScale_->moveTo(ComponentStyle::pressedScale(down, still, ComponentStyle::pressablePressedScale),
                      ComponentStyle::animationMs(ComponentStyle::pressAnimationMs, still), pressSpring());
}

void SidebarList::mousePressEvent(QMouseEvent* event) {
  pressedRow_ = rowAt(event->position().toPoint());
  if (pressedRow_) pressRow(true);
}

void SidebarList::setItems(std::vector<Sidebar::Item> items) {
  if (items == items_) return;
  items_ = std::move(items);
  updateGeometry();
  setMinimumHeight(sizeHint().height());
  update();
}

int SidebarList::itemHeight(const Sidebar::Item& item) const {
  if (item.header) return 18 + 13 + 6;
  return item.indent ? 30 : 38;
}

QRect SidebarList::itemRect(std::size_t index) const {
  int y = 0;
  for (std::size_t i = 0; i < index && i < items_.size(); ++i) y += itemHeight(items_[i]) + spacing;
  if (index >= items_.size()) return {};
  return QRect(8, y, width() - 16, itemHeight(items_[index]));
}

QSize SidebarList::sizeHint() const {
  int height = 0;
  for (const auto& item : items_) height += itemHeight(item) + spacing;
  return {236, height + 12};
}

void SidebarList::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    QRect area = itemRect(i);
    if (item.header) {
      QFont font = painter.font();
      font.setPixelSize(10);
      font.setWeight(QFont::DemiBold);
      font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
      painter.setFont(font);
      painter.setPen(QColor::fromRgbF(1, 1, 1, 0.4f));
      painter.drawText(QRect(16, area.top() + 18, width() - 32, 13), Qt::AlignLeft | Qt::AlignVCenter,
                       Paint::text(item.title));
      continue;
    }
    painter.save();
    if (pressedRow_ == i) {
      qreal scale = pressScale_->value();
      QPointF centre = QRectF(area).center();
      painter.translate(centre);
      painter.scale(scale, scale);
      painter.translate(-centre);
    }
    if (item.selected) {
      QPainterPath highlight;
      highlight.addRoundedRect(QRectF(area), 9, 9);
      painter.fillPath(highlight, QColor::fromRgbF(1, 1, 1, 0.13f));
    }
    int tile = item.indent ? 20 : 24;
    int left = area.left() + 10 + (item.indent ? 12 : 0);
    QRectF tileRect(left, area.center().y() - tile / 2.0 + 0.5, tile, tile);
    Paint::iconTile(painter, tileRect, item.symbol, item.color);
    int right = area.right() - 10;
    int textLeft = left + tile + 10;
    if (item.badge > 0) {
      QFont font = painter.font();
      font.setPixelSize(11);
      font.setBold(true);
      painter.setFont(font);
      QString number = QString::number(item.badge);
      int w = QFontMetrics(font).horizontalAdvance(number) + 14;
      QRectF capsule(right - w, area.center().y() - 9, w, 18);
      QLinearGradient fill(capsule.topLeft(), capsule.bottomLeft());
      fill.setColorAt(0, Paint::color(Palette::orange));
      fill.setColorAt(1, Paint::color(Palette::red.withAlpha(0.8)));
      QPainterPath path;
      path.addRoundedRect(capsule, 9, 9);
      painter.fillPath(path, fill);
      painter.setPen(Qt::white);
      painter.drawText(capsule, Qt::AlignCenter, number);
      right -= w + 6;
    } else if (item.trailing) {
      QFont font = painter.font();
      font.setPixelSize(11);
      font.setBold(false);
      painter.setFont(font);
      painter.setPen(QColor::fromRgbF(1, 1, 1, 0.5f));
      QString text = Paint::text(*item.trailing);
      int w = QFontMetrics(font).horizontalAdvance(text);
      painter.drawText(QRect(right - w, area.top(), w, area.height()), Qt::AlignVCenter | Qt::AlignRight,
                       text);
      right -= w + 6;
    }
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setBold(false);
    font.setWeight(item.selected ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, item.selected ? 1.0f : 0.8f));
    QString title =
        QFontMetrics(font).elidedText(Paint::text(item.title), Qt::ElideRight, qMax(0, right - textLeft));
    painter.drawText(QRect(textLeft, area.top(), right - textLeft, area.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, title);
    painter.restore();
  }
}

void SidebarList::mouseReleaseEvent(QMouseEvent* event) {
  if (pressedRow_) pressRow(false);
  if (auto row = rowAt(event->position().toPoint())) {
    MainPage page = items_[*row].page;
    open_(page);
  }
}

}  // namespace ostrel
