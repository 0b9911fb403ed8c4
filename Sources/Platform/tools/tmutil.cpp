// Our stand-in of the platform's backup tool, as far as this program asks it:
//
//   tmutil listlocalsnapshots <mount point>    the local backup snapshots of that volume
//
// Linux keeps no local backup snapshots of the kind, so the list of a folder that exists has its
// heading and no snapshot. A place that is missing or not a folder is refused with a message and
// exit status 1, as is anything else.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "listlocalsnapshots") {
    std::fprintf(stderr, "usage: tmutil listlocalsnapshots <mount point>\n");
    return 1;
  }
  struct stat status {};
  if (::stat(argv[2], &status) != 0) {
    std::fprintf(stderr, "tmutil: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  if (!S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "tmutil: %s: not a folder\n", argv[2]);
    return 1;
  }
  std::printf("Snapshots for disk %s:\n", argv[2]);
  return 0;
}
