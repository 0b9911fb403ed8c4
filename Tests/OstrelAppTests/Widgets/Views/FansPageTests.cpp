#include "OstrelApp/Widgets/Monitor/FansPage.h"

#include "OstrelApp/Widgets/Components/LineChart.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/MainWindow/PageFactory.h"
#include "OstrelApp/Widgets/Monitor/FanControlCardWidget.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "QtEnvironment.h"
#include "KeyboardWalk.h"
#include "Views/ViewsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

namespace ostrel::testing {
namespace {

class FansPageTest : public ViewsFixture {
 protected:
  void runHelper() {
    helper.running = true;
    system.installed = true;
    models->monitor().refreshHelper();
    loop.run();
    settle();
  }
};

TEST_F(FansPageTest, WithoutTheHelperOffersToInstallItAndQueuesChoices) {
  publishWithoutHelper();
  FansPage page(*models);
  settle();
  EXPECT_EQ(named<QLabel>(page, "bannerTitle")->text(), "Let Ostrel control the fans");
  EXPECT_TRUE(named<QWidget>(page, "allFansToAuto")->isHidden());
  ASSERT_NE(page.card(0), nullptr);
  ASSERT_NE(page.card(1), nullptr);
  EXPECT_EQ(page.card(0)->statusText(), "Auto: no fan helper is installed");

  // A choice made now waits for the helper and starts the setup.
  system.onInstall = [this] { helper.running = true; };
  page.card(0)->chooseMode(FanMode::fixed);
  page.card(0)->moveSlider(3049);
  EXPECT_EQ(page.card(0)->card().rpm, 3000);
  page.card(0)->pressApply();
  EXPECT_TRUE(models->monitor().pendingPolicies().contains(0));
  settle();
  EXPECT_EQ(page.card(0)->statusText(), "Waiting for helper: 3000 rpm");
  EXPECT_EQ(named<QLabel>(page, "pendingLine")->text(),
            "Your fan setting is applied as soon as the helper is ready.");

  loop.advance(3);
  settle();
  EXPECT_EQ(system.installedFrom.size(), 1u);
  EXPECT_EQ(models->monitor().helperState(), HelperState::running);
  EXPECT_EQ(helper.stored.at(0), FanPolicy::fixed(3000));
  EXPECT_EQ(named<QWidget>(page, "helperBanner"), nullptr);
  EXPECT_EQ(page.card(0)->statusText(), "Active: 3000 rpm");
}

// While the helper's failsafe holds, the page says so, each card says what its fan really does
// (on Auto at its real speed, or flat out where the failsafe lets that through) and a change asked
// meanwhile waits for the cool-down; once the hold ends all of that goes.
TEST_F(FansPageTest, TheFailsafeIsSaidWhileItHoldsAndGoesAfter) {
  machine.fans = {{0, "Left", 4357, 1200, 6000, std::nullopt, false},
                  {1, "Right", 4635, 1200, 6000, std::nullopt, false}};
  helper.stored[1] = FanPolicy::fixed(2000);
  helper.failsafe = HelperLink::Failsafe{.ceiling = 110, .resumeBelow = 100, .coolDown = 60, .cooled = 12.5};
  publish();
  runHelper();
  FansPage page(*models);
  page.resize(720, 900);
  page.show();
  settle();
  auto* banner = named<QWidget>(page, "failsafeBanner");
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->isVisibleTo(&page));
  EXPECT_EQ(named<QLabel>(page, "failsafeTitle")->text(), "Failsafe: fans on Auto");
  EXPECT_EQ(named<QLabel>(page, "failsafeBody")->text(),
            "The CPU/GPU reached 110 °C. The fans stay on Auto until it has stayed below 100 °C for 60 s (12 s so "
            "far). Fan settings you apply meanwhile wait for the cool-down.");
  EXPECT_EQ(page.card(0)->statusText(), "On Auto (failsafe): 4357 rpm; stays on Auto after the cool-down");
  EXPECT_EQ(page.card(1)->statusText(), "On Auto (failsafe): 4635 rpm; waiting for the cool-down: 2000 rpm");

  // Applied during the hold: kept by the helper and said to wait, not to be active.
  page.card(0)->chooseMode(FanMode::fixed);
  page.card(0)->moveSlider(3000);
  page.card(0)->pressApply();
  loop.run();
  settle();
  EXPECT_EQ(helper.stored.at(0), FanPolicy::fixed(3000));
  EXPECT_EQ(page.card(0)->statusText(), "On Auto (failsafe): 4357 rpm; waiting for the cool-down: 3000 rpm");
  // A fan asked to run flat out runs so during the hold too.
  page.card(1)->chooseMode(FanMode::fixed);
  page.card(1)->moveSlider(6000);
  page.card(1)->pressApply();
  loop.run();
  settle();
  EXPECT_EQ(page.card(1)->statusText(), "Active: 6000 rpm");

