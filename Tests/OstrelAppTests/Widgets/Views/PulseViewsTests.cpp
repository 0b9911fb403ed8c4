#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Widgets/Components/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/Memory/MemoryBarWidget.h"
#include "OstrelApp/Widgets/Memory/MemoryPage.h"
#include "OstrelApp/Widgets/Monitor/OverviewPage.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Pulse/PulseCard.h"

#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "PageGrabs.h"
#include "ViewsFixture.h"

namespace ostrel::testing {
namespace {

constexpr std::int64_t GiB = 1'048'576;  // KiB

MachinePulse::Hog program(const std::string& name, double cpu, std::int64_t kB,
                          std::optional<std::string> app = {}) {
  MachinePulse::Hog hog;
  hog.id = app.value_or("cmd:" + name + "|/srv");
  hog.name = name;
  hog.cpu = cpu;
  hog.memoryKB = kB;
  hog.pids = {700, 701, 702};
  hog.app = app;
  hog.quittable = true;
  return hog;
}

class PulseViewsTest : public ViewsFixture {
 protected:
  PulseViewsTest() {
    MachinePulse& reading = pulseWorld.pulse.next;
    reading.load1 = 12.4;
    reading.cores = 8;
    reading.memory = MachinePulse::Memory::warning;
    reading.swapUsedMB = 2048;
    reading.swapTotalMB = 8192;
    reading.diskFreeBytes = 4'000'000'000;
    auto node = program("node", 153, 700'000);
    node.project = "~/code/api";
    node.owner = "Claude Code";
    auto browser = program("Google Chrome", 60, 5 * GiB, "/Applications/Google Chrome.app");
    browser.parts =
        std::vector<MachinePulse::Part>{{700, "renderer", 3 * GiB, std::nullopt, 40, std::nullopt},
                                        {701, "GPU", GiB, std::nullopt, 20, std::nullopt},
                                        {702, "main", GiB, std::nullopt, 0, std::nullopt}};
    browser.advice = MachinePulse::Advice{
        "restart",
        MachinePulse::sentences("Google Chrome has run for 30 hours.",
                                MachinePulse::restartNote(BrowserSession::Windows::ostrelReopensTabs)),
        5 * GiB, BrowserSession::Windows::ostrelReopensTabs};
    reading.hogs = {node, browser};
    pulseWorld.pulse.clock = [this] { return Date(loop.now()); };

    MemoryBreakdown memory;
    memory.total = 16ull << 30;
    memory.app = 9ull << 30;
    memory.wired = 2ull << 30;
    memory.compressed = 1ull << 30;
    memory.compressedHolds = 3ull << 30;
    memory.cached = 3ull << 30;
    memory.free = 1ull << 30;
    memory.pressure = MachinePulse::Memory::warning;
    memory.swapUsed = 2ull << 30;
    memory.swapFiles = 8ull << 30;
    memory.diskFree = 4'000'000'000;
    pulseWorld.memory = memory;
    for (int i = 0; i < 17; ++i) {
      AgentProcess entry;
      entry.pid = 900 + i;
      entry.uid = realUserId();
      entry.name = "tool" + std::to_string(i);
      entry.executable = "/opt/tool" + std::to_string(i);
      entry.argv = {entry.name};
      entry.rssKB = 2 * GiB - i * 10'000;
      entry.footprintKB = entry.rssKB;
      pulseWorld.table.entries.push_back(entry);
    }
  }

  // The popover as the status item shows it, in `window`: a window that takes the panel's own
  // size; shown, and settled after its first readings.
  PopoverView* showPopover(QWidget& window) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* popover = new PopoverView(*models, false);
    layout->addWidget(popover);
    window.show();
    loop.advance(3);
    settle();
    return popover;
  }
};

TEST_F(PulseViewsTest, ThePulseCardShowsTheReadingAndKeepsItsRowsAcrossReadings) {
  PulseCard card(*models, false);
  card.resize(400, card.sizeHint().height());
  EXPECT_TRUE(texts(card).contains("Checking what this computer is busy with…"));
  card.setActive(true);
  card.setActive(true);
  EXPECT_EQ(models->systemPulse().holders, 1) << "a card counts once";
  loop.run();
  settle();
  const QString shown = texts(card);
  EXPECT_TRUE(shown.contains("Memory is running out")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("Check Google Chrome's pages first"));
  EXPECT_TRUE(shown.contains("api · started by Claude Code"));
  EXPECT_TRUE(
      shown.contains("\u00D7"
                     "3"))
      << "a program of three processes that is no application";
  EXPECT_TRUE(shown.contains("page 3.0 GiB · GPU 1.0 GiB · main 1.0 GiB"));
  EXPECT_TRUE(shown.contains("View pages"));
  EXPECT_TRUE(shown.contains("Only 4.0 GB of disk space is left"));
  EXPECT_TRUE(shown.contains("Swap takes 8.0 GiB of disk space"));
  EXPECT_TRUE(shown.contains("Restart"));
  auto rows = card.findChildren<QPushButton*>();
  const QWidget* firstRow = card.findChild<QLabel*>()->parentWidget();

  pulseWorld.pulse.next.hogs[0].cpu = 40;
  loop.advance(3);
  settle();
  EXPECT_TRUE(texts(card).contains("40%"));
  EXPECT_EQ(card.findChildren<QPushButton*>().size(), rows.size()) << "the same programs keep their rows";
  EXPECT_EQ(card.findChild<QLabel*>()->parentWidget(), firstRow);

  // Another order, then one program, then three: the rows show the programs in the reading's
  // order, a row left over is hidden, and a row is made only for a longer list than before.
  const auto shownAt = [&card](const QString& text) {
    card.layout()->activate();
    for (QLabel* label : card.findChildren<QLabel*>()) {
      if (label->isVisibleTo(&card) && label->text() == text) return label->mapTo(&card, QPoint()).y();
    }
    return -1;
  };
  const auto labels = card.findChildren<QLabel*>().size();
  auto& hogs = pulseWorld.pulse.next.hogs;
  std::swap(hogs[0], hogs[1]);
  loop.advance(3);
  settle();
  ASSERT_GE(shownAt("Google Chrome"), 0);
  EXPECT_LT(shownAt("Google Chrome"), shownAt("node"));
  EXPECT_EQ(card.findChildren<QLabel*>().size(), labels);
  hogs.pop_back();
  loop.advance(3);
  settle();
  EXPECT_GE(shownAt("Google Chrome"), 0);
  EXPECT_EQ(shownAt("node"), -1) << "the second row is hidden";
  EXPECT_EQ(shownAt("api · started by Claude Code"), -1);
  hogs.push_back(program("node", 12, 700'000));
  hogs.push_back(program("python3", 80, 100'000));
  loop.advance(3);
  settle();
  EXPECT_LT(shownAt("Google Chrome"), shownAt("node"));
  EXPECT_LT(shownAt("node"), shownAt("python3"));
  EXPECT_EQ(shownAt("api · started by Claude Code"), -1) << "a row taken again shows only its new program";
  EXPECT_GT(card.findChildren<QLabel*>().size(), labels);

  card.setActive(false);
  EXPECT_EQ(models->systemPulse().holders, 0);
  EXPECT_FALSE(models->systemPulse().running());
}

TEST_F(PulseViewsTest, ThePulseCardConfirmsBeforeItEndsAProgram) {
  PulseCard card(*models, true);
  card.setActive(true);
  loop.run();
  settle();
  QPushButton* end = nullptr;
  for (auto* button : card.findChildren<QPushButton*>()) {
    if (button->text() == "End" && button->isVisibleTo(&card)) end = button;
  }
  ASSERT_NE(end, nullptr);
  end->click();
  ASSERT_NE(card.sheet(), nullptr);
  EXPECT_TRUE(texts(*card.sheet()).contains("kill -TERM 700"));
  card.sheet()->confirmButton()->click();
  settle();
  EXPECT_EQ(card.sheet(), nullptr);
  EXPECT_TRUE(texts(card).contains("node changed or exited since the reading."))
      << "the fake world identifies nothing, so nothing is signalled";
}

TEST_F(PulseViewsTest, ThePreviewShowsNoButtonsAndTheHighlightedRowIsTinted) {
  setRenderingPreview(true);
  PulseCard card(*models, false);
  card.setActive(true);
  loop.run();
  settle();
  for (auto* button : card.findChildren<QPushButton*>())
    EXPECT_FALSE(button->isVisibleTo(&card)) << button->text().toStdString();
  setRenderingPreview(false);

  models->pulseRecorder().setHighlighted("nothing running");
  card.resize(420, card.sizeHint().height());
  settle();
  const QImage plain = card.grab().toImage();
  models->pulseRecorder().setHighlighted("node");
  settle();
  EXPECT_NE(card.grab().toImage(), plain) << "the row of the clicked notification's program is tinted";
  models->pulseRecorder().setHighlighted("nothing running");
  settle();
  EXPECT_EQ(card.grab().toImage(), plain);
}

TEST_F(PulseViewsTest, TheOverviewsCpuGaugeScrollsToThePulseCard) {
  publish();
  MainWindow::show(*models, MainPage::overview(), {"Ostrel", "--offscreen"});
  loop.run();
  settle();
  auto* overview = MainWindow::window()->findChild<OverviewPage*>();
  ASSERT_NE(overview, nullptr);
  ASSERT_NE(overview->pulseCard(), nullptr);
  EXPECT_TRUE(overview->pulseCard()->holds()) << "the window is shown";
  QScrollArea* area = nullptr;
  for (QWidget* above = overview->parentWidget(); above != nullptr && area == nullptr;
       above = above->parentWidget())
    area = qobject_cast<QScrollArea*>(above);
  ASSERT_NE(area, nullptr);
  DisplaySettings::Scope still(DisplayOptions{.reduceMotion = true});
  area->verticalScrollBar()->setValue(0);
  overview->scrollToPulse();
  const auto* panel = named(*overview, "system-details");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(area->verticalScrollBar()->value(),
            std::min(panel->mapTo(area->widget(), QPoint(0, 0)).y(), area->verticalScrollBar()->maximum()));
}

TEST_F(PulseViewsTest, TheMemoryPageListsProgramsAndOpensTheirProcesses) {
  std::vector<MainPage> opened;
  MemoryPage page(*models, [&](const MainPage& target) { opened.push_back(target); });
  page.resize(900, 1400);
  EXPECT_TRUE(texts(page).contains("Reading memory…"));
  page.show();
  loop.run();
  settle();
  EXPECT_TRUE(models->memoryModel().running());
  EXPECT_EQ(models->systemPulse().holders, 0) << "the page shows nothing of the pulse's readings";
  const QString shown = texts(page);
  EXPECT_TRUE(shown.contains("The disk is almost full (4.0 GB free) while memory is short."))
      << "4 GB free with 2 GiB of swap";
  EXPECT_TRUE(shown.contains("Swap has no room to grow"));
  EXPECT_TRUE(shown.contains("Pressure: tight"));
  EXPECT_TRUE(shown.contains("2.0 GiB of 8.0 GiB"));
  EXPECT_TRUE(shown.contains("Show all 17"));
  EXPECT_TRUE(shown.contains("Ostrel records memory once a minute"));

  for (auto* button : page.findChildren<QPushButton*>()) {
    if (button->text() == "Show all 17") button->click();
  }
  settle();
  EXPECT_TRUE(texts(page).contains("Show fewer"));
  EXPECT_TRUE(page.showAll());

  for (auto* button : page.findChildren<QAbstractButton*>()) {
    if (button->text() == "Free disk space") button->click();
  }
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], MainPage::disk(DiskPage::home()));

  page.hide();
  EXPECT_FALSE(models->memoryModel().running());
  EXPECT_EQ(models->systemPulse().holders, 0) << "the page gives back exactly its hold";
}

// Counts the paint events of a widget and of everything in it.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& root) {
    root.installEventFilter(this);
    for (QWidget* child : root.findChildren<QWidget*>()) child->installEventFilter(this);
  }
  std::vector<QString> painted;  // class and object name of each

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      painted.push_back(QString(watched->metaObject()->className()) + " " + watched->objectName());
    return false;
  }
};

// The layout requests that reach a widget and everything in it, and the area they paint, in the
// widget's own coordinates.
class LayoutAndPaintWatch : public QObject {
 public:
  explicit LayoutAndPaintWatch(QWidget& root) : root_(root) {
    root.installEventFilter(this);
    for (QWidget* child : root.findChildren<QWidget*>()) child->installEventFilter(this);
  }
  int layoutRequests = 0;
  QString laidOut;  // the class of each widget asked to lay out again, for a failure's message
  QRegion painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) {
      ++layoutRequests;
      laidOut += QString(watched->metaObject()->className()) + " ";
    }
    if (event->type() == QEvent::Paint) {
      auto* widget = static_cast<QWidget*>(watched);
      painted += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(&root_, QPoint()));
    }
    return false;
  }

 private:
  QWidget& root_;
};

