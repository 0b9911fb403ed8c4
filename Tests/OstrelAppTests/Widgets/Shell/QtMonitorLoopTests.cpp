#include "OstrelApp/Widgets/Shell/QtMonitorLoop.h"

#include "QtEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// A main-thread timer whose handle is gone must not tick again, even before Qt gets round to
// deleting the timer object (the monitor drops its setup timer from inside that timer's own tick
// and may start a new one at once).
TEST(QtMonitorLoop, ADroppedMainTimerNeverTicksAgain) {
  QtMonitorLoop loop;
  int ticks = 0;
  auto timer = loop.repeatOnMain(0.0, [&] { ++ticks; });
  ASSERT_TRUE(testing::runUntil([&] { return ticks >= 2; }));

  timer.reset();
  int before = ticks;
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // deferred deletes do not run here
  EXPECT_EQ(ticks, before);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace ostrel
