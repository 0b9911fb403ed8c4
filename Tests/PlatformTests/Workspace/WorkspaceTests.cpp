#include "Platform/Workspace/Workspace.h"

#include "Platform/Process/UntilItRuns.h"
#include "Platform/SystemPaths.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace ostrel {
namespace {

using Perms = std::filesystem::perms;

std::string executable(const testing::TemporaryFolder& folder, const std::string& relative,
                       const std::string& script = "#!/bin/sh\n") {
  const auto path = folder.write(relative, script);
  std::filesystem::permissions(path, Perms::owner_all);
  return path;
}

// Process `pid` of the fake /proc `proc` runs `exe` with `cmdline`, in place of whatever ran
// there; `parent` started it, at `start`.
void writeProcess(const testing::TemporaryFolder& proc, int pid, const std::string& exe, const std::string& cmdline,
                  int parent = 1, unsigned long long start = 1000) {
  const std::string name = std::to_string(pid);
  proc.write(name + "/stat", name + " (" + std::filesystem::path(exe).filename().string().substr(0, 15) + ") S " +
                                 std::to_string(parent) + " 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                 std::to_string(start) + " 0 0\n");
  proc.write(name + "/cmdline", cmdline);
  std::filesystem::remove(proc.path() / name / "exe");
  std::filesystem::create_symlink(exe, proc.path() / name / "exe");
}

TEST(Workspace, AnApplicationIsTheProgramDirectlyInItsFoldersMacOS) {
  const struct {
    const char* executable;
    const char* bundle;
  } cases[] = {
      {"/Applications/Editor.app/Contents/MacOS/Editor", "/Applications/Editor.app"},
      {"/opt/Chat.app/Contents/MacOS/helper", "/opt/Chat.app"},
      // A helper application inside another is an application of its own folder.
      {"/A/Browser.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper",
       "/A/Browser.app/Contents/Frameworks/Helper.app"},
      {"/A/Browser.app/Contents/Helpers/crashpad", ""},
      {"/A/Browser.app/Contents/MacOS/bin/tool", ""},
      {"/A/Tools/Contents/MacOS/tool", ""},
      {"/usr/bin/python3", ""},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(Workspace::bundleOf(row.executable), std::filesystem::path(row.bundle)) << row.executable;
  }
}

TEST(Workspace, AProgramBelongsToItsApplicationFolderOrToTheBrowserInstalledThere) {
  using Identity = Workspace::Identity;
  const struct {
    const char* executable;
    std::optional<Identity> application;
  } cases[] = {
      {"/Applications/Editor.app/Contents/MacOS/Editor", Identity{"/Applications/Editor.app", "Editor"}},
      // Helpers nested in an application's folder join the outer application.
      {"/A/Google Chrome.app/Contents/Frameworks/Helper (GPU).app/Contents/MacOS/Helper (GPU)",
       Identity{"/A/Google Chrome.app", "Google Chrome"}},
      {"/A/Browser.app/Contents/Helpers/crashpad", Identity{"/A/Browser.app", "Browser"}},
      {"/usr/lib/chromium/chromium", Identity{"/usr/lib/chromium", "Chromium"}},
      {"/usr/lib/chromium-browser/chromium-browser", Identity{"/usr/lib/chromium-browser", "Chromium"}},
      {"/opt/google/chrome/chrome", Identity{"/opt/google/chrome", "Google Chrome"}},
      {"/opt/google/chrome-beta/chrome", Identity{"/opt/google/chrome-beta", "Google Chrome Beta"}},
      {"/opt/google/chrome-unstable/chrome", Identity{"/opt/google/chrome-unstable", "Google Chrome Canary"}},
      {"/opt/microsoft/msedge/msedge", Identity{"/opt/microsoft/msedge", "Microsoft Edge"}},
      {"/opt/brave.com/brave/brave", Identity{"/opt/brave.com/brave", "Brave Browser"}},
      {"/opt/vivaldi/vivaldi-bin", Identity{"/opt/vivaldi", "Vivaldi"}},
      // The kernel marks the program of a process whose file a package upgrade replaced.
      {"/usr/lib/chromium/chromium (deleted)", Identity{"/usr/lib/chromium", "Chromium"}},
      // Other programs of the install folder, the launcher scripts and look-alikes are not the browser.
      {"/opt/google/chrome/chrome_crashpad_handler", std::nullopt},
      {"/usr/bin/chromium", std::nullopt},
      {"/home/u/usr/lib/chromium/chromium", std::nullopt},
      {"/usr/lib/chromium/chromium.old", std::nullopt},
      {"/usr/bin/python3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(Workspace::applicationOf(row.executable), row.application) << row.executable;
  }

  // Below another system root the browsers are looked for there.
  testing::TemporaryFolder root;
  SystemPaths::Scope scope({.root = root.path()});
  const std::string installed = (root.path() / "opt/vivaldi").string();
  EXPECT_EQ(Workspace::applicationOf(installed + "/vivaldi-bin"), (Identity{installed, "Vivaldi"}));
  EXPECT_FALSE(Workspace::applicationOf("/opt/vivaldi/vivaldi-bin"));
}

// The processes of a fake /proc: the main program of an application folder, a helper
// application nested in it, and Debian's Chromium with its helpers, two of which rewrote their
// command lines into one text.
TEST(Workspace, RunningApplicationsAreTheMainProgramsOfFoldersAndOfInstalledBrowsers) {
  using namespace std::string_literals;
  testing::TemporaryFolder proc;
  const auto process = [&](int pid, const std::string& exe, const std::string& cmdline) {
    writeProcess(proc, pid, exe, cmdline);
  };
  const std::string editor = "/Applications/Editor.app";
  const std::string chromium = "/usr/lib/chromium/chromium";
  process(10, editor + "/Contents/MacOS/Editor", "Editor\0"s);
  process(11, editor + "/Contents/Frameworks/Helper.app/Contents/MacOS/Helper", "Helper\0--type=gpu\0"s);
  process(20, chromium, chromium + "\0--headless\0--user-data-dir=/tmp/data\0"s);
  process(21, chromium, chromium + " --type=zygote --user-data-dir=/tmp/a b\0"s);
  process(22, chromium, chromium + " --type=renderer --renderer-client-id=5\0"s);
  process(23, chromium, chromium + "\0--type=gpu-process\0"s);
  process(30, "/usr/bin/bash", "bash\0"s);
  SystemPaths::Scope scope({.proc = proc.path()});

  using Application = Workspace::Application;
  EXPECT_EQ(Workspace::shared().runningApplications(),
            (std::vector<Application>{
                {10, editor}, {11, editor + "/Contents/Frameworks/Helper.app"}, {20, "/usr/lib/chromium"}}));
}

// The memory page and the pulse list the running applications whenever an application's process
// changed. What each process runs is read only for new processes: a known one keeps what it was
// found to run until it starts a process (as a program run in its place by a launcher script does
// with its helpers) or what was kept is old; one that ended is forgotten, so a later process given
// its pid is read afresh.
TEST(Workspace, ReadsWhatRunsOnlyForNewProcessesAndThoseThatStartedOthers) {
  using namespace std::string_literals;
  using Application = Workspace::Application;
  using List = std::vector<Application>;
  testing::TemporaryFolder proc;
  const std::string editor = "/Applications/Editor.app", chat = "/Applications/Chat.app";
  const auto run = [&](int pid, const std::string& exe, int parent = 1, unsigned long long start = 1000) {
    writeProcess(proc, pid, exe, "x\0"s, parent, start);
  };
  for (int pid = 100; pid < 110; ++pid) run(pid, "/usr/bin/sleep");
  SystemPaths::Scope scope({.proc = proc.path()});
  Workspace& workspace = Workspace::shared();
  int next = 200;  // a process started beside each listing, so that the set of processes changes
  const auto list = [&] {
    run(next++, "/usr/bin/sleep");
    return workspace.runningApplications();
  };
  EXPECT_EQ(list(), List{});

  run(110, editor + "/Contents/MacOS/Editor");
  EXPECT_EQ(list(), (List{{110, editor}})) << "a new process runs an application";

  // A launcher script runs the application in its own process; until that starts a helper,
  // nothing of it is read again.
  run(105, chat + "/Contents/MacOS/Chat");
  EXPECT_EQ(list(), (List{{110, editor}})) << "a process that started nothing is not read again";
  run(150, "/usr/bin/sleep", 105);
  EXPECT_EQ(workspace.runningApplications(), (List{{105, chat}, {110, editor}})) << "it started a helper";

  std::filesystem::remove_all(proc.path() / "110");
  EXPECT_EQ(list(), (List{{105, chat}})) << "the editor ended";

  // The pid of a process that ended, given to a later one that runs an application.
  std::filesystem::remove_all(proc.path() / "107");
  EXPECT_EQ(list(), (List{{105, chat}}));
  run(107, editor + "/Contents/MacOS/Editor", 1, 5000);
  EXPECT_EQ(list(), (List{{105, chat}, {107, editor}})) << "a new process given an ended one's pid";

  // An application run in a process's place that started nothing yet is found once what was kept
  // of the process is old enough.
  run(108, editor + "/Contents/MacOS/Editor");
  List seen;
  for (std::uint64_t at = 0; at < UntilItRuns<int>::walks && seen.size() < 3; ++at) seen = list();
  EXPECT_EQ(seen, (List{{105, chat}, {107, editor}, {108, editor}}));
}

TEST(Workspace, TheExecutableIsTheOneInfoPlistNamesElseTheOneNamedAfterTheFolder) {
  testing::TemporaryFolder folder;
  const auto root = folder.path();
  executable(folder, "Named.app/Contents/MacOS/real");
  executable(folder, "Named.app/Contents/MacOS/Named");
  folder.write(
      "Named.app/Contents/Info.plist",
      "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>real</string></dict></plist>");
  EXPECT_EQ(Workspace::executableOf(root / "Named.app"), root / "Named.app/Contents/MacOS/real");

  executable(folder, "Plain.app/Contents/MacOS/Plain");
  EXPECT_EQ(Workspace::executableOf(root / "Plain.app"), root / "Plain.app/Contents/MacOS/Plain");

  // A name that leads out of the folder, a missing or a non-executable file: nothing to start.
  executable(folder, "Escape.app/Contents/MacOS/Escape");
  executable(folder, "Escape.app/Contents/outside");
  folder.write("Escape.app/Contents/Info.plist",
               "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
               "<string>../outside</string></dict></plist>");
  EXPECT_EQ(Workspace::executableOf(root / "Escape.app"), "");
  folder.write(
      "Gone.app/Contents/Info.plist",
      "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>gone</string></dict></plist>");
  EXPECT_EQ(Workspace::executableOf(root / "Gone.app"), "");
  folder.write("Data.app/Contents/MacOS/Data", "not a program");
  EXPECT_EQ(Workspace::executableOf(root / "Data.app"), "");
}

TEST(Workspace, AnInstalledBrowsersFolderStartsTheBrowser) {
  testing::TemporaryFolder folder;
  const auto root = folder.path();
  SystemPaths::Scope scope({.root = root});
  executable(folder, "opt/google/chrome/chrome");
  executable(folder, "opt/google/chrome/google-chrome");
  EXPECT_EQ(Workspace::executableOf(root / "opt/google/chrome"), root / "opt/google/chrome/chrome");
  folder.write("opt/brave.com/brave/brave", "not a program");
  EXPECT_EQ(Workspace::executableOf(root / "opt/brave.com/brave"), "");
  EXPECT_EQ(Workspace::executableOf(root / "opt/vivaldi"), "") << "not installed";
  EXPECT_EQ(Workspace::executableOf(root / "opt/google"), "");
}

TEST(Workspace, OpeningStartsTheExecutableDetachedOrSaysItCouldNot) {
  testing::TemporaryFolder folder;
  const auto marker = folder.path() / "started";
  executable(folder, "Writer.app/Contents/MacOS/Writer",
             "#!/bin/sh\necho $(cut -d' ' -f6 /proc/$$/stat) $$ > '" + marker.string() + ".new'\nmv '" +
                 marker.string() + ".new' '" + marker.string() + "'\n");
  auto open = [](const std::filesystem::path& bundle) {
    std::promise<bool> opened;
    Workspace::shared().openApplication(bundle, {}, [&opened](bool ok) { opened.set_value(ok); });
    auto answer = opened.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return answer.get();
  };
  ASSERT_TRUE(open(folder.path() / "Writer.app"));
  for (int attempt = 0; attempt < 6000 && !std::filesystem::exists(marker); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(marker);
  long session = 0, pid = 0;
  ASSERT_TRUE(in >> session >> pid) << "the program ran";
  EXPECT_NE(session, ::getsid(0)) << "in a session of its own";
  EXPECT_NE(session, 0);

  EXPECT_FALSE(open(folder.path() / "Empty.app"));
  folder.write("Data.app/Contents/MacOS/Data", "not a program");
  EXPECT_FALSE(open(folder.path() / "Data.app"));
}

}  // namespace
}  // namespace ostrel
