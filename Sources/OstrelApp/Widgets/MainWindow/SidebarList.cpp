/*
 * Paints the sidebar as a column of captions and page rows, and turns a click on a row into a call
 * of the list's open function. SidebarList::setItems() decides how much work new items need:
 * nothing when they are equal, a set() on the existing rows when only figures, badge or highlight
 * differ, and new widgets otherwise. items_ and entries_ run in step, so one index names both an
 * item and its widget. A row works out its geometry in layout(), which painting and title
 * shortening share, so that the text is cut to the width it is drawn in.
 */
#include "OstrelApp/Widgets/MainWindow/SidebarList.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AccessibleValue.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/FocusRing.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace ostrel {
namespace {

// A section caption: 10 points semibold with 0.8 points between letters, white at 40 %.
class SidebarHeader : public QWidget {
 public:
  explicit SidebarHeader(QString title) : title_(std::move(title)) {
    // 18 points above the caption, 13 for its line and 6 below make 37. paintEvent() draws into
    // the same band, from 18 to 31, so the two sets of numbers change together.
    setFixedHeight(18 + 13 + 6);
    // The caption is painted rather than held by a label, so assistive technology learns it only
    // from this name.
    setAccessibleName(title_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.4f));
    painter.drawText(QRect(16, 18, width() - 32, 13), Qt::AlignLeft | Qt::AlignVCenter, title_);
  }

 private:
  QString title_;
};

// What makes the rows differ in more than their figures: a change rebuilds them.
bool sameEntries(const std::vector<Sidebar::Item>& a, const std::vector<Sidebar::Item>& b) {
  // With both ends given, lists of different length compare unequal. The highlight, badge and
  // trailing figure are left out on purpose: SidebarRow::set() can take those, while a difference
  // in what is compared here needs new widgets.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Sidebar::Item& x, const Sidebar::Item& y) {
                      return x.header == y.header && x.title == y.title && x.symbol == y.symbol &&
                             x.color == y.color && x.page == y.page && x.indent == y.indent;
                    });
}

}  // namespace

SidebarRow::SidebarRow(Sidebar::Item item, QWidget* parent)
    : QAbstractButton(parent), item_(std::move(item)) {
  // Tab reaches the row, but a mouse click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(item_.indent ? 30 : 38);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pressScale_ = pressFeedback(*this, ComponentStyle::pressablePressedScale);
  describe();
}

// An equal item returns before anything is repainted or announced again. The height is fixed in
// the constructor from the indent and is not set anew here, so an item with another indent needs a
// new row; sameEntries() sees to that.
void SidebarRow::set(const Sidebar::Item& item) {
  if (item == item_) return;
  item_ = item;
  describe();
  update();
}

void SidebarRow::describe() {
  // The value first: naming the row already makes the accessibility layer describe it.
  AccessibleValue::set(*this, item_.selected ? Paint::text(ostrel::tr("Selected")) : QString(),
                       QAccessible::Button);
  // text() keeps the whole title, which drawnTitle() shortens for painting; the tooltip still
  // shows it in full when the row is too narrow.
  QString title = Paint::text(item_.title);
  setText(title);
  setToolTip(title);
  setAccessibleName(title);
}

double SidebarRow::drawnScale() const {
  return pressScale_->value();
}

QSize SidebarRow::sizeHint() const {
  return {236, item_.indent ? 30 : 38};
}

void SidebarRow::keyPressEvent(QKeyEvent* event) {
  // Up and Down walk the window's tab order rather than the list's entries, so captions are passed
  // over and the focus can leave the list at its ends.
  switch (event->key()) {
    case Qt::Key_Up:
      focusNextPrevChild(false);
      break;
    case Qt::Key_Down:
      focusNextPrevChild(true);
      break;
    // Return and Enter click at once; Space goes on to QAbstractButton, which clicks when the key
    // is released.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      click();
      break;
    default:
      QAbstractButton::keyPressEvent(event);
  }
}

