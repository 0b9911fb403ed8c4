/*
 * Checks that a file's identity is its device and inode numbers joined by a colon, shared by hard
 * links but not by a symbolic link to the file.
 */
#include "AgentCore/Files/FileIdentity.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

TEST(FileIdentity, NamesTheFileNotThePath) {
  testing::TemporaryFolder folder;
  const std::string file = folder.write("a", "x");
  std::filesystem::create_hard_link(file, folder / "hard");
  std::filesystem::create_symlink(file, folder / "soft");
  const auto identity = FileIdentity::of(file);
  ASSERT_TRUE(identity.has_value());
  struct stat info {};
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_EQ(*identity, std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
  EXPECT_EQ(FileIdentity::of(folder / "hard"), identity);
  EXPECT_NE(FileIdentity::of(folder / "soft"), identity);  // the link itself
  EXPECT_EQ(FileIdentity::of(folder / "missing"), std::nullopt);
  // The hard link keeps the first inode in use, so the file written anew under the old name cannot
  // be given the same number.
  std::filesystem::remove(file);
  folder.write("a", "x");
  EXPECT_NE(FileIdentity::of(folder / "hard"), FileIdentity::of(file));
}

}  // namespace
}  // namespace ostrel
