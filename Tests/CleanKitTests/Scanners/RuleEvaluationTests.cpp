/*
 * Checks what DiskScanner offers for a rule by laying out files in a temporary home, setting their
 * ages and comparing the item that comes back. A test builds its tree first, then takes a context
 * from the fixture and evaluates a rule against it, which gives a CleanItem or nothing. Paths the
 * scanner reports through its callback gather in a shared list. Ages count back from the fixture's
 * clock, which the context copies, so both sides measure the 30-day limit from the same moment.
 */
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/DiskScanner.h"

#include "CleanKit/Model/IsoDate.h"
#include "ScanHome.h"
#include "Support/PrivateMounts.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::ScanHome;

class RuleEvaluation : public ::testing::Test {
 protected:
  // Looks up a built-in rule and dereferences the result unchecked, so the id has to be one that
  // Rules knows.
  std::optional<CleanItem> evaluate(const std::string& id, const ScanContext& ctx) {
    return evaluate(*Rules::rule(id), ctx);
  }
  // The callback appends to `denied`, which is not cleared between calls: a test that evaluates
  // twice sees the paths of both.
  std::optional<CleanItem> evaluate(const PathRule& rule, const ScanContext& ctx) {
    return scanner.evaluate(rule, ctx, [this](const std::string& path) { denied.push_back(path); });
  }

  // Declared first so that the temporary home and the English texts are in place before the
  // scanner is built, and outlive it.
  ScanHome fixture;
  // Built with default options; the home and the age limit of a test reach it through the context
  // of the call.
  DiskScanner scanner{ScanOptions()};
  std::vector<std::string> denied;
};

PathRule testRule(PathRule::Scope scope, std::vector<std::string> paths) {
  PathRule rule;
  rule.id = "test-rule";
  rule.title = "Test rule";
  rule.category = CleanCategory::system;
  rule.scope = scope;
  rule.paths = std::move(paths);
  return rule;
}

// A path that is no real folder is passed over silently by `contents`, while `staleContents`
// reports the plain file as denied and follows the link.
TEST_F(RuleEvaluation, ContentsSkipsFilesAndLinksWhileStaleContentsDeniesFilesAndListsThroughLinks) {
  fixture.file("t/plain", 5000);
  fixture.file("real/old.log", 5000);
  // At 90 days old.log is past the 30-day limit, so only the scope decides whether it is offered.
  fixture.age(fixture.home + "/real", 90 * ScanHome::day);
  fixture.tree.link("home/t/link", fixture.home + "/real");
  const ScanContext ctx = fixture.context();

  EXPECT_FALSE(evaluate(testRule(PathRule::Scope::contents, {"~/t/plain", "~/t/link"}), ctx));
  // Has to come before the second evaluation, which adds to the same list.
  EXPECT_TRUE(denied.empty());

  const auto item = evaluate(testRule(PathRule::Scope::staleContents, {"~/t/plain", "~/t/link"}), ctx);
  ASSERT_TRUE(item);
  EXPECT_EQ(denied, std::vector<std::string>{fixture.home + "/t/plain"});
  // The path offered runs through the link, not through the folder it points to.
  EXPECT_EQ(item->paths, std::vector<std::string>{fixture.home + "/t/link/old.log"});
  // Both rule paths exist, so the first is named and the other counted, although ~/t/plain
  // contributes nothing to the item.
  EXPECT_EQ(item->detail, "~/t/plain and 1 more");
}

// The Trash offered for emptying is the freedesktop one that removals move to: its trashed
// items and their records, never the other desktop's ~/.Trash.
TEST_F(RuleEvaluation, TheTrashIsTheFreedesktopTrashOfTheHome) {
  fixture.file(".local/share/Trash/files/old-report.pdf", 50000);
  fixture.file(".local/share/Trash/info/old-report.pdf.trashinfo", 100);
  fixture.file(".Trash/elsewhere.txt", 9000);
  const auto item = evaluate("trash", fixture.context());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->paths, (std::vector<std::string>{fixture.home + "/.local/share/Trash/files/old-report.pdf",
                                                   fixture.home + "/.local/share/Trash/info/old-report.pdf.trashinfo"}));
  // A lower bound, which leaves room for the record's own size and for rounding up to disk blocks.
  EXPECT_GE(item->bytes, 50000);
}

