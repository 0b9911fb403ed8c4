#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Scanners/ScannerHooks.h"

#include "../LinuxHome.h"
#include "CleanKit/FileSystem/FS.h"
#include "Support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace ostrel {
namespace {

using testing::LinuxHome;
using testing::ScanHome;

// Mounts a fresh ext2 file system at `point` through a loop device, in the private mount namespace
// of the calling child: a second disk. The loop device lets go of its image when the file system
// is unmounted, which the end of the namespace does. Why not, where this machine gives no loop
// device or no mke2fs.
std::optional<std::string> loopMount(const std::string& image, const std::string& point) {
  const int file = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0 || ::ftruncate(file, 4 << 20) != 0) return "no image file";
  std::string mke2fs;
  for (const char* candidate : {"/usr/sbin/mke2fs", "/sbin/mke2fs"}) {
    if (::access(candidate, X_OK) == 0) mke2fs = candidate;
  }
  if (mke2fs.empty()) return "no mke2fs";
  std::vector<std::string> words = {mke2fs, "-q", "-F", "-t", "ext2", image};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t made = 0;
  int status = 0;
  if (::posix_spawn(&made, mke2fs.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(made, &status, 0) != made || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ::close(file);
    return "mke2fs failed";
  }
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int number = control < 0 ? -1 : ::ioctl(control, LOOP_CTL_GET_FREE);
  if (control >= 0) ::close(control);
  if (number < 0) {
    ::close(file);
    return "no loop device";
  }
  const std::string device = "/dev/loop" + std::to_string(number);
  const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  bool attached = loop >= 0 && ::ioctl(loop, LOOP_SET_FD, file) == 0;
  ::close(file);
  if (attached) {
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    attached = ::ioctl(loop, LOOP_SET_STATUS64, &info) == 0 &&
               ::mount(device.c_str(), point.c_str(), "ext2", 0, nullptr) == 0;
    if (!attached) ::ioctl(loop, LOOP_CLR_FD, 0);
  }
  if (loop >= 0) ::close(loop);
  if (!attached) return "the loop device could not be mounted";
  return std::nullopt;
}

// What lies behind one mount point in an IDE's cache folder, with how it is mounted.
struct Behind {
  std::string name;  // the mount point, in ~/.cache/JetBrains
  std::string kind;  // "bind", "tmpfs" or "ext2"
};

// A Linux home whose JetBrains cache folder holds an IDE's real cache beside three mount points the
// rule's pattern ("$XDG_CACHE_HOME/JetBrains/*") matches: a bind mount of a folder outside the home
// on the same disk (an IDE folder kept elsewhere), a memory file system and a second disk, each
// holding the user's notes and an IDE's "caches" folder. Everything is old.
class MountsBelowPatterns : public ::testing::Test {
 protected:
  MountsBelowPatterns() {
    fixture.tree.file("elsewhere/ide/my-notes.txt", "notes");
    fixture.tree.file("elsewhere/ide/caches/index", std::string(9000, 'i'));
    for (const Behind& mount : mounts) fixture.folder(LinuxHome::cache("JetBrains/" + mount.name));
  }

  std::string cache(const std::string& relative) const { return fixture.path(LinuxHome::cache(relative)); }

  // Lays out what lies in the cache folder (after a memory file system hid it, again) and mounts
  // the three: what each holds is written through its mount point. The loop row is dropped where
  // the machine gives none. Why not, when a mount could not be made.
  std::optional<std::string> layOut() {
    fixture.file(LinuxHome::cache("JetBrains/IdeaIC2024.1/caches/content.dat"), 20'000);
    fixture.file(LinuxHome::cache("JetBrains/IdeaIC2024.1/LocalHistory/changes.storageData"), 3000);
    fixture.file(LinuxHome::cache("pip/http/wheel"), 6000);
    for (const Behind& mount : mounts) fixture.folder(LinuxHome::cache("JetBrains/" + mount.name));
    std::vector<Behind> made;
    for (const Behind& mount : mounts) {
      const std::string point = cache("JetBrains/" + mount.name);
      if (mount.kind == "bind") {
        if (!testing::bindMount(fixture.tree.path("elsewhere/ide"), point)) return "could not bind";
      } else if (mount.kind == "tmpfs") {
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, nullptr) != 0) return "could not mount a tmpfs";
      } else if (loopMount(fixture.tree.path("disk.img"), point)) {
        continue;  // no second disk on this machine
      }
      if (mount.kind != "bind") {
        fixture.file(LinuxHome::cache("JetBrains/" + mount.name + "/my-notes.txt"), 50);
        fixture.file(LinuxHome::cache("JetBrains/" + mount.name + "/caches/index"), 9000);
      }
      made.push_back(mount);
    }
    mounts = made;
    fixture.age(fixture.home, 40 * ScanHome::day);
    fixture.age(fixture.tree.path("elsewhere"), 40 * ScanHome::day);
    return std::nullopt;
  }

  // What is behind the mounts that is gone.
  std::string lostBehindMounts() const {
    std::string lost;
    for (const std::string& file : {std::string("elsewhere/ide/my-notes.txt"), std::string("elsewhere/ide/caches/index")}) {
      if (!FS::exists(fixture.tree.path(file))) lost += file + " (the bound folder's) ";
    }
    for (const Behind& mount : mounts) {
      for (const char* file : {"/my-notes.txt", "/caches/index"}) {
        if (!FS::exists(cache("JetBrains/" + mount.name) + file)) lost += mount.name + file + " ";
      }
    }
    return lost;
  }