// The visible label of `root` that shows `text`, if any.
QLabel* labelShowing(QWidget& root, const QString& text) {
  for (QLabel* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root) && label->text() == text) return label;
  }
  return nullptr;
}

// The overview's chips, sampled every 2 s: a new figure of as many digits repaints its label alone
// and asks for no layout, so nothing of the page (or of the window around it) is laid out again;
// one that gains digits widens its label to show it whole.
TEST_F(PulseViewsTest, NewFiguresOfAnOverviewChipRepaintTheirLabelsAlone) {
  OverviewPage page(*models);
  page.resize(760, 900);
  page.show();
  publish();
  settle();
  ASSERT_NE(labelShowing(page, "3600 rpm"), nullptr);
  ASSERT_NE(labelShowing(page, "14.2 W"), nullptr);

  publish(2);  // the chips settle in their places, and every layout request has gone up the page
  for (int round = 0; round < 12; ++round) settle();
  LayoutAndPaintWatch watch(*page.chips());
  machine.fans[1].rpm = 3850;
  machine.power[0].value = 17.5;
  publish(2);
  settle();
  QLabel* fan = labelShowing(page, "3850 rpm");
  QLabel* power = labelShowing(page, "17.5 W");
  ASSERT_NE(fan, nullptr);
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(watch.layoutRequests, 0) << watch.laidOut.toStdString();
  const QRegion labels = QRegion(QRect(fan->mapTo(page.chips(), QPoint()), fan->size())) +
                         QRegion(QRect(power->mapTo(page.chips(), QPoint()), power->size()));
  EXPECT_FALSE(watch.painted.isEmpty());
  EXPECT_TRUE((watch.painted - labels).isEmpty());

  machine.fans[1].rpm = 12000;
  publish(2);
  settle();
  QLabel* wider = labelShowing(page, "12000 rpm");
  ASSERT_NE(wider, nullptr);
  EXPECT_GE(wider->width(), wider->fontMetrics().horizontalAdvance(wider->text()));
}