// A trashed folder that emptying the Trash keeps (one holding a mount) keeps its record beside it,
// so the file manager can still restore it; every other item goes with its record.
TEST_F(RuleEvaluation, ATrashedFolderTheTrashKeepsKeepsItsRecord) {
  // Starts with a slash so it can follow the home path; substr(1) drops it for the fixture, which
  // puts "home/" in front itself.
  const std::string trash = "/.local/share/Trash";
  fixture.file(trash.substr(1) + "/files/old-report.pdf", 50000);
  fixture.file(trash.substr(1) + "/info/old-report.pdf.trashinfo", 100);
  fixture.file(trash.substr(1) + "/files/holder/own", 5000);
  fixture.folder(trash.substr(1) + "/files/holder/inner");
  fixture.file(trash.substr(1) + "/info/holder.trashinfo", 100);
  fixture.file("Projects/thesis.odt", 3000);
  // The body hands its findings back as text, and the comparison is made outside, after the check
  // that mounting was allowed.
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    // The bind puts a mount inside holder, which is what makes the Trash keep that folder.
    if (!testing::bindMount(fixture.home + "/Projects", fixture.home + trash + "/files/holder/inner"))
      return "could not bind";
    const auto item = evaluate("trash", fixture.context());
    if (!item) return "nothing offered";
    std::string offered;
    // Cutting off the home prefix makes the expected text independent of the temporary folder's
    // name.
    for (const std::string& path : item->paths) offered += path.substr(fixture.home.size()) + "\n";
    return offered;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  // Neither holder nor holder.trashinfo may appear: offering the record alone would lose where the
  // folder came from.
  EXPECT_EQ(outcome.text, trash + "/files/old-report.pdf\n" + trash + "/info/old-report.pdf.trashinfo\n");
}

// Ostrel's own log folder is never offered: cleaning it would delete the removal log.
TEST_F(RuleEvaluation, FoldersOtherRulesClaimAndOstrelsOwnLogsAreLeftAlone) {
  for (const char* folder : {"JetBrains", "CoreSimulator", "Claude", "SomeApp", "Ostrel"}) {
    fixture.file(std::string("Library/Logs/") + folder + "/a.log", 8000);
  }
  fixture.file("Library/Logs/.DS_Store", 8000);
  // Runs after all the files are made, since it ages what exists below the folder. At 60 days
  // everything is past the limit, so age cannot explain why an entry is left out.
  fixture.age(fixture.home + "/Library/Logs", 60 * ScanHome::day);
  const auto item = evaluate("user-logs", fixture.context());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->paths, std::vector<std::string>{fixture.home + "/Library/Logs/SomeApp"});
  EXPECT_EQ(item->title, "App logs");
  // The rule's own note comes first; the age part is added with the context's 30 days.
  EXPECT_EQ(item->note, "log files older than the age limit; only items untouched for 30 days");
  EXPECT_EQ(item->detail, "~/Library/Logs");
}

// The order of the two steps matters: filtering by age first would leave only 17.2 and 17.0, and
// keeping the two newest of those would offer nothing.
TEST_F(RuleEvaluation, KeepsTheTwoNewestDeviceSupportFoldersThenFiltersByAge) {
  const std::string folder = "Library/Developer/Xcode/iOS DeviceSupport/";
  // By age the order is 17.1, 17.4, 17.3, 17.2, 17.0, so 17.1 and 17.4 are the two set aside.
  const std::vector<std::pair<std::string, double>> ages = {
      {"17.0", 90}, {"17.1", 1}, {"17.2", 60}, {"17.3", 3}, {"17.4", 2}};
  for (const auto& [name, days] : ages) {
    fixture.file(folder + name + "/symbols", 8000);
    fixture.age(fixture.home + "/" + folder + name, days * ScanHome::day);
  }
  const auto item = evaluate("xcode-device-support", fixture.context());
  ASSERT_TRUE(item);
  // Newest first once the two newest are set aside: 17.3 (too young), 17.2, 17.0.
  EXPECT_EQ(item->paths, (std::vector<std::string>{fixture.home + "/" + folder + "17.2",
                                                   fixture.home + "/" + folder + "17.0"}));
  EXPECT_EQ(
      item->note,
      "symbols copied from devices; recreated when a device connects; only items untouched for 30 days; "
      "the 2 most recently used are kept");
  EXPECT_EQ(item->detail, "~/Library/Developer/Xcode/iOS DeviceSupport");

  // A folder with a single entry keeps it, however old.
  ScanHome other;
  other.file("Library/Developer/Xcode/watchOS DeviceSupport/9.0/symbols", 8000);
  other.age(other.home + "/Library/Developer", 400 * ScanHome::day);
  DiskScanner second{ScanOptions()};
  // The two newest of a one-entry folder include that entry, so even at 400 days no path remains
  // and there is no item.
  EXPECT_FALSE(
      second.evaluate(*Rules::rule("xcode-device-support"), other.context(), [](const std::string&) {}));
}

