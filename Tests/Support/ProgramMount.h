#pragma once

#include "Support/FuseServer.h"

#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel::testing {

// A file system of ours that serves one program, as a user's FUSE mount (an sshfs, a bindfs) does,
// and that stops answering one process, or answers its reads slowly, as a server that stopped or
// one that serves a file slowly on purpose does. Mounted through /dev/fuse with allow_other (in a
// private mount namespace, see PrivateMounts.h), so that any user may run the program; its root
// folder holds the program alone, a read-only copy of a file of the test's, owned by
// `Options::owner`. Everyone else (the users who run the program) is served at once.
//
// - stall(pid): from then on, every request of that process (any of its threads) or of a child of
//   it is read and held unanswered, as a hostile server holds them: the thread that asked waits
//   until the mount is released, and the kernel does not let even the end of its process end that
//   wait.
// - slow(pid, pace): from then on, each read of that process or a child of it is answered after
//   `pace` per 4 KiB asked (and the mount answers nobody meanwhile); what they open is read past
//   the kernel's page cache, so that served() counts every byte they read.
// - holdFrom(offset): a read of the slowed process that reaches `offset` waits, and the mount
//   answers nobody meanwhile, until letGo(): a slow server caught in the middle of a file, however
//   fast or loaded the machine is (holdingFrom() waits for that read to come).
//
// Releasing it (its destructor, whatever the test did) answers the held requests with ENOTCONN,
// ends the connection and detaches the mount, so whoever waited goes on and nothing can keep a test
// program hanging.
class ProgramMount : public FuseServer {
 public:
  struct Options {
    std::string name = "program";
    uid_t owner = 0;
  };

  // Mounts it at the existing folder `point`, serving a copy of `program`; nothing but the reason
  // when this machine gives no FUSE.
  static std::variant<std::unique_ptr<ProgramMount>, std::string> mount(const std::string& point,
                                                                        const std::filesystem::path& program,
                                                                        Options options) {
    const int content = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (content < 0 || ::fstat(content, &status) != 0) return "cannot read " + program.string();
    auto device = mountDevice(point, "program-server", "fuse.programfs",
                              "user_id=0,group_id=0,allow_other,default_permissions",
                              MS_NOSUID | MS_NODEV | MS_RDONLY);
    if (const auto* reason = std::get_if<std::string>(&device)) {
      ::close(content);
      return *reason;
    }
    return std::unique_ptr<ProgramMount>(new ProgramMount(point, std::get<int>(device), content,
                                                          static_cast<std::uint64_t>(status.st_size),
                                                          std::move(options)));
  }

  ~ProgramMount() override { release(); }

  // The program as its users run it.
  std::filesystem::path program() const { return std::filesystem::path(point()) / options_.name; }

  void stall(pid_t process) {
    std::lock_guard guard(lock_);
    stalled_ = process;
  }
  void slow(pid_t process, std::chrono::microseconds pace) {
    std::lock_guard guard(lock_);
    slowed_ = process;
    pace_ = pace;
  }

