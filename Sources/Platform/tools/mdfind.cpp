// mdfind for this machine: answers the one metadata query the program asks,
//   mdfind "kMDItemCFBundleIdentifier == 'com.example.app'"
// by printing the path of every application bundle with that identifier it can find, one per line,
// and exiting 0 (nothing printed: no such bundle). What it searches, and what it therefore cannot
// know, is said in Platform/Spotlight/SpotlightIndex.h. Any other query or option is refused
// with status 64, so a caller never takes an unanswered question for "nothing found".
#include "Platform/Spotlight/SpotlightIndex.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mdfind \"kMDItemCFBundleIdentifier == '<identifier>'\"\n";
    return 64;
  }
  const auto identifier = ostrel::SpotlightIndex::identifierQueried(argv[1]);
  if (!identifier) {
    std::cerr << "mdfind: this system can only answer kMDItemCFBundleIdentifier == '<identifier>'\n";
    return 64;
  }
  for (const std::string& path : ostrel::SpotlightIndex::bundlesWithIdentifier(*identifier)) {
    std::cout << path << '\n';
  }
  return std::cout.flush() ? 0 : 1;
}