TEST_F(RuleEvaluation, AnEntryChangedExactlyAtTheCutoffIsNotStale) {
  ScanContext ctx = fixture.context();
  // Dropping fractions and giving the fixture the same clock puts edge.dmg exactly on the limit; a
  // difference of part of a second could tip it over.
  ctx.now = IsoDate::fromSeconds(IsoDate::seconds(ctx.now));
  fixture.now = ctx.now;
  fixture.file("Downloads/edge.dmg", 8000);
  fixture.file("Downloads/older.DMG", 8000);
  fixture.file("Downloads/notes.txt", 8000);
  fixture.age(fixture.home + "/Downloads/edge.dmg", 30 * ScanHome::day);
  // One second past the limit is enough to be stale. The capital extension also shows that case
  // does not matter.
  fixture.age(fixture.home + "/Downloads/older.DMG", 30 * ScanHome::day + 1);
  // Far older than the limit, so only its type keeps it out.
  fixture.age(fixture.home + "/Downloads/notes.txt", 300 * ScanHome::day);
  const auto item = evaluate("old-installers", ctx);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->paths, std::vector<std::string>{fixture.home + "/Downloads/older.DMG"});
  EXPECT_FALSE(evaluate("incomplete-downloads", ctx));
}

// Three of the rule's paths exist, giving the first and "2 more". The two empty folders count here
// although they add no paths to the item.
TEST_F(RuleEvaluation, DetailNamesTheFirstExistingPathAndCountsTheOthers) {
  fixture.folder("Library/Application Support/Claude/Cache");
  fixture.folder("Library/Application Support/Claude/logs");
  fixture.file("Library/Logs/Claude/main.log", 20'000);
  fixture.file("Library/Logs/Claude/.DS_Store", 20'000);
  const auto item = evaluate("claude-desktop-caches", fixture.context());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->detail, "~/Library/Application Support/Claude/Cache and 2 more");
  EXPECT_EQ(item->paths, std::vector<std::string>{fixture.home + "/Library/Logs/Claude/main.log"});
  EXPECT_EQ(item->id, "claude-desktop-caches");
  EXPECT_EQ(item->category, CleanCategory::aiCaches);
  // The .DS_Store beside main.log is neither counted nor offered.
  EXPECT_EQ(item->files, 1);
  EXPECT_GE(item->bytes, 20'000);
  EXPECT_FALSE(item->blocked);
}

TEST_F(RuleEvaluation, NothingMeasurableNoItemAndARunningProgramBlocks) {
  // A folder holding only .DS_Store counts as empty, whatever the size of that file.
  fixture.file("Library/Caches/Yarn/.DS_Store", 9000);
  EXPECT_FALSE(evaluate("yarn-cache", fixture.context()));

  fixture.file(".npm/_cacache/index", 9000);
  ScanContext ctx = fixture.context();
  AgentProcess npm;
  npm.pid = 4242;
  npm.name = "npm";
  npm.executable = "/usr/lib/node_modules/npm/bin/npm";
  // The process exists only in this context, so the result does not depend on what the machine is
  // running.
  ctx.processes.entries.push_back(npm);
  const auto item = evaluate("npm-cache", ctx);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->paths, std::vector<std::string>{fixture.home + "/.npm/_cacache"});
  // A blocked item is still offered with its paths, so the reason can be shown, but it is not
  // cleanable.
  EXPECT_EQ(item->blocked, "quit npm first");
  EXPECT_FALSE(item->cleanable());
}

TEST_F(RuleEvaluation, ACancelledScanGivesNoItem) {
  // The same file yields an item in the test above, so the cancellation alone explains the empty
  // result.
  fixture.file(".npm/_cacache/index", 9000);
  auto token = std::make_shared<ScanCancellation>();
  token->cancel();
  // A named local, so that the binding lasts through the evaluation; a temporary would end with
  // its own statement.
  const ScanCancellation::Binding binding(token);
  EXPECT_FALSE(evaluate("npm-cache", fixture.context()));
}

TEST_F(RuleEvaluation, ClaimsExpandEveryRuleOnceAndGlobPatternsAgainstTheDisk) {
  fixture.folder("Library/Application Support/Google/Chrome/Default/Code Cache");
  fixture.folder("Library/Application Support/Google/Chrome/Profile 1/GPUCache");
  const auto claims = scanner.claims(fixture.context());
  // Gives the rule of the first claim that equals the path, or an empty string when there is none.
  const auto owner = [&](const std::string& path) {
    for (const auto& [claimed, rule] : claims) {
      if (claimed == path) return rule;
    }
    return std::string();
  };
  EXPECT_EQ(owner(fixture.home + "/Library/Application Support/Google/Chrome/Default/Code Cache"),
            "chrome-profile-caches");
  EXPECT_EQ(owner(fixture.home + "/Library/Application Support/Google/Chrome/Profile 1/GPUCache"),
            "chrome-profile-caches");
  // This folder was not created: a path without a pattern is claimed whether or not it exists.
  EXPECT_EQ(owner(fixture.home + "/Library/Logs"), "user-logs");
  // The pattern itself is not a claim, only the folders it matched.
  EXPECT_EQ(owner(fixture.home + "/Library/Application Support/Google/Chrome/*/Code Cache"), "");
  // Asking again gives the same number, so claims do not pile up in the scanner.
  EXPECT_EQ(scanner.claims(fixture.context()).size(), claims.size());
}

}  // namespace
}  // namespace ostrel
