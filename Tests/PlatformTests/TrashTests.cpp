#include "Platform/GioTrash.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include "Support/FakeTrash.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// GIO reads XDG_DATA_HOME once per process, on first use: point it into a temporary folder
// before any test runs, so the real Trash is never touched even if a move went astray.
struct TrashFolder {
  TrashFolder() { ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1); }
  TemporaryFolder folder{"platform-trash"};
  std::string root = fs::canonical(folder.path()).string();
};
TrashFolder trashFolder;

std::string write(const std::string& path, const std::string& contents) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << contents;
  return path;
}

std::string readAll(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The Trash is the one of the home folder in use, never the login's ($HOME, XDG_DATA_HOME).
TEST(GioTrash, MovesItemsAndLinksThemselvesIntoTheTrashOfTheHomeInUse) {
  const std::string home = trashFolder.root + "/home";
  fs::create_directories(home);
  SystemPaths::Scope scope({.home = home});
  GioTrash trash;
  const UserFiles files(home);
  const std::string can = home + "/.local/share/Trash";
  const std::string file = write(home + "/work/My Notes.txt", "r");
  EXPECT_EQ(trash.moveToTrash(file, files), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  const std::string trashed = can + "/files/My Notes.txt";
  EXPECT_EQ(readAll(trashed), "r");
  const std::string record = readAll(can + "/info/My Notes.txt.trashinfo");
  EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + home + "/work/My%20Notes.txt\nDeletionDate=20"))
      << record;
  EXPECT_FALSE(fs::exists(trashFolder.root + "/data/Trash/files/My Notes.txt"));
  EXPECT_TRUE(trash.contains(trashed, files));
  EXPECT_FALSE(trash.contains(can, files));
  EXPECT_FALSE(trash.contains(trashFolder.root + "/data/Trash/files/My Notes.txt", files));
  EXPECT_FALSE(trash.contains(home + "/work/My Notes.txt", files));

  // A second item of the same name keeps the first.
  EXPECT_EQ(trash.moveToTrash(write(home + "/other/My Notes.txt", "second"), files), std::nullopt);
  EXPECT_EQ(readAll(trashed), "r");
  EXPECT_EQ(readAll(can + "/files/My Notes.txt.2"), "second");
  EXPECT_NE(readAll(can + "/info/My Notes.txt.2.trashinfo").find("Path=" + home + "/other/My%20Notes.txt"),
            std::string::npos);

  // Per-volume cans count at a volume's top only; a folder of that name elsewhere is the user's.
  const std::string uid = std::to_string(::getuid());
  EXPECT_TRUE(trash.contains("/.Trash-" + uid + "/files/old.txt", files));
  const std::string ownFolder = write(home + "/work/.Trash-" + uid + "/files/notes.txt", "n");
  EXPECT_FALSE(trash.contains(ownFolder, files));
  EXPECT_FALSE(trash.contains(home + "/work/.Trash/" + uid + "/files/notes.txt", files));

  const std::string target = write(home + "/work/target", "t");
  const std::string link = home + "/work/link";
  fs::create_symlink(target, link);
  EXPECT_EQ(trash.moveToTrash(link, files), std::nullopt);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(can + "/files/link"));

  EXPECT_NE(trash.moveToTrash(home + "/work/missing", files), std::nullopt);
}

