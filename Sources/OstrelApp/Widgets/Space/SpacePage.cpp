/*
 * Builds the Space Lens page and keeps it in step with the shared space model. The constructor
 * makes the widgets once, then subscribes refresh() to the model. Clicks go the other way: they
 * call the model (scan, stop, open, clear, trash, dismiss) and leave the widgets alone, so what is
 * on screen changes when refresh() next runs. refresh() updates the header, banner and footer,
 * then just the tab on show, which is why setTab() has to end with a refresh. The Folders tab
 * remembers the keys its rows and path bar were built from and rebuilds those widgets only when
 * the keys differ.
 */
#include "OstrelApp/Widgets/Space/SpacePage.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Space/SpaceLensModel.h"
#include "OstrelApp/Models/Space/SpacePageRules.h"
#include "OstrelApp/Models/Support/ThreadTasks.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/IconTile.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Components/WrapRow.h"
#include "OstrelApp/Widgets/Disk/DiskParts.h"
#include "OstrelApp/Widgets/Space/FileIcons.h"
#include "OstrelApp/Widgets/Space/SpaceRows.h"
#include "OstrelApp/Widgets/Space/TreemapView.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace ostrel {
namespace {

// The position of a tab in both the segmented picker and the stacked widget. The titles in
// header() and the addWidget() calls in the constructor have to keep this same order: folders,
// large files, duplicates.
int indexOf(SpaceTab tab) {
  return tab == SpaceTab::browse ? 0 : tab == SpaceTab::large ? 1 : 2;
}

// The inverse of indexOf(). An index other than 0 or 1 gives the duplicates tab, so a negative one
// would too.
SpaceTab tabAt(int index) {
  return index == 0 ? SpaceTab::browse : index == 1 ? SpaceTab::large : SpaceTab::duplicates;
}

// The footer's band of black at 20 %, reaching the window's edges.
class SpaceBand : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.2f));
  }
};

}  // namespace

// The icon loader needs tasks to read on: it takes the model's own where it has them, and
// otherwise gets thread tasks made on the models' loop. Icons are 20 points square, for files
// below the model's root.
SpacePage::SpacePage(PageModels& models, SpaceTab tab, std::function<void(SpaceTab)> chooseTab,
                     QWidget* parent)
    : QWidget(parent),
      models_(models),
      model_(models.spaceLens()),
      icons_(std::make_unique<FileIcons>(model_.tasks() ? model_.tasks() : std::make_shared<ThreadTasks>(models.loop()),
                                         model_.root(), 20)),
      tab_(tab),
      chooseTab_(std::move(chooseTab)) {
  setObjectName("spacePage");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header());
  column->addWidget(banner());
  stack_ = new QStackedWidget;
  stack_->addWidget(browseTab());
  stack_->addWidget(largeTab());
  stack_->addWidget(duplicatesTab());
  // Needed because the stack starts on its first page, while the page may be opened on another
  // tab. The picker gets the same starting index in header().
  stack_->setCurrentIndex(indexOf(tab_));
  column->addWidget(stack_, 1);
  column->addWidget(footer());
  // Subscribing comes after all parts are built, since refresh() uses the widgets they create
  // without checking for null. The call that follows fills the page for the first time, without
  // waiting for the model to change.
  subscription_ = model_.subscribe([this] { refresh(); });
  refresh();
}

// The subscription's callback holds this page, so it has to be taken back before the page goes. An
// open sheet was given the window rather than the page, and its callback holds the page as well,
// so it is sent for deletion here.
SpacePage::~SpacePage() {
  model_.unsubscribe(subscription_);
  if (sheet_) sheet_->deleteLater();
}

// Scanning waits until the page is shown, so building the page starts none from here. The
// last-opened dates are asked for only when the large files tab is the one on show; setTab() asks
// for them when that tab is chosen later.
void SpacePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  shown_ = true;
  model_.scanIfNothingShown();
  if (tab_ == SpaceTab::large) model_.loadLastOpened();
  // Keeps the scan time of the tree at hand; while there is no tree, the earlier value stays.
  if (model_.tree()) datedTree_ = model_.tree()->scanned;
}

