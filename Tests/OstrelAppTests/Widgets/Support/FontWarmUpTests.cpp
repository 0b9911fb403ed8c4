#include "OstrelApp/Widgets/Support/FontWarmUp.h"

#include <gtest/gtest.h>

#include <thread>

namespace ostrel::testing {
namespace {

// The fonts are found on a thread of the warm-up's own, never on the thread that starts it (the
// window's), whatever the texts' scripts.
TEST(FontWarmUp, RunsOffTheThreadThatStartsIt) {
  FontWarmUp warmUp({"Overview", "Uninstall apps", QString::fromUtf8("概览"), QString::fromUtf8("卸载应用")});
  const std::thread::id ranOn = warmUp.ranOn();
  EXPECT_NE(ranOn, std::thread::id());
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace ostrel::testing
