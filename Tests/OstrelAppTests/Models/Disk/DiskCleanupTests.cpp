/*
 * Checks how DiskModel turns ticks into a cleanup and what it leaves in the report afterwards. The
 * first fixture builds a model over a ready-made report and the fakes in rig; the tests tick items
 * or parts, read back the plan and the summary, and call clean(), which only marks the model as
 * cleaning until rig.loop.run() carries the work out. The second fixture calls the static
 * DiskModel::remainder directly, with real files in a temporary folder, to pin down which paths,
 * parts and bytes stay in an item after a removal. Expected texts are written out literally, so
 * the language override has to be in place while they are compared.
 */
#include "OstrelApp/Models/Disk/DiskModel.h"

#include "OstrelL10n/L10n.h"
#include "Support/DiskFakes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>

namespace ostrel {
namespace {

using testing::cleanItem;
using testing::cleanPart;
using testing::partedItem;
using C = CleanCategory;

class DiskCleanupTest : public ::testing::Test {
 protected:
  // The override outlives a single model, so the destructor has to lift it again; otherwise later
  // tests in the same process would run in English whatever they expect.
  DiskCleanupTest() { L10n::setOverride(Language::english); }
  ~DiskCleanupTest() override { L10n::setOverride(std::nullopt); }

  // Replaces the fixture's model, so a reference returned by an earlier call dangles after the
  // next one. Tests that call it twice must stop using the first reference.
  DiskModel& make(std::vector<CleanItem> items) {
    ScanReport report;
    report.items = std::move(items);
    report.language = "en";
    report.started = dateFromSeconds(1'000'000);
    model = std::make_unique<DiskModel>(rig.parts(), std::move(report));
    return *model;
  }
  // Looks in the current model's report and returns a reference into it, so make() has to come
  // first and the reference is good only while that report is unchanged. Take a copy when the item
  // is needed after a scan or a cleanup. An unknown id throws, which fails the test with the id in
  // the message.
  const CleanItem& item(const std::string& id) const {
    for (const CleanItem& each : model->report()->items) {
      if (each.id == id) return each;
    }
    throw std::runtime_error("no item " + id);
  }
  std::vector<std::string> ids(const std::vector<CleanItem>& items) const {
    std::vector<std::string> result;
    for (const CleanItem& each : items) result.push_back(each.id);
    return result;
  }

