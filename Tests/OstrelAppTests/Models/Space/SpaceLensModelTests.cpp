/*
 * Drives the Space Lens page's model through a test rig: a fake loop, a tree the next walk
 * returns, and answers the test sets for moves, searches and opening dates. A call on the model
 * mostly queues work, and nothing of that work shows until `rig.loop.run()` drains the queue, so
 * what is checked before a run is what the main thread did by itself. Tree, basket, duplicate
 * groups and cache file are shared state: a walk, a move or a cleanup changes several of them
 * together, and the tests check that they still agree. Callbacks set on the rig stop or restart a
 * job from inside it.
 */
#include "OstrelApp/Models/Space/SpaceLensModel.h"

#include "CleanKit/Removal/ManualRemoval.h"
#include "CleanKit/Space/SpaceLens.h"
#include "Support/SpaceFakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

// The rig's paths are shortened to names relative to its root, so the tests compare "A" or
// "Documents/old.zip" rather than a temporary path.
class SpaceLensModelTest : public ::testing::Test {
 protected:
  // The expected messages are English, so the language is fixed before a model exists. The tree
  // set here is what a walk returns unless a test changes it.
  SpaceLensModelTest() {
    L10n::setOverride(Language::english);
    rig.next = testing::homeTree(rig.root);
  }
  // The override is global to the process and would otherwise carry over into the tests that run
  // next.
  ~SpaceLensModelTest() override { L10n::setOverride(std::nullopt); }

  // Replaces the model held by the fixture, which destroys the one before. A reference from an
  // earlier call is dead afterwards and must not be used again.
  SpaceLensModel& make() {
    model = std::make_unique<SpaceLensModel>(rig.parts());
    rig.loop.run();  // the cache is read on the walk's queue
    return *model;
  }
  // A model whose tree came from the cache.
  SpaceLensModel& cached() {
    // Saved before the model is made, because the model queues its read of the cache as soon as it
    // is constructed.
    SpaceLens::save(rig.next, rig.cache);
    return make();
  }
  // Joins with a slash and checks nothing, so it can also name a path that does not exist.
  std::string at(const std::string& relative) const { return rig.root + "/" + relative; }
  // The names come in the basket's own order, which is by path and not by time of picking: AB
  // picked before A still gives A, AB. A basket path must lie under the root, since the root's
  // length plus the slash is cut off blindly.
  std::vector<std::string> picks() const {
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : model->basket()) paths.push_back(path.substr(rig.root.size() + 1));
    return paths;
  }

  // Declared before the model so that it is destroyed after it: the model works with the rig's
  // loop until its own end.
  testing::LensRig rig;
  std::unique_ptr<SpaceLensModel> model;
};

TEST_F(SpaceLensModelTest, TheCachedTreeIsThereBeforeAnyWalk) {
  SpaceLensModel& lens = cached();
  ASSERT_TRUE(lens.tree());
  EXPECT_EQ(lens.path(), rig.root);
  EXPECT_EQ(lens.folder()->entry.bytes, 1000);
  // These are candidates by name, none of which has to exist on disk; the search itself leaves out
  // the missing ones, as a later test shows.
  EXPECT_EQ(lens.duplicateRoots(),
            (std::vector<std::string>{at("Desktop"), at("Documents"), at("Downloads"), at("Movies"),
                                      at("Music"), at("Pictures"), at("Videos")}));
  lens.open(at("A"));
  EXPECT_EQ(lens.path(), at("A"));
  lens.open(at("A/c.iso"));
  EXPECT_EQ(lens.path(), at("A")) << "a file cannot be opened";
  lens.open(at("nowhere"));
  EXPECT_EQ(lens.path(), at("A"));
  // The cache is removed before the next make(), which also ends the model behind `lens`.
  std::filesystem::remove(rig.cache);
  EXPECT_FALSE(make().tree()) << "no cache";
}