// Counts the layout requests that reach the widgets given.
class LayoutRequests : public QObject {
 public:
  explicit LayoutRequests(std::initializer_list<QWidget*> widgets) {
    for (QWidget* widget : widgets) widget->installEventFilter(this);
  }
  int count = 0;
  QString laidOut;  // the object of each request, for a failure's message

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) {
      ++count;
      laidOut += watched->objectName() + " ";
    }
    return false;
  }
};

// The Overview on its own, shown, after its first readings.
class OverviewLayoutTest : public PulseViewsTest {
 protected:
  OverviewLayoutTest() {
    page.setObjectName("page");
    page.resize(760, 1400);
    page.show();
    publish();
    settled();
  }
  // A layout request goes up one widget per turn of the event loop: enough turns for every
  // request a change makes to have reached the page.
  static void settled() {
    for (int round = 0; round < 12; ++round) settle();
  }
  // The next reading of the live pulse, shown.
  void nextReading() {
    loop.advance(3);
    settled();
  }

  OverviewPage page{*models};
};

// A program row on the Overview takes a new name, count of processes and parts' figures at a
// reading: they are laid out within the row, each shown whole where it has room, and neither the
// card, its panel nor the page is laid out again for them. A line that comes or goes (the folder a
// program works in) makes the row grow or shrink, and the rows under it move.
TEST_F(OverviewLayoutTest, NewTextsOfAProgramRowAreLaidOutWithinTheRow) {
  PulseCard* card = page.pulseCard();
  ASSERT_TRUE(card->holds());
  ASSERT_NE(labelShowing(*card, "node"), nullptr);
  QWidget* panel = named(page, "system-details");
  ASSERT_NE(panel, nullptr);
  const auto top = [&](const QString& text) {
    QLabel* label = labelShowing(*card, text);
    return label != nullptr ? label->mapTo(card, QPoint()).y() : -1;
  };
  const int chromeAt = top("Google Chrome");
  ASSERT_GT(chromeAt, top("node"));

  auto& hogs = pulseWorld.pulse.next.hogs;
  LayoutRequests requests{&page, panel, card};
  for (const char* name : {"deno", "a-much-longer-program-name", "py"}) {
    SCOPED_TRACE(name);
    hogs[0].name = name;
    hogs[0].pids.push_back(static_cast<std::int32_t>(800 + hogs[0].pids.size()));
    hogs[1].parts->front().memoryKB += GiB;
    nextReading();
    QLabel* shown = labelShowing(*card, name);
    ASSERT_NE(shown, nullptr);
    const auto* elided = dynamic_cast<ElidedLabel*>(shown);
    ASSERT_NE(elided, nullptr);
    EXPECT_EQ(elided->shownText(), QString(name)) << "the row has room for the whole name";
    const QString count = QString::fromUtf8("\u00D7") + QString::number(hogs[0].pids.size());
    QLabel* counted = labelShowing(*card, count);
    ASSERT_NE(counted, nullptr) << count.toStdString();
    EXPECT_GE(counted->mapTo(card, QPoint()).x(), shown->mapTo(card, QPoint(shown->width(), 0)).x())
        << "the count stands after the name";
    const QString parts =
        QString::fromStdString("page " + std::to_string(hogs[1].parts->front().memoryKB / GiB) +
                               ".0 GiB · GPU 1.0 GiB · main 1.0 GiB");
    EXPECT_NE(labelShowing(*card, parts), nullptr) << parts.toStdString();
  }
  EXPECT_EQ(requests.count, 0) << requests.laidOut.toStdString();
  EXPECT_EQ(top("Google Chrome"), chromeAt);

  // The first program loses the line of its folder and owner: its row shrinks, the next moves up;
  // given it again, the line is shown whole under the name.
  hogs[0].project.reset();
  hogs[0].owner.reset();
  nextReading();
  EXPECT_EQ(labelShowing(*card, "api · started by Claude Code"), nullptr);
  EXPECT_LT(top("Google Chrome"), chromeAt);
  hogs[0].project = "~/code/api";
  hogs[0].owner = "Claude Code";
  nextReading();
  QLabel* origin = labelShowing(*card, "api · started by Claude Code");
  ASSERT_NE(origin, nullptr);
  EXPECT_GE(origin->height(), origin->sizeHint().height());
  EXPECT_GE(top("api · started by Claude Code"), top("py") + labelShowing(*card, "py")->height());
  EXPECT_EQ(top("Google Chrome"), chromeAt);
}

