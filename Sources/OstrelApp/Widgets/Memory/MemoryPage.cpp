/*
 * Shows the memory page: a verdict in the header and, once there is a first reading, cards for the
 * breakdown, the trend, programs worth a restart and the list of programs. Changes of the memory
 * model run refresh(), while changes of the system pulse run only refreshPrograms(), which shows
 * how quits and restarts stand. The model is started and stopped as the page is shown and hidden,
 * and the pulse is held while a confirmation sheet exists. Cards are built once and updated in
 * place; rows and legend entries are made anew when their ids change. A program's buttons lead
 * through confirmQuit() or confirmRestart() to a sheet, whose callback asks for new samples.
 */
#include "OstrelApp/Widgets/Memory/MemoryPage.h"

#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Format/MemoryFormat.h"
#include "CleanKit/Pulse/MemoryRestartCandidate.h"
#include "OstrelApp/Models/Pages/MainPage.h"
#include "OstrelApp/Models/Views/MemoryPageRules.h"
#include "OstrelApp/Models/Views/ProgramActionRules.h"
#include "OstrelApp/Widgets/Components/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/IconTile.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Memory/MemoryBarWidget.h"
#include "OstrelApp/Widgets/Memory/MemoryTrendChart.h"
#include "OstrelApp/Widgets/Pulse/ProgramSheet.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Machine/HostFigures.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <optional>

namespace ostrel {
namespace {

constexpr Rgba actionBlue{0.25, 0.55, 1.0, 1.0};
constexpr int amountWidth = 72;  // a program's amount, right-aligned in a column of its own

// The layout may already hold widgets that have no parent yet; setLayout() makes the panel their
// parent, and with that their owner.
QWidget* card(QLayout* inside, qreal radius = 16) {
  auto* panel = new GlassPanel(radius, false);
  inside->setContentsMargins(16, 16, 16, 16);
  panel->setLayout(inside);
  return panel;
}

void setText(QLabel* label, const std::string& text) {
  label->setText(Paint::text(text));
}

// Shows a figure that changes with the samples (an amount, a share), in a label of fixed size.
void setFigure(QLabel* label, const std::string& text, std::optional<int> width = std::nullopt) {
  ViewParts::setFigure(*label, Paint::text(text), width);
}

// The swap banner's panel, outlined in red at 50 %.
class OutlinedPanel : public GlassPanel {
 public:
  OutlinedPanel() : GlassPanel(14, false) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    GlassPanel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Paint::color(Palette::red.withAlpha(0.5)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  }
};

// Where a row's buttons go: beside its texts while the row has room for them and for its name in
// full, else on a line of their own under the texts, at the row's end. Squeezed beside the texts
// the buttons would overlap each other and the name would be shortened to a letter or two.
class ActionsBesideOrBelow {
 public:
  ActionsBesideOrBelow(QBoxLayout& beside, QBoxLayout& below, QWidget& actions)
      : beside_(beside), below_(below), actions_(actions) {}

  // `room`: the row's width; `need`: what it takes with the buttons beside the texts.
  void place(int room, int need) {
    const bool beside = room >= need;
    // Moving the buttons upsets the layout and can bring on another resize event, which calls
    // place() again. Returning when the side is unchanged ends that circle and spares ordinary
    // resizes the work.
    if (beside == besideNow_) return;
    besideNow_ = beside;
    (beside ? below_ : beside_).removeWidget(&actions_);
    (beside ? beside_ : below_).addWidget(&actions_, 0, Qt::AlignTop);
  }
  bool beside() const { return besideNow_; }

  // The row's least width: its texts at their least beside everything else but the buttons, or the
  // buttons on their line, whichever is wider. Never the buttons beside the texts: a row that asked
  // for that would widen its page instead of putting them under the texts.
  int leastWidth(const QLayout& row, int buttonsIndent) const {
    const int buttons = actions_.minimumSizeHint().width();
    const int spacing = beside_.spacing();
    // While the buttons stand beside the texts, the layout's minimum includes them and the gap
    // before them, so both are taken off. With a minimum of 400, buttons of 150 and a gap of 10,
    // the texts need 240; the buttons under an indent of 32 need 182, so the row asks for 240.
    const int texts = row.minimumSize().width() - (besideNow_ && buttons > 0 ? buttons + spacing : 0);
    return std::max(texts, buttonsIndent + buttons);
  }