// The cache lies in the home: it is read on the walk's queue, the page showing a walk meanwhile.
// The page coming on screen then walks only when the cache brought nothing; a cleanup meanwhile
// reaches the tree that comes.
TEST_F(SpaceLensModelTest, TheCacheIsReadOffTheMainThreadAndAWalkFollowsOnlyWhenItHadNothing) {
  SpaceLens::save(rig.next, rig.cache);
  // Built without make(), whose run of the loop would hide the state between construction and the
  // cache's answer.
  model = std::make_unique<SpaceLensModel>(rig.parts());
  SpaceLensModel& lens = *model;
  EXPECT_FALSE(lens.tree()) << "nothing read on the main thread";
  EXPECT_TRUE(lens.scanning()) << "shown as measuring until the cache has answered";
  // Both calls come before the tree does: the wish for a walk has to wait for the cache, and the
  // forgotten path has to be remembered and applied to the tree when it arrives.
  lens.scanIfNothingShown();
  lens.forget({at("A")});
  rig.loop.run();
  ASSERT_TRUE(lens.tree());
  EXPECT_FALSE(lens.scanning()) << "the cache had a tree: no walk";
  EXPECT_FALSE(lens.tree()->folder(at("A"))) << "the cleanup meanwhile";
  EXPECT_FALSE(SpaceLens::cached(rig.root, rig.cache)->folder(at("A"))) << "the cache follows";

  std::filesystem::remove(rig.cache);
  model = std::make_unique<SpaceLensModel>(rig.parts());
  model->scanIfNothingShown();
  EXPECT_FALSE(model->tree());
  rig.loop.run();
  ASSERT_TRUE(model->tree()) << "no cache: the page's walk ran once the read had answered";
  EXPECT_FALSE(model->scanning());

  // The walk above may have written a cache again, and this part needs a model that finds none.
  std::filesystem::remove(rig.cache);
  model = std::make_unique<SpaceLensModel>(rig.parts());
  // Stopped before the loop has run once, so the read of the cache is still queued; showing the
  // page again must still lead to a tree.
  model->stop();
  EXPECT_FALSE(model->scanning()) << "a stop ends the showing";
  model->scanIfNothingShown();
  rig.loop.run();
  EXPECT_TRUE(model->tree()) << "shown again, the page walks";
}

TEST_F(SpaceLensModelTest, PickingAFolderReplacesThePicksInsideIt) {
  SpaceLensModel& lens = cached();
  lens.toggle(at("A/b"), 400);
  lens.toggle(at("AB"), 300);
  lens.toggle(at("A"), 600);
  EXPECT_TRUE(picks().empty()) << "picked once checked, off the main thread";
  // One run settles the three picks in the order they were made: A/b goes in, AB goes in, then A
  // pushes out A/b because it contains it.
  rig.loop.run();
  EXPECT_EQ(picks(), (std::vector<std::string>{"A", "AB"})) << "AB merely starts like A";
  // Already inside the picked A, so it adds nothing: the total stays 600 + 300 = 900 and not 1100.
  lens.toggle(at("A/c.iso"), 200);
  rig.loop.run();
  EXPECT_EQ(picks(), (std::vector<std::string>{"A", "AB"}));
  EXPECT_TRUE(lens.isCovered(at("A/c.iso")));
  EXPECT_FALSE(lens.isCovered(at("A"))) << "a picked path itself is not covered";
  EXPECT_EQ(lens.basketBytes(), 900);
  EXPECT_EQ(lens.basketLines(), (std::vector<std::string>{"600 B     ~/A", "300 B     ~/AB"}));

  lens.toggle(at(".ssh/id_ed25519"), 1);
  // A path next to the home instead of under it; it is refused like the key file above.
  lens.toggle(rig.base.native() + "/outside", 1);
  rig.loop.run();
  EXPECT_EQ(picks().size(), 2u) << "refused paths are never picked";
  EXPECT_EQ(lens.refusal(at(".ssh/id_ed25519")).reason, "keys, credentials, mail or iCloud files");
  // No run of the loop is needed here: unpicking waits for no check.
  lens.toggle(at("A"), 600);
  EXPECT_EQ(picks(), std::vector<std::string>{"AB"}) << "a picked path unpicks";
  lens.clearBasket();
  EXPECT_TRUE(lens.basket().empty());
}

