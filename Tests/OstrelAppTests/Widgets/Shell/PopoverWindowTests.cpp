#include "OstrelApp/Widgets/Shell/StatusItem.h"

#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Shell/LaunchModes.h"
#include "PrivateBus.h"
#include "PulseWorld.h"
#include "QtEnvironment.h"
#include "Views/ViewsFixture.h"

#include <fmt/format.h>

#include <QApplication>
#include <QLabel>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::testing {
namespace {

// A screen as the popover finds it: the area the panels leave free, and where its item sits.
struct Screen {
  const char* name;
  QRect monitor;
  QRect area;
  QPoint item;
};

const Screen screens[] = {
    {"1366x768, panel at the top", QRect(0, 0, 1366, 768), QRect(0, 28, 1366, 740), QPoint(1200, 14)},
    {"1280x720, panel at the top", QRect(0, 0, 1280, 720), QRect(0, 28, 1280, 692), QPoint(1100, 14)},
    {"800x600, panel at the top", QRect(0, 0, 800, 600), QRect(0, 28, 800, 572), QPoint(700, 14)},
    {"1366x768, panel at the bottom", QRect(0, 0, 1366, 768), QRect(0, 0, 1366, 728), QPoint(1200, 748)},
    {"1600x1000, panel at the top", QRect(0, 0, 1600, 1000), QRect(0, 28, 1600, 972), QPoint(1500, 14)},
};

// The popover as the status item opens it from a panel, over a machine that fills it: four sensor
// groups, two fans, the battery, four busy programs (a browser with its parts and the advice to
// restart it), the load of the last quarter of an hour and a long error.
class PopoverWindowTest : public ViewsFixture {
 protected:
  PopoverWindowTest() {
    pulseWorld.pulse.next.load1 = 17;
    pulseWorld.pulse.next.cores = 8;
    pulseWorld.pulse.next.hogs = busyPrograms();
    recordLoads(models->pulseRecorder(), {900, 600, 300});
  }

  // The status item, with no panel to show it; the check for a hidden icon is far off, so that
  // only the test opens the popover.
  std::unique_ptr<StatusItem> makeItem(const Screen& screen) {
    auto item = std::make_unique<StatusItem>(*models, PrivateBus::none(), false, 3'600'000);
    item->setScreenArea([screen](std::optional<QPoint>) { return StatusItem::ScreenRoom{screen.monitor, screen.area}; });
    return item;
  }

  // The popover's window while it is open.
  static QWidget* openPopover() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && (qobject_cast<PopoverView*>(window) || window->findChild<PopoverView*>()))
        return window;
    }
    return nullptr;
  }

  // Whether the widget is drawn whole inside the area of the screen: nothing cuts it.
  static bool wholeInside(QWidget& widget, const QRect& area) {
    return widget.isVisible() && area.contains(QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size())) &&
           widget.visibleRegion() == QRegion(widget.rect());
  }
};

const std::string longError =
    "Installing or removing the fan helper needs an administrator’s password, but this system has no password "
    "prompt (polkit) running. Install polkit and start your desktop’s polkit authentication agent, then try "
    "again. The fans stay under the system’s own control meanwhile; nothing was changed.";

// On every screen, in both languages, the popover stays inside what the panel leaves free, its
// header and its actions are whole on the screen, and what lies between them scrolls: each fan's
// Max can be scrolled into view.
TEST_F(PopoverWindowTest, ItsHeaderAndActionsAreOnTheScreenItOpensOn) {
  models->monitor().setLastError(longError);
  for (const Language language : allLanguages) {
    defaults.set(Settings::language, std::string(rawValue(language)));
    for (const Screen& screen : screens) {
      SCOPED_TRACE(std::string(screen.name) + ", " + std::string(rawValue(language)));
      auto item = makeItem(screen);
      loop.advance(3);
      item->showPanel(screen.item);
      loop.advance(3.1);  // the opening's samples and the pulse's readings
      settle();
      QWidget* popover = openPopover();
      ASSERT_NE(popover, nullptr);
      EXPECT_TRUE(screen.area.contains(popover->geometry())) << popover->geometry().y() << "+" << popover->height();
      std::vector<QWidget*> fixed{popover->findChild<QWidget*>("headline"), popover->findChild<QWidget*>("openOstrel")};
      for (QToolButton* button : popover->findChildren<QToolButton*>()) fixed.push_back(button);
      ASSERT_EQ(fixed.size(), 7u);
      for (QWidget* part : fixed) {
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(wholeInside(*part, screen.area)) << part->objectName().toStdString() << " "
                                                     << part->toolTip().toStdString();
      }
      std::vector<CapsuleButton*> maxima;
      for (auto* button : popover->findChildren<CapsuleButton*>()) {
        if (button->text() == QString::fromStdString(tr("Max"))) maxima.push_back(button);
      }
      ASSERT_EQ(maxima.size(), 2u);
      for (CapsuleButton* max : maxima) {
        if (QScrollArea* middle = popover->findChild<QScrollArea*>("popoverMiddle")) middle->ensureWidgetVisible(max);
        settle();
        EXPECT_TRUE(wholeInside(*max, screen.area));
      }
      item->closePanel();
    }
  }
}