 private:
  QBoxLayout& beside_;
  QBoxLayout& below_;
  QWidget& actions_;
  // True from the start because both kinds of row add the buttons beside the texts before they
  // create this object. If they did not, place() would take the first wide layout for unchanged
  // and leave the buttons out.
  bool besideNow_ = true;
};

// The width of a name line's contents at their full size: the name and, when shown, what follows
// it.
int nameLineWidth(const QLabel& name, const QLabel& after, const QWidget& row, int spacing) {
  // Asks whether the label would be visible within the row, not whether it is on screen: on a page
  // not yet shown isVisible() is false for everything, and the count would be left out of the sum.
  const int following = after.isVisibleTo(&row) ? spacing + after.sizeHint().width() : 0;
  return name.sizeHint().width() + following;
}

}  // namespace

// A program's buttons, in this order: Pages (a browser), Restart (an application), Quit or End
// (any program that may be quit). They act on the program as it was last set.
class MemoryPage::Actions : public QWidget {
 public:
  Actions(MemoryPage& page, bool emphasizeRestart) : page_(page) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    pages_ = new PillButton(Paint::text(ostrel::tr("Pages")), false, actionBlue);
    pages_->setObjectName("pages");
    pages_->setToolTip(Paint::text(ostrel::tr("Which of its pages use the memory")));
    // Restart and Quit start without a title; set() gives them one that fits the program and
    // whatever is being quit or restarted. Pages keeps the title it has here.
    restart_ = new PillButton(QString(), emphasizeRestart, Palette::orange);
    restart_->setObjectName("restart");
    quit_ = new PillButton(QString(), false, actionBlue);
    quit_->setObjectName("quit");
    for (PillButton* button : {pages_, restart_, quit_}) row->addWidget(button);
    // The three handlers read hog_ at the moment of the click, so the buttons are connected once
    // and need no new connection when set() brings another reading.
    connect(pages_, &QAbstractButton::clicked, this, [this] { page_.open_(MainPage::browser(hog_.name)); });
    connect(restart_, &QAbstractButton::clicked, this, [this] { page_.confirmRestart(hog_); });
    connect(quit_, &QAbstractButton::clicked, this, [this] { page_.confirmQuit(hog_); });
  }

  void set(const MachinePulse::Hog& hog) {
    // refreshPrograms() passes the object's own hog_ back in to renew the buttons alone. The
    // assignment then copies the program onto itself, and the lines below read the same values
    // either way.
    hog_ = hog;
    const SystemPulse& pulse = page_.models_.systemPulse();
    const auto restart = ProgramActionRules::restartButton(hog, pulse.quitting(), pulse.restarting(), true);
    const auto quit = ProgramActionRules::quitButton(hog, pulse.quitting(), pulse.restarting());
    // The buttons' sizes follow their words: the row is laid out again only when those change.
    bool changed = false;
    const auto show = [&](PillButton* button, bool visible, const std::optional<std::string>& title,
                          bool enabled) {
      // Visibility is asked relative to this widget. On a hidden page isVisible() would be false
      // for a button that is switched on, and each call would count as a change.
      if (button->isVisibleTo(this) != visible) {
        button->setVisible(visible);
        changed = true;
      }
      // Without a title the button keeps the one it has, which is how Pages is passed.
      if (title && button->text() != Paint::text(*title)) {
        button->setText(Paint::text(*title));
        changed = true;
      }
      // Set at each call without counting as a change, since enabling a button does not alter its
      // size.
      button->setEnabled(enabled);
    };
    show(pages_, ChromeInspector::isBrowser(hog.name), std::nullopt, true);
    // Restart needs an application to start again, so a program without one gets at most Quit or
    // End.
    show(restart_, hog.quittable && hog.app.has_value(), restart.title, restart.enabled);
    show(quit_, quit.has_value(), quit ? std::optional(quit->title) : std::nullopt, quit && quit->enabled);
    if (changed) {
      for (PillButton* button : {pages_, restart_, quit_}) button->updateGeometry();
    }
  }
  const MachinePulse::Hog& hog() const { return hog_; }
  PillButton* quitButton() const { return quit_; }
  PillButton* restartButton() const { return restart_; }

 private:
  MemoryPage& page_;
  MachinePulse::Hog hog_;
  PillButton* pages_;
  PillButton* restart_;
  PillButton* quit_;
};

