#include "OstrelHelper/HelperLog.h"

#include "Platform/FileDescriptor.h"
#include "Platform/TemporaryFolder.h"
#include "Support/ChildText.h"
#include "Support/FileSizeLimit.h"
#include "Support/PrivateMountsVerdict.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Standard error goes to a file for the lifetime of the object, as launchd sets it up for the
// daemon; the test's own standard error comes back after.
class StandardErrorToFile {
 public:
  explicit StandardErrorToFile(const std::filesystem::path& path) : saved_(::dup(STDERR_FILENO)) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (file) ::dup2(file.get(), STDERR_FILENO);
  }
  ~StandardErrorToFile() { ::dup2(saved_.get(), STDERR_FILENO); }

 private:
  FileDescriptor saved_;
};

// Whatever the daemon is made to log, its log file stays below the limit, the lines before it in
// the one file kept beside it.
TEST(HelperLog, TheDaemonsLogStaysBelowItsLimit) {
  TemporaryFolder folder("helper-log");
  auto log = folder / "dev.ostrel.helper.log";
  const std::string message(200, 'x');
  {
    StandardErrorToFile redirected(log);
    for (std::uintmax_t written = 0; written < 3 * HelperLog::sizeLimit; written += message.size())
      HelperLog::log(message);
  }
  EXPECT_LE(std::filesystem::file_size(log), HelperLog::sizeLimit);
  EXPECT_GT(std::filesystem::file_size(log), 0u);
  EXPECT_LE(std::filesystem::file_size(folder / "dev.ostrel.helper.log.1"), HelperLog::sizeLimit);
  EXPECT_GT(std::filesystem::file_size(folder / "dev.ostrel.helper.log.1"), HelperLog::sizeLimit / 2);
}

std::string logFileText(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A message holds what callers chose (their programs' paths): one message is one line, and none
// can write a line of its own into root's log.
TEST(HelperLog, AMessageCannotForgeALine) {
  TemporaryFolder folder("helper-log");
  auto log = folder / "dev.ostrel.helper.log";
  {
    StandardErrorToFile redirected(log);
    HelperLog::log("refused (pid 7, /home/ana/x\n2026-01-31 14:05:09 ostrel-helper: FAILSAFE: all fans back)");
  }
  const std::string text = logFileText(log);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("/home/ana/x\\n2026-01-31"), std::string::npos) << text;

  struct Case {
    std::string message;
    std::string written;
  };
  for (const auto& [message, written] : std::vector<Case>{{"a\rb\tc", "a\\rb\\tc"},
                                                          {std::string("\x1b[2K\x7f\0", 6), "\\x1b[2K\\x7f\\x00"},
                                                          {"back\\slash", "back\\\\slash"},
                                                          {"caf\xc3\xa9 \xe2\x86\x92", "caf\xc3\xa9 \xe2\x86\x92"},
                                                          // NEL and another C1 control, the line and
                                                          // paragraph separators
                                                          {"a\xc2\x85" "b\xc2\x9b" "c\xe2\x80\xa8" "d\xe2\x80\xa9",
                                                           "a\\u{0085}b\\u{009b}c\\u{2028}d\\u{2029}"},
                                                          // bidirectional controls
                                                          {"\xe2\x80\xaetxt.exe\xe2\x81\xa6\xe2\x80\x8f\xd8\x9c",
                                                           "\\u{202e}txt.exe\\u{2066}\\u{200f}\\u{061c}"},
                                                          // bytes that are not UTF-8 (a lone NEL byte)
                                                          {"x\x85y\xe2\x80", "x\\x85y\\xe2\\x80"}}) {
    const std::string line = HelperLog::line(std::chrono::system_clock::now(), message);
    EXPECT_TRUE(line.ends_with(" ostrel-helper: " + written + "\n")) << line;
  }
}

// The log names other accounts' programs: the daemon keeps it to root, also one an earlier version
// left readable by all, and the part a rotation moves aside.
TEST(HelperLog, TheDaemonKeepsItsLogToItsOwner) {
  TemporaryFolder folder("helper-log");
  auto log = folder / "dev.ostrel.helper.log";
  const std::string message(200, 'x');
  {
    StandardErrorToFile redirected(log);
    ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
    HelperLog::keepPrivate();
    for (std::uintmax_t written = 0; written < 2 * HelperLog::sizeLimit; written += message.size())
      HelperLog::log(message);
  }
  for (const auto& path : {log, folder / "dev.ostrel.helper.log.1"})
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600)) << path;
}

