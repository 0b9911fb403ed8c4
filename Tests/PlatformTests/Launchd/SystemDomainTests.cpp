#include "Platform/FileDescriptor.h"
#include "Platform/Launchd/SystemDomain.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include "Support/BuildPaths.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace ostrel {
namespace {

using testing::eventually;

class SystemDomainTest : public ::testing::Test {
 protected:
  TemporaryFolder root{"launchd"};
  SystemPaths::Scope scope{{.root = root.path()}};
  std::filesystem::path log = root / "job.log";

  int startsLogged() {
    std::ifstream stream(log);
    std::string line;
    int starts = 0;
    while (std::getline(stream, line)) starts += line == "started";
    return starts;
  }

  static std::string contents(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  std::optional<pid_t> runningPid() {
    auto state = SystemDomain::state("dev.test.job");
    return state ? state->pid : std::nullopt;
  }

  ChildProcess::Result launchctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), OSTREL_LAUNCHCTL);
    return ChildProcess::run(
        arguments, {.environment = std::vector<std::string>{"OSTREL_SYSTEM_ROOT=" + root.path().string()}});
  }

  // The job runs script (XML-escaped) through /bin/sh.
  std::filesystem::path writeJob(bool keepAlive,
                                 const std::string& script = "echo started &gt;&amp;2; exec sleep 60") {
    auto path = root / "job.plist";
    std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                           "<key>Label</key><string>dev.test.job</string>"
                           "<key>ProgramArguments</key><array><string>/bin/sh</string><string>-c</string>"
                           "<string>"
                        << script
                        << "</string></array>"
                           "<key>RunAtLoad</key><true/>"
                           "<key>KeepAlive</key><"
                        << (keepAlive ? "true" : "false")
                        << "/>"
                           "<key>StandardErrorPath</key><string>"
                        << log.string()
                        << "</string>"
                           "</dict></plist>";
    return path;
  }

  void TearDown() override {
    if (SystemDomain::state("dev.test.job")) launchctl({"bootout", "system/dev.test.job"});
  }
};

TEST_F(SystemDomainTest, KeepsTheProgramRunningUntilBootout) {
  ASSERT_EQ(launchctl({"bootstrap", "system", writeJob(true).string()}).status, 0);
  std::optional<pid_t> first;
  ASSERT_TRUE(eventually([&] { return (first = runningPid()).has_value(); }));

  ASSERT_TRUE(eventually([&] { return startsLogged() == 1; }));

  // The program dies; the supervisor starts it again.
  ::kill(*first, SIGKILL);
  ASSERT_TRUE(eventually([&] {
    auto state = SystemDomain::state("dev.test.job");
    return state && state->pid && *state->pid != *first && state->runs == 2;
  }));
  // Each start wrote its line to the job's standard error file.
  EXPECT_TRUE(eventually([&] { return startsLogged() == 2; }));
  auto printed = launchctl({"print", "system/dev.test.job"});
  EXPECT_EQ(printed.status, 0);
  EXPECT_NE(printed.output.find("state = running"), std::string::npos);
  EXPECT_NE(printed.output.find("last exit code = 137"), std::string::npos);

  // Loading it twice is refused.
  EXPECT_EQ(launchctl({"bootstrap", "system", writeJob(true).string()}).status, 37);

  auto second = *SystemDomain::state("dev.test.job")->pid;
  EXPECT_EQ(launchctl({"bootout", "system/dev.test.job"}).status, 0);
  EXPECT_FALSE(SystemDomain::state("dev.test.job"));
  EXPECT_NE(::kill(second, 0), 0);
  EXPECT_EQ(launchctl({"print", "system/dev.test.job"}).status, 113);
  EXPECT_EQ(launchctl({"bootout", "system/dev.test.job"}).status, 113);
}

TEST_F(SystemDomainTest, WithoutKeepAliveAnExitedProgramStaysDown) {
  ASSERT_EQ(launchctl({"bootstrap", "system", writeJob(false).string()}).status, 0);
  std::optional<pid_t> pid;
  ASSERT_TRUE(eventually([&] { return (pid = runningPid()).has_value(); }));
  ::kill(*pid, SIGTERM);
  ASSERT_TRUE(eventually([&] { return SystemDomain::state("dev.test.job")->lastExitStatus.has_value(); }));
  auto state = SystemDomain::state("dev.test.job");
  EXPECT_FALSE(state->pid);
  EXPECT_EQ(state->runs, 1);
}

// Like launchd's jobs, the program starts with no signal ignored, whatever its supervisor ignores
// for itself (SIGPIPE) or launchctl's caller left ignored.
TEST_F(SystemDomainTest, ProgramStartsWithNoSignalIgnored) {
  ASSERT_EQ(launchctl({"bootstrap", "system",
                       writeJob(false, "exec grep SigIgn /proc/self/status &gt;&amp;2").string()})
                .status,
            0);
  ASSERT_TRUE(eventually([&] {
    auto state = SystemDomain::state("dev.test.job");
    return state && state->lastExitStatus.has_value();
  }));
  std::ifstream stream(log);
  std::string line;
  ASSERT_TRUE(std::getline(stream, line));
  ASSERT_TRUE(line.starts_with("SigIgn:\t")) << line;
  // The standard signals 1 to 31; the C library keeps 32 and 33 for itself.
  auto ignored = std::stoull(line.substr(8), nullptr, 16) & ((1ull << 31) - 1);
  EXPECT_EQ(ignored, 0u) << line;
}

