// Writes the helper daemon's launchd job into the application folder at build time: the same job
// the password install writes, for the daemon at its installed place.
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperInstaller.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ostrel-bundle-job <output.plist>\n";
    return 2;
  }
  std::filesystem::path output = argv[1];
  std::error_code error;
  std::filesystem::create_directories(output.parent_path(), error);
  std::ofstream out(output, std::ios::trunc);
  out << ostrel::HelperInstaller::plist(std::string(ostrel::HelperConstants::installedBinary), std::nullopt)
      << "\n";
  if (!out.flush()) {
    std::cerr << "ostrel-bundle-job: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
