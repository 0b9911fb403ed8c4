// Every file Smart Scan and the agent checks read from the user's home, with a FIFO no program
// writes to, a link to the zero device, a sparse file far over its bound or, for a file read line
// by line, a line longer than its bound in its place: each run ends, within bounded memory, and
// the page says what it did without the file (or the line) where that file's result would be.
#include "AgentCore/Files/FileContents.h"
#include "AgentDoctor/Doctor/AgentDoctor.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "OstrelApp/Models/Agents/DiagnosticsRules.h"
#include "OstrelApp/Models/Disk/DiskHomeRules.h"

#include "Support/BoundedRun.h"
#include "Support/LanguageScope.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

enum class Page { smartScan, agentChecks };

struct Place {
  const char* name;
  Page page;
  const char* file;   // below the home
  std::size_t limit;  // the most it reads whole; 0 where only a part is read (its start or end)
  std::vector<const char*> folders;  // below the home, so that the reader gets to the file
  const char* said;                  // what the page says it did without the file
  Area area = Area::hooks;           // the agent checks' page that shows it
  // Further files the reader needs, below the home ("{home}" in their text stands for it).
  std::vector<std::pair<const char*, const char*>> files = {};
  const char* projects = nullptr;  // below the home: the folder Smart Scan looks for projects in
  // For a file read line by line: the longest line it takes, and what the page says of a longer
  // one ("{}" stands for the file as shown); for a file read from its end, also of a large file.
  std::size_t longest = 0;
  const char* saidOfALongLine = nullptr;
  const char* saidOfALargeFile = nullptr;
};

