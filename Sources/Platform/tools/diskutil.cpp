// Our stand-in of the platform's volume tool, as far as this program asks it:
//
//   diskutil apfs list -plist    this machine's disks and their volumes as a property list
//                                (Platform/Volumes/VolumeList.h)
//
// Anything else is refused with exit status 1.

#include "Platform/SystemPaths.h"
#include "Platform/Volumes/VolumeList.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments != std::vector<std::string>{"apfs", "list", "-plist"}) {
    std::fprintf(stderr, "usage: diskutil apfs list -plist\n");
    return 1;
  }
  const std::string list = ostrel::VolumeList::current(ostrel::SystemPaths::home().string()).plist();
  std::fwrite(list.data(), 1, list.size(), stdout);
  return 0;
}