// One row of the programs card: icon, name with its count, detail, bar, amount and actions; its
// processes under it while expanded. A click on the row opens or closes them.
class MemoryPage::ProgramRow : public QWidget {
 public:
  explicit ProgramRow(MemoryPage& page) : page_(page) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    icon_ = new QLabel;
    icon_->setFixedSize(22, 22);
    row->addWidget(icon_);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    // A program's name may be as long as a command line: it gives way to the rest of the row.
    name_ = new ElidedLabel(Qt::ElideMiddle);
    ViewParts::setLabelStyle(*name_, 13, Palette::white, QFont::Medium);
    name_->setObjectName("programName");
    count_ = ViewParts::label("", 10, Palette::whiteAt(0.45));
    text->addLayout(ViewParts::nameLine(name_, {count_}, 4));
    // What the program is doing ("up 32 minutes · 14 pages opened since launch · …") wraps rather
    // than lose words in a narrow window.
    detail_ = ViewParts::label("", 11, Palette::whiteAt(0.5), QFont::Normal, true);
    detail_->setObjectName("programDetail");
    text->addWidget(detail_);
    row->addLayout(text, 1);
    bar_ = new Bar(0, Palette::green.withAlpha(0.7));
    bar_->setFixedSize(80, 5);
    row->addWidget(bar_);
    amount_ = ViewParts::label("", 13, Palette::whiteAt(0.9), QFont::Medium);
    amount_->setFixedWidth(amountWidth);
    amount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(amount_);
    actions_ = new Actions(page_, false);
    row->addWidget(actions_, 0, Qt::AlignTop);
    column->addLayout(row);
    auto* below = new QHBoxLayout;
    // 32 is the icon's 22 and the gap of 10 after it, so the buttons on their own line and the
    // process lines begin under the name. minimumSizeHint() passes the same 32 as the buttons'
    // indent.
    below->setContentsMargins(32, 0, 0, 0);
    // The stretch comes first, so buttons that place() adds after it stand at the row's right end.
    below->addStretch(1);
    column->addLayout(below);
    // Made only now because it holds references to both layouts and to the buttons, which exist
    // from here on; that is why the member is an optional.
    placement_.emplace(*row, *below, *actions_);
    parts_ = new QVBoxLayout;
    parts_->setContentsMargins(32, 0, 0, 0);
    parts_->setSpacing(2);
    column->addLayout(parts_);
  }

  void set(const MachinePulse::Hog& hog, double top) {
    hog_ = hog;
    const bool application = hog.app.has_value();
    // The symbol is drawn again only when the program changes between application and command. The
    // optional is empty at first, so the first call draws in either case.
    if (!iconOfApplication_ || *iconOfApplication_ != application) {
      iconOfApplication_ = application;
      icon_->setPixmap(Paint::symbol(application ? "app" : "terminal", 22,
                                     Paint::color(application ? Palette::white : Palette::whiteAt(0.6)),
                                     2.0));
    }
    setText(name_, hog.name);
    name_->setToolTip(Paint::text(hog.name));
    const auto count = MemoryPageRules::processCount(hog);
    count_->setVisible(count.has_value());
    if (count) setFigure(count_, *count);
    setText(detail_, MemoryPageRules::detail(hog));
    // barWidth() counts in points of a bar 80 wide, the size bar_ was given, while the bar takes a
    // share: 20 points become 0.25.
    bar_->set(MemoryPageRules::barWidth(hog, top) / 80.0, Palette::green.withAlpha(0.7));
    setFigure(amount_, MemoryFormat::stringFromKibibytes(hog.memoryKB), amountWidth);
    actions_->set(hog);
    // Comes after the name, the count and the buttons are set, because the room they need decides
    // where the buttons go.
    fit();
    // The processes' lines are made anew only when what they say changes.
    std::vector<MachinePulse::Part> parts;
    // A collapsed row wants no lines, so `parts` stays empty. Collapsing therefore differs from
    // what was shown and clears the lines below.
    if (hog.parts && page_.expanded_.contains(hog.id)) parts = *hog.parts;
    // The language is compared as well: the same processes read differently after a change of
    // language, and comparing the parts alone would leave the old words standing.
    if (parts == shownParts_ && L10n::current() == partsLanguage_) return;
    shownParts_ = parts;
    partsLanguage_ = L10n::current();
    ViewParts::clear(parts_);
    if (!parts.empty()) {
      for (const auto& part : parts) {
        auto* line = new QHBoxLayout;
        line->addWidget(ViewParts::label(MemoryPageRules::partLine(part), 11, Palette::whiteAt(0.6)));
        line->addStretch(1);
        line->addWidget(
            ViewParts::label(MemoryFormat::stringFromKibibytes(part.memoryKB), 11, Palette::whiteAt(0.6)));
        parts_->addLayout(line);
      }
    }
  }

  const MachinePulse::Hog& hog() const { return hog_; }
  bool actionsBeside() const { return placement_->beside(); }
  // Asks for no more than the texts or the buttons' own line need. With the buttons counted beside
  // the texts the row could not become narrow enough for place() to move them down.
  QSize minimumSizeHint() const override {
    return {placement_->leastWidth(*layout(), 32), QWidget::minimumSizeHint().height()};
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Only a program with a list of processes can be opened. An enabled button keeps its own
    // press, so using Quit or Restart does not open or close the row.
    if (event->button() == Qt::LeftButton && hog_.parts) page_.toggle(hog_.id);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    fit();
  }

 private:
  // Icon, name line, bar, amount and buttons side by side, each at its full width.
  void fit() {
    // With none of the three buttons shown the layout asks for no width, and the gap before the
    // buttons falls away too.
    const int actions = actions_->sizeHint().width();
    // For a name line of 150 and buttons of 140 this gives 22 + 150 + 80 + 72 + 140 + 40 = 504;
    // without buttons it is 22 + 150 + 80 + 72 + 30 = 354. The tens are the spacing set on the
    // row, four gaps or three.
    const int need = icon_->width() + nameLineWidth(*name_, *count_, *this, 4) + bar_->width() + amount_->width() +
                     (actions > 0 ? actions + 4 * 10 : 3 * 10);
    placement_->place(width(), need);
  }

  MemoryPage& page_;
  std::optional<ActionsBesideOrBelow> placement_;
  MachinePulse::Hog hog_;
  std::optional<bool> iconOfApplication_;  // what the icon shows
  std::vector<MachinePulse::Part> shownParts_;
  Language partsLanguage_ = L10n::current();
  QLabel* icon_;
  ElidedLabel* name_;
  QLabel* count_;
  QLabel* detail_;
  Bar* bar_;
  QLabel* amount_;
  Actions* actions_;
  QVBoxLayout* parts_;
};

