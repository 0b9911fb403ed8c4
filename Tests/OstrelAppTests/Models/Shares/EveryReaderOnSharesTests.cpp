// Every reader of the user's files, each at every place it reads, with that place leading onto a
// network share that does not answer (a NAS asleep, a VPN gone): once through a link into a share
// mounted outside the home, once with the share mounted at ~/nas and the place leading into it.
// Each reader ends, asks the share nothing, and says what it left out where it has a way to say
// it. A reader is listed here with the places it reads; a place it never reads is not.
#include "AgentCore/Files/Guard.h"
#include "AgentCore/Time/Date.h"
#include "AgentDoctor/Doctor/AgentDoctor.h"
#include "AgentDoctor/Environment/DoctorEnvironment.h"
#include "CleanKit/Browser/BrowserSession.h"
#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Duplicates/DuplicateGroup.h"
#include "CleanKit/Model/ScanOptions.h"
#include "CleanKit/Model/ScanReport.h"
#include "CleanKit/Pulse/PulseHistory.h"
#include "CleanKit/Pulse/PulseRecord.h"
#include "CleanKit/Removal/CleanResult.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Scanners/ScanContext.h"
#include "CleanKit/Scanners/ToolCleanup.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "CleanKit/Space/SpaceTree.h"
#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "CleanKitTests/Scanners/FakeTool.h"
#include "CleanKitTests/Uninstaller/LinuxAppWorld.h"
#include "OstrelApp/Models/Agents/AgentAccess.h"
#include "OstrelApp/Models/Agents/AgentCLILinks.h"
#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Models/Monitor/LibrarySampler.h"
#include "OstrelApp/Models/Space/SpaceLensModel.h"
#include "Platform/Applications/LinuxApplications.h"
#include "Platform/Browser/DevToolsPort.h"
#include "Platform/DriverOverride.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Support/FakeSMCDriver.h"
#include "Support/HangingShare.h"
#include "Support/MonitorFakes.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/PulseFakes.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::LinuxAppWorld;

struct Place;

// The share as one cell of the table meets it.
struct Where {
  const LinuxAppWorld& world;
  const testing::SharePlace& share;
  testing::HangingShare& mounted;

  const std::string& home() const { return world.home; }
  std::string at(const std::string& relative) const { return world.home + "/" + relative; }
  // A name on the share, as the kernel reaches it.
  std::string away(const std::string& name) const { return mounted.path(name); }
  // A name on the share as the system names it: below the system root for the share outside
  // the home (/mnt/nas/<name>), in the home for the one at ~/nas.
  std::string named(const std::string& name) const {
    return share.insideHome ? mounted.path(name) : "/mnt/nas/" + name;
  }
  // Makes `relative` (below the home) a link onto the share, in place of what was there.
  void link(const std::string& relative) const {
    std::string name = relative;
    std::replace(name.begin(), name.end(), '/', '-');
    mounted.linkFrom(at(relative), name);
  }
  // The same where the place leads onto the share for this placement: user-dirs.dirs names a
  // folder outside the home only for the process's own home, so the share outside is not met.
  std::string namesTheShareIfMet(const std::vector<std::string>& leftOut, const Place& place) const;
  // "" when `leftOut` names the share, once and alone.
  std::string namesTheShare(const std::vector<std::string>& leftOut) const {
    if (leftOut == std::vector<std::string>{share.point}) return "";
    std::string said = "the share is not named once as left out:";
    for (const std::string& point : leftOut) said += " " + point;
    return said;
  }
};

// A place a reader reads, and how it is made to lead onto the share; `expect` says what the
// reader should make of it where that differs from place to place.
struct Place {
  std::string name;
  std::function<void(const Where&)> lead;
  std::string expect = {};
};

// A reader: its places, and one run of it in a cell, giving what went wrong ("" when nothing).
struct Reader {
  std::string name;
  std::vector<Place> places;
  std::function<std::string(const Where&, const Place&)> read;
};

std::string Where::namesTheShareIfMet(const std::vector<std::string>& leftOut, const Place& place) const {
  if (place.expect == "named" && !share.insideHome)
    return leftOut.empty() ? "" : "a share it never met is named";
  return namesTheShare(leftOut);
}

