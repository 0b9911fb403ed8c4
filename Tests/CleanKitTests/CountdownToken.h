#pragma once

#include "CleanKit/FileSystem/ScanCancellation.h"

#include <atomic>

namespace ostrel::testing {

// A token that answers "cancelled" from its (polls + 1)th poll on, so a job can be stopped at a
// chosen point without timing anything.
class CountdownToken : public ScanCancellation {
 public:
  explicit CountdownToken(int polls) : left_(polls) {}
  bool isCancelled() const override { return left_.fetch_sub(1) <= 0; }

 private:
  mutable std::atomic<int> left_;
};

}  // namespace ostrel::testing
