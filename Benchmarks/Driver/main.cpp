// ostrel-bench: our side of each benchmark comparison as a whole process, and the harness that
// times it against the peer tools.
//
//   ostrel-bench <action> [arguments]    one job of the library (see Actions.h)
//   ostrel-bench compare [--runs N] [--files N] [--large] [--large-files N] [--load]
//                        [--only <job>[ <peer program>]]...
//
// `compare` keeps its generated trees in the build folder (OSTREL_BENCH_DATA overrides it).

#include "Actions.h"
#include "Harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    std::fprintf(stderr, "usage: ostrel-bench compare [options] | <action> [arguments]\n");
    return 2;
  }
  const std::string action = arguments.front();
  arguments.erase(arguments.begin());
  if (action != "compare") {
    if (const auto status = ostrel::bench::runAction(action, arguments)) return *status;
    std::fprintf(stderr, "ostrel-bench: no action \"%s\"\n", action.c_str());
    return 2;
  }

  ostrel::bench::HarnessOptions options;
  const char* data = std::getenv("OSTREL_BENCH_DATA");
  options.dataFolder = data != nullptr && *data != '\0' ? data : OSTREL_BENCH_DATA;
  options.self = "/proc/self/exe";
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) options.self.assign(self, static_cast<std::size_t>(length));
  options.launcher = options.self.substr(0, options.self.rfind('/') + 1) + "ostrel-bench-launch";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (option == "--runs" && hasValue) {
      options.runs = std::max(1, std::atoi(arguments[++i].c_str()));
    } else if (option == "--files" && hasValue) {
      options.files = std::max(1000LL, std::atoll(arguments[++i].c_str()));
    } else if (option == "--large") {
      options.large = true;
    } else if (option == "--large-files" && hasValue) {
      options.largeFiles = std::max(1000LL, std::atoll(arguments[++i].c_str()));
      options.large = true;
    } else if (option == "--load") {
      options.load = true;
    } else if (option == "--only" && hasValue) {
      options.only.push_back(arguments[++i]);
    } else {
      std::fprintf(stderr, "ostrel-bench compare: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  return ostrel::bench::compare(options);
}