// A reading with another load changes the CPU gauge's figures: neither its card nor the row of
// gauges is laid out again, and the gauge shows them whole.
TEST_F(OverviewLayoutTest, ANewLoadIsLaidOutWithinItsGauge) {
  ASSERT_NE(labelShowing(page, "8 cores · load 12.4"), nullptr);
  LayoutRequests requests{page.gauges()};
  for (auto* card : page.gauges()->findChildren<QAbstractButton*>()) card->installEventFilter(&requests);
  pulseWorld.pulse.next.load1 = 3.7;
  nextReading();
  QLabel* detail = labelShowing(page, "8 cores · load 3.7");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(requests.count, 0) << requests.laidOut.toStdString();
  EXPECT_GE(detail->width(), detail->fontMetrics().horizontalAdvance(detail->text()));
}

// Readings that bring nothing new repaint nothing on the Memory page: no label, icon, bar or
// button.
TEST_F(PulseViewsTest, AReadingThatBringsNothingNewRepaintsNothing) {
  pulseWorld.pulse.clock = nullptr;
  MemoryPage page(*models, [](const MainPage&) {});
  page.resize(900, 1400);
  page.show();
  loop.run();
  settle();
  ASSERT_TRUE(texts(page).contains("tool0"));
  PaintCounter counter(page);
  const int readings = pulseWorld.pulse.readings;
  models->memoryModel().sample();
  models->systemPulse().sampleNow();
  loop.run();
  settle();
  EXPECT_EQ(pulseWorld.pulse.readings, readings + 1);
  EXPECT_EQ(counter.painted, std::vector<QString>{});
}

