// The Trash is the one of the home folder in use (SystemPaths::home(), from HOME when no test
// overrides it), and GIO reads XDG_DATA_HOME and HOME once per process, on first use. Every test
// process points both into a temporary folder before anything runs, so the real Trash is never
// touched and what a test moves lands in <that folder>/home/.local/share/Trash.
#include "TrashHome.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Platform/TemporaryFolder.h"

namespace ostrel::testing {
namespace {

struct TrashHome {
  TrashHome() {
    std::filesystem::create_directories(root + "/data");
    std::filesystem::create_directories(root + "/home");
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("HOME", (root + "/home").c_str(), 1);
  }
  ostrel::TemporaryFolder folder{"cleankit-trash"};
  std::string root = std::filesystem::canonical(folder.path()).string();
};

TrashHome& trashHome() {
  static TrashHome home;
  return home;
}

[[maybe_unused]] const bool prepared = (trashHome(), true);

}  // namespace

std::string trashFiles() {
  return trashHome().root + "/home/.local/share/Trash/files";
}
std::string scratchRoot() {
  return trashHome().root;
}

}  // namespace ostrel::testing
