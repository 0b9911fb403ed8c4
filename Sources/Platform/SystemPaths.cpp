#include "Platform/SystemPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace ostrel::SystemPaths {
namespace {

std::mutex overridesMutex;
Scope::Roots overrides;

std::optional<std::filesystem::path> overridden(std::optional<std::filesystem::path> Scope::Roots::*member) {
  std::lock_guard lock(overridesMutex);
  return overrides.*member;
}

std::optional<std::filesystem::path> fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path below(const std::filesystem::path& base, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return base;
  return base / std::filesystem::path(std::string(path));
}

}  // namespace

std::filesystem::path root() {
  if (auto value = overridden(&Scope::Roots::root)) return *value;
  return fromEnvironment("OSTREL_SYSTEM_ROOT").value_or("/");
}

std::filesystem::path home() {
  if (auto value = overridden(&Scope::Roots::home)) return *value;
  if (auto value = fromEnvironment("OSTREL_HOME")) return *value;
  if (auto value = fromEnvironment("HOME")) return *value;
  // No HOME (a daemon's environment): the password database knows.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr) {
    return result->pw_dir;
  }
  return "/";
}

std::filesystem::path procRoot() {
  if (auto value = overridden(&Scope::Roots::proc)) return *value;
  return fromEnvironment("OSTREL_PROC_ROOT").value_or("/proc");
}

std::filesystem::path sysRoot() {
  if (auto value = overridden(&Scope::Roots::sys)) return *value;
  return fromEnvironment("OSTREL_SYS_ROOT").value_or("/sys");
}

std::filesystem::path system(std::string_view absolute) { return below(root(), absolute); }

std::filesystem::path user(std::string_view relative) {
  if (relative.starts_with("~/")) relative.remove_prefix(2);
  return below(home(), relative);
}

Scope::Scope(Roots roots) {
  std::lock_guard lock(overridesMutex);
  previous_ = overrides;
  if (roots.root) overrides.root = roots.root;
  if (roots.home) overrides.home = roots.home;
  if (roots.proc) overrides.proc = roots.proc;
  if (roots.sys) overrides.sys = roots.sys;
}

Scope::~Scope() {
  std::lock_guard lock(overridesMutex);
  overrides = previous_;
}

}  // namespace ostrel::SystemPaths
