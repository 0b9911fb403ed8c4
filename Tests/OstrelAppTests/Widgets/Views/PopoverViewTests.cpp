#include "OstrelApp/Widgets/Monitor/PopoverView.h"

#include "OstrelApp/Widgets/Components/ClampedLabel.h"
#include "OstrelApp/Widgets/Components/LineChart.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Monitor/FanRowWidget.h"
#include "OstrelApp/Widgets/Pulse/PulseHistoryChart.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "QtEnvironment.h"
#include "Support/LanguageScope.h"
#include "Views/ViewsFixture.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <limits>

namespace ostrel::testing {
namespace {

class PopoverViewTest : public ViewsFixture {};

std::vector<CapsuleButton*> capsules(QWidget& root, const QString& title) {
  std::vector<CapsuleButton*> found;
  for (auto* button : root.findChildren<CapsuleButton*>()) {
    if (button->text() == title) found.push_back(button);
  }
  return found;
}

TEST_F(PopoverViewTest, ShowsTheHottestSensorGroupsFansBatteryAndChart) {
  publish();
  PopoverView view(*models, false);
  view.adjustSize();
  auto* headline = named<QLabel>(view, "headline");
  ASSERT_NE(headline, nullptr);
  EXPECT_EQ(headline->text(), "91°C");
  EXPECT_TRUE(contains(headline->grab().toImage(), Paint::color(Palette::red)));
  EXPECT_NE(named<QLabel>(view, "power"), nullptr);

  auto bars = view.findChildren<Bar*>();
  ASSERT_GE(bars.size(), 3);
  EXPECT_EQ(bars[0]->color(), Palette::red);  // CPU at 91 °C
  EXPECT_DOUBLE_EQ(bars[0]->fraction(), 0.91);
  EXPECT_EQ(bars[1]->color(), Palette::green);  // GPU at 62 °C

  QString all = texts(view);
  for (const char* text : {"CPU", "GPU", "Battery", "Other", "2400 rpm", "3600 rpm", "80%", "health 90%",
                           "100 cycles", "Hottest", "Simulated14,2"}) {
    EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
  }
  EXPECT_EQ(capsules(view, "Auto").size(), 2u);
  EXPECT_EQ(view.findChildren<QToolButton*>().size(), 5);  // four shortcuts and quit
  EXPECT_FALSE(named<LineChart>(view, "temperatureChart")->model().series.empty());
}

TEST_F(PopoverViewTest, QuickSwitchSetsThePolicyThroughTheMonitor) {
  helper.running = true;
  publish();
  models->monitor().refreshHelper();
  loop.run();
  ASSERT_TRUE(models->monitor().policiesAvailable());
  PopoverView view(*models, false);
  auto autos = capsules(view, "Auto");
  ASSERT_EQ(autos.size(), 2u);
  EXPECT_TRUE(autos[0]->highlighted());
  QTest::mouseClick(capsules(view, "Max")[1], Qt::LeftButton);
  loop.run();
  ASSERT_EQ(helper.sent, std::vector<int>{1});
  EXPECT_EQ(helper.stored.at(1), FanPolicy::fixed(std::numeric_limits<double>::infinity()));
  settle();
  EXPECT_TRUE(capsules(view, "Max")[1]->highlighted());
}

// While the helper's failsafe holds the fans, the popover's header says until when, in either
// language, and the quick switches show what the fans do: Auto for a fan whose custom speed waits,
// Max for one the failsafe lets run flat out. All of that goes with the hold.
TEST_F(PopoverViewTest, SaysWhileTheFailsafeHoldsTheFans) {
  helper.running = true;
  helper.stored = {{0, FanPolicy::fixed(3000)}, {1, FanPolicy::fixed(std::numeric_limits<double>::infinity())}};
  helper.failsafe = HelperLink::Failsafe{.ceiling = 110, .resumeBelow = 100, .coolDown = 60, .cooled = 0};
  publish();
  models->monitor().refreshHelper();
  loop.run();
  PopoverView view(*models, false);
  auto* line = named<QLabel>(view, "failsafeLine");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(named<QWidget>(view, "popoverHeader")->isAncestorOf(line));
  EXPECT_EQ(line->text(), "Failsafe: fans on Auto until the CPU/GPU stays below 100 °C for 60 s.");
  EXPECT_TRUE(capsules(view, "Custom").empty()) << "the custom speed waits: the fan runs on Auto";
  EXPECT_TRUE(capsules(view, "Auto")[0]->highlighted());
  EXPECT_FALSE(capsules(view, "Auto")[1]->highlighted());
  EXPECT_TRUE(capsules(view, "Max")[1]->highlighted());
  defaults.set(Settings::fahrenheit, true);
  defaults.set(Settings::language, std::string("zh-Hans"));
  settle();
  ASSERT_NE(named<QLabel>(view, "failsafeLine"), nullptr);
  EXPECT_EQ(named<QLabel>(view, "failsafeLine")->text(),
            QString::fromUtf8("过热保护：风扇保持自动，直到 CPU/GPU 温度低于 212 °F 并持续 60 秒。"));

  helper.failsafe.reset();
  loop.advance(11);
  settle();
  EXPECT_EQ(named<QLabel>(view, "failsafeLine"), nullptr);
  EXPECT_EQ(capsules(view, QString::fromUtf8("自定义")).size(), 1u) << texts(view).toStdString();
}

// A choice that nothing will send shows no state: without a helper, and with its install refused
// (no password prompt here), "Max" is not highlighted once the setup has stopped; the fan was left
// as it was and nothing was sent.
TEST_F(PopoverViewTest, MaxShowsNoStateThatNothingApplied) {
  system.installError = "no password prompt is available";
  publishWithoutHelper();
  PopoverView view(*models, false);
  QTest::mouseClick(capsules(view, "Max")[1], Qt::LeftButton);
  loop.run();
  settle();
  ASSERT_EQ(system.installedFrom.size(), 1u) << "the setup was tried";
  EXPECT_FALSE(models->monitor().settingUp());
  EXPECT_TRUE(helper.sent.empty());
  EXPECT_FALSE(capsules(view, "Max")[1]->highlighted());
}

// The load chart's time axis: hours and minutes on whole minutes, never a label twice (it read
// "12:00 12:00 12:01" over a minute and a half), in the application's language whatever the
// locale of the process (a default locale of American English here).
TEST_F(PopoverViewTest, TheLoadAxisNeverRepeatsALabelAndSpeaksTheAppsLanguage) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  recordLoads(models->pulseRecorder(), {100, 10});
  models->pulseRecorder().start();
  loop.run();
  PulseHistoryChart chart(models->pulseRecorder());
  for (const Language language : {Language::english, Language::simplifiedChinese}) {
    LanguageScope scope(language);
    const auto labels = chart.timeLabels();
    ASSERT_FALSE(labels.empty());
    for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]);
    for (const QString& label : labels) {
      EXPECT_TRUE(QRegularExpression(language == Language::english ? "^\\d{1,2}:\\d\\d( [AP]M)?$" : "^\\d\\d:\\d\\d$")
                      .match(label)
                      .hasMatch())
          << label.toStdString();
    }
  }
  QLocale::setDefault(before);
}