// Records which widgets were painted below a widget.
class RepaintRecorder : public QObject {
 public:
  explicit RepaintRecorder(QWidget& root) {
    root.installEventFilter(this);
    for (QWidget* child : root.findChildren<QWidget*>()) child->installEventFilter(this);
  }
  std::vector<QWidget*> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.push_back(static_cast<QWidget*>(watched));
    return false;
  }
};

// The programs' rows from the top, by the name each shows.
std::vector<std::pair<QString, QWidget*>> programRows(const MemoryPage& page) {
  std::vector<std::pair<QString, QWidget*>> rows;
  for (auto* name : page.findChildren<ElidedLabel*>("programName")) {
    if (name->isVisibleTo(&page)) rows.emplace_back(name->text(), name->parentWidget());
  }
  std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    return a.second->mapTo(page.widget(), QPoint()).y() < b.second->mapTo(page.widget(), QPoint()).y();
  });
  return rows;
}

// A program keeps its row while it is listed, whatever its place: a sample that changes one
// program's amount draws it in that row, and one that moves a program to the top moves its row
// there, the others keeping theirs.
TEST_F(PulseViewsTest, AProgramKeepsItsRowWhateverItsPlace) {
  pulseWorld.pulse.clock = nullptr;
  MemoryPage page(*models, [](const MainPage&) {});
  page.resize(900, 2400);
  page.setShowAll(true);
  page.show();
  loop.run();
  settle();
  const auto before = programRows(page);
  ASSERT_EQ(before.size(), 17u);
  ASSERT_EQ(before.back().first, "tool16");
  const auto sample = [&](std::int64_t kB) {
    pulseWorld.table.entries.back().rssKB = kB;
    pulseWorld.table.entries.back().footprintKB = kB;
    models->memoryModel().sample();
    loop.run();
    settle();
  };

  RepaintRecorder recorder(page);
  sample(1'700'000);  // 1.6 GiB, was 1.8 GiB: still the last
  EXPECT_EQ(programRows(page), before);
  QWidget* changed = before.back().second;
  EXPECT_TRUE(texts(*changed).contains("1.6 GiB")) << texts(*changed).toStdString();
  EXPECT_TRUE(std::find(recorder.painted.begin(), recorder.painted.end(), changed) != recorder.painted.end());

  sample(3 * GiB);
  const auto after = programRows(page);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.front(), before.back()) << "the same row, now at the top";
  EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), before.begin(), before.end() - 1));
}

