#include "Platform/Launchd/LaunchJob.h"
#include "Support/BinaryPropertyList.h"
#include "Support/BuildPaths.h"
#include "Support/FifoInPlace.h"
#include "Support/HostilePropertyLists.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

TEST(LaunchJob, ReadsTheHelpersJobFile) {
  auto job = LaunchJob::parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "    <key>Label</key><string>dev.ostrel.helper</string>\n"
      "    <key>ProgramArguments</key><array><string>/opt/a&amp;b</string><string>--source</string>"
      "<string>/Applications/x&lt;y</string></array>\n"
      "    <key>MachServices</key><dict><key>dev.ostrel.helper</key><true/></dict>\n"
      "    <key>RunAtLoad</key><true/>\n    <key>KeepAlive</key><true/>\n"
      "    <key>StandardErrorPath</key><string>/var/log/dev.ostrel.helper.log</string>\n"
      "</dict>\n</plist>");
  EXPECT_EQ(job.label, "dev.ostrel.helper");
  EXPECT_EQ(job.programArguments, (std::vector<std::string>{"/opt/a&b", "--source", "/Applications/x<y"}));
  EXPECT_EQ(job.machServices, std::vector<std::string>{"dev.ostrel.helper"});
  EXPECT_TRUE(job.runAtLoad);
  EXPECT_TRUE(job.keepAlive);
  EXPECT_EQ(job.standardErrorPath, "/var/log/dev.ostrel.helper.log");
  EXPECT_EQ(job.throttleInterval, 1);
}

TEST(LaunchJob, RefusesJobsItCannotRun) {
  auto job = [](const std::string& body) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
  };
  for (const std::string& data :
       {std::string("not a plist"), std::string("<plist version=\"1.0\"><array/></plist>"),
        job("<key>ProgramArguments</key><array><string>/bin/true</string></array>"),
        job("<key>Label</key><string>a/b</string><key>Program</key><string>/bin/true</string>"),
        job("<key>Label</key><string>x</string><key>ProgramArguments</key><array><string>true</string></"
            "array>"),
        job("<key>Label</key><string>x</string>")}) {
    EXPECT_THROW(LaunchJob::parse(data), LaunchdError) << data;
  }
}

// Our launchctl reads job files of any user's making: one whose shared values would be built into
// half a billion, one nested past the limit behind closing tags in comments, and one larger than
// any list may be (read no further than its size) are refused before anything is built.
TEST(LaunchJob, RefusesAJobFileThatWouldGrowBeyondItsLimits) {
  testing::TemporaryFolder folder;
  folder.write("shared.plist",
               testing::BinaryPropertyList::doublingArrays(28, {{"Label", "x"}, {"Program", "/bin/true"}}));
  folder.write("deep.plist", testing::HostilePropertyLists::xmlForms().front().make(100000));
  testing::HostilePropertyLists::writeHugeBinaryList(folder.path() / "huge.plist", 100'000'000);
  for (const auto& [file, message] : std::vector<std::pair<std::string, std::string>>{
           {"shared.plist", "job file holds more than 250000 values"},
           {"deep.plist", "job file nested deeper than 100 levels"},
           {"huge.plist", "job file larger than 32 MiB"},
       }) {
    SCOPED_TRACE(file);
    try {
      LaunchJob::load(folder.path() / file);
      ADD_FAILURE() << "accepted";
    } catch (const LaunchdError& error) {
      EXPECT_EQ(std::string(error.what()), message);
      EXPECT_EQ(error.status(), 5);
    }
  }
}

// A job file that is a FIFO is refused at once rather than waited on.
TEST(LaunchJob, RefusesAJobFileThatIsNoRegularFileWithoutWaiting) {
  testing::TemporaryFolder folder;
  const auto file = folder.path() / "fifo.plist";
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(file, [&] {
    try {
      LaunchJob::load(file);
      ADD_FAILURE() << "accepted";
    } catch (const LaunchdError& error) {
      EXPECT_EQ(std::string(error.what()), "job file not a regular file");
      EXPECT_EQ(error.status(), 5);
    }
  }));
}

// libplist keeps such texts but aborts when asked for them, which would end our launchctl.
TEST(LaunchJob, RefusesKeysAndTextsHoldingANulByte) {
  for (const char* fixture :
       {"job-nul-in-service-key.bplist", "job-nul-in-key.bplist", "job-nul-in-argument.plist"}) {
    SCOPED_TRACE(fixture);
    try {
      LaunchJob::load(std::filesystem::path(OSTREL_FIXTURES) / "plist" / fixture);
      ADD_FAILURE() << "accepted";
    } catch (const LaunchdError& error) {
      EXPECT_STREQ(error.what(), "job file holds a key or a text with a NUL byte");
      EXPECT_EQ(error.status(), 5);
    }
  }
}

}  // namespace
}  // namespace ostrel
