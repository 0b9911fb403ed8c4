#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"

#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/MainWindow/SidebarList.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

MainSidebar::MainSidebar(std::function<void(const MainPage&)> open, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* brand = new QHBoxLayout;
  brand->setContentsMargins(16, 44, 16, 14);
  brand->setSpacing(8);
  auto* mark = new QLabel;
  mark->setPixmap(
      Paint::symbol("thermometer.medium", 16, QColor::fromRgbF(1, 1, 1, 0.85f), devicePixelRatioF()));
  auto* name = new QLabel("Ostrel");
  name->setStyleSheet("color: rgba(255,255,255,0.9); font-size: 14px; font-weight: 600;");
  brand->addWidget(mark);
  brand->addWidget(name);
  brand->addStretch(1);
  column->addLayout(brand);

  rows_ = new SidebarList(open);
  // The rows scroll like any list when the window is too short for them all.
  auto* scroll = scroll_ = new QScrollArea;
  scroll->setObjectName("sidebarScroll");
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  scroll->setWidget(rows_);
  WindowPage::styleScrolling(*scroll);
  rows_->setAutoFillBackground(false);
  // The list is laid out and sized by its scroll area after the rows change, and the view changes
  // with the window: either way the selected row is kept in view.
  rows_->installEventFilter(this);
  scroll->viewport()->installEventFilter(this);
  column->addWidget(scroll, 1);

  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setStyleSheet("background: rgba(255,255,255,0.06);");
  auto* dividerRow = new QHBoxLayout;
  dividerRow->setContentsMargins(12, 0, 12, 0);
  dividerRow->addWidget(divider);
  column->addLayout(dividerRow);

  settings_ = new SidebarList(open);
  settings_->layout()->setContentsMargins(0, 0, 0, 0);
  auto* settingsRow = new QVBoxLayout;
  settingsRow->setContentsMargins(0, 10, 0, 10);
  settingsRow->addWidget(settings_);
  column->addLayout(settingsRow);
}

namespace {

// Every row the sidebar can list in the language in force: the Settings row, the disk pages' with
// every cleanup category, and the diagnostics' with every area.
std::vector<Sidebar::Item> everyRow() {
  Sidebar::Inputs disk;
  disk.page = MainPage::disk(DiskPage::home());
  Sidebar::DiskSummary summary;
  for (CleanCategory category : DiskPage::categories()) summary.categories[category] = {1, true};
  disk.disk = summary;
  Sidebar::Inputs agents;
  agents.page = MainPage::agents(SidebarEntry::home());
  std::vector<Sidebar::Item> rows{Sidebar::settingsRow(disk)};
  for (const Sidebar::Inputs& inputs : {disk, agents}) {
    for (Sidebar::Item& item : Sidebar::items(inputs)) {
      if (!item.header) rows.push_back(std::move(item));
    }
  }
  return rows;
}

}  // namespace

int MainSidebar::fittingWidth() const {
  int widest = 0;
  for (const Sidebar::Item& item : everyRow()) widest = std::max(widest, SidebarRow::fittingWidth(item, font()));
  // The list's scroll bar takes its width from the rows when it shows.
  return std::clamp(widest + scrollBarWidth, minimumWidth, maximumWidth);
}

QStringList MainSidebar::titles() {
  QStringList titles;
  for (const Sidebar::Item& item : everyRow()) titles << Paint::text(item.title);
  return titles;
}

void MainSidebar::refresh(const Sidebar::Inputs& inputs) {
  if (fittedFor_ != L10n::current()) {
    fittedFor_ = L10n::current();
    setFixedWidth(fittingWidth());
  }
  rows_->setItems(Sidebar::items(inputs));
  settings_->setItems({Sidebar::settingsRow(inputs)});
  if (!selected_ || !(*selected_ == inputs.page)) {
    selected_ = inputs.page;
    revealSelection();
  }
}

bool MainSidebar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && (watched == rows_ || watched == scroll_->viewport())) revealSelection();
  return QWidget::eventFilter(watched, event);
}

void MainSidebar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  revealSelection();
}

void MainSidebar::revealSelection() {
  // New rows are placed by the layout, and the list sized by its scroll area, on the next turn of
  // the event loop: the list scrolls after that.
  if (revealing_) return;
  revealing_ = true;
  QTimer::singleShot(0, this, [this] {
    revealing_ = false;
    std::vector<int> tops;
    const SidebarRow* selected = nullptr;
    for (std::size_t index = 0; index < rows_->items().size(); ++index) {
      tops.push_back(rows_->entry(index)->y());
      const SidebarRow* row = rows_->row(index);
      if (row != nullptr && row->item().selected) selected = row;
    }
    if (tops.empty()) return;
    // The list ends where scrolling to its end puts an entry's start at the top of the view, so that
    // the end of the list, too, shows no row cut under the brand. The list takes its new height on
    // a later turn and its resizing reveals the selection again.
    const QWidget* last = rows_->entry(tops.size() - 1);
    const int end = last->y() + last->height() + SidebarList::bottomMargin;
    const int trailing = SidebarList::bottomMargin + endSpace(tops, end, scroll_->viewport()->height());
    QMargins margins = rows_->layout()->contentsMargins();
    if (margins.bottom() != trailing) {
      margins.setBottom(trailing);
      rows_->layout()->setContentsMargins(margins);
      return;
    }
    if (selected == nullptr) return;
    QScrollBar& bar = *scroll_->verticalScrollBar();
    bar.setValue(revealOffset(tops, selected->y(), selected->y() + selected->height(), bar.value(),
                              scroll_->viewport()->height(), bar.maximum()));
  });
}

int MainSidebar::endSpace(const std::vector<int>& entryTops, int end, int height) {
  const int reach = end - height;
  if (reach <= 0) return 0;
  for (int entry : entryTops) {
    if (entry >= reach) return entry - reach;
  }
  return 0;
}

int MainSidebar::revealOffset(const std::vector<int>& entryTops, int top, int bottom, int offset, int height,
                              int maximum) {
  if (top >= offset && bottom <= offset + height) return offset;
  constexpr int spare = 8;
  if (top < offset) {
    // Above the view: the entry that starts at least 8 above the row (its header, say) opens the view.
    int best = 0;
    for (int entry : entryTops) {
      if (entry <= top - spare) best = entry;
    }
    return std::clamp(best, 0, std::min(top, maximum));
  }
  // Below the view: the list moves the least that puts an entry's start at the top of the view.
  const int withSpare = bottom + spare - height;
  const int least = bottom - height;
  std::optional<int> spared;
  std::optional<int> fitting;
  for (int entry : entryTops) {
    if (entry > top || entry > maximum) break;
    if (entry >= withSpare && !spared) spared = entry;
    if (entry >= least) fitting = entry;
  }
  if (spared) return *spared;
  if (fitting) return *fitting;
  return std::clamp(withSpare, 0, maximum);
}

void MainSidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.22f));
}

}  // namespace ostrel