  // Declared before the model so that it is destroyed after it: the model is built from
  // rig.parts().
  testing::DiskRig rig;
  std::unique_ptr<DiskModel> model;
};

TEST_F(DiskCleanupTest, PartsTickTheirItemAndTheLastUntickedPartUnticksIt) {
  DiskModel& disk = make({partedItem(
      "sessions", {cleanPart("a", 10, {"/a"}), cleanPart("b", 20, {"/b"}), cleanPart("c", 30, {"/c"})})});
  // A copy, so that parts below refers to storage of the test's own and not to the model's report.
  const CleanItem sessions = item("sessions");
  const auto& parts = *sessions.parts;
  // Ticking one part of an unticked item ticks the item and records the other parts as exclusions.
  // Here b is ticked, so a and c are excluded and only b's 20 bytes count.
  disk.toggle(parts[1], sessions);
  EXPECT_EQ(disk.selected(), std::set<std::string>{"sessions"});
  EXPECT_EQ(disk.excluded().at("sessions"), (std::set<std::string>{"a", "c"}));
  EXPECT_TRUE(disk.isTicked(parts[1], sessions));
  EXPECT_FALSE(disk.isTicked(parts[0], sessions));
  EXPECT_EQ(disk.selectedBytes(), 20);
  // b was the only ticked part, so unticking it unticks the item and also erases its exclusion
  // entry, instead of leaving a, b and c excluded.
  disk.toggle(parts[1], sessions);
  EXPECT_TRUE(disk.selected().empty());
  EXPECT_FALSE(disk.excluded().contains("sessions"));

  disk.toggle(sessions);  // every part ticked
  // The first two rounds exclude a and b while the item stays ticked; the third takes away c, the
  // last ticked part, and with it the item.
  for (const CleanPart& part : parts) disk.toggle(part, sessions);
  EXPECT_TRUE(disk.selected().empty()) << "unticking the last part unticks the item";
  for (const CleanPart& part : parts) EXPECT_FALSE(disk.isTicked(part, sessions));

  // The exclusions outlive unticking the item but not ticking it again: tick all, exclude a,
  // untick (a is still recorded), tick (the record is erased and all three parts are ticked).
  disk.toggle(sessions);
  disk.toggle(parts[0], sessions);
  disk.toggle(sessions);
  EXPECT_EQ(disk.excluded().at("sessions"), std::set<std::string>{"a"}) << "unticking keeps the exclusions";
  disk.toggle(sessions);
  EXPECT_FALSE(disk.excluded().contains("sessions")) << "ticking again ticks every part";
  disk.toggle(parts[0], sessions);
  disk.toggle(parts[0], sessions);  // ticked again inside a ticked item
  // Ticking the excluded part again empties the set but keeps its entry, and at() would throw if
  // the entry were gone. Code that reads the exclusions must therefore treat an empty set like a
  // missing one.
  EXPECT_TRUE(disk.excluded().at("sessions").empty());
  EXPECT_TRUE(disk.isTicked(parts[0], sessions));
}

TEST_F(DiskCleanupTest, SafeTicksExactlyTheSafeCleanableItemsAndKeepsExclusions) {
  // Each of these two lacks one thing a safe, cleanable item needs: this one is held by a reason
  // for blocking, the next has no bytes to free.
  CleanItem blocked = cleanItem("blocked", C::devCaches, 5);
  blocked.blocked = "in use";
  CleanItem empty = cleanItem("empty", C::devCaches, 0);
  CleanItem safeParts =
      partedItem("safe-parts", {cleanPart("p", 1, {"/p"}), cleanPart("q", 2, {"/q"})}, Safety::safe);
  DiskModel& disk = make({cleanItem("cache", C::devCaches, 5),
                          cleanItem("review", C::aiSessions, 5, Safety::review), blocked, empty, safeParts});
  // Ticked beforehand to show that selectSafe() replaces the selection and does not add to it: the
  // review item is gone from the set afterwards.
  disk.toggle(item("review"));
  // Ticks p alone, which excludes q. selectSafe() keeps that exclusion, unlike toggle() on an
  // unticked item, which ticks every part.
  disk.toggle(safeParts.parts->at(0), item("safe-parts"));
  disk.selectSafe();
  EXPECT_EQ(disk.selected(), (std::set<std::string>{"cache", "safe-parts"}));
  EXPECT_EQ(disk.excluded().at("safe-parts"), std::set<std::string>{"q"});
  EXPECT_EQ(ids(disk.safeItems()), (std::vector<std::string>{"cache", "safe-parts"}));
  // safeBytes() counts whole items whatever is excluded, 5 + (1 + 2) = 8, while selectedBytes()
  // counts ticked parts only, 5 + 1 = 6.
  EXPECT_EQ(disk.safeBytes(), 8);
  EXPECT_EQ(disk.selectedBytes(), 6) << "the unticked part does not count";
}

TEST_F(DiskCleanupTest, AnItemWhoseTickedPartsWeighNothingIsLeftOutButStaysTicked) {
  DiskModel& disk = make({partedItem("s", {cleanPart("zero", 0, {"/z"}), cleanPart("full", 9, {"/f"})})});
  // Ticks the part of 0 bytes and so excludes the one of 9. What is ticked weighs nothing, so
  // selectedItems() and the plan skip the item although its id stays in selected().
  disk.toggle(item("s").parts->at(0), item("s"));
  EXPECT_TRUE(disk.selectedItems().empty());
  EXPECT_TRUE(disk.planLines().empty());
  EXPECT_EQ(disk.selected(), std::set<std::string>{"s"});
  // clean() goes by what selectedItems() yields and not by the ticked ids, so it returns without
  // entering the cleaning state.
  disk.clean();
  EXPECT_FALSE(disk.cleaning()) << "nothing to clean";
}

TEST_F(DiskCleanupTest, ThePlanAndTheSummarySayHowEachItemGoes) {
  CleanItem tool = cleanItem("brew", C::devCaches, 3'000'000, Safety::safe, {});
  // A tool item has no paths here, only a command. The plan then counts 0 paths and prints the
  // command's words joined by spaces where the paths would stand.
  tool.paths.clear();
  tool.commands = std::vector<std::vector<std::string>>{{"/opt/homebrew/bin/brew", "cleanup", "--prune=all"}};
  DiskModel& disk =
      make({cleanItem("cache", C::devCaches, 2'500'000, Safety::safe, {"/home/me/Library/Caches/x"}),
            cleanItem("session", C::aiSessions, 1000, Safety::review, {"/home/me/a", "/elsewhere/b"}), tool});
  for (const CleanItem& each : model->report()->items) disk.toggle(each);
  // Sizes are in decimal units, so 2'500'000 bytes read 2.5 MB and 1000 read 1.0 KB. A path under
  // the home is shortened to ~, while one outside it, such as /elsewhere/b, is printed whole.
  EXPECT_EQ(disk.planLines(), (std::vector<std::string>{
                                  "delete · 2.5 MB · cache (1 path)",
                                  "    ~/Library/Caches/x",
                                  "trash · 1.0 KB · session (2 paths)",
                                  "    ~/a",
                                  "    /elsewhere/b",
                                  "permanent tool removal · 3.0 MB · brew (0 paths)",
                                  "    /opt/homebrew/bin/brew cleanup --prune=all",
                              }));
  // The summary has one sentence for each way of going that occurs in the selection. The leading
  // count covers all three items; the second count covers only the review item, which goes to the
  // Trash.
  EXPECT_EQ(
      disk.confirmSummary(),
      "3 items. Caches and build output are deleted. 1 item with your data (sessions, models, worktrees) "
      "goes to the Trash. Tool-managed items are removed permanently; they do not go to the Trash.");
  // With the cache alone the sentences about the Trash and the tools drop out, and the count turns
  // to the singular.
  disk.setSelected({"cache"});
  EXPECT_EQ(disk.confirmSummary(), "1 item. Caches and build output are deleted.");
}

// What git is asked to do after a worktree goes (remove that worktree's entry alone) is said in
// the plan, under the item, and in the summary, in either language; a worktree the repository does
// not list asks git nothing and says nothing of it.
TEST_F(DiskCleanupTest, TheConfirmationSaysWhatGitIsAskedToDoForAWorktree) {
  const std::string line = "git -C '/home/me/code/app' worktree remove '/home/me/code/app/.worktrees/fix'";
  CleanItem listed = cleanItem("worktree/code-app/fix", C::agentWorktrees, 2'000, Safety::review,
                               {"/home/me/code/app/.worktrees/fix"});
  // The command line is shown as it was stored, behind "then: ". Its paths are not shortened to ~,
  // unlike the item's own path in the line above it.
  listed.afterClean = std::vector<std::string>{line};
  // Has no afterClean and is safe, so it is deleted like a cache and the summary says nothing
  // about git.
  const CleanItem unlisted = cleanItem("worktree/code-app/old", C::agentWorktrees, 1'000, Safety::safe,
                                       {"/home/me/code/app/.worktrees/old"});
  DiskModel& disk = make({listed, unlisted});
  disk.setSelected({"worktree/code-app/fix"});
  EXPECT_EQ(disk.planLines(), (std::vector<std::string>{"trash · 2.0 KB · worktree/code-app/fix (1 path)",
                                                        "    ~/code/app/.worktrees/fix", "    then: " + line}));
  EXPECT_EQ(disk.confirmSummary(),
            "1 item. 1 item with your data (sessions, models, worktrees) goes to the Trash. For each worktree its "
            "repository lists, git is then asked to remove that worktree's entry alone; the repository's other "
            "worktrees stay listed.");
  // The texts are made on each call, in the language in force at that moment, so the same model
  // answers in Chinese without being rebuilt. English is set again below because the last
  // assertions compare English text.
  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_EQ(disk.planLines().back(), "    随后：" + line);
  EXPECT_EQ(disk.confirmSummary(),
            "1 个项目。包含你的数据（会话、模型、工作树）的 1 个项目会移到回收站。对于仓库列出的每个工作树，随后会让 "
            "git 只移除该工作树的条目；仓库的其他工作树仍留在列表中。");
  L10n::setOverride(Language::english);

  disk.setSelected({"worktree/code-app/old"});
  EXPECT_EQ(disk.planLines().size(), 2u);
  EXPECT_EQ(disk.confirmSummary(), "1 item. Caches and build output are deleted.");
}

// Emptying the Trash, or deleting a known cache, cannot be undone: neither is worded as going to
// the Trash, in the plan or the summary, in either language. What else is for review still is.
TEST_F(DiskCleanupTest, WhatIsDeletedForGoodIsNeverWordedAsGoingToTheTrash) {
  // A review item would normally be worded as going to the Trash. This one lies in the Trash
  // already, so the plan says "delete" and the summary has a sentence of its own for it.
  const CleanItem trash = cleanItem(
      "trash", C::system, 6'300'000, Safety::review,
      {"/home/me/.local/share/Trash/files/old.iso", "/home/me/.local/share/Trash/info/old.iso.trashinfo"});
  const CleanItem cache = cleanItem("cache", C::devCaches, 2'000, Safety::safe, {"/home/me/.cache/pip/http"});
  // A path beside the Trash, not in it, goes to the Trash.
  const CleanItem beside =
      cleanItem("beside", C::system, 1'000, Safety::review, {"/home/me/.local/share/Trash-notes"});
  DiskModel& disk = make({trash, cache, beside});
  disk.setSelected({"trash"});
  EXPECT_EQ(disk.planLines(), (std::vector<std::string>{"delete · 6.3 MB · trash (2 paths)",
                                                        "    ~/.local/share/Trash/files/old.iso",
                                                        "    ~/.local/share/Trash/info/old.iso.trashinfo"}));
  EXPECT_EQ(disk.confirmSummary(), "1 item. What is already in the Trash is deleted for good.");
  disk.setSelected({"trash", "cache", "beside"});
  EXPECT_EQ(disk.planLines()[3], "delete · 2.0 KB · cache (1 path)");
  EXPECT_EQ(disk.planLines()[5], "trash · 1.0 KB · beside (1 path)");
  // The count of items with the user's data is 1: beside is counted, but trash is not, although
  // both are for review.
  EXPECT_EQ(disk.confirmSummary(),
            "3 items. Caches and build output are deleted. What is already in the Trash is deleted for good. "
            "1 item with your data (sessions, models, worktrees) goes to the Trash.");

  L10n::setOverride(Language::simplifiedChinese);
  disk.setSelected({"trash"});
  EXPECT_EQ(disk.planLines()[0], "删除 · 6.3 MB · trash (2 个路径)");
  EXPECT_EQ(disk.confirmSummary(), "1 个项目。回收站中已有的内容会被永久删除。");
  disk.setSelected({"trash", "cache"});
  EXPECT_EQ(disk.confirmSummary(), "2 个项目。缓存和构建输出会被直接删除。回收站中已有的内容会被永久删除。");
}

TEST_F(DiskCleanupTest, NothingStartsWithoutASelectionOrWhileScanning) {
  DiskModel& disk = make({cleanItem("cache", C::devCaches, 5)});
  disk.clean();
  EXPECT_FALSE(disk.cleaning());
  disk.toggle(item("cache"));
  rig.prepare = [](testing::FakeScan& scan) { scan.final.items = {cleanItem("cache", C::devCaches, 5)}; };
  disk.scan(std::nullopt);
  // Starting a scan clears the ticks, so the id is put back before clean() is tried again during
  // the scan.
  disk.setSelected({"cache"});
  disk.clean();
  EXPECT_FALSE(disk.cleaning());
  rig.loop.run();
  disk.setSelected({"cache"});
  disk.clean();
  EXPECT_TRUE(disk.cleaning());
  // Neither this second cleanup nor the scan after it is queued for later. Both are dropped, and
  // after the loop has run only one item was attempted.
  disk.clean();
  disk.scan(std::nullopt);
  EXPECT_FALSE(disk.scanning()) << "a scan waits for the cleanup";
  rig.loop.run();
  EXPECT_EQ(rig.attempted.size(), 1u) << "a second cleanup never starts under the first";
}

TEST_F(DiskCleanupTest, ACleanupThatPartlyFailsSaysWhatWasFreedAndKeepsWhatIsLeft) {
  rig.space =
      DiskSpaceSnapshot{"1:2", 500'000'000'000, 100'000'000'000, dateFromSeconds(1), std::nullopt, 400'000'000'000};
  // Plays three outcomes: a refusal of the whole item, a removal of one path out of two, and full
  // success. The second argument of CleanResult decides which total the bytes join: false counts
  // them as deleted, true as moved to the Trash.
  rig.removal = [](const CleanItem& item) {
    CleanResult result(item.id, item.safety != Safety::safe);
    if (item.id == "refused") {
      // A failure filed under the item's id, and not under one of its paths, stands for the whole
      // item.
      result.failed[item.id] = "a program is using it";
      return result;
    }
    result.removed = item.paths;
    result.bytes = item.bytes;
    if (item.id == "session") {
      result.removed = {item.paths[0]};
      result.failed[item.paths[1]] = "a program has files open here";
      result.bytes = 600;
    }
    return result;
  };
  DiskModel& disk = make({cleanItem("cache", C::devCaches, 2000), cleanItem("refused", C::devCaches, 50),
                          cleanItem("session", C::aiSessions, 1000, Safety::review, {"/gone/a", "/gone/b"}),
                          cleanItem("untouched", C::system, 5, Safety::review)});
  disk.setSelected({"cache", "refused", "session"});
  // An exclusion for an attempted item, there so that the check at the end can show that a cleanup
  // clears the exclusions as well as the ticks.
  disk.setExcluded({{"refused", {"x"}}});
  disk.clean();
  EXPECT_TRUE(disk.cleaning());
  // Counts the three ticked items; the untouched one is not part of the cleanup. The total is
  // known at once, while the done count moves only when the loop runs.
  EXPECT_EQ(disk.cleaningTotal(), 3);
  EXPECT_EQ(disk.cleaningDone(), 0);
  rig.loop.run();
  EXPECT_FALSE(disk.cleaning());
  EXPECT_EQ(disk.cleaningDone(), 3);
  EXPECT_EQ(rig.cleanups, 1) << "one removal (one guard, one gate) for the cleanup's three items";
  EXPECT_TRUE(disk.cleaningStep().empty());
  EXPECT_EQ(rig.reportInvalidations, 1);
  ASSERT_TRUE(disk.lastResult());
  // The cache's 2000 bytes are the deleted 2.0 KB and the session's 600 went to the Trash. The two
  // failures are the refusal, filed under its id, and the path /gone/b.
  EXPECT_EQ(
      *disk.lastResult(),
      "deleted 2.0 KB (estimated file size), 600 B moved to the Trash · 2 paths could not be removed (see "
      "log)\n" +
          DiskSpaceObservation(rig.space, rig.space).summary());
  // Set here, where something failed; the test below expects it to be clear after a cleanup
  // without failures.
  EXPECT_TRUE(disk.resultsNeedRefresh());
  // The refused item stays whole; of the session only the failed path stays, at the bytes the
  // removal did not free; the cache is gone; what was not attempted stays ticked or not.
  EXPECT_EQ(ids(disk.report()->items), (std::vector<std::string>{"refused", "session", "untouched"}));
  EXPECT_EQ(item("refused").bytes, 50);
  EXPECT_EQ(item("session").paths, std::vector<std::string>{"/gone/b"});
  EXPECT_EQ(item("session").bytes, 200);
  // The refused item is unticked too, although it is still in the report: having been attempted is
  // enough to lose the tick.
  EXPECT_TRUE(disk.selected().empty());
  EXPECT_TRUE(disk.excluded().empty());
  ASSERT_EQ(rig.cleanupsTold.size(), 1u);
  // Only paths that were really removed are passed on, gathered over all items into one call. The
  // failed /gone/b and the refused item are absent.
  EXPECT_EQ(rig.cleanupsTold[0], (std::set<std::string>{"/nowhere/cache", "/gone/a"}));
}

TEST_F(DiskCleanupTest, EverythingToTheTrashAndNothingRemoved) {
  DiskModel& disk = make({cleanItem("model", C::aiModels, 4'000'000, Safety::review)});
  disk.setSelected({"model"});
  disk.clean();
  rig.loop.run();
  // The whole 4'000'000 bytes belong to a review item, so the deleted total is 0 B. The line about
  // disk space follows after the line break, here without a snapshot from before or after.
  EXPECT_TRUE(
      disk.lastResult()->starts_with("deleted 0 B (estimated file size), 4.0 MB moved to the Trash\n"));
  EXPECT_TRUE(disk.lastResult()->ends_with(DiskSpaceObservation(std::nullopt, std::nullopt).summary()));
  EXPECT_FALSE(disk.resultsNeedRefresh());
  EXPECT_TRUE(disk.report()->items.empty());
  EXPECT_EQ(rig.cleanupsTold.size(), 1u);

  // Reports neither a removed path nor a failure, as when the files had vanished before the
  // cleanup reached them.
  rig.removal = [](const CleanItem& item) { return CleanResult(item.id, false); };
  // Destroys the first model, so disk must not be used from here on. The rig is shared by both,
  // which is why the count of cleanupsTold is still 1 and not 0 below.
  DiskModel& again = make({cleanItem("cache", C::devCaches, 10)});
  again.setSelected({"cache"});
  again.clean();
  rig.loop.run();
  EXPECT_EQ(rig.cleanupsTold.size(), 1u) << "nothing removed: the space views keep their results";
  EXPECT_TRUE(again.report()->items.empty()) << "a path that is gone without a failure counts as removed";
}

class Remainder : public ::testing::Test {
 protected:
  // Real files are needed because remainder() looks at whether a path still exists. The random
  // suffix keeps test processes that run at the same time out of each other's folder.
  Remainder() {
    folder = std::filesystem::temp_directory_path() /
             ("ostrel-remainder-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
  }
  ~Remainder() override { std::filesystem::remove_all(folder); }
  // Writes a single byte, whereas sized() claims 42 for any path, so a result of 42 shows that the
  // measuring function passed in was used.
  std::string file(const std::string& name) {
    const std::string path = (folder / name).native();
    std::ofstream(path) << "x";
    return path;
  }
  // Only builds the path and creates nothing, so it names a file that is already gone.
  std::string missing(const std::string& name) { return (folder / name).native(); }
  static std::optional<std::int64_t> sized(const std::string&) { return 42; }

  std::filesystem::path folder;
};

// Items compare by their JSON form.
nlohmann::json form(const std::optional<CleanItem>& item) {
  // An empty optional becomes JSON null, which differs from any item, so a missing remainder
  // cannot pass for an equal one.
  return item ? nlohmann::json(*item) : nlohmann::json();
}

TEST_F(Remainder, WhatIsLeftIsReMeasuredOrEstimated) {
  const std::string kept = file("kept");
  CleanItem two = cleanItem("two", C::devCaches, 100, Safety::safe, {missing("gone"), kept});
  CleanResult result("two", false);
  result.removed = {missing("gone")};
  auto left = DiskModel::remainder(two, two, result, sized);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->paths, std::vector<std::string>{kept});
  EXPECT_EQ(left->bytes, 42);

  // The path "gone" is now neither in removed nor in failed, yet nothing is left of the item: a
  // path that does not exist and did not fail counts as gone.
  result.removed = {kept};
  std::filesystem::remove(kept);
  EXPECT_FALSE(DiskModel::remainder(two, two, result, sized)) << "both gone";

  // Both files are absent by now, but a refusal filed under the item's id keeps the item exactly
  // as it was, with its paths and its 100 bytes.
  CleanResult refused("two", false);
  refused.failed["two"] = "running";
  EXPECT_EQ(form(DiskModel::remainder(two, two, refused, sized)), form(two));

  CleanItem tool = cleanItem("tool", C::devCaches, 9);
  // For a tool the outcome of its command decides: without a failure the item goes entirely, and
  // with the command listed in failed it stays unchanged, at its old size.
  tool.commands = std::vector<std::vector<std::string>>{{"/bin/true"}};
  EXPECT_FALSE(DiskModel::remainder(tool, tool, CleanResult("tool", false), sized));
  CleanResult failedTool("tool", false);
  failedTool.failed["/bin/true"] = "exit 1";
  EXPECT_EQ(form(DiskModel::remainder(tool, tool, failedTool, sized)), form(tool));
}

TEST_F(Remainder, OnlyAttemptedPartsShrink) {
  const std::string kept = file("b2");
  CleanItem sessions =
      partedItem("s", {cleanPart("a", 10, {missing("a1")}), cleanPart("b", 20, {missing("b1"), kept}),
                       cleanPart("c", 30, {missing("c1"), missing("c2")})});
  // An attempted path stays if it still exists or has failed. a1 and b1 are gone, so part a
  // disappears; b2 exists and is measured at 42; c1 is missing without a failure and goes; c2 is
  // missing but failed, so it stays at an estimate of 30 / 2 = 15. The item's total is the sum, 42
  // + 15 = 57.
  CleanResult result("s", true);
  result.removed = {missing("a1"), missing("b1")};
  result.failed[missing("c2")] = "open";
  const CleanItem tried = sessions.only({"a", "b", "c"});
  auto left = DiskModel::remainder(sessions, tried, result, sized);
  ASSERT_TRUE(left);
  ASSERT_TRUE(left->parts);
  ASSERT_EQ(left->parts->size(), 2u);
  EXPECT_EQ(left->parts->at(0).id, "b");
  EXPECT_EQ(left->parts->at(0).paths, std::vector<std::string>{kept});
  EXPECT_EQ(left->parts->at(0).bytes, 42);
  EXPECT_EQ(left->parts->at(1).id, "c");
  EXPECT_EQ(left->parts->at(1).paths, std::vector<std::string>{missing("c2")});
  EXPECT_EQ(left->parts->at(1).bytes, 15) << "the part's bytes shared by its paths";
  EXPECT_EQ(left->paths, (std::vector<std::string>{kept, missing("c2")}));
  EXPECT_EQ(left->bytes, 57);

  // With only a attempted, b and c keep even their missing paths, since parts outside the attempt
  // are not looked at. After a is gone, index 1 of the remainder is c, index 2 of the original.
  const CleanItem onlyA = sessions.only({"a"});
  CleanResult removedA("s", true);
  removedA.removed = {missing("a1")};
  auto untouched = DiskModel::remainder(sessions, onlyA, removedA, sized);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->parts->size(), 2u) << "b and c were not attempted and stay as they were";
  EXPECT_EQ(untouched->parts->at(1), sessions.parts->at(2));
}

TEST_F(DiskCleanupTest, RevealShowsTheFirstTwentyPaths) {
  std::vector<std::string> paths;
  for (int i = 0; i < 25; ++i) paths.push_back("/p/" + std::to_string(i));
  CleanItem many = cleanItem("many", C::system, 1, Safety::safe, paths);
  CleanItem none = cleanItem("none", C::system, 1);
  // Without paths there is nothing to reveal, so the request is dropped instead of being passed on
  // empty; rig.revealed holds one entry, from the first item.
  none.paths.clear();
  DiskModel& disk = make({many, none});
  disk.reveal(item("many"));
  disk.reveal(item("none"));
  ASSERT_EQ(rig.revealed.size(), 1u);
  EXPECT_EQ(rig.revealed[0], std::vector<std::string>(paths.begin(), paths.begin() + 20));
}

}  // namespace
}  // namespace ostrel
