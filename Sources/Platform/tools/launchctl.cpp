// launchctl for this machine's launchd stand-in (see Platform/Launchd/LaunchDomain.h): the system
// domain and the calling user's own domain.
//
//   launchctl bootstrap system|gui/<uid> <job.plist>
//   launchctl bootout system/<label> | gui/<uid>/<label>
//   launchctl print system/<label> | gui/<uid>/<label> | gui/<uid>
#include "Platform/Launchd/SystemDomain.h"
#include "Platform/Launchd/UserDomain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

int usage() {
  std::cerr
      << "usage: launchctl bootstrap <domain> <plist> | bootout <domain>/<label> | print <domain>[/<label>]\n"
         "       (<domain>: system, or gui/<uid> of the calling user)\n";
  return 64;
}

struct Target {
  ostrel::LaunchDomain domain;
  std::optional<std::string> label;  // none: the domain itself
};

// "system", "system/<label>", "gui/<uid>", "gui/<uid>/<label>"; another user's domain is not the
// caller's to see.
std::optional<Target> target(std::string_view text) {
  using namespace ostrel;
  std::string_view rest;
  LaunchDomain domain;
  if (text == "system" || text.starts_with("system/")) {
    domain = SystemDomain::domain();
    rest = text.substr(6);
  } else if (text.starts_with("gui/")) {
    const std::string own = std::to_string(::getuid());
    const std::string_view after = text.substr(4);
    if (!after.starts_with(own) || (after.size() > own.size() && after[own.size()] != '/'))
      return std::nullopt;
    domain = UserDomain::domain(::getuid());
    rest = after.substr(own.size());
  } else {
    return std::nullopt;
  }
  if (rest.empty()) return Target{domain, std::nullopt};
  if (rest.size() == 1) return std::nullopt;
  return Target{domain, std::string(rest.substr(1))};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  // Before anything is made: whoever calls, what our launchd makes, and what its jobs make, gets
  // the modes it asks for and no more.
  ::umask(022);
  if (argc < 3) return usage();
  const std::string_view command = argv[1];
  const auto where = target(argv[2]);
  if (!where) {
    std::cerr << "Could not find domain for " << argv[2] << "\n";
    return 113;
  }
  try {
    if (command == "bootstrap" && argc == 4 && !where->label) {
      std::string warning = where->domain.bootstrap(argv[3]);
      if (!warning.empty()) std::cerr << "launchctl: " << warning << "\n";
      return 0;
    }
    if (command == "bootout" && argc == 3 && where->label) {
      where->domain.bootout(*where->label);
      return 0;
    }
    if (command == "print" && argc == 3) {
      std::cout << (where->label ? where->domain.print(*where->label) : where->domain.printDomain());
      return 0;
    }
  } catch (const LaunchdError& error) {
    std::cerr << error.what() << "\n";
    return error.status();
  }
  return usage();
}
