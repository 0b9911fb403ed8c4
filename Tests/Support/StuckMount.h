#pragma once

#include "Support/FuseServer.h"

#include <linux/fuse.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace ostrel::testing {

// A file system of ours that stops answering, as a network or FUSE mount does when its server or
// daemon goes away (an sshfs whose connection dropped, a bindfs stopped with SIGSTOP). Mounted
// through /dev/fuse (in a private mount namespace, see PrivateMounts.h), it answers the kernel's
// opening handshake and then holds every request unanswered: whoever looks into it (a status
// query of the mount point, a listing, a statfs) waits until it is released.
//
// It writes down each request it holds, so a test can say deterministically that the code never
// looked into the mount, with no timing involved. Releasing it (its destructor, whatever the test
// did) answers the held requests with ENOTCONN, ends the connection and detaches the mount, so a
// caller that did wait goes on and nothing can keep a test program hanging.
class StuckMount : public FuseServer {
 public:
  // Mounts it at the existing folder `point`; the mount table then lists `source` as its source and
  // "fuse.<subtype>" as its type. Nothing but the reason when this machine gives no FUSE.
  static std::variant<std::unique_ptr<StuckMount>, std::string> mount(
      const std::string& point, const std::string& source = "server:/export",
      const std::string& subtype = "sshfs") {
    const std::string options =
        "user_id=" + std::to_string(::geteuid()) + ",group_id=" + std::to_string(::getegid());
    auto device = mountDevice(point, source, "fuse." + subtype, options, MS_NOSUID | MS_NODEV);
    if (const auto* reason = std::get_if<std::string>(&device)) return *reason;
    return std::unique_ptr<StuckMount>(new StuckMount(point, std::get<int>(device)));
  }

  ~StuckMount() override { release(); }

  // From now on a held request whose caller gives it up is answered as interrupted (EINTR), as a
  // server still running but cut off from its other end answers the kernel's notice that the
  // caller got a signal; a process that ends with a thread waiting here can then end. By default
  // such notices are ignored, and a thread waiting here outlives any signal until release().
  void answerInterrupts() { answersInterrupts_ = true; }

  // The requests that reached the file system, in order ("GETATTR of node 1", "LOOKUP in node 1"):
  // everything but the handshake and the kernel's own bookkeeping (forgetting nodes, interrupts,
  // the farewell at unmount).
  std::vector<std::string> asked() const {
    std::lock_guard guard(lock_);
    return asked_;
  }

  // Waits until something was asked of the file system (a caller is held), at most `bound`; for a
  // test that looks into the mount on purpose. True when something was.
  bool waitUntilAsked(std::chrono::seconds bound) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound, [this] { return !asked_.empty(); });
  }

  // Waits until `done` answers true, asking it again whenever a request comes and whenever wake()
  // is called (by whoever changes what `done` reads). `done` is given the number of requests asked
  // so far.
  void waitUntil(const std::function<bool(std::size_t asked)>& done) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return done(asked_.size()); });
  }
  void wake() {
    std::lock_guard guard(lock_);
    changed_.notify_all();
  }

  // Answers every held request with ENOTCONN, ends the connection and detaches the mount. Once is
  // enough; later calls do nothing.
  void release() {
    if (!connected()) return;
    stopReading();
    std::vector<std::uint64_t> held;
    {
      std::lock_guard guard(lock_);
      held.swap(held_);
    }
    for (const std::uint64_t unique : held) answer(unique, -ENOTCONN);
    end();  // the last descriptor: the kernel ends the connection, so nobody waits on it
  }

 private:
  StuckMount(std::string point, int device) : FuseServer(std::move(point), device) { start(); }

  static const char* name(std::uint32_t opcode) {
    switch (opcode) {
      case FUSE_LOOKUP:
        return "LOOKUP in";
      case FUSE_GETATTR:
        return "GETATTR of";
      case FUSE_OPENDIR:
        return "OPENDIR of";
      case FUSE_READDIR:
        return "READDIR of";
      case FUSE_READDIRPLUS:
        return "READDIRPLUS of";
      case FUSE_STATFS:
        return "STATFS of";
      case FUSE_ACCESS:
        return "ACCESS of";
      case FUSE_GETXATTR:
        return "GETXATTR of";
      case FUSE_LISTXATTR:
        return "LISTXATTR of";
      case FUSE_OPEN:
        return "OPEN of";
      default:
        return "request of";
    }
  }

  void handle(const fuse_in_header& header, const char*, std::size_t) override {
    std::lock_guard guard(lock_);
    asked_.push_back(std::string(name(header.opcode)) + " node " + std::to_string(header.nodeid) +
                     " (opcode " + std::to_string(header.opcode) + ", pid " + std::to_string(header.pid) + ")");
    held_.push_back(header.unique);
    changed_.notify_all();
  }

  void interrupted(std::uint64_t unique) override {
    if (!answersInterrupts_) return;
    bool held = false;
    {
      std::lock_guard guard(lock_);
      held = std::erase(held_, unique) > 0;
    }
    if (held) answer(unique, -EINTR);
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> asked_;
  std::vector<std::uint64_t> held_;
  std::atomic<bool> answersInterrupts_ = false;
};

// Runs `step` on a thread of its own while the mount holds whatever is asked of it, and returns
// what the step asked ("" when nothing). As soon as anything is asked the mount is released, so
// the step goes on (its calls fail with ENOTCONN) and ends: a step that would wait for ever fails
// the test instead of hanging it, and no step is ever timed.
inline std::string askedWhile(StuckMount& stuck, const std::function<void()>& step) {
  std::atomic<bool> done = false;
  const std::size_t before = stuck.asked().size();
  std::thread running([&] {
    step();
    done = true;
    stuck.wake();
  });
  stuck.waitUntil([&](std::size_t asked) { return done.load() || asked > before; });
  const std::vector<std::string> all = stuck.asked();
  std::string asked;
  for (std::size_t i = before; i < all.size(); ++i) asked += (asked.empty() ? "" : ", ") + all[i];
  if (!asked.empty()) stuck.release();
  running.join();
  return asked;
}

}  // namespace ostrel::testing
