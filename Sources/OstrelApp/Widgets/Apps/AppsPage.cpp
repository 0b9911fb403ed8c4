#include "OstrelApp/Widgets/Apps/AppsPage.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Apps/AppsPageRules.h"
#include "OstrelApp/Models/Support/FileViewer.h"
#include "OstrelApp/Widgets/Apps/AppCard.h"
#include "OstrelApp/Widgets/Apps/AppIcons.h"
#include "OstrelApp/Widgets/Apps/AppsParts.h"
#include "OstrelApp/Widgets/Apps/CardStack.h"
#include "OstrelApp/Widgets/Apps/OrphanCard.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/IconTile.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Components/WrapRow.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/Workspace.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>


namespace ostrel {

namespace {

constexpr int margin = 28;
// How often the list follows the measurements while they stream in, in milliseconds.
constexpr int streamedRefresh = 100;

void setShownText(QLabel& label, const std::string& text) {
  QString shown = Paint::text(text);
  if (label.text() != shown) label.setText(shown);
}

PillButton* pill(const std::string& title, const char* role, bool prominent = false,
                 Rgba color = AppsParts::accent) {
  auto* button = new PillButton(Paint::text(title), prominent, color);
  button->setObjectName(role);
  return button;
}

}  // namespace

AppsPage::AppsPage(AppsModel& model, FileViewer& viewer, AppsTab tab, std::function<void(AppsTab)> chooseTab,
                   QWidget* parent)
    : QWidget(parent), model_(model), viewer_(viewer), tab_(tab), chooseTab_(std::move(chooseTab)) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(14);
  buildHeader(page);

  banner_ = new GlassPanel(12, false);
  banner_->setObjectName("outcome");
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(14, 12, 12, 12);
  bannerRow->setSpacing(10);
  bannerRow->addWidget(ViewParts::symbol("trash", 16, Palette::secondary), 0, Qt::AlignTop);
  bannerText_ = ViewParts::label("", 12, Palette::white, QFont::Normal, true);
  bannerText_->setObjectName("outcomeText");
  bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bannerRow->addWidget(bannerText_, 1);
  auto* dismiss = new QToolButton;
  dismiss->setObjectName("dismissOutcome");
  dismiss->setAutoRaise(true);
  dismiss->setIcon(Paint::symbolIcon("xmark", 12, Qt::white, 2.0));
  dismiss->setToolTip(Paint::text(ostrel::tr("Dismiss")));
  dismiss->setAccessibleName(Paint::text(ostrel::tr("Dismiss")));
  connect(dismiss, &QToolButton::clicked, this, [this] { model_.dismissOutcome(); });
  bannerRow->addWidget(dismiss, 0, Qt::AlignTop);
  auto* bannerMargins = new QHBoxLayout;
  bannerMargins->setContentsMargins(margin, 0, margin, 0);
  bannerMargins->addWidget(banner_);
  page->addLayout(bannerMargins);

  scroll_ = new QScrollArea;
  scroll_->setObjectName("list");
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget;
  // The list paints the shadows of the cards in it.
  Halo::host(*list_);
  auto* column = new QVBoxLayout(list_);
  column->setContentsMargins(margin, 0, margin, 16);
  column->setSpacing(8);

  leftoversHeader_ = new QWidget;
  auto* explanation = new QVBoxLayout(leftoversHeader_);
  explanation->setContentsMargins(0, 0, 0, 0);
  explanation->setSpacing(6);
  explanation->addWidget(AppsParts::note(ostrel::tr(
      "Data of apps that are no longer installed: not running, untouched for 30 days, and Spotlight knows no "
      "app with that ID.")));
  spotlightNote_ = AppsParts::note("", Palette::orange);
  spotlightNote_->setObjectName("spotlightFailure");
  explanation->addWidget(spotlightNote_);
  column->addWidget(leftoversHeader_);

