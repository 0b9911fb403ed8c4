#include "OstrelApp/Widgets/Components/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Components/GlassButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/Monitor/FansPage.h"
#include "OstrelApp/Widgets/Monitor/OverviewPage.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Monitor/SensorsPage.h"
#include "OstrelApp/Widgets/Shell/StatusItem.h"
#include "PrivateBus.h"
#include "QtEnvironment.h"
#include "Views/ViewsFixture.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <limits>

namespace ostrel::testing {
namespace {

// The views are built once and take each sample in place: a press and its release on either side
// of a sample still make a click, a selection and the focus stay, and only a change in what a
// view holds (a fan or sensor that comes or goes, a new banner, the language) builds it again.
class InPlaceTest : public ViewsFixture {
 protected:
  // A sample arrives and the application's event loop turns, as between two mouse events.
  void sampleArrives() {
    machine.temperatures[0].value += 1.5;
    machine.fans[0].rpm += 120;
    loop.advance(2.1);
    settle();
  }

  // Presses `button`, lets a sample arrive, releases it: whether the click landed.
  bool clickAcrossASample(QAbstractButton* pressed) {
    QPointer<QAbstractButton> button = pressed;
    QTest::mousePress(button, Qt::LeftButton);
    sampleArrives();
    if (!button) {
      ADD_FAILURE() << "the button was replaced while it was pressed";
      return false;
    }
    bool clicked = false;
    QObject::connect(button, &QAbstractButton::clicked, [&] { clicked = true; });
    QTest::mouseRelease(button, Qt::LeftButton);
    return clicked;
  }
};

CapsuleButton* capsule(QWidget& root, const QString& title, int index) {
  int seen = 0;
  for (auto* button : root.findChildren<CapsuleButton*>()) {
    if (button->text() == title && seen++ == index) return button;
  }
  return nullptr;
}

TEST_F(InPlaceTest, APopoverClickThatStraddlesASampleLands) {
  publish();
  PopoverView view(*models, false);
  auto* max = capsule(view, "Max", 1);
  ASSERT_NE(max, nullptr);
  QLabel* headline = named<QLabel>(view, "headline");
  QString before = headline->text();
  EXPECT_TRUE(clickAcrossASample(max));
  EXPECT_EQ(models->monitor().pendingPolicies().at(1),
            FanPolicy::fixed(std::numeric_limits<double>::infinity()));
  // The same widgets carry the new values.
  EXPECT_EQ(named<QLabel>(view, "headline"), headline);
  EXPECT_NE(headline->text(), before);
  EXPECT_EQ(capsule(view, "Max", 1), max);
}

TEST_F(InPlaceTest, APopoverIsBuiltAgainOnlyWhenWhatItHoldsChanges) {
  publish();
  PopoverView view(*models, false);
  QPointer<QLabel> headline = named<QLabel>(view, "headline");
  sampleArrives();
  EXPECT_EQ(named<QLabel>(view, "headline"), headline.data());
  machine.fans.pop_back();  // a fan goes: the panel is built for the one left
  sampleArrives();
  EXPECT_EQ(view.findChildren<CapsuleButton*>().size(), 2);  // Auto and Max of one fan
  EXPECT_TRUE(headline.isNull());
}

TEST_F(InPlaceTest, AFansBannerClickThatStraddlesASampleLands) {
  publishWithoutHelper();
  FansPage page(*models);
  settle();
  auto* allow = named<QPushButton>(page, "bannerPrimary");
  ASSERT_NE(allow, nullptr);
  system.installError = "cancelled by user";
  EXPECT_TRUE(clickAcrossASample(allow));
  loop.run();
  EXPECT_EQ(system.installedFrom.size(), 1u);  // "Allow…" started the setup
}

TEST_F(InPlaceTest, AnOverviewChipClickThatStraddlesASampleLands) {
  publish();
  OverviewPage page(*models);
  settle();
  GlassButton* fans = nullptr;
  for (auto* button : page.chips()->findChildren<GlassButton*>()) {
    if (ViewsFixture::texts(*button).contains("rpm")) fans = button;
  }
  ASSERT_NE(fans, nullptr);
  EXPECT_TRUE(clickAcrossASample(fans));
  EXPECT_EQ(MainWindow::state().page(), MainPage::fans());
}

TEST_F(InPlaceTest, ASelectedSensorKeyStaysSelectedThroughASample) {
  publish();
  SensorsPage page(*models);
  page.resize(760, 900);
  settle();
  QLabel* key = nullptr;
  for (auto* label : page.findChildren<QLabel*>("key")) {
    if (label->text() == "TC0P") key = label;
  }
  ASSERT_NE(key, nullptr);
  key->setSelection(0, 4);
  ASSERT_EQ(key->selectedText(), "TC0P");
  QLabel* value = nullptr;
  for (auto* label : key->parentWidget()->findChildren<QLabel*>()) {
    if (label->text().endsWith(QString::fromUtf8("°C")) && label->text().size() <= 5) value = label;
  }
  ASSERT_NE(value, nullptr);
  QString before = value->text();
  sampleArrives();
  QPointer<QLabel> same = key;
  ASSERT_FALSE(same.isNull());
  EXPECT_EQ(key->selectedText(), "TC0P");
  EXPECT_NE(value->text(), before);  // the reading moved on in the same card
}

// A closed popover follows nothing; opening it brings it up to date.
TEST_F(InPlaceTest, AClosedPopoverIsBroughtUpToDateAsItOpens) {
  StatusItem item(*models, PrivateBus::none(), false, 60000);
  loop.run();
  auto* view = [] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<PopoverView*>(window)) return found;
    }
    return static_cast<PopoverView*>(nullptr);
  }();
  ASSERT_NE(view, nullptr);
  models->monitor().setLastError(std::string("The fan helper did not respond."));
  EXPECT_EQ(named<TapLabel>(*view, "errorLine"), nullptr);
  item.showPanel();
  ASSERT_NE(named<TapLabel>(*view, "errorLine"), nullptr);
  EXPECT_EQ(named<TapLabel>(*view, "errorLine")->text(), "The fan helper did not respond.");
  item.closePanel();
}

}  // namespace
}  // namespace ostrel::testing
