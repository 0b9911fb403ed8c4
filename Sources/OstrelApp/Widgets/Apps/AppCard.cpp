/*
 * Builds the widgets of an app's card once and then brings them in line with each State given to
 * it. setState compares the new state with shown_, the last one applied, and rewrites only what
 * differs; the file list is thrown away and built again by showFiles. The card changes nothing by
 * itself on a click: it emits a signal, and an expansion shows once a later setState carries it.
 * shown_ also answers shows() and decides which entries the context menu gets.
 */
#include "OstrelApp/Widgets/Apps/AppCard.h"

#include "OstrelApp/Models/Apps/AppsPageRules.h"
#include "OstrelApp/Widgets/Apps/AppsParts.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/GiveWayLayout.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/Workspace.h"
#include "OstrelL10n/L10n.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// How many characters of a version a card draws.
constexpr std::size_t versionLength = 40;
// How many characters of its name a card shows however narrow the window.
constexpr int leastNameShown = 16;

}  // namespace

// Lays out the fixed parts with empty texts; the first setState fills them. Only the instruction
// and the file list are made later, which is why names_ and stack_ are kept to add them to.
AppCard::AppCard(QWidget* parent) : GlassPanel(12, false, parent) {
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(14, 10, 12, 10);
  stack_->setSpacing(8);

  // A tap on the summary and a click on the chevron both emit the same toggled signal.
  auto* summary = new TapRow;
  summary->setObjectName("summary");
  connect(summary, &TapRow::tapped, this, &AppCard::toggled);
  auto* row = new QHBoxLayout(summary);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  icon_ = new QLabel;
  icon_->setObjectName("icon");
  icon_->setFixedSize(28, 28);
  row->addWidget(icon_);

  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  name_ = new ElidedLabel(Qt::ElideRight);
  ViewParts::setListLabelStyle(*name_, 13, Palette::white, QFont::DemiBold);
  name_->setObjectName("name");
  name_->setLeastShown(leastNameShown);
  version_ = new ElidedLabel(Qt::ElideRight);
  ViewParts::setListLabelStyle(*version_, 11, Palette::whiteAt(0.5));
  version_->setObjectName("version");
  tagsBox_ = new QWidget;
  tagsBox_->setObjectName("tags");
  tags_ = new QHBoxLayout(tagsBox_);
  tags_->setContentsMargins(0, 0, 0, 0);
  tags_->setSpacing(4);
  tagsBox_->hide();
  // The name, the version and the tags on one line while it holds the name's first characters and
  // the tags whole; else the tags under the name.
  names->addLayout(new GiveWayLayout(name_, version_, tagsBox_, {}));
  // Elided in the middle, so that a long path keeps both its beginning and its end.
  second_ = new ElidedLabel(Qt::ElideMiddle);
  second_->setObjectName("detail");
  ViewParts::setListLabelStyle(*second_, 11, Palette::whiteAt(0.55));
  names->addWidget(second_);
  names_ = names;

  auto* trailing = new QWidget;
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  trailingRow->setSpacing(10);
  auto* sizes = new QVBoxLayout;
  sizes->setSpacing(1);
  total_ = AppsParts::label("", 13, Palette::white, QFont::DemiBold);
  total_->setObjectName("total");
  total_->setAlignment(Qt::AlignRight);
  sizes->addWidget(total_);
  filesSize_ = AppsParts::label("", 10, Palette::whiteAt(0.5));
  filesSize_->setObjectName("files");
  filesSize_->setAlignment(Qt::AlignRight);
  sizes->addWidget(filesSize_);
  trailingRow->addLayout(sizes);
  uninstall_ = new PillButton(QString(), false, AppsParts::accent);
  uninstall_->setObjectName("uninstall");
  connect(uninstall_, &QAbstractButton::clicked, this, &AppCard::uninstallAsked);
  trailingRow->addWidget(uninstall_);
  chevron_ = new ChevronButton;
  chevron_->setObjectName("chevron");
  connect(chevron_, &QAbstractButton::clicked, this, &AppCard::toggled);
  trailingRow->addWidget(chevron_);
  // The sizes and the buttons end the row while the texts keep their least width beside them (a
  // narrow window); else they stand under the texts, at the right.
  row->addLayout(new GiveWayLayout(names, nullptr, trailing,
                                   {.fill = true, .below = Qt::AlignRight, .spacing = 10, .lineSpacing = 6}),
                 1);
  stack_->addWidget(summary);
}

// Copies of one pixmap share a cache key, so handing over the icon already drawn on every refresh
// costs no repaint.
void AppCard::setIcon(const QPixmap& icon) {
  if (icon.cacheKey() != icon_->pixmap().cacheKey()) icon_->setPixmap(icon);
}

QAbstractButton* AppCard::uninstallButton() const {
  return uninstall_;
}

// False until the first setState, so a new card is always filled.
bool AppCard::shows(const InstalledApp& app, bool running, bool working, const std::optional<std::string>& planning,
                    bool expanded) const {
  return shown_ && shown_->running == running && shown_->working == working && shown_->planning == planning &&
         shown_->expanded == expanded && shown_->app == app;
}