// Called by the picker and open to callers outside. tab_ is set before the picker is moved, so
// that if choose() reports back through onChange, the nested setTab() finds the tab unchanged and
// returns at once.
void SpacePage::setTab(SpaceTab tab) {
  if (tab == tab_) return;
  tab_ = tab;
  if (tabs_->chosen() != indexOf(tab)) tabs_->choose(indexOf(tab));
  stack_->setCurrentIndex(indexOf(tab));
  if (tab == SpaceTab::large) model_.loadLastOpened();
  if (model_.tree()) datedTree_ = model_.tree()->scanned;
  // The chosen tab was not kept up to date while it was hidden, so it has to catch up now.
  refresh();
}

// ---- Frame --------------------------------------------------------------------------------------

QWidget* SpacePage::header() {
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  titles->addWidget(ViewParts::label(ostrel::tr("Space Lens"), 22, Palette::white, QFont::DemiBold));
  subtitle_ = ViewParts::label("", 13, Palette::whiteAt(0.6), QFont::Normal, true);
  subtitle_->setObjectName("spaceSubtitle");
  titles->addWidget(subtitle_);
  tabs_ = new SegmentedPicker({Paint::text(ostrel::tr("Folders")), Paint::text(ostrel::tr("Large files")),
                               Paint::text(ostrel::tr("Duplicates"))},
                              indexOf(tab_), 250);
  tabs_->setObjectName("spaceTabs");
  tabs_->setAccessibleName(Paint::text(ostrel::tr("Show")));
  // The page switches first and tells its owner afterwards. If the owner answers by calling
  // setTab() with the same tab, that call does nothing. chooseTab_ may be empty.
  tabs_->onChange = [this](int index) {
    const SpaceTab chosen = tabAt(index);
    setTab(chosen);
    if (chooseTab_) chooseTab_(chosen);
  };
  // The tabs stand beside the titles while the subtitle has room on one line there.
  constexpr int margin = 28, icon = 44, spacing = 14;
  // The function gives the width needed to keep everything on one row: both margins, the icon, two
  // gaps, the subtitle unwrapped and the picker's minimum. The fixed part is 56 + 44 + 28 = 128,
  // so a subtitle 300 wide and a picker of 250 need 678. It measures the current subtitle, so the
  // answer changes with the text.
  header_ = new WrapRow(
      new IconTile("square.grid.3x3.topleft.filled", Palette::cyan, icon), titles, tabs_,
      QMargins(margin, 40, margin, 12), spacing,
      [this] {
        return 2 * margin + icon + 2 * spacing + subtitle_->fontMetrics().horizontalAdvance(subtitle_->text()) +
               tabs_->minimumWidth();
      },
      Qt::AlignVCenter);
  return header_;
}

QWidget* SpacePage::banner() {
  banner_ = new QWidget;
  auto* margins = new QVBoxLayout(banner_);
  margins->setContentsMargins(28, 0, 28, 10);
  auto* panel = new GlassPanel(12, false);
  panel->setObjectName("outcomeBanner");
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  row->addWidget(ViewParts::symbol("trash", 14, Palette::whiteAt(0.85)), 0, Qt::AlignTop);
  outcome_ = ViewParts::label("", 13, Palette::whiteAt(0.85), QFont::Normal, true);
  outcome_->setObjectName("outcome");
  outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(outcome_, 1, Qt::AlignTop);
  auto* dismiss = ViewParts::iconButton("xmark", 12, Palette::white, ostrel::tr("Dismiss"));
  dismiss->setObjectName("dismissOutcome");
  // The banner is not hidden here: refresh() hides it once the model has no outcome.
  connect(dismiss, &QToolButton::clicked, this, [this] { model_.dismissOutcome(); });
  row->addWidget(dismiss, 0, Qt::AlignTop);
  margins->addWidget(panel);
  return banner_;
}

