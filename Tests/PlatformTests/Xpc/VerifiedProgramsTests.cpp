#include "Platform/Xpc/VerifiedPrograms.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

ProgramVersion program(ino_t inode) {
  return {.device = 1, .inode = inode, .size = 4096};
}

const SigningInfo app{"dev.ostrel.app", "TEAM"};

// Results are kept per user. Another user's checks, however many, never take the place of root's
// results or a user's own; a user's own checks replace its results the one used longest ago first;
// and of users, the one seen longest ago is forgotten first, never root.
TEST(VerifiedPrograms, OneUsersChecksNeverTakeThePlaceOfAnothersResults) {
  VerifiedPrograms memory({.perUser = 3, .users = 4});
  memory.remember(0, program(1), app);
  memory.remember(1000, program(2), std::nullopt);
  for (ino_t inode = 100; inode < 1100; ++inode) memory.remember(1001, program(inode), std::nullopt);
  EXPECT_EQ(memory.find(0, program(1)), std::make_optional(std::optional<SigningInfo>(app)));
  EXPECT_EQ(memory.find(1000, program(2)), std::make_optional(std::optional<SigningInfo>()));
  EXPECT_TRUE(memory.find(1001, program(1099)));
  EXPECT_FALSE(memory.find(1001, program(1096))) << "a user keeps its last three";
  EXPECT_FALSE(memory.find(1000, program(1))) << "a result is its user's alone";

  memory.remember(1000, program(3), app);
  memory.remember(1000, program(4), app);
  EXPECT_TRUE(memory.find(1000, program(2)));  // used: now the latest
  memory.remember(1000, program(5), app);
  EXPECT_FALSE(memory.find(1000, program(3))) << "the one used longest ago goes first";
  EXPECT_TRUE(memory.find(1000, program(2)));

  // A version differs in any of its fields: another size or time is another program.
  auto touched = program(2);
  touched.changedNanoseconds = 1;
  EXPECT_FALSE(memory.find(1000, touched));

  for (uid_t user = 2000; user < 2010; ++user) memory.remember(user, program(user), std::nullopt);
  EXPECT_TRUE(memory.find(0, program(1))) << "root's results stay whatever the number of users";
  EXPECT_FALSE(memory.find(1000, program(2)));
  EXPECT_TRUE(memory.find(2009, program(2009)));
}

}  // namespace
}  // namespace ostrel
