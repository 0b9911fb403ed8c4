#pragma once

#include <mutex>

namespace ostrel {

// The stop flag the app shares with one running diagnosis: the app calls `cancel()` from its main
// thread, the run and its tool runner poll `isCancelled()`. It goes from not stopped to stopped
// once and never back; the next diagnosis gets a new object.
class DoctorCancellation {
 public:
  bool isCancelled() const;
  void cancel();

 private:
  mutable std::mutex lock_;
  bool stopped_ = false;
};

}  // namespace ostrel
