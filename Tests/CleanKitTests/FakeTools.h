#pragma once

#include "TempTree.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace ostrel::testing {

// A folder put first on the search path for the object's lifetime, where a test lays fake tools
// (scripts printing recorded outputs) or links to the real stand-ins, and sets other variables the
// tools read. The old values come back at the end.
class FakeTools {
 public:
  FakeTools() : folder_(tree_.folder("bin")) {
    const char* path = std::getenv("PATH");
    remember("PATH");
    ::setenv("PATH", (folder_ + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
  }
  ~FakeTools() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  // A /bin/sh script named `name` whose body is `script`.
  void script(const std::string& name, const std::string& script) const {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    ::chmod(path.c_str(), 0755);
  }

  // The real program under the name the code runs it by.
  void real(const std::string& name, const std::string& program) const {
    std::filesystem::create_symlink(program, folder_ + "/" + name);
  }

  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  const std::string& folder() const { return folder_; }

 private:
  void remember(const std::string& name) {
    if (saved_.contains(name)) return;
    const char* value = std::getenv(name.c_str());
    saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }

  TempTree tree_;
  std::string folder_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace ostrel::testing