// What a frame of the popover shows: where it is on the screen, and each part drawn in it with its
// place in the window.
struct Frame {
  QRect window;
  std::vector<std::pair<QString, QRect>> parts;
  bool operator==(const Frame&) const = default;
};

// The pulse card's lines that name programs (its program rows, the culprit and the next step):
// an opening's first reading fills them, in the places they had when the popover appeared.
bool namesPrograms(const QWidget& part) {
  const QString name = part.objectName();
  return name == "pulseProgram" || name == "pulseCulprit" || name == "pulseNextStep";
}

bool inProgramLine(const QWidget& part, const QWidget& popover) {
  for (const QWidget* up = part.parentWidget(); up != nullptr && up != &popover; up = up->parentWidget()) {
    if (namesPrograms(*up)) return true;
  }
  return false;
}

// What a frame draws: each part shown, with its label's text; a line that names programs by its
// place alone, whether it shows its programs or keeps its place blank.
Frame frameOf(QWidget& popover) {
  Frame frame{popover.geometry(), {}};
  for (QWidget* part : popover.findChildren<QWidget*>()) {
    if (part->isWindow() || inProgramLine(*part, popover)) continue;
    const bool programs = namesPrograms(*part);
    const bool keepsPlace = programs && part->isHidden() && part->sizePolicy().retainSizeWhenHidden() &&
                            part->parentWidget()->isVisible();
    if (!part->isVisible() && !keepsPlace) continue;
    QString name = QString::fromUtf8(part->metaObject()->className()) + " " + part->objectName();
    if (auto* label = qobject_cast<QLabel*>(part); label && !programs) name += " " + label->text().left(24);
    frame.parts.emplace_back(name, QRect(part->mapTo(&popover, QPoint(0, 0)), part->size()));
  }
  return frame;
}

// The texts the popover shows now, in every label drawn.
QStringList popoverTexts(QWidget& popover) {
  QStringList texts;
  for (QLabel* label : popover.findChildren<QLabel*>()) {
    if (label->isVisible()) texts.push_back(label->text());
  }
  return texts;
}

std::string differences(const Frame& first, const Frame& later) {
  std::string said;
  if (first.window != later.window) {
    said += fmt::format("window {},{} {}x{} -> {},{} {}x{}\n", first.window.x(), first.window.y(),
                        first.window.width(), first.window.height(), later.window.x(), later.window.y(),
                        later.window.width(), later.window.height());
  }
  if (first.parts.size() != later.parts.size())
    said += fmt::format("{} parts -> {}\n", first.parts.size(), later.parts.size());
  for (std::size_t i = 0; i < std::min(first.parts.size(), later.parts.size()); ++i) {
    const auto& [name, place] = first.parts[i];
    const auto& [laterName, laterPlace] = later.parts[i];
    if (name == laterName && place == laterPlace) continue;
    said += fmt::format("{} at {},{} {}x{} -> {} at {},{} {}x{}\n", name.toStdString(), place.x(), place.y(),
                        place.width(), place.height(), laterName.toStdString(), laterPlace.x(), laterPlace.y(),
                        laterPlace.width(), laterPlace.height());
    break;
  }
  return said;
}

