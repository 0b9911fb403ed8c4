/*
 * Builds the start page of the disk cleanup once and from then on updates it from the disk model.
 * Clicks go outwards, to the model's scan, scope and selection calls, to the file viewer or to the
 * two callbacks handed in, and no click handler changes a widget itself. The result comes back
 * through the model subscription, which runs refresh(), and that calls refreshCards() for the
 * grid. The two section builders fill the member pointers that refresh() dereferences, so both
 * must have run before the first refresh.
 */
#include "OstrelApp/Widgets/Disk/DiskHome.h"

#include "CleanKit/Removal/Cleaner.h"
#include "OstrelApp/Models/Disk/DiskHomeRules.h"
#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Widgets/Components/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Components/BigRoundButton.h"
#include "OstrelApp/Widgets/Components/CategoryCard.h"
#include "OstrelApp/Widgets/Components/HeroStatus.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Disk/DiskParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

DiskHome::DiskHome(PageModels& models, std::function<void(CleanCategory)> open, std::function<void()> clean,
                   QWidget* parent)
    : QScrollArea(parent),
      models_(models),
      model_(models.disk()),
      open_(std::move(open)),
      clean_(std::move(clean)) {
  setObjectName("diskHome");
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 54, 0, 30);
  column->setSpacing(26);
  column->addWidget(heroSection());
  cards_ = new AdaptiveGrid(220, 14, 1, AdaptiveGrid::Layout::adaptive);
  cards_->setObjectName("categoryCards");
  cards_->setContentsMargins(28, 0, 28, 0);
  column->addWidget(cards_);
  column->addWidget(notesSection());
  column->addStretch(1);
  DiskParts::styleScrolling(*this, content);
  // Subscribed only after the widgets exist, because the callback dereferences them. The direct
  // call after it gives the page its first state, for a model that may already hold a report.
  subscription_ = model_.subscribe([this] { refresh(); });
  refresh();
}

DiskHome::~DiskHome() {
  // The subscribed callback holds a bare `this`, so it has to go before the page does; otherwise
  // the next model change would call into a deleted page.
  model_.unsubscribe(subscription_);
}

// Creates the controls for all states at once, in one column under the hero; refresh() then
// decides which of them is visible.
QWidget* DiskHome::heroSection() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  // Starting values only: refresh() sets the symbol, colour, texts and progress before the
  // constructor ends.
  hero_ = new HeroStatus("internaldrive.fill", DiskHomeRules::scanBlue, {}, {}, std::nullopt, false);
  hero_->setObjectName("diskHero");
  column->addWidget(hero_, 0, Qt::AlignHCenter);

  stop_ = DiskParts::pill(ostrel::tr("Stop"));
  stop_->setObjectName("stopScan");
  connect(stop_, &QAbstractButton::clicked, this, [this] { model_.stopScan(); });
  column->addWidget(stop_, 0, Qt::AlignHCenter);

  results_ = new QWidget;
  auto* row = new QHBoxLayout(results_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);
  row->addStretch(1);
  cleanButton_ = new BigRoundButton(Paint::text(ostrel::tr("Clean")), Palette::pink, false);
  cleanButton_->setObjectName("cleanSafe");
  connect(cleanButton_, &QAbstractButton::clicked, this, [this] {
    // The selection has to be made first, because the callback asks for confirmation of whatever
    // is selected at that moment.
    model_.selectSafe();
    clean_();
  });
  row->addWidget(cleanButton_, 0, Qt::AlignVCenter);
  auto* sideBox = new QWidget;
  auto* side = new QVBoxLayout(sideBox);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(8);
  auto* again = DiskParts::pill(ostrel::tr("Scan again"));
  again->setObjectName("scanAgain");
  connect(again, &QAbstractButton::clicked, this, [this] { model_.scan(std::nullopt); });
  side->addWidget(again, 0, Qt::AlignLeft);
  // Segment 0 stands for Scope::ai and segment 1 for Scope::all. The same mapping is written out
  // in the onChange handler and in refresh(), so a change in the order of the segments must be
  // made in all three places.
  scope_ = new SegmentedPicker({QStringLiteral("AI"), Paint::text(ostrel::tr("Everything"))},
                               model_.scope() == DiskModel::Scope::ai ? 0 : 1, 170);
  scope_->setObjectName("scope");
  scope_->onChange = [this](int index) {
    model_.setScope(index == 0 ? DiskModel::Scope::ai : DiskModel::Scope::all);
  };
  side->addWidget(scope_, 0, Qt::AlignLeft);
  row->addWidget(sideBox, 0, Qt::AlignVCenter);
  row->addStretch(1);
  column->addWidget(results_);

  scanButton_ = new BigRoundButton(Paint::text(ostrel::tr("Scan")), DiskHomeRules::scanButtonBlue, false);
  scanButton_->setObjectName("scan");
  connect(scanButton_, &QAbstractButton::clicked, this, [this] { model_.scan(std::nullopt); });
  column->addWidget(scanButton_, 0, Qt::AlignHCenter);
  return box;
}