  appsStack_ = new CardStack(
      *scroll_, 8, [this](const std::string& path) { return makeAppCard(path); },
      [this](const std::string& path, QWidget& card) {
        auto found = order_.position(path);
        const auto& apps = model_.apps();
        if (found && *found < apps.size() && apps[*found].path == path)
          showApp(static_cast<AppCard&>(card), apps[*found]);
      });
  appsStack_->setObjectName("appCards");
  // The cards of apps the search hides wait for it to be cleared; those of apps that left go.
  appsStack_->keeps = [this](const std::string& path) { return order_.position(path).has_value(); };
  // A search that brings apps into view shows them in the hidden cards of apps it hid, each
  // updated whole to its new app, before any card is made.
  appsStack_->reuse = [](const std::string& path, QWidget& card) { card.setObjectName(Paint::text(path)); };
  column->addWidget(appsStack_);
  orphansStack_ = new CardStack(
      *scroll_, 8, [this](const std::string& id) { return makeOrphanCard(id); },
      [this](const std::string& id, QWidget& card) {
        if (const auto& groups = model_.orphans())
          for (const auto& group : *groups)
            if (group.bundleID == id) showGroup(static_cast<OrphanCard&>(card), group);
      });
  orphansStack_->setObjectName("leftoverCards");
  column->addWidget(orphansStack_);

  placeholder_ = ViewParts::label("", 13, Palette::secondary);
  placeholder_->setObjectName("placeholder");
  column->addWidget(placeholder_);
  leftoversStatus_ = new QWidget;
  auto* status = new QHBoxLayout(leftoversStatus_);
  status->setContentsMargins(0, 0, 0, 0);
  status->setSpacing(6);
  leftoversStatusIcon_ = new QLabel;
  status->addWidget(leftoversStatusIcon_);
  leftoversStatusText_ = ViewParts::label("", 13, Palette::secondary);
  leftoversStatusText_->setObjectName("leftoversStatus");
  status->addWidget(leftoversStatusText_);
  status->addStretch(1);
  column->addWidget(leftoversStatus_);
  column->addStretch(1);
  scroll_->setWidget(list_);
  WindowPage::styleScrolling(*scroll_);
  page->addWidget(scroll_, 1);

  buildFooter(page);

  icons_ = std::make_unique<AppIcons>(model_.tasks(), model_.home(), 28,
                                      [this](const std::string& path, const QPixmap& icon) {
                                        if (AppCard* card = appCard(path)) card->setIcon(icon);
                                      });
  // Clearing a search goes back to the place the user had in the whole list before typing (the top
  // when the user was at the top), not to where the search left the list. A card the user scrolled
  // to among the search's results stays where it stands instead, as the list keeps a card looked
  // at whenever its order changes.
  connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
    if (searching_) scrolledInSearch_ = true;
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!text.isEmpty() && !searching_) {
      searching_ = true;
      scrolledInSearch_ = false;
      beforeSearch_ = appsStack_->userPlace();
    }
    const bool cleared = text.isEmpty() && searching_;
    const bool lookingInResults = cleared && scrolledInSearch_ && appsStack_->userPlace().has_value();
    refresh();
    if (!cleared) return;
    searching_ = false;
    if (!lookingInResults) {
      // The place replaces the one the list would keep for the card the search left in view; the
      // top is the first card at the top.
      if (beforeSearch_)
        appsStack_->keepPlace(*beforeSearch_);
      else if (!appsStack_->order().empty())
        appsStack_->keepPlace({appsStack_->order().front(), 0});
    }
    beforeSearch_.reset();
  });
  // Measured batches arrive as fast as the window's thread takes them, each merged at once into the
  // model; the page follows them on a fixed cadence, one refresh for all the batches merged since
  // the last. Any other change of the model (the list, the end of a load, a plan, an outcome) is
  // shown at once, with the batches waiting. A change of the model (the list arriving, the end of a
  // load reordering all that the cadence merged) makes the cards coming into view in turns, each
  // within the stack's budget: hundreds of apps arriving never hold the window for long.
  streamed_ = new QTimer(this);
  streamed_->setSingleShot(true);
  streamed_->setInterval(streamedRefresh);
  connect(streamed_, &QTimer::timeout, this, [this] { refresh(CardStack::Making::inTurns); });
  subscription_ = model_.subscribe([this] {
    if (!(model_.loading() && model_.measured() > 0)) {
      refresh(CardStack::Making::inTurns);
    } else if (!streamed_->isActive()) {
      streamed_->start();
    }
  });
  refresh();
}

AppsPage::~AppsPage() {
  model_.unsubscribe(subscription_);
}

