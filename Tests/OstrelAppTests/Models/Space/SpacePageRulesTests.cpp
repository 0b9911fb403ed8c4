/*
 * Checks the rules that turn the state of the two space models into what the pages show: texts,
 * symbols, colours, bar widths and routes. The first fixture saves a folder tree to a cache, lets
 * a SpaceLensModel read it and asks the rules about that model; the second hands a
 * SpaceOverviewModel a ready overview and disk reading. Work waits on a fake loop until
 * loop.run(), so a test chooses whether it looks before or after an answer has arrived. Hooks
 * called in the middle of a walk, search or measurement check the wording while it is going on.
 * Both fixtures pin the language to English and release it afterwards, as the expected texts are
 * literal.
 */
#include "OstrelApp/Models/Space/SpaceOverviewRules.h"
#include "OstrelApp/Models/Space/SpacePageRules.h"

#include "CleanKit/Format/AgeFormat.h"
#include "CleanKit/Space/SpaceLens.h"
#include "Support/SpaceFakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

namespace Rules = SpacePageRules;
using Overview = SpaceOverviewRules::Capacity;

// A test changes the tree in `rig.next` before it calls make(), because make() is what saves the
// tree for the model to read.
class SpacePageRulesTest : public ::testing::Test {
 protected:
  SpacePageRulesTest() {
    L10n::setOverride(Language::english);
    rig.next = testing::homeTree(rig.root);
  }
  ~SpacePageRulesTest() override { L10n::setOverride(std::nullopt); }
  // Builds a new model in place of the last one, whose reference is then no longer valid.
  // make(false) merely skips the saving: a cache file left by an earlier make() is still read, so
  // a test that wants no tree must call it first or remove the file.
  SpaceLensModel& make(bool withTree = true) {
    if (withTree) SpaceLens::save(rig.next, rig.cache);
    model = std::make_unique<SpaceLensModel>(rig.parts());
    rig.loop.run();  // the cache is read on the walk's queue
    return *model;
  }
  // The models and rules take absolute paths, so the tests name theirs relative to the rig's root.
  std::string at(const std::string& relative) const { return rig.root + "/" + relative; }

