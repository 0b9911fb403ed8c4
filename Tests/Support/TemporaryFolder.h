#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/TemporaryFolder.h"

namespace ostrel::testing {

// A fresh private folder below the system's temporary folder, removed with everything in it at the
// end, with shortcuts for laying out fixture files.
class TemporaryFolder : public ostrel::TemporaryFolder {
 public:
  TemporaryFolder() : ostrel::TemporaryFolder("ostrel-test") {}

  // Writes `contents` to the relative path, creating the folders above it; returns the full path.
  std::string write(const std::string& relative, const std::string& contents) const {
    const auto file = path() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return file.string();
  }

  // Creates the relative folder and those above it; returns the full path.
  std::string mkdir(const std::string& relative) const {
    std::filesystem::create_directories(path() / relative);
    return (path() / relative).string();
  }
};

}  // namespace ostrel::testing
