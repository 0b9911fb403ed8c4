#include "OstrelApp/Models/Support/HandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {
namespace {

// A take is asked for by the first value after the last take began, and takes every value put
// until then, oldest first.
TEST(HandOver, TheFirstValueAfterATakeAsksForTheNextWhichTakesAllInOrder) {
  HandOver<std::string> values;
  EXPECT_TRUE(values.take().empty());
  EXPECT_TRUE(values.put("a"));
  EXPECT_FALSE(values.put("b")) << "a take is pending already";
  EXPECT_FALSE(values.put("c"));
  EXPECT_EQ(values.take(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(values.take().empty());
  EXPECT_TRUE(values.put("d")) << "the last take began before it";
  EXPECT_EQ(values.take(), (std::vector<std::string>{"d"}));
}

// Threads put at once while one taker takes only when a put asked for it: every value arrives
// exactly once and in the order of its thread, and none waits for a take nobody asked for.
TEST(HandOver, ValuesFromManyThreadsAllArriveWithTakesOnlyWhenAsked) {
  constexpr int threads = 6, each = 5000;
  HandOver<int> values;
  std::atomic<int> asked{0};
  std::vector<std::thread> putters;
  for (int t = 0; t < threads; ++t)
    putters.emplace_back([&, t] {
      for (int i = 0; i < each; ++i)
        if (values.put(t * each + i)) asked.fetch_add(1);
    });
  std::vector<int> last(threads, -1);
  int received = 0, duplicatesOrDisorder = 0;
  // The bound only ends a hang: a value left with no take asked for it never comes.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (received < threads * each && std::chrono::steady_clock::now() < bound) {
    if (asked.load() == 0) {
      std::this_thread::yield();
      continue;
    }
    asked.fetch_sub(1);
    for (int value : values.take()) {
      const int from = value / each;
      if (value % each <= last[from]) ++duplicatesOrDisorder;
      last[from] = value % each;
      ++received;
    }
  }
  for (auto& putter : putters) putter.join();
  EXPECT_EQ(received, threads * each);
  EXPECT_EQ(duplicatesOrDisorder, 0);
  EXPECT_TRUE(values.take().empty());
}

}  // namespace
}  // namespace ostrel::testing
