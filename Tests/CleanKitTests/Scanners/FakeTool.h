#pragma once

#include "../TempTree.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ostrel::testing {

// Puts a folder of fake programs first on the search path for the object's lifetime. Each program
// is a shell script that prints recorded output, so a tool this system lacks runs like any tool.
class FakeTools {
 public:
  FakeTools() : folder_(tree_.folder("bin")) {
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? std::optional<std::string>(path) : std::nullopt;
    ::setenv("PATH", (folder_ + ":" + saved_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  ~FakeTools() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  // Writes an executable script `name` with this body (after "#!/bin/sh"); returns its path.
  std::string add(const std::string& name, const std::string& body) const {
    return script(folder_ + "/" + name, body);
  }

  // An executable script at any path (its folders are created).
  static std::string script(const std::string& path, const std::string& body) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // A file of recorded output for a script to print; returns its path.
  std::string record(const std::string& name, const std::string& contents) const {
    return tree_.file("records/" + name, contents);
  }

 private:
  TempTree tree_;
  std::string folder_;
  std::optional<std::string> saved_;
};

}  // namespace ostrel::testing