void SidebarRow::focusInEvent(QFocusEvent* event) {
  QAbstractButton::focusInEvent(event);
  // The keyboard may reach a row scrolled out of sight: the sidebar scrolls to it.
  for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
      // Keeps 8 points in view above and below the row. The nearest scroll area is enough, so the
      // search stops there.
      scroll->ensureWidgetVisible(this, 0, 8);
      break;
    }
  }
}

namespace {

// These font helpers change a copy and return it. Measuring in layout() and drawing in
// paintEvent() call the same ones, so that widths match what is painted.
QFont badgeFont(QFont font) {
  font.setPixelSize(11);
  font.setBold(true);
  return font;
}

QFont figureFont(QFont font) {
  font.setPixelSize(11);
  return font;
}

// The title in the plain system font: nothing of the captions' letter spacing.
QFont titleFont(QFont font, bool selected) {
  font.setPixelSize(13);
  font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
  return font;
}

// The row's highlight is inset by 8 on each side; the tile, the title and the figure keep 10 from
// its edges, and indented rows start 12 further in.
constexpr int inset = 8;
constexpr int padding = 10;
constexpr int indentation = 12;
constexpr int titleGap = 10;   // between tile and title
constexpr int figureGap = 6;   // between title and figure

int tileSize(bool indent) {
  return indent ? 20 : 24;
}

}  // namespace

// Adds up the same distances as layout(). Without indent they come to 76 beside the two texts; a
// title of 90.2 and a figure of 55.1 give 221.3, rounded up to 222, since a lost fraction could
// already shorten the title. The title is measured semibold, as a selected row draws it.
int SidebarRow::fittingWidth(const Sidebar::Item& item, const QFont& font) {
  const qreal title = QFontMetricsF(titleFont(font, true)).horizontalAdvance(Paint::text(item.title));
  const qreal figure = QFontMetricsF(badgeFont(font)).horizontalAdvance(QStringLiteral("888.8 GB"));
  return static_cast<int>(std::ceil(inset + padding + (item.indent ? indentation : 0) + tileSize(item.indent) +
                                    titleGap + title + figureGap + figure + padding + inset));
}

// Places the tile from the left and the figure from the right, and leaves the title what is
// between. In a row 236 wide without indent the highlight runs from 8 to 228, the tile from 18 to
// 42 and the title from 52. A trailing figure 50 wide takes 168 to 218, so the title ends at 162
// and has 110 points.
SidebarRow::Layout SidebarRow::layout() const {
  Layout parts;
  parts.area = QRectF(rect()).adjusted(inset, 0, -inset, 0);
  const int tile = tileSize(item_.indent);
  const qreal left = parts.area.left() + padding + (item_.indent ? indentation : 0);
  parts.tile = QRectF(left, parts.area.center().y() - tile / 2.0, tile, tile);
  qreal right = parts.area.right() - padding;
  // A badge wins over a trailing figure when an item has both. paintEvent() tests them in the same
  // order and must keep to it, or it would draw one in the other's place. The badge adds 7 points
  // on either side of its number.
  if (item_.badge > 0) {
    const qreal w = QFontMetricsF(badgeFont(font())).horizontalAdvance(QString::number(item_.badge)) + 14;
    parts.figure = QRectF(right - w, parts.area.center().y() - 9, w, 18);
    right -= w + figureGap;
  } else if (item_.trailing) {
    const qreal w = QFontMetricsF(figureFont(font())).horizontalAdvance(Paint::text(*item_.trailing));
    parts.figure = QRectF(right - w, parts.area.top(), w, parts.area.height());
    right -= w + figureGap;
  }
  const qreal textLeft = left + tile + titleGap;
  // In a very narrow row the figure may reach past the start of the title; the width then stays 0
  // instead of turning negative.
  parts.title = QRectF(textLeft, parts.area.top(), qMax<qreal>(0, right - textLeft), parts.area.height());
  return parts;
}

QString SidebarRow::drawnTitle() const {
  return QFontMetrics(titleFont(font(), item_.selected))
      .elidedText(text(), Qt::ElideRight, int(layout().title.width()));
}

void SidebarRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Layout parts = layout();
  qreal scale = drawnScale();
  QPointF centre = parts.area.center();
  // Scales about the middle of the highlight, so a pressed row shrinks evenly on all sides: at
  // 0.95 a highlight 220 wide is drawn 209 wide with its centre unmoved.
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-centre);
  if (item_.selected) {
    QPainterPath highlight;
    highlight.addRoundedRect(parts.area, 9, 9);
    painter.fillPath(highlight, QColor::fromRgbF(1, 1, 1, 0.13f));
  }
  Paint::iconTileShadow(painter, parts.tile, item_.color);
  Paint::iconTile(painter, parts.tile, item_.symbol, item_.color);
  if (item_.badge > 0) {
    painter.setFont(badgeFont(font()));
    QLinearGradient fill(parts.figure.topLeft(), parts.figure.bottomLeft());
    fill.setColorAt(0, Paint::color(Palette::orange));
    fill.setColorAt(1, Paint::color(Palette::red.withAlpha(0.8)));
    QPainterPath path;
    path.addRoundedRect(parts.figure, 9, 9);
    painter.fillPath(path, fill);
    painter.setPen(Qt::white);
    painter.drawText(parts.figure, Qt::AlignCenter, QString::number(item_.badge));
  } else if (item_.trailing) {
    painter.setFont(figureFont(font()));
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.5f));
    painter.drawText(parts.figure, Qt::AlignVCenter | Qt::AlignRight, Paint::text(*item_.trailing));
  }
  painter.setFont(titleFont(font(), item_.selected));
  painter.setPen(QColor::fromRgbF(1, 1, 1, item_.selected ? 1.0f : 0.8f));
  painter.drawText(parts.title, Qt::AlignVCenter | Qt::AlignLeft, drawnTitle());
  if (FocusRing::shown(*this)) Paint::focusRing(painter, parts.area, 9);
}

SidebarList::SidebarList(std::function<void(const MainPage&)> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, bottomMargin);
  column_->setSpacing(2);
  // The entries stand at the top, 2 apart, however tall the list is.
  column_->addStretch(1);
}

// Rows are kept where possible, so the keyboard focus and a running press animation outlast a mere
// change of figures.
void SidebarList::setItems(std::vector<Sidebar::Item> items) {
  if (items == items_) return;
  if (!entries_.empty() && sameEntries(items, items_)) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // A caption has no row and is passed over; sameEntries() has already found its title
      // unchanged.
      if (auto* entry = row(i)) entry->set(items[i]);
    }
    items_ = std::move(items);
    return;
  }
  items_ = std::move(items);
  for (QWidget* entry : entries_) {
    column_->removeWidget(entry);
    // Deletion waits for the event loop, so the old entry is hidden at once to keep it from
    // showing among the new ones. Waiting also lets a row finish whose clicked signal is still
    // running.
    entry->hide();
    entry->deleteLater();
  }
  entries_.clear();
  for (const auto& item : items_) {
    QWidget* entry = nullptr;
    if (item.header) {
      entry = new SidebarHeader(Paint::text(item.title));
    } else {
      auto* button = new SidebarRow(item);
      // The click handler holds its own copy of the page, as items_ is replaced later. It stays
      // right for as long as the row is kept, because sameEntries() compares the page too.
      MainPage page = item.page;
      connect(button, &QAbstractButton::clicked, this, [this, page] { open_(page); });
      entry = button;
    }
    // The stretch is the layout's last item and must remain so: with two entries in place count()
    // is 3, and the next entry goes in at 2, just before it.
    column_->insertWidget(column_->count() - 1, entry);
    entries_.push_back(entry);
  }
}

QWidget* SidebarList::entry(std::size_t index) const {
  return index < entries_.size() ? entries_[index] : nullptr;
}

SidebarRow* SidebarList::row(std::size_t index) const {
  // The cast gives null both for a caption and for an index past the end.
  return qobject_cast<SidebarRow*>(entry(index));
}

}  // namespace ostrel