// The popover opens in its final layout: at each turn of the event loop after it appeared, with
// the work that an opening brings (the whole sample that follows the title's, the helper's state,
// the pulse's reading), every part stays where the first frame drew it, and the popover's window
// is as tall at every opening while its content stays the same; on a screen where its blocks
// scroll and on one where they fit.
TEST_F(PopoverWindowTest, ItsFirstFrameIsItsLastAndEveryOpeningIsAsTall) {
  samplesAsPlanned = true;
  for (const auto& [screen, scrolls] : {std::pair{screens[2], true}, std::pair{screens[4], false}}) {
    SCOPED_TRACE(screen.name);
    auto item = makeItem(screen);
    loop.advance(5);  // closed: the monitor samples what the title needs
    settle();
    std::vector<int> heights;
    for (int opening = 1; opening <= 3; ++opening) {
      SCOPED_TRACE(fmt::format("opening {}", opening));
      item->showPanel(screen.item);
      QWidget* popover = openPopover();
      ASSERT_NE(popover, nullptr);
      const Frame first = frameOf(*popover);
      for (int turn = 1; turn <= 30; ++turn) {
        loop.run();  // what is due now on the monitor's and the pulse's queues
        QCoreApplication::processEvents();
        const Frame later = frameOf(*popover);
        ASSERT_TRUE(later == first) << "turn " << turn << ":\n" << differences(first, later);
      }
      auto* middle = popover->findChild<QScrollArea*>("popoverMiddle");
      ASSERT_NE(middle, nullptr);
      EXPECT_EQ(middle->verticalScrollBar()->isVisible(), scrolls);
      heights.push_back(popover->height());
      item->closePanel();
      loop.advance(5);
      settle();
    }
    EXPECT_EQ(heights, std::vector<int>(3, heights.front()));
  }
}

// The programs of an earlier opening, long gone by the next, are not shown again: the popover
// appears at once, its programs' lines blank in their places, and the opening's first reading
// fills them without moving anything.
TEST_F(PopoverWindowTest, ItsFirstFrameShowsNoProgramsOfTheOpeningBefore) {
  const Screen& screen = screens[4];
  auto item = makeItem(screen);
  loop.advance(3);
  item->showPanel(screen.item);
  loop.advance(3.1);
  settle();
  QWidget* popover = openPopover();
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popoverTexts(*popover).contains("node"));
  item->closePanel();
  loop.advance(60);
  settle();

  // Other programs, of the same kinds, are busy by the next opening.
  std::vector<MachinePulse::Hog> later = busyPrograms();
  const std::vector<std::string> laterNames = {"rustc", "java", "ruby", "Brave Browser"};
  for (std::size_t i = 0; i < later.size(); ++i) {
    later[i].id = "cmd:" + laterNames[i];
    later[i].name = laterNames[i];
  }
  later.back().advice->text = "Brave Browser has run for 30 hours.";
  pulseWorld.pulse.next.hogs = later;

  item->showPanel(screen.item);
  EXPECT_TRUE(item->panelShown());
  popover = openPopover();
  ASSERT_NE(popover, nullptr);
  const Frame first = frameOf(*popover);
  const QStringList before = popoverTexts(*popover);
  EXPECT_FALSE(before.contains("node"));
  for (const char* gone : {"cc1plus", "python3", "Google Chrome"})
    EXPECT_FALSE(before.join('\n').contains(gone)) << gone << " in the first frame";

  loop.run();  // the opening's first reading
  QCoreApplication::processEvents();
  const Frame filled = frameOf(*popover);
  EXPECT_TRUE(filled == first) << differences(first, filled);
  const QStringList after = popoverTexts(*popover);
  for (const std::string& name : laterNames) EXPECT_TRUE(after.contains(QString::fromStdString(name))) << name;
  EXPECT_FALSE(after.join('\n').contains("Google Chrome"));
  item->closePanel();
}