QWidget* SpacePage::footer() {
  auto* band = new SpaceBand;
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(28, 14, 28, 14);
  row->setSpacing(10);
  spinner_ = ViewParts::spinner(40);
  row->addWidget(spinner_);
  stop_ = DiskParts::pill(ostrel::tr("Stop"));
  stop_->setObjectName("stopWalk");
  connect(stop_, &QAbstractButton::clicked, this, [this] { model_.stop(); });
  row->addWidget(stop_);
  measure_ = DiskParts::pill(ostrel::tr("Measure again"));
  measure_->setObjectName("measureAgain");
  connect(measure_, &QAbstractButton::clicked, this, [this] { model_.scan(); });
  row->addWidget(measure_);
  clear_ = DiskParts::pill(ostrel::tr("Clear"));
  clear_->setObjectName("clearBasket");
  connect(clear_, &QAbstractButton::clicked, this, [this] { model_.clearBasket(); });
  row->addWidget(clear_);
  // The hint or count takes the room between the buttons, wrapping in a narrow window.
  basket_ = ViewParts::label("", 13, Palette::whiteAt(0.55), QFont::Normal, true);
  basket_->setObjectName("basketText");
  basket_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The stretch gives this label the spare width, which also keeps the move button at the right
  // edge when buttons to the left are hidden.
  row->addWidget(basket_, 1);
  move_ = new PillButton(QString(), true, Palette::cyan);
  move_->setObjectName("moveToTrash");
  connect(move_, &QAbstractButton::clicked, this, [this] { confirmTrash(); });
  row->addWidget(move_);
  return band;
}

// Checks again what refresh() uses to enable the button, so that no sheet opens for an empty
// basket or while the model is working. Nothing is moved here: the sheet's text is made from the
// model as it stands now, and trash() is handed over as the sheet's action.
void SpacePage::confirmTrash() {
  if (model_.basket().empty() || model_.working()) return;
  sheet_ = ConfirmSheet::present(
      SpacePageRules::trashConfirmation(model_), [this] { model_.trash(); }, window());
}

// Runs on each change the model reports, at construction and after a change of tab, so it must be
// cheap to repeat and must set both states of whatever it shows or hides.
void SpacePage::refresh() {
  subtitle_->setText(Paint::text(SpacePageRules::subtitle(model_, currentDate())));
  // Must follow the new subtitle, whose length decides whether the picker still fits beside the
  // titles.
  header_->place();
  banner_->setVisible(model_.outcome().has_value());
  if (model_.outcome()) outcome_->setText(Paint::text(*model_.outcome()));

  // Busy covers both measuring and other work, but Stop appears for measuring alone. During other
  // work the spinner therefore turns without a Stop button, and Measure again is hidden in both
  // cases.
  const bool busy = model_.scanning() || model_.working();
  spinner_->setVisible(busy);
  stop_->setVisible(model_.scanning());
  measure_->setVisible(!busy);
  clear_->setVisible(!model_.basket().empty());
  // While the model works, a filled basket keeps its Clear button in view but disabled, so the
  // basket cannot be emptied from here under the running work.
  clear_->setEnabled(!model_.working());
  basket_->setText(Paint::text(SpacePageRules::basketText(model_)));
  move_->setText(Paint::text(SpacePageRules::moveTitle(model_)));
  move_->setEnabled(!model_.basket().empty() && !model_.working());
  // The title changes with the basket and so may its width; this has the layout ask for the
  // button's size again.
  move_->updateGeometry();

  // Only the tab on show follows the model; the others catch up when they are chosen.
  switch (tab_) {
    case SpaceTab::browse:
      refreshBrowse();
      break;
    case SpaceTab::large:
      refreshLarge();
      break;
    case SpaceTab::duplicates:
      refreshDuplicates();
      break;
  }
}

// ---- Folders ------------------------------------------------------------------------------------