// The lines an administrator looks for (the start, the failsafe, refusals) of the last hour are
// carried into each log made afresh, whatever was logged after them.
TEST(HelperLog, StartFailsafeAndRefusalLinesOutliveRotations) {
  TemporaryFolder folder("helper-log");
  auto log = folder / "dev.ostrel.helper.log";
  const std::string message(300, 'x');
  {
    StandardErrorToFile redirected(log);
    HelperLog::log("started; 2 fan(s), 9 control sensors; fans set to auto");
    HelperLog::log("FAILSAFE: 120.0 °C ≥ 110 °C; fans on auto, policies suspended until below 100 °C for 60 s");
    HelperLog::log("refused pid 7 (uid 1000, /home/ana/x): not signed");
    HelperLog::log("fan 0: fixed 0 rpm");
    for (std::uintmax_t written = 0; written < 5 * HelperLog::sizeLimit; written += message.size())
      HelperLog::log(message);
  }
  const std::string text = logFileText(log);
  EXPECT_LE(text.size(), HelperLog::sizeLimit);
  for (const char* line : {" ostrel-helper: started; 2 fan(s), 9 control sensors; fans set to auto\n",
                           " ostrel-helper: FAILSAFE: 120.0 °C ≥ 110 °C; fans on auto",
                           " ostrel-helper: refused pid 7 (uid 1000, /home/ana/x): not signed\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("fan 0: fixed 0 rpm"), std::string::npos) << "only those lines are carried";
  EXPECT_NE(logFileText(folder / "dev.ostrel.helper.log.1").find("FAILSAFE: 120.0"), std::string::npos);
}

// Refusals of many accounts fill their own room among the lines kept across rotations: 55 accounts
// refused 5 times each (what their limit lets them), then one account's flood of long lines that
// rotates the log again and again, leave the start and the failsafe lines in the log, with root's
// own change.
TEST(HelperLog, NoNumberOfRefusalsEvictsTheStartOrTheFailsafe) {
  TemporaryFolder folder("helper-log");
  auto log = folder / "dev.ostrel.helper.log";
  const std::string longPath = "/home/mallory/" + std::string(3800, 'p');
  {
    StandardErrorToFile redirected(log);
    HelperLog::log("started; 2 fan(s), 9 control sensors; fans set to auto");
    HelperLog::log("fan 0: fixed 3333 rpm", HelperLog::Kind::change);
    HelperLog::log("FAILSAFE: 120.0 °C ≥ 110 °C; fans on auto, policies suspended until below 100 °C for 60 s");
    for (int account = 0; account < 55; ++account) {
      for (int refusal = 0; refusal < 5; ++refusal)
        HelperLog::log("refused pid 7 of uid " + std::to_string(2000 + account) + " (" + longPath + "): not signed");
    }
    for (std::uintmax_t written = 0; written < 3 * HelperLog::sizeLimit; written += longPath.size())
      HelperLog::log("pid 9 (" + longPath + ") does not read its replies; connection closed");
  }
  const std::string text = logFileText(log);
  EXPECT_LE(text.size(), HelperLog::sizeLimit);
  for (const char* line : {" ostrel-helper: started; 2 fan(s), 9 control sensors; fans set to auto\n",
                           " ostrel-helper: FAILSAFE: 120.0 °C ≥ 110 °C; fans on auto",
                           " ostrel-helper: fan 0: fixed 3333 rpm\n", "refused pid 7 of uid 2054 ("}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// The daemon's log on a disk that fills, then has room again: `fill` leaves 40 bytes of room
// after the log's lines (false when it cannot), `makeRoom` gives room back. While the disk is full,
// the failsafe's line (cut short after 40 bytes) and the next line leave the log as it was: whole
// lines only, nothing glued. Once there is room, the controller's tick writes the failsafe's line,
// and the next line follows it. Returns what did not hold ("" when all did).
std::string onAFillingDisk(const std::filesystem::path& log, const std::function<bool()>& fill,
                           const std::function<void()>& makeRoom) {
  const std::string failsafe =
      "FAILSAFE: 120.0 °C ≥ 110 °C; fans on auto, policies suspended until below 100 °C for 60 s";
  StandardErrorToFile redirected(log);
  HelperLog::log("started; 2 fan(s), 9 control sensors; fans set to auto");
  // Up to 40 bytes before the end of a page of the file system's: what fills a tmpfs leaves room
  // for those 40 bytes alone.
  const auto padding = 4096 * 2 - 40 - std::filesystem::file_size(log) % 4096 - 36;
  HelperLog::log(std::string(padding, 'p'));
  const std::string before = logFileText(log);
  if (before.size() % 4096 != 4096 - 40) return "the log was not padded: " + std::to_string(before.size());
  if (!fill()) return "skip: the disk could not be filled";
  HelperLog::log(failsafe);
  HelperLog::log("fan 0: fixed 1999 rpm");
  if (const std::string full = logFileText(log); full != before)
    return "on the full disk the log became: ..." + full.substr(before.size() - 40);
  makeRoom();
  HelperLog::writeUnwritten();
  HelperLog::log("fan 0: fixed 2000 rpm");
  const std::string after = logFileText(log);
  if (!after.starts_with(before)) return "the log lost what it held";
  const std::string added = after.substr(before.size());
  const auto end = added.find('\n');
  if (end == std::string::npos || !added.substr(0, end + 1).ends_with(" ostrel-helper: " + failsafe + "\n") ||
      !added.substr(end + 1).ends_with(" ostrel-helper: fan 0: fixed 2000 rpm\n") ||
      std::count(added.begin(), added.end(), '\n') != 2) {
    return "once there was room the log went on with: " + added;
  }
  return "";
}

// A tmpfs of its own, in a mount namespace of the test's own, filled with a file of the test's.
TEST(HelperLog, AFullFileSystemTakesWholeLinesOnlyAndTheFailsafeLaterOn) {
  TemporaryFolder folder("helper-log");
  const auto disk = folder / "disk";
  std::filesystem::create_directory(disk);
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) return "skip: no tmpfs mount here";
    const auto filler = disk / "filler";
    return onAFillingDisk(
        disk / "dev.ostrel.helper.log",
        [&] {
          FileDescriptor fd(::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
          const std::string page(4096, 'f');
          while (fd && ::write(fd.get(), page.data(), page.size()) > 0) {
          }
          return static_cast<bool>(fd);
        },
        [&] { std::filesystem::remove(filler); });
  });
  testing::expectOutcome(outcome);
}

// The same where the file size limit stands for the full disk (no mount needed), in a child of
// its own: the limit is the process's.
TEST(HelperLog, AWriteCutShortIsTakenBackAndTheFailsafeWrittenOnceThereIsRoom) {
  TemporaryFolder folder("helper-log");
  const auto log = folder / "dev.ostrel.helper.log";
  const testing::ChildText report = testing::inChild([&]() -> testing::ChildOutcome {
    std::optional<testing::FileSizeLimit> limit;
    return {0, onAFillingDisk(
                   log,
                   [&] {
                     limit.emplace(std::filesystem::file_size(log) + 40);
                     return true;
                   },
                   [&] { limit.reset(); })};
  });
  ASSERT_TRUE(report.exited) << report.text;
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.text, "");
}

}  // namespace
}  // namespace ostrel
