/*
 * Builds the page's fixed widgets once in the constructor, then refills them from the models. A
 * change in either the space overview model or the disk model runs refresh(), which sets the
 * header, the capacity bar and the notes through SpaceOverviewRules and ends in refreshRows() for
 * the list. A Row keeps a copy of its entry and reports clicks to the page, whose open_ set
 * decides which rows are expanded. Show and hide events start and leave the measurement, paired
 * through onScreen_, and the destructor ends both subscriptions because their callbacks hold a
 * pointer to the page.
 */
#include "OstrelApp/Widgets/Disk/DiskOverviewView.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Models/Space/SpaceOverviewRules.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Disk/DiskParts.h"
#include "OstrelApp/Widgets/Support/ClockText.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// The date of the last measurement in the locale of the language in force: the abbreviated date
// and the short time.
std::string formatDate(Date date) {
  const QLocale locale = ClockText::locale();
  // Qt counts in milliseconds here. Scaling before the cast keeps a fraction of a second: 1.5
  // gives 1500, where casting first would give 1000.
  const QDateTime moment = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970(date) * 1000));
  return (locale.toString(moment.date(), QLocale::ShortFormat) + " " +
          locale.toString(moment.time(), QLocale::ShortFormat))
      .toStdString();
}

QLabel* caption(Rgba color) {
  return ViewParts::label("", 11, color, QFont::Normal, true);
}

// A row's share of the used space: a 4-point rounded bar in the accent colour at 60 %.
class ShareBar : public QWidget {
 public:
  ShareBar() { setFixedHeight(4); }
  void set(std::int64_t bytes, std::int64_t scale) {
    bytes_ = bytes;
    scale_ = scale;
    // update() only queues a repaint, so several changes in one turn of the event loop cost one
    // paint.
    update();
  }
  // Worked out from the current width at paint time, so a resized row needs no new set().
  double filled() const { return SpaceOverviewRules::rowBarWidth(bytes_, scale_, width()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Paint::color(Palette::accent.withAlpha(0.6)));
    painter.drawRoundedRect(QRectF(0, 0, filled(), height()), 2, 2);
  }

 private:
  std::int64_t bytes_ = 0;
  // Starts at 1 so that a bar painted before the first set() does not hand rowBarWidth() a scale
  // of zero.
  std::int64_t scale_ = 1;
};

}  // namespace

// The disk's capacity: a 12-point track with the used share over it, red above 95 %, orange above
// 85 %, else the accent colour.
class DiskOverviewView::CapacityBar : public QWidget {
 public:
  CapacityBar() {
    setObjectName("capacityBar");
    setFixedHeight(12);
  }
  void set(double fraction) {
    fraction_ = fraction;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Paint::color(Palette::secondary.withAlpha(0.15)));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
    // With nothing used, or before the first set(), only the track is drawn.
    if (fraction_ <= 0) return;
    painter.setBrush(Paint::color(SpaceOverviewRules::usedColor(fraction_)));
    // The fill is the fraction of the current width: 0.5 on a bar 700 wide paints 350 over the
    // track.
    painter.drawRoundedRect(QRectF(0, 0, fraction_ * width(), height()), 5, 5);
  }

 private:
  double fraction_ = 0;
};

