// How the daemon admits callers while hostile users flood it with programs to check. Two runs, each
// with the build's daemon as root in a temporary system root of its own; nothing is asserted, the
// figures are printed.
//
// - flood: eight users each run callers from two programs of 1 GiB claiming our team, in loops,
//   with the programs' times set anew before each run, so that every caller costs a check that
//   reads a gigabyte; for OSTREL_FLOOD_SECONDS (default 40).
// - race: two users start callers from programs of 64 MiB claiming our team, hand the connections
//   over and flip the programs between 64 MiB and 8 TiB while the daemon checks them; for
//   OSTREL_RACE_SECONDS (default 60).
//
// - stalled2, stalled8: two or eight users each run callers from a program on a FUSE mount of its
//   own that holds every request of the daemon's unanswered (Tests/Support/ProgramMount.h), as a
//   file system that stops answering does; for OSTREL_STALLED_SECONDS (default 40), so that checks
//   are given up at their limit and the users held at their bound.
// - slow8: eight users each run callers from a program on a FUSE mount of its own that serves the
//   daemon's reads at 4 KiB/s (of 1 MiB: its check would take minutes); for OSTREL_SLOW_SECONDS
//   (default 40).
// - stop: one caller's check waits on a mount that holds the daemon's requests; the daemon is told
//   to stop (SIGTERM), and the times until it logged that the fans are back on auto, until its lock
//   was free, and until the process ended once the mount let its thread go are printed.
// - mappings: one user's caller (this program, signed as the command-line tool) that maps one file
//   60,000 times under a path of 1,600 bytes (about 100 MB of /proc maps) asks for the version
//   again and again, reconnecting when closed; for OSTREL_MAPPINGS_SECONDS (default 40).
// - requests: one user pipelines requests of 1 MiB (OSTREL_REQUEST_BYTES: a fan policy padded to
//   that size) on 4 connections, 200 a connection, again and again; for OSTREL_REQUESTS_SECONDS
//   (default 40).
//
// For the last two, root's admitted connection asks for its policies (which the control queue
// answers) rather than the version, and the daemon's memory (its process and its children's) is
// printed: resident before, at its peak, and 5 s after the user went.
//
// Meanwhile, each in a thread of its own, one call after another: root's warm calls (a program the
// daemon knows; HelperClient and its 3 s deadline, ten calls a process), root's fresh callers (a
// program whose times are set anew before each; 3 s deadline), another user's fresh callers (the
// probe, which waits as long as it takes: each wait is timed) and, on one connection admitted
// before the run (this program, signed as the command-line tool), a request every 100 ms, each
// answer timed. Printed: how many of each were answered, the waits, what the daemon read, its
// descriptors and its use of the cores.
//
//   AdmissionBenchmarks [flood|race|stalled2|stalled8|slow8|stop|mappings|requests] [--build <folder>]
//                      [--daemon <program>]
//
// flood and race when none is named; the runs with mounts take a mount namespace of their own, as
// root. --build takes the daemon, the callers and the signing key from another build folder of the
// sources (build-asan, say) in place of this one's; --daemon takes only the daemon (one signed with
// the same key, as an older build's is when both were built with OSTREL_SIGNING_KEY).
#include "OstrelKit/Helper/HelperConstants.h"
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/CodeSigning/SigningKey.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"
#include "Platform/Xpc/PeerIdentity.h"

#include "ProcessFigures.h"
#include "Support/HostileCallers.h"
#include "Support/HugeProgram.h"
#include "Support/PrivateMounts.h"
#include "Support/ProgramMount.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

const std::string versionRequest = R"({"id":1,"call":"versionWithReply:"})";

// The programs a run starts, and the key that signed them.
struct Programs {
  std::filesystem::path helper = OSTREL_HELPER;
  std::filesystem::path helperCall = OSTREL_HELPER_CALL;
  std::filesystem::path handOver = OSTREL_HAND_OVER;
  std::filesystem::path probe = OSTREL_XPC_PROBE;
  std::filesystem::path signingKey = OSTREL_SIGNING_KEY_FILE;

  // Those of another build folder, where the build puts them.
  static Programs of(const std::filesystem::path& build) {
    return {build / "Sources/OstrelHelper/ostrel-helper", build / "Tests/OstrelHelperTests/ostrel-helper-call",
            build / "Tests/OstrelHelperTests/ostrel-hand-over", build / "Sources/Platform/ostrel-xpc-probe",
            build / "signing/development-key.pem"};
  }
};
Programs chosen;