// The Videos folder is locked as Documents is, while the files inside both may be picked; with
// user folders named in the user's language, those are the ones locked and searched.
TEST_F(SpaceLensModelTest, UserFoldersAreLockedLikeDocumentsAndSearchedForCopies) {
  SpaceLensModel& lens = cached();
  lens.toggle(at("Documents"), 10);
  lens.toggle(at("Videos"), 10);
  rig.loop.run();
  EXPECT_TRUE(picks().empty()) << "neither folder can go to the Trash whole";
  lens.toggle(at("Videos/clip.mp4"), 5);
  lens.toggle(at("Documents/old.zip"), 5);
  rig.loop.run();
  EXPECT_EQ(picks(), (std::vector<std::string>{"Documents/old.zip", "Videos/clip.mp4"}));
  lens.clearBasket();

  // Written before the new model is made, so the names are in place whenever the model reads them.
  std::filesystem::create_directories(rig.root + "/.config");
  std::ofstream(rig.root + "/.config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/视频\"\n"
                                                         "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
                                                         "XDG_MUSIC_DIR=\"$HOME/Documents\"\n";
  SpaceLensModel& named = make();
  named.toggle(at("视频"), 10);
  rig.loop.run();
  EXPECT_TRUE(picks().empty());
  named.toggle(at("视频/clip.mp4"), 5);
  rig.loop.run();
  EXPECT_EQ(picks(), std::vector<std::string>{"视频/clip.mp4"});
  // 下载 takes the place of Downloads in the list, ahead of Movies, so the order goes by kind of
  // folder and not by name. Music now points at Documents, which is already listed, and so drops
  // out.
  EXPECT_EQ(named.duplicateRoots(), (std::vector<std::string>{at("Desktop"), at("Documents"), at("下载"),
                                                              at("Movies"), at("Pictures"), at("视频")}))
      << "each folder once";
}

TEST_F(SpaceLensModelTest, AMoveToTheTrashSaysWhatMovedAndWhatDidNot) {
  SpaceLensModel& lens = cached();
  lens.trash();
  EXPECT_FALSE(lens.working());
  EXPECT_TRUE(rig.moves.empty()) << "nothing picked, nothing moved";

  // Moves the first path and fails the second, so it needs exactly two picks. The basket hands
  // them over in path order: A, then notes.txt.
  rig.answer = [&](const std::vector<std::string>& paths, const std::map<std::string, std::int64_t>&) {
    CleanResult result("manual", true);
    result.removed = {paths[0]};
    // The message takes its size from this result and not from the 700 bytes picked, and shows it
    // in decimal units: 2,500,000,000 bytes is 2.5 GB.
    result.bytes = 2'500'000'000;
    result.failed[paths[1]] = "Preview has files open here";
    return result;
  };
  // A is opened so that the move takes away the folder on screen and the model has to go back to
  // one that still exists.
  lens.open(at("A"));
  lens.toggle(at("A"), 600);
  lens.toggle(at("notes.txt"), 100);
  rig.loop.run();
  lens.trash();
  EXPECT_TRUE(lens.working());
  // Asked while the first move is still queued; it has to be ignored, or the same paths would be
  // moved twice.
  lens.trash();
  rig.loop.run();
  EXPECT_EQ(rig.moves.size(), 1u) << "a second move never starts under the first";
  EXPECT_EQ(rig.moves[0], (std::vector<std::string>{at("A"), at("notes.txt")}));
  EXPECT_FALSE(lens.working());
  EXPECT_EQ(lens.outcome(),
            "Moved 1 item to the Trash (2.5 GB). Not moved: ~/notes.txt (Preview has files open here)");
  EXPECT_EQ(picks(), std::vector<std::string>{"notes.txt"}) << "what failed stays picked";
  EXPECT_EQ(lens.path(), rig.root) << "the folder shown was moved";
  EXPECT_FALSE(lens.tree()->folder(at("A")));
  // 1000 bytes less the 600 of A; notes.txt failed to move and still counts.
  EXPECT_EQ(lens.folder()->entry.bytes, 400);
  EXPECT_FALSE(SpaceLens::cached(rig.root, rig.cache)->folder(at("A"))) << "the cache follows";
  lens.dismissOutcome();
  EXPECT_FALSE(lens.outcome());
}

TEST_F(SpaceLensModelTest, APickThatVanishedLeavesTheBasket) {
  SpaceLensModel& lens = cached();
  rig.answer = [](const std::vector<std::string>&, const std::map<std::string, std::int64_t>&) {
    return CleanResult("manual", true);  // it was gone: neither moved nor failed
  };
  // The answer lists this path neither as removed nor as failed. The model must take that as gone,
  // or the pick would stay in the basket for good.
  lens.toggle(at("notes.txt"), 100);
  rig.loop.run();
  lens.trash();
  rig.loop.run();
  EXPECT_TRUE(lens.basket().empty());
  EXPECT_EQ(lens.outcome(), "Moved 0 items to the Trash (0 B).");
  EXPECT_EQ(lens.tree()->folder(rig.root)->children.size(), 2u) << "it left the tree";

  // AB is made on disk and notes.txt is not. The tree a walk returns here still lists both, so it
  // is the disk that decides which pick survives.
  rig.make({"AB/kept"});
  lens.toggle(at("AB"), 300);
  lens.toggle(at("notes.txt"), 100);
  lens.scan();
  rig.loop.run();
  EXPECT_EQ(picks(), std::vector<std::string>{"AB"}) << "a walk drops picks that are no longer there";
}

TEST_F(SpaceLensModelTest, DuplicateGroupsLoseMovedCopies) {
  SpaceLensModel& lens = make();
  // The first path of a group is its oldest copy and the one that is kept. Reclaimable counts the
  // others: three copies of 1000 bytes give 2 × 1000 = 2000.
  rig.groups = {DuplicateGroup{"h1", 1000, {at("Documents/a"), at("Pictures/b"), at("Downloads/c")}, 2000},
                DuplicateGroup{"h2", 500, {at("Documents/x"), at("Music/y")}, 500}};
  lens.findDuplicates();
  rig.loop.run();
  lens.pickAllButOldest();
  rig.loop.run();
  EXPECT_EQ(picks(), (std::vector<std::string>{"Downloads/c", "Music/y", "Pictures/b"}));
  // Unpicks the copy, so the move takes Pictures/b and Music/y. The first group keeps two copies
  // and 1000 reclaimable bytes; the second is left with one and is no longer a duplicate.
  lens.toggle(at("Downloads/c"), 1000);
  lens.trash();
  rig.loop.run();
  ASSERT_EQ(lens.duplicates()->size(), 1u) << "a group left with one copy disappears";
  EXPECT_EQ(lens.duplicates()->at(0).paths, (std::vector<std::string>{at("Documents/a"), at("Downloads/c")}));
  EXPECT_EQ(lens.duplicates()->at(0).reclaimable, 1000);
}

TEST_F(SpaceLensModelTest, KeepingTheOldestNeverCountsACopyTwice) {
  SpaceLensModel& lens = make();
  lens.pickAllButOldest();
  EXPECT_TRUE(lens.basket().empty()) << "no search yet";
  rig.groups = {DuplicateGroup{"h", 1000, {at("Documents/a"), at("Pictures/old/b"), at(".ssh/c")}, 2000}};
  lens.findDuplicates();
  rig.loop.run();
  // This folder holds the second copy. Picking that copy as well would count its 1000 bytes twice,
  // giving 6000 instead of 5000.
  lens.toggle(at("Pictures/old"), 5000);
  lens.pickAllButOldest();
  rig.loop.run();
  EXPECT_EQ(picks(), std::vector<std::string>{"Pictures/old"})
      << "the copy inside the picked folder goes with it; the refused one is never picked";
  EXPECT_EQ(lens.basketBytes(), 5000);
}

TEST_F(SpaceLensModelTest, AStoppedWalkChangesNothingAndAnIncompleteOneReplacesNoTree) {
  SpaceLensModel& lens = cached();
  lens.open(at("A"));
  // The coming walk's tree differs from the one shown by lacking A, so whether A is still there
  // tells which tree the model holds.
  rig.next.folders.erase(at("A"));
  rig.midway = [&] {
    // The report is waiting on the loop while the walk is under way; this inner run delivers it,
    // so that progress can be read before the stop.
    rig.loop.run();
    EXPECT_EQ(lens.progress()->files, 12);
    lens.stop();
  };
  lens.scan();
  EXPECT_TRUE(lens.scanning());
  rig.loop.run();
  EXPECT_FALSE(lens.scanning());
  EXPECT_FALSE(lens.progress());
  EXPECT_EQ(lens.path(), at("A"));
  EXPECT_TRUE(lens.tree()->folder(at("A"))) << "the stopped walk's tree is not taken";

  rig.midway = [&, first = true]() mutable {
    // The flag lets the first walk alone start another. Without it the second walk would start a
    // third, and so on without end.
    if (std::exchange(first, false)) model->scan();  // a second walk drops the first
  };
  lens.scan();
  rig.loop.run();
  // The stopped walk, the dropped one and the one that replaced it.
  EXPECT_EQ(rig.walks, 3);
  EXPECT_FALSE(lens.tree()->folder(at("A"))) << "the second walk's complete tree";
  EXPECT_EQ(lens.path(), rig.root);

  rig.midway = nullptr;
  rig.next = testing::homeTree(rig.root);
  rig.next.complete = false;
  lens.loadLastOpened();
  rig.loop.run();
  lens.scan();
  rig.loop.run();
  EXPECT_FALSE(lens.tree()->folder(at("A"))) << "an incomplete walk replaces no tree";
  EXPECT_FALSE(lens.scanning() || lens.progress());
  EXPECT_TRUE(lens.lastOpened().empty());

  std::filesystem::remove(rig.cache);
  // A new model with no cache has no tree to protect, so an incomplete one is better than an empty
  // page. Keeping it out of the cache means a later start does not take it for a full measure.
  SpaceLensModel& fresh = make();
  ASSERT_FALSE(fresh.tree());
  fresh.scan();
  rig.loop.run();
  EXPECT_TRUE(fresh.tree()) << "with no tree before, even an incomplete walk is shown";
  EXPECT_FALSE(std::filesystem::exists(rig.cache)) << "and never cached";
}

// A report still on its way to the main thread when its job is stopped never shows.
TEST_F(SpaceLensModelTest, AStoppedJobsLastReportIsDropped) {
  SpaceLensModel& lens = cached();
  // Unlike the test before, the loop is not run before the stop, so the progress report is still
  // queued and arrives after the job has ended.
  rig.midway = [&] { lens.stop(); };
  lens.scan();
  rig.loop.run();
  EXPECT_FALSE(lens.scanning());
  EXPECT_FALSE(lens.progress()) << "the walk's";
  rig.midSearch = [&] { lens.stopDuplicates(); };
  lens.findDuplicates();
  rig.loop.run();
  EXPECT_FALSE(lens.findingDuplicates());
  EXPECT_FALSE(lens.duplicateProgress()) << "the search's";
}

TEST_F(SpaceLensModelTest, LastOpenedDatesAreLookedUpThreeThousandAtATime) {
  std::vector<LargeFile> large;
  // 500 more than one call looks up, so the first call takes 3000 and the second the remaining
  // 500.
  for (int i = 0; i < 3500; ++i)
    large.push_back({at("big-" + std::to_string(i)), 200'000'000, dateFromSeconds(1)});
  // Set before cached() saves the tree, as the list of large files reaches the model through the
  // cache.
  rig.next.large = large;
  rig.opened[at("big-0")] = dateFromSeconds(99);
  SpaceLensModel& lens = cached();
  lens.loadLastOpened();
  rig.loop.run();
  EXPECT_EQ(lens.lastOpened().size(), 3000u);
  EXPECT_EQ(lens.lastOpened().at(at("big-0")), dateFromSeconds(99));
  // The entry exists and holds no date. That is what keeps a file with an unknown date from being
  // looked up again by the next call.
  EXPECT_FALSE(lens.lastOpened().at(at("big-1"))) << "looked up, nothing known";
  lens.loadLastOpened();
  rig.loop.run();
  EXPECT_EQ(lens.lastOpened().size(), 3500u);
  EXPECT_EQ(rig.lookedUp.size(), 3500u);
  lens.loadLastOpened();
  rig.loop.run();
  EXPECT_EQ(rig.lookedUp.size(), 3500u) << "nothing left to look up";
  lens.scan();
  rig.loop.run();
  EXPECT_TRUE(lens.lastOpened().empty()) << "a finished walk forgets them";
}

TEST_F(SpaceLensModelTest, ASearchOnlyOverFoldersThatExistAndAStopKeepsTheLastResult) {
  SpaceLensModel& lens = make();
  lens.findDuplicates();
  rig.loop.run();
  // No user folder exists yet, so the search gets no roots. It still ends with an empty result,
  // which differs from having no result before a search.
  EXPECT_EQ(rig.searchRoots[0], std::vector<std::string>{});
  ASSERT_TRUE(lens.duplicates());
  EXPECT_TRUE(lens.duplicates()->empty());

  rig.make({"Pictures/x", "Music/y"});
  rig.groups = {DuplicateGroup{"h", 5, {at("Music/y"), at("Pictures/x")}, 5}};
  rig.midSearch = [&] {
    // Delivers the progress report while the search is still under way; the stop must come after
    // it, since a stopped search shows no progress.
    rig.loop.run();
    EXPECT_TRUE(lens.findingDuplicates());
    EXPECT_EQ(lens.duplicateProgress()->stage, "Listing files");
    lens.stopDuplicates();
  };
  lens.findDuplicates();
  rig.loop.run();
  EXPECT_EQ(rig.searchRoots[1], (std::vector<std::string>{at("Music"), at("Pictures")}));
  EXPECT_FALSE(lens.findingDuplicates());
  EXPECT_TRUE(lens.duplicates()->empty()) << "a stopped search leaves the previous result";

  rig.midSearch = nullptr;
  lens.findDuplicates();
  rig.loop.run();
  lens.stopDuplicates();
  EXPECT_EQ(lens.duplicates()->size(), 1u) << "stopping after the end keeps the result";
}

TEST_F(SpaceLensModelTest, PathsRemovedByACleanupLeaveTreeCacheAndBasket) {
  SpaceLensModel& lens = cached();
  lens.toggle(at("A/c.iso"), 200);
  lens.toggle(at("notes.txt"), 100);
  rig.loop.run();
  // Two levels down in the folder about to be forgotten: the page has to return to the root, as A
  // is gone along with A/b.
  lens.open(at("A/b"));
  lens.forget({at("A")});
  EXPECT_FALSE(lens.tree()->folder(at("A")));
  EXPECT_EQ(lens.tree()->folder(rig.root)->entry.bytes, 400);
  EXPECT_TRUE(lens.tree()->large.empty());
  EXPECT_EQ(lens.path(), rig.root);
  EXPECT_EQ(picks(), std::vector<std::string>{"notes.txt"});
  rig.loop.run();  // the cache is written off the main thread
  const auto saved = SpaceLens::cached(rig.root, rig.cache);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->folder(at("A")));
}

