#pragma once

#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace ostrel::testing {

// The kernel's side of a FUSE file system of the tests' own (StuckMount, ProgramMount): mounting it
// through /dev/fuse (in a private mount namespace, see PrivateMounts.h), a thread that reads the
// kernel's requests, the opening handshake and the kernel's bookkeeping, and answering. What a
// request asks is the file system's own: handle() gets every other request, on the reading thread.
class FuseServer {
 public:
  virtual ~FuseServer() = default;
  FuseServer(const FuseServer&) = delete;
  FuseServer& operator=(const FuseServer&) = delete;

 protected:
  // Mounts a connection at the existing folder `point`, listed in the mount table with `source`
  // and the type `type`, with the mount options `options` beside those of the connection: its
  // descriptor, or nothing but the reason when this machine gives no FUSE.
  static std::variant<int, std::string> mountDevice(const std::string& point, const std::string& source,
                                                    const std::string& type, const std::string& options,
                                                    unsigned long flags) {
    const int device = ::open("/dev/fuse", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (device < 0) return "no FUSE here: /dev/fuse: " + std::string(std::strerror(errno));
    const std::string all = "fd=" + std::to_string(device) + ",rootmode=40000," + options;
    if (::mount(source.c_str(), point.c_str(), type.c_str(), flags, all.c_str()) != 0) {
      const std::string reason = "no FUSE mount here: " + std::string(std::strerror(errno));
      ::close(device);
      return reason;
    }
    return device;
  }

  FuseServer(std::string point, int device)
      : point_(std::move(point)), device_(device), wake_(::eventfd(0, EFD_CLOEXEC)) {}

  // Starts reading the kernel's requests: once the file system is whole (its constructor's end).
  void start() {
    reader_ = std::thread([this] { read(); });
  }

  // A request that is neither the handshake nor the kernel's bookkeeping, on the reading thread.
  virtual void handle(const fuse_in_header& header, const char* body, std::size_t size) = 0;

  // The kernel's notice that the caller of the request `unique` got a signal and gives it up, on
  // the reading thread. No answer is expected; by default the request stays as it is.
  virtual void interrupted(std::uint64_t unique) { static_cast<void>(unique); }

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

  // Whether the connection is still up (end() was not called).
  bool connected() const { return device_ >= 0; }

  // Stops reading requests; handle() is called no more once this returns.
  void stopReading() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    if (reader_.joinable()) reader_.join();
  }

  // Ends the connection (the kernel then answers whatever waits on it) and detaches the mount.
  void end() {
    ::close(device_);
    device_ = -1;
    ::close(wake_);
    ::umount2(point_.c_str(), MNT_DETACH);
  }

  const std::string& point() const { return point_; }

 private:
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
      const char* body = buffer.data() + sizeof header;
      const std::size_t size = static_cast<std::size_t>(count) - sizeof header;
      switch (header.opcode) {
        case FUSE_INIT: {
          fuse_init_in asked{};
          std::memcpy(&asked, body, std::min(sizeof asked, size));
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
          fuse_interrupt_in notice{};
          std::memcpy(&notice, body, std::min(sizeof notice, size));
          interrupted(notice.unique);
          break;  // no answer is expected
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
          break;  // no answer is expected
        case FUSE_DESTROY:
          answer(header.unique, 0);
          break;
        default:
          handle(header, body, size);
      }
    }
  }

  std::string point_;
  int device_ = -1;
  int wake_ = -1;
  std::thread reader_;
};

}  // namespace ostrel::testing
