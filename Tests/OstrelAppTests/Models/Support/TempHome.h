#pragma once

#include "Platform/SystemPaths.h"

#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace ostrel::testing {

// A temporary home folder for the lifetime of the object, so user defaults never touch the real one.
class TempHome {
 public:
  TempHome()
      : path_(std::filesystem::temp_directory_path() /
              ("ostrel-app-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
    scope_.emplace(SystemPaths::Scope::Roots{.root = path_ / "root", .home = path_ / "home"});
  }
  ~TempHome() {
    scope_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<SystemPaths::Scope> scope_;
};

}  // namespace ostrel::testing
