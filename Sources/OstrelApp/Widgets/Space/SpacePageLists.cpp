// The Large files and Duplicates tabs of the Space Lens page.

#include "OstrelApp/Models/Space/SpacePageRules.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Disk/DiskParts.h"
#include "OstrelApp/Widgets/Space/SpacePage.h"
#include "OstrelApp/Widgets/Space/SpaceRows.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace ostrel {
namespace {

// A tab's control row above its scrolling list.
QWidget* controls(QHBoxLayout*& row, int spacing) {
  // The box has no parent yet and gets one when the caller adds it to the tab's column. The row
  // comes back through the reference, so the caller passes a null pointer and fills the layout
  // afterwards.
  auto* box = new QWidget;
  row = new QHBoxLayout(box);
  row->setContentsMargins(28, 0, 28, 8);
  row->setSpacing(spacing);
  return box;
}

}  // namespace

// Stores the age before moving the picker, because setCurrentIndex runs the handler connected in
// largeTab. For one of the picker's own values, such as 90, that handler finds the item's days
// equal to olderThan_ and stops. With the order reversed it would call back in here for the same
// change.
void SpacePage::setOlderThan(int days) {
  olderThan_ = days;
  // These indexes follow the order of the addItem calls in largeTab: 365 days or more is item 2,
  // 90 to 364 is item 1, and anything less is item 0. A new choice there needs its threshold here.
  const int index = days >= 365 ? 2 : days >= 90 ? 1 : 0;
  if (age_->currentIndex() != index) age_->setCurrentIndex(index);
  refresh();
}

// ---- Large files --------------------------------------------------------------------------------

QWidget* SpacePage::largeTab() {
  // Makes the fixed parts of the tab and keeps pointers to those that refreshLarge fills: the
  // rows' layout and the line shown when no file is listed.
  auto* tab = new QWidget;
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QHBoxLayout* row = nullptr;
  column->addWidget(controls(row, 6));
  row->addWidget(ViewParts::label(ostrel::tr("Files of 100 MB or more in your home folder."), 11,
                                  Palette::whiteAt(0.5), QFont::Normal, true),
                 1);
  age_ = new Picker;
  age_->setObjectName("notOpenedFor");
  age_->setAccessibleName(Paint::text(ostrel::tr("Not opened for")));
  age_->setFixedWidth(210);
  // The second argument is the item's age in days, which the handler below reads back; 0 stands
  // for no limit.
  age_->addItem(Paint::text(ostrel::tr("Any age")), 0);
  age_->addItem(Paint::text(ostrel::tr("Not opened for 3 months")), 90);
  age_->addItem(Paint::text(ostrel::tr("Not opened for a year")), 365);
  // Connected once the items are in, since a combo box makes its first item current by itself and
  // would otherwise run the handler while the tab is still being built.
  connect(age_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const int days = age_->itemData(index).toInt();
    // Only a choice by the user differs here; a move made by setOlderThan has already stored the
    // same days.
    if (days != olderThan_) setOlderThan(days);
  });
  row->addWidget(age_);

  auto* list = new QWidget;
  auto* stack = new QVBoxLayout(list);
  stack->setContentsMargins(28, 0, 28, 16);
  stack->setSpacing(2);
  // The rows have a layout of their own inside the list, so clearing them leaves the line and the
  // stretch below in place.
  largeRows_ = new QVBoxLayout;
  largeRows_->setSpacing(2);
  stack->addLayout(largeRows_);
  largeLine_ = ViewParts::label("", 13, Palette::secondary);
  largeLine_->setObjectName("largeLine");
  stack->addWidget(largeLine_, 0, Qt::AlignHCenter);
  stack->addStretch(1);
  auto* scroll = new QScrollArea;
  DiskParts::styleScrolling(*scroll, list);
  column->addWidget(scroll, 1);
  return tab;
}

// Brings the tab in line with the model: asks for dates once per walk, lists the files that pass
// the age filter, remakes the rows if the list differs, then fills each row.
void SpacePage::refreshLarge() {
  // A walk that ends while the tab is shown has its large files dated too.
  if (shown_ && model_.tree() && datedTree_ != model_.tree()->scanned) {
    // Noted before the request, so that a refresh set off by it finds this walk already dated and
    // does not ask again.
    datedTree_ = model_.tree()->scanned;
    model_.loadLastOpened();
  }
  // One moment serves both the filter and the age texts, so a file at the edge of the limit is not
  // listed by one clock and described by another.
  const Date moment = currentDate();
  const auto files = SpacePageRules::largeFiles(model_, olderThan_, moment);
  std::vector<std::string> keys;
  for (const LargeFile& file : files) keys.push_back(file.path);
  model_.check(keys);
  // The comparison covers order as well as content: two files that swap places remake the rows,
  // while a new age or a changed pick leaves them standing.
  if (keys != largeKeys_) {
    ViewParts::clear(largeRows_);
    // The map points at the rows just cleared, so it is emptied with them.
    largeRowByPath_.clear();
    for (const LargeFile& file : files) {
      auto* row = new SpaceRows::LargeRow(models_, model_, *icons_);
      largeRowByPath_[file.path] = row;
      largeRows_->addWidget(row);
    }
    largeKeys_ = keys;
  }
  // Runs whether or not the rows were remade. The lookup with at() relies on the map holding the
  // paths of largeKeys_, which is why the two change together.
  for (const LargeFile& file : files)
    largeRowByPath_.at(file.path)->set(file, SpacePageRules::largeFileAge(model_, file, moment));
  largeLine_->setVisible(files.empty());
  largeLine_->setText(Paint::text(model_.tree() ? SpacePageRules::noLargeFiles(olderThan_)
                                                : ostrel::tr("Measuring your home folder…")));
}