  // Declared before the model so that it outlives it.
  testing::LensRig rig;
  std::unique_ptr<SpaceLensModel> model;
  // Three hours after 1'700'000'000, which is why dates of that second read as "3h ago" below.
  Date now = dateFromSeconds(1'700'000'000 + 3 * 3600);
};

TEST_F(SpacePageRulesTest, TheSubtitleFollowsTheWalk) {
  SpaceLensModel& none = make(false);
  EXPECT_EQ(Rules::subtitle(none, now), "Measuring your home folder…");
  // Asked twice in the same walk: before the loop runs, no progress has reached the model and the
  // general sentence stands; afterwards the counts are shown.
  rig.midway = [&] {
    EXPECT_EQ(Rules::subtitle(*model, now), "Measuring your home folder…");
    rig.loop.run();
    EXPECT_EQ(Rules::subtitle(*model, now), "Measuring… 12 files, 3.4 KB");
    // Ends the walk before it yields a tree, so the subtitle has to fall back to the first
    // sentence instead of keeping old counts.
    model->stop();
  };
  none.scan();
  rig.loop.run();
  EXPECT_EQ(Rules::subtitle(none, now), "Measuring your home folder…") << "stopped before any tree";
  // This make() saves a tree first, so the model starts with a measured home.
  EXPECT_EQ(Rules::subtitle(make(), now), "Home folder 1.0 KB · measured 3h ago");
}

TEST_F(SpacePageRulesTest, TicksLockRefusedPathsAndFreezeWhatAPickedFolderHolds) {
  SpaceLensModel& lens = make();
  using T = Rules::Tick;
  EXPECT_EQ(Rules::tick(lens, at("A")),
            (T{"circle", false, Palette::whiteAt(0.5), true, "Pick to move to the Trash", false}));
  EXPECT_EQ(Rules::tick(lens, at(".ssh/config")), Rules::tick(lens, at("A")))
      << "until its check answers, off the main thread, a path looks as one that can be picked";
  // Asks for the verdict on both paths; the answers come through the loop, so the ticks change
  // after the next line and not before.
  lens.check({at("A"), at(".ssh/config")});
  rig.loop.run();
  const T lock = Rules::tick(lens, at(".ssh/config"));
  EXPECT_EQ(lock.symbol, "lock.fill");
  EXPECT_TRUE(lock.small);
  EXPECT_FALSE(lock.enabled);
  EXPECT_EQ(lock.help, "keys, credentials, mail or iCloud files");
  EXPECT_EQ(lock.color, Palette::whiteAt(0.3));

  // The caller passes the size along with the path; the model is not asked to look it up.
  lens.toggle(at("A"), 600);
  EXPECT_EQ(Rules::tick(lens, at("A")),
            (T{"checkmark.circle.fill", false, Palette::cyan, true, "Picked to move to the Trash", true}));
  // Never toggled itself: it shows as picked because its path lies under A, and is disabled
  // because it cannot be taken out of A's pick one by one.
  const T inside = Rules::tick(lens, at("A/c.iso"));
  EXPECT_TRUE(inside.picked);
  EXPECT_FALSE(inside.enabled) << "it goes with its folder";
  EXPECT_EQ(inside.help, "Picked to move to the Trash");
  // Toggling the folder around a refused file does not brighten the file's tick, which stays at
  // the dim 0.3.
  lens.toggle(at(".ssh"), 1);
  rig.make({".ssh/key"});
  EXPECT_EQ(Rules::tick(lens, at(".ssh/config")).color, Palette::whiteAt(0.3));
}

TEST_F(SpacePageRulesTest, FolderRowsShowTheirDetailsBarAndWhetherTheyOpen) {
  SpaceLensModel& lens = make();
  SpaceEntry folder = testing::spaceEntry(at("A"), 600, true, 1);
  folder.newest = dateFromSeconds(1'700'000'000);
  EXPECT_EQ(Rules::entryDetails(folder, now), "1 file · changed 3h ago");
  folder.files = 2;
  // Without a newest date the "changed" part disappears together with its separator.
  folder.newest.reset();
  EXPECT_EQ(Rules::entryDetails(folder, now), "2 files");
  // A plain file has no count to show, so its details are empty.
  EXPECT_EQ(Rules::entryDetails(testing::spaceEntry(at("x"), 1, false), now), "");
  // A bar keeps a width of 2 even for 0 bytes, so that the row still shows one.
  EXPECT_EQ(Rules::sizeBarWidth(0, 100, 90), 2);
  // 50 / 1 * 90 gives 4500: this rule sets no upper limit on the width.
  EXPECT_EQ(Rules::sizeBarWidth(50, 0, 90), 90 * 50.0) << "a parent of 0 is divided as 1";
  EXPECT_EQ(Rules::sizeBarWidth(50, 100, 90), 45);
  // Opening needs a folder whose contents are in the tree. The file below fails the first
  // condition, the unmeasured folder the second.
  EXPECT_TRUE(Rules::opens(lens, folder));
  EXPECT_FALSE(Rules::opens(lens, testing::spaceEntry(at("A/c.iso"), 200, false)));
  EXPECT_FALSE(Rules::opens(lens, testing::spaceEntry(at("unmeasured"), 200, true)));
  EXPECT_EQ(Rules::parentPath(at("A/b")), at("A"));
}

// A mount point's row says what is mounted there and that it is not measured, shows no icon the
// desktop would have to ask the mount for, is no tile of the treemap, and opens (to be measured)
// while no walk runs.
TEST_F(SpacePageRulesTest, AMountPointsRowSaysWhatIsMountedThere) {
  // A network file system with a source to name, against a local one with an empty source: the
  // second must leave that part out and not show an empty gap between separators.
  SpaceEntry server = testing::spaceEntry(at("server"), 0, true, 0);
  server.mount = SpaceMount{"fuse.sshfs", "me@host:/srv", false};
  SpaceEntry disk = testing::spaceEntry(at("data"), 0, true, 0);
  disk.mount = SpaceMount{"ext4", "", false};
  // Added before make(), so the mounts reach the model by way of the saved tree.
  rig.next.folders.at(rig.root).children.push_back(server);
  rig.next.folders.at(rig.root).children.push_back(disk);
  SpaceLensModel& lens = make();
  EXPECT_EQ(Rules::entryDetails(server, now), "network mount · me@host:/srv · not measured");
  EXPECT_EQ(Rules::entryDetails(disk, now), "separate mount · not measured");
  EXPECT_EQ(Rules::symbolInsteadOfIcon(lens, server), "server.rack");
  EXPECT_EQ(Rules::symbolInsteadOfIcon(lens, disk), "externaldrive");
  // Decided by the path alone: neither this folder nor the file below is in the tree, but both lie
  // under the mount point.
  EXPECT_EQ(Rules::symbolInsteadOfIcon(lens, testing::spaceEntry(at("server/inside"), 1, true)),
            "folder.fill")
      << "what lies in a mount is never asked for its icon either";
  EXPECT_EQ(Rules::symbolInsteadOfIcon(lens, testing::spaceEntry(at("server/a/file"), 1, false)),
            "doc.on.doc");
  // No value means that the desktop's own icon may be used, as for an ordinary folder.
  EXPECT_EQ(Rules::symbolInsteadOfIcon(lens, testing::spaceEntry(at("A"), 600, true)), std::nullopt);
  EXPECT_TRUE(Rules::opens(lens, server));
  // No lens.check() comes before this, unlike with the refused key file: the lock follows from the
  // tree.
  const Rules::Tick lock = Rules::tick(lens, server.path);
  EXPECT_EQ(lock.symbol, "lock.fill") << "a mount point is never picked, known before any check";
  EXPECT_FALSE(lock.enabled);
  EXPECT_EQ(lock.help, "a file system is mounted there or inside it");
  // Both mounts are children of the home as well, yet neither gets a tile; the other children keep
  // their order.
  std::vector<std::string> tiles;
  for (const SpaceEntry& tile : Rules::tiles(*lens.folder())) tiles.push_back(tile.path);
  EXPECT_EQ(tiles, (std::vector<std::string>{at("A"), at("AB"), at("notes.txt")}));
  // Once the mount is marked as measured, the file count takes the place of "not measured" while
  // the source stays.
  SpaceEntry measured = server;
  measured.mount->measured = true;
  measured.files = 3;
  EXPECT_EQ(Rules::entryDetails(measured, now), "network mount · me@host:/srv · 3 files");
  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_EQ(Rules::entryDetails(server, now), "网络挂载 · me@host:/srv · 未测量");
  L10n::setOverride(Language::english);
  // Reads through `model`, the fixture's pointer, in the middle of the walk started below; the
  // same row could be opened a moment earlier.
  rig.midway = [&] { EXPECT_FALSE(Rules::opens(*model, server)) << "not while a walk runs"; };
  lens.scan();
  rig.loop.run();
}

// A folder that holds nothing says so in place of a blank treemap; the home folder in its words.
TEST_F(SpacePageRulesTest, AnEmptyFolderSaysSo) {
  // Must come before the first make() with a tree, or the cache would hold one.
  EXPECT_EQ(Rules::emptyFolderText(make(false)), std::nullopt) << "not yet measured";
  SpaceLensModel& lens = make();
  EXPECT_EQ(Rules::emptyFolderText(lens), std::nullopt);
  // No rows of its own but folded smaller items, so it does hold something and must not be called
  // empty.
  lens.open(at("A/b"));
  EXPECT_EQ(Rules::emptyFolderText(lens), std::nullopt) << "only smaller items, folded";
  lens.open(at("AB"));
  EXPECT_EQ(Rules::emptyFolderText(lens), "This folder is empty.");

  SpaceTree empty = rig.next;
  // Leaves the home as the one folder in the tree. Its entry is copied into the new map before the
  // old map is replaced.
  empty.folders = {{rig.root, empty.folders.at(rig.root)}};
  empty.folders.at(rig.root).children.clear();
  empty.folders.at(rig.root).entry.bytes = 0;
  empty.large.clear();
  rig.next = empty;
  EXPECT_EQ(Rules::emptyFolderText(make()), "Your home folder is empty: nothing in it takes space.");
  L10n::setOverride(Language::simplifiedChinese);
  // The same model after a language switch: the sentence is worded when asked for and not stored.
  EXPECT_EQ(Rules::emptyFolderText(*model), "你的个人文件夹是空的：里面没有占用空间的内容。");
}

// A home that holds nothing but Ostrel's own files (its caches, settings and history) is an empty
// home: the sentence stands for the treemap and the smaller items, from the cached tree and after
// a walk. Anything of the user's beside them, a link included, and it is not.
TEST_F(SpacePageRulesTest, AHomeOfOnlyOstrelsOwnFilesIsEmpty) {
  // The three files exist on disk, one each under the cache, configuration and state folders of
  // the home.
  rig.make({".cache/ostrel/space-lens.json", ".config/ostrel/dev.ostrel.app.plist",
            ".local/state/ostrel/pulse.jsonl"});
  SpaceTree tree = rig.next;
  SpaceFolder home = tree.folders.at(rig.root);
  home.children.clear();
  // The tree holds the three files as folded smaller items, 3 of them with 12'288 bytes together,
  // and no child rows. By its figures the home is therefore not empty; the sentence has to come
  // from whose files they are.
  home.otherCount = 3;
  home.otherBytes = 12'288;
  home.entry.bytes = 12'288;
  tree.folders = {{rig.root, home}};
  tree.large.clear();
  rig.next = tree;
  SpaceLensModel& lens = make();
  EXPECT_TRUE(lens.onlyOwnFiles());
  EXPECT_EQ(Rules::emptyFolderText(lens), "Your home folder is empty: nothing in it takes space.");
  // The list of smaller items would contradict the sentence, so it is hidden along with the
  // treemap.
  EXPECT_FALSE(Rules::showsSmallerItems(lens));

  const std::filesystem::path root = rig.root;
  struct TheUsers {
    const char* name;
    std::filesystem::path file;
    std::filesystem::path removed;  // what goes again after the case
  };
  // The cases close in on the borders of Ostrel's own folders: outside them, next to them, a name
  // that merely begins the same way, and a file beside the path that leads to the state folder.
  const TheUsers theUsers[] = {
      {"a file in the home", root / "notes.txt", root / "notes.txt"},
      {"another program's cache", root / ".cache/thumbnails/a.png", root / ".cache/thumbnails"},
      {"a folder named like Ostrel's", root / ".config/ostrel-old/x", root / ".config/ostrel-old"},
      {"a file beside the state folder", root / ".local/share.txt", root / ".local/share.txt"},
  };
  for (const TheUsers& each : theUsers) {
    SCOPED_TRACE(each.name);
    std::filesystem::create_directories(each.file.parent_path());
    std::ofstream(each.file) << "x";
    // The verdict belongs to the last walk, so a file added since needs a new one to count.
    lens.scan();
    rig.loop.run();
    EXPECT_FALSE(lens.onlyOwnFiles());
    EXPECT_EQ(Rules::emptyFolderText(lens), std::nullopt);
    EXPECT_TRUE(Rules::showsSmallerItems(lens));
    // Each case has to start from Ostrel's files alone, or a leftover would decide the next one.
    // For the folders this takes away the folder that the case created, not just the file in it.
    std::filesystem::remove_all(each.removed);
  }
  // The link's name starts like Ostrel's folder and it points to the root of the file system: it
  // has to be judged as a link, not by its name or by what it leads to.
  std::filesystem::create_symlink("/", root / ".cache/ostrel-link");
  lens.scan();
  rig.loop.run();
  EXPECT_FALSE(lens.onlyOwnFiles()) << "a link is the user's";
  // Removes the link itself; std::filesystem::remove does not follow it.
  std::filesystem::remove(root / ".cache/ostrel-link");
  // The verdict turns back as well: one foreign file does not mark the home for good.
  lens.scan();
  rig.loop.run();
  EXPECT_TRUE(lens.onlyOwnFiles()) << "Ostrel's own files alone again";
}

TEST_F(SpacePageRulesTest, TheFooterAndTheConfirmationCountThePicks) {
  SpaceLensModel& lens = make();
  EXPECT_EQ(Rules::basketText(lens), "Tick files or folders to remove them");
  EXPECT_EQ(Rules::moveTitle(lens), "Move to Trash");
  // The total comes from the size given here, 2.5 GB, and not from the 600 bytes that A has
  // elsewhere in these tests. Sizes are counted in decimal units.
  lens.toggle(at("A"), 2'500'000'000);
  rig.loop.run();
  EXPECT_EQ(Rules::basketText(lens), "1 picked");
  EXPECT_EQ(Rules::moveTitle(lens), "Review 2.5 GB…");
  const ConfirmRequest one = Rules::trashConfirmation(lens);
  EXPECT_EQ(one.title, "Move 2.5 GB to the Trash?");
  // Compares just the beginning, which carries the count and its singular form; the rest of the
  // summary may change freely.
  EXPECT_TRUE(one.summary.starts_with("1 item you picked goes to the Trash."));
  // A move to the Trash can be undone, so the dialog is not styled as destructive.
  EXPECT_FALSE(one.destructive);
  EXPECT_EQ(one.lines, std::vector<std::string>{"2.5 GB    ~/A"});
  EXPECT_EQ(one.confirmTitle, "Move to Trash");
  lens.toggle(at("AB"), 1);
  rig.loop.run();
  EXPECT_EQ(Rules::basketText(lens), "2 picked");
}

TEST_F(SpacePageRulesTest, LargeFilesAreFilteredByTheirLastUse) {
  const Date evaluation = dateFromSeconds(1'700'000'000);
  // 90 days are 90 * 86'400 = 7'776'000 seconds. The first file is exactly that old and stays out
  // of the 90-day list; the second is one second older and gets in. The third was changed long ago
  // but opened a minute before the evaluation.
  rig.next.large = {LargeFile{at("exactly"), 300, dateFromSeconds(1'700'000'000 - 7'776'000)},
                    LargeFile{at("older"), 200, dateFromSeconds(1'700'000'000 - 7'776'001)},
                    LargeFile{at("opened"), 100, dateFromSeconds(1)}};
  // The date that the lookup will find; the model does not know it until loadLastOpened() has run.
  rig.opened[at("opened")] = dateFromSeconds(1'700'000'000 - 60);
  SpaceLensModel& lens = make();
  // Cuts off the root and the slash after it, so that the expectations are plain names. 0 days
  // means no filter.
  auto names = [&](int days) {
    std::vector<std::string> result;
    for (const LargeFile& file : Rules::largeFiles(lens, days, evaluation))
      result.push_back(file.path.substr(rig.root.size() + 1));
    return result;
  };
  EXPECT_EQ(names(0), (std::vector<std::string>{"exactly", "older", "opened"}));
  EXPECT_EQ(names(90), (std::vector<std::string>{"older", "opened"})) << "modification dates until looked up";
  EXPECT_EQ(Rules::largeFileAge(lens, rig.next.large[2], evaluation),
            "changed " + AgeFormat::string(dateFromSeconds(1), evaluation));
  lens.loadLastOpened();
  rig.loop.run();
  // The opening date now outweighs the modification date, and the third file leaves the list.
  EXPECT_EQ(names(90), std::vector<std::string>{"older"});
  EXPECT_EQ(Rules::largeFileAge(lens, rig.next.large[2], evaluation), "opened 1m ago");
  EXPECT_EQ(Rules::largeFileAge(lens, rig.next.large[1], evaluation), "changed 3mo ago")
      << "no date found: the modification date";
  // make(false) would otherwise read the tree saved by the make() above and find its large files.
  std::filesystem::remove(rig.cache);
  EXPECT_TRUE(Rules::largeFiles(make(false), 0, evaluation).empty());
}

// No large file found says what was looked for, where, and since when, in both languages.
TEST_F(SpacePageRulesTest, NoLargeFileSaysWhatWasLookedFor) {
  // Takes the filter's days and no model: 0 leaves out the clause on last use, 90 is worded as 3
  // months and 365 as a year.
  EXPECT_EQ(Rules::noLargeFiles(0), "No files of 100 MB or more in your home folder.");
  EXPECT_EQ(Rules::noLargeFiles(90), "No files of 100 MB or more not opened for 3 months in your home folder.");
  EXPECT_EQ(Rules::noLargeFiles(365), "No files of 100 MB or more not opened for a year in your home folder.");
  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_EQ(Rules::noLargeFiles(0), "个人文件夹中没有 100 MB 及以上的文件。");
  EXPECT_EQ(Rules::noLargeFiles(90), "个人文件夹中没有 3 个月未打开的 100 MB 及以上的文件。");
  EXPECT_EQ(Rules::noLargeFiles(365), "个人文件夹中没有一年未打开的 100 MB 及以上的文件。");
}

TEST_F(SpacePageRulesTest, TheDuplicatesTabFollowsTheSearch) {
  SpaceLensModel& lens = make();
  using S = Rules::DuplicatesState;
  EXPECT_EQ(Rules::duplicatesState(lens), S::neverSearched);
  // Runs inside the search. Before the loop delivers any progress there is a general word;
  // afterwards the step being worked on is named.
  rig.midSearch = [&] {
    EXPECT_EQ(Rules::duplicatesState(lens), S::searching);
    EXPECT_EQ(Rules::searchProgress(lens), "Looking…");
    rig.loop.run();
    EXPECT_EQ(Rules::searchProgress(lens), "Listing files");
  };
  lens.findDuplicates();
  rig.loop.run();
  // A search that ended without groups is a state of its own, apart from never having searched.
  EXPECT_EQ(Rules::duplicatesState(lens), S::noneFound);
  // The hook's expectations describe the first search and are not meant for the next one.
  rig.midSearch = nullptr;
  // The last figure of a group is what removing its extra copies frees, and the summary adds
  // those: 4'000'000 + 999 reads as 4.0 MB. Counting sizes instead would give two copies of 2.5 MB
  // and one of 1.0 MB, 6.0 MB in all.
  rig.groups = {DuplicateGroup{"h", 2'500'000, {at("a"), at("b"), at("c")}, 4'000'000},
                DuplicateGroup{"i", 1'000'000, {at("d"), at("e")}, 999}};
  lens.findDuplicates();
  rig.loop.run();
  EXPECT_EQ(Rules::duplicatesState(lens), S::found);
  EXPECT_EQ(Rules::freedSummary(lens), "4.0 MB could be freed by keeping one copy of each.");
  EXPECT_EQ(Rules::copies(lens.duplicates()->at(0)), "3 copies of 2.5 MB");
  EXPECT_EQ(Rules::copies(lens.duplicates()->at(1)), "2 copies of 1.0 MB");
  EXPECT_EQ(Rules::homeRelative(at("a"), rig.root), "~/a");
  EXPECT_EQ(Rules::homeRelative(rig.root, rig.root), rig.root) << "the home folder itself";
}

// ---- The space overview page ------------------------------------------------------------------

SpaceOverview::Entry pageRow(std::string id, std::int64_t bytes) {
  SpaceOverview::Entry entry;
  entry.id = std::move(id);
  // Read back from the entry, because `id` has been moved from on the line above.
  entry.title = entry.id;
  entry.bytes = bytes;
  return entry;
}

// Each make() takes the stored overview and the live reading separately, so a test can give both,
// one or neither.
class SpaceOverviewRulesTest : public ::testing::Test {
 protected:
  SpaceOverviewRulesTest() { L10n::setOverride(Language::english); }
  ~SpaceOverviewRulesTest() override { L10n::setOverride(std::nullopt); }
  SpaceOverviewModel& make(std::optional<SpaceOverview> overview, std::optional<DiskSpaceSnapshot> reading) {
    SpaceOverviewModel::Parts parts{loop, testing::FakeQueue::factory(loop)};
    parts.home = "/home/me";
    // A path with no file behind it: the stored overview comes through `parts.cached` instead.
    parts.cacheURL = "/nonexistent/space-overview.json";
    parts.measure = [this](const std::string&, const SpaceOverview::EntryCallback& onEntry,
                           const std::shared_ptr<ScanCancellation>& token) {
      for (const auto& entry : streamed) onEntry(entry);
      if (midway) midway();
      // Returns no rows and no capacity, so what a page shows after a stopped run comes from the
      // streamed rows and the earlier overview.
      SpaceOverview out;
      out.language = "en";
      out.cancelled = token->isCancelled();
      return out;
    };
    parts.measureSpace = [reading] { return reading; };
    std::optional<std::pair<SpaceOverview, Date>> cached;
    if (overview) cached = std::make_pair(*overview, dateFromSeconds(1'700'000'000));
    parts.cached = [cached] { return cached; };
    model = std::make_unique<SpaceOverviewModel>(std::move(parts));
    loop.run();  // the cache and the first reading come from the files' queue
    return *model;
  }
  // `used` is derived as capacity minus free, so 500 and 100 give 400; the rows are the same for
  // each overview.
  static SpaceOverview overviewOf(std::int64_t capacity, std::int64_t free, std::int64_t purgeable = 0) {
    SpaceOverview overview;
    overview.capacity = capacity;
    overview.free = free;
    overview.used = capacity - free;
    overview.purgeable = purgeable;
    overview.language = "en";
    overview.entries = {pageRow("caches", 300), pageRow("apps", 100)};
    return overview;
  }
  // The model's functions point to this fixture, so the model is declared last and destroyed
  // first.
  testing::FakeLoop loop;
  std::vector<SpaceOverview::Entry> streamed;
  std::function<void()> midway;
  std::unique_ptr<SpaceOverviewModel> model;
};

TEST_F(SpaceOverviewRulesTest, TheLiveReadingWinsForTheBarAndTheRowScale) {
  // An empty disk, 1000 of 1000 free, against a stored overview of 500 with 100 free: the result
  // shows which of the two was used.
  const DiskSpaceSnapshot reading{"1:1", 1000, 1000, dateFromSeconds(1), std::nullopt, 0};
  SpaceOverviewModel& live = make(overviewOf(500, 100, 5'000'000'000), reading);
  // The fields are capacity, free, purgeable and used. The stored 5'000'000'000 of purgeable space
  // is not mixed into the live figures.
  EXPECT_EQ(SpaceOverviewRules::capacity(live), (Overview{1000, 1000, 0, 0}));
  // Nothing is used here, and the rows' bars are divided by this scale.
  EXPECT_EQ(SpaceOverviewRules::rowScale(live), 1) << "never 0";
  EXPECT_EQ(SpaceOverviewRules::capacity(make(overviewOf(500, 100, 7), std::nullopt)),
            (Overview{500, 100, 7, 400}));
  EXPECT_EQ(SpaceOverviewRules::rowScale(*model), 400);
  // df's figures: the administrator's reserve (50 here) is neither used nor free.
  const DiskSpaceSnapshot reserved{"1:1", 1000, 100, dateFromSeconds(1), std::nullopt, 850};
  // The scale takes the reading's own used figure, 850, and not 1000 - 100 = 900, which would
  // count the reserve as used.
  EXPECT_EQ(SpaceOverviewRules::rowScale(make(std::nullopt, reserved)), 850);
  EXPECT_FALSE(SpaceOverviewRules::capacity(make(std::nullopt, std::nullopt)));
  EXPECT_EQ(SpaceOverviewRules::rowScale(*model), 1) << "no rows either";
}

TEST_F(SpaceOverviewRulesTest, TheCapacityBarColoursByStrictThresholds) {
  EXPECT_EQ(SpaceOverviewRules::usedFraction({0, 0, 0, 0}), 0);
  // More free than the whole capacity gives 0 and not a negative share.
  EXPECT_EQ(SpaceOverviewRules::usedFraction({100, 150, 0, 0}), 0);
  // 850 used out of the 950 that are either used or free; the 50 in reserve stay out of the
  // division.
  EXPECT_DOUBLE_EQ(SpaceOverviewRules::usedFraction({1000, 100, 0, 850}), 850.0 / 950.0) << "df's Use%";
  EXPECT_EQ(SpaceOverviewRules::capacityCaption({1'000'000'000'000, 100'000'000'000, 0, 850'000'000'000}),
            "850 GB used of 1.0 TB · 100 GB free");
  // Exactly 0.95 is still orange and the smallest step above it is red; in the same way 0.85 still
  // has the accent colour.
  EXPECT_EQ(SpaceOverviewRules::usedColor(0.95), Palette::orange);
  EXPECT_EQ(SpaceOverviewRules::usedColor(0.9500001), Palette::red);
  EXPECT_EQ(SpaceOverviewRules::usedColor(0.85), Palette::accent);
  // Purgeable space of exactly 1 GB is not mentioned; one byte more, in the next case, adds the
  // sentence about macOS.
  EXPECT_EQ(
      SpaceOverviewRules::capacityCaption({500'000'000'000, 100'000'000'000, 1'000'000'000, 400'000'000'000}),
      "400 GB used of 500 GB · 100 GB free");
  EXPECT_EQ(
      SpaceOverviewRules::capacityCaption({500'000'000'000, 100'000'000'000, 1'000'000'001, 400'000'000'000}),
      "400 GB used of 500 GB · 100 GB free · 1.0 GB more can be freed by macOS on demand");
}

TEST_F(SpaceOverviewRulesTest, RowsShowLowerBoundsLocationsAndRoutes) {
  // The width is held between 2 and the full 300: 0 bytes still give a sliver, five times the
  // scale fills the bar, and a scale of 0 fills it as well instead of failing.
  EXPECT_EQ(SpaceOverviewRules::rowBarWidth(0, 100, 300), 2);
  EXPECT_EQ(SpaceOverviewRules::rowBarWidth(500, 100, 300), 300);
  EXPECT_EQ(SpaceOverviewRules::rowBarWidth(50, 0, 300), 300);
  SpaceOverview::Entry entry = pageRow("caches", 2'500'000);
  EXPECT_EQ(SpaceOverviewRules::size(entry), (SpaceOverviewRules::Size{"2.5 MB", false}));
  EXPECT_FALSE(SpaceOverviewRules::locationsCaption(entry));
  // An entry known to be incomplete has its size worded as a lower bound, and the second field of
  // Size reports that to the page.
  entry.complete = false;
  entry.measuredLocations = 3;
  EXPECT_EQ(SpaceOverviewRules::size(entry), (SpaceOverviewRules::Size{"at least 2.5 MB", true}));
  EXPECT_FALSE(SpaceOverviewRules::locationsCaption(entry)) << "only one of the two counts";
  entry.totalLocations = 7;
  EXPECT_EQ(SpaceOverviewRules::locationsCaption(entry), "3 of 7 locations measured");
  // Without children there is nothing to unfold, so a dot stands in for the arrow even when the
  // row is expanded.
  EXPECT_EQ(SpaceOverviewRules::chevron(entry, true), "circle.fill");
  entry.children = {pageRow("child", 1)};
  EXPECT_EQ(SpaceOverviewRules::chevron(entry, true), "chevron.down");
  EXPECT_EQ(SpaceOverviewRules::chevron(entry, false), "chevron.right");

  // The text's beginning decides whether it is shown as a command. Case matters, so "Brew" fails,
  // and a bare "xcrun" with nothing after it fails too.
  EXPECT_TRUE(SpaceOverviewRules::isCommand("brew cleanup"));
  EXPECT_TRUE(SpaceOverviewRules::isCommand("sudo apt-get clean"));
  EXPECT_TRUE(SpaceOverviewRules::isCommand("flatpak uninstall --unused"));
  EXPECT_FALSE(SpaceOverviewRules::isCommand("Brew cleanup"));
  EXPECT_FALSE(SpaceOverviewRules::isCommand("xcrun"));
  EXPECT_EQ(SpaceOverviewRules::actionText("Empty the Trash"), "→ Empty the Trash");

  using R = SpaceOverviewRules::Route;
  EXPECT_EQ(SpaceOverviewRules::cleanupRoute("projects"),
            (R{"Scan build artifacts", CleanCategory::projects}));
  EXPECT_EQ(SpaceOverviewRules::cleanupRoute("simulator-runtimes"),
            (R{"Review Xcode cleanup", CleanCategory::xcode}));
  // A route without a category: it leads to the cleanup in general, not to one part of it.
  EXPECT_EQ(SpaceOverviewRules::cleanupRoute("other"), (R{"Find cleanup candidates", std::nullopt}));
  EXPECT_FALSE(SpaceOverviewRules::cleanupRoute("apps"));
  // Ids are compared exactly; the lower-case form of the same word has a route above.
  EXPECT_FALSE(SpaceOverviewRules::cleanupRoute("Projects"));
}

TEST_F(SpaceOverviewRulesTest, NotesAndPlaceholdersFollowTheModelsState) {
  using P = SpaceOverviewRules::Placeholder;
  SpaceOverview counted = overviewOf(1000, 100);
  // Set to 0, which still produces the note with "0 B": what counts is that a value is present,
  // not that it is above zero.
  counted.overcounted = 0;
  counted.unreadable = std::vector<std::string>{"/a", "/b"};
  SpaceOverviewModel& space = make(counted, std::nullopt);
  // The rules take the wording of dates from the caller, so this test does not depend on a clock.
  const auto when = [](Date) { return std::string("yesterday"); };
  EXPECT_EQ(SpaceOverviewRules::subtitle(space, when), "measured yesterday");
  EXPECT_EQ(SpaceOverviewRules::overcountNote(space)->substr(0, 26), "The headings add up to 0 B");
  EXPECT_EQ(SpaceOverviewRules::unreadableNote(space),
            "2 locations could not be read. Results may be incomplete.");
  EXPECT_FALSE(SpaceOverviewRules::refreshNote(space));
  streamed = {pageRow("caches", 50), pageRow("apps", 60)};
  // caches brings 4 measured locations and apps, having no count, stands for 1, which makes the 5
  // places expected below.
  streamed[0].measuredLocations = 4;
  midway = [&] {
    loop.run();
    EXPECT_EQ(SpaceOverviewRules::subtitle(space, when), "measuring… 5 places so far");
    EXPECT_TRUE(SpaceOverviewRules::refreshNote(space));
    EXPECT_FALSE(SpaceOverviewRules::overcountNote(space)) << "never while measuring";
    // What could not be read still applies to the earlier rows on show, so this note stays during
    // a measurement while the one on overcounting goes.
    EXPECT_TRUE(SpaceOverviewRules::unreadableNote(space));
    space.stop();
  };
  space.measure();
  loop.run();
  EXPECT_EQ(SpaceOverviewRules::stoppedNote(space),
            "Measurement stopped. Unchanged categories keep previous results; updated categories count only "
            "completed folders.");
  // The earlier rows remain on show after the stop, so the list needs no placeholder.
  EXPECT_EQ(SpaceOverviewRules::placeholder(space), P::none);

  // This replaces the model that `space` refers to, so `space` is not used from here on.
  SpaceOverviewModel& empty = make(std::nullopt, std::nullopt);
  EXPECT_EQ(SpaceOverviewRules::subtitle(empty, when), "");
  EXPECT_EQ(SpaceOverviewRules::placeholder(empty), P::measuring) << "an empty list, measuring or not";
  streamed.clear();
  // Set before the next run, since the old hook still refers to the model that is gone. With
  // `streamed` empty as well, the run ends without a single row.
  midway = [&] { empty.stop(); };
  empty.measure();
  loop.run();
  EXPECT_EQ(SpaceOverviewRules::placeholder(empty), P::nothingFinished);
  // Without earlier results there is nothing the categories could have kept, so the note drops
  // that sentence and speaks of lower bounds.
  EXPECT_EQ(
      SpaceOverviewRules::stoppedNote(empty),
      "Measurement stopped. Only completed folders are counted; unfinished categories show a lower bound.");
}

}  // namespace
}  // namespace ostrel