const std::vector<Place>& places() {
  using FileContents::configLimit;
  static const std::vector<Place> list = {
      {"ClaudeSettingsInSmartScan",
       Page::smartScan,
       ".claude/settings.json",
       configLimit,
       {".claude/projects"},
       "Claude Code is taken to keep its sessions for its default of 30 days."},
      {"ClaudeSettingsInTheAgentChecks",
       Page::agentChecks,
       ".claude/settings.json",
       configLimit,
       {},
       "its hooks, status line and enabled plugins were not checked",
       Area::hooks},
      {"ClaudesOwnRecord",
       Page::agentChecks,
       ".claude.json",
       FileContents::recordLimit,
       {},
       "its MCP servers were not checked",
       Area::mcp},
      {"ClaudePromptHistory",
       Page::smartScan,
       ".claude/history.jsonl",
       FileContents::historyLimit,
       {".claude/projects"},
       "Claude Code sessions are shown without their first prompts.",
       Area::hooks,
       {},
       nullptr,
       FileContents::historyLineLimit,
       "In {}, 1 line longer than 1 MiB was passed over; sessions whose first prompt lies in such a line are "
       "shown without it.",
       // 10 GB of hole is one line.
       "{} is larger than 256 MiB, and 1 line longer than 1 MiB was passed over; sessions whose first prompt "
       "lies past that or in such a line are shown without it."},
      {"ClaudePluginRegistryInSmartScan",
       Page::smartScan,
       ".claude/plugins/installed_plugins.json",
       configLimit,
       {".claude/plugins/cache"},
       "no old versions of Claude Code plugins are offered."},
      {"ClaudePluginRegistryInTheAgentChecks",
       Page::agentChecks,
       ".claude/plugins/installed_plugins.json",
       configLimit,
       {},
       "the installed plugins were not checked",
       Area::plugins},
      {"CodexSessionIndex",
       Page::smartScan,
       ".codex/session_index.jsonl",
       FileContents::indexLimit,
       {".codex/sessions"},
       "Codex sessions are shown without their titles."},
      {"CodexConfig",
       Page::agentChecks,
       ".codex/config.toml",
       configLimit,
       {},
       "its MCP servers were not checked",
       Area::mcp},
      {"CodexHooks",
       Page::agentChecks,
       ".codex/hooks.json",
       configLimit,
       {},
       "its hooks were not checked",
       Area::hooks},
      {"CursorServers",
       Page::agentChecks,
       ".cursor/mcp.json",
       configLimit,
       {},
       "its MCP servers were not checked",
       Area::mcp},
      {"GeminiSettings",
       Page::agentChecks,
       ".gemini/settings.json",
       configLimit,
       {},
       "its MCP servers and hooks were not checked",
       Area::mcp},
      {"OllamaManifest",
       Page::smartScan,
       ".ollama/models/manifests/registry.ollama.ai/library/llama3/latest",
       configLimit,
       {".ollama/models/manifests/registry.ollama.ai/library/llama3"},
       "its model is not listed, and no layer is offered as unreferenced."},
      {"ReplacedEditorExtensions",
       Page::smartScan,
       ".vscode/extensions/.obsolete",
       configLimit,
       {".vscode/extensions"},
       "no replaced extensions of that folder are offered."},
      {"GeminiProjects",
       Page::smartScan,
       ".gemini/projects.json",
       configLimit,
       {".gemini/tmp"},
       "Gemini CLI sessions are shown without the project folders it names."},
      {"VSCodeWorkspaceOfADeletedFolder",
       Page::smartScan,
       ".config/Code/User/workspaceStorage/a1/workspace.json",
       configLimit,
       {".config/Code/User/workspaceStorage/a1"},
       "whether that workspace's folder is gone was not checked."},
      {"CursorWorkspaceAsAProjectsLastUse",
       Page::smartScan,
       ".config/Cursor/User/workspaceStorage/a1/workspace.json",
       configLimit,
       {".config/Cursor/User/workspaceStorage/a1"},
       "when that workspace's folder was last open in Cursor is not known."},
      {"ProjectsRepositoryHead",
       Page::smartScan,
       "code/app/.git/HEAD",
       64 << 10,
       {"code/app/.git", "code/app/node_modules"},
       "git was not asked about the build folders of ~/code/app, and none of them is offered.",
       Area::hooks,
       {{"code/app/package.json", "{}"}},
       "code"},
      {"ProjectsHeadLog",
       Page::smartScan,
       "code/app/.git/logs/HEAD",
       0,
       {"code/app/.git/logs", "code/app/node_modules"},
       "the project's last use is dated without it.",
       Area::hooks,
       {{"code/app/package.json", "{}"}, {"code/app/.git/HEAD", "ref: refs/heads/main\n"}},
       "code",
       4096,
       "The last line of {} is longer than 4 KiB; the project's last use is dated without it.",
       "The last line of {} is longer than 4 KiB; the project's last use is dated without it."},
      {"ClaudeSessionLog",
       Page::smartScan,
       ".claude/projects/-home-u-app/11111111-1111-4111-8111-111111111111.jsonl",
       0,
       {".claude/projects/-home-u-app"},
       "that project is named after the folder its sessions are kept in."},
      {"ClaudeSessionLogAsAProjectsLastUse",
       Page::smartScan,
       ".claude/projects/-home-u-app/11111111-1111-4111-8111-111111111111.jsonl",
       0,
       {".claude/projects/-home-u-app"},
       "when its project was last worked on in Claude Code is not known."},
      {"CodexSessionFile",
       Page::smartScan,
       ".codex/sessions/2026/01/01/rollout-1.jsonl",
       0,
       {".codex/sessions/2026/01/01"},
       "that session is shown without its working folder."},
      {"ClaudeSkill",
       Page::agentChecks,
       ".claude/skills/review/SKILL.md",
       configLimit,
       {},
       "that skill was not checked",
       Area::skills},
      {"PluginServers",
       Page::agentChecks,
       ".claude/plugins/cache/p/.mcp.json",
       configLimit,
       {},
       "its MCP servers were not checked",
       Area::plugins,
       {{".claude/settings.json", R"({"enabledPlugins":{"p@m":true}})"},
        {".claude/plugins/installed_plugins.json",
         R"({"plugins":{"p@m":[{"installPath":"{home}/.claude/plugins/cache/p"}]}})"}}},
      {"PluginMarketplaces",
       Page::agentChecks,
       ".claude/plugins/known_marketplaces.json",
       configLimit,
       {},
       "whether the plugins' marketplaces are registered was not checked",
       Area::plugins,
       {{".claude/plugins/installed_plugins.json", R"({"plugins":{}})"}}},
  };
  return list;
}

enum class Kind { notRegular, tooLarge, longLine };

