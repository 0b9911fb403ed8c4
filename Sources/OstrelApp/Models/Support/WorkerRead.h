#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"

#include <functional>
#include <memory>
#include <utility>

namespace ostrel {

// A reading that touches a file system (/proc, statvfs), taken on one of the loop's workers so that
// the window's thread never waits on it, with its result handed back to the main thread. One read
// is under way at a time: asking again while it runs only replaces what is done with its result.
// Once this object is gone a read still under way is dropped on its return.
//
// Used on the main thread only; `read` runs on a worker and must not touch its owner.
template <class T>
class WorkerRead {
 public:
  WorkerRead(MonitorLoop& loop, std::function<T()> read) : loop_(loop), read_(std::move(read)) {}
  WorkerRead(const WorkerRead&) = delete;
  WorkerRead& operator=(const WorkerRead&) = delete;

  // Reads on a worker (unless a read is under way) and then calls `done` with the value on the
  // main thread.
  void request(std::function<void(T)> done) {
    done_ = std::move(done);
    if (reading_) return;
    reading_ = true;
    std::weak_ptr<WorkerRead*> life = life_;
    MonitorLoop& loop = loop_;
    loop_.onWorker([&loop, read = read_, life] {
      T value = read();
      loop.onMain([life, value = std::move(value)]() mutable {
        const auto alive = life.lock();
        if (!alive) return;
        WorkerRead& owner = **alive;
        owner.reading_ = false;
        if (owner.done_) owner.done_(std::move(value));
      });
    });
  }
  bool reading() const { return reading_; }

 private:
  MonitorLoop& loop_;
  std::function<T()> read_;
  std::function<void(T)> done_;
  bool reading_ = false;
  // Names this object to the reads under way while it lives.
  std::shared_ptr<WorkerRead*> life_ = std::make_shared<WorkerRead*>(this);
};

}  // namespace ostrel