// The pulse card is as tall as the reading it shows when the popover opens, no line kept free for a
// caption its load chart shows only after a tap. While the popover stays open, the card grows for a
// reading that needs more room and keeps its height for one that needs less, so that the fans'
// switches under it stay where a pointer aims. The next opening fits it to its reading again. Above
// a panel at the bottom of the screen, the popover grows upwards.
TEST_F(PopoverWindowTest, ThePulseCardFitsItsReadingAtEachOpeningAndNeverShrinksWhileOpen) {
  const std::vector<MachinePulse::Hog> one{busyPrograms().front()};
  pulseWorld.pulse.next.hogs = one;
  const Screen& screen = screens[3];
  const int bottom = screen.area.bottom() - PopoverView::screenMargin;
  auto item = makeItem(screen);
  loop.advance(3);
  item->showPanel(screen.item);
  loop.advance(3.1);
  settle();
  auto* popover = qobject_cast<PopoverView*>(openPopover());
  ASSERT_NE(popover, nullptr);
  auto* readings = popover->findChild<QWidget*>("pulseReadings");
  ASSERT_NE(readings, nullptr);
  const auto content = [&] { return readings->layout()->totalHeightForWidth(readings->width()); };
  const auto max = [&] {
    for (auto* button : popover->findChildren<CapsuleButton*>()) {
      if (button->text() == "Max") return QRect(button->mapTo(popover, QPoint(0, 0)), button->size());
    }
    return QRect();
  };
  EXPECT_EQ(readings->height(), content()) << "no room left empty under one program";
  auto* caption = popover->findChild<QWidget*>("pulseHistoryCaption");
  ASSERT_NE(caption, nullptr);
  EXPECT_FALSE(caption->isVisible());
  const int withOne = popover->height();

  pulseWorld.pulse.next.hogs = busyPrograms();
  loop.advance(3.1);
  settle();
  EXPECT_EQ(readings->height(), content());
  EXPECT_GT(popover->height(), withOne);
  EXPECT_EQ(popover->geometry().bottom(), bottom);
  const QRect maxWithFour = max();
  const QSize sizeWithFour = popover->size();

  pulseWorld.pulse.next.hogs = one;
  loop.advance(3.1);
  settle();
  EXPECT_GT(readings->height(), content());
  EXPECT_EQ(max(), maxWithFour);
  EXPECT_EQ(popover->size(), sizeWithFour);

  item->closePanel();
  loop.advance(3);
  item->showPanel(screen.item);
  EXPECT_EQ(readings->height(), content());
  EXPECT_EQ(popover->height(), withOne);
  EXPECT_EQ(popover->geometry().bottom(), bottom);
}

// The preview draws the popover as it opens on the screen, at twice its size: on every screen, in
// both languages, its picture is as tall as the popover's content where the screen has room for it,
// else as tall as the room; never larger than twice the screen's free area. Without a screen
// given, it is the screen this process has.
TEST_F(PopoverWindowTest, ThePreviewIsThePopoverAsItOpensOnTheScreen) {
  models->monitor().setLastError(longError);
  const auto picture = [&](std::optional<QRect> area) {
    std::optional<bool> written;
    LaunchModes::renderPreview(
        *models, home.path().string(), [&](bool done) { written = done; }, {0, 0, 0}, area);
    loop.advance(3.1);
    EXPECT_TRUE(runUntil([&] { return written.has_value(); }));
    setRenderingPreview(false);
    EXPECT_TRUE(written.value_or(false));
    return QImage(QString::fromStdString((home.path() / "panel.png").string()));
  };
  std::vector<std::optional<QRect>> areas{std::nullopt};
  for (const Screen& screen : screens) areas.emplace_back(screen.area);
  for (const Language language : allLanguages) {
    defaults.set(Settings::language, std::string(rawValue(language)));
    // On a screen with room for everything: the content's own height.
    const int whole = picture(QRect(0, 0, 4000, 4000)).height();
    for (const std::optional<QRect>& area : areas) {
      const QRect free = area.value_or(QGuiApplication::primaryScreen()->availableGeometry());
      SCOPED_TRACE(fmt::format("{}x{}, {}", free.width(), free.height(), rawValue(language)));
      const QImage shown = picture(area);
      ASSERT_FALSE(shown.isNull());
      EXPECT_EQ(shown.width(), 760);
      EXPECT_LE(shown.height(), 2 * free.height());
      EXPECT_EQ(shown.height(), std::min(whole, 2 * PopoverView::roomIn(free)));
    }
  }
}

}  // namespace
}  // namespace ostrel::testing