struct Form {
  const char* name;
  std::function<void(const fs::path& file, const Place& place)> make;
  Kind kind;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> list = {
      {"a FIFO no program writes to",
       [](const fs::path& file, const Place&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       Kind::notRegular},
      {"a link to the zero device",
       [](const fs::path& file, const Place&) { fs::create_symlink("/dev/zero", file); }, Kind::notRegular},
      {"10 GB of hole",
       [](const fs::path& file, const Place&) {
         std::ofstream{file};
         fs::resize_file(file, 10'000'000'000);
       },
       Kind::tooLarge},
      {"a line longer than it takes",
       [](const fs::path& file, const Place& place) {
         std::ofstream(file) << std::string(place.longest + 1, 'x') << '\n';
       },
       Kind::longLine},
  };
  return list;
}

// `text` with "{home}" (or "{}") replaced by `by`.
std::string filled(std::string text, const std::string& mark, const std::string& by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
  return text;
}

// What the page says of the file at the place in the form given, naming it as `tilde`.
std::string expected(const Place& place, Kind kind, const std::string& tilde) {
  switch (kind) {
    case Kind::notRegular:
      return tilde + " is not a regular file; " + place.said;
    case Kind::tooLarge:
      if (place.saidOfALargeFile) return filled(place.saidOfALargeFile, "{}", tilde);
      return tilde + " is larger than " + FileContents::limitText(place.limit) + "; " + place.said;
    case Kind::longLine:
      return filled(place.saidOfALongLine, "{}", tilde);
  }
  return {};
}

// What the page that reads the file shows of the home as it stands: Smart Scan's notes on the
// files it did not read, or the findings of the agent checks' area (general or on an item's card).
std::string shown(const Place& place, const std::string& home) {
  if (place.page == Page::smartScan) {
    ScanOptions options;
    options.home = home;
    options.projectRoots = {};
    if (place.projects) options.projectRoots = {home + "/" + place.projects};
    options.discoverProjectRoots = false;
    DiskScanner scanner(options);
    scanner.saveReport = false;
    scanner.listProcesses = [] { return ProcessTable{}; };
    // Only the bounds on size apply: a clock that never moves keeps the one on time out of it.
    scanner.processorTime = [] { return std::chrono::nanoseconds(0); };
    return DiskHomeRules::unreadFilesNote(scanner.scan(), home).value_or("");
  }
  DoctorEnvironment::Options options;
  options.home = home;
  options.uid = ::getuid();
  options.path = std::vector<std::string>{};
  options.run = [](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
    return std::nullopt;
  };
  options.now = dateFromSeconds(1'750'000'000);
  DoctorEnvironment env(options);
  env.processes = [] { return std::optional<std::vector<ProcessRow>>(std::vector<ProcessRow>{}); };
  env.process = [](int32_t) { return std::optional<DoctorEnvironment::LiveProcess>(); };
  const DoctorReport report = AgentDoctor::run(env);
  const DiagnosticsRules::AreaContent content = DiagnosticsRules::areaContent(report, place.area, "");
  std::string text;
  for (const Finding& finding : content.general) text += finding.message + "\n";
  for (const AgentItem& item : content.items) {
    for (const Finding& finding : report.findings) {
      if (finding.item == item.id) text += finding.message + "\n";
    }
  }
  return text;
}

class UnreadableHomeFiles : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UnreadableHomeFiles, EndWithinBoundsAndThePageSaysWhatItDidWithoutThem) {
  const Place& place = places()[GetParam()];
  testing::TempHome world;
  testing::LanguageScope english(Language::english);
  const fs::path home = world.path() / "home";
  for (const char* folder : place.folders) fs::create_directories(home / folder);
  for (const auto& [relative, contents] : place.files) {
    fs::create_directories((home / relative).parent_path());
    std::ofstream(home / relative) << filled(contents, "{home}", home.string());
  }
  const fs::path file = home / place.file;
  fs::create_directories(file.parent_path());
  const std::string tilde = std::string("~/") + place.file;

  for (const Form& form : forms()) {
    if (form.kind == Kind::longLine && place.longest == 0) continue;
    // A reader of the file's start only takes it whatever its size.
    if (form.kind == Kind::tooLarge && place.limit == 0 && !place.saidOfALargeFile) continue;
    SCOPED_TRACE(form.name);
    form.make(file, place);
    std::string text;
    const std::int64_t growth = testing::peakGrowthOf(
        std::string(place.name) + " with " + form.name, [&] { text = shown(place, home.string()); },
        std::int64_t{1} << 30);
    EXPECT_LT(growth, std::int64_t{256} << 20) << "bytes more at the peak";
    EXPECT_NE(text.find(expected(place, form.kind, tilde)), std::string::npos) << text;
    fs::remove(file);
  }
}

INSTANTIATE_TEST_SUITE_P(EachPlace, UnreadableHomeFiles, ::testing::Range(std::size_t{0}, places().size()),
                         [](const auto& info) { return std::string(places()[info.param].name); });

}  // namespace
}  // namespace ostrel
