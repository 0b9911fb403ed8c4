// Measures the helper daemon's footprint: the share of one core it uses and its resident memory,
// while it idles on its 2 s tick, while it holds a fan policy, and while 2000 idle connections are
// open (and how fast a caller is then answered). Nothing is asserted; the numbers are printed.
// Resident memory is given whole (VmRSS, which counts every library page the daemon touched even
// when other processes share it), in proportion to the processes sharing each page (Pss), and
// what is the daemon's alone.
//
//   HelperFootprintBenchmarks [daemon]      default: the build's ostrel-helper
//   OSTREL_MEASURE_SECONDS=60               length of each measured phase
//
// Runs as root (the daemon refuses anything else), in a temporary system root with its own
// simulated machine; the daemon is given an identical copy of itself as its update source, so its
// self-update checks run as they do in an installed app.
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"

#include "ProcessFigures.h"

#include <fmt/format.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;
using benchmarks::cpuSeconds;
using benchmarks::procValue;

struct Phase {
  double corePercent = 0;
  long residentKiB = 0;
  long mostResidentKiB = 0;
  long proportionalKiB = 0;
  long privateKiB = 0;
  long threads = 0;
};

Phase measure(pid_t pid, int seconds) {
  Phase phase;
  double cpuBefore = cpuSeconds(pid);
  auto start = Clock::now();
  for (int second = 0; second < seconds; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    phase.mostResidentKiB = std::max(phase.mostResidentKiB, procValue(pid, "status", "VmRSS"));
  }
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  phase.corePercent = 100 * (cpuSeconds(pid) - cpuBefore) / wall;
  phase.residentKiB = procValue(pid, "status", "VmRSS");
  phase.proportionalKiB = procValue(pid, "smaps_rollup", "Pss");
  phase.privateKiB =
      procValue(pid, "smaps_rollup", "Private_Clean") + procValue(pid, "smaps_rollup", "Private_Dirty");
  phase.threads = procValue(pid, "status", "Threads");
  return phase;
}

void print(const std::string& name, const Phase& phase) {
  std::cout << fmt::format(
      "{:<30} {:>6.3f} % of a core  {:>5.1f} MB resident (at most {:.1f}; proportional {:.1f}, private "
      "{:.1f})  "
      "{} threads\n",
      name, phase.corePercent, phase.residentKiB / 1024.0, phase.mostResidentKiB / 1024.0,
      phase.proportionalKiB / 1024.0, phase.privateKiB / 1024.0, phase.threads);
}

std::string ask(int fd, const std::string& request) {
  if (!MessageFrame::write(fd, request)) return "(not sent)";
  return MessageFrame::read(fd).value_or("(no reply)");
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::cout << "HelperFootprintBenchmarks: skipped, the daemon runs as root only\n";
    return 0;
  }
  std::string daemon = OSTREL_HELPER;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') daemon = argv[i];
  }
  int seconds = 60;
  if (const char* configured = std::getenv("OSTREL_MEASURE_SECONDS"))
    seconds = std::max(1, std::atoi(configured));

  TemporaryFolder root("helper-footprint");
  auto installed = root / "Library/PrivilegedHelperTools/dev.ostrel.helper";
  auto source = root / "Applications/Ostrel.app/Contents/Helpers/ostrel-helper";
  std::filesystem::create_directories(installed.parent_path());
  std::filesystem::create_directories(source.parent_path());
  std::filesystem::copy_file(daemon, installed);
  std::filesystem::copy_file(daemon, source);
  auto socket = root / "var/run/dev.ostrel.helper.sock";

  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("OSTREL_SYSTEM_ROOT", root.path().c_str(), 1);
    std::string log = (root / "helper.log").string();
    std::freopen(log.c_str(), "a", stderr);
    ::execl(installed.c_str(), installed.c_str(), "--source", source.c_str(), nullptr);
    ::_exit(127);
  }
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(socket) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Past its first self-update check (5 s after the start).
  std::this_thread::sleep_for(std::chrono::seconds(6));

  std::cout << "ostrel-helper " << daemon << ", " << seconds << " s per phase\n";
  print("idle, no policy", measure(pid, seconds));

  auto caller = LocalSocket::connect(socket);
  std::string policy = R"({"id":1,"call":"setPolicyWithFan:policy:reply:","fan":0,)"
                       R"("policy":"{\"fixed\":{\"rpm\":3000}}"})";
  std::cout << "  set a fixed policy: " << ask(caller.get(), policy) << "\n";
  print("idle, fixed policy on fan 0", measure(pid, seconds));

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<FileDescriptor> idle;
  for (int i = 0; i < 2000; ++i) {
    try {
      idle.push_back(LocalSocket::connect(socket));
    } catch (const std::system_error& error) {
      std::cout << "  connection " << i << " failed: " << error.what() << "\n";
      break;
    }
  }
  // A caller arriving right behind them waits for their admission; one arriving later does not.
  auto answer = [&] {
    auto start = Clock::now();
    auto fresh = LocalSocket::connect(socket);
    std::string reply = ask(fresh.get(), R"({"id":2,"call":"versionWithReply:"})");
    return fmt::format("{:.1f} ms ({})",
                       std::chrono::duration<double, std::milli>(Clock::now() - start).count(), reply);
  };
  std::cout << fmt::format("  {} idle connections opened; a caller right behind them answered in {}\n",
                           idle.size(), answer());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::cout << fmt::format("  a caller among 2000 idle ones answered in {}\n", answer());
  print("idle, 2000 idle connections", measure(pid, seconds));

  ::kill(pid, SIGTERM);
  int exitStatus = 0;
  ::waitpid(pid, &exitStatus, 0);
  return 0;
}