// One row of the list: its header line (a button that opens its sub-rows when it has some), the
// share bar, the incomplete-measurement caption, the note, the suggested step, the way to the
// cleanup, and the sub-rows while open.
class DiskOverviewView::Row : public QWidget {
 public:
  // Creates the widgets without content; refreshRows() calls set() right after making a row. The
  // click handlers read entry_ when they run, so they follow the latest set() and need no
  // reconnecting.
  explicit Row(DiskOverviewView& page) : page_(page) {
    setObjectName("overviewRow");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(6);
    header_ = new QPushButton;
    header_->setObjectName("rowHeader");
    header_->setFlat(true);
    header_->setStyleSheet("QPushButton { border: none; background: transparent; text-align: left; }");
    // The layout sits on the button itself, so the chevron, the heading and the size are its
    // children and the whole line acts as one button.
    auto* line = new QHBoxLayout(header_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    chevron_ = new QLabel;
    chevron_->setFixedWidth(12);
    line->addWidget(chevron_);
    // A heading as long as "Tool and agent folders in your home (~/.codex, ~/.cache …)" wraps in a
    // narrow window, and the header grows with it.
    title_ = ViewParts::label("", 14, Palette::white, QFont::Normal, true);
    line->addWidget(title_, 1);
    size_ = ViewParts::label("", 14, Palette::white);
    size_->setObjectName("rowSize");
    line->addWidget(size_);
    header_->setMinimumHeight(22);
    // A button keeps the height of one line of text; this one takes what its wrapped heading needs.
    QSizePolicy grows = header_->sizePolicy();
    grows.setVerticalPolicy(QSizePolicy::Minimum);
    grows.setHeightForWidth(true);
    header_->setSizePolicy(grows);
    connect(header_, &QPushButton::clicked, this, [this] {
      // A row without children ignores the click. The row does not flip its own state: toggle()
      // changes the page's open_ set, and the new state comes back through set().
      if (!entry_.children.empty()) page_.toggle(entry_.id);
    });
    column->addWidget(header_);

    auto* indented = new QVBoxLayout;
    // The 20 on the left is the chevron's width of 12 plus the header's spacing of 8, which lines
    // these parts up under the heading.
    indented->setContentsMargins(20, 0, 0, 0);
    indented->setSpacing(6);
    bar_ = new ShareBar;
    indented->addWidget(bar_);
    locations_ = caption(Palette::orange);
    indented->addWidget(locations_);
    note_ = caption(Palette::secondary);
    indented->addWidget(note_);
    action_ = new ElidedLabel(Qt::ElideMiddle);
    action_->setObjectName("rowAction");
    // Lets the user select and copy the step, which may be a command to run.
    action_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    indented->addWidget(action_);
    cleanup_ = DiskParts::pill("");
    cleanup_->setObjectName("cleanupRoute");
    connect(cleanup_, &QAbstractButton::clicked, this, [this] {
      // The route is looked up from the id at each click, the same lookup that decides in set()
      // whether the button shows, so no category has to be stored. Without a route the click does
      // nothing.
      if (const auto route = SpaceOverviewRules::cleanupRoute(entry_.id)) page_.openCleanup_(route->category);
    });
    indented->addWidget(cleanup_, 0, Qt::AlignLeft);
    children_ = new QVBoxLayout;
    children_->setSpacing(4);
    indented->addLayout(children_);
    column->addLayout(indented);
  }

  // Updates the row in place and may be called on every refresh. The parts with no content are
  // hidden and keep their old text, which is replaced before they show again.
  void set(const SpaceOverview::Entry& entry, bool expanded, std::int64_t scale, bool cleanupDisabled) {
    // Must be worked out before entry_ and expanded_ are overwritten below, or it would compare
    // the new values with themselves. A new row starts collapsed with no children, so a first call
    // with the same state builds nothing.
    const bool childrenChanged = entry.children != entry_.children || expanded != expanded_;
    entry_ = entry;
    expanded_ = expanded;
    chevron_->setPixmap(Paint::symbol(SpaceOverviewRules::chevron(entry, expanded), 10,
                                      Paint::color(Palette::secondary), 2.0));
    title_->setText(Paint::wholePaths(entry.title));  // "(/usr)" stays on one line
    const auto size = SpaceOverviewRules::size(entry);
    size_->setText(Paint::text(size.text));
    // Orange marks a size that is only a lower bound.
    ViewParts::setLabelStyle(*size_, 14, size.lowerBound ? Palette::orange : Palette::white);
    if (entry.children.empty()) {
      header_->setCursor(Qt::ArrowCursor);
      header_->setAccessibleName(QString());
    } else {
      header_->setCursor(Qt::PointingHandCursor);
      // The button has no text of its own, since the heading lies in a child label, so a screen
      // reader gets its name from here.
      header_->setAccessibleName(Paint::text(ostrel::tr("Details for %1$@", entry.title)));
      header_->setAccessibleDescription(
          Paint::text(expanded ? ostrel::tr("Expanded") : ostrel::tr("Collapsed")));
    }
    bar_->set(entry.bytes, scale);
    const auto locations = SpaceOverviewRules::locationsCaption(entry);
    locations_->setVisible(locations.has_value());
    if (locations) locations_->setText(Paint::text(*locations));
    note_->setVisible(entry.note.has_value());
    if (entry.note) note_->setText(Paint::text(*entry.note));
    setAction(*action_, entry.action);
    const auto route = SpaceOverviewRules::cleanupRoute(entry.id);
    cleanup_->setVisible(route.has_value());
    if (route) {
      cleanup_->setText(Paint::text(route->label));
      // The new label may need another width, so the layout is told to ask for the size hint
      // again.
      cleanup_->updateGeometry();
    }
    cleanup_->setEnabled(!cleanupDisabled);
    // Comes last because rebuildChildren() reads the entry_ and expanded_ stored above. Skipping
    // it when nothing changed keeps the sub-row widgets alive across refreshes.
    if (childrenChanged) rebuildChildren();
  }

 private:
  // Shared by the row's own step and those of its sub-rows, so both look alike. Without an action
  // the label is hidden and left as it was.
  static void setAction(QLabel& label, const std::optional<std::string>& action) {
    label.setVisible(action.has_value());
    if (!action) return;
    label.setText(Paint::text(SpaceOverviewRules::actionText(*action)));
    ViewParts::setLabelStyle(label, 11, Palette::orange);
    // A command in the fixed-width face, anything else in the application's own (an empty family
    // would let the font system pick its default, a serif face on many desktops).
    QFont font = label.font();
    // The font is read back after setLabelStyle() and only its family is replaced.
    font.setFamily(SpaceOverviewRules::isCommand(*action) ? QStringLiteral("monospace")
                                                          : QApplication::font().family());
    label.setFont(font);
  }

  void rebuildChildren() {
    ViewParts::clear(children_);
    // The old sub-rows are already cleared at this point, so a collapsed row holds no sub-row
    // widgets at all.
    if (!expanded_) return;
    for (const auto& child : entry_.children) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      auto* name = new ElidedLabel(Qt::ElideMiddle);
      name->setText(Paint::text(child.title));
      ViewParts::setLabelStyle(*name, 12, Palette::white);
      QFont font = name->font();
      font.setFamily(QStringLiteral("monospace"));
      name->setFont(font);
      row->addWidget(name, 1);
      if (child.action) {
        auto* action = new ElidedLabel(Qt::ElideMiddle);
        setAction(*action, child.action);
        row->addWidget(action);
      }
      row->addWidget(ViewParts::label(ByteFormat::string(child.bytes), 12, Palette::secondary));
      if (child.path) {
        auto* reveal =
            ViewParts::iconButton("magnifyingglass", 12, Palette::secondary, ostrel::tr("Reveal in Finder"));
        // The handler takes its own copy of the path, because child refers into entry_, which the
        // next set() overwrites.
        const std::string path = *child.path;
        connect(reveal, &QToolButton::clicked, this,
                [this, path] { page_.models_.fileViewer().reveal({path}); });
        row->addWidget(reveal);
      }
      // Adding the filled layout to children_ also gives its widgets this row as their parent.
      children_->addLayout(row);
    }
  }

