#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AgentCore/Processes/ProcFS.h"
#include "CleanKit/Pulse/MachineFigures.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelL10n/L10n.h"
#include "Support/LanguageScope.h"
#include "TempTree.h"

namespace ostrel::testing {

inline Date at(double seconds) {
  return dateFromSeconds(seconds);
}

inline std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The times of records (anything with a `t`), in their order, as seconds since 1970.
template <class Record>
std::vector<double> times(const std::vector<Record>& records) {
  std::vector<double> list;
  for (const auto& record : records) list.push_back(secondsSince1970(record.t));
  return list;
}

// A machine whose figures are fixed values: nothing of the host is read.
struct FixedMachine {
  std::optional<std::array<double, 3>> loads = std::array<double, 3>{0.5, 0.4, 0.3};
  std::optional<std::int32_t> pressure = 1;
  std::optional<HostFigures::SwapUsage> swap = HostFigures::SwapUsage{};
  int thermal = 0;
  std::optional<HostFigures::VolumeCapacity> volume =
      HostFigures::VolumeCapacity{100'000'000'000, 100'000'000'000};
  int cores = 8;
  std::optional<HostFigures::VMStatistics> vm = HostFigures::VMStatistics{};
  std::uint64_t physical = 16ull << 30;
  double now = 1'765'000'000;

  // Reads this object's fields at each call, so a test may change them between readings; the
  // object must outlive the figures.
  MachineFigures figures() const {
    MachineFigures figures;
    figures.loadAverages = [this] { return loads; };
    figures.memoryPressure = [this] { return pressure; };
    figures.swapUsage = [this] { return swap; };
    figures.thermalState = [this] { return thermal; };
    figures.volumeCapacity = [this](const std::filesystem::path&) { return volume; };
    figures.activeProcessorCount = [this] { return cores; };
    figures.vmStatistics = [this] { return vm; };
    figures.physicalMemory = [this] { return physical; };
    figures.now = [this] { return dateFromSeconds(now); };
    return figures;
  }
};

inline MachinePulse::Hog hog(std::string name, double cpu, std::int64_t memoryKB) {
  MachinePulse::Hog program;
  program.id = "cmd:" + name + "|";
  program.name = std::move(name);
  program.cpu = cpu;
  program.memoryKB = memoryKB;
  program.quittable = true;
  return program;
}

// A process file system written into a temporary folder, laid out as the kernel lays out /proc:
// "<pid>/stat", "<pid>/status", "<pid>/cmdline" and the links "<pid>/exe" and "<pid>/cwd", with
// the boot time in "stat". 100 clock ticks a second.
class FakeProcTree {
 public:
  static constexpr double boot = 1'765'000'000;

  struct Process {
    std::int32_t pid = 0;
    std::int32_t ppid = 1;
    std::uint32_t uid = 0;
    std::string name;
    std::uint64_t cpuTicks = 0;
    std::uint64_t startTicks = 100;
    std::int64_t residentKB = 1000;
    std::int64_t anonymousKB = 500;
    std::vector<std::string> argv;
    std::optional<std::string> exe = std::nullopt;
    std::optional<std::string> cwd = std::nullopt;
  };

  FakeProcTree() { tree_.file("proc/stat", "cpu  1 2 3 4\nbtime 1765000000\n"); }

  std::string root() const { return tree_.path("proc"); }

  // Reads the tree as the kernel's, with `now` seconds since 1970 as the clock.
  ProcFS procFS(double now = boot + 1000) const {
    return ProcFS{root(), 100, [now] { return now; }};
  }

  void add(const Process& process) {
    processes_[process.pid] = process;
    write(process);
  }

  void setCpuTicks(std::int32_t pid, std::uint64_t ticks) {
    processes_.at(pid).cpuTicks = ticks;
    write(processes_.at(pid));
  }

  // A file of the kernel's own beside the processes ("meminfo", "pressure/memory").
  void kernelFile(const std::string& name, const std::string& text) { tree_.file("proc/" + name, text); }

  void remove(std::int32_t pid) {
    processes_.erase(pid);
    std::filesystem::remove_all(tree_.path("proc/" + std::to_string(pid)));
  }

 private:
  void write(const Process& p) {
    const std::string folder = "proc/" + std::to_string(p.pid) + "/";
    std::filesystem::remove_all(tree_.path(folder));
    // After the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
    // stime cutime cstime priority nice threads itrealvalue starttime ...
    tree_.file(folder + "stat", std::to_string(p.pid) + " (" + p.name + ") S " + std::to_string(p.ppid) +
                                    " 1 1 0 -1 0 0 0 0 0 " + std::to_string(p.cpuTicks) + " 0 0 0 20 0 1 0 " +
                                    std::to_string(p.startTicks) + " 1000 100\n");
    const std::string uid = std::to_string(p.uid);
    tree_.file(folder + "status", "Name:\t" + p.name + "\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" +
                                      uid + "\nVmRSS:\t" + std::to_string(p.residentKB) + " kB\nRssAnon:\t" +
                                      std::to_string(p.anonymousKB) + " kB\nVmSwap:\t0 kB\n");
    std::string cmdline;
    for (const auto& argument : p.argv) cmdline += argument + '\0';
    tree_.file(folder + "cmdline", cmdline);
    if (p.exe) tree_.link(folder + "exe", *p.exe);
    if (p.cwd) tree_.link(folder + "cwd", *p.cwd);
  }

  TempTree tree_;
  std::map<std::int32_t, Process> processes_;
};

// Debian's Chromium as its processes appear in /proc, all running /usr/lib/chromium/chromium:
// the browser at pid `first`, then its two zygotes, a GPU process, the network and storage
// services and three pages (renderer numbers 5, 6 and 7). Every helper rewrote its command line
// into one text, as Chromium does on Linux, and the data folder's name holds a space. The memory
// is the anonymous part, in KiB.
inline std::vector<FakeProcTree::Process> debianChromium(std::int32_t first, std::uint32_t uid) {
  const std::string exe = "/usr/lib/chromium/chromium";
  const std::string data = "--user-data-dir=/home/u/Library/Application Support/Chromium";
  struct Row {
    std::int32_t parent;  // offset from `first`, or -1 for pid 1
    std::string options;
    std::int64_t memoryKB;
  };
  const Row rows[] = {
      {-1, "", 300'000},
      {0, "--type=zygote --no-zygote-sandbox", 20'000},
      {0, "--type=zygote", 20'000},
      {1, "--type=gpu-process --gpu-recent-crash-count=0", 150'000},
      {0, "--type=utility --utility-sub-type=network.mojom.NetworkService --lang=en-US", 90'000},
      {2, "--type=utility --utility-sub-type=storage.mojom.StorageService", 30'000},
      {2, "--type=renderer --renderer-client-id=5", 100'000},
      {2, "--type=renderer --renderer-client-id=6", 120'000},
      {2, "--type=renderer --renderer-client-id=7", 250'000},
  };
  std::vector<FakeProcTree::Process> processes;
  for (const Row& row : rows) {
    FakeProcTree::Process p;
    p.pid = first + static_cast<std::int32_t>(processes.size());
    p.ppid = row.parent < 0 ? 1 : first + row.parent;
    p.uid = uid;
    p.name = "chromium";
    p.anonymousKB = row.memoryKB;
    p.exe = exe;
    p.argv = row.options.empty() ? std::vector<std::string>{exe, "--headless", data, "file:///home/u/a.html"}
                                 : std::vector<std::string>{exe + " " + row.options + " " + data};
    processes.push_back(std::move(p));
  }
  return processes;
}

}  // namespace ostrel::testing
