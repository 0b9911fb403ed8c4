#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Removal/ManualRemoval.h"

#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// What a clean meets in a home whose folders lead onto a share that does not answer (a NAS asleep)
// or answers every call with EIO (its disk absent): a folder of an offered path that became a link
// onto the share after the scan, the Trash linked there, the removal log's folder linked there; each
// once with the share outside the home and once mounted at ~/nas. Each clean ends, asks the share
// nothing, and says what it left out: the path's reason and the share in `leftOut`.
TEST(CleanOnShares, LeavesWhatLeadsOntoAShareAloneAndSaysSo) {
  L10n::setOverride(Language::english);
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  const std::string outside = (tree.path() / "mnt/nas").string();
  const std::string offered = home + "/.cache/app/blob";

  struct Row {
    std::string name;
    std::string linked;  // the folder of the home made a link onto the share
    std::function<CleanResult()> clean;
    std::function<std::string(const CleanResult&)> expect;
  };
  const auto item = [&](Safety safety) {
    CleanItem value;
    value.id = "test-cache";
    value.category = CleanCategory::devCaches;
    value.title = "cache";
    value.safety = safety;
    value.bytes = 1;
    value.paths = {offered};
    return value;
  };
  const auto automatic = [&](Safety safety) {
    return [&, safety] {
      return Cleaner::clean(item(safety), RemovalMode::automatic, Guard(home), std::nullopt, ProcessTable{});
    };
  };
  const auto failedAs = [&](const std::string& reason) {
    return [&, reason](const CleanResult& result) -> std::string {
      const auto found = result.failed.find(offered);
      if (found == result.failed.end() || found->second != reason || !result.removed.empty())
        return "the offered path did not fail as " + reason;
      return "";
    };
  };
  const std::string onShare = "on a network share that is not answered";
  const std::vector<Row> rows = {
      {"the offered path's folder became a link", ".cache/app", automatic(Safety::safe), failedAs(onShare)},
      {"a pick by hand whose folder became a link", ".cache/app",
       [&] { return ManualRemoval::trash({offered}, {}, home); }, failedAs(onShare)},
      {"the Trash is a link", ".local/share/Trash", automatic(Safety::review),
       [&](const CleanResult& result) {
         return failedAs("the Trash is on a network share that is not answered")(result) +
                (fs::exists(offered) ? "" : "; the offered path is gone");
       }},
      {"the log's folder is a link", ".local/state",
       automatic(Safety::safe), [&](const CleanResult& result) -> std::string {
         if (result.removed != std::vector<std::string>{offered} || fs::exists(offered))
           return "the offered path was not deleted";
         return "";
       }},
  };

  for (const testing::ShareKind kind : {testing::ShareKind::Silent, testing::ShareKind::FailsEveryCall}) {
    for (const testing::SharePlace& place : testing::sharePlaces(outside, home)) {
      for (const Row& row : rows) {
        SCOPED_TRACE(place.name + ", " + row.name +
                     (kind == testing::ShareKind::Silent ? ", silent" : ", failing every call"));
        testing::expectOutcome(testing::inHangingShare(place.point, kind, [&](testing::HangingShare& share) {
          fs::remove_all(home + "/.cache");
          fs::remove_all(home + "/.local");
          tree.write("home/.cache/app/blob", "cached");
          // What the scan saw at its time, then the folder made a link onto the share.
          share.linkFrom(fs::path(home) / row.linked, "away");

          const SystemPaths::Scope scope({.home = home});
          const std::size_t before = share.asked().size();
          CleanResult result;
          const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] { result = row.clean(); });
          if (!ended.empty()) return ended;
          if (share.asked().size() != before) return std::string("the share was asked");
          std::string failures = row.expect(result);
          if (result.leftOut != std::vector<std::string>{place.point}) failures += "; the share is not named once";
          return failures;
        }));
      }
    }
  }
  L10n::setOverride(std::nullopt);
}

}  // namespace
}  // namespace ostrel