  bool behindAMount(const std::string& path) const {
    return std::any_of(mounts.begin(), mounts.end(), [&](const Behind& mount) {
      const std::string point = cache("JetBrains/" + mount.name);
      return path == point || path.starts_with(point + "/");
    });
  }

  LinuxHome fixture;
  std::vector<Behind> mounts = {{"Bound", "bind"}, {"Memory", "tmpfs"}, {"Disk", "ext2"}};
};

// The rule offers the IDE's real cache and nothing behind the mount points its pattern matches,
// which it lists as not measured; the cleaner refuses a path behind one whatever the item says,
// bind mounts of the same disk included, and removes the rest.
TEST_F(MountsBelowPatterns, APatternNeverReachesBehindAMountItMatches) {
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (const auto failed = layOut()) return *failed;
    ScannerHooks::install();
    std::string failures;
    DiskScanner scanner{ScanOptions()};
    const auto item = scanner.evaluate(*Rules::rule("jetbrains-caches"), fixture.context(), [](const std::string&) {});
    if (!item) return std::string("the IDE's cache was not offered");
    if (item->paths != std::vector<std::string>{cache("JetBrains/IdeaIC2024.1/caches")}) {
      failures += "the rule offered:";
      for (const std::string& path : item->paths) failures += " " + path;
      failures += "; ";
    }
    for (const Behind& mount : mounts) {
      const std::string listed = "~/.cache/JetBrains/" + mount.name + " — separate mount, not measured";
      if (!item->note || item->note->find(listed) == std::string::npos)
        failures += "the note does not list " + mount.name + " as not measured; ";
    }

    CleanItem forged = *item;
    for (const Behind& mount : mounts) {
      forged.paths.push_back(cache("JetBrains/" + mount.name + "/caches"));
      forged.paths.push_back(cache("JetBrains/" + mount.name + "/my-notes.txt"));
    }
    forged.identities.reset();
    const CleanResult result =
        Cleaner::clean(forged, RemovalMode::permanent, Guard(fixture.home), std::nullopt, ProcessTable{});
    if (result.removed != std::vector<std::string>{cache("JetBrains/IdeaIC2024.1/caches")})
      failures += "the cleaner did not remove the real cache alone; ";
    for (const std::string& path : forged.paths) {
      if (!behindAMount(path)) continue;
      const auto reason = result.failed.find(path);
      if (reason == result.failed.end() ||
          reason->second != "it lies on another file system than the folder it was found in")
        failures += "no refusal for " + path + "; ";
    }
    const std::string lost = lostBehindMounts();
    if (!lost.empty()) failures += "lost behind the mounts: " + lost;
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

// The whole home as a user keeps it, the cache folder itself on a memory file system: Smart Scan
// offers its known caches (the place a rule starts from may be a mount) and nothing behind the
// mount points inside it; everything it ticks by default is cleaned as the window cleans it, and
// the files behind the mounts are all still there while the known caches are gone.
TEST_F(MountsBelowPatterns, AHomeWithMountsIsCleanedByDefaultAndWhatIsBehindThemStays) {
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    const std::string caches = fixture.path(".cache");
    if (::mount("tmpfs", caches.c_str(), "tmpfs", 0, nullptr) != 0) return "could not mount ~/.cache";
    if (const auto failed = layOut()) return *failed;
    std::string failures;
    ScanOptions options = fixture.context().options;
    DiskScanner scanner(options);
    scanner.listProcesses = [] { return ProcessTable{}; };
    scanner.saveReport = false;
    const ScanReport report = scanner.scan();
    std::vector<std::string> offered;
    for (const CleanItem& item : report.items) {
      for (const std::string& path : item.paths) {
        if (behindAMount(path)) failures += item.id + " offers " + path + "; ";
        if (item.safety == Safety::safe) offered.push_back(path);
      }
    }
    for (const char* known : {"pip/http", "JetBrains/IdeaIC2024.1/caches"}) {
      if (std::find(offered.begin(), offered.end(), cache(known)) == offered.end())
        failures += std::string("the known cache ~/.cache/") + known + " was not offered as safe; ";
    }
    const Guard guard(fixture.home);
    for (const CleanItem& item : report.items) {
      if (item.safety != Safety::safe || !item.cleanable()) continue;
      const CleanResult result = Cleaner::clean(item, RemovalMode::automatic, guard, report.started, ProcessTable{});
      for (const auto& [path, reason] : result.failed) failures += item.id + " failed " + path + ": " + reason + "; ";
    }
    for (const char* known : {"pip/http", "JetBrains/IdeaIC2024.1/caches"}) {
      if (FS::exists(cache(known))) failures += std::string("~/.cache/") + known + " is still there; ";
    }
    if (!FS::exists(cache("JetBrains/IdeaIC2024.1/LocalHistory/changes.storageData")))
      failures += "the IDE's local history was removed; ";
    const std::string lost = lostBehindMounts();
    if (!lost.empty()) failures += "lost behind the mounts: " + lost;
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

}  // namespace
}  // namespace ostrel