void AppsPage::buildHeader(QVBoxLayout* page) {
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  auto* title = ViewParts::label(ostrel::tr("Uninstall apps"), 22, Palette::white, QFont::DemiBold);
  title->setObjectName("title");
  titles->addWidget(title);
  auto* subtitle = new ElidedLabel(Qt::ElideRight);
  ViewParts::setLabelStyle(*subtitle, 13, Palette::whiteAt(0.6));
  subtitle->setObjectName("subtitle");
  subtitle_ = subtitle;
  titles->addWidget(subtitle_);
  auto* trailing = new QWidget;
  auto* controls = new QHBoxLayout(trailing);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(12);

  tabs_ = new SegmentedPicker({Paint::text(ostrel::tr("Apps")), Paint::text(ostrel::tr("Leftovers"))},
                              tab_ == AppsTab::leftovers ? 1 : 0, 170);
  tabs_->setObjectName("tabs");
  tabs_->setAccessibleName(Paint::text(ostrel::tr("Show")));
  tabs_->onChange = [this](int index) {
    AppsTab chosen = index == 1 ? AppsTab::leftovers : AppsTab::installed;
    if (chooseTab_)
      chooseTab_(chosen);
    else
      setTab(chosen);
  };
  controls->addWidget(tabs_);
  search_ = ViewParts::searchField(ostrel::tr("Search"));
  search_->setObjectName("search");
  search_->setFixedWidth(150);
  // The field's place stays taken on the Leftovers tab.
  QSizePolicy keep = search_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  search_->setSizePolicy(keep);
  controls->addWidget(search_);
  // The tabs and the search stand beside the titles while both titles have room there on one line.
  constexpr int icon = 44, spacing = 12;
  header_ = new WrapRow(
      new IconTile("square.grid.2x2.fill", Palette::indigo, icon), titles, trailing,
      QMargins(margin, 40, margin, 0), spacing,
      [this, title, subtitle, trailing] {
        const int texts = std::max(
            titleWidth_.of(title->text(), title->font(),
                           [title] { return title->fontMetrics().horizontalAdvance(title->text()); }),
            subtitleWidth_.of(subtitleRoom_, subtitle->font(), [this, subtitle] {
              return subtitle->fontMetrics().horizontalAdvance(subtitleRoom_);
            }));
        return 2 * margin + icon + 2 * spacing + texts + trailing->sizeHint().width();
      },
      Qt::AlignVCenter);
  page->addWidget(header_);
}