  DiskOverviewView& page_;
  // The entry of the last set(): the click handlers read it, and the next set() compares its
  // children with the new ones.
  SpaceOverview::Entry entry_;
  bool expanded_ = false;
  QPushButton* header_;
  QLabel* chevron_;
  QLabel* title_;
  QLabel* size_;
  ShareBar* bar_;
  QLabel* locations_;
  QLabel* note_;
  ElidedLabel* action_;
  PillButton* cleanup_;
  QVBoxLayout* children_;
};

// Every section is created here in its final order, and refresh() hides those with nothing to say,
// so a note that appears later still lands in its place.
DiskOverviewView::DiskOverviewView(PageModels& models,
                                   std::function<void(std::optional<CleanCategory>)> openCleanup,
                                   QWidget* parent)
    : QScrollArea(parent),
      models_(models),
      model_(models.spaceOverview()),
      openCleanup_(std::move(openCleanup)) {
  setObjectName("diskOverview");
  auto* outer = new QWidget;
  auto* centring = new QHBoxLayout(outer);
  centring->setContentsMargins(32, 48, 32, 32);
  auto* content = new QWidget;
  content->setMaximumWidth(760);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  // header() also fills subtitle_, measuringControls_, stop_ and measure_, which refresh() writes
  // to.
  column->addWidget(header());

  capacity_ = new QWidget;
  auto* capacity = new QVBoxLayout(capacity_);
  capacity->setContentsMargins(0, 0, 0, 0);
  capacity->setSpacing(6);
  bar_ = new CapacityBar;
  capacity->addWidget(bar_);
  caption_ = ViewParts::label("", 13, Palette::secondary, QFont::Normal, true);
  caption_->setObjectName("capacityCaption");
  capacity->addWidget(caption_);
  column->addWidget(capacity_);

  refreshNote_ = caption(Palette::secondary);
  column->addWidget(refreshNote_);
  // The function runs when the button is pressed, so it sees the overview of that moment. Without
  // an overview, or without a list of unreadable places in it, it gives an empty list.
  unreadable_ = DiskParts::unreadableNotice(models_, &unreadableText_, [this] {
    const auto& overview = model_.overview();
    return overview && overview->unreadable ? *overview->unreadable : std::vector<std::string>{};
  });
  column->addWidget(unreadable_);
  overcount_ = caption(Palette::secondary);
  overcount_->setObjectName("overcount");
  column->addWidget(overcount_);
  stopped_ = ViewParts::label("", 13, Palette::orange, QFont::Normal, true);
  stopped_->setObjectName("stoppedNote");
  column->addWidget(stopped_);

  list_ = new GlassPanel(16, false);
  list_->setObjectName("overviewRows");
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(16, 16, 16, 16);
  rows_->setSpacing(0);
  column->addWidget(list_);
  nothingFinished_ =
      ViewParts::label(ostrel::tr("No folders finished before stopping. Measure again to continue."), 13,
                       Palette::secondary, QFont::Normal, true);
  nothingFinished_->setContentsMargins(0, 12, 0, 0);
  column->addWidget(nothingFinished_);
  measuring_ = new QWidget;
  measuring_->setObjectName("measuringPlaceholder");
  auto* placeholder = new QHBoxLayout(measuring_);
  placeholder->setContentsMargins(0, 20, 0, 0);
  placeholder->setSpacing(8);
  placeholder->addWidget(ViewParts::spinner(40));
  placeholder->addWidget(ViewParts::label(ostrel::tr("Measuring where your disk space is…"), 13,
                                          Palette::secondary, QFont::Normal, true),
                         1);
  column->addWidget(measuring_);
  column->addStretch(1);

  centring->addStretch(1);
  // The stretch of 1000 against 1 on either side gives the content nearly all the width until it
  // reaches its maximum of 760; the rest is then shared by the sides. At an outer width of 1164
  // the margins leave 1100, so about 170 stays free on each side.
  centring->addWidget(content, 1000);
  centring->addStretch(1);
  DiskParts::styleScrolling(*this, outer);
  // Subscribing waits until the widgets exist, since refresh() writes to them.
  subscription_ = model_.subscribe([this] { refresh(); });
  // The disk model matters here because its scanning and cleaning states disable the rows' cleanup
  // buttons.
  diskSubscription_ = models_.disk().subscribe([this] { refresh(); });
  // Fills the page at once instead of waiting for the first change in a model.
  refresh();
}

