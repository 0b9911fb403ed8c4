#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace ostrel {

// A fact of a process that only the process itself can change, and only by doing something that
// shows elsewhere (its working folder or the program it runs change only while it runs, which
// moves its CPU time; a browser run in a process's place starts its helpers from it at once),
// kept from one walk over the processes to the next while that mark stays the same: a sleeping
// process costs no reading of it at each walk. The mark can miss a change (CPU time is counted in
// clock ticks, and a process that ran for less than one since may not show it), so a kept fact
// is also read again once it is `walks` walks old.
//
// The owner keeps one per process, forgets it with the process (or when the pid names a process
// started later), and counts its walks.
template <class T>
class UntilItRuns {
 public:
  static constexpr std::uint64_t walks = 20;

  // The kept value while the process's mark is still `mark` and it was read fewer than `walks`
  // walks before walk `walk`; else `read()`, kept from now on.
  template <class Read>
  const T& get(std::uint64_t mark, std::uint64_t walk, Read&& read) {
    if (!kept_ || kept_->mark != mark || walk - kept_->walk >= walks)
      kept_ = Kept{std::forward<Read>(read)(), mark, walk};
    return kept_->value;
  }

  // The value last read; none before the first.
  const T* kept() const { return kept_ ? &kept_->value : nullptr; }

 private:
  struct Kept {
    T value;
    std::uint64_t mark = 0;  // the process's mark when it was read
    std::uint64_t walk = 0;  // the owner's walk then
  };
  std::optional<Kept> kept_;
};

}  // namespace ostrel