void AppsPage::buildFooter(QVBoxLayout* page) {
  auto* footer = new QWidget;
  footer->setObjectName("footer");
  footer->setAttribute(Qt::WA_StyledBackground);
  footer->setStyleSheet("QWidget#footer { background: rgba(0,0,0,0.28); }");
  footers_ = new QStackedLayout(footer);

  auto* installed = new QWidget;
  auto* installedRow = new QHBoxLayout(installed);
  installedRow->setContentsMargins(margin, 12, margin, 12);
  installedRow->setSpacing(10);
  installedSpinner_ = ViewParts::spinner(48);
  installedRow->addWidget(installedSpinner_);
  installedProgress_ = ViewParts::label("", 12, Palette::secondary);
  installedProgress_->setObjectName("footerProgress");
  installedRow->addWidget(installedProgress_);
  installedNote_ = ViewParts::label(
      ostrel::tr(
          "Running apps, macOS apps, password managers, VPNs and input methods cannot be uninstalled here."),
      11, Palette::whiteAt(0.45), QFont::Normal, true);
  installedNote_->setObjectName("footerNote");
  installedRow->addWidget(installedNote_, 1);
  installedRow->addStretch(0);
  auto* scanApps = pill(ostrel::tr("Scan again"), "scanAgainApps");
  connect(scanApps, &QAbstractButton::clicked, this, [this] { model_.load(false); });
  installedRow->addWidget(scanApps);
  buttons_["scanAgainApps"] = scanApps;
  footers_->addWidget(installed);

  auto* leftoversRow = new QHBoxLayout;
  leftoversRow->setContentsMargins(0, 0, 0, 0);
  leftoversRow->setSpacing(10);
  leftoversSpinner_ = ViewParts::spinner(48);
  auto* all = pill(ostrel::tr("All"), "all");
  connect(all, &QAbstractButton::clicked, this, [this] {
    std::set<std::string> every;
    for (const auto& group : model_.orphans().value_or(std::vector<OrphanData>{}))
      every.insert(group.bundleID);
    model_.setSelectedOrphans(std::move(every));
  });
  auto* none = pill(ostrel::tr("None"), "none");
  connect(none, &QAbstractButton::clicked, this, [this] { model_.setSelectedOrphans({}); });
  auto* scanLeftovers = pill(ostrel::tr("Scan again"), "scanAgainLeftovers");
  connect(scanLeftovers, &QAbstractButton::clicked, this, [this] { model_.scanOrphans(); });
  auto* move = pill("", "moveToTrash", true, Palette::indigo);
  connect(move, &QAbstractButton::clicked, this, [this] {
    confirmingOrphans_ = true;
    refresh();
  });
  for (auto* button : {all, none, scanLeftovers}) leftoversRow->addWidget(button);
  leftoversRow->addStretch(1);
  // The move button stands at the row's end while the row has room for it, else under the others.
  constexpr int gap = 10;
  auto* leftovers = new WrapRow(
      leftoversSpinner_, leftoversRow, move, QMargins(margin, 12, margin, 12), gap,
      [this, all, none, scanLeftovers, move] {
        int width = 2 * margin;
        if (leftoversSpinner_->isVisibleTo(leftoversSpinner_->parentWidget()))
          width += leftoversSpinner_->sizeHint().width() + gap;
        for (QWidget* button : {static_cast<QWidget*>(all), static_cast<QWidget*>(none),
                                static_cast<QWidget*>(scanLeftovers), static_cast<QWidget*>(move)})
          width += button->sizeHint().width() + gap;
        return width;
      },
      Qt::AlignVCenter);
  leftoversFooter_ = leftovers;
  buttons_["all"] = all;
  buttons_["none"] = none;
  buttons_["scanAgainLeftovers"] = scanLeftovers;
  buttons_["moveToTrash"] = move;
  footers_->addWidget(leftovers);
  page->addWidget(footer);
}

QAbstractButton* AppsPage::button(const char* role) const {
  std::string name = role;
  if (name == "scanAgain") name = tab_ == AppsTab::leftovers ? "scanAgainLeftovers" : "scanAgainApps";
  auto found = buttons_.find(name);
  return found == buttons_.end() ? nullptr : found->second;
}

AppCard* AppsPage::appCard(const std::string& path) const {
  return static_cast<AppCard*>(appsStack_->card(path));
}

OrphanCard* AppsPage::orphanCard(const std::string& bundleID) const {
  return static_cast<OrphanCard*>(orphansStack_->card(bundleID));
}

ConfirmSheet* AppsPage::uninstallSheet() const {
  return uninstallSheet_;
}

ConfirmSheet* AppsPage::orphansSheet() const {
  return orphansSheet_;
}

std::vector<QWidget*> AppsPage::cards() const {
  return (tab_ == AppsTab::leftovers ? orphansStack_ : appsStack_)->madeInOrder();
}

void AppsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.load(true);
  if (tab_ == AppsTab::leftovers && !model_.orphans()) model_.scanOrphans();
}

void AppsPage::setTab(AppsTab tab) {
  if (tab == tab_) return;
  tab_ = tab;
  tabs_->choose(tab == AppsTab::leftovers ? 1 : 0);
  if (tab == AppsTab::leftovers && !model_.orphans()) model_.scanOrphans();
  refresh();
}

void AppsPage::toggle(const std::string& key) {
  if (!open_.erase(key)) open_.insert(key);
  refresh();
}

void AppsPage::refresh(CardStack::Making making) {
  streamed_->stop();  // this refresh shows the batches merged so far
  setShownText(*subtitle_, AppsPageRules::subtitle(model_, tab_));
  // The header is laid out for the widest the subtitle gets with this list, not for what it says
  // now: the progress of measuring comes and goes, and the tabs and the search stay where they are.
  subtitleRoom_ = Paint::text(AppsPageRules::widestSubtitle(model_, tab_));
  header_->place();
  search_->setVisible(tab_ == AppsTab::installed);
  banner_->setVisible(model_.outcome().has_value());
  if (model_.outcome()) setShownText(*bannerText_, *model_.outcome());
  if (tab_ == AppsTab::installed)
    refreshInstalled(making);
  else
    refreshLeftovers();
  refreshFooter();
  refreshSheets();
}