  void holdFrom(std::uint64_t offset) {
    std::lock_guard guard(lock_);
    holdFrom_ = offset;
  }
  // Waits until a read of the slowed process is held by holdFrom, at most `bound`: whether one is.
  bool holdingFrom(std::chrono::seconds bound) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound, [this] { return holdingFrom_; });
  }
  // Answers the held read and every read after it without holding them.
  void letGo() {
    std::lock_guard guard(lock_);
    holdFrom_ = std::nullopt;
    changed_.notify_all();
  }

  // The bytes the slowed process and its children have read so far.
  std::uint64_t served() {
    std::lock_guard guard(lock_);
    return served_;
  }

  // Waits until a request is held (the program's file system keeps someone waiting), at most
  // `bound`: whether one is.
  bool waitUntilHolding(std::chrono::seconds bound) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound, [this] { return !held_.empty(); });
  }

  // Answers every held request with ENOTCONN, ends the connection and detaches the mount. Once is
  // enough; later calls do nothing.
  void release() {
    if (!connected()) return;
    letGo();
    stopReading();
    for (const std::uint64_t unique : held_) answer(unique, -ENOTCONN);
    held_.clear();
    end();
    ::close(content_);
  }

 private:
  static constexpr std::uint64_t programNode = 2;
  static constexpr std::uint64_t forever = 3600;  // seconds the kernel may keep names and attributes

  ProgramMount(std::string point, int device, int content, std::uint64_t size, Options options)
      : FuseServer(std::move(point), device), content_(content), size_(size), options_(std::move(options)) {
    start();
  }

  fuse_attr attributes(std::uint64_t node) const {
    fuse_attr attr{};
    attr.ino = node;
    attr.nlink = node == programNode ? 1 : 2;
    attr.mode = node == programNode ? (S_IFREG | 0755) : (S_IFDIR | 0755);
    attr.size = node == programNode ? size_ : 0;
    attr.blocks = (attr.size + 511) / 512;
    attr.uid = node == programNode ? options_.owner : 0;
    attr.gid = node == programNode ? options_.owner : 0;
    attr.blksize = 4096;
    return attr;
  }

  // The process a thread belongs to and that process's parent, from its /proc status
  // ("Tgid:\t4242", "PPid:\t4200"); 0 when it is gone.
  static std::pair<pid_t, pid_t> processOf(std::uint32_t thread) {
    if (thread == 0) return {0, 0};
    const int fd = ::open(("/proc/" + std::to_string(thread) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {0, 0};
    char text[4096];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return {0, 0};
    text[got] = '\0';
    const char* tgid = std::strstr(text, "\nTgid:");
    const char* parent = std::strstr(text, "\nPPid:");
    return {tgid != nullptr ? static_cast<pid_t>(std::strtol(tgid + 6, nullptr, 10)) : 0,
            parent != nullptr ? static_cast<pid_t>(std::strtol(parent + 6, nullptr, 10)) : 0};
  }

  void handle(const fuse_in_header& header, const char* body, std::size_t size) override {
    pid_t stalled = 0;
    pid_t slowed = 0;
    std::chrono::microseconds pace{0};
    {
      std::lock_guard guard(lock_);
      stalled = stalled_;
      slowed = slowed_;
      pace = pace_;
    }
    const std::pair<pid_t, pid_t> asking = stalled != 0 || slowed != 0 ? processOf(header.pid) : std::pair<pid_t, pid_t>{0, 0};
    auto from = [&](pid_t chosen) { return chosen != 0 && (asking.first == chosen || asking.second == chosen); };
    if (from(stalled)) {
      std::lock_guard guard(lock_);
      held_.push_back(header.unique);
      changed_.notify_all();
      return;
    }
    switch (header.opcode) {
      case FUSE_LOOKUP: {
        if (header.nodeid != FUSE_ROOT_ID || std::string(body, strnlen(body, size)) != options_.name) {
          answer(header.unique, -ENOENT);
          break;
        }
        fuse_entry_out entry{};
        entry.nodeid = programNode;
        entry.entry_valid = forever;
        entry.attr_valid = forever;
        entry.attr = attributes(programNode);
        answer(header.unique, 0, &entry, sizeof entry);
        break;
      }
      case FUSE_GETATTR: {
        fuse_attr_out attr{};
        attr.attr_valid = forever;
        attr.attr = attributes(header.nodeid == programNode ? programNode : FUSE_ROOT_ID);
        answer(header.unique, 0, &attr, sizeof attr);
        break;
      }
      case FUSE_OPEN: {
        fuse_open_out opened{};
        opened.fh = 1;
        if (from(slowed)) opened.open_flags = FOPEN_DIRECT_IO;
        answer(header.unique, 0, &opened, sizeof opened);
        break;
      }
      case FUSE_READ: {
        fuse_read_in asked{};
        std::memcpy(&asked, body, std::min(sizeof asked, size));
        std::vector<char> bytes(asked.size);
        const ssize_t got = ::pread(content_, bytes.data(), bytes.size(), static_cast<off_t>(asked.offset));
        if (from(slowed)) {
          std::this_thread::sleep_for(pace * ((asked.size + 4095) / 4096));
          std::unique_lock guard(lock_);
          if (holdFrom_ && asked.offset + asked.size > *holdFrom_) {
            holdingFrom_ = true;
            changed_.notify_all();
            changed_.wait(guard, [this] { return !holdFrom_; });
          }
          served_ += got > 0 ? static_cast<std::uint64_t>(got) : 0;
        }
        answer(header.unique, got < 0 ? -EIO : 0, bytes.data(), got < 0 ? 0 : static_cast<std::size_t>(got));
        break;
      }
      case FUSE_RELEASE:
      case FUSE_FLUSH:
        answer(header.unique, 0);
        break;
      default:
        answer(header.unique, -ENOSYS);
    }
  }

  int content_ = -1;
  std::uint64_t size_ = 0;
  Options options_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::uint64_t> held_;
  pid_t stalled_ = 0;
  pid_t slowed_ = 0;
  std::uint64_t served_ = 0;
  std::chrono::microseconds pace_{0};
  std::optional<std::uint64_t> holdFrom_;
  bool holdingFrom_ = false;
};

}  // namespace ostrel::testing
