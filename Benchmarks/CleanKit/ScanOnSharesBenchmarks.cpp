// What links onto a share that does not answer cost Smart Scan and the apps listing. A fixture
// home (caches of known programs and of other apps, logs, projects, the user folders with files,
// the tool folders, applications in ~/.local/opt with their links in ~/.local/bin) is scanned with
// every category, and listed and measured as the apps page does it (AppUninstaller::installed,
// then AppUninstaller::measure):
//   as is        the home as made, no share mounted;
//   without      the user and tool folders gone, contents and all (what the last row's links
//                replace, so the two differ only by the links);
//   mounted      the same home, and a FUSE mount that never answers (a NAS asleep) outside it:
//                what looking at the links on every path costs once such a mount is in the table;
//   with links   that mount, and the user folders of user-dirs.dirs (Desktop, Documents,
//                Downloads, Music, Pictures, Videos, Public, Templates) and the tool folders (~/go,
//                ~/.local/bin, ~/.local/share/pnpm) made links onto it, as when they were moved to
//                the NAS.
// Printed, nothing asserted: the wall and CPU (every thread) time of each, the median of the runs
// (default 3), what each found and the shares the scan named as left out. Everything runs in a
// child with a mount namespace of its own (the mount never reaches the machine); where the machine
// gives none, or no FUSE, the runs with links are skipped saying why. With the --micro of
// scripts/benchmark it runs with the other in-process benchmarks.
//
//   ScanOnSharesBenchmarks [runs]

#include "AgentCore/Processes/ProcessTable.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/CleanCategory.h"
#include "CleanKit/Model/ScanOptions.h"
#include "CleanKit/Model/ScanReport.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include "Support/PrivateMounts.h"
#include "Support/StuckMount.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

const std::vector<std::string> userFolders = {"Desktop", "Documents", "Downloads", "Music",
                                              "Pictures", "Videos", "Public", "Templates"};
const std::vector<std::string> toolFolders = {"go", ".local/bin", ".local/share/pnpm"};
constexpr int applications = 40;

void write(const fs::path& path, std::size_t bytes, bool program = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << (program ? "#!/bin/sh\n" : std::string(bytes, 'x'));
  if (program) fs::permissions(path, fs::perms::owner_all);
}

// `count` files of `bytes` each in `folder`, spread over subfolders of 50.
void files(const fs::path& folder, int count, std::size_t bytes) {
  for (int i = 0; i < count; ++i) write(folder / fmt::format("d{:03}/f{:04}", i / 50, i), bytes);
}

void makeHome(const fs::path& home) {
  std::string dirs;
  for (const std::string& folder : userFolders) {
    std::string key = folder == "Downloads" ? "DOWNLOAD" : folder;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
    dirs += fmt::format("XDG_{}_DIR=\"$HOME/{}\"\n", key, folder);
    files(home / folder, 300, 2048);
  }
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/user-dirs.dirs") << dirs;
  files(home / ".cache/pip/http", 12000, 4096);
  files(home / ".npm/_cacache/content-v2", 12000, 4096);
  for (int app = 0; app < 20; ++app) files(home / fmt::format(".cache/app{:02}", app), 60, 8192);
  files(home / ".local/state/app/logs", 200, 1024);
  files(home / "go/pkg/mod/cache/download", 800, 4096);
  files(home / ".local/share/pnpm/store/v3/files", 800, 4096);
  for (int project = 0; project < 10; ++project) {
    const fs::path folder = home / fmt::format("work/project{}", project);
    write(folder / "package.json", 20);
    files(folder / "node_modules", 1000, 2048);
  }
  for (int i = 0; i < applications; ++i) {
    const std::string key = fmt::format("tool{:02}", i);
    const fs::path program = home / ".local/opt" / key / "bin" / key;
    write(program, 0, true);
    files(home / ".local/opt" / key / "lib", 20, 4096);
    files(home / ".config" / key, 5, 512);
    fs::create_directories(home / ".local/bin");
    fs::create_symlink(program, home / ".local/bin" / key);
    std::ofstream(home / ".local/share/applications" / (key + ".desktop"))
        << fmt::format("[Desktop Entry]\nType=Application\nName=Tool {}\nExec={} %U\n", i, program.string());
  }
}

// Dates everything below `home` 60 days back, so that the caches count as stale and are measured
// and offered (the scan then counts modification times only, as the comparison driver's does).
void age(const fs::path& home) {
  const auto when = static_cast<time_t>(std::time(nullptr) - 60L * 24 * 3600);
  const timeval times[2] = {{when, 0}, {when, 0}};
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home))
    ::lutimes(entry.path().c_str(), times);
  FS::countsStatusChanges = false;
}

