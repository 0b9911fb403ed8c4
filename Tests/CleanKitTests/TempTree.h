#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/TemporaryFolder.h"

namespace ostrel::testing {

// A temporary folder tree, removed with everything in it when the object goes away.
class TempTree {
 public:
  TempTree() = default;
  ~TempTree() {
    std::error_code error;
    // Folders made unreadable by a test must be made readable again before they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(root_.c_str(), 0755);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Creates the file (and its folders) with the given contents; returns its full path.
  std::string file(const std::string& relative, const std::string& contents = "x") const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << contents;
    return full;
  }

  std::string folder(const std::string& relative) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(full);
    return full;
  }

  std::string link(const std::string& relative, const std::string& target) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::filesystem::create_symlink(target, full);
    return full;
  }

  // Sets modification and access time (whole seconds since 1970), not following links.
  static void setTime(const std::string& full, long long seconds) {
    const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ::lutimes(full.c_str(), times);
  }

 private:
  ostrel::TemporaryFolder folder_{"cleankit"};
  // Resolved, so that paths compare equal to what the kernel reports.
  std::string root_ = std::filesystem::canonical(folder_.path()).string();
};

}  // namespace ostrel::testing
