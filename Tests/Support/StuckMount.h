#pragma once

#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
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
class StuckMount {
 public:
  // Mounts it at the existing folder `point`; the mount table then lists `source` as its source and
  // "fuse.<subtype>" as its type. Nothing but the reason when this machine gives no FUSE.
  static std::variant<std::unique_ptr<StuckMount>, std::string> mount(
      const std::string& point, const std::string& source = "server:/export",
      const std::string& subtype = "sshfs") {
    const int device = ::open("/dev/fuse", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (device < 0) return "no FUSE here: /dev/fuse: " + std::string(std::strerror(errno));
    const std::string options = "fd=" + std::to_string(device) +
                                ",rootmode=40000,user_id=" + std::to_string(::geteuid()) +
                                ",group_id=" + std::to_string(::getegid());
    const std::string type = "fuse." + subtype;
    if (::mount(source.c_str(), point.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      const std::string reason = "no FUSE mount here: " + std::string(std::strerror(errno));
      ::close(device);
      return reason;
    }
    return std::unique_ptr<StuckMount>(new StuckMount(point, device));
  }

  ~StuckMount() { release(); }

  // From now on a held request whose caller gives it up is answered as interrupted (EINTR), as a
  // server still running but cut off from its other end answers the kernel's notice that the
  // caller got a signal; a process that ends with a thread waiting here can then end. By default
  // such notices are ignored, and a thread waiting here outlives any signal until release().
  void answerInterrupts() { answersInterrupts_ = true; }
  StuckMount(const StuckMount&) = delete;
  StuckMount& operator=(const StuckMount&) = delete;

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
    if (device_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    if (reader_.joinable()) reader_.join();
    std::vector<std::uint64_t> held;
    {
      std::lock_guard guard(lock_);
      held.swap(held_);
    }
    for (const std::uint64_t unique : held) answer(unique, -ENOTCONN);
    ::close(device_);  // the last descriptor: the kernel ends the connection, so nobody waits on it
    device_ = -1;
    ::close(wake_);
    ::umount2(point_.c_str(), MNT_DETACH);
  }

 private:
  StuckMount(std::string point, int device)
      : point_(std::move(point)), device_(device), wake_(::eventfd(0, EFD_CLOEXEC)) {
    reader_ = std::thread([this] { read(); });
  }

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

  void answer(std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0) {
    fuse_out_header header{};
    header.len = static_cast<std::uint32_t>(sizeof header + size);
    header.error = error;
    header.unique = unique;
    std::vector<char> reply(sizeof header + size);
    std::memcpy(reply.data(), &header, sizeof header);
    if (size > 0) std::memcpy(reply.data() + sizeof header, body, size);
    [[maybe_unused]] const auto written = ::write(device_, reply.data(), reply.size());
  }

  void read() {
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 131072);
    for (;;) {
      pollfd waits[2] = {{device_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waits[1].revents != 0) return;
      const ssize_t count = ::read(device_, buffer.data(), buffer.size());
      if (count < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
        return;  // the connection ended
      }
      if (static_cast<std::size_t>(count) < sizeof(fuse_in_header)) continue;
      fuse_in_header header{};
      std::memcpy(&header, buffer.data(), sizeof header);
      switch (header.opcode) {
        case FUSE_INIT: {
          fuse_init_in asked{};
          std::memcpy(&asked, buffer.data() + sizeof header,
                      std::min(sizeof asked, static_cast<std::size_t>(count) - sizeof header));
          fuse_init_out init{};
          init.major = FUSE_KERNEL_VERSION;
          init.minor = FUSE_KERNEL_MINOR_VERSION;
          init.max_readahead = asked.max_readahead;
          init.max_write = 4096;
          init.max_background = 16;
          init.congestion_threshold = 12;
          init.time_gran = 1;
          answer(header.unique, 0, &init, sizeof init);
          break;
        }
        case FUSE_INTERRUPT: {
          if (!answersInterrupts_) break;  // no answer is expected
          fuse_interrupt_in interrupted{};
          std::memcpy(&interrupted, buffer.data() + sizeof header,
                      std::min(sizeof interrupted, static_cast<std::size_t>(count) - sizeof header));
          bool held = false;
          {
            std::lock_guard guard(lock_);
            held = std::erase(held_, interrupted.unique) > 0;
          }
          if (held) answer(interrupted.unique, -EINTR);
          break;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
          break;  // no answer is expected
        case FUSE_DESTROY:
          answer(header.unique, 0);
          break;
        default: {
          std::lock_guard guard(lock_);
          asked_.push_back(std::string(name(header.opcode)) + " node " + std::to_string(header.nodeid) +
                           " (opcode " + std::to_string(header.opcode) + ", pid " +
                           std::to_string(header.pid) + ")");
          held_.push_back(header.unique);
          changed_.notify_all();
        }
      }
    }
  }

  std::string point_;
  int device_ = -1;
  int wake_ = -1;
  std::thread reader_;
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