// One job per label, as launchd guarantees: when its supervisor dies, the program it left running
// keeps the job loaded. A second bootstrap is refused rather than started beside it, and bootout
// stops the orphaned program itself.
TEST_F(SystemDomainTest, AProgramLeftByItsSupervisorKeepsTheJobLoaded) {
  ASSERT_EQ(launchctl({"bootstrap", "system", writeJob(true).string()}).status, 0);
  std::optional<pid_t> program;
  ASSERT_TRUE(eventually([&] { return (program = runningPid()).has_value(); }));
  auto supervisor = SystemDomain::state("dev.test.job")->supervisor;
  ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] {
    auto state = SystemDomain::state("dev.test.job");
    return state && !state->supervised;
  }));
  EXPECT_EQ(runningPid(), program);
  EXPECT_NE(launchctl({"print", "system/dev.test.job"}).output.find("supervisor = gone"), std::string::npos);

  EXPECT_EQ(launchctl({"bootstrap", "system", writeJob(true).string()}).status, 37);
  EXPECT_EQ(startsLogged(), 1) << "no second program was started";

  EXPECT_EQ(launchctl({"bootout", "system/dev.test.job"}).status, 0);
  EXPECT_FALSE(SystemDomain::state("dev.test.job"));
  std::ifstream stat("/proc/" + std::to_string(*program) + "/stat");
  std::string line;
  EXPECT_TRUE(!std::getline(stat, line) || line.find(") Z") != std::string::npos) << "the orphan is stopped";
  EXPECT_EQ(launchctl({"bootstrap", "system", writeJob(true).string()}).status, 0);
}

