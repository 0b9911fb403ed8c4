#include "OstrelApp/Widgets/Components/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Components/RingGauge.h"
#include "OstrelApp/Widgets/Components/Stepper.h"
#include "OstrelApp/Widgets/Components/SwitchControl.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/Monitor/OverviewPage.h"
#include "OstrelApp/Widgets/Monitor/SensorsPage.h"
#include "OstrelApp/Widgets/Settings/SettingsPage.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "QtEnvironment.h"
#include "Views/ViewsFixture.h"

#include "Platform/SystemPaths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <utility>

namespace ostrel::testing {
namespace {

class PagesTest : public ViewsFixture {};

QStringList gridNames(AdaptiveGrid& grid) {
  QStringList names;
  for (QWidget* child : grid.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    names << child->objectName();
  return names;
}

TEST_F(PagesTest, OverviewShowsGaugesChipsAndTheChart) {
  publish();
  OverviewPage page(*models);
  page.resize(760, 700);
  settle();
  QStringList gauges = gridNames(*page.gauges());
  EXPECT_EQ(gauges, (QStringList{"gauge:Temperature", "gauge:CPU load", "gauge:Memory", "gauge:Disk"}));
  EXPECT_EQ(page.gauges()->columns(), 4);
  EXPECT_EQ(page.gauges()->columnsFor(500), 2);  // a narrow window wraps them two by two
  QString all = texts(page);
  for (const char* text :
       {"3600 rpm", "manual", "14.2 W", "System", "80%", "health 90%", "CPU 91°C · GPU 62°C"}) {
    EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
  }
  auto rings = page.gauges()->findChildren<RingGauge*>();
  ASSERT_EQ(rings.size(), 4);
  EXPECT_EQ(rings[0]->color(), Palette::red);  // 91 °C
  QImage image = page.grab().toImage();
  EXPECT_TRUE(contains(image, Paint::color(Palette::blue)));  // the fan chip's symbol and the CPU line
}

TEST_F(PagesTest, OverviewMovesTheSameRingsToANewReading) {
  publish();
  OverviewPage page(*models);
  settle();
  auto before = page.gauges()->findChildren<RingGauge*>();
  ASSERT_EQ(before.size(), 4);
  publish();
  settle();
  // The same four gauges: the rings are kept and take the new reading instead of being rebuilt,
  // so their arcs can move rather than jump.
  EXPECT_EQ(page.gauges()->findChildren<RingGauge*>(), before);
}

// The memory and disk figures come from /proc and statvfs: the window's thread asks a worker for
// them at each tick of the gauge row and shows them when they come back, and a hidden page asks
// for none.
TEST_F(PagesTest, OverviewReadsMemoryAndDiskOnAWorker) {
  std::filesystem::create_directories(SystemPaths::root());  // statvfs of the system root answers
  publish();
  loop.holdWorkers = true;
  OverviewPage page(*models);
  page.resize(760, 700);
  settle();
  EXPECT_EQ(loop.pendingWorkers(), 0u) << "nothing is read for a page not shown";
  auto rings = page.gauges()->findChildren<RingGauge*>();
  ASSERT_EQ(rings.size(), 4);
  RingGauge* disk = rings[3];

  page.show();
  settle();
  ASSERT_EQ(loop.pendingWorkers(), 1u);
  EXPECT_EQ(disk->shownText(), "—") << "nothing was read on the window's thread";
  loop.holdWorkers = false;
  loop.run();
  settle();
  EXPECT_NE(disk->shownText(), "—");

  // Hidden, the page's ticks stop: the driven clock passes many of them without a read.
  page.hide();
  loop.holdWorkers = true;
  loop.advance(30);
  settle();
  EXPECT_EQ(loop.pendingWorkers(), 0u);

  // A page that goes while its read is under way takes nothing from it when it comes back.
  {
    OverviewPage gone(*models);
    gone.show();
    settle();
    ASSERT_EQ(loop.pendingWorkers(), 1u);
  }
  loop.holdWorkers = false;
  loop.run();
  settle();
}

TEST_F(PagesTest, SensorsFilterEveryCardAndShowTheEmptyState) {
  publish();
  SensorsPage page(*models);
  page.resize(760, 900);
  settle();
  EXPECT_NE(page.batteryCard(), nullptr);
  EXPECT_TRUE(page.clearButton()->isHidden());
  EXPECT_EQ(gridNames(*page.grid()), (QStringList{"card:CPU", "card:GPU", "card:Battery", "card:Other",
                                                  "card:Power", "card:Voltage"}));

  page.search()->setText("gpu");
  settle();
  EXPECT_EQ(gridNames(*page.grid()), QStringList{"card:GPU"});
  EXPECT_EQ(page.batteryCard(), nullptr);
  EXPECT_FALSE(page.clearButton()->isHidden());

  page.search()->setText("zzz");
  settle();
  EXPECT_EQ(gridNames(*page.grid()), QStringList{"noMatch"});
  QTest::mouseClick(page.clearButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(page.search()->text(), "");
  EXPECT_EQ(gridNames(*page.grid()).size(), 6);

  // Unnamed sensors are sampled only while the page is shown with its switch on.
  page.show();
  page.unnamedSwitch()->setChecked(true);
  EXPECT_TRUE(defaults.boolean(Settings::unnamedSensors));
  loop.advance(3);
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(sampler->plans.back().scope, SamplerScope::all);
  page.hide();
  loop.advance(3);
  EXPECT_EQ(sampler->plans.back().scope, SamplerScope::known);
  EXPECT_TRUE(defaults.boolean(Settings::unnamedSensors));  // the switch keeps its place
}

// The main window replaces a shown page when the machine model arrives or the language changes:
// the page that goes must not switch unnamed sensors off under the one that takes its place.
TEST_F(PagesTest, ARebuiltSensorsPageKeepsUnnamedSensorsSampled) {
  defaults.set(Settings::unnamedSensors, true);
  for (const char* language : {"", "zh-Hans"}) {
    if (*language != '\0') defaults.set(Settings::language, std::string(language));
    MainWindow::show(*models, MainPage::sensors(), {"Ostrel", "--offscreen"});
    for (int round = 0; round < 3; ++round) {
      loop.run();
      settle();
    }
    loop.advance(3);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->plans.back().scope, SamplerScope::all) << "after a rebuild in '" << language << "'";
  }
  L10n::apply(std::nullopt);
}

// About says where the application runs from; run from elsewhere than an install (as the test
// program is), it says which installed copy launch at login and the fan helper use, or that none is.
// The install folders are looked in on a worker: the line is written when it answers.
TEST_F(PagesTest, SettingsSayWhereTheApplicationRunsFrom) {
  auto runsFrom = [&] {
    loop.holdWorkers = true;
    SettingsPage page(*models);
    auto* label = named<QLabel>(page, "runsFrom");
    if (!label) return QString("(no label)");
    if (!label->text().isEmpty()) return "(written before the worker answered) " + label->text();
    loop.holdWorkers = false;
    loop.run();
    return label->text();
  };
  EXPECT_TRUE(runsFrom().contains(", not installed. Install Ostrel (scripts/install)")) << runsFrom().toStdString();

  const auto installed = SystemPaths::user(".local/lib/ostrel/Ostrel.app");
  std::filesystem::create_directories(installed / "Contents/MacOS");
  std::filesystem::copy_file("/bin/true", installed / "Contents/MacOS/Ostrel");
  EXPECT_TRUE(runsFrom().endsWith(
      QString::fromStdString(", not the installed copy; launch at login and the fan helper use the one in " +
                             installed.string() + ".")))
      << runsFrom().toStdString();
}

// Screen readers call the About row's button by what it does, in the window's language, not by
// the version shown beside it.
TEST_F(PagesTest, TheQuitButtonIsNamedForWhatItDoes) {
  const std::pair<Language, const char*> expected[] = {{Language::english, "Quit Ostrel"},
                                                       {Language::simplifiedChinese, "退出 Ostrel"}};
  for (const auto& [language, name] : expected) {
    L10n::setOverride(language);
    SettingsPage page(*models);
    auto* quit = named<QPushButton>(page, "quitOstrel");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->accessibleName(), QString::fromUtf8(name));
  }
  L10n::setOverride(std::nullopt);
}

// Launch at login is read and written on a worker, not on the window's thread: the switch shows
// the state last read, what a click asked for while it is written, and follows each answer.
TEST_F(PagesTest, LaunchAtLoginFollowsTheWorkersAnswers) {
  const auto installed = SystemPaths::user(".local/lib/ostrel/Ostrel.app");
  std::filesystem::create_directories(installed / "Contents/MacOS");
  std::filesystem::copy_file("/bin/true", installed / "Contents/MacOS/Ostrel");
  const auto entry = SystemPaths::user(".config/autostart/dev.ostrel.app.desktop");
  loop.holdWorkers = true;
  SettingsPage page(*models);
  SwitchControl* launch = page.launchAtLoginSwitch();
  EXPECT_FALSE(launch->isEnabled()) << "not read yet";
  loop.holdWorkers = false;
  loop.run();
  EXPECT_TRUE(launch->isEnabled());
  EXPECT_FALSE(launch->isChecked());

  loop.holdWorkers = true;
  launch->click();
  EXPECT_TRUE(launch->isChecked()) << "what the click asked for";
  EXPECT_FALSE(std::filesystem::exists(entry)) << "written by the worker";
  loop.holdWorkers = false;
  loop.run();
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_TRUE(launch->isChecked());

  // Removed elsewhere: the page read again when shown follows.
  std::filesystem::remove(entry);
  page.show();
  EXPECT_TRUE(launch->isChecked()) << "the state last read, until the worker answers";
  loop.run();
  EXPECT_FALSE(launch->isChecked());
}

TEST_F(PagesTest, SettingsWriteTheirKeysAndShowTheHelper) {
  SettingsPage page(*models);
  page.resize(760, 1200);
  page.intervalPicker()->activated(3);
  EXPECT_EQ(defaults.number(Settings::interval), 5.0);
  page.metricPicker()->activated(2);
  EXPECT_EQ(defaults.string(Settings::titleMetric), "fan");

  EXPECT_FALSE(texts(page).contains("Show in Dock")) << "there is no dock to show the application in";

  EXPECT_FALSE(page.thresholdStepper()->isVisibleTo(&page));
  page.alertSwitch()->setChecked(true);
  EXPECT_TRUE(page.thresholdStepper()->isVisibleTo(&page));
  page.fahrenheitSwitch()->setChecked(true);
  EXPECT_EQ(page.thresholdStepper()->minimum(), 140);
  EXPECT_DOUBLE_EQ(page.thresholdStepper()->value(), 194);
  page.thresholdStepper()->stepBy(1);
  EXPECT_EQ(page.thresholdStepper()->value(), 195) << "one whole degree Fahrenheit";
  EXPECT_EQ(defaults.number(Settings::alertThreshold), 90.56);

  EXPECT_EQ(page.helperLabel()->text(), QString::fromUtf8("Fan helper: …"));
  loop.run();  // the first reading of the helper's state: not installed
  EXPECT_EQ(page.helperLabel()->text(), "Fan helper: not installed");
  EXPECT_TRUE(page.uninstallButton()->isHidden());
  helper.running = true;
  system.installed = true;
  models->monitor().refreshHelper();
  loop.run();
  EXPECT_EQ(page.helperLabel()->text(), "Fan helper: running");
  EXPECT_FALSE(page.uninstallButton()->isHidden());
  QTest::mouseClick(page.uninstallButton(), Qt::LeftButton);
  loop.run();
  EXPECT_EQ(system.uninstalls, 1);

  // Without a bundle identifier notifications cannot be asked for; the panel says so.
  page.show();
  settle();
  auto* status = named<QWidget>(page, "notificationStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(texts(*status).contains("No notification service is running, so notifications cannot be shown."));

  // The open list of a picker is dark like the window, not in the desktop's light look.
  page.languagePicker()->showPopup();
  QWidget* list = page.languagePicker()->view();
  ASSERT_TRUE(runUntil([&] { return list->isVisible(); }));
  QColor under = list->grab().toImage().pixelColor(list->width() - 3, list->height() - 3);
  EXPECT_LT(under.lightnessF(), 0.3);
  page.languagePicker()->hidePopup();

  page.languagePicker()->activated(2);
  EXPECT_EQ(defaults.string(Settings::language), "zh-Hans");
  EXPECT_EQ(L10n::current(), Language::simplifiedChinese);
}

// The main window's four pages, in English and in Chinese, over the fixed machine.
TEST_F(PagesTest, MainWindowPagesInBothLanguages) {
  publish();
  struct Page {
    MainPage page;
    const char* english;
    const char* chinese;
  };
  const Page pages[] = {{MainPage::overview(), "Overview", "概览"},
                        {MainPage::sensors(), "Sensors", "传感器"},
                        {MainPage::fans(), "Fans", "风扇"},
                        {MainPage::settings(), "Settings", "设置"}};
  for (Language language : allLanguages) {
    L10n::setOverride(language);
    for (const auto& page : pages) {
      MainWindow::show(*models, page.page, {"Ostrel", "--offscreen"});
      loop.run();
      MainWindow::window()->view().refresh();
      settle();
      auto* frame = qobject_cast<WindowPage*>(MainWindow::window()->view().pageWidget());
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->title(),
                QString::fromUtf8(language == Language::english ? page.english : page.chinese));
      QImage image = MainWindow::window()->grab().toImage();
      ASSERT_FALSE(image.isNull());
      EXPECT_GT(image.width(), 800);
      if (page.page == MainPage::sensors() || page.page == MainPage::overview()) {
        EXPECT_TRUE(contains(image, Paint::color(Palette::red))) << page.english;  // CPU at 91 °C
      }
    }
  }
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// Escape clears the search and a second Escape leaves the field; the clear button leaves the
// typing in the field.
TEST_F(PagesTest, EscapeClearsTheSearchThenLeavesIt) {
  publish();
  SensorsPage page(*models);
  page.show();
  page.activateWindow();
  ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == &page; }));
  QLineEdit* search = page.search();
  search->setFocus();
  QTest::keyClicks(search, "gpu");
  settle();
  EXPECT_EQ(gridNames(*page.grid()), QStringList{"card:GPU"});
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_EQ(search->text(), "");
  EXPECT_TRUE(search->hasFocus());
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_FALSE(search->hasFocus());

  search->setFocus();
  QTest::keyClicks(search, "cpu");
  QTest::mouseClick(page.clearButton(), Qt::LeftButton);
  EXPECT_EQ(search->text(), "");
  EXPECT_TRUE(search->hasFocus());
  EXPECT_EQ(page.clearButton()->toolTip(), "Clear search");
}

}  // namespace
}  // namespace ostrel::testing