// A name of 246 to 255 bytes leaves no room for ".trashinfo" in its record's name: the item is
// still trashed, under a shorter name in the Trash (whole UTF-8 characters only), and its record
// keeps the whole original path.
TEST(GioTrash, ANameTooLongForItsRecordIsShortenedInTheTrashOnly) {
  const std::string home = trashFolder.root + "/long-names";
  fs::create_directories(home);
  SystemPaths::Scope scope({.home = home});
  GioTrash trash;
  const UserFiles files(home);
  const std::string can = home + "/.local/share/Trash";
  std::string accented;
  while (accented.size() < 250) accented += "\xC3\xA9";  // é, two bytes each
  std::string escaped;
  for (std::size_t i = 0; i < accented.size(); i += 2) escaped += "%C3%A9";

  struct Case {
    std::string name;
    std::string folder;
    std::string inTrash;
    std::string pathInRecord;
  };
  for (const auto& [name, folder, inTrash, pathInRecord] : {
           Case{std::string(246, 'a'), "one", std::string(245, 'a'), std::string(246, 'a')},
           Case{std::string(255, 'b'), "one", std::string(245, 'b'), std::string(255, 'b')},
           Case{std::string(255, 'b'), "two", std::string(243, 'b') + ".2", std::string(255, 'b')},
           Case{accented, "one", accented.substr(0, 244), escaped},
       }) {
    SCOPED_TRACE(name.size());
    const std::string item = write(home + "/" + folder + "/" + name, folder);
    ASSERT_EQ(trash.moveToTrash(item, files), std::nullopt);
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(readAll(can + "/files/" + inTrash), folder);
    const std::string record = readAll(can + "/info/" + inTrash + ".trashinfo");
    EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + home + "/" + folder + "/" + pathInRecord + "\n"))
        << record;
  }
}

// A network mount whose server stopped answering sits in the Trash under a name, without its
// record. An item of that name goes in beside it ("report.2"), and the mount is asked nothing:
// the move would otherwise wait for ever, and whoever waits for the move with it.
TEST(GioTrash, ANameTakenByAMountInTheTrashIsToldByTheMountTable) {
  const std::string home = trashFolder.root + "/mounted";
  const std::string can = home + "/.local/share/Trash";
  fs::create_directories(can + "/files/report");
  fs::create_directories(can + "/info");
  const std::string item = write(home + "/work/report", "r");
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    auto made = testing::StuckMount::mount(can + "/files/report");
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    SystemPaths::Scope scope({.home = home});
    GioTrash trash;
    const UserFiles files(home);
    std::optional<std::string> failed;
    if (const std::string asked =
            testing::askedWhile(*std::get<0>(made), [&] { failed = trash.moveToTrash(item, files); });
        !asked.empty())
      return "the move asked the stuck mount: " + asked;
    if (failed) return "the move failed: " + *failed;
    if (readAll(can + "/files/report.2") != "r" || !fs::exists(can + "/info/report.2.trashinfo"))
      return "the item is not beside the mount";
    return "";
  });
  testing::expectOutcome(outcome);
}

// A cache folder on a tmpfs: GIO takes nothing from it ("Trashing on system internal mounts is
// not supported"), and accepts() says so before any move; the home's own disk is accepted.
TEST(GioTrash, TellsBeforeAMoveThatItTakesNothingFromATmpfs) {
  const std::string home = trashFolder.root + "/tmpfs-home";
  const std::string kept = write(home + "/work/notes", "n");
  fs::create_directories(home + "/.cache");
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (::mount("tmpfs", (home + "/.cache").c_str(), "tmpfs", 0, "size=1m") != 0) return "skip: no tmpfs mount here";
    const std::string cached = write(home + "/.cache/app/blob", "b");
    SystemPaths::Scope scope({.home = home});
    GioTrash trash;
    const UserFiles files(home);
    if (trash.accepts(cached, files)) return "a file on the tmpfs is accepted";
    if (!trash.accepts(kept, files)) return "a file of the home's disk is refused";
    const auto failed = trash.moveToTrash(cached, files);
    if (!failed) return "the tmpfs file went to a Trash";
    if (!fs::exists(cached)) return "the refused file is gone";
    return "";
  });
  testing::expectOutcome(outcome);
}

TEST(Trash, ScopeInstallsAnotherTrash) {
  FakeTrash fake(trashFolder.root + "/fake");
  {
    Trash::Scope scope(fake);
    const UserFiles files(trashFolder.root);
    EXPECT_EQ(&Trash::current(), &fake);
    const std::string file = write(trashFolder.root + "/work/a", "a");
    EXPECT_EQ(Trash::current().moveToTrash(file, files), std::nullopt);
    EXPECT_EQ(fake.moved(), std::vector<std::string>{file});
    fake.failure = "no room";
    EXPECT_EQ(Trash::current().moveToTrash(write(trashFolder.root + "/work/b", "b"), files), "no room");
  }
  EXPECT_NE(&Trash::current(), &fake);
}

}  // namespace
}  // namespace ostrel
