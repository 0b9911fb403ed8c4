/*
 * Checks memory figures and application bundle details against small files written to a temporary
 * home, not those of the running machine. The memory tests fill a proc folder, and in one case a
 * sys folder, then point SystemPaths at them with a Scope before reading, so the expected bytes
 * can be worked out by hand. The bundle test writes a property list and follows it through
 * AppInfo::bundleOf to Updates::feedURL.
 */
#include "OstrelApp/Models/System/AppInfo.h"
#include "OstrelApp/Models/System/SystemStats.h"
#include "OstrelApp/Models/System/Updates.h"

#include "CleanKit/Pulse/MemoryBreakdown.h"
#include "Platform/SystemPaths.h"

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
  // Declared after home, so it is destroyed first: this override ends before TempHome drops its
  // own and deletes the folder.
  SystemPaths::Scope scope({.proc = proc});
  // Sizes in kB come back as bytes, used before total; AnonPages alone gives the used 1024 * 1024.
  EXPECT_EQ(SystemStats::memory(), (SystemStats::Memory{1024 * 1024, 2048 * 1024}));
}

// The sidebar's share is read without swap, pressure or vmstat's counters, and is still the one
// the memory page's breakdown shows: every size it counts, the zram store included.
TEST(SystemStats, TheUsedShareIsTheMemoryBreakdowns) {
  testing::TempHome home;
  const auto proc = home.path() / "proc";
  const auto sys = home.path() / "sys";
  std::filesystem::create_directories(proc / "pressure");
  std::filesystem::create_directories(sys / "block" / "zram0");
  // Subtracting MemFree from MemTotal would give 15000 kB, and MemAvailable 15500 kB; the sum
  // expected below is 8140 kB, so neither shortcut can pass.
  std::ofstream(proc / "meminfo")
      << "MemTotal: 16000 kB\nMemFree: 1000 kB\nAnonPages: 4000 kB\nShmem: 400 kB\n"
         "Unevictable: 40 kB\nSUnreclaim: 300 kB\nKernelStack: 80 kB\n"
         "PageTables: 120 kB\nZswap: 800 kB\nZswapped: 2400 kB\n"
         "SwapTotal: 8000 kB\nSwapFree: 2000 kB\nMemAvailable: 500 kB\n";
  std::ofstream(proc / "vmstat") << "pswpin 12\npswpout 34\n";
  std::ofstream(proc / "pressure" / "memory") << "some avg10=50.00 avg60=0 avg300=0 total=1\n"
                                                 "full avg10=40.00 avg60=0 avg300=0 total=1\n";
  std::ofstream(sys / "block" / "zram0" / "disksize") << "1048576\n";
  // The third column, the memory the store takes in all, is what counts: 2457600 bytes, exactly
  // 600 pages of 4096. The first is the size before compression.
  std::ofstream(sys / "block" / "zram0" / "mm_stat") << "8192000 2048000 2457600 0 2457600 120 0 10 0\n";
  SystemPaths::Scope scope({.proc = proc, .sys = sys});
  const auto breakdown = MemoryBreakdown::read();
  ASSERT_TRUE(breakdown);
  ASSERT_EQ(breakdown->swapIns, 12u) << "the full reading has the counters";
  const auto memory = SystemStats::memory();
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->used, breakdown->used());
  EXPECT_EQ(memory->total, breakdown->total);
  // AnonPages and Shmem, the four wired sizes, Zswap and the zram store's memory.
  EXPECT_EQ(memory->used, (4400 + 540 + 800) * 1024 + 2457600 / 4096 * 4096);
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
  // No executable is written at this path; the folders and Info.plist are enough for the bundle to
  // be found.
  auto bundle = AppInfo::bundleOf(contents / "MacOS/Ostrel");
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(bundle->root, home.path() / "Ostrel.app");
  EXPECT_EQ(bundle->value("CFBundleIdentifier"), "dev.ostrel.app");
  EXPECT_FALSE(Updates::feedURL(bundle).has_value());  // a placeholder feed names none
  bundle->strings["SUFeedURL"] = "";
  EXPECT_FALSE(Updates::feedURL(bundle).has_value());
  // Only the map in memory changes while the file keeps its placeholder, so the address must come
  // from the bundle passed in.
  bundle->strings["SUFeedURL"] = "https://updates.example/appcast.xml";
  EXPECT_EQ(Updates::feedURL(bundle), "https://updates.example/appcast.xml");
}

}  // namespace
}  // namespace ostrel