// ---- Duplicates ---------------------------------------------------------------------------------

QWidget* SpacePage::duplicatesTab() {
  auto* tab = new QWidget;
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QHBoxLayout* row = nullptr;
  column->addWidget(controls(row, 10));
  row->addWidget(
      ViewParts::label(ostrel::tr("Identical files of 1 MB or more in Desktop, Documents, Downloads, "
                                  "Movies, Music and Pictures, compared byte for byte."),
                       11, Palette::whiteAt(0.5), QFont::Normal, true),
      1);
  stopSearch_ = DiskParts::pill(ostrel::tr("Stop"));
  stopSearch_->setObjectName("stopSearch");
  connect(stopSearch_, &QAbstractButton::clicked, this, [this] { model_.stopDuplicates(); });
  keepOldest_ = DiskParts::pill(ostrel::tr("Keep the oldest of each"));
  keepOldest_->setObjectName("keepOldest");
  connect(keepOldest_, &QAbstractButton::clicked, this, [this] { model_.pickAllButOldest(); });
  find_ = DiskParts::pill(ostrel::tr("Find duplicates"));
  find_->setObjectName("findDuplicates");
  lookAgain_ = DiskParts::pill(ostrel::tr("Look again"));
  lookAgain_->setObjectName("lookAgain");
  // Both buttons start the same search; refreshDuplicates shows at most one of them at a time.
  for (PillButton* search : {find_, lookAgain_})
    connect(search, &QAbstractButton::clicked, this, [this] { model_.findDuplicates(); });
  // Hidden buttons take no room in the layout, so whichever are shown close up at the row's end.
  for (PillButton* button : {stopSearch_, keepOldest_, find_, lookAgain_}) row->addWidget(button);

  auto* list = new QWidget;
  auto* stack = new QVBoxLayout(list);
  stack->setContentsMargins(28, 0, 28, 16);
  stack->setSpacing(10);
  searching_ = new QWidget;
  auto* searching = new QHBoxLayout(searching_);
  searching->setContentsMargins(0, 0, 0, 0);
  searching->addWidget(ViewParts::spinner(40));
  searchProgress_ = ViewParts::label("", 13, Palette::secondary);
  searchProgress_->setObjectName("searchProgress");
  searching->addWidget(searchProgress_);
  searching->addStretch(1);
  stack->addWidget(searching_);
  noneFound_ =
      DiskParts::symbolLine("checkmark.circle", ostrel::tr("No duplicate files found."), Palette::secondary);
  noneFound_->setObjectName("noneFound");
  stack->addWidget(noneFound_);
  freed_ = ViewParts::label("", 13, Palette::whiteAt(0.75));
  freed_->setObjectName("freed");
  stack->addWidget(freed_);
  duplicatesLeftOut_ = ViewParts::label("", 11, Palette::orange, QFont::Normal, true);
  duplicatesLeftOut_->setObjectName("duplicatesLeftOut");
  stack->addWidget(duplicatesLeftOut_);
  groupCards_ = new QVBoxLayout;
  groupCards_->setSpacing(10);
  stack->addLayout(groupCards_);
  stack->addStretch(1);
  auto* scroll = new QScrollArea;
  DiskParts::styleScrolling(*scroll, list);
  column->addWidget(scroll, 1);
  return tab;
}

// One state decides which parts are seen: never searched shows Find, searching shows Stop with the
// progress, none found shows Look again, and found shows Look again with Keep the oldest.
void SpacePage::refreshDuplicates() {
  using State = SpacePageRules::DuplicatesState;
  const State state = SpacePageRules::duplicatesState(model_);
  const bool working = model_.working();
  stopSearch_->setVisible(state == State::searching);
  find_->setVisible(state == State::neverSearched);
  lookAgain_->setVisible(state == State::noneFound || state == State::found);
  keepOldest_->setVisible(state == State::found);
  // Stop is left out of this list, so a running search can still be ended while the model is
  // working.
  for (PillButton* button : {find_, lookAgain_, keepOldest_}) button->setEnabled(!working);
  searching_->setVisible(state == State::searching);
  searchProgress_->setText(Paint::text(SpacePageRules::searchProgress(model_)));
  noneFound_->setVisible(state == State::noneFound);
  freed_->setVisible(state == State::found);
  freed_->setText(Paint::text(SpacePageRules::freedSummary(model_)));
  const auto leftOut = SpacePageRules::duplicatesLeftOut(model_);
  duplicatesLeftOut_->setVisible(leftOut.has_value());
  if (leftOut) duplicatesLeftOut_->setText(Paint::text(*leftOut));

  // The model's result is dereferenced only in the found state. In the others the list is empty,
  // which also clears the cards of an earlier search.
  const std::vector<DuplicateGroup> groups =
      state == State::found ? *model_.duplicates() : std::vector<DuplicateGroup>{};
  std::vector<std::string> copies;
  for (const DuplicateGroup& group : groups)
    copies.insert(copies.end(), group.paths.begin(), group.paths.end());
  model_.check(copies);
  std::vector<std::string> keys;
  for (const DuplicateGroup& group : groups) keys.push_back(group.hash);
  // Cards are keyed by the hash of their group, so a group that loses one of three copies keeps
  // its card, and the card's own set remakes the copy rows.
  if (keys != groupKeys_) {
    ViewParts::clear(groupCards_);
    cardByHash_.clear();
    for (const DuplicateGroup& group : groups) {
      auto* card = new SpaceRows::DuplicateCard(models_, model_);
      cardByHash_[group.hash] = card;
      groupCards_->addWidget(card);
    }
    groupKeys_ = keys;
  }
  for (const DuplicateGroup& group : groups) cardByHash_.at(group.hash)->set(group);
}

}  // namespace ostrel
