// launchctl for the system domain of this machine (see Platform/Launchd/SystemDomain.h):
//
//   launchctl bootstrap system <job.plist>
//   launchctl bootout system/<label>
//   launchctl print system/<label>
#include "Platform/Launchd/SystemDomain.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

int usage() {
  std::cerr << "usage: launchctl bootstrap system <plist> | bootout system/<label> | print system/<label>\n";
  return 64;
}

// "system/<label>" -> label; anything else (another domain) is not ours.
std::optional<std::string> systemLabel(std::string_view target) {
  constexpr std::string_view prefix = "system/";
  if (!target.starts_with(prefix) || target.size() == prefix.size()) return std::nullopt;
  return std::string(target.substr(prefix.size()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  if (argc < 3) return usage();
  std::string_view command = argv[1];
  try {
    if (command == "bootstrap" && argc == 4 && std::string_view(argv[2]) == "system") {
      std::string warning = SystemDomain::bootstrap(argv[3]);
      if (!warning.empty()) std::cerr << "launchctl: " << warning << "\n";
      return 0;
    }
    if (command == "bootout" && argc == 3) {
      auto label = systemLabel(argv[2]);
      if (!label) return usage();
      SystemDomain::bootout(*label);
      return 0;
    }
    if (command == "print" && argc == 3) {
      auto label = systemLabel(argv[2]);
      if (!label) return usage();
      std::cout << SystemDomain::print(*label);
      return 0;
    }
  } catch (const LaunchdError& error) {
    std::cerr << error.what() << "\n";
    return error.status();
  }
  return usage();
}
