// Where the application keeps its own files in a Linux home: settings in the config folder, caches
// in the cache folder, logs, histories and saved state in the state folder, repair backups in the
// data folder, each below "ostrel"; and a run over another home (OSTREL_HOME) reads and writes
// nothing of the login home's folders.

#include "AgentDoctor/Actions/ActionRunner.h"
#include "AgentDoctor/Environment/DoctorEnvironment.h"
#include "AgentCore/Files/Guard.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Text/Sha256.h"
#include "CleanKit/Model/ScanReportCache.h"
#include "CleanKit/Pulse/ProgramMemoryHistory.h"
#include "CleanKit/Pulse/PulseHistory.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Space/SpaceLens.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "OstrelApp/Models/Agents/DiagnosticsRules.h"
#include "OstrelApp/Models/Apps/AppsPageRules.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelKit/Sensors/Sampler.h"
#include "OstrelL10n/L10n.h"
#include "Platform/DriverOverride.h"
#include "Platform/HID/HIDEventSystem.h"
#include "Platform/SystemPaths.h"

#include "Support/FakeSMCDriver.h"
#include "Support/LanguageScope.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Every entry below `folder` with its contents ("/" for a folder), by path relative to it.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = fs::relative(it->path(), folder).string();
    entries[name] = it->is_directory() ? "/" : contents(it->path());
  }
  return entries;
}

// The folders named "Library" anywhere below `folder`.
std::vector<std::string> libraryFolders(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory() && it->path().filename() == "Library") found.push_back(it->path().string());
  }
  return found;
}

