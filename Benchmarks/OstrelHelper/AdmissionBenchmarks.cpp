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
// Meanwhile, each in a thread of its own, one call after another: root's warm calls (a program the
// daemon knows; HelperClient and its 3 s deadline, ten calls a process), root's fresh callers (a
// program whose times are set anew before each; 3 s deadline) and another user's fresh callers
// (the probe, which waits as long as it takes: each wait is timed). Printed: how many of each were
// answered, the other user's waits, what the daemon read, its descriptors and its use of the cores.
//
//   AdmissionBenchmarks [flood|race] [--build <folder>]
//
// Both runs when neither is named. --build takes the daemon, the callers and the signing key from
// another build folder of the sources (build-asan, say) in place of this one's.
#include "OstrelKit/Helper/HelperConstants.h"
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/CodeSigning/SigningKey.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/PeerIdentity.h"

#include "ProcessFigures.h"
#include "Support/HostileCallers.h"
#include "Support/HugeProgram.h"

#include <fmt/format.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  ~Daemon() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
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

int answeredLines(const std::string& lines) {
  const std::string expected = HelperConstants::version() + "\n";
  int count = 0;
  for (auto at = lines.find(expected); at != std::string::npos; at = lines.find(expected, at + 1)) ++count;
  return count;
}

// Runs `hostile` (the flooding or racing users, started by the function and ended when what it
// returns goes) for `seconds` while root and another user call, and prints what they got.
void measure(const std::string& name, int seconds,
             const std::function<std::shared_ptr<void>(const TemporaryFolder&, const Daemon&)>& hostile) {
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

  auto flood = hostile(root, daemon);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the hostile users under way
  const double cpuBefore = benchmarks::cpuSeconds(daemon.pid());
  const auto start = Clock::now();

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
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cores = (benchmarks::cpuSeconds(daemon.pid()) - cpuBefore) / wall;
  const long read = benchmarks::procValue(daemon.pid(), "io", "rchar") - readBefore;
  flood.reset();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long descriptorsAfter = descriptors(daemon.pid());

  std::sort(waits.begin(), waits.end());
  auto percentile = [&](double share) {
    return waits.empty() ? 0.0 : waits[std::min(waits.size() - 1, static_cast<std::size_t>(share * waits.size()))];
  };
  double load[3] = {};
  ::getloadavg(load, 3);
  std::cout << fmt::format("{}: {:.0f} s, load average {:.1f} on {} cores\n", name, wall, load[0],
                           std::thread::hardware_concurrency());
  std::cout << fmt::format("  root's warm calls (3 s):          {}\n", rootWarm.summary());
  std::cout << fmt::format("  root's fresh callers (3 s):       {}\n", rootFresh.summary());
  std::cout << fmt::format("  uid 65533's fresh callers:        {}; waited median {:.2f} s, p95 {:.2f} s, longest {:.2f} s\n",
                           otherFresh.summary(), percentile(0.5), percentile(0.95), waits.empty() ? 0.0 : waits.back());
  std::cout << fmt::format("  daemon: read {:.1f} GB ({:.0f} MB/s), {:.2f} cores\n", read / 1e9, read / 1e6 / wall, cores);
  std::cout << fmt::format("  daemon's descriptors: {} before, at most {} during, {} a second after the users went\n",
                           descriptorsBefore, mostDescriptors, descriptorsAfter);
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
    } else {
      only = argument;
    }
  }
  std::cout << "daemon " << chosen.helper.string() << ", callers " << chosen.helperCall.string() << " ("
            << std::filesystem::file_size(chosen.helperCall) / 1000000 << " MB)\n";
  if (only.empty() || only == "flood") measure("flood", seconds("OSTREL_FLOOD_SECONDS", 40), floodingUsers);
  if (only.empty() || only == "race") measure("race", seconds("OSTREL_RACE_SECONDS", 60), racingUsers);
  return 0;
}
