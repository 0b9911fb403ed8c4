#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "TempTree.h"

namespace ostrel::testing {

// Sets an environment variable for the life of the object and puts the old value back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A shell script standing in for a tool: `body` runs under /bin/sh with the tool's arguments.
// Returns the script's path (executable, owner-only writable).
inline std::string fakeTool(const TempTree& tree, const std::string& relative, const std::string& body) {
  const std::string path = tree.file(relative, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace ostrel::testing