DiskOverviewView::~DiskOverviewView() {
  // Needed when the page is destroyed while showing: a hide event sent by a base class destructor
  // no longer reaches this class's hideEvent(). If the page was hidden before, onScreen_ is false
  // and leave() is not called twice.
  if (onScreen_) model_.leave();
  model_.unsubscribe(subscription_);
  models_.disk().unsubscribe(diskSubscription_);
}

void DiskOverviewView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // Pairs each measureIfStale() with one leave(): a second show event with no hide between them
  // does nothing.
  if (onScreen_) return;
  onScreen_ = true;
  model_.measureIfStale();
}

void DiskOverviewView::hideEvent(QHideEvent* event) {
  QScrollArea::hideEvent(event);
  if (!onScreen_) return;
  onScreen_ = false;
  model_.leave();
}

// Returns the box for the column and, on the way, sets the members for the subtitle and the
// measure controls. It is meant to be called once, by the constructor; another call would point
// those members at new widgets.
QWidget* DiskOverviewView::header() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(
      ViewParts::label(ostrel::tr("Where your disk space is"), 26, Palette::white, QFont::Bold, true));
  subtitle_ = ViewParts::label("", 13, Palette::secondary, QFont::Normal, true);
  subtitle_->setObjectName("overviewSubtitle");
  titles->addWidget(subtitle_);
  row->addLayout(titles, 1);
  measuringControls_ = new QWidget;
  auto* controls = new QHBoxLayout(measuringControls_);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(8);
  controls->addWidget(ViewParts::spinner(40));
  stop_ = new QPushButton;
  stop_->setObjectName("stopMeasuring");
  connect(stop_, &QPushButton::clicked, this, [this] { model_.stop(); });
  controls->addWidget(stop_);
  row->addWidget(measuringControls_, 0, Qt::AlignTop);
  measure_ = new QPushButton(Paint::symbolIcon("arrow.clockwise", 14, Qt::white, 2.0),
                             Paint::text(ostrel::tr("Measure again")));
  measure_->setObjectName("measureAgain");
  measure_->setIconSize(QSize(14, 14));
  connect(measure_, &QPushButton::clicked, this, [this] { model_.measure(); });
  row->addWidget(measure_, 0, Qt::AlignTop);
  // The two buttons take turns in the same corner, so they share one style. The disabled colour
  // shows on Stop while a stop is under way.
  for (QPushButton* button : {stop_, measure_}) {
    button->setStyleSheet(
        "QPushButton { color: white; background: rgba(255,255,255,0.1); border: 1px solid "
        "rgba(255,255,255,0.15); border-radius: 6px; padding: 4px 10px 4px 8px; }"
        "QPushButton:disabled { color: rgba(255,255,255,0.4); }");
  }
  return box;
}

