/*
 * Shows one cleanup category as a page: a header with a search field, a scrolling list of item
 * cards, and a footer for either the running scan or the selection. The widgets hold no data of
 * their own. Clicks go to the disk model or to the callback given for cleaning, and the model's
 * notifications, the search text and the opening of a card all end in refresh(), which reads
 * everything again. refreshList() rebuilds the cards only when the list's shape changes. The model
 * must outlive the page, which unsubscribes when destroyed.
 */
#include "OstrelApp/Widgets/Disk/DiskCategoryPage.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Disk/DiskCategoryRules.h"
#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Models/Disk/DiskStyle.h"
#include "OstrelApp/Widgets/Components/IconTile.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Disk/DiskItemCard.h"
#include "OstrelApp/Widgets/Disk/DiskParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace ostrel {
namespace {

// The footer's band of black at 18 %, reaching the window's edges.
class Band : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.18f));
  }
};

}  // namespace

// Builds the widgets first, mostly with empty texts, and lets refresh() fill them. `clean` must
// hold a function, since the Clean button calls it without a check.
DiskCategoryPage::DiskCategoryPage(PageModels& models, CleanCategory category, std::function<void()> clean,
                                   QWidget* parent)
    : QWidget(parent), models_(models), model_(models.disk()), category_(category), clean_(std::move(clean)) {
  setObjectName("diskCategoryPage");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header());

  partial_ = DiskParts::symbolLine("pause.circle", ostrel::tr("Scan stopped. These are partial results."),
                                   Palette::orange);
  partial_->setObjectName("partialResults");
  partial_->setContentsMargins(28, 0, 28, 10);
  column->addWidget(partial_);

  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(28, 0, 28, 20);
  stack->setSpacing(10);
  list_ = new QVBoxLayout;
  list_->setSpacing(10);
  stack->addLayout(list_);
  // Stands beside list_ in the stack, not inside it, so clearing the list for a rebuild does not
  // delete it.
  empty_ = new QWidget;
  empty_->setObjectName("emptyState");
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(0, 30, 0, 0);
  emptyColumn->setSpacing(12);
  auto* emptyLine = new QHBoxLayout;
  emptyLine->setSpacing(6);
  emptySymbol_ = new QLabel;
  emptySymbol_->setFixedSize(14, 14);
  emptyLine->addWidget(emptySymbol_);
  emptyText_ = ViewParts::label("", 13, Palette::secondary);
  emptyLine->addWidget(emptyText_);
  emptyLine->addStretch(1);
  emptyColumn->addLayout(emptyLine);
  emptyNote_ = ViewParts::label("", 13, Palette::secondary, QFont::Normal, true);
  emptyNote_->setObjectName("emptyNote");
  emptyColumn->addWidget(emptyNote_);
  emptyButton_ = DiskParts::pill("");
  emptyButton_->setObjectName("emptyScan");
  connect(emptyButton_, &QAbstractButton::clicked, this, [this] { model_.scan(category_); });
  emptyColumn->addWidget(emptyButton_, 0, Qt::AlignLeft);
  stack->addWidget(empty_);
  stack->addStretch(1);
  auto* scroll = new QScrollArea;
  DiskParts::styleScrolling(*scroll, content);
  column->addWidget(scroll, 1);
  column->addWidget(footer());

  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] { focusSearch(); });
  // Subscribes only once header(), footer() and the list exist, because refresh() uses all of
  // their members without null checks. The call after it fills the page for the first time.
  subscription_ = model_.subscribe([this] { refresh(); });
  refresh();
}

DiskCategoryPage::~DiskCategoryPage() {
  // The callback holds `this`, so a notification after this point would reach a page that is gone.
  model_.unsubscribe(subscription_);
}

void DiskCategoryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Asks for the category's saved results at every showing, not just the first.
  model_.loadSaved(category_);
}