  L10n::setOverride(Language::simplifiedChinese);
  models->monitor().sampleNow();
  loop.run();
  settle();
  EXPECT_EQ(named<QLabel>(page, "failsafeTitle")->text(), QString::fromUtf8("过热保护：风扇已改为自动"));
  EXPECT_TRUE(named<QLabel>(page, "failsafeBody")->text().contains(QString::fromUtf8("低于 100 °C 并持续 60 秒")));
  // The banner says that the fan run flat out stays so: not every fan is on Auto.
  EXPECT_TRUE(named<QLabel>(page, "failsafeBody")->text().endsWith(QString::fromUtf8("你设为最高转速的风扇保持最高转速。")))
      << named<QLabel>(page, "failsafeBody")->text().toStdString();
  EXPECT_EQ(page.card(0)->statusText(), QString::fromUtf8("自动（过热保护）：4357 rpm；等待降温结束：3000 rpm"));
  L10n::setOverride(Language::english);

  // The hold ends: the page reads the helper again within its usual 10 s and says nothing more of it.
  helper.failsafe.reset();
  loop.advance(11);
  settle();
  EXPECT_FALSE(banner->isVisibleTo(&page));
  EXPECT_EQ(page.card(0)->statusText(), "Active: 3000 rpm");
}

// A machine with no temperature to read holds the fans because it is blind: the banner says so and
// names no temperature reached.
TEST_F(FansPageTest, AFailsafeWithoutATemperatureNamesNoneReached) {
  machine.temperatures.clear();
  helper.failsafe = HelperLink::Failsafe{.ceiling = 95, .resumeBelow = 85, .coolDown = 60, .cooled = 0};
  publish();
  runHelper();
  FansPage page(*models);
  settle();
  const QString body = named<QLabel>(page, "failsafeBody")->text();
  EXPECT_TRUE(body.startsWith("No CPU/GPU temperature can be read")) << body.toStdString();
  EXPECT_FALSE(body.contains("95 °C")) << body.toStdString();
}

// Limits read anew reach the cards with the next sample: a raised minimum moves the slider's range
// and the status to the speed the fan runs at, and a new machine's fan under the same id gives the
// slider already shown its range without another click.
TEST_F(FansPageTest, NewFanLimitsReachTheCardsAtOnce) {
  machine.fans[0].min = 2000;
  machine.fans[0].rpm = 2000;
  helper.stored[0] = FanPolicy::fixed(2000);
  publish();
  runHelper();
  FansPage page(*models);
  page.card(1)->chooseMode(FanMode::fixed);
  settle();
  auto* left = named<QSlider>(*page.card(0), "speed");
  auto* right = named<QSlider>(*page.card(1), "speed");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(left->minimum(), 2000);
  EXPECT_EQ(page.card(0)->statusText(), "Active: 2000 rpm");

  machine.fans[0].min = 3000;
  machine.fans[0].rpm = 3000;
  machine.fans[1].min = 1000;
  machine.fans[1].max = 4000;
  machine.fans[1].target = 3600.0;
  models->monitor().sampleNow();
  loop.run();
  settle();
  EXPECT_EQ(left->minimum(), 3000);
  EXPECT_EQ(left->value(), 3000);
  EXPECT_EQ(page.card(0)->statusText(), "Active: 3000 rpm");
  EXPECT_EQ(right->minimum(), 1000);
  EXPECT_EQ(right->maximum(), 4000);
  EXPECT_EQ(right->value(), 3600);
}

// The keyboard goes through one card's controls before the next card's: Shift+Tab from Left's
// curve field stays in Left, and a whole round of Tab enters each card once.
TEST_F(FansPageTest, TheKeyboardFinishesOneCardBeforeTheNext) {
  publish();
  runHelper();
  FansPage page(*models);
  page.resize(720, 900);
  // Made after both cards, as a user's clicks make them.
  page.card(1)->chooseMode(FanMode::fixed);
  page.card(0)->chooseMode(FanMode::curve);
  page.card(0)->choosePreset(CurvePreset::custom);
  ASSERT_TRUE(showActive(page));
  auto* field = named<QLineEdit>(*page.card(0), "customCurve");
  ASSERT_NE(field, nullptr);
  field->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Backtab);
  QWidget* back = QApplication::focusWidget();
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(page.card(0)->isAncestorOf(back)) << back->objectName().toStdString();
  EXPECT_NE(back, named<QPushButton>(*page.card(1), "apply"));