QWidget* AppsPage::makeAppCard(const std::string& path) {
  auto* card = new AppCard;
  card->setObjectName(Paint::text(path));
  // The stack may hand the card to another app later: each action asks whose it is now.
  connect(card, &AppCard::toggled, this, [this, card] { toggle(appsStack_->keyOf(*card)); });
  connect(card, &AppCard::uninstallAsked, this, [this, card] {
    const std::string path = appsStack_->keyOf(*card);
    for (const auto& listedApp : model_.apps())
      if (listedApp.path == path) return model_.review(listedApp);
  });
  connect(card, &AppCard::revealAsked, this, [this, card] { viewer_.reveal({appsStack_->keyOf(*card)}); });
  connect(card, &AppCard::copyIDAsked, this, [this, card] {
    const std::string path = appsStack_->keyOf(*card);
    for (const auto& listedApp : model_.apps())
      if (listedApp.path == path && listedApp.bundleID) AppWorkspace::copy(*listedApp.bundleID);
  });
  return card;
}

void AppsPage::showApp(AppCard& card, const InstalledApp& app) {
  card.setIcon(icons_->icon(app, card.devicePixelRatioF()));
  bool running = model_.running().count(app.path) != 0;
  bool expanded = open_.count(app.path) != 0;
  if (card.shows(app, running, model_.working(), model_.planning(), expanded)) return;
  card.setState({app, running, model_.working(), model_.planning(), expanded, model_.home()});
}

QWidget* AppsPage::makeOrphanCard(const std::string& bundleID) {
  auto* card = new OrphanCard;
  card->setObjectName(Paint::text(bundleID));
  std::string id = bundleID;
  connect(card, &OrphanCard::toggled, this, [this, id] { toggle(id); });
  connect(card, &OrphanCard::selectionToggled, this, [this, id] {
    auto selected = model_.selectedOrphans();
    if (!selected.erase(id)) selected.insert(id);
    model_.setSelectedOrphans(std::move(selected));
  });
  return card;
}

void AppsPage::showGroup(OrphanCard& card, const OrphanData& group) {
  card.setState({group, model_.selectedOrphans().count(group.bundleID) != 0, open_.count(group.bundleID) != 0,
                 model_.working(), model_.now(), model_.home()});
}

void AppsPage::refreshInstalled(CardStack::Making making) {
  leftoversHeader_->hide();
  leftoversStatus_->hide();
  orphansStack_->hide();
  appsStack_->show();
  const auto& apps = model_.apps();
  // The order moves the cards; those in and near view follow their apps, the others when they
  // come back in view. Cards of apps that left the list or the search go. Measured apps take
  // their places in the order kept so far; the others are not ordered again.
  const auto& shown = order_.update(apps, search_->text().toStdString());
  std::vector<std::string> keys;
  keys.reserve(shown.size());
  for (std::size_t i : shown) keys.push_back(apps[i].path);
  // While measurements stream in, the order changes many times a second and a batch of large
  // apps can bring a dozen unmade cards into view at once: those are made a few per turn. What
  // the user does (a search, a click) is shown whole at once.
  appsStack_->setOrder(std::move(keys), making);
  placeholder_->setVisible(shown.empty());
  if (shown.empty())
    setShownText(*placeholder_, AppsPageRules::emptyInstalled(model_.loading(), search_->text().toStdString()));
}

void AppsPage::refreshLeftovers() {
  placeholder_->hide();
  appsStack_->hide();
  orphansStack_->show();
  const auto& orphans = model_.orphans();
  leftoversHeader_->setVisible(orphans.has_value());
  spotlightNote_->setVisible(orphans && model_.orphansFailure());
  if (model_.orphansFailure()) setShownText(*spotlightNote_, *model_.orphansFailure());
  std::vector<std::string> keys;
  if (orphans)
    for (const auto& group : *orphans) keys.push_back(group.bundleID);
  orphansStack_->setOrder(std::move(keys));
  // Before the first search: "Looking…"; a search that offers nothing says so, unless it could not
  // ask the metadata search, whose note then says why nothing is offered.
  bool looking = !orphans;
  bool empty = orphans && orphans->empty() && !model_.orphansFailure();
  leftoversStatus_->setVisible(looking || empty);
  if (looking || empty) {
    leftoversStatusIcon_->setPixmap(
        Paint::symbol(looking ? "hourglass" : "checkmark.circle", 14, Paint::color(Palette::secondary), 2.0));
    setShownText(*leftoversStatusText_,
                 looking ? ostrel::tr("Looking…") : ostrel::tr("No data left behind by deleted apps."));
  }
}

