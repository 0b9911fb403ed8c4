#include "OstrelHelper/HelperLog.h"

#include "Platform/FileDescriptor.h"
#include "Platform/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace ostrel