// One program worth a restart: its name, why, its memory and its buttons (Restart emphasized),
// the buttons under the texts when the row has no room for them beside the name.
class MemoryPage::SuspectRow : public QWidget {
 public:
  explicit SuspectRow(MemoryPage& page) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    name_ = new ElidedLabel(Qt::ElideMiddle);
    name_->setObjectName("suspectName");
    ViewParts::setLabelStyle(*name_, 14, Palette::white, QFont::Medium);
    sentence_ = ViewParts::label("", 11, Palette::whiteAt(0.65), QFont::Normal, true);
    text->addWidget(name_);
    text->addWidget(sentence_);
    row->addLayout(text, 1);
    amount_ = ViewParts::label("", 13, Palette::whiteAt(0.9));
    row->addWidget(amount_, 0, Qt::AlignTop);
    actions_ = new Actions(page, true);
    row->addWidget(actions_, 0, Qt::AlignTop);
    column->addLayout(row);
    auto* below = new QHBoxLayout;
    below->addStretch(1);
    column->addLayout(below);
    placement_.emplace(*row, *below, *actions_);
  }

  // `program`: the listed program the suspect is, for its buttons; none hides them.
  void set(const MemorySuspect& suspect, const MachinePulse::Hog* program) {
    // A name may be cut in the middle to fit the row, so the tooltip carries it whole.
    setText(name_, suspect.name);
    name_->setToolTip(Paint::text(suspect.name));
    setText(sentence_, suspect.text());
    setFigure(amount_, MemoryFormat::stringFromKibibytes(suspect.memoryKB));
    actions_->setVisible(program != nullptr);
    // Without a program the buttons keep the last one they had, but they are hidden, and
    // refreshPrograms() passes over hidden ones.
    if (program) actions_->set(*program);
    fit();
  }
  Actions* actions() const { return actions_; }
  bool actionsBeside() const { return placement_->beside(); }
  QSize minimumSizeHint() const override {
    // The indent is 0 here, as the line under the texts has no left margin in this row.
    return {placement_->leastWidth(*layout(), 0), QWidget::minimumSizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    fit();
  }

 private:
  void fit() {
    // A hidden widget still reports a size hint, so the buttons' width is counted only while they
    // are switched on.
    const int actions = actions_->isVisibleTo(this) ? actions_->sizeHint().width() : 0;
    placement_->place(width(), name_->sizeHint().width() + 10 + amount_->sizeHint().width() +
                                   (actions > 0 ? 10 + actions : 0));
  }

  ElidedLabel* name_;
  QLabel* sentence_;
  QLabel* amount_;
  Actions* actions_;
  std::optional<ActionsBesideOrBelow> placement_;
};

MemoryPage::MemoryPage(PageModels& models, std::function<void(const MainPage&)> open, QWidget* parent)
    : QScrollArea(parent), models_(models), open_(std::move(open)) {
  setObjectName("memoryPage");
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Whatever is wider than the viewport cannot be scrolled to. The rows therefore keep their least
  // width small and move their buttons down instead of widening the page.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 40, 28, 24);
  column->setSpacing(16);
  column->addWidget(header());
  // Before the first reading: only the progress indicator, 60 points under the header.
  spinner_ = new QWidget;
  auto* spinnerRow = new QHBoxLayout(spinner_);
  spinnerRow->setContentsMargins(0, 60, 0, 0);
  spinnerRow->addStretch(1);
  spinnerRow->addWidget(ViewParts::spinner(200));
  spinnerRow->addStretch(1);
  column->addWidget(spinner_);

  // One widget around all the cards, so that refresh() can change between the progress indicator
  // and the cards with a single switch.
  cards_ = new QWidget;
  auto* cards = new QVBoxLayout(cards_);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(16);
  cards->addWidget(banner());
  cards->addWidget(breakdownCard());
  cards->addWidget(trendCard());
  cards->addWidget(suspectsCard());
  cards->addWidget(programsCard());
  cards->addWidget(swapExplainer());
  column->addWidget(cards_);
  column->addStretch(1);
  setWidget(content);
  WindowPage::styleScrolling(*this);

  // The subscriptions follow after all parts are built, because refresh() and refreshPrograms()
  // write to labels in nearly every card. The call of refresh() below then shows what the model
  // already knows instead of waiting for its next change.
  modelSubscription_ = models_.memoryModel().subscribe([this] { refresh(); });
  pulseSubscription_ = models_.systemPulse().subscribe([this] { refreshPrograms(); });
  refresh();
}

MemoryPage::~MemoryPage() {
  // The flags tell whether a start or a hold is still open, so each is ended once even if the page
  // goes while it is shown or while a sheet is up. An open sheet is deleted later, but its
  // destroyed signal no longer reaches this page by then, so the pulse must be released here. The
  // models have to outlive the page.
  if (onScreen_) models_.memoryModel().stop();
  if (pulseHeld_) models_.systemPulse().release();
  models_.memoryModel().unsubscribe(modelSubscription_);
  models_.systemPulse().unsubscribe(pulseSubscription_);
  if (sheet_) sheet_->deleteLater();
}

void MemoryPage::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // A show event can come again without a hide event between, so the flag keeps starts and stops
  // of the model in pairs.
  if (onScreen_) return;
  onScreen_ = true;
  models_.memoryModel().start();
}

void MemoryPage::hideEvent(QHideEvent* event) {
  QScrollArea::hideEvent(event);
  if (!onScreen_) return;
  onScreen_ = false;
  models_.memoryModel().stop();
}

// ---- Header, banner, breakdown and swap ---------------------------------------------------

