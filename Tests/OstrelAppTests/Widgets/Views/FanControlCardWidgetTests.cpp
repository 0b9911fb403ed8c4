#include "OstrelApp/Widgets/Monitor/FanControlCardWidget.h"

#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "QtEnvironment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>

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

}  // namespace
}  // namespace ostrel