QWidget* DiskCategoryPage::header() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(28, 40, 28, 14);
  row->setSpacing(14);
  row->addWidget(new IconTile(DiskStyle::symbol(category_), DiskStyle::tint(category_), 44), 0,
                 Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  // In a narrow window the search field gives way first, then the title wraps: neither runs into
  // the other, and no word of it is cut.
  auto* name = ViewParts::label(title(category_), 22, Palette::white, QFont::DemiBold, true);
  name->setObjectName("categoryTitle");
  titles->addWidget(name);
  summary_ = ViewParts::label("", 13, Palette::whiteAt(0.6));
  summary_->setObjectName("categorySummary");
  titles->addWidget(summary_);
  row->addLayout(titles, 1);

  auto* searchBox = new QWidget;
  searchBox->setObjectName("searchBox");
  // The field may shrink from 180 to 120 pixels, while the titles take the spare width through
  // their stretch factor.
  searchBox->setMinimumWidth(120);
  searchBox->setMaximumWidth(180);
  searchBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* searchRow = new QHBoxLayout(searchBox);
  searchRow->setContentsMargins(0, 0, 0, 0);
  searchRow->setSpacing(6);
  search_ = new QLineEdit;
  search_->setObjectName("search");
  search_->setPlaceholderText(Paint::text(ostrel::tr("Search")));
  search_->setAccessibleName(Paint::text(ostrel::tr("Search")));
  search_->setStyleSheet(
      "QLineEdit { color: white; background: rgba(255,255,255,0.08); border: 1px solid "
      "rgba(255,255,255,0.15); border-radius: 6px; padding: 3px 6px; }");
  ViewParts::clearOnEscape(*search_);
  // Runs for typing, for the clear button and for Escape alike, as all of them change the text, so
  // none of them has to refresh the list itself.
  connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
  searchRow->addWidget(search_, 1);
  clearSearch_ =
      ViewParts::iconButton("xmark.circle.fill", 14, Palette::secondary, ostrel::tr("Clear search"));
  clearSearch_->setObjectName("clearSearch");
  connect(clearSearch_, &QToolButton::clicked, this, [this] { search_->clear(); });
  searchRow->addWidget(clearSearch_);
  row->addWidget(searchBox, 0, Qt::AlignVCenter);
  return box;
}

// Builds both footers into one band; refresh() shows exactly one of them, by whether a scan is
// running.
QWidget* DiskCategoryPage::footer() {
  auto* band = new Band;
  auto* stack = new QVBoxLayout(band);
  stack->setContentsMargins(28, 14, 28, 14);

  scanFooter_ = new QWidget;
  auto* scan = new QHBoxLayout(scanFooter_);
  scan->setContentsMargins(0, 0, 0, 0);
  scan->setSpacing(10);
  scan->addWidget(ViewParts::spinner(60));
  progress_ = ViewParts::label("", 13, Palette::secondary);
  progress_->setObjectName("scanProgress");
  scan->addWidget(progress_);
  scan->addStretch(1);
  stop_ = DiskParts::pill(ostrel::tr("Stop"));
  stop_->setObjectName("stopScan");
  connect(stop_, &QAbstractButton::clicked, this, [this] { model_.stopScan(); });
  scan->addWidget(stop_);
  stack->addWidget(scanFooter_);

  selectionFooter_ = new QWidget;
  auto* selection = new QHBoxLayout(selectionFooter_);
  selection->setContentsMargins(0, 0, 0, 0);
  selection->setSpacing(10);
  safe_ = DiskParts::pill(ostrel::tr("Safe"));
  safe_->setObjectName("selectSafe");
  connect(safe_, &QAbstractButton::clicked, this,
          [this] { model_.setSelected(DiskCategoryRules::withSafe(model_, category_)); });
  none_ = DiskParts::pill(ostrel::tr("None"));
  none_->setObjectName("selectNone");
  // Hands the model an empty selection. The count and the Clean button's title are likewise asked
  // of the model without a category.
  connect(none_, &QAbstractButton::clicked, this,
          [this] { model_.setSelected({}); });
  selection->addWidget(safe_);
  selection->addWidget(none_);
  selection->addStretch(1);
  count_ = ViewParts::label("", 13, Palette::whiteAt(0.6));
  count_->setObjectName("selectedCount");
  selection->addWidget(count_);
  cleanButton_ = new PillButton(QString(), true, Palette::pink);
  cleanButton_->setObjectName("cleanSelected");
  connect(cleanButton_, &QAbstractButton::clicked, this, [this] { clean_(); });
  selection->addWidget(cleanButton_);
  stack->addWidget(selectionFooter_);
  return band;
}

void DiskCategoryPage::toggleOpen(const std::string& id) {
  // erase() gives 0 when the card was not open, and only then is the id added. The set is kept
  // apart from the cards, so a card that a search hides and later brings back is still open.
  if (!open_.erase(id)) open_.insert(id);
  refresh();
}

void DiskCategoryPage::focusSearch() {
  // The Find shortcut must not take the focus to the page while a sheet is open over the window.
  if (models_.mainWindow().sheetOpen()) return;
  search_->setFocus(Qt::ShortcutFocusReason);
}

// The cards come in the order of cardsByID_, which need not be the order on the page. The pointers
// hold only until the list is next rebuilt.
std::vector<DiskItemCard*> DiskCategoryPage::cards() const {
  std::vector<DiskItemCard*> result;
  for (const auto& [id, card] : cardsByID_) result.push_back(card);
  return result;
}

