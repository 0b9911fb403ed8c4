#include "Platform/FakeTrash.h"
#include "Platform/GioTrash.h"
#include "Platform/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// GIO reads XDG_DATA_HOME once per process, on first use: point it into a temporary folder
// before any test runs, so the real Trash is never touched.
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

TEST(GioTrash, MovesItemsAndLinksThemselvesIntoTheUserTrash) {
  GioTrash trash;
  const std::string file = write(trashFolder.root + "/work/report.txt", "r");
  EXPECT_EQ(trash.moveToTrash(file), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  const std::string trashed = trashFolder.root + "/data/Trash/files/report.txt";
  EXPECT_TRUE(fs::exists(trashed));
  EXPECT_TRUE(fs::exists(trashFolder.root + "/data/Trash/info/report.txt.trashinfo"));
  EXPECT_TRUE(trash.contains(trashed));
  EXPECT_FALSE(trash.contains(trashFolder.root + "/data/Trash"));
  EXPECT_FALSE(trash.contains(trashFolder.root + "/work/report.txt"));
  // Per-volume cans count at a volume's top only; a folder of that name elsewhere is the user's.
  const std::string uid = std::to_string(::getuid());
  EXPECT_TRUE(trash.contains("/.Trash-" + uid + "/files/old.txt"));
  const std::string ownFolder = write(trashFolder.root + "/work/.Trash-" + uid + "/files/notes.txt", "n");
  EXPECT_FALSE(trash.contains(ownFolder));
  EXPECT_FALSE(trash.contains(trashFolder.root + "/work/.Trash/" + uid + "/files/notes.txt"));

  const std::string target = write(trashFolder.root + "/work/target", "t");
  const std::string link = trashFolder.root + "/work/link";
  fs::create_symlink(target, link);
  EXPECT_EQ(trash.moveToTrash(link), std::nullopt);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(trashFolder.root + "/data/Trash/files/link"));

  EXPECT_NE(trash.moveToTrash(trashFolder.root + "/work/missing"), std::nullopt);
}

TEST(Trash, ScopeInstallsAnotherTrash) {
  FakeTrash fake(trashFolder.root + "/fake");
  {
    Trash::Scope scope(fake);
    EXPECT_EQ(&Trash::current(), &fake);
    const std::string file = write(trashFolder.root + "/work/a", "a");
    EXPECT_EQ(Trash::current().moveToTrash(file), std::nullopt);
    EXPECT_EQ(fake.moved(), std::vector<std::string>{file});
    fake.failure = "no room";
    EXPECT_EQ(Trash::current().moveToTrash(write(trashFolder.root + "/work/b", "b")), "no room");
  }
  EXPECT_NE(&Trash::current(), &fake);
}

}  // namespace
}  // namespace ostrel
