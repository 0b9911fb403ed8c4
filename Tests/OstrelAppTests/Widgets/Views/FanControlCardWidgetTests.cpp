#include "OstrelApp/Widgets/Monitor/FanControlCardWidget.h"

#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Monitor/FanRowWidget.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "QtEnvironment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Each change of mode swaps the highlighted capsule for a new one. The swap leaves nothing
// behind: the old buttons and the layout items that held them go (the sanitizer build checks
// for leaks), and the row holds one live button per mode with only the chosen one lit.
TEST(FanControlCardWidget, ModeChangesReplaceTheCapsulesWithoutLeftovers) {
  FanControlCardWidget card([](const FanPolicy&) {});
  card.setInputs(FanReading{.id = 0, .name = "Left", .rpm = 2000, .min = 1200, .max = 5800},
                 FanPolicy::automatic(), true, false, true, false);
  QWidget* row = nullptr;
  for (QWidget* child : card.findChildren<QWidget*>())
    if (child->accessibleName() == Paint::text(tr("Mode"))) row = child;
  ASSERT_NE(row, nullptr);

  const FanMode sequence[] = {FanMode::fixed, FanMode::curve, FanMode::automatic, FanMode::curve};
  for (int round = 0; round < 5; ++round) {
    for (FanMode mode : sequence) {
      card.chooseMode(mode);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      SCOPED_TRACE(static_cast<int>(mode));
      auto buttons = row->findChildren<CapsuleButton*>();
      ASSERT_EQ(buttons.size(), 3);
      ASSERT_EQ(row->layout()->count(), 4);  // the three buttons and the stretch after them
      int lit = 0;
      for (int i = 0; i < 3; ++i) {
        auto* button = qobject_cast<CapsuleButton*>(row->layout()->itemAt(i)->widget());
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(buttons.contains(button));
        lit += button->highlighted() ? 1 : 0;
      }
      EXPECT_EQ(lit, 1);
      EXPECT_EQ(card.card().mode, mode);
    }
  }
}

// In a card narrower than its status line (a window at its smallest), the line ends in an
// ellipsis, the whole line its tooltip, rather than being cut off mid-letter.
TEST(FanControlCardWidget, AStatusLineTooLongForTheCardEndsInAnEllipsis) {
  FanControlCardWidget card([](const FanPolicy&) {});
  card.setInputs(FanReading{.id = 0, .name = "Left", .rpm = 2000, .min = 1200, .max = 5800},
                 FanPolicy::automatic(), true, true, true, false);
  card.resize(190, card.sizeHint().height());
  card.show();
  auto* status = card.findChild<ElidedLabel*>("status");
  ASSERT_NE(status, nullptr);
  ASSERT_FALSE(card.statusText().isEmpty());
  ASSERT_GT(status->fontMetrics().horizontalAdvance(card.statusText()), status->width());
  EXPECT_TRUE(status->shownText().endsWith(QChar(0x2026))) << status->shownText().toStdString();
  EXPECT_LE(status->fontMetrics().horizontalAdvance(status->shownText()), status->width());
  EXPECT_EQ(status->toolTip(), card.statusText());
}

// Counts the paint events below a widget, and the layouts it asks for.
class Redraws : public QObject {
 public:
  explicit Redraws(QWidget& root) {
    root.installEventFilter(this);
    for (QWidget* child : root.findChildren<QWidget*>()) child->installEventFilter(this);
  }
  std::vector<QObject*> painted;
  int layouts = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.push_back(watched);
    if (event->type() == QEvent::LayoutRequest) ++layouts;
    return false;
  }
};

// The speed changes with every sample: the new one repaints its own label and lays nothing out
// again; a sample that brings the same reading repaints nothing.
TEST(FanRowWidget, ANewSpeedRepaintsOnlyItsLabel) {
  FanReading fan{.id = 0, .name = "Left", .rpm = 2000, .min = 1200, .max = 5800};
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* row = new FanRowWidget(fan);
  layout->addWidget(row);
  window.resize(400, 60);
  window.show();
  QCoreApplication::processEvents();
  Redraws redraws(window);
  QLabel* speed = nullptr;
  for (QLabel* label : row->findChildren<QLabel*>())
    if (label->text() == row->speedText()) speed = label;
  ASSERT_NE(speed, nullptr);

  row->set(fan);
  QCoreApplication::processEvents();
  EXPECT_TRUE(redraws.painted.empty());

  const QString before = row->speedText();
  fan.rpm = 2003;  // the bar moves by less than it can show
  row->set(fan);
  QCoreApplication::processEvents();
  EXPECT_NE(row->speedText(), before);
  EXPECT_EQ(redraws.layouts, 0);
  EXPECT_TRUE(std::find(redraws.painted.begin(), redraws.painted.end(), speed) != redraws.painted.end());
  for (QObject* painted : redraws.painted)
    EXPECT_TRUE(painted == speed || painted == row || painted == &window) << painted->metaObject()->className();
}

}  // namespace
}  // namespace ostrel
