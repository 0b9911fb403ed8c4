/*
 * Checks how MachinePulse::group gathers single processes into programs, together with
 * programName, role, roleName, rendererID and needingFolders. The local function process builds a
 * Candidate from given figures, so a test can work out its expected sums by hand. Processes inside
 * an application bundle join by the outermost bundle; others join by program name and working
 * folder, as in an id of "cmd:vite|" followed by the folder. On the grouped programs the tests
 * check sums, parts, whether quitting is offered, and the cut to a limited list.
 */
#include "CleanKit/Pulse/MachinePulse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "Platform/Process/ProgramFolder.h"
#include "Platform/SystemPaths.h"
#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

using Candidate = MachinePulse::Candidate;

// Passed to group as the program's own pid. The other fixtures use smaller pids, so only a row
// that takes this value stands for the program itself.
constexpr std::int32_t me = 99'999;
const std::string chrome = "/Applications/Google Chrome.app";
// This path holds two .app folders. It has to count under the outer one, or the helpers would form
// a program apart from their browser.
const std::string helpers =
    chrome +
    "/Contents/Frameworks/Google Chrome Framework.framework/Versions/1/Helpers/"
    "Google Chrome Helper (Renderer).app/Contents/MacOS/Google Chrome Helper (Renderer)";

Candidate process(std::int32_t pid, std::string executable, std::vector<std::string> argv, double cpu,
                  std::int64_t memoryKB, std::optional<std::string> cwd = std::nullopt) {
  Candidate candidate;
  candidate.pid = pid;
  candidate.uid = realUserId();
  // The name is the last path component cut to 15 characters, the length Linux keeps for a process
  // name. Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole text is taken.
  // This must come before executable is moved into the details.
  candidate.name = executable.substr(executable.rfind('/') + 1).substr(0, 15);
  candidate.cpu = cpu;
  candidate.memoryKB = memoryKB;
  candidate.details = ProcessDetails{std::move(executable), std::move(argv), std::move(cwd)};
  candidate.residentKB = memoryKB / 2;
  candidate.uptime = 100.0 + pid;
  return candidate;
}