// The bar's amounts move a little at every sample: it is drawn again only once a segment has
// moved by a quarter of a point or more from where it was drawn, or changed colour.
TEST_F(PulseViewsTest, TheMemoryBarRedrawsOnlyWhatMovesVisibly) {
  constexpr std::uint64_t GB = 1'000'000'000;
  const auto slices = [](std::uint64_t apps, Rgba color) {
    return std::vector<MemoryPageRules::Slice>{{"apps", "Apps", apps, color, ""},
                                               {"free", "Free", 16 * GB - apps, Palette::gray, ""}};
  };
  MemoryBarWidget bar;
  bar.resize(402, 14);  // 400 points of segments
  bar.setSlices(slices(8 * GB, Palette::green));
  bar.show();
  settle();
  RepaintRecorder recorder(bar);
  struct Step {
    std::uint64_t apps;
    Rgba color;
    bool drawn;
  };
  // A point of the bar is 40 MB.
  const Step steps[] = {{8 * GB + 4'000'000, Palette::green, false},  // a tenth of a point
                        {8 * GB + 8'000'000, Palette::green, false},  // a fifth, from where drawn
                        {8 * GB + 12'000'000, Palette::green, true},  // three tenths: drawn
                        {8 * GB + 14'000'000, Palette::green, false},
                        {8 * GB + 14'000'000, Palette::purple, true},
                        {12 * GB, Palette::purple, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.apps);
    recorder.painted.clear();
    bar.setSlices(slices(step.apps, step.color));
    settle();
    EXPECT_EQ(!recorder.painted.empty(), step.drawn);
    EXPECT_EQ(bar.slices().front().bytes, step.apps) << "the tooltip tells the amount as it is";
  }
}

