/*
 * Checks how appIconFile turns an app's icon value into the path of a file, or into nothing. Each
 * test lays out small icon files under the home and system root of the fixture, builds an
 * InstalledApp, and compares the path returned for a given theme name. The lookup goes through a
 * UserFiles gate made for the home, and the last test puts a share that does not answer behind the
 * icon folder to see that the gate keeps the search away from it.
 */
#include "OstrelApp/Models/Apps/AppIconFile.h"

#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class AppIconFileTest : public ::testing::Test {
 protected:
  // A file of a few bytes (or `bytes`) at `path`, folders made.
  fs::path file(const fs::path& path, std::size_t bytes = 8) {
    fs::create_directories(path.parent_path());
    // The content is just repeated letters, so the tests that expect such a file to be found show
    // that its bytes are not decoded. The stream is a temporary and closes at the end of the
    // statement, before the path is used.
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'i');
    return path;
  }
  InstalledApp app(AppSource source, std::optional<std::string> icon, std::optional<std::string> id = std::nullopt) {
    InstalledApp made(home.string() + "/.local/opt/tool", "Tool", std::move(id));
    made.source = source;
    made.icon = std::move(icon);
    return made;
  }
  // A Flatpak deployment of the user's installation laid out as flatpak does.
  void flatpak(const std::string& id) {
    const fs::path app = home / ".local/share/flatpak/app" / id;
    fs::create_directories(app / "x86_64/stable/abc");
    std::ofstream(app / "x86_64/stable/abc/metadata") << "[Application]\nname=" << id << "\n";
    // Both links are relative, so current/active leads to x86_64/stable/abc inside the same app
    // folder.
    fs::create_directory_symlink("x86_64/stable", app / "current");
    fs::create_directory_symlink("abc", app / "x86_64/stable/active");
  }

  // Members are made in this order, so the temporary home is in place before home and root are
  // read.
  TempHome temp;
  fs::path home = SystemPaths::home();
  fs::path root = SystemPaths::root();
  const UserFiles files{home.native()};
};

TEST_F(AppIconFileTest, AThemeNameIsFoundWhereTheIconThemesKeepIt) {
  const fs::path userIcon = file(home / ".local/share/icons/hicolor/128x128/apps/editor.png");
  file(home / ".local/share/icons/hicolor/16x16/apps/editor.png");
  EXPECT_EQ(appIconFile(app(AppSource::home, "editor"), home, "", files), userIcon) << "64 and up before smaller";
  EXPECT_EQ(appIconFile(app(AppSource::home, "editor.png"), home, "", files), userIcon) << "named with its extension";

  // At 64x64 it is smaller than the 128x128 icon in hicolor, so only the theme's precedence can
  // make it win.
  const fs::path themed = file(home / ".local/share/icons/Papirus/64x64/apps/editor.png");
  EXPECT_EQ(appIconFile(app(AppSource::home, "editor"), home, "Papirus", files), themed) << "the theme in force first";

  const fs::path system = file(root / "usr/share/icons/hicolor/scalable/apps/viewer.svg");
  EXPECT_EQ(appIconFile(app(AppSource::package, "viewer"), home, "", files), system);
  // Pixmaps lie outside any theme folder, with no size in their path.
  const fs::path pixmap = file(root / "usr/share/pixmaps/old.xpm");
  EXPECT_EQ(appIconFile(app(AppSource::appImage, "old"), home, "", files), pixmap);
  EXPECT_EQ(appIconFile(app(AppSource::home, "missing"), home, "", files), std::nullopt);
  EXPECT_EQ(appIconFile(app(AppSource::home, std::nullopt), home, "", files), std::nullopt);
}

TEST_F(AppIconFileTest, AFlatpakShowsTheIconItsDeploymentExports) {
  flatpak("org.example.Notes");
  const fs::path exported = file(home / ".local/share/flatpak/app/org.example.Notes/x86_64/stable/abc/export/share/"
                                        "icons/hicolor/256x256/apps/org.example.Notes.png");
  // A system icon of the same name, there to lose against the exported one.
  file(root / "usr/share/icons/hicolor/64x64/apps/org.example.Notes.png");
  auto notes = app(AppSource::flatpakUser, std::nullopt, "org.example.Notes");
  notes.path = (home / ".local/share/flatpak/app/org.example.Notes").string();
  EXPECT_EQ(appIconFile(notes, home, "", files), exported) << "no Icon key: its ID, in its own export first";
}

TEST_F(AppIconFileTest, APathCountsOnlyAsARegularImageFileOfAModestSize) {
  const fs::path own = file(home / "Apps/tool.png");
  // 5 * 1024 * 1024 is 5,242,880 bytes, which is over the size accepted.
  const fs::path huge = file(home / "Apps/huge.png", 5 * 1024 * 1024);
  const fs::path text = file(home / "Documents/notes.txt");
  fs::create_directories(home / "Apps/folder.png");
  // The path through Apps/../Apps leads to the same tool.png as the first case and is still
  // refused, so the spelling of a path counts as well as its target. Relative paths are refused
  // too.
  struct Case {
    std::string icon;
    std::optional<fs::path> found;
  } cases[] = {{own.string(), own},
               {huge.string(), std::nullopt},
               {text.string(), std::nullopt},
               {(home / "Apps/folder.png").string(), std::nullopt},
               {(home / "Apps/../Apps/tool.png").string(), std::nullopt},
               {"../Apps/tool.png", std::nullopt},
               {"Apps/tool.png", std::nullopt},
               {"..", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(appIconFile(app(AppSource::home, c.icon), home, "", files), c.found) << c.icon;
  // The same icon path was accepted for a home app above, so here only the kind of app makes the
  // difference.
  InstalledApp bundle("/Applications/Own.app", "Own");
  bundle.icon = own.string();
  EXPECT_EQ(appIconFile(bundle, home, "", files), std::nullopt) << "a bundle's icon is its Info.plist's";
}

// The icon folders of the home lead onto a share that does not answer (a link outside the home,
// or the share mounted at ~/nas): the search asks it nothing, ends, and finds the system's icon.
TEST_F(AppIconFileTest, AnIconFolderOnAShareThatDoesNotAnswerIsNotAsked) {
  const fs::path system = file(root / "usr/share/icons/hicolor/64x64/apps/editor.png");
  for (const SharePlace& place : sharePlaces((root / "mnt/nas").string(), home.string())) {
    SCOPED_TRACE(place.name);
    expectOutcome(inHangingShare(place.point, ShareKind::Silent, [&](HangingShare& share) -> std::string {
      share.linkFrom(home / ".local/share/icons", "icons");
      // A gate made after the link is in place, rather than the fixture's, which was made before
      // it.
      const UserFiles gate(home.native());
      std::optional<fs::path> found;
      const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] {
        found = appIconFile(app(AppSource::home, "editor"), home, "", gate);
      });
      if (!ended.empty()) return ended;
      if (!share.asked().empty()) return "the share was asked";
      return found == system ? "" : "the system's icon was not found";
    }));
  }
}

}  // namespace
}  // namespace ostrel::testing
