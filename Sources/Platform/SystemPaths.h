#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ostrel {

// The one place that turns the system's absolute paths and the home folder into real paths.
//
// The program names its files as the platform lays them out ("/Library/LaunchDaemons/...",
// "~/Library/Caches/dev.ostrel/..."). On this machine they live below a system root ("/" by
// default) and a home folder, so a test, the simulated machine or a developer can move the whole
// world into a temporary folder:
//
//   OSTREL_SYSTEM_ROOT  root of the system paths (default "/")
//   OSTREL_HOME         the user's home folder (default $HOME, then the password database)
//   OSTREL_PROC_ROOT    the process file system (default "/proc")
//   OSTREL_SYS_ROOT     the kernel's device tree (default "/sys")
//
// A `Scope` overrides any of them inside one process (tests); the environment is read on every
// call, so a child process started with other variables sees its own world.
namespace SystemPaths {

std::filesystem::path root();
std::filesystem::path home();
std::filesystem::path procRoot();
std::filesystem::path sysRoot();

// "/Library/Application Support/x" -> <root>/Library/Application Support/x. The argument must be
// absolute; a relative one is taken as if it started with "/".
std::filesystem::path system(std::string_view absolute);

// "Library/Caches/dev.ostrel" -> <home>/Library/Caches/dev.ostrel. A leading "~/" is accepted.
std::filesystem::path user(std::string_view relative);

// Replaces parts of the world for the lifetime of the object (innermost scope wins). Not meant
// for concurrent use from several threads while scopes are created or destroyed.
class Scope {
public:
  struct Roots {
    std::optional<std::filesystem::path> root = std::nullopt;
    std::optional<std::filesystem::path> home = std::nullopt;
    std::optional<std::filesystem::path> proc = std::nullopt;
    std::optional<std::filesystem::path> sys = std::nullopt;
  };
  explicit Scope(Roots roots);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

private:
  Roots previous_;
};

}  // namespace SystemPaths
}  // namespace ostrel
