// Our stand-in of the platform's backup tool, as far as this program asks it:
//
//   tmutil listlocalsnapshots <mount point>    the local backup snapshots of that volume
//
// Linux keeps no local backup snapshots of the kind, so the list has its heading and no snapshot.
// Anything else is refused with exit status 1.

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "listlocalsnapshots") {
    std::fprintf(stderr, "usage: tmutil listlocalsnapshots <mount point>\n");
    return 1;
  }
  std::printf("Snapshots for disk %s:\n", argv[2]);
  return 0;
}