// The page shows none of the live pulse's readings, only the state of its actions: the pulse
// reads while a quit or restart is being asked, and the quit is then judged against that reading.
TEST_F(PulseViewsTest, TheMemoryPageReadsTheLivePulseOnlyWhileAnActionIsAsked) {
  MemoryPage page(*models, [](const MainPage&) {});
  page.resize(900, 1400);
  page.show();
  loop.run();
  settle();
  const int readings = pulseWorld.pulse.readings;
  loop.advance(30);
  settle();
  EXPECT_FALSE(models->systemPulse().running());
  EXPECT_EQ(pulseWorld.pulse.readings, readings);

  const auto node = program("node", 153, 700'000);
  page.confirmQuit(node);
  ASSERT_NE(page.sheet(), nullptr);
  EXPECT_TRUE(models->systemPulse().running());
  loop.run();
  settle();
  EXPECT_GT(pulseWorld.pulse.readings, readings) << "a reading as the sheet opens";
  page.sheet()->cancelButton()->click();
  settle();
  EXPECT_EQ(page.sheet(), nullptr);
  EXPECT_FALSE(models->systemPulse().running());
  EXPECT_EQ(models->systemPulse().holders, 0);

  page.confirmQuit(node);
  loop.run();
  settle();
  page.sheet()->confirmButton()->click();
  settle();
  const QString shown = texts(page);
  EXPECT_TRUE(shown.contains("Checking the effect of the action…")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("cannot be compared"));
  EXPECT_EQ(models->systemPulse().holders, 0);
}

// The trend is drawn again only when what it shows changed: a sample between two records leaves
// the chart as drawn.
TEST_F(PulseViewsTest, ASampleThatLeavesTheTrendAsItIsDoesNotRepaintIt) {
  pulseWorld.pulse.clock = nullptr;
  const double now = secondsSince1970(currentDate());  // the trend's window ends at the wall clock
  for (int minutes : {30, 20, 10}) {
    PulseRecord record(dateFromSeconds(now - minutes * 60), 1, 8, MachinePulse::Memory::warning, 2048, 0,
                       MachinePulse::Thermal::nominal, {});
    record.usedMB = 9 * 1024 + minutes;
    models->pulseRecorder().history().append(record, dateFromSeconds(now));
  }
  MemoryPage page(*models, [](const MainPage&) {});
  page.resize(900, 1400);
  page.show();
  loop.run();
  settle();
  auto* trend = page.findChild<QWidget*>("memoryTrend");
  ASSERT_NE(trend, nullptr);
  ASSERT_TRUE(trend->isVisible()) << "three records make a trend";
  PaintCounter counter(page);
  models->memoryModel().sample();
  loop.run();
  settle();
  EXPECT_EQ(counter.painted, std::vector<QString>{});
}

// A program named by a whole command line, 300 characters without a break, widens neither the
// Memory page nor the popover: its name is shortened to the room of its row, and the sentences that
// name it wrap.
TEST_F(PulseViewsTest, ALongProgramNameNeverWidensAPage) {
  std::string name;
  while (name.size() < 300) name += "helper-process-started-with-its-whole-command-line.";
  name.resize(300);
  AgentProcess entry;
  entry.pid = 990;
  entry.uid = realUserId();
  entry.name = "helper";
  entry.executable = "/opt/" + name;
  entry.argv = {"/opt/" + name};
  entry.rssKB = 3 * GiB;
  entry.footprintKB = entry.rssKB;
  pulseWorld.table.entries.push_back(entry);
  auto busiest = program(name, 300, 3 * GiB);
  busiest.advice = MachinePulse::Advice{"restart", name + " has run for 30 hours.", GiB, std::nullopt};
  pulseWorld.pulse.next.hogs.insert(pulseWorld.pulse.next.hogs.begin(), busiest);
  publish();

  MainWindow::show(*models, MainPage::memory(), {"Ostrel", "--offscreen"});
  MainWindow* window = MainWindow::window();
  loop.advance(1);
  settle();
  auto* page = window->findChild<MemoryPage*>();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(texts(*page).contains(QString::fromStdString(name)));
  EXPECT_LE(window->minimumSizeHint().width(), window->width());
  EXPECT_LE(page->widget()->minimumSizeHint().width(), page->viewport()->width());
  EXPECT_LE(page->widget()->width(), page->viewport()->width()) << "the right column stays in view";
  std::vector<ElidedLabel*> names;
  for (auto* label : page->findChildren<ElidedLabel*>()) {
    if (label->text() == QString::fromStdString(name)) names.push_back(label);
  }
  ASSERT_FALSE(names.empty());
  for (const ElidedLabel* label : names) {
    EXPECT_LT(label->shownText().size(), 150);
    EXPECT_TRUE(label->shownText().contains(QChar(0x2026))) << label->shownText().toStdString();
    EXPECT_LE(label->mapTo(page->widget(), QPoint(label->width(), 0)).x(), page->viewport()->width());
  }

  QWidget frame;
  auto* popover = showPopover(frame);
  auto* card = popover->findChild<PulseCard*>();
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(texts(*card).contains(QString::fromStdString(name)));
  EXPECT_LE(card->minimumSizeHint().width(), card->width()) << "nothing in the card is cut off";
  EXPECT_LE(popover->layout()->minimumSize().width(), popover->width());
}

// The Memory page in the main window and the pulse card in the popover, in both languages.
TEST_F(PulseViewsTest, MemoryPageAndPulseCardInBothLanguages) {
  publish();
  for (Language language : allLanguages) {
    L10n::setOverride(language);
    const bool english = language == Language::english;
    MainWindow::show(*models, MainPage::memory(), {"Ostrel", "--offscreen"});
    MainWindow::window()->view().refresh();
    loop.advance(1);
    settle();
    auto* page = MainWindow::window()->findChild<MemoryPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(
        texts(*page).contains(QString::fromUtf8(english ? "Programs by memory" : "按内存排列的程序")));
    const QImage memory = MainWindow::window()->grab().toImage();
    savePageGrab(memory, english ? "memory-en" : "memory-zh-Hans");
    EXPECT_TRUE(contains(memory, Paint::color(Palette::green))) << "the apps' slice";
    EXPECT_TRUE(contains(memory, Paint::color(Palette::purple))) << "the compressed slice";
    EXPECT_TRUE(contains(memory, Paint::color(Palette::red))) << "the swap banner's button";

    defaults.set(Settings::language, std::string(english ? "en" : "zh-Hans"));
    QWidget window;
    auto* popover = showPopover(window);
    const QImage panel = window.grab().toImage();
    savePageGrab(panel, english ? "popover-en" : "popover-zh-Hans");
    auto* card = popover->findChild<PulseCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->holds()) << "a panel is visible";
    EXPECT_TRUE(texts(*card).contains(QString::fromUtf8(english ? "Thermal pressure" : "热压力")));
    EXPECT_TRUE(contains(panel, Paint::color(Palette::orange))) << "the warning symbol and the advice";
  }
}