QWidget* MemoryPage::header() {
  // Like the cards, the header is built without a parent and gets one when the constructor adds it
  // to a layout. The verdict stays empty until refresh() fills it.
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  row->addWidget(new IconTile("memorychip.fill", Palette::green, 44), 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  titles->addWidget(ViewParts::label(ostrel::tr("Memory"), 22, Palette::white, QFont::DemiBold));
  verdict_ = ViewParts::label("", 13, Palette::whiteAt(0.65), QFont::Normal, true);
  verdict_->setObjectName("memoryVerdict");
  titles->addWidget(verdict_);
  row->addLayout(titles, 1);
  return box;
}

QWidget* MemoryPage::banner() {
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addWidget(ViewParts::symbol("externaldrive.fill.badge.exclamationmark", 18, Palette::red), 0,
                 Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  text->addWidget(
      ViewParts::label(ostrel::tr("Swap has no room to grow"), 13, Palette::white, QFont::DemiBold));
  bannerText_ = ViewParts::label("", 11, Palette::whiteAt(0.7), QFont::Normal, true);
  text->addWidget(bannerText_);
  row->addLayout(text, 1);
  auto* free = new PillButton(Paint::text(ostrel::tr("Free disk space")), true, Palette::red);
  connect(free, &QAbstractButton::clicked, this, [this] { open_(MainPage::disk(DiskPage::home())); });
  row->addWidget(free, 0, Qt::AlignVCenter);
  banner_ = new GlassPanel(14, false);
  banner_->setObjectName("swapBlockedBanner");
  row->setContentsMargins(14, 14, 14, 14);
  banner_->setLayout(row);
  // The selector uses the panel's object name, so the outline does not spread to the labels and
  // the button inside. The name set above and the one in the style sheet must stay the same.
  banner_->setStyleSheet(
      QStringLiteral("#swapBlockedBanner { border: 1px solid rgba(255,69,58,0.5); border-radius: 14px; }"));
  return banner_;
}

QWidget* MemoryPage::breakdownCard() {
  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  auto* figures = new QHBoxLayout;
  used_ = ViewParts::label("", 30, Palette::white, QFont::Bold);
  used_->setObjectName("memoryUsed");
  usedOf_ = ViewParts::label("", 13, Palette::whiteAt(0.6));
  // The large figure and the small text after it share a baseline, so their different sizes still
  // read as one line.
  figures->addWidget(used_, 0, Qt::AlignBaseline);
  figures->addWidget(usedOf_, 0, Qt::AlignBaseline);
  figures->addStretch(1);
  pill_ = ViewParts::label("", 11, Palette::green, QFont::DemiBold);
  pill_->setObjectName("pressurePill");
  figures->addWidget(pill_, 0, Qt::AlignVCenter);
  column->addLayout(figures);
  bar_ = new MemoryBarWidget;
  column->addWidget(bar_);
  legend_ = new AdaptiveGrid(150, 10, 1, AdaptiveGrid::Layout::adaptive);
  column->addWidget(legend_);
  return card(column);
}

// Rebuilds the legend only when the set or order of its entries changes. With the same ids it
// returns at once and refresh() just writes new amounts into the labels kept here.
void MemoryPage::followLegend(const std::vector<MemoryPageRules::Slice>& slices, bool swap) {
  std::vector<std::string> ids;
  for (const auto& slice : slices) ids.push_back(slice.id);
  // Swap is no slice of the bar but takes part in the comparison under an id of its own, so its
  // coming or going rebuilds the legend.
  if (swap) ids.push_back("swap");
  if (ids == legendIds_) return;
  legendIds_ = ids;
  // The kept pointers belong to the old entries, which setItems() replaces below, so they are
  // dropped first and collected anew.
  legendValues_.clear();
  swapValue_ = nullptr;
  std::vector<QWidget*> items;
  // Builds one entry from its mark and title and returns the empty label for its amount. The
  // caller keeps that label, while the box around it joins the list for the grid.
  auto item = [&](QWidget* mark, const std::string& title) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->addWidget(ViewParts::label(title, 11, Palette::whiteAt(0.6)));
    auto* value = ViewParts::label("", 13, Palette::white);
    text->addWidget(value);
    row->addLayout(text, 1);
    items.push_back(box);
    return value;
  };
  for (const auto& slice : slices) {
    auto* dot = new QLabel;
    dot->setFixedSize(8, 12);
    // The pixmap has twice the label's 8 by 12 points, for sharp edges on dense screens. The
    // circle fills the lower 16 of 24 pixels, so the dot is 8 points across and sits 4 points
    // down, beside the title's line.
    QPixmap pixmap(16, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Paint::color(slice.color));
    painter.drawEllipse(QRectF(0, 8, 16, 16));
    // Painting has to end before the pixmap is handed to the label. The ratio is set only
    // afterwards, so the coordinates above are plain pixels.
    painter.end();
    pixmap.setDevicePixelRatio(2.0);
    dot->setPixmap(pixmap);
    // Amount labels are kept in the order of the slices; refresh() pairs the two by index.
    legendValues_.push_back(item(dot, slice.title));
  }
  if (swap) swapValue_ = item(ViewParts::symbol("externaldrive", 11, Palette::yellow), ostrel::tr("Swap"));
  legend_->setItems(std::move(items));
}

QWidget* MemoryPage::swapExplainer() {
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  auto* toggle = new QToolButton;
  explainerToggle_ = toggle;
  toggle->setCheckable(true);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setArrowType(Qt::RightArrow);
  toggle->setStyleSheet(
      QStringLiteral("QToolButton { color: white; border: none; font-size: 13px; font-weight: 600; }"));
  column->addWidget(toggle);
  auto* body = new QWidget;
  auto* lines = new QVBoxLayout(body);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(8);
  // As many lines as the longest explanation has; each reading fills them.
  for (int line = 0; line < 3; ++line) {
    explainerLines_.push_back(ViewParts::label("", 11, Palette::whiteAt(0.7), QFont::Normal, true));
    lines->addWidget(explainerLines_.back());
  }
  swapSinceStartup_ = ViewParts::label("", 11, Palette::whiteAt(0.5), QFont::Normal, true);
  lines->addWidget(swapSinceStartup_);
  // Starts folded, in step with the right-pointing arrow and the unchecked button. From then on
  // the toggled signal changes the text and the arrow together.
  body->setVisible(false);
  column->addWidget(body);
  connect(toggle, &QToolButton::toggled, body, [toggle, body](bool on) {
    body->setVisible(on);
    toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
  });
  return card(column);
}

// ---- Trend and suspects -------------------------------------------------------------------

QWidget* MemoryPage::trendCard() {
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  trendTitle_ = ViewParts::label(ostrel::tr("Memory"), 13, Palette::white, QFont::DemiBold);
  header->addWidget(trendTitle_);
  header->addStretch(1);
  span_ = new SegmentedPicker({QStringLiteral("1h"), QStringLiteral("6h"), QStringLiteral("24h")}, 1, 130);
  span_->setAccessibleName(Paint::text(ostrel::tr("Time span")));
  // Index 0, 1 and 2 stand for 1, 6 and 24 hours. setHours() holds the reverse of this mapping, so
  // a new span has to be added in both places.
  span_->onChange = [this](int index) { setHours(index == 0 ? 1 : index == 1 ? 6 : 24); };
  header->addWidget(span_);
  column->addLayout(header);
  trendBox_ = new QWidget;
  auto* chart = new QVBoxLayout(trendBox_);
  chart->setContentsMargins(0, 0, 0, 0);
  trend_ = new MemoryTrendChart;
  trend_->setObjectName("memoryTrend");
  chart->addWidget(trend_);
  chart->addWidget(
      ViewParts::label(ostrel::tr("Shaded: memory pressure was high. Dashed line: installed memory."), 10,
                       Palette::whiteAt(0.45)));
  column->addWidget(trendBox_);
  trendPlaceholder_ =
      ViewParts::label(ostrel::tr("Ostrel records memory once a minute; the chart fills in as it does."), 11,
                       Palette::whiteAt(0.5), QFont::Normal, true);
  // The placeholder takes the place of the whole chart box; refresh() shows one of the two
  // depending on whether there is a trend to draw.
  trendPlaceholder_->setContentsMargins(0, 20, 0, 20);
  column->addWidget(trendPlaceholder_);
  return card(column);
}

QWidget* MemoryPage::suspectsCard() {
  auto* column = new QVBoxLayout;
  column->setSpacing(10);
  auto* title = new QHBoxLayout;
  title->setSpacing(6);
  title->addWidget(ViewParts::symbol("arrow.triangle.2.circlepath", 13, Palette::orange));
  title->addWidget(ViewParts::label(ostrel::tr("Worth a restart"), 13, Palette::orange, QFont::DemiBold));
  title->addStretch(1);
  column->addLayout(title);
  suspectRows_ = new QVBoxLayout;
  suspectRows_->setSpacing(10);
  column->addLayout(suspectRows_);
  suspects_ = card(column);
  suspects_->setObjectName("suspectsCard");
  return suspects_;
}

// ---- Programs -------------------------------------------------------------------------------

QWidget* MemoryPage::programsCard() {
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  auto* title = new QHBoxLayout;
  title->setSpacing(10);
  title->addWidget(ViewParts::label(ostrel::tr("Programs by memory"), 13, Palette::white, QFont::DemiBold), 0,
                   Qt::AlignTop);
  // The note beside the title keeps to the right and wraps where the card is narrow.
  auto* counted = ViewParts::label(ostrel::tr("helpers and pages counted with their app"), 11,
                                   Palette::whiteAt(0.45), QFont::Normal, true);
  counted->setObjectName("programsCounted");
  counted->setAlignment(Qt::AlignRight | Qt::AlignTop);
  title->addWidget(counted, 1);
  column->addLayout(title);
  programsNote_ = ViewParts::label("", 13, Palette::secondary, QFont::Normal, true);
  programsNote_->setObjectName("programsNote");
  column->addWidget(programsNote_);
  rows_.layout()->setSpacing(0);
  column->addLayout(rows_.layout());
  auto* more = new QPushButton;
  more->setFlat(true);
  more->setCursor(Qt::PointingHandCursor);
  more->setStyleSheet(
      QStringLiteral("QPushButton { color: rgb(10,132,255); border: none; font-size: 11px;"
                     " text-align: left; padding: 0; }"));
  // The button turns the present choice round. Its words, and whether it is there at all, come
  // from refreshPrograms(), which setShowAll() calls.
  connect(more, &QPushButton::clicked, this, [this] { setShowAll(!showAll_); });
  showAllButton_ = more;
  column->addWidget(more, 0, Qt::AlignLeft);
  // Taken by reference, so the loop fills the member array itself. refreshPrograms() relies on the
  // order of the three: quit problem, restart problem, feedback.
  for (QLabel*& message : messages_) {
    message = ViewParts::label("", 11, Palette::whiteAt(0.7), QFont::Normal, true);
    column->addWidget(message);
  }
  return card(column);
}

void MemoryPage::toggle(const std::string& id) {
  // erase() returns 0 when the id was not there, which means the row was collapsed, so it is
  // expanded now. `id` can refer to the clicked row's own hog_, which the refresh assigns anew, so
  // it is used only before that call.
  if (!expanded_.erase(id)) expanded_.insert(id);
  refreshPrograms();
}

void MemoryPage::setShowAll(bool on) {
  showAll_ = on;
  refreshPrograms();
}

void MemoryPage::setHours(int hours) {
  hours_ = hours;
  // 1 gives index 0, 6 gives index 1, and any other number of hours falls to the last segment.
  const int index = hours == 1 ? 0 : hours == 6 ? 1 : 2;
  // The picker is moved only when it stands elsewhere. A call for a span it already shows does not
  // choose that span a second time.
  if (span_->chosen() != index) span_->choose(index);
  refresh();
}

void MemoryPage::confirmQuit(const MachinePulse::Hog& hog) {
  // The callback gives the list a chance to show the freed memory without waiting for the model's
  // ordinary rhythm.
  holdPulse(ProgramSheet::quit(models_, hog, window(), [this] { resample(); }));
}

void MemoryPage::confirmRestart(const MachinePulse::Hog& hog) {
  holdPulse(ProgramSheet::restart(models_, hog, window(), [this] { resample(); }));
}

// The page shows nothing of the live pulse's readings, only the state of its actions, which it
// publishes as they change. A quit or restart compares the machine before it with the machine
// after it, and the reading before must be fresh: the pulse reads while a sheet is open, from the
// moment it opens (a first reading at once) until it closes.
void MemoryPage::holdPulse(ConfirmSheet* sheet) {
  sheet_ = sheet;
  // Without a sheet there is nothing whose end could release the pulse, so it is not held either.
  if (sheet == nullptr) return;
  if (!pulseHeld_) {
    pulseHeld_ = true;
    models_.systemPulse().hold();
  }
  // The latest sheet decides when the pulse is released. If a second opens before the first is
  // destroyed, no second hold is taken and the address moves on; the end of the first is then
  // passed over, and the end of the second releases the one hold.
  pulseSheet_ = sheet;
  // Compared by address only: while it is destroyed the sheet is no longer a ConfirmSheet.
  connect(sheet, &QObject::destroyed, this, [this](QObject* gone) {
    if (!pulseHeld_ || gone != pulseSheet_) return;  // a later sheet holds it on
    pulseHeld_ = false;
    pulseSheet_ = nullptr;
    models_.systemPulse().release();
  });
}

void MemoryPage::resample() {
  // Three samples spread over 20 seconds, because a program may take a while to end or to come
  // back and one early reading could miss it. The timers belong to the page, so none of them fires
  // after it is gone.
  for (const int seconds : {2, 8, 20}) {
    QTimer::singleShot(seconds * 1000, this, [this] { models_.memoryModel().sample(); });
  }
}

// ---- Refreshing -------------------------------------------------------------------------------

void MemoryPage::refresh() {
  const MemoryModel& model = models_.memoryModel();
  // Empty until the first reading. The cards then stay hidden and the progress indicator stands in
  // their place, while the verdict is written in both cases.
  const auto& breakdown = model.breakdown();
  setText(verdict_, MemoryPageRules::verdict(breakdown));
  spinner_->setVisible(!breakdown);
  cards_->setVisible(breakdown.has_value());
  if (breakdown) {
    const MemoryBreakdown& b = *breakdown;
    banner_->setVisible(b.swapBlocked());
    // The text is filled even while the banner is hidden, when the free space may not be known, so
    // 0 stands in for a missing value.
    setText(bannerText_,
            ostrel::tr(
                "When memory is short macOS writes some of it to the disk. With only %1$@ free, that fails "
                "and macOS asks you to force quit apps, even ones using little memory.",
                ByteFormat::string(b.diskFree.value_or(0))));
    // Used memory is the sum of applications, wired and compressed: 4, 2 and 1 GB show as 7 GB.
    // Whatever else the bar may show is not counted as used.
    setFigure(used_, MemoryFormat::string(b.app + b.wired + b.compressed));
    setText(usedOf_, ostrel::tr("used of %1$@", MemoryFormat::string(b.total)));
    const auto pill = MemoryPageRules::pressurePill(b);
    setText(pill_, pill.text);
    const QColor color = Paint::color(pill.color);
    const QString pillStyle = QStringLiteral(
                                  "color: %1; background: rgba(%2,%3,%4,0.18); border-radius: 9px;"
                                  " padding: 3px 8px; font-size: 11px; font-weight: 600;")
                                  .arg(color.name())
                                  .arg(color.red())
                                  .arg(color.green())
                                  .arg(color.blue());
    // A new style sheet polishes the label again and repaints it: only when the colour changes.
    if (pill_->styleSheet() != pillStyle) pill_->setStyleSheet(pillStyle);
    const auto slices = MemoryPageRules::slices(b);
    bar_->setSlices(slices);
    const auto swap = MemoryPageRules::swapValue(b);
    // Must come before the loop below, which writes into the labels by index; this call makes them
    // match the slices of the present reading.
    followLegend(slices, swap.has_value());
    for (size_t i = 0; i < slices.size() && i < legendValues_.size(); ++i) {
      setFigure(legendValues_[i], MemoryFormat::string(slices[i].bytes));
      // The tooltip goes on the box around the entry, so that it also appears over the dot and the
      // title and not just over the amount.
      legendValues_[i]->parentWidget()->setToolTip(Paint::text(slices[i].help));
    }
    if (swap && swapValue_) {
      setText(swapValue_, swap->text);
      ViewParts::setLabelStyle(*swapValue_, 13, swap->color);
    }
    const auto explainer = MemoryPageRules::explainer(b);
    const QString toggleText = Paint::text(explainer.title);
    if (explainerToggle_->text() != toggleText) explainerToggle_->setText(toggleText);
    // Goes over all the labels and not just the lines at hand, so an explanation of two lines
    // hides the third, which may still hold words from an earlier reading.
    for (size_t i = 0; i < explainerLines_.size(); ++i) {
      explainerLines_[i]->setVisible(i < explainer.lines.size());
      if (i < explainer.lines.size()) setText(explainerLines_[i], explainer.lines[i]);
    }
    swapSinceStartup_->setVisible(explainer.swapCounters);
    if (explainer.swapCounters)
      setText(swapSinceStartup_, MemoryPageRules::swapSinceStartup(b, HostFigures::pageSize()));
  }
  // Trend, suspects and programs are brought up to date even before the first breakdown, so they
  // are filled in when the cards first appear. The records are picked anew at each refresh because
  // the chosen span ends at the present time.
  const auto records = MemoryPageRules::trendRecords(model.day(), hours_, currentDate());
  const auto trend = MemoryPageRules::trend(records, breakdown);
  setText(trendTitle_, MemoryPageRules::trendTitle(trend));
  trendBox_->setVisible(trend.has_value());
  trendPlaceholder_->setVisible(!trend);
  if (trend) trend_->setTrend(*trend);
  // The suspects come first because refreshPrograms() also goes over their rows to renew the
  // buttons, and those rows should already match the new list.
  refreshSuspects();
  refreshPrograms();
}

void MemoryPage::refreshSuspects() {
  const auto& suspects = models_.memoryModel().suspects();
  suspects_->setVisible(!suspects.empty());
  std::vector<std::string> ids;
  for (const auto& suspect : suspects) ids.push_back(suspect.id);
  // The order counts too: the same programs in another order give new rows, so that row i goes
  // with suspect i in the loop below. While the ids stay the same the rows are kept and only
  // filled anew.
  if (ids != suspectIds_) {
    ViewParts::clear(suspectRows_);
    // Cleared together with the layout, as its pointers lead to the rows just removed and
    // refreshPrograms() would otherwise still use them.
    suspectActions_.clear();
    for (size_t index = 0; index < suspects.size(); ++index) {
      auto* row = new SuspectRow(*this);
      suspectRows_->addWidget(row);
      suspectActions_.push_back(row);
    }
    suspectIds_ = ids;
  }
  const auto& programs = models_.memoryModel().programs();
  for (size_t i = 0; i < suspects.size(); ++i) {
    const auto& suspect = suspects[i];
    // Searched among all the programs of the model and not just those listed on the page, so a
    // suspect has its buttons even while the list is shortened.
    const auto program = std::find_if(programs.begin(), programs.end(),
                                      [&](const MachinePulse::Hog& hog) { return hog.id == suspect.id; });
    // The pointer leads into the model's own list and serves only for this call; the buttons keep
    // a copy of the program.
    suspectActions_[i]->set(suspect, program != programs.end() ? &*program : nullptr);
  }
}

void MemoryPage::refreshPrograms() {
  const MemoryModel& model = models_.memoryModel();
  const auto shown = MemoryPageRules::shown(model.programs(), showAll_);
  std::vector<std::string> ids;
  for (const auto& hog : shown) ids.push_back(hog.id);
  // Brings the rows in line with the shown ids before rows_.at() is asked for them below.
  rows_.keep(ids, [this] { return new ProgramRow(*this); });
  // Taken from all programs, not just the shown ones, so the bars keep one scale when the list is
  // opened or shortened.
  const double top = MemoryPageRules::top(model.programs());
  for (const auto& hog : shown) rows_.at(hog.id).set(hog, top);
  // A quit or restart under way changes the titles of the suspects' buttons as well, and a change
  // of the pulse does not run refreshSuspects(). The program stays as it was; giving it back to
  // its own buttons makes them read the pulse again.
  for (SuspectRow* row : suspectActions_) {
    if (row->actions()->isVisibleTo(row)) row->actions()->set(row->actions()->hog());
  }
  const auto note = MemoryPageRules::programsNote(model.sampled(), model.memoryRead(), model.programs().size());
  programsNote_->setVisible(note.has_value());
  if (note) setText(programsNote_, *note);
  const auto more = MemoryPageRules::showAllTitle(model.programs().size(), showAll_);
  showAllButton_->setVisible(more.has_value());
  if (more) showAllButton_->setText(Paint::text(*more));
  const SystemPulse& pulse = models_.systemPulse();
  // In the order of messages_, which pairs with this array by index. A problem that is over has no
  // text any more, and its label is hidden.
  const std::optional<std::string> texts[] = {pulse.quitProblem(), pulse.restartProblem(),
                                              pulse.actionFeedback()};
  for (size_t i = 0; i < 3; ++i) {
    messages_[i]->setVisible(texts[i].has_value());
    // They name programs, whose names may be one unbroken command line.
    if (texts[i]) messages_[i]->setText(Paint::breakable(*texts[i]));
  }
}

}  // namespace ostrel