  field->setFocus(Qt::TabFocusReason);
  const std::vector<QWidget*> stops = tabStops();
  ASSERT_GT(stops.size(), 2u);
  EXPECT_EQ(stops[1], named<QPushButton>(*page.card(0), "apply")) << "Tab from the curve field";
  auto owner = [&](QWidget* stop) {
    for (int fan : {0, 1})
      if (page.card(fan)->isAncestorOf(stop)) return fan;
    return -1;
  };
  std::map<int, int> entered;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const int here = owner(stops[i]), before = owner(stops[(i + stops.size() - 1) % stops.size()]);
    if (here >= 0 && here != before) ++entered[here];
  }
  EXPECT_EQ(entered, (std::map<int, int>{{0, 1}, {1, 1}}));
}

// A helper installed from a copy its user could change does not update itself: the page does not
// promise that updates need no password.
// The modes a card highlights, joined by commas.
QString highlightedModes(FanControlCardWidget& card) {
  QStringList on;
  for (auto* button : card.findChildren<CapsuleButton*>())
    if (button->highlighted()) on << button->text();
  return on.join(",");
}

// A card shows the mode the fan runs in, not the one last read from a helper that no longer
// answers: with the helper stopped and the fans handed back, Auto; with the helper refusing this
// copy while the fans run under a policy it cannot read, none, and Apply waits for a mode picked.
TEST_F(FansPageTest, TheModeShownIsWhatTheFansDo) {
  helper.stored[0] = FanPolicy::fixed(3000);
  machine.fans = {{0, "Left", 3000, 1200, 6000, 3000.0, true}, {1, "Right", 2400, 1200, 6000, std::nullopt, false}};
  publish();
  runHelper();
  FansPage page(*models);
  settle();
  EXPECT_EQ(highlightedModes(*page.card(0)), "Fixed");

  helper.running = false;  // stopped: the fans are back on automatic control
  machine.fans[0] = {0, "Left", 2400, 1200, 6000, std::nullopt, false};
  loop.advance(2);
  models->monitor().refreshHelper();
  loop.run();
  settle();
  ASSERT_EQ(models->monitor().helperState(), HelperState::notRunning);
  EXPECT_EQ(highlightedModes(*page.card(0)), "Auto");

  helper.running = true;  // running again, another copy's helper, holding the fans at 2000 and 3000
  helper.refusing = "signed by team 7000aa, not 3f21bc";
  machine.fans = {{0, "Left", 2000, 1200, 6000, 2000.0, true}, {1, "Right", 3000, 1200, 6000, 3000.0, true}};
  loop.advance(2);
  models->monitor().refreshHelper();
  loop.run();
  settle();
  ASSERT_EQ(models->monitor().helperState(), HelperState::refused);
  for (int fan : {0, 1}) {
    EXPECT_EQ(highlightedModes(*page.card(fan)), "") << fan;
    EXPECT_FALSE(named<QPushButton>(*page.card(fan), "apply")->isEnabled()) << fan;
  }
  page.card(1)->chooseMode(FanMode::curve);
  EXPECT_EQ(highlightedModes(*page.card(1)), "Curve");
  EXPECT_TRUE(named<QPushButton>(*page.card(1), "apply")->isEnabled());
}

