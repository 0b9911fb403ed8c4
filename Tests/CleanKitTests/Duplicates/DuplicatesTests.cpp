#include "CleanKit/Duplicates/Duplicates.h"

#include "AgentCore/Text/Sha256.h"

#include "../CountdownToken.h"
#include "../TempTree.h"
#include "OstrelL10n/L10n.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>

namespace ostrel {
namespace {

using testing::TempTree;

std::string bytes(std::size_t size, char fill, std::size_t markAt = std::string::npos, char mark = '!') {
  std::string text(size, fill);
  if (markAt < size) text[markAt] = mark;
  return text;
}

std::vector<DuplicateGroup> find(const std::vector<std::string>& roots, std::int64_t minimum = 1) {
  return Duplicates::find(roots, minimum, std::make_shared<ScanCancellation>());
}

TEST(Duplicates, FindsCopiesByContentOldestFirst) {
  TempTree tree;
  const std::string documents = tree.file("Documents/report.pdf", bytes(2'000'000, 'r'));
  const std::string downloads = tree.file("Downloads/report (1).pdf", bytes(2'000'000, 'r'));
  TempTree::setTime(documents, 1'600'000'000);
  TempTree::setTime(downloads, 1'700'000'000);
  // Same size and name as the copies elsewhere, different contents: no group.
  tree.file("Other/report.pdf", bytes(2'000'000, 'r', 1'000'000));
  tree.file("Other/x", bytes(10, 'q'));
  tree.file("Other2/x", bytes(10, 'w'));

  const auto groups =
      find({tree.path("Documents"), tree.path("Downloads"), tree.path("Other"), tree.path("Other2")});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].paths, (std::vector<std::string>{documents, downloads}));
  EXPECT_EQ(groups[0].size, 2'000'000);
  EXPECT_GE(groups[0].reclaimable, 2'000'000);
  EXPECT_EQ(groups[0].hash.size(), 64u);
  EXPECT_EQ(nlohmann::json(groups[0]).size(), 4u);
  EXPECT_EQ(nlohmann::json(groups[0]).get<DuplicateGroup>(), groups[0]);
}

TEST(Duplicates, ComparesTheMiddleWhenHeadAndTailAgree) {
  TempTree tree;
  const std::size_t size = 300 * 1024;
  tree.file("a", bytes(size, 'm', 150'000, '1'));
  tree.file("b", bytes(size, 'm', 150'000, '2'));
  EXPECT_TRUE(find({tree.root()}).empty());
  // Exactly at the boundaries of the head and tail blocks.
  for (const std::size_t length : {60 * 1024, 100 * 1024, 131'072, 131'073}) {
    TempTree sized;
    sized.file("a", bytes(length, 's'));
    sized.file("b", bytes(length, 's'));
    sized.file("c", bytes(length, 's', length - 1));
    const auto groups = find({sized.root()});
    ASSERT_EQ(groups.size(), 1u) << length;
    EXPECT_EQ(groups[0].paths.size(), 2u) << length;
  }
}

// Files alike but for one byte, wherever it lies (the first byte, the middle, the last, just before
// and at the start of the last 4 KiB, inside the last 64 KiB), around the sizes where the stages
// change: a file of up to 4 KiB is read once, larger ones have their head and (above 128 KiB)
// their end compared before they are hashed whole.
TEST(Duplicates, FilesDifferingInOneByteAnywhereAreNoCopies) {
  for (const std::size_t size :
       {std::size_t{4096}, std::size_t{4097}, std::size_t{131'073}, std::size_t{1'000'000}}) {
    for (const std::size_t back :
         {size, size / 2, std::size_t{1}, std::size_t{4097}, std::size_t{4096}, std::size_t{30'000}}) {
      if (back > size) continue;
      const std::size_t at = size - back;
      TempTree tree;
      const std::string contents = bytes(size, 'z');
      const std::string a = tree.file("a", contents);
      const std::string b = tree.file("b", contents);
      tree.file("c", bytes(size, 'z', at));
      TempTree::setTime(a, 1'600'000'000);
      TempTree::setTime(b, 1'700'000'000);
      const auto groups = find({tree.root()});
      ASSERT_EQ(groups.size(), 1u) << size << " bytes, differing at " << at;
      EXPECT_EQ(groups[0].paths, (std::vector<std::string>{a, b})) << size << " bytes, differing at " << at;
      EXPECT_EQ(groups[0].hash, Sha256::hex(contents)) << size;
      struct stat status {};
      ASSERT_EQ(::stat(b.c_str(), &status), 0);
      EXPECT_EQ(groups[0].reclaimable, static_cast<std::int64_t>(status.st_blocks) * 512) << size;
    }
  }
}

// Several contents of one size, with equal bytes to reclaim, come in the order of their quick key
// (SHA-256 of the first and last 64 KiB, of all of a smaller file), then of their contents hash.
TEST(Duplicates, ContentsOfOneSizeGoByQuickKeyThenHash) {
  const auto quickKey = [](const std::string& contents) {
    if (contents.size() <= 65536) return Sha256::hex(contents);
    if (contents.size() <= 131'072) return Sha256::hex(contents.substr(0, 65536));
    return Sha256::hex(contents.substr(0, 65536) + contents.substr(contents.size() - 65536));
  };
  for (const std::size_t size : {std::size_t{3000}, std::size_t{100'000}, std::size_t{300'000}}) {
    TempTree tree;
    // Two contents differ inside the first 64 KiB (past the first 4 KiB), three only in the
    // middle: above 128 KiB those three share their quick key, and their hashes decide.
    std::vector<std::string> contents;
    for (const std::size_t at :
         {std::min<std::size_t>(size - 1, 10'000), std::min<std::size_t>(size - 2, 20'000)})
      contents.push_back(bytes(size, 'q', at));
    for (const char mark : {'1', '2', '3'}) contents.push_back(bytes(size, 'q', size / 2, mark));
    for (std::size_t c = 0; c < contents.size(); ++c) {
      for (const char* copy : {"x", "y"}) {
        TempTree::setTime(tree.file(std::to_string(c) + copy, contents[c]), 1'650'000'000);
      }
    }
    std::sort(contents.begin(), contents.end(), [&](const std::string& a, const std::string& b) {
      return std::make_tuple(quickKey(a), Sha256::hex(a)) < std::make_tuple(quickKey(b), Sha256::hex(b));
    });
    const auto groups = find({tree.root()});
    ASSERT_EQ(groups.size(), contents.size()) << size;
    for (std::size_t g = 0; g < groups.size(); ++g)
      EXPECT_EQ(groups[g].hash, Sha256::hex(contents[g])) << size;
  }
}

// The groups as their hashes and the names of their copies, in the order found.
std::vector<std::pair<std::string, std::set<std::string>>> hashesAndNames(const std::vector<DuplicateGroup>& groups) {
  std::vector<std::pair<std::string, std::set<std::string>>> result;
  for (const DuplicateGroup& group : groups) {
    std::set<std::string> names;
    for (const std::string& path : group.paths) names.insert(std::filesystem::path(path).filename());
    result.emplace_back(group.hash, std::move(names));
  }
  return result;
}

// Copies of one size that agree in the blocks the first stage reads are read side by side in full:
// three copies of one contents, two of another that differs from it in one byte only, and one
// differing there alone make two groups, each with the hash of its own contents, wherever the byte
// lies (the last one the first stage leaves unread, the middle, both sides of a block's edge).
TEST(Duplicates, AlikeCopiesSplitWhereTheyDiffer) {
  struct Case {
    std::size_t size;
    std::size_t at;
  };
  for (const Case c : {Case{70'000, 69'999}, Case{70'000, 65'535}, Case{70'000, 65'536},
                       Case{3'000'000, 3'000'000 - 4097}, Case{3'000'000, 1'500'000}, Case{3'000'000, 327'679},
                       Case{3'000'000, 327'680}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, differing at " + std::to_string(c.at));
    TempTree tree;
    const std::string first = bytes(c.size, 'g');
    const std::string second = bytes(c.size, 'g', c.at, '1');
    for (const char* name : {"a1", "a2", "a3"}) tree.file(name, first);
    for (const char* name : {"b1", "b2"}) tree.file(name, second);
    tree.file("c", bytes(c.size, 'g', c.at, '2'));
    EXPECT_EQ(hashesAndNames(find({tree.root()})),
              (std::vector<std::pair<std::string, std::set<std::string>>>{
                  {Sha256::hex(first), {"a1", "a2", "a3"}}, {Sha256::hex(second), {"b1", "b2"}}}));
  }
}

// More alike files than the comparison holds open at once are compared in parts, whose contents are
// joined by their hashes: no copy is lost because its twin fell into another part.
TEST(Duplicates, ManyAlikeFilesAreComparedInPartsAndJoined) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 32);  // a part of 2 to 8 files, by the cores
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  TempTree tree;
  const std::string first = bytes(200'000, 'p');
  const std::string second = bytes(200'000, 'p', 100'000);
  std::set<std::string> firsts, seconds;
  for (int i = 0; i < 9; ++i) firsts.insert(std::filesystem::path(tree.file("a" + std::to_string(i), first)).filename());
  for (int i = 0; i < 3; ++i)
    seconds.insert(std::filesystem::path(tree.file("b" + std::to_string(i), second)).filename());
  tree.file("c", bytes(200'000, 'p', 100'000, '?'));
  const auto groups = find({tree.root()});
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(hashesAndNames(groups), (std::vector<std::pair<std::string, std::set<std::string>>>{
                                        {Sha256::hex(first), firsts}, {Sha256::hex(second), seconds}}));
}

// Copies that change after the first stage compared them and before they are read in full (here, on
// the "Comparing contents" report, which comes between the two): a copy changed, shortened,
// lengthened or replaced by something that cannot be read as a file drops out and the others keep
// their group; copies that all grew alike no longer have the size they were listed with and form
// no group.
TEST(Duplicates, CopiesChangedWhileComparedDropOut) {
  L10n::setOverride(Language::english);
  const std::size_t size = 200'000;
  const std::string contents = bytes(size, 'k');
  struct Case {
    const char* name;
    std::function<void(const std::string& changed, const TempTree& tree)> change;
    bool othersKeepTheirGroup;
  };
  const std::vector<Case> cases = {
      {"a byte changed", [&](const std::string& path, const TempTree&) {
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).seekp(150'000).put('#');
       }, true},
      {"shortened", [&](const std::string& path, const TempTree&) { ASSERT_EQ(::truncate(path.c_str(), 150'000), 0); },
       true},
      {"lengthened", [&](const std::string& path, const TempTree&) { std::ofstream(path, std::ios::app) << "more"; },
       true},
      {"a folder now", [&](const std::string& path, const TempTree&) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);  // opens, but reading it fails
       }, true},
      {"all lengthened alike", [&](const std::string&, const TempTree& tree) {
         for (const char* name : {"a", "b", "c"}) std::ofstream(tree.path(name), std::ios::app) << "more";
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (const char* name : {"a", "b", "c"}) tree.file(name, contents);
    bool changed = false;
    const auto change = [&](const Duplicates::Progress& progress) {
      if (progress.stage != "Comparing contents" || changed) return;
      changed = true;
      c.change(tree.path("b"), tree);
    };
    const auto groups = Duplicates::find({tree.root()}, 1, std::make_shared<ScanCancellation>(), change);
    ASSERT_TRUE(changed);
    if (c.othersKeepTheirGroup) {
      EXPECT_EQ(hashesAndNames(groups), (std::vector<std::pair<std::string, std::set<std::string>>>{
                                            {Sha256::hex(contents), {"a", "c"}}}));
    } else {
      EXPECT_TRUE(groups.empty()) << groups.front().hash;
    }
  }
  L10n::setOverride(std::nullopt);
}

// More small files than the first stage keeps the contents of: those of a larger size come first,
// so the copies of a smaller size are read again when compared, and a copy changed or lengthened
// since the first stage drops out there.
TEST(Duplicates, SmallCopiesReadAgainAreComparedAsTheyAreNow) {
  L10n::setOverride(Language::english);
  TempTree tree;
  for (std::size_t i = 0; i < 2100; ++i) {  // 8.6 MB
    std::string unique = bytes(4096, 'u');
    const std::string number = std::to_string(i);
    unique.replace(0, number.size(), number);
    tree.file("f/" + number, unique);
  }
  const std::size_t size = 4000;
  const std::string kept = bytes(size, 'a');
  for (const char* name : {"a1", "a2"}) tree.file("f/" + std::string(name), kept);
  for (const char* name : {"b1", "b2"}) tree.file("f/" + std::string(name), bytes(size, 'b'));
  for (const char* name : {"c1", "c2"}) tree.file("f/" + std::string(name), bytes(size, 'c'));
  bool changed = false;
  const auto change = [&](const Duplicates::Progress& progress) {
    if (progress.stage != "Comparing contents" || changed) return;
    changed = true;
    std::ofstream(tree.path("f/b2"), std::ios::app) << "more";
    std::fstream(tree.path("f/c2"), std::ios::in | std::ios::out | std::ios::binary).seekp(3999).put('#');
  };
  const auto groups = Duplicates::find({tree.root()}, 1, std::make_shared<ScanCancellation>(), change);
  ASSERT_TRUE(changed);
  EXPECT_EQ(hashesAndNames(groups),
            (std::vector<std::pair<std::string, std::set<std::string>>>{{Sha256::hex(kept), {"a1", "a2"}}}));
  L10n::setOverride(std::nullopt);
}

// Writes `contents` to `path` as a sparse file: a hole wherever it holds 64 KiB of zeros, except in
// the ranges of `written`, whose zeros are written out.
void writeSparse(const std::string& path, const std::string& contents,
                 const std::vector<std::pair<std::size_t, std::size_t>>& written = {}) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(contents.size())), 0);
  constexpr std::size_t chunk = 65536;
  for (std::size_t at = 0; at < contents.size(); at += chunk) {
    const std::size_t length = std::min(chunk, contents.size() - at);
    const bool zero = std::all_of(contents.begin() + static_cast<std::ptrdiff_t>(at),
                                  contents.begin() + static_cast<std::ptrdiff_t>(at + length),
                                  [](char c) { return c == 0; });
    const bool forced = std::any_of(written.begin(), written.end(),
                                    [&](const auto& range) { return at < range.second && range.first < at + length; });
    if (zero && !forced) continue;
    ASSERT_EQ(::pwrite(fd, contents.data() + at, length, static_cast<off_t>(at)), static_cast<ssize_t>(length));
  }
  ASSERT_EQ(::close(fd), 0);
}

// Files with holes are compared by what they read: a hole is equal to written zeros wherever either
// lies, and a byte that differs after a hole, inside another copy's hole or at the very end still
// tells them apart. The groups' hashes are the SHA-256 of all of their contents, zeros included.
TEST(Duplicates, SparseFilesAreComparedByContentsNotByHoles) {
  const std::size_t size = 6 * 1024 * 1024 + 12'345;
  std::string contents(size, '\0');
  for (std::size_t at = 0; at < 70'000; ++at) contents[at] = static_cast<char>('a' + at % 23);
  for (std::size_t at = 3'000'000; at < 3'010'000; ++at) contents[at] = static_cast<char>('k' + at % 7);
  for (std::size_t at = size - 5000; at < size; ++at) contents[at] = static_cast<char>('t' + at % 5);
  std::string lastByte = contents;
  lastByte[size - 1] = '#';
  std::string inHole = contents;
  inHole[5'000'000] = '#';
  std::string afterHole = contents;
  afterHole[3'000'000] = '#';

  TempTree tree;
  writeSparse(tree.path("sparse"), contents);
  writeSparse(tree.path("written"), contents, {{0, size}});                          // no holes at all
  writeSparse(tree.path("some zeros written"), contents, {{1'000'000, 2'000'000}, {4'500'000, 4'600'000}});
  writeSparse(tree.path("last byte"), lastByte);
  writeSparse(tree.path("last byte, written"), lastByte, {{0, size}});
  writeSparse(tree.path("in the hole"), inHole);
  writeSparse(tree.path("after the hole"), afterHole);
  struct stat status {};
  ASSERT_EQ(::stat(tree.path("sparse").c_str(), &status), 0);
  if (status.st_blocks * 512 >= static_cast<off_t>(size)) GTEST_SKIP() << "this volume keeps no holes";

  EXPECT_EQ(hashesAndNames(find({tree.root()})),
            (std::vector<std::pair<std::string, std::set<std::string>>>{
                {Sha256::hex(contents), {"sparse", "written", "some zeros written"}},
                {Sha256::hex(lastByte), {"last byte", "last byte, written"}}}));
}

// A copy with holes that is shortened after the listing ends early, even where all it lost was a
// hole: it is no copy of the files that still have zeros there.
TEST(Duplicates, ASparseCopyShortenedWhileComparedDropsOut) {
  L10n::setOverride(Language::english);
  const std::size_t size = 8 * 1024 * 1024;
  std::string contents(size, '\0');
  for (std::size_t at = 0; at < 100'000; ++at) contents[at] = static_cast<char>('a' + at % 19);
  TempTree tree;
  for (const char* name : {"a", "b", "c"}) writeSparse(tree.path(name), contents);
  bool changed = false;
  const auto shorten = [&](const Duplicates::Progress& progress) {
    if (progress.stage != "Comparing contents" || changed) return;
    changed = true;
    ASSERT_EQ(::truncate(tree.path("b").c_str(), 4 * 1024 * 1024), 0);  // what is cut off held zeros
  };
  const auto groups = Duplicates::find({tree.root()}, 1, std::make_shared<ScanCancellation>(), shorten);
  L10n::setOverride(std::nullopt);
  ASSERT_TRUE(changed);
  EXPECT_EQ(hashesAndNames(groups),
            (std::vector<std::pair<std::string, std::set<std::string>>>{{Sha256::hex(contents), {"a", "c"}}}));
}

// Files of up to 64 KiB are compared by their first 64 KiB alone, which is all of them only while
// they keep the size they were listed with.
TEST(Duplicates, FilesThatGrewAfterTheListingAreNotTakenForCopies) {
  TempTree tree;
  const std::string a = tree.file("a", bytes(1000, 'd'));
  const std::string b = tree.file("b", bytes(1000, 'd'));
  // 500 files in all, so the listing's one progress report comes after every file was listed.
  for (std::size_t i = 1; i <= 498; ++i) tree.file("filler/" + std::to_string(i), bytes(i, 'f'));
  int reports = 0;
  const auto grow = [&](const Duplicates::Progress& progress) {
    if (progress.total != 0) return;  // comparing, no longer listing
    // Both grow alike past 64 KiB, but their ends differ.
    std::ofstream(a, std::ios::app) << bytes(70'000, 'e');
    std::ofstream(b, std::ios::app) << bytes(70'000, 'e', 69'999);
    ++reports;
  };
  const auto groups = Duplicates::find({tree.root()}, 1, std::make_shared<ScanCancellation>(), grow);
  ASSERT_EQ(reports, 1);
  for (const DuplicateGroup& group : groups) {
    EXPECT_TRUE(std::find(group.paths.begin(), group.paths.end(), a) == group.paths.end())
        << "grouped as " << group.size << "-byte copies";
  }
}

TEST(Duplicates, SkipsLinksHardLinksBundlesAndSmallFiles) {
  TempTree tree;
  const std::string original = tree.file("r/original", bytes(5000, 'o'));
  ASSERT_EQ(::link(original.c_str(), tree.path("r/hardlink").c_str()), 0);
  tree.link("r/symlink", original);
  tree.file("r/node_modules/pkg/original", bytes(5000, 'o'));
  tree.file("r/Library/original", bytes(5000, 'o'));
  tree.file("r/Tool.APP/original", bytes(5000, 'o'));
  tree.file("r/small-a", bytes(99, 's'));
  tree.file("r/small-b", bytes(99, 's'));
  EXPECT_TRUE(find({tree.path("r"), tree.path("r"), tree.path("r/../r")}, 100).empty());

  const std::string lower = tree.file("r/library/copy", bytes(5000, 'o'));
  const std::string exact = tree.file("r/a.dmg", bytes(100, 's'));
  tree.file("r/b.dmg", bytes(100, 's'));
  const auto groups = find({tree.path("r")}, 100);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size, 5000) << "larger reclaimable first";
  EXPECT_EQ(groups[1].size, 100)
      << "a file of exactly the minimum counts; files named like bundles are files";
}

TEST(Duplicates, EqualDatesPutTheShorterPathFirst) {
  TempTree tree;
  const std::string longer = tree.file("bb/copy", bytes(3000, 'e'));
  const std::string shorter = tree.file("a/copy", bytes(3000, 'e'));
  const std::string sameLength = tree.file("c/copy", bytes(3000, 'e'));
  for (const auto& path : {longer, shorter, sameLength}) TempTree::setTime(path, 1'650'000'000);
  const auto groups = find({tree.root()});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].paths, (std::vector<std::string>{shorter, sameLength, longer}));
}

// Length is counted in characters as the user reads them, not in bytes: "é" is one, whether it is
// written as one code point (two bytes) or as "e" and a combining accent (three bytes); equal
// lengths then go by the text.
TEST(Duplicates, EqualDatesCountPathLengthInCharacters) {
  TempTree tree;
  const std::string plain = tree.file("ab/copy", bytes(3000, 'e'));
  const std::string composed = tree.file("\xC3\xA9/copy", bytes(3000, 'e'));
  const std::string decomposed = tree.file("e\xCC\x81/copy", bytes(3000, 'e'));
  for (const auto& path : {plain, composed, decomposed}) TempTree::setTime(path, 1'650'000'000);
  const auto groups = find({tree.root()});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].paths, (std::vector<std::string>{decomposed, composed, plain}));
}

TEST(Duplicates, ProgressAndCancellation) {
  L10n::setOverride(Language::english);
  TempTree tree;
  for (int i = 0; i < 1234; ++i)
    tree.file("many/" + std::to_string(i), std::string(static_cast<size_t>(i % 600 + 1), 'x'));
  std::vector<Duplicates::Progress> reports;
  const auto groups =
      Duplicates::find({tree.path("many")}, 1, std::make_shared<ScanCancellation>(),
                       [&](const Duplicates::Progress& progress) { reports.push_back(progress); });
  EXPECT_FALSE(groups.empty());
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0].stage, "Listing files");
  EXPECT_EQ(reports[0].done, 500);
  EXPECT_EQ(reports[1].done, 1000);
  EXPECT_EQ(reports[1].total, 0);
  EXPECT_EQ(reports[2].stage, "Comparing contents");
  EXPECT_EQ(reports.back().done, reports.back().total);

  EXPECT_TRUE(
      Duplicates::find({tree.path("many")}, 1, std::make_shared<testing::CountdownToken>(300)).empty())
      << "cancelled while listing";
  const auto partial =
      Duplicates::find({tree.path("many")}, 1, std::make_shared<testing::CountdownToken>(1234 + 2 + 10));
  EXPECT_LT(partial.size(), groups.size()) << "cancelled while comparing: the groups built so far";

  std::vector<Duplicates::Progress> none;
  EXPECT_TRUE(Duplicates::find({tree.path("many/0"), tree.path("missing")}, 1,
                               std::make_shared<ScanCancellation>(),
                               [&](const Duplicates::Progress& progress) { none.push_back(progress); })
                  .empty());
  EXPECT_TRUE(none.empty());
  L10n::setOverride(std::nullopt);
}

}  // namespace
}  // namespace ostrel
