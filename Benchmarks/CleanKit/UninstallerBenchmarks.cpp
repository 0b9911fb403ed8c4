// What the uninstaller costs per application as a home holds more of them: a mixed home (programs
// in install folders with a link in ~/.local/bin, programs alone in ~/bin, AppImages with their
// integration entries and icons, Flatpaks with sandbox folders), each with its settings and cache,
// made in a temporary system root and home, then listed and measured as the apps page does it
// (AppUninstaller::installed, then AppUninstaller::measure on its workers), then planned as its
// uninstall sheet does (AppUninstaller::plan of a measured app, given the page's listing).
// Printed, nothing asserted: for 300, 1,000 and 2,000 applications, the process's CPU time (all
// threads) for listing, for measuring and for both, each per application, the whole listing's
// CPU time, one plan's (the mean of a plan of each kind), and the ratio of the CPU per
// application of the largest home to that of the smallest (1.0 is linear growth).
//
//   UninstallerBenchmarks [sizes, default 300 1000 2000]

#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include <fmt/format.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text, bool program = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (program) fs::permissions(path, fs::perms::owner_all);
}

void entry(const fs::path& home, const std::string& id, const std::string& name, const std::string& exec,
           const std::string& icon) {
  write(home / ".local/share/applications" / (id + ".desktop"),
        fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={} %U\nIcon={}\n", name, exec, icon));
}

// `count` applications of four kinds in turn, each with its settings and cache and an icon.
void makeHome(const fs::path& home, int count) {
  const std::string elf = std::string("\x7f" "ELF\x02\x01\x01\x00", 8) + std::string("AI\x02", 3);
  for (int i = 0; i < count; ++i) {
    const std::string key = fmt::format("tool{:04}", i);
    const std::string name = fmt::format("Tool {:04}", i);
    write(home / ".config" / key / "settings.json", std::string(static_cast<std::size_t>(200 + i % 500), 'c'));
    write(home / ".cache" / key / "blob", std::string(static_cast<std::size_t>(1000 + i % 3000), 'k'));
    write(home / ".local/share/icons/hicolor/48x48/apps" / (key + ".png"), "png");
    switch (i % 4) {
      case 0: {
        const fs::path folder = home / ".local/opt" / key;
        write(folder / "bin" / key, "#!/bin/sh\n", true);
        write(folder / "lib/core.so", std::string(static_cast<std::size_t>(i * 7919 % 20000), 'x'));
        fs::create_directories(home / ".local/bin");
        fs::create_symlink(folder / "bin" / key, home / ".local/bin" / key);
        entry(home, key, name, (folder / "bin" / key).string(), key);
        break;
      }
      case 1:
        write(home / "bin" / key, "#!/bin/sh\n", true);
        entry(home, key, name, key, key);
        break;
      case 2: {
        const fs::path file = home / "Applications" / fmt::format("Tool{:04}-1.{}-x86_64.AppImage", i, i % 9);
        write(file, elf + std::string(static_cast<std::size_t>(5000 + i % 4000), 's'), true);
        entry(home, "appimagekit_" + key, name, file.string(), key);
        break;
      }
      default: {
        const std::string id = fmt::format("org.example.Tool{:04}", i);
        const fs::path app = home / ".local/share/flatpak/app" / id;
        const fs::path commit = app / "x86_64/stable/0123abcd";
        write(commit / "metadata", fmt::format("[Application]\nname={}\nruntime=org.example.Platform/x86_64/1\n", id));
        write(commit / "export/share/applications" / (id + ".desktop"),
              fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec=/app/bin/app\nIcon={}\n", name, id));
        write(commit / "files/bin/app", std::string(static_cast<std::size_t>(i * 104729 % 50000), 'y'));
        fs::create_directory_symlink("x86_64/stable", app / "current");
        fs::create_directory_symlink("0123abcd", app / "x86_64/stable/active");
        write(home / ".var/app" / id / "config/state", "state");
        break;
      }
    }
  }
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {300, 1000, 2000};
  std::printf("%8s %8s %16s %16s %16s %12s %12s\n", "apps", "listed", "listing ms/app", "measuring ms/app",
              "both ms/app", "listing ms", "plan ms");
  double first = 0;
  double last = 0;
  for (const int count : sizes) {
    TemporaryFolder world("ostrel-uninstaller-bench");
    const SystemPaths::Scope scope(SystemPaths::Scope::Roots{.root = world / "root", .home = world / "home"});
    fs::create_directories(world / "root");
    makeHome(world / "home", count);
    const std::string home = (world / "home").string();
    const double start = cpuSeconds();
    const std::vector<InstalledApp> apps = AppUninstaller::installed(home);
    const double listed = cpuSeconds();
    const std::vector<InstalledApp> measured = AppUninstaller::measure(apps, home);
    const double done = cpuSeconds();
    // One plan of each kind (the first four apps are one of each), nothing running.
    const double planStart = cpuSeconds();
    const std::size_t planned = std::min<std::size_t>(4, measured.size());
    for (std::size_t at = 0; at < planned; ++at)
      AppUninstaller::plan(measured[at], measured, home, ProcessTable{}, false);
    const double plansDone = cpuSeconds();
    const double perApp = (done - start) * 1000 / count;
    std::printf("%8d %8zu %16.3f %16.3f %16.3f %12.1f %12.1f\n", count, measured.size(),
                (listed - start) * 1000 / count, (done - listed) * 1000 / count, perApp, (listed - start) * 1000,
                planned == 0 ? 0.0 : (plansDone - planStart) * 1000 / static_cast<double>(planned));
    if (first == 0) first = perApp;
    last = perApp;
  }
  if (sizes.size() > 1) std::printf("CPU per app, largest home / smallest: %.2f\n", last / first);
  return 0;
}