// In the narrowest window (800 wide) a name is shortened only when its row has no room for it:
// a browser with its Pages button and an application with three buttons keep their names whole,
// the buttons going under the texts where they do not fit beside them; in the default window they
// stand beside the amount. What fits is judged by the font each name label itself draws with.
TEST_F(PulseViewsTest, NamesAreShortenedOnlyWhenTheirRowHasNoRoom) {
  pulseWorld.table.entries.clear();
  struct Program {
    const char* executable;
    std::uint32_t uid;  // another user's processes cannot be quit: the browser shows Pages alone
  };
  const Program programs[] = {{"/Applications/Chromium.app/Contents/MacOS/Chromium", realUserId() + 1},
                              {"/Applications/Slack.app/Contents/MacOS/Slack", realUserId()},
                              {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome", realUserId()}};
  std::int32_t pid = 1200;
  for (const Program& program : programs) {
    for (const char* type : {"", "--type=renderer", "--type=gpu-process"}) {
      AgentProcess entry;
      entry.pid = pid++;
      entry.uid = program.uid;
      entry.name = "main";
      entry.executable = program.executable;
      entry.argv = {program.executable};
      if (*type) entry.argv.emplace_back(type);
      entry.footprintKB = 400'000 + pid;
      entry.rssKB = 3 * entry.footprintKB;
      pulseWorld.table.entries.push_back(entry);
    }
  }
  MainWindow::show(*models, MainPage::memory(), {"Ostrel", "--offscreen", "--snapshot-width", "800"});
  MainWindow* window = MainWindow::window();
  loop.advance(1);
  for (const int width : {800, 1100}) {
    SCOPED_TRACE(width);
    window->resize(width, window->height());
    for (int round = 0; round < 4; ++round) settle();  // rows that move their buttons lay out again
    auto* page = window->findChild<MemoryPage*>();
    ASSERT_NE(page, nullptr);
    savePageGrab(window->grab().toImage(), "memory-names-" + std::to_string(width));
    std::vector<std::string> seen;
    for (auto* name : page->findChildren<ElidedLabel*>("programName")) {
      if (!name->isVisibleTo(page)) continue;
      seen.push_back(name->text().toStdString());
      SCOPED_TRACE(seen.back());
      EXPECT_EQ(name->shownText().toStdString(), name->text().toStdString());
      EXPECT_GE(name->contentsRect().width(), name->fontMetrics().horizontalAdvance(name->text()));
      QWidget* row = name->parentWidget();
      EXPECT_LE(row->mapTo(page->widget(), QPoint(row->width(), 0)).x(), page->viewport()->width());
      QList<QAbstractButton*> buttons = row->findChildren<QAbstractButton*>();
      buttons.removeIf([&](QAbstractButton* button) { return !button->isVisibleTo(row); });
      std::sort(buttons.begin(), buttons.end(),
                [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
      ASSERT_FALSE(buttons.empty());
      const QRect nameBox(name->mapTo(row, QPoint()), name->size());
      for (int index = 0; index < buttons.size(); ++index) {
        QAbstractButton* button = buttons[index];
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        const QRect box(button->mapTo(row, QPoint()), button->size());
        EXPECT_LE(box.right(), row->width()) << button->text().toStdString();
        EXPECT_FALSE(box.intersects(nameBox)) << button->text().toStdString();
        if (index > 0) {
          const QRect before(buttons[index - 1]->mapTo(row, QPoint()), buttons[index - 1]->size());
          EXPECT_LT(before.right(), box.left()) << "no two buttons overlap";
        }
      }
      if (width == 1100) {
        EXPECT_LT(buttons.front()->mapTo(row, QPoint()).y(), nameBox.bottom()) << "beside the texts";
      }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Chromium", "Google Chrome", "Slack"}));
  }
}

}  // namespace
}  // namespace ostrel::testing
