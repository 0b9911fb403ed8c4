#include "Support/HangingShare.h"

#include "Support/PrivateMountsVerdict.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

namespace ostrel {
namespace {

// The tests' stand-in for a share that is down holds a status query through a link to it until
// released (and endsWithin says so), and the failing one answers it with EIO once.
TEST(HangingShare, HoldsASilentShareAndAnswersAFailingOneWithEIO) {
  testing::TemporaryFolder tree;
  const std::string home = tree.mkdir("home");
  for (const testing::SharePlace& place : testing::sharePlaces((tree.path() / "mnt/nas").string(), home)) {
    SCOPED_TRACE(place.name);
    testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::Silent,
                                                   [&](testing::HangingShare& share) -> std::string {
      share.linkFrom(home + "/Music", "Music");
      struct stat status {};
      const std::string verdict = share.endsWithin(std::chrono::milliseconds(300), [&] {
        ::stat((home + "/Music").c_str(), &status);
      });
      // The timeout is the wanted result here: an empty verdict means stat came back within the
      // 300 ms.
      if (verdict.empty()) return "a status query through the link did not wait on the share";
      if (share.asked().empty()) return "the share was asked nothing";
      return "";
    }));
    testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::FailsEveryCall,
                                                   [&](testing::HangingShare& share) -> std::string {
      struct stat status {};
      int error = 0;
      const std::string verdict = share.endsWithin(std::chrono::seconds(10), [&] {
        // Copied at once, before another call can overwrite errno; a stat that succeeds leaves 0,
        // which also fails the EIO check.
        if (::stat((home + "/Music").c_str(), &status) != 0) error = errno;
      });
      if (!verdict.empty()) return verdict;
      if (error != EIO) return "the status query failed with " + std::to_string(error) + ", not EIO";
      return share.asked().empty() ? "the share counted nothing" : "";
    }));
    // All places share one home, so the link must go before the next place makes it again.
    std::filesystem::remove(home + "/Music");
  }
}

}  // namespace
}  // namespace ostrel
