/*
 * Keeps the fans page in step with the monitor. The constructor builds the fixed widgets,
 * subscribes refresh to the monitor and runs it once; the destructor ends the subscription.
 * refresh reads the sample, the helper's state and the policies, asks FansPageRules what to show,
 * and passes the answers to the banners, cards, chart and notes. shownBanner_, shownFans_ and
 * cardWidgets_ record what is on screen, so that a refresh replaces only what differs.
 */
#include "OstrelApp/Widgets/Monitor/FansPage.h"

#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Models/Monitor/Monitor.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Views/ChartModel.h"
#include "OstrelApp/Models/Views/FansPageRules.h"
#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/LineChart.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Monitor/FanControlCardWidget.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelKit/Fans/FanPolicyEngine.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

// One banner: symbol, title, body and the pending line, then the spinner line and the buttons, on
// a rounded rectangle of the accent at 8 %.
QWidget* FansPage::bannerWidget(const FansPageRules::Banner& banner) {
  Monitor& monitor = models_.monitor();
  // The list may hold only this banner's buttons, because refresh enables and disables them
  // through these pointers.
  bannerButtons_.clear();
  auto* card = new FilledPanel(8, Palette::accent.withAlpha(0.08));
  card->setObjectName("helperBanner");
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);
  auto* message = new QHBoxLayout;
  message->setSpacing(10);
  auto* symbol = ViewParts::symbol(banner.symbol, 20, Palette::accent);
  auto* symbolBox = new QWidget;
  // The fixed width makes the texts start at the same place whatever the symbol's own width.
  symbolBox->setFixedWidth(22);
  auto* symbolLayout = new QVBoxLayout(symbolBox);
  symbolLayout->setContentsMargins(0, 0, 0, 0);
  symbolLayout->addWidget(symbol, 0, Qt::AlignHCenter | Qt::AlignTop);
  message->addWidget(symbolBox, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* title = ViewParts::label(banner.title, 13, Palette::white, QFont::DemiBold, true);
  title->setObjectName("bannerTitle");
  texts->addWidget(title);
  texts->addWidget(ViewParts::label(banner.body, 11, Palette::secondary, QFont::Normal, true));
  if (banner.pendingLine) {
    auto* pending = ViewParts::label(*banner.pendingLine, 11, Palette::orange, QFont::Normal, true);
    pending->setObjectName("pendingLine");
    texts->addWidget(pending);
  }
  message->addLayout(texts, 1);
  column->addLayout(message);
  // A rendering preview shows the message alone, without spinner or buttons, and bannerButtons_
  // stays empty.
  if (renderingPreview()) return card;

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  if (banner.progress) {
    actions->addWidget(ViewParts::spinner(40));
    auto* progress = ViewParts::label(*banner.progress, 11, Palette::secondary);
    progress->setObjectName("bannerProgress");
    actions->addWidget(progress);
  }
  actions->addStretch(1);
  // The capture refers to the Monitor object itself, not to a local of this function, so copies of
  // the lambda work after the return for as long as the monitor lives.
  auto act = [&monitor](FansPageRules::BannerAction action) {
    if (action == FansPageRules::BannerAction::beginSetup) monitor.beginSetup();
    if (action == FansPageRules::BannerAction::refreshHelper) monitor.refreshHelper();
    if (action == FansPageRules::BannerAction::takeOverHelper) monitor.takeOverHelper();
  };
  // This lambda captures locals by reference and may be called only inside this function. The
  // click handler it connects outlives the call and therefore copies act and action.
  auto addButton = [&](const std::optional<std::string>& title, FansPageRules::BannerAction action,
                       bool prominent, const char* name) {
    if (!title) return;
    auto* button = new ActionButton(Paint::text(*title), prominent);
    button->setObjectName(name);
    button->setEnabled(banner.buttonsEnabled);
    // With the card as context, Qt drops the connection when the card is destroyed.
    QObject::connect(button, &QPushButton::clicked, card, [act, action] { act(action); });
    actions->addWidget(button);
    bannerButtons_.push_back(button);
  };
  // The stretch comes first and the primary button last, which puts the buttons at the right edge
  // with the primary one outermost.
  addButton(banner.secondaryTitle, banner.secondary, false, "bannerSecondary");
  addButton(banner.primaryTitle, banner.primary, true, "bannerPrimary");
  // The stretch always counts as one item, so more than one means a spinner or a button was added.
  // A layout not handed to the column has no owner and is deleted here.
  if (actions->count() > 1)
    column->addLayout(actions);
  else
    delete actions;
  return card;
}