// Applies a state by its differences from shown_. With no state shown yet, everything counts as
// changed.
void AppCard::setState(const State& state) {
  const InstalledApp& app = state.app;
  // Running counts as a change of the app because the tags depend on it.
  bool appChanged = !shown_ || !(shown_->app == app) || shown_->running != state.running;
  if (appChanged) {
    const bool named = !shown_ || shown_->app.name != app.name;
    if (named) {
      name_->setText(Paint::text(AppsPageRules::oneLine(app.name, AppsPageRules::drawnNameLength)));
      // A long name's tooltip wraps rather than running past the screen's edge.
      name_->setToolTip(Paint::breakable(AppsPageRules::oneLine(app.name, AppsPageRules::tooltipNameLength)));
    }
    version_->setText(Paint::text(AppsPageRules::oneLine(app.version.value_or(""), versionLength)));
    version_->setHidden(!app.version);
    auto tags = AppsPageRules::tags(app, state.running);
    if (tags != shownTags_) {
      // takeAt gives up the layout item but not the widget in it, so both are deleted here;
      // without the first delete the old tags would stay as children of the box.
      while (QLayoutItem* item = tags_->takeAt(0)) {
        delete item->widget();
        delete item;
      }
      for (const auto& tag : tags) tags_->addWidget(new TagLabel(Paint::text(tag.text), tag.color));
      tagsBox_->setHidden(tags.empty());
      shownTags_ = std::move(tags);
    }
    if (app.protection) {
      // An instruction (why the app cannot be uninstalled here, what to run instead) wraps: it is
      // read whole or not at all. Made for the few apps that have one.
      if (!instruction_) {
        instruction_ = AppsParts::label("", 11, Palette::whiteAt(0.55), QFont::Normal, true);
        instruction_->setObjectName("instruction");
        names_->addWidget(instruction_);
      }
      // Compared with the last state, not with the label: an app going from protected to
      // unprotected and back gets its text set again.
      if (!shown_ || shown_->app.protection != app.protection)
        instruction_->setText(Paint::breakable(*app.protection));
    } else {
      second_->setText(Paint::text(AppsPageRules::detail(app, state.home)));
    }
    // Exactly one of the two lines shows: the instruction of a protected app, or the detail of any
    // other.
    if (instruction_) instruction_->setVisible(app.protection.has_value());
    second_->setVisible(!app.protection);
    total_->setText(Paint::text(AppsPageRules::totalText(app)));
    auto files = AppsPageRules::filesText(app);
    filesSize_->setText(Paint::text(files.value_or("")));
    filesSize_->setHidden(!files);
  }
  // Outside the check for a changed app, since working and planning can change the button while
  // the app stays the same.
  auto button = AppsPageRules::uninstallButton(app, state.running, state.working, state.planning);
  uninstall_->setText(Paint::text(button.label));
  uninstall_->setEnabled(button.enabled);
  uninstall_->setToolTip(Paint::breakable(button.tooltip));
  chevron_->setExpanded(state.expanded, AppsPageRules::oneLine(app.name, AppsPageRules::drawnNameLength));
  // The list is built again on expanding or when the app of an expanded card changes, and removed
  // on collapsing. An app that changes while its card stays collapsed costs nothing here.
  if (!shown_ || shown_->expanded != state.expanded || (state.expanded && appChanged)) showFiles(state);
  // Last, as every comparison above, and the one that calls showFiles, needs the previous state.
  shown_ = state;
}

// Replaces the file list as a whole. files_ is null whenever the card is collapsed, and a pointer
// got from files() before this call dangles after it.
void AppCard::showFiles(const State& state) {
  if (files_) {
    stack_->removeWidget(files_);
    delete files_;
    files_ = nullptr;
  }
  if (!state.expanded) return;
  files_ = new QWidget;
  files_->setObjectName("fileList");
  auto* list = new QVBoxLayout(files_);
  // The left margin is the icon's 28 plus the row's spacing of 10, so the paths start where the
  // name does.
  list->setContentsMargins(38, 0, 0, 2);
  list->setSpacing(4);
  const InstalledApp& app = state.app;
  // What the uninstall takes, adding up to the card's total, then what stays unless ticked, under
  // the words the confirmation gives it.
  const AppsPageRules::FileList files = AppsPageRules::fileList(app);
  for (const auto& line : files.taken) list->addWidget(AppsParts::pathRow(line.path, line.bytes, state.home));
  // Adds one group of files under its heading, or nothing at all when the group is empty, so no
  // heading stands alone.
  const auto kept = [&](const std::vector<AppsPageRules::FileLine>& lines, const std::string& heading) {
    if (lines.empty()) return;
    list->addWidget(AppsParts::note(heading));
    for (const auto& line : lines) list->addWidget(AppsParts::pathRow(line.path, line.bytes, state.home));
  };
  kept(files.personal, ostrel::tr("Your data (profiles, chat history, mail) stays unless you tick it:"));
  kept(files.named, ostrel::tr("Left in place unless you tick it, as it may be yours or another program's:"));
  // Said only of an app with a size of at least one byte; at 0 the missing files go unmentioned.
  if (app.leftovers.empty() && app.bytes >= 1)
    list->addWidget(AppsParts::note(ostrel::tr("No files of it found in your home folder.")));
  stack_->addWidget(files_);
  // The card is usually on screen by now, and a child added to a visible parent stays hidden until
  // it is shown.
  files_->show();
}

// The entries follow the state at the time of the call: before the first setState, or for an app
// without a bundle id, there is only "Show in Finder". The actions emit the card's signals, and
// whoever listens does the work.
QMenu* AppCard::menu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  connect(menu->addAction(Paint::text(ostrel::tr("Show in Finder"))), &QAction::triggered, this,
          &AppCard::revealAsked);
  if (shown_ && shown_->app.bundleID)
    connect(menu->addAction(Paint::text(ostrel::tr("Copy ID"))), &QAction::triggered, this,
            &AppCard::copyIDAsked);
  return menu;
}

// popup returns at once, so the menu must outlive this call; it deletes itself on closing,
// otherwise each right click would leave one more child on the card.
void AppCard::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* shown = menu(this);
  shown->setAttribute(Qt::WA_DeleteOnClose);
  shown->popup(event->globalPos());
}

}  // namespace ostrel
