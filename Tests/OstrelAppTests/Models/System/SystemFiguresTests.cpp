#include "OstrelApp/Models/Pending/MachinePulse.h"
#include "OstrelApp/Models/System/AppInfo.h"
#include "OstrelApp/Models/System/SystemStats.h"
#include "OstrelApp/Models/System/Updates.h"

#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ostrel {
namespace {

TEST(SystemStats, MapsMeminfoOntoUsedAndTotal) {
  const char* meminfo =
      "MemTotal:       16000000 kB\n"
      "MemFree:         1000000 kB\n"
      "Cached:          5000000 kB\n"
      "AnonPages:       4000000 kB\n"
      "Shmem:            500000 kB\n"
      "Unevictable:       10000 kB\n"
      "SUnreclaim:       200000 kB\n"
      "KernelStack:       20000 kB\n"
      "PageTables:        70000 kB\n"
      "Zswap:            100000 kB\n";
  auto memory = SystemStats::memoryFromMeminfo(meminfo);
  ASSERT_TRUE(memory.has_value());
  EXPECT_EQ(memory->total, 16000000ull * 1024);
  EXPECT_EQ(memory->used, (4000000ull + 500000 + 10000 + 200000 + 20000 + 70000 + 100000) * 1024);
  EXPECT_FALSE(SystemStats::memoryFromMeminfo("MemFree: 10 kB\n").has_value());
}

TEST(SystemStats, ReadsTheProcessFileSystemItIsPointedAt) {
  testing::TempHome home;
  auto proc = home.path() / "proc";
  std::filesystem::create_directories(proc);
  std::ofstream(proc / "meminfo") << "MemTotal: 2048 kB\nAnonPages: 1024 kB\n";
  SystemPaths::Scope scope({.proc = proc});
  EXPECT_EQ(SystemStats::memory(), (SystemStats::Memory{1024 * 1024, 2048 * 1024}));
}

TEST(MachinePulse, LoadSwapAndMemoryPressureFromTheKernelsTexts) {
  struct Row {
    const char* meminfo;
    MachinePulse::Memory memory;
    std::int64_t swapUsedMB;
  };
  const Row rows[] = {
      {"MemTotal: 1000 kB\nMemAvailable: 250 kB\nSwapTotal: 4096 kB\nSwapFree: 1024 kB\n",
       MachinePulse::Memory::normal, 3},
      {"MemTotal: 1000 kB\nMemAvailable: 150 kB\n", MachinePulse::Memory::warning, 0},
      {"MemTotal: 1000 kB\nMemAvailable: 50 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n",
       MachinePulse::Memory::critical, 0},
      {"", MachinePulse::Memory::normal, 0},
  };
  for (const Row& row : rows) {
    auto pulse = MachinePulse::parse("2.50 1.00 0.50 1/100 42\n", row.meminfo, 8);
    ASSERT_TRUE(pulse) << row.meminfo;
    EXPECT_EQ(pulse->load1, 2.5);
    EXPECT_EQ(pulse->cores, 8);
    EXPECT_EQ(pulse->memory, row.memory) << row.meminfo;
    EXPECT_EQ(pulse->swapUsedMB, row.swapUsedMB) << row.meminfo;
  }
  EXPECT_FALSE(MachinePulse::parse("busy 1 2\n", "", 8));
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
