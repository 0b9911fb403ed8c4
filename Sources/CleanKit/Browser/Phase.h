#pragma once

#include <cstdint>
#include <variant>

namespace ostrel::ChromeInspector {

// The progress of a running page diagnosis; safe to hand from the thread that reports it to the
// one that shows it.
struct Phase {
  // `done` of `total` measurements of round 1 or 2 have finished.
  struct Measuring {
    std::int64_t round = 1;
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const Measuring&) const = default;
  };
  // Once per second of the pause between the rounds, counting down to 1.
  struct Waiting {
    std::int64_t secondsLeft = 0;
    bool operator==(const Waiting&) const = default;
  };
  // Just before the tab list is read by scripting.
  struct ListingTabs {
    bool operator==(const ListingTabs&) const = default;
  };

  std::variant<Measuring, Waiting, ListingTabs> value;

  static Phase measuring(std::int64_t round, std::int64_t done, std::int64_t total) {
    return {Measuring{round, done, total}};
  }
  static Phase waiting(std::int64_t secondsLeft) { return {Waiting{secondsLeft}}; }
  static Phase listingTabs() { return {ListingTabs{}}; }

  bool operator==(const Phase&) const = default;
};

}  // namespace ostrel::ChromeInspector
