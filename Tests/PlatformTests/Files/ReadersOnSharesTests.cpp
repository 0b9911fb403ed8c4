#include "Platform/Applications/ExecLine.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/GioTrash.h"
#include "Platform/Metadata/LastUsed.h"
#include "Platform/Spotlight/SpotlightIndex.h"
#include "Platform/SystemPaths.h"
#include "Platform/Workspace/Workspace.h"

#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Platform's readers of the home where a folder they read leads onto a share that does not answer
// or answers every call with EIO (a link in the home, once with the share outside the home and
// once mounted at ~/nas): each ends, asks the share nothing, and answers "not there" (no date, the
// defaults, no program, no bundle, nothing moved to the Trash, no Trash can).
TEST(ReadersOnShares, AskNothingOfAShareAFolderOfTheHomeLeadsOnto) {
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  const testing::ScopedVariable config("XDG_CONFIG_HOME", testing::ScopedVariable::unset);
  struct Row {
    std::string name;
    std::string linked;                 // the folder of the home made a link onto the share
    std::function<std::string()> read;  // what went wrong, or ""
  };
  const std::vector<Row> rows = {
      {"the last use of a file", "Music",
       [&] { return LastUsed::seconds(home + "/Music/song.flac") ? "a date was read" : ""; }},
      {"the settings", ".config",
       [&] {
         const UserDefaults defaults("dev.ostrel.test");
         return defaults.string("key") ? "a setting was read" : "";
       }},
      {"an application's program", "Applications",
       [&] { return Workspace::executableOf(home + "/Applications/Tool.app").empty() ? "" : "a program was found"; }},
      {"the bundles of an identifier", "Applications",
       [&] { return SpotlightIndex::bundlesWithIdentifier("org.example.Tool").empty() ? "" : "a bundle was found"; }},
      {"the program beside an entry's real file", ".local/share/applications",
       [&] {
         const UserFiles files(home);
         const ExecLine::Context context{home + "/.local/share/applications/q.desktop", home, std::nullopt, &files};
         const auto command = ExecLine::command("sh -c '\"$(dirname \"$(readlink -f %k)\")\"/bin/q'", context);
         return !command || command->front().ends_with("/bin/q") ? "" : "another program was found";
       }},
      {"a move to the Trash", "Music",
       [&] {
         const UserFiles files(home);
         return GioTrash().moveToTrash(home + "/Music/song.flac", files) ? "" : "the song was moved";
       }},
      {"a Trash can on the way", "Music",
       [&] {
         const UserFiles files(home);
         const std::string can = home + "/Music/.Trash-" + std::to_string(::getuid()) + "/files/song.flac";
         return GioTrash().contains(can, files) ? "a Trash can was found" : "";
       }},
  };
  for (const testing::ShareKind kind : {testing::ShareKind::Silent, testing::ShareKind::FailsEveryCall}) {
    for (const testing::SharePlace& place : testing::sharePlaces((tree.path() / "mnt/nas").string(), home)) {
      for (const Row& row : rows) {
        SCOPED_TRACE(place.name + ", " + row.name +
                     (kind == testing::ShareKind::Silent ? ", silent" : ", failing every call"));
        testing::expectOutcome(testing::inHangingShare(place.point, kind, [&](testing::HangingShare& share) {
          share.linkFrom(fs::path(home) / row.linked, "away");
          const SystemPaths::Scope scope({.home = home});
          const std::size_t before = share.asked().size();
          std::string failures;
          const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] { failures = row.read(); });
          if (!ended.empty()) return ended;
          if (share.asked().size() != before) return std::string("the share was asked");
          return failures;
        }));
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