// The removal check of a path reads the file system, so the main thread never runs it: a row asks,
// the check runs on the model's queue, and the answer comes back once and is kept until a walk
// ends. Asking again meanwhile starts nothing.
TEST_F(SpaceLensModelTest, RemovalChecksRunOffTheMainThreadOnceAPath) {
  std::vector<std::string> checked;
  auto parts = rig.parts();
  // Counts the checks and refuses one made-up name; other paths get the real rule. It writes to a
  // local vector, so no check may run after the test body has ended.
  parts.refuse = [&](const std::string& path, const std::string& home) {
    checked.push_back(path);
    return path.ends_with("locked") ? std::optional<std::string>("no") : ManualRemoval::refusal(path, home);
  };
  SpaceLens::save(rig.next, rig.cache);
  model = std::make_unique<SpaceLensModel>(std::move(parts));
  rig.loop.run();
  SpaceLensModel& lens = *model;
  lens.check({at("A"), at("locked")});
  lens.check({at("A"), at("locked")});
  // The check of this path is already queued, so the pick waits for that answer instead of asking
  // for a second one.
  lens.toggle(at("locked"), 1);
  EXPECT_TRUE(checked.empty()) << "nothing is checked on the main thread";
  EXPECT_FALSE(lens.refusal(at("A")).checked);
  rig.loop.run();
  EXPECT_EQ(checked, (std::vector<std::string>{at("A"), at("locked")})) << "each path once";
  EXPECT_TRUE(lens.refusal(at("A")).checked);
  EXPECT_EQ(lens.refusal(at("A")).reason, std::nullopt);
  EXPECT_EQ(lens.refusal(at("locked")).reason, "no");
  EXPECT_TRUE(lens.basket().empty()) << "the pick waited for its check, which refused it";
  lens.toggle(at("A"), 600);
  EXPECT_EQ(picks(), std::vector<std::string>{"A"}) << "a checked path is picked at once";
  lens.scan();
  rig.loop.run();
  EXPECT_FALSE(lens.refusal(at("A")).checked) << "a finished walk forgets the answers";
  lens.check({at("A")});
  rig.loop.run();
  // A and locked from the first round, then A once more, because the walk had dropped its answer.
  EXPECT_EQ(checked.size(), 3u);
}