QWidget* SpacePage::browseTab() {
  auto* tab = new QWidget;
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The tab holds two alternatives, the browser and the measuring placeholder; refreshBrowse()
  // shows exactly one of them, depending on whether the model has a folder.
  browsing_ = new QWidget;
  auto* browsing = new QVBoxLayout(browsing_);
  browsing->setContentsMargins(0, 0, 0, 0);
  browsing->setSpacing(0);
  auto* top = new QWidget;
  auto* topColumn = new QVBoxLayout(top);
  topColumn->setContentsMargins(28, 0, 28, 8);
  topColumn->setSpacing(10);
  auto* bar = new QWidget;
  crumbs_ = new QHBoxLayout(bar);
  crumbs_->setContentsMargins(0, 0, 0, 0);
  crumbs_->setSpacing(4);
  auto* barScroll = new QScrollArea;
  barScroll->setObjectName("pathBar");
  DiskParts::styleScrolling(*barScroll, bar);
  barScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  barScroll->setFixedHeight(26);
  topColumn->addWidget(barScroll);
  // A tile that stands for a file does nothing; only folders can be opened.
  treemap_ = new TreemapView([this](const SpaceEntry& entry) {
    if (entry.isDir) model_.open(entry.path);
  });
  treemap_->setFixedHeight(190);
  topColumn->addWidget(treemap_);
  browsing->addWidget(top);

  auto* rows = new QWidget;
  auto* rowsColumn = new QVBoxLayout(rows);
  rowsColumn->setContentsMargins(28, 0, 28, 16);
  rowsColumn->setSpacing(2);
  // The rows have a layout of their own inside the column, so that clearing them leaves the
  // smaller-items line and the empty-folder text below in place.
  folderRows_ = new QVBoxLayout;
  folderRows_->setSpacing(2);
  rowsColumn->addLayout(folderRows_);
  smaller_ = new QWidget;
  smaller_->setObjectName("smallerItems");
  auto* smaller = new QHBoxLayout(smaller_);
  smaller->setContentsMargins(12, 6, 12, 6);
  smallerCount_ = ViewParts::label("", 11, Palette::whiteAt(0.45));
  smaller->addWidget(smallerCount_);
  smaller->addStretch(1);
  smallerBytes_ = ViewParts::label("", 11, Palette::whiteAt(0.45));
  smaller->addWidget(smallerBytes_);
  rowsColumn->addWidget(smaller_);
  emptyFolder_ = ViewParts::label("", 13, Palette::secondary, QFont::Normal, true);
  emptyFolder_->setAlignment(Qt::AlignHCenter);
  emptyFolder_->setObjectName("emptyFolder");
  emptyFolder_->setContentsMargins(0, 20, 0, 0);
  rowsColumn->addWidget(emptyFolder_);
  rowsColumn->addStretch(1);
  auto* scroll = new QScrollArea;
  DiskParts::styleScrolling(*scroll, rows);
  browsing->addWidget(scroll, 1);
  column->addWidget(browsing_, 1);

  measuringPlaceholder_ = new QWidget;
  measuringPlaceholder_->setObjectName("measuringPlaceholder");
  auto* placeholder = new QVBoxLayout(measuringPlaceholder_);
  placeholder->setSpacing(12);
  placeholder->addStretch(1);
  placeholder->addWidget(ViewParts::spinner(60), 0, Qt::AlignHCenter);
  auto* text =
      ViewParts::label(ostrel::tr("Measuring your home folder once; after that every folder opens at once."),
                       13, Palette::secondary, QFont::Normal, true);
  text->setAlignment(Qt::AlignHCenter);
  placeholder->addWidget(text);
  placeholder->addStretch(1);
  column->addWidget(measuringPlaceholder_, 1);
  return tab;
}