long descriptors(pid_t pid) {
  std::error_code error;
  long count = 0;
  for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && entry != end; entry.increment(error))
    ++count;
  return count;
}

void setModified(const std::filesystem::path& path, long second) {
  const timespec times[2] = {{0, UTIME_OMIT}, {second, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The daemon, run as root in `root`, its log in root/helper.log.
class Daemon {
 public:
  explicit Daemon(const TemporaryFolder& root) : socket_(root / "var/run/dev.ostrel.helper.sock") {
    const auto executable = root / "dev.ostrel.helper";
    std::filesystem::copy_file(chosen.helper, executable);
    const std::string log = (root / "helper.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("OSTREL_SYSTEM_ROOT", root.path().c_str(), 1);
      if (std::freopen(log.c_str(), "a", stderr) == nullptr) ::_exit(126);
      ::execl(executable.c_str(), executable.c_str(), nullptr);
      ::_exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(socket_) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~Daemon() { stop(); }
  // Tells it to stop and waits for its end.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& socket() const { return socket_; }

 private:
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

// Calls made one after another in a thread of their own until stopped.
class Calls {
 public:
  // `call` makes some calls and says how many were answered of how many.
  explicit Calls(std::function<std::pair<int, int>()> call)
      : thread_([this, call = std::move(call)] {
          while (!stop_) {
            auto [answered, made] = call();
            answered_ += answered;
            made_ += made;
          }
        }) {}
  ~Calls() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string summary() const {
    return fmt::format("{} of {} answered ({:.1f} %)", answered_.load(), made_.load(),
                       made_ ? 100.0 * answered_ / made_ : 0.0);
  }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<int> answered_ = 0;
  std::atomic<int> made_ = 0;
  std::thread thread_;
};

// One connection of this program's, admitted once, asking for the version every 100 ms until
// stopped: how long each answer took (a minute at most).
class HeldConnection {
 public:
  explicit HeldConnection(const std::filesystem::path& socket, std::string request = versionRequest)
      : request_(std::move(request)) {
    try {
      connection_ = LocalSocket::connect(socket);
    } catch (const std::system_error&) {
      return;
    }
    const timeval bound{.tv_sec = 60, .tv_usec = 0};
    ::setsockopt(connection_.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (!ask()) connection_.reset();  // admitted before the run is measured
  }
  ~HeldConnection() { stop(); }
  void start() {
    thread_ = std::thread([this] {
      while (!stop_ && connection_) {
        const auto began = Clock::now();
        const bool answered = ask();
        {
          std::lock_guard lock(mutex_);
          ++made_;
          if (answered) waits_.push_back(std::chrono::duration<double>(Clock::now() - began).count());
        }
        if (!answered) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string summary() {
    std::lock_guard lock(mutex_);
    if (!connection_ && made_ == 0) return "not admitted";
    const long late = std::count_if(waits_.begin(), waits_.end(), [](double wait) { return wait > 1.0; });
    return fmt::format("{} of {} answered, longest {:.3f} s, {} over 1 s", waits_.size(), made_,
                       waits_.empty() ? 0.0 : *std::max_element(waits_.begin(), waits_.end()), late);
  }

 private:
  bool ask() {
    return MessageFrame::write(connection_.get(), request_) && MessageFrame::read(connection_.get());
  }

  std::string request_;
  FileDescriptor connection_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<double> waits_;
  int made_ = 0;
  std::thread thread_;
};

int answeredLines(const std::string& lines) {
  const std::string expected = HelperConstants::version() + "\n";
  int count = 0;
  for (auto at = lines.find(expected); at != std::string::npos; at = lines.find(expected, at + 1)) ++count;
  return count;
}

// The resident memory of the daemon and its children (its callers' checks), in kB: now, and at
// the peak of each.
std::pair<long, long> daemonMemory(pid_t daemon) {
  std::vector<pid_t> processes{daemon};
  std::ifstream children("/proc/" + std::to_string(daemon) + "/task/" + std::to_string(daemon) + "/children");
  for (pid_t child; children >> child;) processes.push_back(child);
  long now = 0;
  long peak = 0;
  for (pid_t process : processes) {
    now += std::max(0L, benchmarks::procValue(process, "status", "VmRSS"));
    peak += std::max(0L, benchmarks::procValue(process, "status", "VmHWM"));
  }
  return {now, peak};
}

// Runs `hostile` (the flooding or racing users, started by the function and ended when what it
// returns goes) for `seconds` while root and another user call, and prints what they got. With
// `memory`, root's admitted connection asks for its policies and the daemon's memory is printed.
void measure(const std::string& name, int seconds,
             const std::function<std::shared_ptr<void>(const TemporaryFolder&, const Daemon&)>& hostile,
             bool memory = false) {
  TemporaryFolder root("admission-" + name);
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  const auto key = SigningKey::load(chosen.signingKey);
  const auto warm = root / "call";
  const auto fresh = root / "fresh-call";
  const auto probe = root / "probe";
  std::filesystem::copy_file(chosen.helperCall, warm);
  std::filesystem::copy_file(chosen.helperCall, fresh);
  std::filesystem::copy_file(chosen.probe, probe);
  CodeSigning::sign(probe, key, std::string(HelperConstants::cliIdentifier));

  Daemon daemon(root);
  const std::string socket = daemon.socket().string();
  ChildProcess::run({warm.string(), socket, "1"});  // the daemon knows root's warm program
  const long descriptorsBefore = descriptors(daemon.pid());
  const long readBefore = benchmarks::procValue(daemon.pid(), "io", "rchar");

  const long memoryBefore = daemonMemory(daemon.pid()).first;
  HeldConnection held(daemon.socket(), memory ? R"({"id":1,"call":"policiesWithReply:"})" : versionRequest);
  auto flood = hostile(root, daemon);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the hostile users under way
  const double cpuBefore = benchmarks::cpuSeconds(daemon.pid());
  const auto start = Clock::now();
  held.start();

  Calls rootWarm([&] {
    auto lines = ChildProcess::run({warm.string(), socket, "10"}, {.timeout = std::chrono::minutes(2)}).output;
    return std::make_pair(answeredLines(lines), 10);
  });
  long rootSecond = 0;
  Calls rootFresh([&] {
    setModified(fresh, ++rootSecond);
    auto lines = ChildProcess::run({fresh.string(), socket, "1"}, {.timeout = std::chrono::minutes(2)}).output;
    return std::make_pair(answeredLines(lines), 1);
  });
  std::mutex waitsMutex;
  std::vector<double> waits;
  long otherSecond = 0;
  Calls otherFresh([&] {
    setModified(probe, ++otherSecond);
    const auto began = Clock::now();
    auto result = ChildProcess::run(
        {"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups", probe.string(), socket, versionRequest},
        {.timeout = std::chrono::minutes(2), .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"}});
    const bool answered = result.status == 0 && result.output.find(HelperConstants::version()) != std::string::npos;
    if (answered) {
      std::lock_guard lock(waitsMutex);
      waits.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    }
    return std::make_pair(answered ? 1 : 0, 1);
  });

  long mostDescriptors = 0;
  for (int second = 0; second < seconds; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    mostDescriptors = std::max(mostDescriptors, descriptors(daemon.pid()));
  }
  rootWarm.stop();
  rootFresh.stop();
  otherFresh.stop();
  held.stop();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cores = (benchmarks::cpuSeconds(daemon.pid()) - cpuBefore) / wall;
  const long read = benchmarks::procValue(daemon.pid(), "io", "rchar") - readBefore;
  const long memoryPeak = daemonMemory(daemon.pid()).second;
  flood.reset();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long descriptorsAfter = descriptors(daemon.pid());
  if (memory) std::this_thread::sleep_for(std::chrono::seconds(4));
  const long memoryAfter = daemonMemory(daemon.pid()).first;

  std::sort(waits.begin(), waits.end());
  auto percentile = [&](double share) {
    return waits.empty() ? 0.0 : waits[std::min(waits.size() - 1, static_cast<std::size_t>(share * waits.size()))];
  };
  double load[3] = {};
  ::getloadavg(load, 3);
  std::cout << fmt::format("{}: {:.0f} s, load average {:.1f} on {} cores\n", name, wall, load[0],
                           std::thread::hardware_concurrency());
  std::cout << fmt::format("  root's admitted connection:       {}\n", held.summary());
  std::cout << fmt::format("  root's warm calls (3 s):          {}\n", rootWarm.summary());
  std::cout << fmt::format("  root's fresh callers (3 s):       {}\n", rootFresh.summary());
  std::cout << fmt::format("  uid 65533's fresh callers:        {}; waited median {:.2f} s, p95 {:.2f} s, longest {:.2f} s\n",
                           otherFresh.summary(), percentile(0.5), percentile(0.95), waits.empty() ? 0.0 : waits.back());
  std::cout << fmt::format("  daemon: read {:.1f} GB ({:.0f} MB/s), {:.2f} cores\n", read / 1e9, read / 1e6 / wall, cores);
  std::cout << fmt::format("  daemon's descriptors: {} before, at most {} during, {} a second after the users went\n",
                           descriptorsBefore, mostDescriptors, descriptorsAfter);
  if (memory)
    std::cout << fmt::format("  daemon's memory (with its children): {:.1f} MB before, peak {:.1f} MB, {:.1f} MB 5 s after\n",
                             memoryBefore / 1000.0, memoryPeak / 1000.0, memoryAfter / 1000.0);
  std::ifstream logged(root / "helper.log");
  const std::string log((std::istreambuf_iterator<char>(logged)), std::istreambuf_iterator<char>());
  auto lines = [&](const std::string& text) {
    long count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  };
  std::cout << fmt::format("  daemon's log (a few lines a minute per user): {} checks given up at their limit, {} "
                           "callers refused at once for their user's stuck checks\n",
                           lines("reading its program took longer than"), lines("given up at their limit, still wait"));
}

// A process of one user's, forked from this program (signed as the command-line tool, so its
// callers are admitted for what they run), that runs `work` until killed.
class UserProcess {
 public:
  UserProcess(uid_t uid, const std::function<void()>& work) {
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!testing::becomeUser(uid, parent)) ::_exit(2);
      work();
      ::_exit(0);
    }
  }
  ~UserProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  UserProcess(const UserProcess&) = delete;
  UserProcess& operator=(const UserProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

// Asks `request` on a fresh connection, again and again; a connection the daemon keeps is asked
// again at once.
[[noreturn]] void askForEver(const std::filesystem::path& socket, const std::string& request) {
  for (;;) {
    try {
      auto connection = LocalSocket::connect(socket);
      const timeval bound{.tv_sec = 60, .tv_usec = 0};
      ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
      while (MessageFrame::write(connection.get(), request) && MessageFrame::read(connection.get())) {
      }
    } catch (const std::system_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// One user's caller mapping a file 60,000 times under a long path, asking without pause.
std::shared_ptr<void> mappingUser(const TemporaryFolder& root, const Daemon& daemon) {
  std::filesystem::path folder = root.path();
  for (char letter = 'a'; letter < 'i'; ++letter) folder /= std::string(200, letter);
  std::filesystem::create_directories(folder);
  for (auto up = folder; up != root.path(); up = up.parent_path())
    std::filesystem::permissions(up, std::filesystem::perms(0755));
  const auto mapped = folder / "mapped";
  std::ofstream(mapped) << std::string(4096, 'x');
  const auto socket = daemon.socket();
  return std::make_shared<UserProcess>(65532, [mapped, socket] {
    const int fd = ::open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
    for (int i = 0; i < 60000 && fd >= 0; ++i) {
      if (::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) break;
    }
    askForEver(socket, versionRequest);
  });
}

// One user pipelining requests of `size` bytes on 4 connections, 200 a connection, without
// reading the answers, again and again.
std::shared_ptr<void> requestingUser(const TemporaryFolder&, const Daemon& daemon) {
  const auto socket = daemon.socket();
  const std::size_t size = std::min<std::size_t>(
      MessageFrame::largestMessage, std::max(1024L, std::atol(std::getenv("OSTREL_REQUEST_BYTES") ? std::getenv("OSTREL_REQUEST_BYTES") : "1048576")));
  return std::make_shared<UserProcess>(65532, [socket, size] {
    // A valid policy, padded with the spaces JSON allows after it: each request is applied.
    const std::string prefix =
        R"({"id":1,"call":"setPolicyWithFan:policy:reply:","fan":0,"policy":"{\"fixed\":{\"rpm\":3000}})";
    const std::string request = prefix + std::string(size - prefix.size() - 2, ' ') + "\"}";
    const std::string frame = MessageFrame::encode(request);
    std::vector<std::thread> connections;
    for (int connection = 0; connection < 4; ++connection) {
      connections.emplace_back([&] {
        for (;;) {
          try {
            auto fd = LocalSocket::connect(socket);
            const timeval bound{.tv_sec = 10, .tv_usec = 0};
            ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
            for (int sent = 0; sent < 200; ++sent) {
              if (::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
                break;
            }
          } catch (const std::system_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }
      });
    }
    for (auto& thread : connections) thread.join();
  });
}

std::shared_ptr<void> floodingUsers(const TemporaryFolder& root, const Daemon& daemon) {
  const auto key = SigningKey::load(chosen.signingKey);
  auto intruders = std::make_shared<std::vector<std::unique_ptr<testing::Intruder>>>();
  for (uid_t uid = 65520; uid < 65528; ++uid) {
    std::vector<testing::Intruder::Program> programs;
    for (const char* name : {"a", "b"}) {
      const auto path = root / ("flood-" + std::to_string(uid) + name);
      testing::writeHugeProgram(path, chosen.probe, largestCheckedProgram, key, "dev.ostrel.cli");
      if (::chown(path.c_str(), uid, uid) != 0) std::cerr << "could not give " << path << " to its user\n";
      programs.push_back({path, true});
    }
    intruders->push_back(std::make_unique<testing::Intruder>(programs, daemon.socket(), uid));
  }
  return intruders;
}

std::shared_ptr<void> racingUsers(const TemporaryFolder& root, const Daemon& daemon) {
  const auto block =
      testing::signatureBlock(SigningKey::load(chosen.signingKey), "dev.ostrel.cli", root / "block");
  auto flippers = std::make_shared<std::vector<std::unique_ptr<testing::SizeFlipper>>>();
  for (uid_t uid : {65531u, 65530u}) {
    const auto path = root / ("flipped-" + std::to_string(uid));
    std::filesystem::copy_file(chosen.handOver, path);
    if (::chown(path.c_str(), uid, uid) != 0) std::cerr << "could not give " << path << " to its user\n";
    flippers->push_back(std::make_unique<testing::SizeFlipper>(path, block, daemon.socket(), uid));
  }
  return flippers;
}

// Users each running callers, in loops, from a copy of the probe signed as the command-line tool
// on a FUSE mount of its own, which `treat` sets to stall or slow down the daemon's requests.
struct MountedUsers {
  std::vector<std::unique_ptr<testing::ProgramMount>> mounts;
  std::vector<std::unique_ptr<testing::Intruder>> intruders;  // end before the mounts do
};

std::shared_ptr<void> mountedUsers(const TemporaryFolder& root, const Daemon& daemon, int users,
                                   const std::filesystem::path& program,
                                   const std::function<void(testing::ProgramMount&)>& treat) {
  auto mounted = std::make_shared<MountedUsers>();
  for (int user = 0; user < users; ++user) {
    const uid_t uid = 65500 + static_cast<uid_t>(user);
    const auto point = root / ("mnt-" + std::to_string(uid));
    std::filesystem::create_directories(point);
    auto made = testing::ProgramMount::mount(point.string(), program, {.owner = uid});
    if (const auto* reason = std::get_if<std::string>(&made)) {
      std::cerr << *reason << "\n";
      return mounted;
    }
    mounted->mounts.push_back(std::move(std::get<0>(made)));
    treat(*mounted->mounts.back());
    mounted->intruders.push_back(std::make_unique<testing::Intruder>(
        std::vector<testing::Intruder::Program>{{mounted->mounts.back()->program(), false}}, daemon.socket(),
        uid));
  }
  return mounted;
}

std::function<std::shared_ptr<void>(const TemporaryFolder&, const Daemon&)> stalledUsers(int users) {
  return [users](const TemporaryFolder& root, const Daemon& daemon) {
    return mountedUsers(root, daemon, users, root / "probe",
                        [&](testing::ProgramMount& mount) { mount.stall(daemon.pid()); });
  };
}

// Their program is the probe grown to 1 MiB, its block claiming our team: read at 4 KiB a second,
// its check would take minutes.
std::shared_ptr<void> slowUsers(const TemporaryFolder& root, const Daemon& daemon) {
  const auto program = root / "slowly-served";
  testing::writeHugeProgram(program, chosen.probe, std::uint64_t{1} << 20, SigningKey::load(chosen.signingKey),
                            "dev.ostrel.cli");
  return mountedUsers(root, daemon, 8, program, [&](testing::ProgramMount& mount) {
    mount.slow(daemon.pid(), std::chrono::seconds(1));  // 4 KiB a second
  });
}

// The daemon told to stop while a caller's check waits on a mount that holds the daemon's requests.
void stopWhileStalled() {
  TemporaryFolder root("admission-stop");
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  const auto probe = root / "probe";
  std::filesystem::copy_file(chosen.probe, probe);
  CodeSigning::sign(probe, SigningKey::load(chosen.signingKey), std::string(HelperConstants::cliIdentifier));
  const auto point = root / "mnt";
  std::filesystem::create_directories(point);
  auto made = testing::ProgramMount::mount(point.string(), probe, {.owner = 65500});
  if (const auto* reason = std::get_if<std::string>(&made)) {
    std::cout << "stop: " << *reason << "\n";
    return;
  }
  testing::ProgramMount& mount = *std::get<0>(made);
  Daemon daemon(root);
  mount.stall(daemon.pid());
  testing::Intruder stalled({{mount.program(), false}}, daemon.socket(), 65500);
  if (!mount.waitUntilHolding(std::chrono::minutes(1))) {
    std::cout << "stop: the caller's check never reached its program\n";
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the check's thread well set aside
  const auto log = root / "helper.log";
  const auto lockPath = root / "var/run/dev.ostrel.helper.lock";
  auto logged = [&] {
    std::ifstream text(log);
    return std::string(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>())
               .find("signal 15; fans returned to auto") != std::string::npos;
  };
  auto lockFree = [&] {
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
    return !lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
  };
  const pid_t pid = daemon.pid();
  const auto told = Clock::now();
  ::kill(pid, SIGTERM);
  std::optional<double> loggedAfter;
  std::optional<double> freeAfter;
  while ((!loggedAfter || !freeAfter) && Clock::now() - told < std::chrono::seconds(30)) {
    const double now = std::chrono::duration<double>(Clock::now() - told).count();
    if (!loggedAfter && logged()) loggedAfter = now;
    if (!freeAfter && lockFree()) freeAfter = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool lingering = ::waitpid(pid, nullptr, WNOHANG) == 0;
  const auto released = Clock::now();
  mount.release();
  daemon.stop();
  const double ended = std::chrono::duration<double>(Clock::now() - released).count();
  std::cout << fmt::format(
      "stop: SIGTERM while a check waits on a mount that never answers: fans on auto and logged after {}, "
      "lock "
      "free after {}; the process {} until the mount let its thread go, then ended {:.3f} s later\n",
      loggedAfter ? fmt::format("{:.3f} s", *loggedAfter) : "more than 30 s",
      freeAfter ? fmt::format("{:.3f} s", *freeAfter) : "more than 30 s",
      lingering ? "lingered" : "did not linger", ended);
}

int seconds(const char* variable, int fallback) {
  const char* configured = std::getenv(variable);
  return configured ? std::max(1, std::atoi(configured)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::cout << "AdmissionBenchmarks: skipped, the daemon runs as root only\n";
    return 0;
  }
  std::string only;
  for (int at = 1; at < argc; ++at) {
    const std::string argument = argv[at];
    if (argument == "--build" && at + 1 < argc) {
      chosen = Programs::of(argv[++at]);
    } else if (argument == "--daemon" && at + 1 < argc) {
      chosen.helper = argv[++at];
    } else {
      only = argument;
    }
  }
  std::cout << "daemon " << chosen.helper.string() << ", callers " << chosen.helperCall.string() << " ("
            << std::filesystem::file_size(chosen.helperCall) / 1000000 << " MB)\n";
  if (only.empty() || only == "flood") measure("flood", seconds("OSTREL_FLOOD_SECONDS", 40), floodingUsers);
  if (only.empty() || only == "race") measure("race", seconds("OSTREL_RACE_SECONDS", 60), racingUsers);
  if (only == "stalled2" || only == "stalled8" || only == "slow8" || only == "stop") {
    // The mounts stay in a mount namespace of this program's own (made while it has one thread).
    if (const auto refused = testing::privateMountsDetail::enter()) {
      std::cout << only << ": " << *refused << "\n";
      return 0;
    }
  }
  if (only == "stalled2") measure("stalled2", seconds("OSTREL_STALLED_SECONDS", 40), stalledUsers(2));
  if (only == "stalled8") measure("stalled8", seconds("OSTREL_STALLED_SECONDS", 40), stalledUsers(8));
  if (only == "slow8") measure("slow8", seconds("OSTREL_SLOW_SECONDS", 40), slowUsers);
  if (only == "stop") stopWhileStalled();
  if (only == "mappings") measure("mappings", seconds("OSTREL_MAPPINGS_SECONDS", 40), mappingUser, true);
  if (only == "requests") measure("requests", seconds("OSTREL_REQUESTS_SECONDS", 40), requestingUser, true);
  return 0;
}