// The failsafe's banner: symbol, title and body on a rounded rectangle of orange at 10 %; shown
// only while the helper's failsafe holds the fans.
QWidget* FansPage::failsafeBannerWidget() {
  // Built once with empty labels; refresh fills in the texts and shows or hides the card.
  auto* card = new FilledPanel(8, Palette::orange.withAlpha(0.1));
  card->setObjectName("failsafeBanner");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  row->addWidget(ViewParts::symbol("exclamationmark.triangle.fill", 20, Palette::orange), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  failsafeTitle_ = ViewParts::label("", 13, Palette::white, QFont::DemiBold, true);
  failsafeTitle_->setObjectName("failsafeTitle");
  texts->addWidget(failsafeTitle_);
  failsafeBody_ = ViewParts::label("", 11, Palette::secondary, QFont::Normal, true);
  failsafeBody_->setObjectName("failsafeBody");
  texts->addWidget(failsafeBody_);
  row->addLayout(texts, 1);
  card->hide();
  failsafe_ = card;
  return card;
}

FansPage::FansPage(PageModels& models, QWidget* parent) : QWidget(parent), models_(models) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  banner_ = new QVBoxLayout;
  column->addLayout(banner_);
  column->addWidget(failsafeBannerWidget());
  noFans_ = ViewParts::label(ostrel::tr("This Mac has no fans."), 13, Palette::secondary);
  column->addWidget(noFans_);
  cards_ = new QVBoxLayout;
  cards_->setSpacing(12);
  column->addLayout(cards_);
  auto* allFans = new ActionButton(Paint::text(ostrel::tr("All fans to Auto")), false);
  allFans->setObjectName("allFansToAuto");
  // The cards pass their fan's id as the second argument; -1 takes its place here because the
  // button addresses all fans.
  connect(allFans, &QPushButton::clicked, this,
          [this] { models_.monitor().setPolicy(FanPolicy::automatic(), -1); });
  allFans_ = allFans;
  column->addWidget(allFans_, 0, Qt::AlignLeft);
  castGlassShadow(*this, 16);
  chart_ = new LineChart(90);
  chart_->setObjectName("fanChart");
  column->addWidget(chart_);
  safetyNote_ = ViewParts::label("", 10, Palette::secondary, QFont::Normal, true);
  safetyNote_->setObjectName("safetyNote");
  column->addWidget(safetyNote_);
  // Subscribing comes after all widgets exist, since refresh uses nearly every one of them without
  // a null test. The direct call below fills the page without waiting for a notification.
  subscription_ = models_.monitor().subscribe([this] { refresh(); });
  refresh();
}

// The subscribed callback holds `this`, so it must be removed before the page goes away.
FansPage::~FansPage() {
  models_.monitor().unsubscribe(subscription_);
}

// Returns null for a fan without a card, which is how refresh knows that it has to make one.
FanControlCardWidget* FansPage::card(int fan) const {
  auto found = cardWidgets_.find(fan);
  return found == cardWidgets_.end() ? nullptr : found->second;
}