// What the application does over the home in use (SystemPaths::home()), each through the path the
// application itself takes: a settings change, a disk scan (which caches its report and the Codex
// session headers), the space overview and Space Lens caches, both histories, the sensor
// discovery cache, a repair with its backup, and a clean that logs and invalidates the caches.
struct Work {
  const fs::path home = SystemPaths::home();
  const Date now = dateFromSeconds(1'750'000'000);
  bool reportCached = false;
  std::optional<std::string> languageBefore;
  std::vector<std::string> backups;

  void run() {
    write(home / ".codex/sessions/2026/03/01/rollout-a.jsonl", R"({"payload":{"id":"A","cwd":"/w/app"}})" "\n");
    write(home / ".claude.json", R"({"mcpServers": {"docs": {"command": "x"}}})");
    write(home / ".cache/some-tool/blob", std::string(4096, 'x'));
    fs::create_directories(home / "code");

    UserDefaults defaults("dev.ostrel.app");
    languageBefore = defaults.string(Settings::language);
    Settings::store(defaults, Settings::language, std::string("zh-Hans"));

    ScanOptions options;
    options.home = home.string();
    options.projectRoots = {(home / "code").string()};
    options.discoverProjectRoots = false;
    DiskScanner scanner(options);
    scanner.listProcesses = [] { return ProcessTable{}; };
    const ScanReport report = scanner.scan();
    ASSERT_FALSE(report.cancelled);
    reportCached = fs::exists(ScanReportCache::url(home.string()));

    SpaceOverview overview;
    overview.capacity = 1'000'000;
    overview.free = 400'000;
    SpaceOverview::Entry caches;
    caches.id = "caches";
    caches.title = "Caches";
    caches.bytes = 300'000;
    overview.entries = {caches};
    overview.duration = 1;
    overview.cancelled = false;
    overview.measuredAt = now;
    overview.language = "en";
    overview.save(SpaceOverview::cacheURL());
    SpaceLens::save(SpaceLens::scan(home.string(), std::make_shared<ScanCancellation>()), SpaceLens::cacheURL());

    PulseRecord pulse;
    pulse.t = now;
    pulse.cores = 8;
    PulseHistory(PulseHistory::defaultURL()).append(pulse, now);
    ProgramMemoryHistory(ProgramMemoryHistory::defaultURL())
        .append(ProgramMemoryRecord(now, {{"editor", 300'000}}, {{"editor", "Editor"}}), now);

    {
      auto smc = std::make_shared<testing::FakeSMCDriver>();
      smc->add(testing::code("#KEY"), testing::code("ui32"), {0, 0, 0, 1});
      DriverOverride<SMCDriver> fakeSMC(smc);
      DriverOverride<HIDEventSystem> noHID(nullptr);
      static_cast<void>(Sampler::loadDiscovery(SMC(), true));
    }

    DoctorEnvironment::Options doctor;
    doctor.home = home.string();
    doctor.uid = ::getuid();
    doctor.path = std::vector<std::string>{};
    doctor.now = now;
    const ActionResult repaired = ActionRunner::perform(
        Action{"docs|fix|0",
               ActionKind::fix,
               "Remove",
               "",
               {Step::RemoveJSONKey{(home / ".claude.json").string(),
                                    {"mcpServers", "docs"},
                                    Sha256::hex(R"({"mcpServers": {"docs": {"command": "x"}}})")}}},
        DoctorEnvironment(doctor));
    ASSERT_TRUE(repaired.ok) << (repaired.log.empty() ? "" : repaired.log.back());
    backups = repaired.backups;

    CleanItem item;
    item.id = "some-tool-cache";
    item.category = CleanCategory::devCaches;
    item.title = "Some tool";
    item.safety = Safety::safe;
    item.bytes = 4096;
    item.paths = {(home / ".cache/some-tool").string()};
    const CleanResult cleaned =
        Cleaner::clean(item, RemovalMode::automatic, Guard(home.string()), std::nullopt, ProcessTable{});
    ASSERT_EQ(cleaned.removed, item.paths) << (cleaned.failed.empty() ? "" : cleaned.failed.begin()->second);
  }
};

class OwnFiles : public ::testing::Test {
 protected:
  OwnFiles() { L10n::setOverride(Language::english); }
  ~OwnFiles() override { L10n::setOverride(std::nullopt); }

  testing::TemporaryFolder folder;
  const fs::path home = folder.mkdir("home");
};

TEST_F(OwnFiles, LandInTheLinuxFoldersOfAFreshHomeAndNoLibraryIsMade) {
  const SystemPaths::Scope scope({.root = folder.mkdir("root"), .home = home});
  Work work;
  ASSERT_NO_FATAL_FAILURE(work.run());

  EXPECT_EQ(libraryFolders(home), std::vector<std::string>{});
  EXPECT_TRUE(work.reportCached) << "the scan saved its report";
  struct Expected {
    const char* file;
    bool exists;
  };
  const Expected expected[] = {
      {".config/ostrel/dev.ostrel.app.plist", true},
      {".cache/ostrel/clean-report.json", false},  // the clean invalidated it
      {".cache/ostrel/codex-project-headers.json", true},
      {".cache/ostrel/space-overview.json", false},  // the clean invalidated it...
      {".cache/ostrel/space-overview.json.invalidated", true},  // ...and left the marker
      {".cache/ostrel/space-lens.json", true},
      {".cache/ostrel/discovery-v2.txt", true},
      {".local/state/ostrel/clean.log", true},
      {".local/state/ostrel/fix.log", true},
      {".local/state/ostrel/pulse-history.jsonl", true},
      {".local/state/ostrel/memory-history.jsonl", true},
      {".local/share/ostrel/Backups/2025-06-15T150640Z/sources.jsonl", true},
  };
  for (const Expected& entry : expected) EXPECT_EQ(fs::exists(home / entry.file), entry.exists) << entry.file;
  EXPECT_NE(contents(home / ".config/ostrel/dev.ostrel.app.plist").find("zh-Hans"), std::string::npos);
  EXPECT_NE(contents(home / ".local/state/ostrel/clean.log").find(" delete some-tool-cache "), std::string::npos);
  ASSERT_EQ(work.backups.size(), 1u);
  EXPECT_EQ(fs::path(work.backups[0]).parent_path(), home / ".local/share/ostrel/Backups/2025-06-15T150640Z");
}

// OSTREL_HOME names the home; the login home's HOME and XDG folders point elsewhere and hold
// settings of their own. The same work neither reads them (the setting stored there is not seen)
// nor writes there.
TEST_F(OwnFiles, ARunOverAnotherHomeLeavesTheLoginHomesFoldersAlone) {
  const fs::path login = folder.mkdir("login");
  write(login / "config/ostrel/dev.ostrel.app.plist",
        R"(<?xml version="1.0"?><plist version="1.0"><dict><key>language</key><string>en</string></dict></plist>)");
  write(login / "config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  write(login / ".config/ostrel/dev.ostrel.app.plist",
        R"(<?xml version="1.0"?><plist version="1.0"><dict><key>language</key><string>en</string></dict></plist>)");
  write(login / ".cache/ostrel/clean-report.json", "{}");
  const auto before = snapshot(login);

  testing::ScopedVariable moved("OSTREL_HOME", home.string());
  testing::ScopedVariable loginHome("HOME", login.string());
  testing::ScopedVariable cache("XDG_CACHE_HOME", (login / "cache").string());
  testing::ScopedVariable config("XDG_CONFIG_HOME", (login / "config").string());
  testing::ScopedVariable data("XDG_DATA_HOME", (login / "data").string());
  testing::ScopedVariable state("XDG_STATE_HOME", (login / "state").string());
  ASSERT_EQ(SystemPaths::home(), home);
  Work work;
  ASSERT_NO_FATAL_FAILURE(work.run());

  EXPECT_EQ(work.languageBefore, std::nullopt) << "the login home's settings were read";
  EXPECT_EQ(snapshot(login), before);
  EXPECT_TRUE(fs::exists(home / ".config/ostrel/dev.ostrel.app.plist"));
  EXPECT_TRUE(fs::exists(home / ".local/state/ostrel/clean.log"));
  EXPECT_EQ(SystemPaths::userFolder(SystemPaths::UserFolder::videos), home / "Videos");
  EXPECT_EQ(libraryFolders(home), std::vector<std::string>{});
}

// The confirmations name the logs and backups where they really are, in both languages: below the
// home as "~/...", and in full where the login home keeps its state folder elsewhere.
TEST_F(OwnFiles, TheNotesNameTheRealPlacesInBothLanguages) {
  testing::ScopedVariable loginHome("HOME", home.string());
  testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
  testing::ScopedVariable data("XDG_DATA_HOME", testing::ScopedVariable::unset);
  testing::ScopedVariable state("XDG_STATE_HOME", testing::ScopedVariable::unset);
  UninstallPlan plan;
  plan.app.name = "Sketchpad";
  const Action repair{"x|fix|0", ActionKind::fix, "Remove", "", {}};
  const AgentItem item;
  struct Row {
    Language language;
    std::string moves;
    std::string repairs;
  };
  const Row rows[] = {
      {Language::english,
       "You can put them back from the Trash. Moves are listed in ~/.local/state/ostrel/clean.log.",
       "Config files are copied to ~/.local/share/ostrel/Backups before they change. Each step is logged to "
       "~/.local/state/ostrel/fix.log."},
      {Language::simplifiedChinese,
       "你可以从回收站中把它们放回原处。移动记录在 ~/.local/state/ostrel/clean.log 中。",
       "配置文件在更改前会复制到 ~/.local/share/ostrel/Backups。每一步都会记录到 "
       "~/.local/state/ostrel/fix.log。"},
  };
  for (const Row& row : rows) {
    const testing::LanguageScope language(row.language);
    EXPECT_EQ(AppsPageRules::uninstallRequest(plan, home.string()).footnote, row.moves);
    EXPECT_EQ(DiagnosticsRules::confirmAction(repair, item).footnote, row.repairs);
  }

  const std::string elsewhere = folder.mkdir("state");
  testing::ScopedVariable outside("XDG_STATE_HOME", elsewhere);
  const testing::LanguageScope english(Language::english);
  // The run's result says files were copied only when a repair of the run made a copy.
  AgentScanner::Batch batch;
  batch.results.push_back(
      {"r1", {}, "com.example.agent", "x", "Remove job", ActionResult{true, {"\u2713 x"}, {}}});
  EXPECT_EQ(DiagnosticsRules::repairLogNote(batch), "Every step is in " + elsewhere + "/ostrel/fix.log.");
  EXPECT_EQ(DiagnosticsRules::repairLogNote(std::nullopt), "Every step is in " + elsewhere + "/ostrel/fix.log.");
  batch.results.push_back({"r2", {}, "statusLine", "y", "Remove status line",
                           ActionResult{true, {"\u2713 y"}, {home.string() + "/.local/share/ostrel/Backups/t/x"}}});
  EXPECT_EQ(DiagnosticsRules::repairLogNote(batch), "Every step is in " + elsewhere +
                                                        "/ostrel/fix.log; the files it changed were copied to "
                                                        "~/.local/share/ostrel/Backups first.");
  EXPECT_EQ(AppsPageRules::uninstallRequest(plan, home.string()).footnote,
            "You can put them back from the Trash. Moves are listed in " + elsewhere + "/ostrel/clean.log.");
}

}  // namespace
}  // namespace ostrel
