/*
 * Checks that a read outcome turns into the right words for the user and that a bounded read
 * reports its result correctly. The first test feeds hand-built outcomes to the wording function
 * under each language. The second reads a real two-byte file through both forms of read, one
 * returning a result object and one filling the caller's string.
 */
#include "AgentCore/Files/FileContents.h"

#include "Support/LanguageScope.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace ostrel {
namespace {

using SmallFile::Outcome;
using SmallFile::Problem;

// Why a file was not read, worded in the language in force with the name the caller shows; a file
// that was read needs no word.
TEST(FileContents, SaysWhyAFileWasNotReadInTheLanguageInForce) {
  struct Row {
    const char* name;
    Outcome outcome;
    std::optional<std::string> english;
    std::optional<std::string> chinese;
  };
  const Row rows[] = {
      {"read", {}, std::nullopt, std::nullopt},
      {"a FIFO",
       {.problem = Problem::notRegular, .type = S_IFIFO},
       "~/.claude.json is not a regular file",
       "~/.claude.json 不是普通文件"},
      {"too large",
       {.problem = Problem::tooLarge, .limit = FileContents::recordLimit},
       "~/.claude.json is larger than 16 MiB",
       "~/.claude.json 大于 16 MiB"},
      {"refused",
       {.problem = Problem::unreadable, .error = EACCES},
       "~/.claude.json could not be read: Permission denied",
       "无法读取 ~/.claude.json：权限不够"},
  };
  for (const Row& row : rows) {
    // The English scope closes with the inner block before the Chinese one opens, so the two
    // settings never overlap within a row.
    SCOPED_TRACE(row.name);
    {
      testing::LanguageScope english(Language::english);
      EXPECT_EQ(FileContents::why(row.outcome, "~/.claude.json"), row.english);
    }
    testing::LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(FileContents::why(row.outcome, "~/.claude.json"), row.chinese);
  }
  // A size takes the larger unit it divides into evenly: 4 << 20 is 4 times 1048576, 64 << 10 is
  // 64 times 1024, and 1000 is no multiple of 1024, so it stays in bytes.
  EXPECT_EQ(FileContents::limitText(4 << 20), "4 MiB");
  EXPECT_EQ(FileContents::limitText(64 << 10), "64 KiB");
  EXPECT_EQ(FileContents::limitText(1000), "1000 B");
}

// The file as read: its text, or how the read went, with a missing file told apart.
TEST(FileContents, ReadsAFileWholeWithinItsBound) {
  testing::TemporaryFolder folder;
  const std::string file = folder.write("settings.json", "{}");
  const auto read = FileContents::read(file, 2);
  EXPECT_EQ(read.text, "{}");
  EXPECT_TRUE(read.outcome);
  // The bound is inclusive: the two bytes of "{}" fit a limit of 2 but not of 1.
  const auto over = FileContents::read(file, 1);
  EXPECT_FALSE(over.text);
  EXPECT_EQ(over.outcome.problem, Problem::tooLarge);
  EXPECT_FALSE(over.missing());
  EXPECT_TRUE(FileContents::read((folder.path() / "gone").string(), 2).missing());
  EXPECT_FALSE(FileContents::read(folder.path().string(), 2).missing()) << "a folder is there";

  // The string starts non-empty so that a failed read is seen to clear it.
  std::string contents = "kept capacity";
  EXPECT_FALSE(FileContents::read(file.c_str(), 1, contents));
  EXPECT_EQ(contents, "");
  EXPECT_TRUE(FileContents::read(file.c_str(), 2, contents));
  EXPECT_EQ(contents, "{}");
}

}  // namespace
}  // namespace ostrel
