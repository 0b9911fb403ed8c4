// Every file Smart Scan and the agent checks read from the user's home, with a FIFO no program
// writes to, a link to the zero device or a sparse file far over its bound in its place: each
// run ends, within bounded memory, and the page says what it did without the file where that
// file's result would be.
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
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

enum class Page { smartScan, agentChecks };

struct Place {
  const char* name;
  Page page;
  const char* file;  // below the home
  std::size_t limit;
  std::vector<const char*> folders;  // below the home, so that the reader gets to the file
  const char* said;                  // what the page says it did without the file
  // What it says when only the first `limit` bytes of a file read line by line were taken.
  const char* saidOfTheFirstPart = nullptr;
  Area area = Area::hooks;  // the agent checks' page that shows it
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
       nullptr,
       Area::hooks},
      {"ClaudesOwnRecord",
       Page::agentChecks,
       ".claude.json",
       FileContents::recordLimit,
       {},
       "its MCP servers were not checked",
       nullptr,
       Area::mcp},
      {"ClaudePromptHistory",
       Page::smartScan,
       ".claude/history.jsonl",
       FileContents::historyLimit,
       {".claude/projects"},
       "Claude Code sessions are shown without their first prompts.",
       "sessions whose first prompt lies past that are shown without it."},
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
       nullptr,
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
       nullptr,
       Area::mcp},
      {"CodexHooks",
       Page::agentChecks,
       ".codex/hooks.json",
       configLimit,
       {},
       "its hooks were not checked",
       nullptr,
       Area::hooks},
      {"CursorServers",
       Page::agentChecks,
       ".cursor/mcp.json",
       configLimit,
       {},
       "its MCP servers were not checked",
       nullptr,
       Area::mcp},
      {"GeminiSettings",
       Page::agentChecks,
       ".gemini/settings.json",
       configLimit,
       {},
       "its MCP servers and hooks were not checked",
       nullptr,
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
  };
  return list;
}

struct Form {
  const char* name;
  std::function<void(const fs::path& file)> make;
  bool tooLarge = false;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> list = {
      {"a FIFO no program writes to",
       [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to the zero device", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"10 GB of hole",
       [](const fs::path& file) {
         std::ofstream{file};
         fs::resize_file(file, 10'000'000'000);
       },
       true},
  };
  return list;
}

// What the page that reads the file shows of the home as it stands: Smart Scan's notes on the
// files it did not read, or the general findings of the agent checks' area.
std::string shown(const Place& place, const std::string& home) {
  if (place.page == Page::smartScan) {
    ScanOptions options;
    options.home = home;
    options.projectRoots = {};
    options.discoverProjectRoots = false;
    DiskScanner scanner(options);
    scanner.saveReport = false;
    scanner.listProcesses = [] { return ProcessTable{}; };
    return DiskHomeRules::unreadFilesNote(scanner.scan()).value_or("");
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
  std::string text;
  for (const Finding& finding : DiagnosticsRules::areaContent(AgentDoctor::run(env), place.area, "").general)
    text += finding.message + "\n";
  return text;
}

class UnreadableHomeFiles : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UnreadableHomeFiles, EndWithinBoundsAndThePageSaysWhatItDidWithoutThem) {
  const Place& place = places()[GetParam()];
  testing::TempHome world;
  testing::LanguageScope english(Language::english);
  const fs::path home = world.path() / "home";
  for (const char* folder : place.folders) fs::create_directories(home / folder);
  const fs::path file = home / place.file;
  fs::create_directories(file.parent_path());
  const std::string tilde = std::string("~/") + place.file;

  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    form.make(file);
    std::string text;
    const std::int64_t growth = testing::peakGrowthOf(
        std::string(place.name) + " with " + form.name, [&] { text = shown(place, home.string()); },
        std::int64_t{1} << 30);
    EXPECT_LT(growth, std::int64_t{256} << 20) << "bytes more at the peak";
    const std::string why = form.tooLarge ? tilde + " is larger than " + FileContents::limitText(place.limit)
                                          : tilde + " is not a regular file";
    const char* said = form.tooLarge && place.saidOfTheFirstPart ? place.saidOfTheFirstPart : place.said;
    EXPECT_NE(text.find(why + "; " + said), std::string::npos) << text;
    fs::remove(file);
  }
}

INSTANTIATE_TEST_SUITE_P(EachPlace, UnreadableHomeFiles, ::testing::Range(std::size_t{0}, places().size()),
                         [](const auto& info) { return std::string(places()[info.param].name); });

}  // namespace
}  // namespace ostrel