// The user and tool folders.
std::vector<std::string> moved() {
  std::vector<std::string> folders = userFolders;
  folders.insert(folders.end(), toolFolders.begin(), toolFolders.end());
  return folders;
}

// The user and tool folders, contents and all, leave the home.
void removeMoved(const fs::path& home) {
  for (const std::string& folder : moved()) fs::remove_all(home / folder);
}

// In their place, links onto the share.
void linkOnto(const fs::path& home, const std::string& share) {
  for (const std::string& folder : moved()) {
    fs::create_directories((home / folder).parent_path());
    fs::create_symlink(fs::path(share) / folder, home / folder);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The wall time and the process's CPU time (every thread) of one step.
struct Cost {
  double wall = 0;
  double cpu = 0;
};
Cost costOf(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = cpuSeconds();
  step();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpuSeconds() - cpu};
}

// One line: the scan's and the listing's median wall and CPU times over `runs`, what each found,
// and the shares the scan named as left out.
std::string measure(const std::string& name, const std::string& home, int runs) {
  std::vector<double> scanWall, scanCpu, listWall, listCpu;
  std::size_t items = 0;
  std::size_t listed = 0;
  std::vector<std::string> leftOut;
  for (int run = 0; run < runs; ++run) {
    ScanOptions options;
    options.home = home;
    options.projectRoots = {home + "/work"};
    options.discoverProjectRoots = false;
    options.categories = std::set<CleanCategory>(allCleanCategories.begin(), allCleanCategories.end());
    DiskScanner scanner(options);
    scanner.saveReport = false;
    scanner.listProcesses = [] { return ProcessTable{}; };
    ScanReport report;
    const Cost scan = costOf([&] { report = scanner.scan(); });
    scanWall.push_back(scan.wall);
    scanCpu.push_back(scan.cpu);
    items = report.items.size();
    leftOut = report.leftOut;
    const Cost listing =
        costOf([&] { listed = AppUninstaller::measure(AppUninstaller::installed(home), home).size(); });
    listWall.push_back(listing.wall);
    listCpu.push_back(listing.cpu);
  }
  std::string shares;
  for (const std::string& point : leftOut) shares += (shares.empty() ? "" : ", ") + point;
  return fmt::format("{:<11} {:>7.3f} {:>7.3f} {:>6} {:>7.3f} {:>7.3f} {:>5}   {}\n", name, median(scanWall),
                     median(scanCpu), items, median(listWall), median(listCpu), listed,
                     shares.empty() ? "-" : shares);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TemporaryFolder world("ostrel-scan-on-shares-bench");
  const fs::path home = world / "home";
  const std::string share = (world / "mnt/nas").string();
  fs::create_directories(world / "root");
  fs::create_directories(home / ".local/share/applications");
  fs::create_directories(share);
  makeHome(home);
  age(home);

  std::printf("%-11s %7s %7s %6s %7s %7s %5s   %s\n", "home", "scan s", "cpu s", "items", "apps s",
              "cpu s", "apps", "shares left out");
  // The child takes the home as made, then mounts the share and links the folders onto it.
  const testing::PrivateMountsOutcome outcome = testing::inPrivateMounts([&]() -> std::string {
    const SystemPaths::Scope scope(SystemPaths::Scope::Roots{.root = world / "root", .home = home});
    std::string lines = measure("as is", home.string(), runs);
    removeMoved(home);
    lines += measure("without", home.string(), runs);
    auto made = testing::StuckMount::mount(share);
    if (const auto* reason = std::get_if<std::string>(&made)) return lines + "with links  skipped: " + *reason + "\n";
    testing::StuckMount& stuck = *std::get<0>(made);
    stuck.answerInterrupts();
    lines += measure("mounted", home.string(), runs);
    linkOnto(home, share);
    lines += measure("with links", home.string(), runs);
    const std::size_t asked = stuck.asked().size();
    stuck.release();
    if (asked != 0) lines += fmt::format("the share was asked {} times\n", asked);
    return lines;
  });
  if (outcome.notAllowed) {
    const SystemPaths::Scope scope(SystemPaths::Scope::Roots{.root = world / "root", .home = home});
    std::printf("%s", measure("as is", home.string(), runs).c_str());
    std::printf("with links  skipped: %s\n", outcome.notAllowed->c_str());
  } else {
    std::printf("%s", outcome.text.c_str());
  }
  std::printf("wall and CPU times in seconds, median of %d runs each\n", runs);
  return 0;
}