// A helper installed from another copy of Ostrel refuses this one: the page offers to install the
// helper for this copy rather than naming the other copy, a setting applied meanwhile says it waits
// for that install, and a dismissed password prompt leaves everything as it was. Once the install
// (the administrator's password) has put this copy's helper in place, the fans answer to this copy
// and the waiting setting is applied.
TEST_F(FansPageTest, ARefusedCopyTakesTheHelperOverWithThePassword) {
  helper.refusing = "signed by team 7000aa, not 3f21bc";
  system.installed = true;
  publish();
  models->monitor().refreshHelper();
  loop.run();
  FansPage page(*models);
  settle();
  ASSERT_EQ(models->monitor().helperState(), HelperState::refused);
  EXPECT_EQ(named<QLabel>(page, "bannerTitle")->text(), "The fan helper refuses this copy of Ostrel");
  auto* install = named<QPushButton>(page, "bannerPrimary");
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->text(), "Install for This Copy…");
  EXPECT_FALSE(texts(page).contains("came with"));

  page.card(0)->chooseMode(FanMode::fixed);
  page.card(0)->moveSlider(3000);
  page.card(0)->pressApply();
  loop.run();
  settle();
  EXPECT_EQ(named<QLabel>(page, "pendingLine")->text(),
            "Your fan setting is applied once the helper is installed for this copy.");
  EXPECT_TRUE(system.installedFrom.empty()) << "nothing is installed unasked";

  system.installError = "cancelled by user";
  QTest::mouseClick(named<QPushButton>(page, "bannerPrimary"), Qt::LeftButton);
  loop.run();
  settle();
  EXPECT_EQ(system.installedFrom.size(), 1u);
  EXPECT_EQ(models->monitor().helperState(), HelperState::refused);
  EXPECT_EQ(models->monitor().lastError(), std::nullopt);
  ASSERT_NE(named<QPushButton>(page, "bannerPrimary"), nullptr);
  EXPECT_TRUE(named<QPushButton>(page, "bannerPrimary")->isEnabled());

  system.installError.reset();
  system.onInstall = [this] {
    helper.refusing.reset();
    helper.running = true;
  };
  QTest::mouseClick(named<QPushButton>(page, "bannerPrimary"), Qt::LeftButton);
  loop.advance(3);
  settle();
  EXPECT_EQ(system.installedFrom.size(), 2u);
  EXPECT_EQ(models->monitor().helperState(), HelperState::running);
  EXPECT_EQ(named<QWidget>(page, "helperBanner"), nullptr);
  EXPECT_EQ(helper.stored.at(0), FanPolicy::fixed(3000));
  EXPECT_EQ(page.card(0)->statusText(), "Active: 3000 rpm");
  EXPECT_TRUE(page.card(0)->isEnabled());
  EXPECT_TRUE(named<QWidget>(page, "allFansToAuto")->isVisibleTo(&page));
}

TEST_F(FansPageTest, OnlyAHelperThatUpdatesItselfIsSaidToNeedThePasswordOnce) {
  system.updatesItself = false;
  publishWithoutHelper();
  FansPage page(*models);
  settle();
  const QString shown = texts(*named<QWidget>(page, "helperBanner"));
  EXPECT_FALSE(shown.contains("updates need nothing more")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("again after each update of Ostrel")) << shown.toStdString();
}

TEST_F(FansPageTest, CurvesAppliedAndBadCurvesRefused) {
  publish();
  runHelper();
  FansPage page(*models);
  FanControlCardWidget& card = *page.card(1);
  card.chooseMode(FanMode::curve);
  card.choosePreset(CurvePreset::custom);
  card.editCurve("50:min,abc");
  card.pressApply();
  ASSERT_NE(named<QLabel>(card, "curveError"), nullptr);
  EXPECT_TRUE(named<QLabel>(card, "curveError")->text().contains("'abc'"));
  EXPECT_TRUE(helper.sent.empty());

  card.editCurve("45:1000,80:max");
  card.chooseSensor(CurveSensor::gpu);
  card.pressApply();
  loop.run();
  settle();
  EXPECT_EQ(helper.stored.at(1), FanPolicy::curve(FanCurve({{45, 1000}, {80, INFINITY}}, CurveSensor::gpu)));
  EXPECT_EQ(page.card(1)->statusText(), "Active: Curve · 45:1000,80:max (GPU)");
  ASSERT_NE(named<QLineEdit>(*page.card(1), "customCurve"), nullptr);
  EXPECT_EQ(named<QLineEdit>(*page.card(1), "customCurve")->text(), "45:1000,80:max");
}

// The curve's text set as the accessibility interface sets it (setText, no keystrokes) is what
// Apply uses, and a text past the line edit's default 32,767 characters is not cut but refused for
// its points, saying the most a curve may have.
TEST_F(FansPageTest, TheCurveTextAsSetIsWhatApplyUsesHoweverLong) {
  publish();
  runHelper();
  FansPage page(*models);
  FanControlCardWidget& card = *page.card(1);
  card.chooseMode(FanMode::curve);
  card.choosePreset(CurvePreset::custom);
  auto* field = named<QLineEdit>(card, "customCurve");
  ASSERT_NE(field, nullptr);
  QString many;
  for (int point = 0; point < 4000; ++point) many += QString(point ? "," : "") + QString::number(point) + ":3000";
  ASSERT_GT(many.size(), 32767);
  field->setText(many);
  EXPECT_EQ(field->text().size(), many.size());
  card.pressApply();
  ASSERT_NE(named<QLabel>(card, "curveError"), nullptr);
  EXPECT_EQ(named<QLabel>(card, "curveError")->text(), "Too many curve points: a curve may have at most 700.");
  EXPECT_TRUE(helper.sent.empty());

  named<QLineEdit>(card, "customCurve")->setText("40:1500,90:max");
  card.pressApply();
  loop.run();
  EXPECT_EQ(helper.stored.at(1), FanPolicy::curve(FanCurve({{40, 1500}, {90, INFINITY}}, CurveSensor::cpu)));
}

