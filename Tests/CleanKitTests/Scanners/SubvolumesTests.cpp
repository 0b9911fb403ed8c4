#include "CleanKit/Scanners/DiskScanner.h"

#include "../LinuxHome.h"
#include "AgentCore/Files/Guard.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Removal/Cleaner.h"
#include "Platform/Files/AtomicFile.h"
#include "Support/PrivateMountsVerdict.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::LinuxHome;
using testing::ScanHome;

// Makes each of `points` a file system of its own that the mount table does not list, as a btrfs
// subvolume is (a device of its own under its parent, no line in mountinfo): a memory file system
// is mounted there, and this process's mountinfo is then shown without those lines. Runs in a
// private mount namespace (inPrivateMounts). Why not, or "".
std::string subvolumesAt(const std::vector<std::string>& points, const std::string& table) {
  for (const std::string& point : points) {
    if (::mount("subvolume", point.c_str(), "tmpfs", 0, "size=4m") != 0) return "skip: no tmpfs mount here";
  }
  const std::optional<std::string> text = AtomicFile::read("/proc/self/mountinfo");
  if (!text) return "skip: no mount table";
  std::istringstream lines(*text);
  std::ofstream hidden(table);
  for (std::string line; std::getline(lines, line);) {
    if (std::none_of(points.begin(), points.end(),
                     [&](const std::string& point) { return line.find(" " + point + " ") != std::string::npos; }))
      hidden << line << "\n";
  }
  hidden.close();
  if (::mount(table.c_str(), "/proc/self/mountinfo", nullptr, MS_BIND, nullptr) != 0)
    return "skip: the mount table cannot be shown otherwise here";
  return "";
}

// A folder of the cache folder holding a subvolume deeper, and a subvolume that is itself an entry
// of it: neither is offered by "Other app caches" (the subvolume's bytes not counted), a plain old
// folder beside them is; and a clean of an item offering the folder around the subvolume refuses
// it, leaving the subvolume's files where they are.
TEST(Subvolumes, AreMountBoundariesForTheScanAndTheClean) {
  LinuxHome fixture;
  fixture.file(".cache/oldapp/index.bin", 20'000);
  fixture.folder(".cache/oldapp/data/volume");
  fixture.folder(".cache/volume");
  fixture.file(".cache/plain/blob.bin", 30'000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  const ScanOptions options = fixture.context().options;
  const std::string around = fixture.path(".cache/oldapp");
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    const std::vector<std::string> points = {fixture.path(".cache/oldapp/data/volume"), fixture.path(".cache/volume")};
    if (const std::string refused = subvolumesAt(points, fixture.tree.path("mountinfo")); !refused.empty())
      return refused;
    for (const std::string& point : points) {
      std::ofstream(point + "/big.bin") << std::string(200'000, 'x');
      fixture.age(point, 40 * ScanHome::day);
    }
    DiskScanner scanner(options);
    scanner.listProcesses = [] { return ProcessTable{}; };
    scanner.saveReport = false;
    const ScanReport report = scanner.scan();
    const auto other = std::find_if(report.items.begin(), report.items.end(),
                                    [](const CleanItem& item) { return item.id == "other-app-caches"; });
    if (other == report.items.end()) return std::string("no Other app caches");
    std::string failures;
    const std::set<std::string> offered(other->paths.begin(), other->paths.end());
    if (offered != std::set<std::string>{fixture.path(".cache/plain")}) {
      failures += "Other app caches offers:";
      for (const std::string& path : offered) failures += " " + path;
      failures += "; ";
    }
    if (other->bytes >= 200'000) failures += "a subvolume's bytes were counted; ";

    // Deleted outright when taken: nothing of this test goes to a Trash.
    CleanItem item = *other;
    item.safety = Safety::safe;
    item.paths = {around};
    item.identities.reset();
    const CleanResult result =
        Cleaner::clean(item, RemovalMode::automatic, Guard(fixture.home), std::nullopt, ProcessTable{});
    const auto refused = result.failed.find(around);
    if (refused == result.failed.end() || refused->second != "a file system is mounted there or inside it")
      failures += "the clean did not refuse the folder around the subvolume; ";
    if (!FS::exists(around + "/index.bin")) failures += "the folder around the subvolume was emptied; ";
    if (!FS::exists(points.front() + "/big.bin")) failures += "the subvolume's file is gone; ";
    return failures;
  });
  testing::expectOutcome(outcome);
}

}  // namespace
}  // namespace ostrel
