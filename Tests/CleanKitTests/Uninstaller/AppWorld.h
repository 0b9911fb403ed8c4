#pragma once

#include "../Scanners/ScanHome.h"
#include "CleanKit/Model/ScanReportCache.h"
#include "CleanKit/Removal/RemovalHooks.h"
#include "CleanKit/Uninstaller/AppLeftover.h"
#include "Support/FakeTrash.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace ostrel::testing {

// A system root with application folders and a home folder for the uninstaller (English texts,
// dates from modification times; see ScanHome), with a fake Trash in the same tree.
class AppWorld : public ScanHome {
 public:
  AppWorld() : trash(tree.path("trash")), trashScope_(trash) {}
  ~AppWorld() { RemovalHooks::reset(); }

  // A bundle folder at `path` (its folders made) whose information list holds the identifier and
  // version given; with neither, the list holds an empty dictionary.
  static std::string bundle(const std::string& path, const std::optional<std::string>& id = std::nullopt,
                            const std::optional<std::string>& version = std::nullopt) {
    std::filesystem::create_directories(path + "/Contents/MacOS");
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    if (id) plist += "<key>CFBundleIdentifier</key><string>" + *id + "</string>";
    if (version) plist += "<key>CFBundleShortVersionString</key><string>" + *version + "</string>";
    plist += "</dict></plist>\n";
    std::ofstream(path + "/Contents/Info.plist") << plist;
    std::ofstream(path + "/Contents/MacOS/program") << std::string(3000, 'p');
    return path;
  }

  // "<root>/Applications/<relative>".
  std::string application(const std::string& relative,
                          const std::optional<std::string>& id = std::nullopt) const {
    return bundle(root + "/Applications/" + relative, id);
  }

  // The removal log's lines without their time stamps.
  std::vector<std::string> logged() const {
    std::vector<std::string> lines;
    std::ifstream stream(home + "/.local/state/ostrel/clean.log");
    for (std::string line; std::getline(stream, line);)
      lines.push_back(line.size() > 21 ? line.substr(21) : line);
    return lines;
  }

  FakeTrash trash;

 private:
  Trash::Scope trashScope_;
};

// The leftovers' paths, in order.
inline std::vector<std::string> leftoverPaths(const std::vector<AppLeftover>& leftovers) {
  std::vector<std::string> paths;
  for (const AppLeftover& leftover : leftovers) paths.push_back(leftover.path);
  return paths;
}

// A copy of the system's "sleep" at `executable`, running until the object goes away. posix_spawn
// returns once the program has replaced the child, so its executable is already the copy.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& executable) {
    std::filesystem::create_directories(std::filesystem::path(executable).parent_path());
    std::filesystem::copy_file("/bin/sleep", executable, std::filesystem::copy_options::overwrite_existing);
    ::chmod(executable.c_str(), 0755);
    char* const argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("1000"), nullptr};
    if (::posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv, environ) != 0)
      throw std::runtime_error("could not start " + executable);
  }
  ~RunningProgram() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace ostrel::testing