void DiskCategoryPage::refresh() {
  summary_->setText(Paint::text(DiskCategoryRules::summary(model_, category_)));
  clearSearch_->setVisible(!search_->text().isEmpty());
  const auto& report = model_.report();
  // There is no report until the model has results, so it is tested before its cancelled flag is
  // read.
  partial_->setVisible(report && report->cancelled);
  refreshList();

  const bool scanning = model_.scanning();
  scanFooter_->setVisible(scanning);
  selectionFooter_->setVisible(!scanning);
  progress_->setText(Paint::text(model_.progress()));
  // After Stop is pressed the scan may run on for a while; the button then says so and takes no
  // second click.
  stop_->setText(Paint::text(model_.stopping() ? ostrel::tr("stopping…") : ostrel::tr("Stop")));
  stop_->setEnabled(!model_.stopping());
  stop_->updateGeometry();
  // Safe and None need a report to choose from, and the selection must not change during a scan or
  // a cleanup.
  const bool busy = !report || scanning || model_.cleaning();
  safe_->setEnabled(!busy);
  none_->setEnabled(!busy);
  count_->setText(Paint::text(DiskCategoryRules::selectedCount(model_)));
  cleanButton_->setText(Paint::text(DiskCategoryRules::cleanTitle(model_)));
  // Cleaning needs something selected and neither a scan nor a cleanup under way.
  cleanButton_->setEnabled(!model_.selectedItems().empty() && !model_.cleaning() && !scanning);
  cleanButton_->updateGeometry();
}

// Works in two steps: the cards and group headers are made again only when their keys differ from
// the last ones, then every card gets its current item. A change inside an item thus keeps its
// card, while a new, missing or moved item rebuilds the list.
void DiskCategoryPage::refreshList() {
  const std::string query = search_->text().toStdString();
  const auto items = DiskCategoryRules::items(model_, category_, query);
  const auto groups = DiskCategoryRules::groups(items, category_, model_.home(), currentDate());
  // The list's shape: the groups' headers and every item in order.
  std::vector<std::string> keys;
  for (const auto& group : groups) {
    // A header's labels are written only when it is built, so all they show is part of the key: a
    // group whose total goes from 2048 to 4096 bytes gets a new key and so a new header. Items add
    // just their id, as their cards are updated in place.
    keys.push_back("group:" + group.key + ":" + group.name + ":" + std::to_string(group.bytes) + ":" +
                   group.lastUsed.value_or(""));
    for (const CleanItem& item : group.items) keys.push_back(item.id);
  }
  // Without groups the items stand directly in the list, in the order the rules gave them.
  if (groups.empty()) {
    for (const CleanItem& item : items) keys.push_back(item.id);
  }
  if (keys != listKeys_) {
    ViewParts::clear(list_);
    // The old cards are about to be deleted, so no pointer to them may stay in the map.
    cardsByID_.clear();
    auto addCard = [this](const CleanItem& item) {
      // The card is made without its item; the loop after the rebuild sets it, for new and kept
      // cards alike.
      auto* card = new DiskItemCard(models_, [this](const std::string& id) { toggleOpen(id); });
      cardsByID_[item.id] = card;
      list_->addWidget(card);
    };
    for (const auto& group : groups) {
      auto* header = new QWidget;
      header->setObjectName("groupHeader");
      auto* row = new QHBoxLayout(header);
      row->setContentsMargins(0, 8, 0, 0);
      row->setSpacing(8);
      row->addWidget(ViewParts::label(group.name, 13, Palette::whiteAt(0.85), QFont::DemiBold));
      if (group.lastUsed) row->addWidget(ViewParts::label(*group.lastUsed, 11, Palette::whiteAt(0.5)));
      row->addStretch(1);
      row->addWidget(ViewParts::label(ByteFormat::string(group.bytes), 12, Palette::whiteAt(0.7)));
      list_->addWidget(header);
      for (const CleanItem& item : group.items) addCard(item);
    }
    if (groups.empty()) {
      for (const CleanItem& item : items) addCard(item);
    }
    listKeys_ = keys;
  }
  // at() throws for an id without a card, so the groups, when there are any, must together hold
  // every item. Ids must also be unique, since the map keeps one card for each.
  for (const CleanItem& item : items) cardsByID_.at(item.id)->set(item, open_.contains(item.id));

  empty_->setVisible(items.empty());
  if (items.empty()) {
    // The query goes in too, so the state can depend on whether a search is active. Symbol, note
    // and button are each optional and hidden when missing; the button scans this category
    // whatever its text says.
    const auto state = DiskCategoryRules::emptyState(model_, category_, query);
    emptySymbol_->setVisible(state.symbol.has_value());
    if (state.symbol)
      emptySymbol_->setPixmap(Paint::symbol(*state.symbol, 14, Paint::color(Palette::secondary), 2.0));
    emptyText_->setText(Paint::text(state.text));
    emptyNote_->setVisible(state.note.has_value());
    if (state.note) emptyNote_->setText(Paint::text(*state.note));
    emptyButton_->setVisible(state.button.has_value());
    if (state.button) emptyButton_->setText(Paint::text(*state.button));
  }
}

}  // namespace ostrel