Place linked(const std::string& relative, std::string expect = {}) {
  return {"~/" + relative, [relative](const Where& at) { at.link(relative); }, std::move(expect)};
}

const char* const userFolders[] = {"Desktop", "Documents", "Downloads", "Music",
                                   "Pictures", "Videos",    "Public",    "Templates"};

// user-dirs.dirs naming ~/Music on the share itself: "$HOME/nas/Music" for the share in the
// home, its absolute path for the one outside.
Place musicNamedOnTheShare() {
  return {"XDG_MUSIC_DIR on the share", [](const Where& at) {
            const std::string music = at.share.insideHome ? "$HOME/nas/Music" : at.away("Music");
            std::ofstream(at.at(".config/user-dirs.dirs"), std::ios::app) << "XDG_MUSIC_DIR=\"" << music << "\"\n";
          },
          "named"};
}

// Empties the home (but the share mounted at ~/nas) and lays out what every cell starts from: the base folders, the
// user folders of user-dirs.dirs, an old file in the caches, a session's old file history.
void freshHome(const LinuxAppWorld& world) {
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(world.home)) {
    if (entry.path().filename() != "nas" || entry.is_symlink()) entries.push_back(entry.path());
  }
  for (const fs::path& entry : entries) fs::remove_all(entry);
  for (const char* base : {".cache", ".config", ".local/share", ".local/state", ".local/bin"}) world.folder(base);
  std::string dirs;
  for (const char* folder : userFolders) {
    world.folder(folder);
    std::string key = folder;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
    if (key == "DOWNLOADS") key = "DOWNLOAD";
    if (key == "PUBLIC") key = "PUBLICSHARE";
    dirs += "XDG_" + key + "_DIR=\"$HOME/" + folder + "\"\n";
  }
  world.tree.file("home/.config/user-dirs.dirs", dirs);
  world.file(".cache/app/blob", 20'000);
  world.file(".npm/_cacache/content-v2/sha512/ab/cd", 20'000);
  // Aged folder by folder: a walk of the whole home would enter the share at ~/nas.
  for (const char* old : {".cache", ".npm"}) world.age(world.home + "/" + old, 40 * testing::ScanHome::day);
}

const std::string onShare = "on a network share that is not answered";

// How many findings of a diagnosis say that a share was left out.
long sharesSaid(const DoctorReport& report) {
  return std::count_if(report.findings.begin(), report.findings.end(), [](const Finding& finding) {
    return finding.message.find(onShare) != std::string::npos;
  });
}

std::vector<Reader> everyReader(const LinuxAppWorld& world) {
  // The scan reads every user folder through the one user-dirs.dirs: one cell has them all linked
  // at once (a scan is the table's dearest cell).
  std::vector<Place> scanPlaces = {
      {"every user folder of user-dirs.dirs",
       [](const Where& at) {
         for (const char* folder : userFolders) at.link(folder);
       }},
      musicNamedOnTheShare()};
  for (const char* relative : {".config", ".local", ".local/share", ".local/state", ".local/bin", ".cache", ".npm",
                               ".cargo", "go", ".local/share/pnpm", ".local/share/Trash", ".claude", ".codex", "work",
                               ".var/app", ".cache/huggingface", ".ollama", ".cache/pip", ".gradle", ".m2",
                               ".rustup", ".config/Code"}) {
    scanPlaces.push_back(linked(relative));
  }
  scanPlaces.push_back({"a project's transcript folder ~/.claude/projects/<p>",
                        [&world](const Where& at) {
                          // An old file history of a session no transcript names: it looks left over,
                          // but it may be a session of the project that cannot be read.
                          world.file(".claude/file-history/11111111-1111-4111-8111-111111111111/a@v1", 5000);
                          world.age(at.at(".claude/file-history"), 40 * testing::ScanHome::day);
                          at.link(".claude/projects/-home-u-shop");
                        },
                        "no leftovers"});

  // The search's folders: the user folders but Public and Templates, and ~/Movies; the copies
  // lie in ~/Documents.
  std::vector<Place> duplicatePlaces;
  for (const char* folder : {"Desktop", "Downloads", "Music", "Pictures", "Videos"}) {
    duplicatePlaces.push_back(linked(folder));
  }
  duplicatePlaces.push_back(linked("Movies"));
  duplicatePlaces.push_back(musicNamedOnTheShare());

  const auto entry = [](const Where& at, const std::string& lines) {
    const std::string file = at.at(".local/share/applications/app.desktop");
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=App\n" << lines;
  };
  const std::vector<Place> listingPlaces = {
      {"an Exec= program on the share", [entry](const Where& at) {
         entry(at, "Exec=\"" + at.named("tool/run") + "\" %U\n");
       }, "read"},
      {"~/Games", [entry](const Where& at) {
         at.link("Games");
         entry(at, "Exec=" + at.at("Games/Zeta/zeta") + "\n");
       }, "read"},
      {"~/Games/<x>", [entry](const Where& at) {
         at.link("Games/Zeta");
         entry(at, "Exec=" + at.at("Games/Zeta/zeta") + "\n");
       }, "read"},
      {"~/.local/bin", [entry](const Where& at) {
         at.link(".local/bin");
         entry(at, "Exec=tool --start\n");
       }, "read"},
      {"applications/wine", [](const Where& at) { at.link(".local/share/applications/wine"); }, "read"},
      {"~/.local/share/Steam", [entry](const Where& at) {
         at.link(".local/share/Steam");
         entry(at, "Exec=" + at.at(".local/share/Steam/steam.sh") + " steam://rungameid/440\n");
       }, "read"},
      {"a Path= on the share", [entry](const Where& at) { entry(at, "Exec=./run\nPath=" + at.named("x") + "\n"); },
       "read"},
      {"a shell's cd into a link", [entry](const Where& at) {
         at.link("nasgame");
         entry(at, "Exec=sh -c \"cd ~/nasgame && ./x\"\n");
       }, "read"},
      linked(".config/org.example.Zeta"),
  };
  const std::vector<Place> appPlaces = {linked(".config/tool"), linked(".cache/tool"), linked(".local/share/tool")};
  const auto installTool = [&world] {
    const std::string image = world.appImage("Applications/Tool-1.0-x86_64.AppImage");
    world.entry("tool", "Type=Application\nName=Tool\nCategories=Utility;\nExec=" + image + "\n");
  };
  const auto onTheShare = [](const Where& at, const std::string& path) {
    return path == at.share.point || path.starts_with(at.share.point + "/");
  };

  return {
      {"the Smart Scan", scanPlaces,
       [](const Where& at, const Place& place) -> std::string {
         ScanOptions options = at.world.context().options;
         options.projectRoots = ScanOptions::defaultProjectRoots(at.home());
         DiskScanner scanner(options);
         scanner.listProcesses = [] { return ProcessTable{}; };
         scanner.saveReport = false;
         const ScanReport report = scanner.scan();
         if (report.cancelled) return "the scan did not finish";
         if (const std::string said = at.namesTheShareIfMet(report.leftOut, place); !said.empty()) return said;
         if (place.expect != "no leftovers") return "";
         for (const CleanItem& item : report.items) {
           if (item.id == "claude-orphans") return "a session's file history is offered as left over";
         }
         const bool said = std::any_of(report.unreadFiles.begin(), report.unreadFiles.end(), [](const std::string& text) {
           return text.find("~/.claude/projects/-home-u-shop could not be read") != std::string::npos;
         });
         return said ? "" : "the scan does not say which project folder it could not read";
       }},
      {"the clean",
       {linked(".cache", onShare), linked(".cache/app", onShare), linked(".local", "the log's folder"),
        linked(".local/state", "the log's folder"),
        linked(".local/share/Trash", "the Trash is on a network share that is not answered")},
       [](const Where& at, const Place& place) -> std::string {
         const std::string offered = at.at(".cache/app/blob");
         CleanItem item;
         item.id = "test-cache";
         item.category = CleanCategory::devCaches;
         item.title = "cache";
         item.safety = place.expect.starts_with("the Trash") ? Safety::review : Safety::safe;
         item.bytes = 1;
         item.paths = {offered};
         const CleanResult result =
             Cleaner::clean(item, RemovalMode::automatic, Guard(at.home()), std::nullopt, ProcessTable{});
         std::string failures = at.namesTheShare(result.leftOut);
         if (place.expect == "the log's folder") {
           if (result.removed != std::vector<std::string>{offered}) failures += "; the offered path was not deleted";
           return failures;
         }
         const auto failed = result.failed.find(offered);
         if (failed == result.failed.end() || failed->second != place.expect || !result.removed.empty())
           failures += "; the offered path did not fail as " + place.expect;
         return failures;
       }},
      {"the duplicates", duplicatePlaces,
       [](const Where& at, const Place& place) -> std::string {
         const std::string copy(SpaceLensModel::duplicateMinimum + 1, 'd');
         at.world.tree.file("home/Documents/a.bin", copy);
         at.world.tree.file("home/Documents/b.bin", copy);
         testing::FakeLoop loop;
         SpaceLensModel::Parts parts{loop, testing::FakeQueue::factory(loop), at.home()};
         parts.cacheURL = at.world.tree.path("space-lens.json");
         SpaceLensModel lens(std::move(parts));
         lens.findDuplicates();
         loop.run();
         if (lens.findingDuplicates() || !lens.duplicates()) return "the search did not end";
         if (lens.duplicates()->size() != 1) return "the copies in ~/Documents are not found";
         return at.namesTheShareIfMet(lens.duplicatesLeftOut(), place);
       }},
      {"Space Lens",
       {linked(".cache"), linked(".cache/ostrel"), linked("Music"), linked(".local/share"),
        {"~/nas", [](const Where& at) {
           if (!at.share.insideHome) at.link("nas");
         }}},
       [](const Where& at, const Place& place) -> std::string {
         testing::FakeLoop loop;
         // Its cache lies in ~/.cache, where the walk's tree is read and written.
         SpaceLensModel lens({loop, testing::FakeQueue::factory(loop), at.home()});
         lens.scan();
         loop.run();
         if (lens.scanning() || !lens.tree() || !lens.tree()->complete) return "the walk did not end";
         if (place.name != "~/nas" || !at.share.insideHome) return "";
         const SpaceFolder* home = lens.tree()->folder(at.home());
         const bool shown = home != nullptr && std::any_of(home->children.begin(), home->children.end(),
                                                           [&](const SpaceEntry& child) {
                                                             return child.path == at.share.point && child.mount &&
                                                                    !child.mount->measured;
                                                           });
         return shown ? "" : "~/nas is not shown as a mount that is not measured";
       }},
      {"the apps listing", listingPlaces,
       [](const Where& at, const Place& place) -> std::string {
         const UserFiles files(at.home());
         const std::vector<LinuxApplication> apps = LinuxApplications::installed(at.home(), "", files);
         if (place.expect != "read") return files.leftOut().empty() ? "" : "a share it never met is named";
         return at.namesTheShare(files.leftOut());
       }},
      {"an uninstall (its plan, then the removal)", appPlaces,
       [installTool, onTheShare](const Where& at, const Place&) -> std::string {
         installTool();
         const auto apps = AppUninstaller::measure(AppUninstaller::installed(at.home()), at.home());
         const UninstallPlan plan = testing::pagePlan(testing::appNamed(apps, "Tool"), apps, at.home());
         std::string failures;
         for (const std::string& path : plan.paths) {
           if (onTheShare(at, path)) failures += "the plan takes " + path + "; ";
         }
         const CleanResult result = AppUninstaller::uninstall(plan, at.home(), [] { return ProcessTable{}; });
         if (result.removed.empty()) failures += "nothing was uninstalled; ";
         return failures;
       }},
      {"the leftovers search", appPlaces,
       [onTheShare](const Where& at, const Place&) -> std::string {
         const OrphanSearch search = AppUninstaller::orphans(
             at.home(), {}, std::chrono::system_clock::now(),
             [](const std::string&) { return SpotlightAnswer::answered(false); }, 0);
         std::string failures;
         for (const OrphanData& group : search.groups) {
           for (const AppLeftover& item : group.items) {
             if (onTheShare(at, item.path)) failures += "called gone: " + item.path + "; ";
           }
         }
         return failures;
       }},
      {"the tool lookup",
       {linked("go"), linked(".local/share/pnpm"), linked(".local/bin"), {"a PATH entry", [](const Where&) {}, "PATH"}},
       [onTheShare](const Where& at, const Place& place) -> std::string {
         // The search path counts only on the real system root.
         std::optional<SystemPaths::Scope> real;
         std::optional<testing::ScopedVariable> path;
         if (place.expect == "PATH") {
           real.emplace(SystemPaths::Scope::Roots{.root = "/"});
           const char* current = std::getenv("PATH");
           path.emplace("PATH", at.away("bin") + (current != nullptr ? std::string(":") + current : ""));
         }
         ScanContext ctx = at.world.context();
         for (const char* name : {"go", "pnpm", "brew", "tool"}) {
           const std::optional<std::string> found = ToolCleanup::tool(name, ctx);
           if (found && onTheShare(at, *found)) return "found " + *found;
         }
         return "";
       }},
      {"Smart Check",
       {linked(".claude"), linked(".claude.json"), linked(".codex"), linked(".cursor"), linked(".gemini"),
        linked(".agents/skills"), linked(".claude/skills/review"), linked("Library/LaunchAgents"),
        linked("Library/Logs/DiagnosticReports"),
        {"~/.claude/plugins", [](const Where& at) {
           at.world.tree.file("home/.claude/settings.json", R"({"enabledPlugins": {"fmt@tools": true}})");
           at.link(".claude/plugins");
         }},
        {"a program named by its path", [](const Where& at) {
           at.world.tree.file("home/.claude/settings.json",
                              R"({"statusLine": {"type": "command", "command": ")" + at.away("line.sh") + R"("}})");
         }},
        {"a PATH entry", [](const Where& at) {
                                     at.world.tree.file("home/.claude/settings.json",
                                                        R"({"hooks": {"Stop": [{"hooks": [{"type": "command", )"
                                                        R"("command": "notify-tool"}]}]}})");
                                   }, "PATH"}},
       [](const Where& at, const Place& place) -> std::string {
         DoctorEnvironment::Options options;
         options.home = at.home();
         options.uid = ::getuid();
         options.path = std::vector<std::string>{at.at(".local/bin"), at.world.root + "/usr/bin"};
         if (place.expect == "PATH") options.path->insert(options.path->begin(), at.away("bin"));
         options.run = [](const std::string&, const std::vector<std::string>&) { return std::nullopt; };
         options.now = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
         const DoctorReport report = AgentDoctor::run(DoctorEnvironment(std::move(options)));
         const long said = sharesSaid(report);
         return said == 1 ? "" : "the share was said " + std::to_string(said) + " times";
       }},
      {"the agents page's diagnosis", {linked(".claude"), linked(".codex")},
       [](const Where&, const Place&) -> std::string {
         testing::FakeLoop loop;
         AgentScanner scanner{loop};
         scanner.scan(0);
         loop.run();
         if (!scanner.report()) return "no report";
         const long said = sharesSaid(*scanner.report());
         return said == 1 ? "" : "the share was said " + std::to_string(said) + " times";
       }},
      {"the agents page's access", {linked(".claude"), linked(".claude/plugins")},
       [](const Where& at, const Place&) -> std::string {
         const AgentAccess::Tool state = AgentAccess::claudeState(at.home());
         return state == AgentAccess::Tool::added ? "the plugin is taken for added" : "";
       }},
      {"the command-line links", {linked(".local/bin"), linked(".local")},
       [](const Where& at, const Place&) -> std::string {
         return AgentCLILinks::ready(at.at(".local/bin"), at.away("Ostrel.app/ostrel")) ? "taken for ready" : "";
       }},
      {"the browser's profile files", {linked(".config"), linked(".config/chromium")},
       [](const Where& at, const Place&) -> std::string {
         return BrowserSession::restoresSession("Chromium", at.home()) ? "a profile was read" : "";
       }},
      {"the browser's port file", {linked(".config"), linked(".config/chromium")},
       [](const Where& at, const Place&) -> std::string {
         const DevToolsPort::Found found = DevToolsPort::find(100, {}, at.at(".config/chromium"), false);
         return found.address ? "an address was read" : "";
       }},
      {"the browser's relay file", {linked(".chrome-aide"), linked(".chrome-aide/relay-cdp-url")},
       [](const Where& at, const Place&) -> std::string {
         const SystemPaths::Scope noProcesses({.proc = at.world.tree.folder("proc")});
         return ChromeInspector::endpoints("Google Chrome", at.home(), {}).empty() ? "" : "an address was read";
       }},
      {"the browser's tab backup", {linked(".local/state"), linked(".local/state/ostrel")},
       [](const Where& at, const Place&) -> std::string {
         // The browser's scripting lists one tab, rebuilds the windows and answers that it runs.
         const testing::ScopedVariable osascript(
             "OSTREL_OSASCRIPT",
             testing::FakeTools::script(at.world.tree.path("bin/osascript"),
                                        "case \"$4\" in\n  *'Window().make()'*) echo ok ;;\n"
                                        "  *'windows.length'*) echo 0 ;;\n"
                                        "  *) echo '[[7, 1, [[\"https://a.test/\", \"A\", \"1\"]]]]' ;;\n"
                                        "esac"));
         if (BrowserSession::save("Chromium", at.home())) return "the tabs were saved";
         const BrowserSession::Saved saved{"Chromium", dateFromSeconds(1772357400), {{"https://a.test/"}}};
         const BrowserSession::Waiting waiting{[] { return 0.0; }, [](double) {}};
         return BrowserSession::reopen(saved, at.home(), waiting) ? "" : "the tabs were not reopened";
       }},
      {"the space overview's cache", {linked(".cache"), linked(".cache/ostrel")},
       [](const Where& at, const Place&) -> std::string {
         // A clean marks the cached overview stale; the page reads the cache, asks whether its
         // own overview is current and saves it.
         const Date now = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
         SpaceOverview::invalidate(at.home(), now);
         const fs::path cache = SpaceOverview::cacheURL();
         if (SpaceOverview::cached(cache, now, false)) return "a record was read";
         SpaceOverview overview;
         overview.measuredAt = now;
         overview.save(cache);
         return SpaceOverview::isCurrent(now, cache) ? "" : "a marker was read";
       }},
      {"the sensors' discovery", {linked(".cache"), linked(".cache/ostrel")},
       [](const Where&, const Place&) -> std::string {
         auto driver = std::make_shared<testing::FakeSMCDriver>();
         driver->add(testing::code("#KEY"), testing::code("ui32"), {0, 0, 0, 2});
         driver->add(testing::code("FNum"), testing::code("ui8 "), {0});
         const DriverOverride<SMCDriver> installed(driver);
         return LibrarySampler::factory()(std::stop_token{}) ? "" : "no sampler";
       }},
      {"the pulse log", {linked(".local"), linked(".local/state"), linked(".local/state/ostrel")},
       [](const Where&, const Place&) -> std::string {
         PulseHistory history(PulseHistory::defaultURL());
         const Date now = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
         PulseRecord record;
         record.t = now;
         history.append(record, now);
         return history.records(now - std::chrono::hours(1)).empty() ? "" : "a record was read back";
       }},
  };
}

TEST(EveryReaderOnShares, EachEndsAsksTheShareNothingAndSaysWhatItLeftOut) {
  const LinuxAppWorld world;
  const std::vector<Reader> readers = everyReader(world);
  for (const testing::SharePlace& share : testing::sharePlaces(world.root + "/mnt/nas", world.home)) {
    SCOPED_TRACE(share.name);
    std::error_code ignored;
    fs::remove(fs::path(world.home) / "nas", ignored);  // a link the other placement's cells left there
    testing::expectOutcome(testing::inHangingShare(share.point, testing::ShareKind::Silent,
                                                   [&](testing::HangingShare& mounted) -> std::string {
      std::string failures;
      for (const Reader& reader : readers) {
        for (const Place& place : reader.places) {
          const Where at{world, share, mounted};
          freshHome(world);
          place.lead(at);
          const std::size_t before = mounted.asked().size();
          std::string found;
          const std::string ended = mounted.endsWithin(std::chrono::seconds(10), [&] {
            try {
              found = reader.read(at, place);
            } catch (const std::exception& error) {
              found = std::string("threw ") + error.what();
            }
          });
          const std::string cell = reader.name + " x " + place.name + ": ";
          // A cell that did not end has let the share go: the cells after it would prove nothing.
          if (!ended.empty()) return failures + cell + ended;
          if (mounted.asked().size() != before) failures += cell + "the share was asked; ";
          if (!found.empty()) failures += cell + found + "; ";
        }
      }
      return failures;
    }));
  }
}

}  // namespace
}  // namespace ostrel
