// Our stand-in of the platform's backup tool, as far as this program asks it:
//
//   tmutil listlocalsnapshots <mount point>    the local backup snapshots of that volume
//
// Linux keeps no local backup snapshots of the kind, so the list of a folder that exists has its
// heading and no snapshot. A place that is missing or not a folder is refused with a message and
// exit status 1, as is anything else; so is one that leads onto a network or FUSE share other than
// the home's own (UserFiles), which is never asked since it may not answer.

#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "listlocalsnapshots") {
    std::fprintf(stderr, "usage: tmutil listlocalsnapshots <mount point>\n");
    return 1;
  }
  const ostrel::UserFiles files(ostrel::SystemPaths::home().string());
  if (!files.mayAsk(argv[2])) {
    std::fprintf(stderr, "tmutil: %s: on a network share that is not answered\n", argv[2]);
    return 1;
  }
  errno = 0;
  const std::optional<struct stat> status = files.status(argv[2]);
  if (!status) {
    std::fprintf(stderr, "tmutil: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  if (!S_ISDIR(status->st_mode)) {
    std::fprintf(stderr, "tmutil: %s: not a folder\n", argv[2]);
    return 1;
  }
  std::printf("Snapshots for disk %s:\n", argv[2]);
  return 0;
}