// Work handed to a thread of its own is held until the test lets it run, as a walk that waits on
// a mount that no longer answers would be.
struct HeldTasks : BackgroundTasks {
  // Keeps a reference to the loop, which therefore has to outlive these tasks and the work they
  // hold.
  explicit HeldTasks(testing::FakeLoop& loop) : loop(loop) {}
  void detached(std::function<void()> work) override { held.push_back(std::move(work)); }
  // Once closed, work meant for the main thread is dropped, as when the application has quit and
  // nothing is left to receive it.
  void onMain(std::function<void()> work) override {
    if (!closed) loop.onMain(std::move(work));
  }
  testing::FakeLoop& loop;
  // Work stays here after it has run, so an index stays fixed: 0 is the stopped walk, 1 the
  // finished one, 2 the one that outlives its model.
  std::vector<std::function<void()>> held;
  bool closed = false;
};

// A mount point is listed but not measured; opening it measures it by a walk of its own, which runs
// where nothing waits for it: it can be stopped, and the model (the application quitting) goes
// while it still waits. Once the walk ends, the mount shows its own measure and opens.
TEST_F(SpaceLensModelTest, AMountIsMeasuredWhenOpenedAndItsWalkHoldsNothing) {
  const std::string server = at("server");
  SpaceEntry point = testing::spaceEntry(server, 0, true, 0);
  point.mount = SpaceMount{"fuse.sshfs", "me@host:/srv", false};
  // Added as a child of the root but given no folder of its own in the tree; that is how a mount
  // not yet measured looks.
  rig.next.folders.at(rig.root).children.push_back(point);
  SpaceTree mounted;
  mounted.root = server;
  mounted.complete = true;
  mounted.language = rig.next.language;
  mounted.folders[server] = SpaceFolder{testing::spaceEntry(server, 5000, true, 7), {}, 5000, 7};
  // Kept by root, so a walk of the mount returns this tree while a walk of the home still returns
  // `next`.
  rig.walksOf[server] = mounted;
  auto tasks = std::make_shared<HeldTasks>(rig.loop);
  auto parts = rig.parts();
  parts.tasks = tasks;
  SpaceLens::save(rig.next, rig.cache);
  model = std::make_unique<SpaceLensModel>(std::move(parts));
  rig.loop.run();
  SpaceLensModel& lens = *model;
  ASSERT_NE(lens.mountAt(server), nullptr);
  EXPECT_EQ(lens.mountAt(at("A")), nullptr);

  lens.open(server);
  EXPECT_TRUE(lens.scanning());
  EXPECT_EQ(lens.path(), rig.root) << "shown once measured";
  ASSERT_EQ(tasks->held.size(), 1u) << "the walk went to a thread of its own";
  rig.loop.run();
  EXPECT_EQ(rig.walks, 0) << "nothing ran on the model's queues";
  lens.stop();
  EXPECT_FALSE(lens.scanning()) << "the page is free again while the walk still waits";
  // The walk does run and is counted, but its result belongs to a stopped job and must be
  // discarded.
  tasks->held[0]();  // the mount answers at last: a stopped walk changes nothing
  rig.loop.run();
  EXPECT_FALSE(lens.tree()->folder(server));

  lens.open(server);
  ASSERT_EQ(tasks->held.size(), 2u);
  tasks->held[1]();
  rig.loop.run();
  EXPECT_FALSE(lens.scanning());
  EXPECT_EQ(lens.path(), server);
  ASSERT_TRUE(lens.folder());
  EXPECT_EQ(lens.folder()->entry.bytes, 5000);
  // The mount's 5000 bytes lie on another file system and are not added to the home's 1000.
  EXPECT_EQ(lens.tree()->folder(rig.root)->entry.bytes, 1000) << "the home keeps its own size";
  ASSERT_TRUE(lens.mountAt(server));
  EXPECT_TRUE(lens.mountAt(server)->measured);
  const auto saved = SpaceLens::cached(rig.root, rig.cache);
  ASSERT_TRUE(saved && saved->folder(server)) << "the measure is kept with the tree";

  // Quitting while a mount's walk waits: the model goes at once, and the walk, when the mount
  // answers after all, hands nothing to it.
  lens.open(rig.root);
  // The saved tree now holds the mount's measure, so a new model would open it without a walk.
  // This copy takes the measured folder out and puts the unmeasured entry back. It is copied
  // before the model that owns the tree is replaced.
  SpaceTree again = *lens.tree();
  again.folders.erase(server);
  for (SpaceEntry& child : again.folders.at(rig.root).children) {
    if (child.path == server) child = point;
  }
  SpaceLens::save(again, rig.cache);
  auto reopened = rig.parts();
  reopened.tasks = tasks;
  model = std::make_unique<SpaceLensModel>(std::move(reopened));
  rig.loop.run();
  model->open(server);
  ASSERT_EQ(tasks->held.size(), 3u);
  // The model goes before its walk has run. The held work must therefore own all it uses and reach
  // nothing through the model.
  model.reset();
  tasks->closed = true;
  tasks->held[2]();
  rig.loop.run();
  // One for each piece of held work that was run, the stopped one included.
  EXPECT_EQ(rig.walks, 3) << "the walk ended after the model, without touching it";
  // The tasks own this list and the work in it owns the tasks, so without the clearing neither
  // would ever be freed.
  tasks->held.clear();  // the held work holds the tasks (as a running thread would until it ends)
}

}  // namespace
}  // namespace ostrel