void SpacePage::refreshBrowse() {
  const SpaceFolder* folder = model_.folder();
  browsing_->setVisible(folder != nullptr);
  measuringPlaceholder_->setVisible(folder == nullptr);
  // Everything below reads the folder, and refreshPathBar() also needs the tree, so nothing more
  // is done until there is one. The old rows stay as they are, hidden with the browser.
  if (folder == nullptr) return;
  refreshPathBar();
  std::set<std::string> picked;
  for (const auto& [path, bytes] : model_.basket()) picked.insert(path);
  treemap_->set(SpacePageRules::tiles(*folder), folder->entry.bytes, std::move(picked));

  std::vector<std::string> keys;
  for (const SpaceEntry& child : folder->children) keys.push_back(child.path);
  model_.check(keys);
  // Rows are rebuilt when the paths or their order differ: children a, b turning into b, a count
  // as a change. If only sizes changed, the row widgets stay and just get new values below.
  if (keys != folderKeys_) {
    ViewParts::clear(folderRows_);
    // The map points at the row widgets just cleared from the layout, so it has to be emptied
    // along with them.
    folderRowByPath_.clear();
    for (const SpaceEntry& child : folder->children) {
      auto* row = new SpaceRows::FolderRow(models_, model_, *icons_);
      folderRowByPath_[child.path] = row;
      folderRows_->addWidget(row);
    }
    folderKeys_ = keys;
  }
  // Sets new and kept rows alike. at() finds each path because the map was filled from a list with
  // these same keys.
  for (const SpaceEntry& child : folder->children)
    folderRowByPath_.at(child.path)->set(child, folder->entry.bytes);
  smaller_->setVisible(SpacePageRules::showsSmallerItems(model_));
  smallerCount_->setText(Paint::text(trCount(folder->otherCount, "%1$@ smaller item", "%1$@ smaller items")));
  smallerBytes_->setText(Paint::text(ByteFormat::string(folder->otherBytes)));
  // An empty folder shows a sentence rather than a blank treemap.
  const auto empty = SpacePageRules::emptyFolderText(model_);
  treemap_->setVisible(!empty);
  emptyFolder_->setVisible(empty.has_value());
  if (empty) emptyFolder_->setText(Paint::text(*empty));
}

void SpacePage::refreshPathBar() {
  // Uses the tree without a null check, so call this only when the model has one; refreshBrowse()
  // calls it after it has found a folder.
  const SpaceTree& tree = *model_.tree();
  const auto trail = tree.trail(model_.path());
  // The key is the current path, then the path of each crumb, then the folder's size as shown. The
  // size is compared as text, so a change in bytes too small to alter that text rebuilds nothing.
  // It has to stay last, because the size label below takes keys.back().
  std::vector<std::string> keys{model_.path()};
  for (const SpaceEntry& crumb : trail) keys.push_back(crumb.path);
  const SpaceFolder* folder = model_.folder();
  keys.push_back(ByteFormat::string(folder ? folder->entry.bytes : 0));
  if (keys == crumbKeys_) return;
  crumbKeys_ = keys;
  ViewParts::clear(crumbs_);
  // The root has no Back button, so this page never leads above the measured folder that way.
  if (model_.path() != tree.root) {
    auto* back = ViewParts::iconButton("chevron.left", 11, Palette::whiteAt(0.8), ostrel::tr("Back"));
    back->setObjectName("back");
    back->setFixedSize(22, 22);
    connect(back, &QToolButton::clicked, this,
            [this] { model_.open(SpacePageRules::parentPath(model_.path())); });
    crumbs_->addWidget(back);
  }
  for (std::size_t i = 0; i < trail.size(); ++i) {
    const SpaceEntry& crumb = trail[i];
    if (i >= 1) crumbs_->addWidget(ViewParts::symbol("chevron.right", 9, Palette::whiteAt(0.35)));
    const bool last = i + 1 == trail.size();
    // The first crumb reads "~" whatever its name. With a trail of three, the crumbs at 0 and 1
    // are dimmed at weight 400, and the one at 2, the last, is white at 600.
    auto* button = new QPushButton(Paint::text(i == 0 ? std::string("~") : crumb.name));
    button->setObjectName("crumb");
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0 2px;"
                       " font-size: 12px; color: %1; font-weight: %2; }")
            .arg(last ? QStringLiteral("white") : QStringLiteral("rgba(255,255,255,0.65)"))
            .arg(last ? 600 : 400));
    // The click comes after this function has returned and the local trail is gone, so the button
    // keeps its own copy of the path instead of a reference to the crumb.
    const std::string path = crumb.path;
    connect(button, &QPushButton::clicked, this, [this, path] { model_.open(path); });
    crumbs_->addWidget(button);
  }
  crumbs_->addSpacing(6);
  crumbs_->addWidget(ViewParts::label(keys.back(), 11, Palette::whiteAt(0.45)));
  crumbs_->addStretch(1);
}

}  // namespace ostrel
