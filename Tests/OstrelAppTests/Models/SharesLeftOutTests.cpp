#include "CleanKit/Scanners/DiskScanner.h"
#include "OstrelApp/Models/Disk/DiskHomeRules.h"
#include "OstrelApp/Models/Space/SpaceLensModel.h"
#include "OstrelApp/Models/Space/SpacePageRules.h"

#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/SpaceFakes.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

const std::string saidOfAShare = " is on a network share that is not answered; it is left alone";

// "" when `note` says of the share, shown as `shown`, that it was left alone, and of no other
// share, once.
std::string namesOnce(const std::optional<std::string>& note, const std::string& shown) {
  if (!note) return "the page names no share";
  std::size_t said = 0;
  for (std::size_t at = note->find(saidOfAShare); at != std::string::npos; at = note->find(saidOfAShare, at + 1))
    ++said;
  if (said != 1 || note->find(shown + saidOfAShare) == std::string::npos)
    return "the page does not name " + shown + " once: " + *note;
  return "";
}

// A home whose places lead onto a share that does not answer (a NAS asleep), the share outside
// the home or mounted at ~/nas: the page's work ends without asking the share, and the page says
// once which share it left alone, however many of its places lead there.
class SharesLeftOut : public ::testing::Test {
 protected:
  SharesLeftOut() { L10n::setOverride(Language::english); }
  ~SharesLeftOut() override { L10n::setOverride(std::nullopt); }

  // Runs `work` (its verdict) with the share at each place, the home's `links` made links onto it
  // first; `shown` is how the page names the share.
  void onEachPlace(const std::vector<std::string>& links,
                   const std::function<std::string(const std::string& shown, testing::HangingShare&)>& work) {
    for (const testing::SharePlace& place : testing::sharePlaces(outside, home)) {
      SCOPED_TRACE(place.name);
      testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::Silent,
                                                     [&](testing::HangingShare& share) -> std::string {
                                                       for (const std::string& link : links) {
                                                         fs::remove_all(fs::path(home) / link);
                                                         fs::create_directories((fs::path(home) / link).parent_path());
                                                         fs::create_symlink(share.path(link), fs::path(home) / link);
                                                       }
                                                       const SystemPaths::Scope scope({.home = home});
                                                       return work(place.insideHome ? "~/nas" : place.point, share);
                                                     }));
    }
  }

  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  const std::string outside = tree.mkdir("mnt/nas");
};

TEST_F(SharesLeftOut, SmartScanSaysEachShareItLeftOutOnce) {
  tree.write("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  struct Row {
    std::string name;
    std::vector<std::string> links;
  };
  const std::vector<Row> rows = {
      {"a cache of a known program", {".npm"}},
      {"the cache folder", {".cache"}},
      {"a user folder, a tool folder and two caches together", {"Music", "go", ".npm", ".cache"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    onEachPlace(row.links, [&](const std::string& shown, testing::HangingShare& share) -> std::string {
      ScanOptions options;
      options.home = home;
      options.projectRoots = {};
      options.discoverProjectRoots = false;
      DiskScanner scanner(options);
      scanner.saveReport = false;
      scanner.listProcesses = [] { return ProcessTable{}; };
      const std::size_t before = share.asked().size();
      ScanReport report;
      if (std::string ended = share.endsWithin(std::chrono::seconds(10), [&] { report = scanner.scan(); });
          !ended.empty())
        return ended;
      if (share.asked().size() != before) return "the scan asked the share";
      if (report.cancelled) return "the scan was not finished";
      return namesOnce(DiskHomeRules::unreadFilesNote(report, home), shown);
    });
  }
}

// The duplicate search of Space Lens, ~/Music a link onto the share: the other user folders are
// still compared, and the tab says the share was left alone.
TEST_F(SharesLeftOut, TheDuplicateSearchSaysTheShareItLeftOut) {
  tree.write("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  const std::string copy(SpaceLensModel::duplicateMinimum, 'x');
  tree.write("home/Documents/a.bin", copy);
  tree.write("home/Documents/b.bin", copy);
  onEachPlace({"Music"}, [&](const std::string& shown, testing::HangingShare& share) -> std::string {
    testing::FakeLoop loop;
    SpaceLensModel::Parts parts{loop, testing::FakeQueue::factory(loop), home};
    parts.cacheURL = tree.path() / "space-lens.json";
    parts.walk = [](const std::string& root, const std::shared_ptr<ScanCancellation>&,
                    const std::function<void(const SpaceLens::Progress&)>&) {
      SpaceTree walked;
      walked.root = root;
      return walked;
    };
    SpaceLensModel lens(std::move(parts));
    const std::size_t before = share.asked().size();
    if (std::string ended = share.endsWithin(std::chrono::seconds(10),
                                             [&] {
                                               loop.run();
                                               lens.findDuplicates();
                                               loop.run();
                                             });
        !ended.empty())
      return ended;
    if (share.asked().size() != before) return "the search asked the share";
    if (!lens.duplicates() || lens.duplicates()->size() != 1) return "the local copies were not found";
    return namesOnce(SpacePageRules::duplicatesLeftOut(lens), shown);
  });
}

}  // namespace
}  // namespace ostrel