TEST_F(FansPageTest, AllFansToAutoAndTheChart) {
  publish();
  runHelper();
  FansPage page(*models);
  auto* all = named<QPushButton>(page, "allFansToAuto");
  ASSERT_FALSE(all->isHidden());
  QTest::mouseClick(all, Qt::LeftButton);
  loop.run();
  EXPECT_EQ(helper.sent, std::vector<int>{-1});
  // The chart names each fan as its card does, in the language in force.
  auto* chart = named<LineChart>(page, "fanChart");
  ASSERT_EQ(chart->model().series.size(), 2u);
  EXPECT_EQ(chart->model().series[0].name, "Left");
  EXPECT_EQ(chart->model().series[1].name, "Right");
  // The note names this machine's ceiling (the simulated machine's profile tells it) in the unit
  // chosen for temperatures.
  EXPECT_TRUE(named<QLabel>(page, "safetyNote")->text().contains("at or above 110 °C, and"));
  defaults.set(Settings::fahrenheit, true);
  models->monitor().sampleNow();
  loop.run();
  EXPECT_TRUE(named<QLabel>(page, "safetyNote")->text().contains("at or above 230 °F, and"));
  L10n::setOverride(Language::simplifiedChinese);
  models->monitor().sampleNow();
  loop.run();
  EXPECT_EQ(chart->model().series[0].name, "左侧");
  EXPECT_EQ(chart->model().series[1].name, "右侧");
  L10n::setOverride(std::nullopt);
}

// The page of a machine without fans says only that it has none: no introduction on how fast
// each fan runs above it, no banner, chart or safety note.
TEST_F(FansPageTest, AFanlessMachineIsToldOnlyThatItHasNone) {
  machine.fans.clear();
  publishWithoutHelper();
  std::unique_ptr<QWidget> page(PageFactory::make(MainPage::fans(), *models));
  page->resize(900, 700);
  page->show();
  settle();
  QStringList shown;
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (label->isVisibleTo(page.get()) && !label->text().isEmpty()) shown << label->text();
  }
  EXPECT_EQ(shown, (QStringList{"Fans", "This computer has no fans."}));
  EXPECT_FALSE(named<LineChart>(*page, "fanChart")->isVisibleTo(page.get()));
}

// A fan's name is shown whole, on the page's cards and in the popover, at their usual widths.
TEST_F(FansPageTest, FanNamesAreShownWhole) {
  machine.fans[0].name = "Left Side";
  machine.fans[1].name = "Right Side";
  publish();
  runHelper();
  FansPage page(*models);
  page.resize(720, 900);
  PopoverView popover(*models, false);
  popover.adjustSize();
  for (QWidget* view : {static_cast<QWidget*>(&page), static_cast<QWidget*>(&popover)}) {
    view->show();
    settle();
    QStringList names;
    for (QLabel* name : view->findChildren<QLabel*>("fanName")) {
      names << name->text();
      EXPECT_GE(name->contentsRect().width(), name->fontMetrics().horizontalAdvance(name->text()))
          << name->text().toStdString() << " in " << view->metaObject()->className();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"Left Side", "Right Side"})) << view->metaObject()->className();
    view->hide();
  }
}

TEST_F(FansPageTest, DrawsInBothLanguages) {
  publishWithoutHelper();
  for (Language language : allLanguages) {
    L10n::setOverride(language);
    FansPage page(*models);
    page.resize(720, 900);
    settle();
    QImage image = page.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(contains(image, Paint::color(Palette::accent)));  // the banner's symbol and "Allow…"
    EXPECT_TRUE(contains(image, Paint::color(Palette::orange)));  // the manual fan's bar
    QString title = named<QLabel>(page, "bannerTitle")->text();
    EXPECT_EQ(title, language == Language::english ? "Let Ostrel control the fans"
                                                   : QString::fromUtf8("让 Ostrel 控制风扇"));
  }
}

}  // namespace
}  // namespace ostrel::testing
