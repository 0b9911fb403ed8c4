#include "OstrelApp/Models/System/AppInfo.h"
#include "OstrelApp/Models/System/SystemStats.h"
#include "OstrelApp/Models/System/Updates.h"

#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ostrel {
namespace {

TEST(SystemStats, ReadsTheProcessFileSystemItIsPointedAt) {
  testing::TempHome home;
  auto proc = home.path() / "proc";
  std::filesystem::create_directories(proc);
  std::ofstream(proc / "meminfo") << "MemTotal: 2048 kB\nAnonPages: 1024 kB\n";
  SystemPaths::Scope scope({.proc = proc});
  EXPECT_EQ(SystemStats::memory(), (SystemStats::Memory{1024 * 1024, 2048 * 1024}));
}

TEST(AppInfo, VersionTextAndBundleLayout) {
  EXPECT_EQ(AppInfo::versionText("1.2", "45"), "1.2 (45)");
  EXPECT_EQ(AppInfo::versionText("1.2", std::nullopt), "1.2");
  EXPECT_EQ(AppInfo::versionText(std::nullopt, std::nullopt), "dev");
  EXPECT_FALSE(AppInfo::bundleOf("/usr/bin/ostrel").has_value());

  testing::TempHome home;
  auto contents = home.path() / "Ostrel.app/Contents";
  std::filesystem::create_directories(contents / "MacOS");
  std::ofstream(contents / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>dev.ostrel.app</string>
<key>CFBundleShortVersionString</key><string>1.0.0</string>
<key>SUFeedURL</key><string>__FEED__</string></dict></plist>)";
  auto bundle = AppInfo::bundleOf(contents / "MacOS/Ostrel");
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(bundle->root, home.path() / "Ostrel.app");
  EXPECT_EQ(bundle->value("CFBundleIdentifier"), "dev.ostrel.app");
  EXPECT_FALSE(Updates::feedURL(bundle).has_value());  // a placeholder feed names none
  bundle->strings["SUFeedURL"] = "";
  EXPECT_FALSE(Updates::feedURL(bundle).has_value());
  bundle->strings["SUFeedURL"] = "https://updates.example/appcast.xml";
  EXPECT_EQ(Updates::feedURL(bundle), "https://updates.example/appcast.xml");
}

}  // namespace
}  // namespace ostrel