// A browser of thirty processes: its main process, a GPU and a network process, and 27 pages
// whose helper executables lie in a bundle nested inside the browser's.
std::vector<Candidate> browserOfThirty() {
  std::vector<Candidate> list;
  list.push_back(process(100, chrome + "/Contents/MacOS/Google Chrome",
                         {chrome + "/Contents/MacOS/Google Chrome"}, 3.0, 400'000));
  list.push_back(process(101, helpers, {helpers, "--type=gpu-process"}, 2.0, 300'000));
  list.push_back(process(102, helpers,
                         {helpers, "--type=utility", "--utility-sub-type=network.mojom.NetworkService"}, 1.0,
                         50'000));
  // The pages get pids 200 to 226, renderer ids 5 to 31 and 10,000 to 36,000 KiB, so the last one
  // is the largest, the longest running and the one with the highest renderer id.
  for (std::int32_t page = 0; page < 27; ++page) {
    list.push_back(process(200 + page, helpers,
                           {helpers, "--type=renderer", "--renderer-client-id=" + std::to_string(page + 5)},
                           0.5, 10'000 + page * 1'000));
  }
  // Index 10 is page 7, pid 207, behind the three other processes. Its type is still renderer, but
  // role must prefer the extension flag.
  list[10].details.argv.push_back("--extension-process");
  return list;
}

TEST(MachinePulseGrouping, ABrowsersThirtyProcessesAreOneProgramWithItsLargestParts) {
  const auto programs = MachinePulse::group(browserOfThirty(), false, me, std::nullopt);
  ASSERT_EQ(programs.size(), 1u);
  const auto& browser = programs.front();
  EXPECT_EQ(browser.id, chrome);
  EXPECT_EQ(browser.app, chrome);
  EXPECT_EQ(browser.name, "Google Chrome");
  EXPECT_EQ(browser.pids.size(), 30u);
  EXPECT_DOUBLE_EQ(browser.cpu, 3.0 + 2.0 + 1.0 + 27 * 0.5);
  // 750,000 for the first three and 621,000 for the pages make 1,371,000 KiB. Each process has an
  // even figure, so the halves add up to exactly 685,500.
  std::int64_t memory = 400'000 + 300'000 + 50'000;
  for (int page = 0; page < 27; ++page) memory += 10'000 + page * 1'000;
  EXPECT_EQ(browser.memoryKB, memory);
  EXPECT_EQ(browser.residentKB, memory / 2) << "summed over the processes";
  // The count comes from the highest renderer id, 26 + 5, not from the 27 pages still running.
  EXPECT_EQ(browser.pagesOpened, 31);
  // The longest uptime among the processes counts, here that of pid 226, not the main process's
  // 200.
  EXPECT_EQ(browser.uptime, 100.0 + 226);
  EXPECT_FALSE(browser.owner) << "a program inside a bundle has no owner";
  ASSERT_TRUE(browser.parts);
  // Four of the thirty processes become parts, in falling order of memory: 400,000, 300,000,
  // 50,000 and 36,000 KiB.
  ASSERT_EQ(browser.parts->size(), 4u);
  EXPECT_EQ((*browser.parts)[0].role, "main");
  EXPECT_EQ((*browser.parts)[1].role, "GPU");
  EXPECT_EQ((*browser.parts)[2].role, "network");
  EXPECT_EQ((*browser.parts)[3].pid, 226) << "then the largest page";
  EXPECT_EQ((*browser.parts)[3].role, "renderer");
  EXPECT_EQ(MachinePulse::role(browserOfThirty()[10].details.argv), "extension");
}

TEST(MachinePulseGrouping, HelpersJoinTheirAppAndFewOrAllMainProcessesShowNoParts) {
  const std::string code = "/Applications/Code.app";
  const std::vector<Candidate> twoProcesses = {
      process(10, code + "/Contents/MacOS/Electron", {"Electron"}, 1, 1000),
      process(11, code + "/Contents/Frameworks/Code Helper.app/Contents/MacOS/Code Helper",
              {"Code Helper", "--type=utility"}, 1, 1000),
  };
  auto programs = MachinePulse::group(twoProcesses, false, me, std::nullopt);
  ASSERT_EQ(programs.size(), 1u);
  // The main executable is called Electron, so this name has to come from the bundle.
  EXPECT_EQ(programs[0].name, "Code");
  EXPECT_FALSE(programs[0].parts) << "two processes";

  // Parts that all have the role main would tell nothing apart, so the field stays unset.
  const std::vector<Candidate> allMain = {process(20, code + "/Contents/MacOS/Electron", {"a"}, 1, 1),
                                          process(21, code + "/Contents/MacOS/Electron", {"b"}, 1, 2),
                                          process(22, code + "/Contents/MacOS/Electron", {"c"}, 1, 3)};
  programs = MachinePulse::group(allMain, false, me, std::nullopt);
  EXPECT_FALSE(programs[0].parts) << "three processes, all main";
}

TEST(MachinePulseGrouping, AnAgentsNodeProcessIsNamedAfterItsScriptInItsProject) {
  testing::TempTree home;
  // The temporary tree serves as the home folder while scope lives, so projects below it can be
  // shortened to ~ and ~/app.
  SystemPaths::Scope scope({.home = home.root()});
  const std::string node = home.path(".nvm/versions/node/v20/bin/node");
  // Processes 30, 31 and 32 run the same script with the same node. Only the working folder
  // differs, so 30 and 32 form one program and 31 another.
  auto vite = process(30, node, {"node", home.path("app/node_modules/.bin/vite"), "--port", "5173"}, 40,
                      300'000, home.path("app"));
  vite.owner = "Claude Code";
  auto sameScriptElsewhere =
      process(31, node, {"node", home.path("app/node_modules/.bin/vite")}, 40, 300'000, home.path("other"));
  auto sameScriptSameFolder =
      process(32, node, {"node", home.path("app/node_modules/.bin/vite")}, 1, 1, home.path("app"));
  // The executable's last path component is a version number, so the name in the id has to come
  // from argv.
  auto agent =
      process(33, home.path(".local/share/claude/versions/2.0.1"), {"claude"}, 60, 400'000, home.root());
  auto atRoot = process(34, "/opt/tool/bin/tool", {"tool"}, 9, 1, std::string("/"));

  const auto programs = MachinePulse::group(
      std::vector<Candidate>{vite, sameScriptElsewhere, sameScriptSameFolder, agent, atRoot}, false, me,
      std::nullopt);
  ASSERT_EQ(programs.size(), 4u);
  const auto find = [&](const std::string& id) {
    return *std::find_if(programs.begin(), programs.end(), [&](const auto& hog) { return hog.id == id; });
  };
  const auto& app = find("cmd:vite|" + home.path("app"));
  EXPECT_EQ(app.name, "vite");
  EXPECT_EQ(app.pids, (std::vector<std::int32_t>{30, 32}));
  EXPECT_EQ(app.project, "~/app");
  // Process 30 names an owner and 32 has none; the joined program keeps the one there is.
  EXPECT_EQ(app.owner, "Claude Code");
  EXPECT_TRUE(app.quittable);
  EXPECT_EQ(find("cmd:vite|" + home.path("other")).project, "~/other");
  const auto& claude = find("cmd:claude|" + home.root());
  EXPECT_EQ(claude.project, "~");
  EXPECT_FALSE(claude.quittable) << "an agent session is never offered for quitting";
  EXPECT_FALSE(find("cmd:tool|/").project) << "the root folder is no project";
  // The 60 % of claude stands before the 40 + 1 of the two joined vite processes.
  EXPECT_EQ(programs.front().id, claude.id) << "busiest first";
}

TEST(MachinePulseGrouping, OneUnquittableProcessMakesTheWholeProgramUnquittable) {
  struct Row {
    const char* name;
    std::int32_t pid;
    std::string executable;
    std::uint32_t uid;
  };
  const std::string tool = "/opt/tool/bin/tool";
  // Each row changes one property of the second process: the pid in the first, the user in the
  // second, the executable in the others. The last takes the path ProgramFolder gives for the
  // running test.
  const Row rows[] = {
      {"the app itself", me, tool, realUserId()},
      {"another user's process", 40, tool, realUserId() + 1},
      {"a system program", 40, "/System/Library/tool", realUserId()},
      {"a program of /usr", 40, "/usr/bin/tool", realUserId()},
      {"an agent's installed version", 40, "/home/u/.local/share/claude/versions/tool", realUserId()},
      {"another process of this very program", 40, ProgramFolder::running().value_or("").string(), realUserId()},
  };
  // value_or only lets the table be built; without a real path the last row would test nothing, so
  // the test stops here.
  ASSERT_TRUE(ProgramFolder::running());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both have the argv "tool" and no folder, so they fall into one program even where the
    // executables differ. The size check makes sure the result speaks for both.
    auto fine = process(41, tool, {"tool"}, 1, 1);
    auto odd = process(row.pid, row.executable, {"tool"}, 1, 1);
    odd.uid = row.uid;
    const auto programs = MachinePulse::group(std::vector<Candidate>{fine, odd}, false, me, std::nullopt);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_FALSE(programs[0].quittable);
  }
}

TEST(MachinePulseGrouping, ALimitKeepsTheBusyAndByMemoryAddsTheLargest) {
  const auto tool = [](std::int32_t pid, const std::string& name, double cpu, std::int64_t memoryKB) {
    return process(pid, "/opt/" + name, {name}, cpu, memoryKB);
  };
  const std::vector<Candidate> candidates = {
      tool(1, "a", 90, 1000),        tool(2, "b", 50, 1000),       tool(3, "c", 20, 1000),
      tool(4, "d", 4.9, 1000),       tool(5, "e", 4.0, 1000),      tool(6, "big", 0, 900'000),
      tool(7, "edge", 0.5, 200'000), tool(8, "large", 0, 200'001),
  };
  auto names = [](const std::vector<MachinePulse::Hog>& programs) {
    std::vector<std::string> list;
    for (const auto& program : programs) list.push_back(program.name);
    return list;
  };
  EXPECT_EQ(names(MachinePulse::group(candidates, false, me, 4)), (std::vector<std::string>{"a", "b", "c"}))
      << "d is fourth by CPU but under 5 %";
  // The busy programs come first, then the two largest by memory: big with 900,000 and large with
  // 200,001 KiB. That leaves out edge, smaller by a single KiB.
  EXPECT_EQ(names(MachinePulse::group(candidates, true, me, 4)),
            (std::vector<std::string>{"a", "b", "c", "big", "large"}));
  // Every process counts with its program, however small and idle: ten pages of 100,000 KiB make
  // the largest program, with the figure it has in the whole list.
  std::vector<Candidate> withPages = candidates;
  // Ten times 100,000 KiB is 1,000,000, more than big, while each process alone is smaller than
  // large. Grouping must therefore come before the cut. browser then takes the first of the two
  // memory places, and large drops out.
  for (std::int32_t pid = 20; pid < 30; ++pid)
    withPages.push_back(process(pid, "/opt/browser/browser", {"/opt/browser/browser", "--type=renderer"}, 0.1,
                                100'000));
  const auto limited = MachinePulse::group(withPages, true, me, 4);
  EXPECT_EQ(names(limited), (std::vector<std::string>{"a", "b", "c", "browser", "big"}));
  const auto whole = MachinePulse::group(withPages, true, me, std::nullopt);
  const auto listed = std::find_if(whole.begin(), whole.end(), [](const auto& hog) { return hog.name == "browser"; });
  ASSERT_NE(listed, whole.end());
  EXPECT_EQ(limited[3], *listed);
  EXPECT_EQ(limited[3].memoryKB, 1'000'000);
  const std::vector<Candidate> largestIsBusy = {tool(1, "a", 90, 500'000), tool(2, "b", 0, 400'000)};
  EXPECT_EQ(names(MachinePulse::group(largestIsBusy, true, me, 4)), (std::vector<std::string>{"a", "b"}))
      << "a program already listed is not added twice";
  EXPECT_EQ(MachinePulse::group(candidates, false, me, std::nullopt).size(), candidates.size());
}

TEST(MachinePulseGrouping, ProgramNamesOfInterpretersAndTools) {
  struct Row {
    std::vector<std::string> argv;
    std::optional<std::string> executable;
    const char* expected;
  };
  // With an interpreter the name comes from the script, less its extension, or from the module
  // after -m; options before the script are skipped. For index.js the folder is used: /p/app gives
  // app, but dist falls back to node, and without a folder index.js stays. Below node_modules the
  // package gives the name, with its scope, unless that folder is .bin or .pnpm; then the script
  // does.
  const Row rows[] = {
      {{"node", "/p/node_modules/.bin/vite"}, std::nullopt, "vite"},
      {{"python3", "manage.py", "runserver"}, std::nullopt, "manage"},
      {{"node", "/p/app/index.js"}, std::nullopt, "app"},
      {{"node", "index.js"}, std::nullopt, "index.js"},
      {{"node", "/p/dist/index.js"}, std::nullopt, "node"},
      {{"python3", "-m", "pytest"}, std::nullopt, "pytest"},
      {{"/usr/bin/ruby"}, std::nullopt, "ruby"},
      {{"node", "--inspect", "/p/node_modules/@scope/pkg/dist/cli.js"}, std::nullopt, "@scope/pkg"},
      {{"node", "/p/node_modules/typescript/bin/tsc"}, std::nullopt, "typescript"},
      {{"node", "/p/node_modules/.pnpm/tool.js"}, std::nullopt, "tool"},
      {{"python3.12", "/srv/worker.py"}, std::nullopt, "worker"},
      {{}, "/opt/bin/server-x", "server-x"},
      {{}, std::nullopt, "fallback"},
      // A browser helper's arguments rewritten into one text, its last slash deep in an option.
      {{"/usr/lib/chromium/chromium --type=renderer --enable-crash-reporter=,built on Debian GNU/Linux 12 "
        "(bookworm) --change-stack-guard-on-fork=enable --no-sandbox"},
       std::nullopt,
       "chromium"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    // An empty argv leaves the executable to give the name, and "fallback" appears only when that
    // is missing too.
    EXPECT_EQ(MachinePulse::programName(ProcessDetails{row.executable, row.argv, std::nullopt}, "fallback"),
              row.expected);
  }
}

TEST(MachinePulseGrouping, RendererNumbersRolesAndTheirWords) {
  // The first option holds no number, so the search must go on to the second.
  EXPECT_EQ(MachinePulse::rendererID({"--renderer-client-id=abc", "--renderer-client-id=17"}), 17);
  EXPECT_FALSE(MachinePulse::rendererID({"--renderer-client-id=", "--type=renderer"}));
  auto zero = process(1, helpers, {helpers, "--type=renderer", "--renderer-client-id=0"}, 1, 1);
  auto nine = process(2, helpers, {helpers, "--type=renderer", "--renderer-client-id=9"}, 1, 1);
  auto minus = process(3, helpers, {helpers, "--type=renderer", "--renderer-client-id=-4"}, 1, 1);
  EXPECT_FALSE(MachinePulse::group(std::vector<Candidate>{zero}, false, me, std::nullopt)[0].pagesOpened)
      << "0 opens no count";
  EXPECT_EQ(
      MachinePulse::group(std::vector<Candidate>{nine, minus, zero}, false, me, std::nullopt)[0].pagesOpened,
      9);

  // The type option decides first. A utility process becomes network when NetworkService occurs in
  // an argument, whatever that option is called; a type without a role of its own is a helper, and
  // no type at all means main.
  const std::pair<std::vector<std::string>, const char*> roles[] = {
      {{"x", "--type=gpu-process"}, "GPU"},
      {{"x", "--type=renderer"}, "renderer"},
      {{"x", "--type=utility", "--sub=NetworkService"}, "network"},
      {{"x", "--type=utility"}, "utility"},
      {{"x", "--type=crashpad-handler"}, "helper"},
      {{"x"}, "main"},
  };
  for (const auto& [argv, role] : roles) EXPECT_EQ(MachinePulse::role(argv), role);

  // Role names are words for the reader and follow the current language, so the checks need a
  // scope that sets it. "crashpad" is none of the roles above and gets the word helper.
  testing::LanguageScope english(Language::english);
  EXPECT_EQ(MachinePulse::roleName("renderer"), "page");
  EXPECT_EQ(MachinePulse::roleName("GPU"), "GPU");
  EXPECT_EQ(MachinePulse::roleName("crashpad"), "helper");
  testing::LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_NE(MachinePulse::roleName("renderer"), "page");
}

// A listing of the programs of at least some size reads the working folders only where they can
// change such a program, and finds the same programs as with every folder read.
TEST(MachinePulseGrouping, OnlyAProgramThatCanReachTheSizeNeedsItsProcessesFolders) {
  testing::TempTree home;
  SystemPaths::Scope scope({.home = home.root()});
  const auto entry = [](std::int32_t pid, std::string executable, std::vector<std::string> argv,
                        std::int64_t kB, std::string cwd) {
    AgentProcess process;
    process.pid = pid;
    process.uid = realUserId();
    process.name = executable.substr(executable.rfind('/') + 1).substr(0, 15);
    process.executable = std::move(executable);
    process.argv = std::move(argv);
    process.footprintKB = kB;
    process.cwd = std::move(cwd);
    return process;
  };
  const std::string node = "/opt/node/bin/node";
  const std::vector<AgentProcess> processes{
      // vite: 60,000 KiB over two folders, neither of which reaches 50,000 alone.
      entry(10, node, {"node", home.path("a/node_modules/.bin/vite")}, 30'000, home.path("a")),
      entry(11, node, {"node", home.path("b/node_modules/.bin/vite")}, 20'000, home.path("b")),
      entry(12, node, {"node", home.path("a/node_modules/.bin/vite")}, 10'000, home.path("a")),
      // A tool of 40,000 KiB in all: below the size in any folders.
      entry(20, "/opt/tool", {"tool"}, 25'000, home.path("a")),
      entry(21, "/opt/tool", {"tool"}, 15'000, home.path("a")),
      // A large program in one folder.
      entry(30, "/opt/db/postgres", {"postgres"}, 90'000, home.path("db")),
      // An application's processes join by their executable, whatever their folders.
      entry(40, chrome + "/Contents/MacOS/Google Chrome", {"chrome"}, 200'000, home.path("a")),
      entry(41, helpers, {"helper", "--type=renderer"}, 80'000, "/")};
  constexpr std::int64_t smallest = 50'000;
  // vite reaches 60,000 KiB over all folders, so its three processes need theirs, and so does
  // postgres with 90,000. The tool stays at 40,000 however it is split, and the browser's
  // processes join by bundle, where a folder changes nothing.
  const auto needing = MachinePulse::needingFolders(processes, smallest);
  EXPECT_EQ(needing, (std::set<std::int32_t>{10, 11, 12, 30}));

  // Programs under the size are dropped before comparing, because without their folders the small
  // ones may be grouped differently.
  const auto listed = [&](const std::vector<AgentProcess>& table) {
    std::vector<std::pair<std::string, std::int64_t>> programs;
    for (const auto& hog : MachinePulse::group(table, true, me, std::nullopt))
      if (hog.memoryKB >= smallest) programs.emplace_back(hog.id, hog.memoryKB);
    return programs;
  };
  auto withoutOthers = processes;
  for (auto& process : withoutOthers)
    if (!needing.contains(process.pid)) process.cwd.reset();
  EXPECT_EQ(listed(withoutOthers), listed(processes));
  // By folder vite splits into 40,000 and 20,000 KiB, both under 50,000.
  EXPECT_EQ(listed(processes).size(), 2u) << "postgres and the browser: vite reaches it only over two folders";
}

}  // namespace
}  // namespace ostrel
