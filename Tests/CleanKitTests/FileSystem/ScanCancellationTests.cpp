/*
 * Checks that the current cancellation token belongs to the thread and that bindings behave as a
 * stack, where the end of a binding brings back the token before it, down to null.
 */
#include "CleanKit/FileSystem/ScanCancellation.h"

#include <gtest/gtest.h>

#include <thread>

namespace ostrel {
namespace {

TEST(ScanCancellation, EachThreadSeesTheTokenBoundToItAndBindingsNest) {
  auto outer = std::make_shared<ScanCancellation>();
  auto inner = std::make_shared<ScanCancellation>();
  EXPECT_EQ(ScanCancellation::current(), nullptr);
  {
    const ScanCancellation::Binding first(outer);
    EXPECT_EQ(ScanCancellation::current(), outer);
    {
      const ScanCancellation::Binding second(inner);
      EXPECT_EQ(ScanCancellation::current(), inner);
    }
    EXPECT_EQ(ScanCancellation::current(), outer);

    // Another scan on another thread: cancelling it leaves this thread's token alone.
    std::shared_ptr<ScanCancellation> seen;
    std::thread other([&] {
      const ScanCancellation::Binding own(inner);
      inner->cancel();
      seen = ScanCancellation::current();
    });
    // The join comes before the read of seen, which the other thread writes without a lock.
    other.join();
    EXPECT_EQ(seen, inner);
    // Only inner was cancelled; this thread is still bound to outer.
    EXPECT_FALSE(ScanCancellation::current()->isCancelled());
  }
  EXPECT_EQ(ScanCancellation::current(), nullptr);
}

}  // namespace
}  // namespace ostrel