// A job's log folder is made as the system's own /var/log would exist, and the log readable by
// its owner only, whatever the umask of launchctl's caller; so are our launchd's own folder and
// records. A file that cannot be opened, or a link put in its place, is said to launchctl's caller
// and kept in the record, and the job runs on without it.
TEST_F(SystemDomainTest, OutputFilesGetTheirFolderOrSayWhyNot) {
  log = root / "var/log/dev.test.job.log";
  const auto job = writeJob(false);
  const mode_t previous = ::umask(0);
  const int status = launchctl({"bootstrap", "system", job.string()}).status;
  ::umask(previous);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(eventually([&] { return startsLogged() == 1; }));
  for (const auto& [path, mode] : {std::pair{root / "var", 0755}, {root / "var/log", 0755}, {log, 0600},
                                   {SystemDomain::stateFolder(), 0755},
                                   {SystemDomain::stateFolder() / "dev.test.job.json", 0644}})
    EXPECT_EQ(std::filesystem::symlink_status(path).permissions(), std::filesystem::perms(mode)) << path;
  ASSERT_EQ(launchctl({"bootout", "system/dev.test.job"}).status, 0);

  // A link where the log would be is not followed: the file it leads to is left as it is.
  const auto elsewhere = root / "elsewhere";
  std::ofstream(elsewhere) << "not the job's\n";
  log = root / "var/log/linked.log";
  std::filesystem::create_symlink(elsewhere, log);
  auto linked = launchctl({"bootstrap", "system", writeJob(false).string()});
  EXPECT_EQ(linked.errorOutput, "launchctl: cannot open " + log.string() +
                                    ": Too many levels of symbolic links; standard error goes to /dev/null\n");
  ASSERT_TRUE(eventually([&] { return runningPid().has_value(); }));
  EXPECT_EQ(contents(elsewhere), "not the job's\n");
  ASSERT_EQ(launchctl({"bootout", "system/dev.test.job"}).status, 0);

  std::ofstream(root / "var/blocked") << "a file, not a folder";
  log = root / "var/blocked/dev.test.job.log";
  auto loaded = launchctl({"bootstrap", "system", writeJob(true).string()});
  EXPECT_EQ(loaded.status, 0);
  std::string said = "cannot open " + log.string() + ": Not a directory; standard error goes to /dev/null";
  EXPECT_EQ(loaded.errorOutput, "launchctl: " + said + "\n");
  EXPECT_TRUE(eventually([&] { return runningPid().has_value(); }));
  EXPECT_NE(launchctl({"print", "system/dev.test.job"}).output.find("output = " + said), std::string::npos);
  ASSERT_EQ(launchctl({"bootout", "system/dev.test.job"}).status, 0);

  // A FIFO where the log would be neither holds the supervisor in its open (with nobody reading
  // it) nor takes the job's output (with someone reading it).
  for (const bool read : {false, true}) {
    SCOPED_TRACE(read ? "a FIFO someone reads" : "a FIFO nobody reads");
    log = root / "var/log" / (read ? "read.log" : "unread.log");
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    FileDescriptor reader(read ? ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    // Bounded only so that a supervisor held in its open ends the test.
    auto fifo = ChildProcess::run(
        {OSTREL_LAUNCHCTL, "bootstrap", "system", writeJob(false).string()},
        {.timeout = std::chrono::seconds(60),
         .environment = std::vector<std::string>{"OSTREL_SYSTEM_ROOT=" + root.path().string()}});
    ASSERT_FALSE(fifo.timedOut);
    EXPECT_EQ(fifo.errorOutput, "launchctl: cannot open " + log.string() +
                                    ": it is not a regular file; standard error goes to /dev/null\n");
    ASSERT_TRUE(eventually([&] { return SystemDomain::state("dev.test.job").has_value(); }));
    ASSERT_EQ(launchctl({"bootout", "system/dev.test.job"}).status, 0);
    char byte = 0;
    if (read) {
      EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "the job wrote into the FIFO";
    }
  }
}

// Run as root, our launchd runs only what root alone can change: a job file or program another
// account could replace is refused at bootstrap, saying why, and a program that stopped being
// root's alone is not started again. A log in such a folder goes to /dev/null, saying why.
TEST_F(SystemDomainTest, AsRootOnlyWhatRootAloneCanChangeIsRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "the rules of a supervisor that is root";
  constexpr uid_t nobody = 65534;
  const auto bin = root / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::permissions(bin, std::filesystem::perms(0755));
  const auto program = bin / "job";
  std::ofstream(program) << "#!/bin/sh\necho started >&2\nexec sleep 60\n";
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  auto jobFor = [&](const std::filesystem::path& path) {
    std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                           "<key>Label</key><string>dev.test.job</string>"
                           "<key>ProgramArguments</key><array><string>"
                        << program.string()
                        << "</string></array><key>KeepAlive</key><true/>"
                           "<key>StandardErrorPath</key><string>"
                        << log.string() << "</string></dict></plist>";
    return path;
  };

  const auto theirs = root / "theirs";
  std::filesystem::create_directories(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), nobody, nobody), 0);
  auto refused = launchctl({"bootstrap", "system", jobFor(theirs / "job.plist").string()});
  EXPECT_EQ(refused.status, 5);
  EXPECT_EQ(refused.errorOutput, "Bootstrap failed: 5: " + theirs.string() + " belongs to uid 65534\n");

  std::filesystem::permissions(bin, std::filesystem::perms(0777));
  refused = launchctl({"bootstrap", "system", jobFor(root / "job.plist").string()});
  EXPECT_EQ(refused.status, 5);
  EXPECT_EQ(refused.errorOutput, "Bootstrap failed: 5: " + bin.string() + " is writable by others\n");
  EXPECT_FALSE(std::filesystem::exists(log)) << "nothing was started";

  // Root's alone when loaded; no longer so when it must be started again.
  std::filesystem::permissions(bin, std::filesystem::perms(0755));
  ASSERT_EQ(launchctl({"bootstrap", "system", jobFor(root / "job.plist").string()}).status, 0);
  std::optional<pid_t> first;
  ASSERT_TRUE(eventually([&] { return (first = runningPid()).has_value(); }));
  std::filesystem::permissions(bin, std::filesystem::perms(0777));
  ::kill(*first, SIGKILL);
  ASSERT_TRUE(eventually([&] {
    auto state = SystemDomain::state("dev.test.job");
    return state && state->refused.has_value();
  }));
  auto state = SystemDomain::state("dev.test.job");
  EXPECT_FALSE(state->pid);
  EXPECT_EQ(state->runs, 1);
  EXPECT_EQ(*state->refused, bin.string() + " is writable by others");
  EXPECT_TRUE(eventually([&] { return contents(log).ends_with("launchd: will not run " + program.string() + ": " +
                                                              bin.string() + " is writable by others\n"); }));
  EXPECT_NE(launchctl({"print", "system/dev.test.job"}).output.find("refused = " + *state->refused),
            std::string::npos);
  ASSERT_EQ(launchctl({"bootout", "system/dev.test.job"}).status, 0);

  // A log folder another account could change: the job runs, its standard error goes nowhere.
  std::filesystem::permissions(bin, std::filesystem::perms(0755));
  log = theirs / "job.log";
  auto loaded = launchctl({"bootstrap", "system", jobFor(root / "job.plist").string()});
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.errorOutput, "launchctl: cannot open " + log.string() + ": " + theirs.string() +
                                    " belongs to uid 65534; standard error goes to /dev/null\n");
  EXPECT_TRUE(eventually([&] { return runningPid().has_value(); }));
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(SystemDomainTest, UnusableJobFileIsRefused) {
  auto path = root / "bad.plist";
  std::ofstream(path) << "nonsense";
  // A key holding a NUL byte, which libplist would abort on.
  auto nulInKey = std::filesystem::path(OSTREL_FIXTURES) / "plist/job-nul-in-service-key.bplist";
  for (const auto& job : {path, nulInKey}) {
    auto result = launchctl({"bootstrap", "system", job.string()});
    EXPECT_EQ(result.status, 5) << job;
    EXPECT_FALSE(result.errorOutput.empty()) << job;
  }
}

}  // namespace
}  // namespace ostrel
