#pragma once

// A network share that is down, for the tests of every reader of the home.
//
// Usage (in a gtest; the work runs in a forked child with a mount namespace of its own):
//
//   for (const testing::SharePlace& place : testing::sharePlaces(tree.mkdir("mnt/nas"), home)) {
//     SCOPED_TRACE(place.name);
//     testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::Silent,
//         [&](testing::HangingShare& share) -> std::string {
//           share.linkFrom(home + "/Music", "Music");
//           return share.endsWithin(std::chrono::seconds(10), [&] { runTheScan(); });
//         }));
//   }
//
// - ShareKind::Silent answers the kernel's handshake and then nothing: whoever looks into it waits
//   (as on a NAS asleep, a VPN gone). ShareKind::FailsEveryCall answers every request with EIO (a
//   share whose disk is absent); asked() counts what reached it.
// - sharePlaces() gives the two places a share is met at: mounted outside the home (links in the
//   home lead to it) and mounted inside the home at ~/nas (a reader must not ask it even without
//   a link).
// - endsWithin() runs a step on a thread of its own and gives "" when it ended within the bound; a
//   step still waiting then is released (its calls fail with ENOTCONN) so that the test fails
//   instead of hanging. The bound is generous and only says "it ended": nothing is timed.
// - The share is released when the work returns, so a child process never stays behind waiting.
// - Where the machine gives no mount namespace or no FUSE, inHangingShare's outcome says why and
//   expectOutcome (PrivateMountsVerdict.h) skips the test with that reason.
//
// Link texts of their own: share.path("x") is absolute; a test that wants a relative text writes
// it itself. For the built app, start it from the work (it inherits the namespace).

#include "Support/FuseServer.h"
#include "Support/PrivateMounts.h"
#include "Support/StuckMount.h"

#include <linux/fuse.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel::testing {

// A FUSE file system that answers every request with EIO, and writes down each one it answered.
class FailingMount : public FuseServer {
 public:
  static std::variant<std::unique_ptr<FailingMount>, std::string> mount(
      const std::string& point, const std::string& source = "server:/export",
      const std::string& subtype = "sshfs") {
    const std::string options =
        "user_id=" + std::to_string(::geteuid()) + ",group_id=" + std::to_string(::getegid());
    auto device = mountDevice(point, source, "fuse." + subtype, options, MS_NOSUID | MS_NODEV);
    if (const auto* reason = std::get_if<std::string>(&device)) return *reason;
    return std::unique_ptr<FailingMount>(new FailingMount(point, std::get<int>(device)));
  }

  ~FailingMount() override { release(); }

  // The requests answered with EIO, as "opcode <n> of node <id>".
  std::vector<std::string> asked() const {
    std::lock_guard guard(lock_);
    return asked_;
  }

  void release() {
    if (!connected()) return;
    stopReading();
    end();
  }

 private:
  FailingMount(std::string point, int device) : FuseServer(std::move(point), device) { start(); }

  void handle(const fuse_in_header& header, const char*, std::size_t) override {
    {
      std::lock_guard guard(lock_);
      asked_.push_back("opcode " + std::to_string(header.opcode) + " of node " + std::to_string(header.nodeid));
    }
    answer(header.unique, -EIO);
  }

  mutable std::mutex lock_;
  std::vector<std::string> asked_;
};

enum class ShareKind {
  Silent,          // answers nothing after the handshake
  FailsEveryCall,  // answers everything with EIO
};

// A share mounted for one piece of work (see the usage above).
class HangingShare {
 public:
  // Mounts a share of `kind` at `point` (made when missing); nothing but the reason when this
  // machine gives no FUSE. Call it in the child of inPrivateMounts (inHangingShare does).
  static std::variant<std::unique_ptr<HangingShare>, std::string> mount(const std::string& point, ShareKind kind) {
    std::error_code ignored;
    std::filesystem::create_directories(point, ignored);
    std::unique_ptr<HangingShare> share(new HangingShare(point));
    if (kind == ShareKind::Silent) {
      auto made = StuckMount::mount(point);
      if (const auto* reason = std::get_if<std::string>(&made)) return *reason;
      share->silent_ = std::move(std::get<0>(made));
    } else {
      auto made = FailingMount::mount(point);
      if (const auto* reason = std::get_if<std::string>(&made)) return *reason;
      share->failing_ = std::move(std::get<0>(made));
    }
    return share;
  }

  ~HangingShare() { release(); }
  HangingShare(const HangingShare&) = delete;
  HangingShare& operator=(const HangingShare&) = delete;

  const std::string& point() const { return point_; }
  std::string path(const std::string& name) const { return point_ + "/" + name; }

  // Makes `at` a link onto `name` on the share, in place of whatever was there (its folder made).
  void linkFrom(const std::filesystem::path& at, const std::string& name) const {
    std::filesystem::remove_all(at);
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_symlink(path(name), at);
  }

  // What reached the share so far (after the handshake and the kernel's bookkeeping).
  std::vector<std::string> asked() const { return silent_ ? silent_->asked() : failing_->asked(); }

  // The silent share, for the finer waits of StuckMount (askedWhile); null for a failing one.
  StuckMount* stuck() const { return silent_.get(); }

  // Runs `step` on a thread of its own: "" when it ended within `bound`; else the share is
  // released so that the step ends, and the text says what it was waiting on.
  std::string endsWithin(std::chrono::milliseconds bound, const std::function<void()>& step) {
    auto state = std::make_shared<Ending>();
    std::thread running([state, &step] {
      step();
      std::lock_guard guard(state->lock);
      state->done = true;
      state->changed.notify_all();
    });
    bool ended = false;
    {
      std::unique_lock guard(state->lock);
      ended = state->changed.wait_for(guard, bound, [&] { return state->done; });
    }
    std::string verdict;
    if (!ended) {
      verdict = "did not end within " + std::to_string(bound.count()) + " ms; the share was asked:";
      for (const std::string& request : asked()) verdict += " [" + request + "]";
      release();
    }
    running.join();
    return verdict;
  }

  // Answers what is held, ends the connection and detaches the mount. Later calls do nothing.
  void release() {
    if (silent_) silent_->release();
    if (failing_) failing_->release();
  }

 private:
  struct Ending {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };

  explicit HangingShare(std::string point) : point_(std::move(point)) {}

  std::string point_;
  std::unique_ptr<StuckMount> silent_;
  std::unique_ptr<FailingMount> failing_;
};

// Runs `work` in a child with a mount namespace of its own in which a share of `kind` is mounted
// at `point`; the share is released when `work` returns. Check the outcome with expectOutcome.
inline PrivateMountsOutcome inHangingShare(const std::string& point, ShareKind kind,
                                           const std::function<std::string(HangingShare&)>& work) {
  return inPrivateMounts([&]() -> std::string {
    auto made = HangingShare::mount(point, kind);
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    HangingShare& share = *std::get<0>(made);
    std::string verdict = work(share);
    share.release();
    return verdict;
  });
}

// The two places a share is met at: outside the home (`outside`, a folder of the test's tree that
// links in the home lead to, as /mnt/nas does) and inside it (~/nas).
struct SharePlace {
  std::string name;
  std::string point;
  bool insideHome = false;
};

inline std::vector<SharePlace> sharePlaces(const std::string& outside, const std::string& home) {
  return {{"a share outside the home", outside, false}, {"a share mounted at ~/nas", home + "/nas", true}};
}

}  // namespace ostrel::testing