QWidget* DiskHome::notesSection() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(28, 0, 28, 0);
  column->setSpacing(26);
  partial_ = DiskParts::symbolLine("pause.circle", ostrel::tr("Scan stopped. These are partial results."),
                                   Palette::orange);
  partial_->setObjectName("partialResults");
  column->addWidget(partial_);

  // The notice hands back its text label through the pointer, for refresh() to fill. The lambda
  // reads the report when it is called, so it gives the denied places of the current report, or an
  // empty list when there is none.
  unreadable_ = DiskParts::unreadableNotice(models_, &unreadableText_, [this] {
    return model_.report() ? model_.report()->denied : std::vector<std::string>{};
  });
  column->addWidget(unreadable_);

  lastResult_ = new TapLabel;
  lastResult_->setObjectName("lastResult");
  lastResult_->setWordWrap(true);
  lastResult_->setCursor(Qt::PointingHandCursor);
  ViewParts::setLabelStyle(*lastResult_, 13, Palette::whiteAt(0.7));
  connect(lastResult_, &TapLabel::tapped, this, [this] { models_.fileViewer().open(Cleaner::logURL()); });
  column->addWidget(lastResult_);

  claudeNote_ = ViewParts::label("", 11, Palette::whiteAt(0.4), QFont::Normal, true);
  claudeNote_->setObjectName("claudeNote");
  column->addWidget(claudeNote_);

  unreadFiles_ = ViewParts::label("", 11, Palette::orange, QFont::Normal, true);
  unreadFiles_->setObjectName("unreadFiles");
  column->addWidget(unreadFiles_);
  return box;
}

// Takes the whole state from the model each time and keeps no record of what changed, so an extra
// call does no harm.
void DiskHome::refresh() {
  using State = DiskHomeRules::Hero::State;
  const auto hero = DiskHomeRules::hero(model_);
  hero_->set(hero.symbol, hero.color, Paint::text(hero.title), Paint::text(hero.subtitle), hero.progress,
             hero.spinning);
  // Stop, the results row and Scan are each tied to one state, so at most one of them shows; a
  // state that is none of the three hides them all.
  stop_->setVisible(hero.state == State::scanning);
  // Once a stop is under way the button is disabled, so it can't be clicked a second time.
  stop_->setEnabled(!model_.stopping());
  results_->setVisible(hero.state == State::results);
  // The button sits inside the results row, so it appears only if the state is results and the
  // hero offers a cleanup as well.
  cleanButton_->setVisible(hero.offersClean);
  const int scope = model_.scope() == DiskModel::Scope::ai ? 0 : 1;
  // The picker is moved only when it disagrees with the model: with Scope::all in the model and
  // segment 0 chosen, it goes to 1.
  if (scope_->chosen() != scope) scope_->choose(scope);
  scanButton_->setVisible(hero.state == State::notScanned);

  refreshCards();
  const auto& report = model_.report();
  partial_->setVisible(report && report->cancelled);
  // This note and the ones after it follow one pattern: no value hides the label and leaves its
  // old text unused, a value shows it with fresh text. Without a report there is no value.
  const auto unreadable = report ? DiskHomeRules::unreadableNotice(*report) : std::nullopt;
  unreadable_->setVisible(unreadable.has_value());
  if (unreadable) unreadableText_->setText(Paint::text(*unreadable));
  lastResult_->setVisible(model_.lastResult().has_value());
  if (model_.lastResult()) lastResult_->setText(Paint::text(*model_.lastResult()));
  const auto note = report ? DiskHomeRules::claudeNote(*report) : std::nullopt;
  claudeNote_->setVisible(note.has_value());
  if (note) claudeNote_->setText(Paint::text(*note));
  const auto unread = report ? DiskHomeRules::unreadFilesNote(*report, model_.home()) : std::nullopt;
  unreadFiles_->setVisible(unread.has_value());
  if (unread) unreadFiles_->setText(Paint::text(*unread));
}

// Makes cards anew only when the list of categories differs, in content or order, from the one
// shown. Otherwise the existing widgets stay and just their status and count change.
void DiskHome::refreshCards() {
  const auto& report = model_.report();
  const auto cards =
      report && !report->items.empty() ? DiskHomeRules::cards(*report) : std::vector<DiskHomeRules::Card>{};
  cards_->setVisible(!cards.empty());
  std::vector<CleanCategory> categories;
  for (const auto& card : cards) categories.push_back(card.category);
  if (categories != cardCategories_) {
    std::vector<QWidget*> items;
    cardByCategory_.clear();
    for (const auto& card : cards) {
      auto* widget = new CategoryCard(card.symbol, card.color, Paint::text(card.title),
                                      Paint::text(card.status), Palette::whiteAt(0.7), card.count);
      // A string_view need not end in a null character, so the length is passed along with the
      // pointer.
      const std::string_view name = rawValue(card.category);
      widget->setObjectName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
      // Copied for the click handler, since `card` refers into a local vector that is gone by the
      // time of a click.
      const CleanCategory category = card.category;
      connect(widget, &QAbstractButton::clicked, this, [this, category] { open_(category); });
      cardByCategory_[category] = widget;
      items.push_back(widget);
    }
    cards_->setItems(std::move(items));
    cardCategories_ = categories;
  }
  // The lookup can't fail: the map holds exactly the categories in cardCategories_, which by now
  // equal those of `cards`. A symbol, colour or title is given only at creation and isn't updated
  // here.
  for (const auto& card : cards) cardByCategory_.at(card.category)->set(Paint::text(card.status), card.count);
}

}  // namespace ostrel