void AppsPage::refreshFooter() {
  footers_->setCurrentIndex(tab_ == AppsTab::leftovers ? 1 : 0);
  bool working = model_.working();
  auto progress = AppsPageRules::installedProgress(model_);
  installedSpinner_->setVisible(progress.has_value());
  installedProgress_->setVisible(progress.has_value());
  installedNote_->setVisible(!progress);
  if (progress) setShownText(*installedProgress_, *progress);
  buttons_["scanAgainApps"]->setEnabled(!model_.loading() && !working);

  bool scanning = model_.scanningOrphans();
  leftoversSpinner_->setVisible(scanning || working);
  bool anyGroup = model_.orphans() && !model_.orphans()->empty();
  buttons_["all"]->setEnabled(anyGroup && !working);
  buttons_["none"]->setEnabled(!model_.selectedOrphans().empty());
  buttons_["scanAgainLeftovers"]->setEnabled(!scanning && !working);
  auto picked = model_.pickedOrphans();
  auto* move = buttons_["moveToTrash"];
  QString title =
      Paint::text(ostrel::tr("Move %1$@ to Trash", ByteFormat::string(AppsPageRules::bytes(picked))));
  if (move->text() != title) move->setText(title);
  move->setEnabled(!picked.empty() && !working && !scanning);
  leftoversFooter_->place();  // a longer title or the spinner may need the button under the others
}

void AppsPage::refreshSheets() {
  const auto& plan = model_.plan();
  std::optional<ConfirmRequest> uninstall;
  if (plan) uninstall = AppsPageRules::uninstallRequest(*plan, model_.home(), model_.planMade(), model_.ticked());
  // A tick, and the plan that follows it, change the sheet in place: the keyboard stays on the box.
  if (uninstallSheet_ && uninstall && uninstallSheet_->request() != *uninstall &&
      uninstallSheet_->canFollow(*uninstall))
    uninstallSheet_->follow(*uninstall);
  if (uninstallSheet_ && (!uninstall || uninstallSheet_->request() != *uninstall)) {
    uninstallSheet_->hide();
    uninstallSheet_->deleteLater();
    uninstallSheet_ = nullptr;
  }
  if (uninstall && !uninstallSheet_) {
    uninstallSheet_ = new ConfirmSheet(
        *uninstall,
        [this] {
          if (model_.plan()) model_.uninstall(*model_.plan());
        },
        [this] { model_.setPlan(std::nullopt); }, false, this);
    uninstallSheet_->setObjectName("uninstallSheet");
    uninstallSheet_->onTick = [this](std::size_t line, bool ticked) {
      if (!model_.plan()) return;
      const auto shown = AppsPageRules::confirmationLines(*model_.plan(), model_.home(), model_.planMade());
      if (const auto path = shown.tickable.find(line); path != shown.tickable.end()) model_.tick(path->second, ticked);
    };
    uninstallSheet_->open();
  }

  std::optional<ConfirmRequest> orphans;
  if (confirmingOrphans_) orphans = AppsPageRules::orphansRequest(model_.pickedOrphans(), model_.home());
  if (orphansSheet_ && (!orphans || orphansSheet_->request() != *orphans)) {
    orphansSheet_->hide();
    orphansSheet_->deleteLater();
    orphansSheet_ = nullptr;
  }
  if (orphans && !orphansSheet_) {
    orphansSheet_ = new ConfirmSheet(
        *orphans,
        [this] {
          confirmingOrphans_ = false;
          refresh();
          model_.removeOrphans();
        },
        [this] {
          confirmingOrphans_ = false;
          refresh();
        },
        false, this);
    orphansSheet_->setObjectName("orphansSheet");
    orphansSheet_->open();
  }
}

}  // namespace ostrel