void DiskOverviewView::toggle(const std::string& id) {
  // erase() returns how many ids it removed: 1 means the row was open and is now closed, 0 means
  // it was closed and is inserted. Ids stay in open_ when the rows are made anew, so an open row
  // comes back open.
  if (!open_.erase(id)) open_.insert(id);
  refreshRows();
}

void DiskOverviewView::refresh() {
  subtitle_->setText(Paint::text(SpaceOverviewRules::subtitle(model_, formatDate)));
  // This line and the next test the same flag in opposite ways, so either the spinner with Stop or
  // the measure button shows.
  measuringControls_->setVisible(model_.measuring());
  measure_->setVisible(!model_.measuring());
  stop_->setText(Paint::text(model_.stopping() ? ostrel::tr("Stopping…") : ostrel::tr("Stop")));
  stop_->setEnabled(!model_.stopping());

  const auto capacity = SpaceOverviewRules::capacity(model_);
  capacity_->setVisible(capacity.has_value());
  if (capacity) {
    bar_->set(SpaceOverviewRules::usedFraction(*capacity));
    caption_->setText(Paint::text(SpaceOverviewRules::capacityCaption(*capacity)));
  }
  auto show = [](QLabel* label, const std::optional<std::string>& text) {
    label->setVisible(text.has_value());
    if (text) label->setText(Paint::text(*text));
  };
  show(refreshNote_, SpaceOverviewRules::refreshNote(model_));
  const auto unreadable = SpaceOverviewRules::unreadableNote(model_);
  // The whole notice is hidden, not just its text, because it also holds an explanation and a
  // button; that is why show() is not used here.
  unreadable_->setVisible(unreadable.has_value());
  if (unreadable) unreadableText_->setText(Paint::text(*unreadable));
  show(overcount_, SpaceOverviewRules::overcountNote(model_));
  show(stopped_, SpaceOverviewRules::stoppedNote(model_));
  refreshRows();
}

void DiskOverviewView::refreshRows() {
  const auto entries = model_.entries();
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  // The comparison includes the order, as the layout shows rows in the order they were added:
  // going from a, b to b, a makes them anew.
  if (ids != rowIDs_) {
    ViewParts::clear(rows_);
    // The map holds plain pointers to the rows in the layout, so both are emptied together.
    rowByID_.clear();
    for (const auto& id : ids) {
      auto* row = new Row(*this);
      // Ids have to be unique within the list: the map keeps one row per id, and only rows found
      // through it receive set().
      rowByID_[id] = row;
      rows_->addWidget(row);
      rows_->addWidget(ViewParts::divider());
    }
    rowIDs_ = ids;
  }
  // One scale for the whole list, so that the bars can be compared with each other.
  const std::int64_t scale = SpaceOverviewRules::rowScale(model_);
  const bool cleanupDisabled = models_.disk().scanning() || models_.disk().cleaning();
  // Runs even when the rows were kept, since sizes and notes change under the same ids. at() finds
  // each entry because the map matches the ids by now.
  for (const auto& entry : entries)
    rowByID_.at(entry.id)->set(entry, open_.contains(entry.id), scale, cleanupDisabled);
  // The list, the stopped message and the spinner are tied to different values of one placeholder,
  // so no two of them show together.
  const auto placeholder = SpaceOverviewRules::placeholder(model_);
  list_->setVisible(placeholder == SpaceOverviewRules::Placeholder::none);
  nothingFinished_->setVisible(placeholder == SpaceOverviewRules::Placeholder::nothingFinished);
  measuring_->setVisible(placeholder == SpaceOverviewRules::Placeholder::measuring);
}

}  // namespace ostrel
