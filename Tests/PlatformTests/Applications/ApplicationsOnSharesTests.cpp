#include "Platform/Applications/LinuxApplications.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Every place the apps listing reads that may lead onto a network share that is down, once as a
// link into a share outside the home and once with the share mounted at ~/nas: the listing ends,
// asks the share nothing, names it as left out, and lists an entry whose program lies there with
// that program unasked (never taken for gone).
TEST(LinuxApplications, AListingEndsWithoutAskingAShareThatDoesNotAnswer) {
  // Where a name lies on the share: `path` as the kernel reaches it (for a link's text), `named` as
  // an entry names it (a path outside the home below the system root, as the system names it).
  struct On {
    std::function<std::string(const std::string&)> path;
    std::function<std::string(const std::string&)> named;
  };
  struct Place {
    std::string name;
    // Lays the place out in `home`; writes the entry "app" that starts a program there when the
    // row expects one.
    std::function<void(const fs::path& home, const On& on)> lay;
    bool read;           // the listing meets the share there
    bool unansweredApp;  // "app" is listed with its program unasked
  };
  const auto entry = [](const fs::path& home, const std::string& lines) {
    const fs::path file = home / ".local/share/applications/app.desktop";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=App\n" << lines;
  };
  const auto link = [](const std::string& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
  };
  const std::vector<Place> places = {
      {"Exec names a program on the share",
       [&](const fs::path& home, const On& on) { entry(home, "Exec=\"" + on.named("tool/run") + "\" %U\n"); }, true,
       true},
      {"~/Games a link to the share",
       [&](const fs::path& home, const On& on) {
         link(on.path("Games"), home / "Games");
         entry(home, "Exec=" + (home / "Games/Zeta/zeta").string() + "\n");
       },
       true, true},
      {"~/Games/<x> a link to the share",
       [&](const fs::path& home, const On& on) {
         link(on.path("Zeta"), home / "Games/Zeta");
         entry(home, "Exec=" + (home / "Games/Zeta/zeta").string() + "\n");
       },
       true, true},
      {"~/.local/bin a link to the share",
       [&](const fs::path& home, const On& on) {
         link(on.path("bin"), home / ".local/bin");
         entry(home, "Exec=tool --start\n");
       },
       true, true},
      {"applications/wine a link to the share",
       [&](const fs::path& home, const On& on) { link(on.path("wine"), home / ".local/share/applications/wine"); },
       true, false},
      {"~/.local/share/Steam a link to the share",
       [&](const fs::path& home, const On& on) {
         link(on.path("Steam"), home / ".local/share/Steam");
         entry(home, "Exec=" + (home / ".local/share/Steam/steam.sh").string() + " steam://rungameid/440\n");
       },
       true, true},
      {"Path= on the share with Exec=./run",
       [&](const fs::path& home, const On& on) { entry(home, "Exec=./run\nPath=" + on.named("x") + "\n"); }, true,
       true},
      {"a shell's cd into a link to the share",
       [&](const fs::path& home, const On& on) {
         link(on.path("game"), home / "nasgame");
         entry(home, "Exec=sh -c \"cd ~/nasgame && ./x\"\n");
       },
       true, true},
      {"an app's ~/.config/<id> a link to the share",
       [&](const fs::path& home, const On& on) { link(on.path("config"), home / ".config/org.example.Zeta"); },
       false, false},
  };
  testing::TemporaryFolder tree;
  for (std::size_t row = 0; row < places.size(); ++row) {
    const Place& place = places[row];
    for (std::size_t at = 0; at < 2; ++at) {
      // A home and a root of their own for each, since the child's changes stay on the disk.
      const std::string home = tree.mkdir("home" + std::to_string(row) + "-" + std::to_string(at));
      const std::string root = tree.mkdir("root" + std::to_string(row) + "-" + std::to_string(at));
      const testing::SharePlace share = testing::sharePlaces(root + "/mnt/nas", home)[at];
      SCOPED_TRACE(place.name + ", " + share.name);
      testing::expectOutcome(testing::inHangingShare(share.point, testing::ShareKind::Silent,
                                                     [&](testing::HangingShare& mounted) -> std::string {
        SystemPaths::Scope scope({.root = root, .home = home});
        const On on{[&](const std::string& name) { return mounted.path(name); },
                    [&](const std::string& name) {
                      return share.insideHome ? mounted.path(name) : "/mnt/nas/" + name;
                    }};
        place.lay(home, on);
        const UserFiles files(home);
        std::vector<LinuxApplication> apps;
        const std::string ended = mounted.endsWithin(std::chrono::seconds(10), [&] {
          apps = LinuxApplications::installed(home, "", files);
        });
        if (!ended.empty()) return "the listing " + ended;
        if (!mounted.asked().empty()) return "the share was asked";
        if (files.leftOut() != (place.read ? std::vector<std::string>{share.point} : std::vector<std::string>{}))
          return "the share is not named as left out (or is, unmet)";
        const std::string app = home + "/.local/share/applications/app.desktop";
        const auto listed = std::find_if(apps.begin(), apps.end(), [&](const LinuxApplication& each) {
          return each.path == app;
        });
        if (!place.unansweredApp) return "";
        if (listed == apps.end()) return "the entry is not listed";
        if (listed->unanswered.size() != 1 || !listed->unanswered.front().starts_with(share.point))
          return "its program is not said to be unasked";
        if (listed->sharedProgram != listed->unanswered.front()) return "its program is not kept";
        return "";
      }));
    }
  }
}

}  // namespace
}  // namespace ostrel
