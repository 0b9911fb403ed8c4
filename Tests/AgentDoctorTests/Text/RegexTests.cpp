#include "AgentDoctor/Text/Regex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace ostrel {
namespace {

// The executable mappings of this process that map no file and are none of the kernel's own.
std::string codeInAnonymousMemory() {
  std::ifstream maps("/proc/self/maps");
  std::string found;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, name;
    fields >> range >> permissions >> offset >> device >> inode >> name;
    if (permissions.size() < 3 || permissions[2] != 'x' || name.starts_with('/')) continue;
    if (name == "[vdso]" || name == "[vsyscall]" || name == "[uprobes]") continue;
    found += line + "\n";
  }
  return found;
}

// The application speaks to the fan daemon, which refuses a caller that runs code in anonymous
// memory: matching writes none there (no JIT), and finds what it should.
TEST(Regex, MatchesWithoutWritingCodeIntoMemory) {
  const Regex pattern(R"((\w+)=(\d+))");
  for (int round = 0; round < 20; ++round) {
    const auto match = pattern.find("a name=42 here");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text("a name=42 here", 1), "name");
  }
  EXPECT_EQ(codeInAnonymousMemory(), "");
}

}  // namespace
}  // namespace ostrel
