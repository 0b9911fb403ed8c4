#pragma once

#include "../TempTree.h"
#include "Support/ScopedVariable.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ostrel::testing {

// Puts a folder of fake programs first on the search path for the object's lifetime. Each program
// is a shell script that prints recorded output, so a tool this system lacks runs like any tool;
// a stand-in of ours can be put there under the tool's name too.
class FakeTools {
 public:
  FakeTools() : folder_(tree_.folder("bin")), path_("PATH", folder_ + ":" + searchPath()) {}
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

  // A go at `path` that names "$HOME/go/pkg/mod" as its module cache and empties it as "go clean
  // -modcache" does: recursively, through whatever is mounted inside.
  static std::string goEmptyingItsModuleCache(const std::string& path) {
    return script(path,
                  "cache=\"$HOME/go/pkg/mod\"\n"
                  "case \"$1 $2\" in\n"
                  "  'env GOMODCACHE') echo \"$cache\" ;;\n"
                  "  'clean -modcache') rm -rf \"$cache\" ;;\n"
                  "  *) exit 2 ;;\n"
                  "esac");
  }

  // Our own program under the tool's name.
  void real(const std::string& name, const std::string& program) const {
    std::filesystem::create_symlink(program, folder_ + "/" + name);
  }

  // A file of recorded output for a script to print; returns its path.
  std::string record(const std::string& name, const std::string& contents) const {
    return tree_.file("records/" + name, contents);
  }

 private:
  static std::string searchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
  }

  TempTree tree_;
  std::string folder_;
  ScopedVariable path_;
};

}  // namespace ostrel::testing
