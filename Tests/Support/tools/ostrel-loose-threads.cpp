// Ends the way the application ends (main returns through LooseThreads::finish), after leaving
// work behind as asked, and says on standard output whether its static objects were destroyed:
//   ostrel-loose-threads none       nothing left behind
//   ostrel-loose-threads ended      a detached thread that has ended
//   ostrel-loose-threads detached   a detached thread still running (waiting for ever)
//   ostrel-loose-threads abandoned  an abandoned queue's operation still running
// Its status is 3 whenever it ends through finish().

#include "Platform/Dispatch/LooseThreads.h"
#include "Platform/Dispatch/OperationQueue.h"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

namespace {

// What a thread left running might still read; says when it is destroyed.
struct Table {
  ~Table() { std::printf("static objects destroyed\n"); }
};
Table table;

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  const std::string mode = argc > 1 ? argv[1] : "none";
  if (mode == "ended") {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    LooseThreads::start([&done] { done.set_value(); });
    ended.wait();
    // The count drops only once the thread's body is over; the thread may still be leaving it.
    while (LooseThreads::running() != 0) ::usleep(1000);
  } else if (mode == "detached") {
    LooseThreads::start([] {
      for (;;) ::pause();
    });
  } else if (mode == "abandoned") {
    std::promise<void> started;
    std::future<void> running = started.get_future();
    OperationQueue queue(1, OperationQueue::QualityOfService::utility);
    queue.add([&started] {
      started.set_value();
      for (;;) ::pause();
    });
    running.wait();
    queue.abandon();
  } else if (mode != "none") {
    return 2;
  }
  std::printf("ending\n");
  return LooseThreads::finish(3);
}
