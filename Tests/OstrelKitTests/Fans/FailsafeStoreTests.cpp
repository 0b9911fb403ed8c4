/*
 * Checks that a failsafe hold comes back unchanged from its file, and that a file root must not
 * rely on gives a reason in place of a hold. Each test runs against a path inside a temporary
 * folder. What load returns has two optional parts: neither is set while there is no file, hold is
 * set for a good one and distrusted for a bad one.
 */
#include "OstrelKit/Fans/FailsafeStore.h"

#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

class FailsafeStoreTest : public ::testing::Test {
 protected:
  // The order of these members matters: path() is asked while the scope is in force, so the file
  // lies under the temporary root.
  TemporaryFolder root{"failsafe-store"};
  SystemPaths::Scope scope{{.root = root.path()}};
  std::filesystem::path file = FailsafeStore::path();

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a hold is trusted only in a file root owns";
  }
};

TEST_F(FailsafeStoreTest, ARoundTripKeepsTheHoldAndClearRemovesIt) {
  EXPECT_EQ(file, root / "Library/Application Support/dev.ostrel/failsafe-hold.json");
  EXPECT_EQ(FailsafeStore::load(file).hold, std::nullopt);
  EXPECT_EQ(FailsafeStore::load(file).distrusted, std::nullopt);

  FailsafeStore::Hold hold{std::chrono::system_clock::time_point(1769868309s), 12500ms, 120.5};
  FailsafeStore::save(hold, file);
  struct stat status{};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // Others may read the file but not write it; load refuses a file with group or other write
  // permission, so save must not leave one.
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(FailsafeStore::load(file).hold, hold);

  // A hold without a temperature must come back without one, not with zero.
  hold.temperature.reset();
  FailsafeStore::save(hold, file);
  EXPECT_EQ(FailsafeStore::load(file).hold, hold);

  FailsafeStore::clear(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  FailsafeStore::clear(file);  // nothing there is no error
}

// Whatever at that path root must not trust is not taken for a hold and is reported, so that the
// daemon holds from now.
TEST_F(FailsafeStoreTest, WhatRootMustNotTrustIsDistrusted) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string reason;
  };
  // A valid hold, so that in the cases about owner, mode and links the content cannot be the cause
  // of the refusal.
  const std::string good = R"({"since":1,"cooled":59,"temperature":null})";
  auto write = [&](const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text is in the
    // file before a case changes its owner or mode.
    std::ofstream(file) << text;
  };
  // The extreme starts differ in kind: 9223372036854775807 fits a signed 64-bit integer but not
  // the clock's range, while 18446744073709551615 fits only an unsigned one. The 5000 leading
  // spaces are legal JSON, which leaves size as the one fault there.
  for (const auto& [name, plant, reason] : {
           Case{"another account's file", [&] { write(good); ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0); },
                "not owned by root"},
           Case{"writable by others", [&] { write(good); std::filesystem::permissions(file, std::filesystem::perms(0666)); },
                "writable by others"},
           Case{"writable by its group", [&] { write(good); std::filesystem::permissions(file, std::filesystem::perms(0664)); },
                "writable by others"},
           Case{"a link",
                [&] {
                  std::ofstream(root / "elsewhere") << good;
                  std::filesystem::create_directories(file.parent_path());
                  std::filesystem::create_symlink(root / "elsewhere", file);
                },
                "a symbolic link"},
           Case{"a FIFO",
                [&] {
                  std::filesystem::create_directories(file.parent_path());
                  // Opening a FIFO for reading normally blocks until a writer comes, so a load
                  // that did not look at the file type first could hang here.
                  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                },
                "not a regular file"},
           Case{"not JSON", [&] { write("{\"since\":"); }, "damaged: not a JSON object"},
           Case{"a negative cool-down", [&] { write(R"({"since":1,"cooled":-5})"); }, "damaged: not a failsafe hold"},
           Case{"no start", [&] { write(R"({"cooled":5})"); }, "damaged: not a failsafe hold"},
           Case{"a start past the clock's end", [&] { write(R"({"since":9223372036854775807,"cooled":5})"); },
                "damaged: not a failsafe hold"},
           Case{"a start before the clock's beginning", [&] { write(R"({"since":-9223372036854775808,"cooled":5})"); },
                "damaged: not a failsafe hold"},
           Case{"a start beyond any integer", [&] { write(R"({"since":18446744073709551615,"cooled":5})"); },
                "damaged: not a failsafe hold"},
           Case{"too large", [&] { write(std::string(5000, ' ') + good); }, "damaged: too large"},
       }) {
    SCOPED_TRACE(name);
    // Removes what the last case planted. A link left behind would send the next write elsewhere,
    // and opening the leftover FIFO for writing would block.
    std::filesystem::remove_all(file.parent_path());
    plant();
    auto found = FailsafeStore::load(file);
    EXPECT_EQ(found.hold, std::nullopt);
    EXPECT_EQ(found.distrusted, reason);
  }
}

}  // namespace
}  // namespace ostrel
