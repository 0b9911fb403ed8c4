#include "CleanKit/Scanners/DiskScanner.h"

#include "../LinuxHome.h"
#include "../ScanAsking.h"
#include "Platform/Files/OwnMounts.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

// A disk outside the home that answers every request with EIO (its device is gone) and that the
// mount table lists as a local one, so nothing tells beforehand that it may fail. The home's user
// folders (user-dirs.dirs), tool folders (~/go, pnpm's store, a PATH entry), browser profiles and
// state folder (the pulse's history) all lead onto it. A whole Smart Scan, the app's own entry,
// shares one gate with every reader in it: the first failure marks the disk failed for the rest of
// the run, so the disk is asked only by the questions already under way when it first failed (one
// or two at most per thread that asks at once), never once per reader or per call.
TEST(AFailingMount, AWholeScanAsksItOnlyUntilItFirstFails) {
  testing::LinuxHome fixture;
  const std::string point = fixture.tree.folder("mnt/disk");
  const std::vector<std::pair<std::string, std::string>> links = {
      {testing::LinuxHome::music, "Music"},
      {testing::LinuxHome::documents, "Documents"},
      {testing::LinuxHome::downloads, "Downloads"},
      {"go", "go"},
      {testing::LinuxHome::data("pnpm"), "pnpm"},
      {testing::LinuxHome::config("google-chrome"), "chrome"},
      {testing::LinuxHome::state("ostrel"), "state"},
  };
  for (const auto& [at, name] : links) {
    std::filesystem::remove_all(fixture.path(at));
    std::filesystem::create_directories(std::filesystem::path(fixture.path(at)).parent_path());
    std::filesystem::create_symlink(point + "/" + name, fixture.path(at));
  }
  fixture.file(".npm/_cacache/content-v2/sha512/ab/cd", 20'000);
  const char* path = std::getenv("PATH");
  const testing::ScopedVariable toolPath("PATH", point + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"));
  const ScanOptions options = fixture.context().options;

  testing::expectOutcome(testing::inHangingShare(point, testing::ShareKind::FailsEveryCall,
                                                 [&](testing::HangingShare& share) -> std::string {
    const auto reading = testing::readingWithLocalDisk(point);
    if (!reading) return "skip: no mount table";
    ScanReport report;
    const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] {
      const OwnMounts::Sharing sharing(reading);
      DiskScanner scanner(options);
      scanner.listProcesses = [] { return ProcessTable{}; };
      scanner.saveReport = false;
      report = scanner.scan();
    });
    if (!ended.empty()) return "the scan " + ended;
    const std::vector<std::string> asked = share.asked();
    if (asked.empty()) return "the failing disk was never asked: the fixture does not reach it";
    // Until the first failure is noted, each thread asking at that moment may reach the disk: the
    // scan's own and its jobs' (DiskScanner::concurrency: at most 4), each question at most twice
    // (the question, then the reading of the link that tells which mount failed). A walk's helpers
    // start only once its root folder opened, which on this disk it never does. Seen: 1.
    constexpr std::size_t bound = 2 * (1 + 4);
    if (asked.size() > bound) {
      return "the failing disk was asked " + std::to_string(asked.size()) + " times (bound " +
             std::to_string(bound) + "), first: " + asked.front();
    }
    return report.cancelled ? "the scan was cancelled" : "";
  }));
}

}  // namespace
}  // namespace ostrel
