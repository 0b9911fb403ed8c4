#include "OstrelApp/Models/Launch/PictureFile.h"

#include "Platform/Files/AtomicFile.h"
#include "Platform/SystemPaths.h"

#include "Support/FifoInPlace.h"
#include "Support/HangingShare.h"
#include "Support/LanguageScope.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/TemporaryFolder.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ostrel {
namespace {

// A picture replaces a regular file only where this process could write that file itself: a
// read-only picture stays as it was, though its folder would let a replacement take its place.
// The check runs without root, which would be let through.
TEST(PictureFile, NeverReplacesAFileItCouldNotWrite) {
  testing::LanguageScope english(Language::english);
  testing::TemporaryFolder folder;
  const auto shared = folder.path() / "shared";
  std::filesystem::create_directories(shared);
  ::chmod(folder.path().c_str(), 0755);
  ::chmod(shared.c_str(), 0777);
  const auto kept = shared / "kept.png";
  const auto mine = shared / "mine.png";
  const std::string outcome = testing::unprivileged([&] {
    std::ofstream(kept) << "read-only";
    ::chmod(kept.c_str(), 0444);
    std::ofstream(mine) << "older";
    std::string text;
    for (const auto& path : {kept, mine}) {
      text += PictureFile::write(path.string(), "new").value_or("written");
      text += " | " + AtomicFile::read(path).value_or("gone") + "\n";
    }
    return text;
  });
  EXPECT_EQ(outcome,
            "could not write " + kept.string() + ": Permission denied | read-only\n" + "written | new\n");
}

// Anything but a regular file is said to be none, in the language in force, and nothing is opened
// that could wait: a FIFO without a writer holds nothing up.
TEST(PictureFile, WritesNothingOverWhatIsNoRegularFile) {
  testing::LanguageScope english(Language::english);
  testing::TemporaryFolder folder;
  EXPECT_EQ(PictureFile::write("/dev/full", "x"), "could not write /dev/full: not a regular file");
  EXPECT_EQ(PictureFile::write(folder.path().string(), "x"),
            "could not write " + folder.path().string() + ": Is a directory");
  const auto fifo = folder.path() / "fifo.png";
  std::optional<std::string> said;
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(fifo, [&] { said = PictureFile::write(fifo.string(), "x"); }));
  EXPECT_EQ(said, "could not write " + fifo.string() + ": not a regular file");
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);

  const testing::LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(PictureFile::refusal("/dev/full"), "无法写入 /dev/full：不是普通文件");
}

// The picture's path leads onto a share that does not answer (through a link in the home, or the
// share mounted at ~/nas): the check before the picture is made asks the share nothing and ends.
TEST(PictureFile, TheCheckAsksNothingOfAShareThatDoesNotAnswer) {
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  for (const testing::SharePlace& place : testing::sharePlaces((tree.path() / "mnt/nas").string(), home)) {
    SCOPED_TRACE(place.name);
    testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::Silent,
                                                   [&](testing::HangingShare& share) -> std::string {
      const std::string shots = home + "/Pictures";
      share.linkFrom(shots, "Pictures");
      const SystemPaths::Scope scope({.home = home});
      std::optional<std::string> refused;
      const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] {
        refused = PictureFile::refusal(shots + "/h6.png");
        if (!refused) refused = PictureFile::refusal(home + "/nas/h6.png");
      });
      if (!ended.empty()) return ended;
      if (!share.asked().empty()) return "the share was asked";
      return refused ? "refused: " + *refused : "";
    }));
  }
}

}  // namespace
}  // namespace ostrel