void FansPage::refresh() {
  Monitor& monitor = models_.monitor();
  const auto& snapshot = monitor.snapshot();
  // No sample yet and a sample without fans are kept apart: `fanCount == 0u` below is false for an
  // empty optional and true only for a sample that lists no fans.
  const std::optional<std::size_t> fanCount =
      snapshot ? std::optional<std::size_t>(snapshot->fans.size()) : std::nullopt;
  // The values are matched by position, and several neighbours are bools, so a swapped pair would
  // compile without complaint.
  FansPageRules::HelperView helper{
      monitor.helperState(), monitor.uninstallingHelper(), monitor.installingHelper(),
      monitor.settingUp(),   monitor.helperBusy(),         !monitor.pendingPolicies().empty(),
      fanCount == 0u,        monitor.helperRefusal(),      monitor.helperUpdatesItself()};
  auto banner = FansPageRules::helperBanner(helper);
  if (banner != shownBanner_) {
    auto withEnabled = [](std::optional<FansPageRules::Banner> value, bool enabled) {
      if (value) value->buttonsEnabled = enabled;
      return value;
    };
    // The old banner is compared after taking over the new buttonsEnabled. If only that flag went
    // from true to false, the two are equal and the existing buttons are switched in place; a
    // changed title leads to a rebuild.
    if (banner && shownBanner_ && withEnabled(shownBanner_, banner->buttonsEnabled) == banner) {
      for (QPushButton* button : bannerButtons_) button->setEnabled(banner->buttonsEnabled);
    } else {
      ViewParts::clear(banner_);
      // Needed here as well as in bannerWidget, which does not run when the new banner is empty;
      // the old pointers would otherwise stay in the list.
      bannerButtons_.clear();
      if (banner) banner_->addWidget(bannerWidget(*banner));
    }
    shownBanner_ = banner;
  }

  const bool fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  const bool temperatureRead = snapshot && snapshot->hottest().has_value();
  // True as soon as one fan's stored policy amounts to full cooling for its reading. A fan without
  // a stored policy does not count, and pending policies are not consulted.
  const bool heldAtMaximum = snapshot && std::any_of(snapshot->fans.begin(), snapshot->fans.end(), [&](const FanReading& fan) {
    const auto stored = monitor.policies().find(fan.id);
    return stored != monitor.policies().end() && FanPolicyEngine::fullCooling(stored->second, fan);
  });
  if (auto hold = FansPageRules::failsafeBanner(fahrenheit, monitor.failsafe(), temperatureRead, heldAtMaximum)) {
    failsafeTitle_->setText(Paint::text(hold->title));
    failsafeBody_->setText(Paint::text(hold->body));
    failsafe_->show();
  } else {
    failsafe_->hide();
  }

  std::vector<int> ids;
  if (snapshot) {
    for (const auto& fan : snapshot->fans) ids.push_back(fan.id);
  }
  // The cards are laid out again only when the fans or their order change.
  bool reorder = ids != shownFans_;
  if (reorder) {
    // removeWidget takes a card out of the layout without deleting it. When the order goes from 0,
    // 1 to 1, 0, both cards keep their edits and are added again below in the new order.
    for (auto& [id, widget] : cardWidgets_) cards_->removeWidget(widget);
    shownFans_ = ids;
  }
  std::map<int, FanControlCardWidget*> kept;
  if (snapshot) {
    for (const auto& fan : snapshot->fans) {
      FanControlCardWidget* widget = card(fan.id);
      // cardWidgets_ and shownFans_ cover the same ids, so a fan without a card has also made
      // `reorder` true and its new card does enter the layout.
      if (!widget) {
        // The callback outlives the loop's `fan`, so it holds a copy of the id.
        int id = fan.id;
        widget = new FanControlCardWidget(
            [this, id](const FanPolicy& policy) { models_.monitor().setPolicy(policy, id); });
      }
      if (reorder) cards_->addWidget(widget);  // in the sample's order
      widget->setInputs(fan,
                        FansPageRules::cardPolicy(fan, monitor.policies(), monitor.pendingPolicies(),
                                                  monitor.policiesAvailable()),
                        !monitor.helperBusy(), monitor.pendingPolicies().contains(fan.id),
                        monitor.policiesAvailable(), monitor.applyingPolicies(),
                        monitor.helperState() == HelperState::notInstalled, monitor.failsafe().has_value());
      kept[fan.id] = widget;
    }
  }
  // Cards whose fan is no longer in the sample go, and without a sample all of them do.
  // deleteLater waits for the event loop, so a refresh reached from a card's own click does not
  // destroy that card while its handler runs.
  for (auto& [id, widget] : cardWidgets_) {
    if (!kept.contains(id)) widget->deleteLater();
  }
  // The old map is replaced only now, because card() and the loop above still need it.
  cardWidgets_ = std::move(kept);
  // Stays hidden until a sample has come, so the page does not claim that there are no fans before
  // it knows.
  noFans_->setVisible(snapshot && snapshot->fans.empty());
  allFans_->setVisible(snapshot &&
                       FansPageRules::showsAllFansButton(snapshot->fans.size(), monitor.helperState()));
  allFans_->setEnabled(!monitor.helperBusy());
  std::vector<std::string> fanNames;
  if (snapshot)
    for (const auto& fan : snapshot->fans) fanNames.push_back(fanName(fan.name));
  const bool fans = FansPageRules::showsFanChart(fanCount);
  // introduction_ is a QPointer and turns null by itself if the label is destroyed elsewhere.
  if (introduction_) introduction_->setVisible(fans);
  chart_->setVisible(fans);
  if (fans) chart_->setModel(ChartModel::fans(monitor.history(), fanNames));
  const QString note = Paint::text(
      FansPageRules::safetyNote(models_.defaults().boolean(Settings::fahrenheit), monitor.safetyLimits()));
  // An unchanged note is not set again, which spares the wrapped label a new layout at each
  // sample.
  if (safetyNote_->text() != note) safetyNote_->setText(note);
  safetyNote_->setVisible(fans && !note.isEmpty());
}

// Refreshes at once so that the line's visibility is right from the start and not only after the
// next notification.
void FansPage::setIntroduction(QLabel* introduction) {
  introduction_ = introduction;
  refresh();
}

void FansPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  models_.monitor().refreshHelper();
}

void FansPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The display settings are read at each paint, so a changed setting shows with the next repaint.
  Paint::glass(painter, QRectF(rect()), 16, ComponentStyle::glass(false, DisplaySettings::current()));
}

}  // namespace ostrel