TEST_F(PopoverViewTest, FollowsTheLanguageSettingAndDismissesTheError) {
  publish();
  PopoverView view(*models, false);
  models->monitor().setLastError(std::string("helper unavailable: no answer"));
  auto* error = named<TapLabel>(view, "errorLine");
  ASSERT_NE(error, nullptr);
  QTest::mouseClick(error, Qt::LeftButton);
  EXPECT_FALSE(models->monitor().lastError());

  defaults.set(Settings::language, std::string("zh-Hans"));
  settle();
  QString all = texts(view);
  EXPECT_TRUE(all.contains(QString::fromUtf8("最热")));
  EXPECT_TRUE(all.contains(QString::fromUtf8("打开 Ostrel")));
  EXPECT_FALSE(all.contains("Hottest"));
  EXPECT_TRUE(all.contains("GPU"));
  // The pulse card's load chart too, which the monitor's samples do not redraw.
  EXPECT_TRUE(all.contains(QString::fromStdString(tr("Load, last %1$@ h", "1")))) << all.toStdString();
  EXPECT_FALSE(all.contains("Load, last"));
}

// The monitor's error takes three lines at most: a longer one ends its third line in an ellipsis
// and says all of it in its tooltip; a short one is shown whole, with no tooltip.
TEST_F(PopoverViewTest, TheErrorTakesThreeLinesAtMostAndTheRestIsInItsTooltip) {
  publish();
  PopoverView view(*models, false);
  view.show();
  const QString polkit = QString::fromStdString(
      "Installing or removing the fan helper needs an administrator’s password, but this system has no "
      "password prompt (polkit) running. Install polkit and start your desktop’s polkit authentication agent, "
      "then try again.");
  const QString short_ = "helper unavailable: no answer";
  for (const auto& [text, lines] : {std::pair{polkit, 3}, std::pair{short_, 1}}) {
    SCOPED_TRACE(text.toStdString());
    models->monitor().setLastError(text.toStdString());
    settle();
    auto* error = named<ClampedLabel>(view, "errorLine");
    ASSERT_NE(error, nullptr);
    const QStringList shown = error->shownLines(error->contentsRect().width());
    ASSERT_EQ(shown.size(), lines);
    EXPECT_EQ(error->height(), lines * error->fontMetrics().lineSpacing());
    EXPECT_EQ(error->visibleRegion(), QRegion(error->rect()));
    EXPECT_EQ(error->text(), text);
    if (lines == 1) {
      EXPECT_EQ(shown.front(), text);
      EXPECT_EQ(error->toolTip(), "");
      continue;
    }
    EXPECT_TRUE(shown.back().endsWith(QChar(0x2026))) << shown.back().toStdString();
    EXPECT_TRUE(text.startsWith(shown.front()));
    EXPECT_EQ(error->toolTip(), text);
  }
}

