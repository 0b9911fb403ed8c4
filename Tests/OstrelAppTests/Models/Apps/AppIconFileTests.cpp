#include "OstrelApp/Models/Apps/AppIconFile.h"

#include "Platform/SystemPaths.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class AppIconFileTest : public ::testing::Test {
 protected:
  // A file of a few bytes (or `bytes`) at `path`, folders made.
  fs::path file(const fs::path& path, std::size_t bytes = 8) {
    fs::create_directories(path.parent_path());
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
    fs::create_directory_symlink("x86_64/stable", app / "current");
    fs::create_directory_symlink("abc", app / "x86_64/stable/active");
  }

  TempHome temp;
  fs::path home = SystemPaths::home();
  fs::path root = SystemPaths::root();
};

TEST_F(AppIconFileTest, AThemeNameIsFoundWhereTheIconThemesKeepIt) {
  const fs::path userIcon = file(home / ".local/share/icons/hicolor/128x128/apps/editor.png");
  file(home / ".local/share/icons/hicolor/16x16/apps/editor.png");
  EXPECT_EQ(appIconFile(app(AppSource::home, "editor"), home, ""), userIcon) << "64 and up before smaller";
  EXPECT_EQ(appIconFile(app(AppSource::home, "editor.png"), home, ""), userIcon) << "named with its extension";

  const fs::path themed = file(home / ".local/share/icons/Papirus/64x64/apps/editor.png");
  EXPECT_EQ(appIconFile(app(AppSource::home, "editor"), home, "Papirus"), themed) << "the theme in force first";

  const fs::path system = file(root / "usr/share/icons/hicolor/scalable/apps/viewer.svg");
  EXPECT_EQ(appIconFile(app(AppSource::package, "viewer"), home, ""), system);
  const fs::path pixmap = file(root / "usr/share/pixmaps/old.xpm");
  EXPECT_EQ(appIconFile(app(AppSource::appImage, "old"), home, ""), pixmap);
  EXPECT_EQ(appIconFile(app(AppSource::home, "missing"), home, ""), std::nullopt);
  EXPECT_EQ(appIconFile(app(AppSource::home, std::nullopt), home, ""), std::nullopt);
}

TEST_F(AppIconFileTest, AFlatpakShowsTheIconItsDeploymentExports) {
  flatpak("org.example.Notes");
  const fs::path exported = file(home / ".local/share/flatpak/app/org.example.Notes/x86_64/stable/abc/export/share/"
                                        "icons/hicolor/256x256/apps/org.example.Notes.png");
  file(root / "usr/share/icons/hicolor/64x64/apps/org.example.Notes.png");
  auto notes = app(AppSource::flatpakUser, std::nullopt, "org.example.Notes");
  notes.path = (home / ".local/share/flatpak/app/org.example.Notes").string();
  EXPECT_EQ(appIconFile(notes, home, ""), exported) << "no Icon key: its ID, in its own export first";
}

TEST_F(AppIconFileTest, APathCountsOnlyAsARegularImageFileOfAModestSize) {
  const fs::path own = file(home / "Apps/tool.png");
  const fs::path huge = file(home / "Apps/huge.png", 5 * 1024 * 1024);
  const fs::path text = file(home / "Documents/notes.txt");
  fs::create_directories(home / "Apps/folder.png");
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
  for (const auto& c : cases) EXPECT_EQ(appIconFile(app(AppSource::home, c.icon), home, ""), c.found) << c.icon;
  InstalledApp bundle("/Applications/Own.app", "Own");
  bundle.icon = own.string();
  EXPECT_EQ(appIconFile(bundle, home, ""), std::nullopt) << "a bundle's icon is its Info.plist's";
}

}  // namespace
}  // namespace ostrel::testing