TEST_F(PopoverViewTest, PreviewDrawsTheStaticFooterWithoutButtons) {
  publish();
  PopoverView preview(*models, true);
  EXPECT_TRUE(preview.findChildren<QToolButton*>().isEmpty());
  EXPECT_EQ(named<QWidget>(preview, "openOstrel"), nullptr);
  PopoverView live(*models, false);
  EXPECT_NE(named<QWidget>(live, "openOstrel"), nullptr);
}

// The preview is a window of its own: with room for all it holds, it takes its whole height, also
// past two thirds of the screen's, so that the chart at its bottom keeps its full height with its
// time labels inside the popover.
TEST_F(PopoverViewTest, ThePreviewKeepsItsChartWholeInsideIt) {
  publish();
  models->monitor().setIconHidden(true);  // a notice and an error make the column tall
  models->monitor().setLastError("cannot open the SMC device");
  PopoverView preview(*models, true);
  preview.refresh();
  preview.show();
  settle();  // the boxes inside lay out their parts
  ASSERT_GT(preview.height(), QGuiApplication::primaryScreen()->geometry().height() * 2 / 3);
  auto* chart = named<LineChart>(preview, "temperatureChart");
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->height(), 110);
  for (QWidget* holder = chart->parentWidget(); holder != nullptr; holder = holder->parentWidget()) {
    const QRect within(chart->mapTo(holder, QPoint()), chart->size());
    EXPECT_TRUE(holder->rect().contains(within)) << holder->metaObject()->className();
  }
}

TEST_F(PopoverViewTest, BeforeTheFirstSampleShowsADashAndASpinner) {
  PopoverView view(*models, false);
  EXPECT_EQ(named<QLabel>(view, "headline")->text(), "—");
  EXPECT_NE(named<QWidget>(view, "spinner"), nullptr);
  EXPECT_EQ(named<QLabel>(view, "power"), nullptr);
  EXPECT_EQ(named<LineChart>(view, "temperatureChart")->model().overlay, "Waiting for temperature readings…");
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

TEST_F(PopoverViewTest, FahrenheitChangesTheTextsNotTheColours) {
  publish();
  defaults.set(Settings::fahrenheit, true);
  PopoverView view(*models, false);
  auto* headline = named<QLabel>(view, "headline");
  EXPECT_EQ(headline->text(), QString::fromUtf8("196°F"));
  EXPECT_TRUE(contains(headline->grab().toImage(), Paint::color(Palette::red)));
  EXPECT_EQ(named<LineChart>(view, "temperatureChart")->model().yTitle, "°F");
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// The footer's buttons show only symbols: their help texts name them, in the language in force;
// a fan row's help text gives its range and whether it is under manual control.
TEST_F(PopoverViewTest, FooterButtonsAndFanRowsCarryTheirHelpTexts) {
  publish();
  for (Language language : allLanguages) {
    L10n::setOverride(language);
    PopoverView view(*models, false);
    QStringList help;
    for (auto* button : view.findChildren<QToolButton*>()) {
      help << button->toolTip();
      EXPECT_EQ(button->accessibleName(), button->toolTip());
    }
    QStringList expected;
    for (const char* text :
         {"Disk Cleanup", "AI Agent Diagnostics", "Browser pages", "Settings", "Quit Ostrel"})
      expected << QString::fromStdString(tr(text));
    EXPECT_EQ(help, expected);
    auto rows = view.findChildren<FanRowWidget*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->toolTip(),
              QString::fromStdString(tr("%1$@–%2$@ rpm · %3$@", "1200", "6000", tr("manual"))));
  }
}

}  // namespace
}  // namespace ostrel::testing
