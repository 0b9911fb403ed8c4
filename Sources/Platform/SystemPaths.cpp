#include "Platform/SystemPaths.h"

#include "Platform/Files/AtomicFile.h"
#include "Platform/Text/EachLine.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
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

std::filesystem::path loginHome() {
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

bool environmentDescribes(const std::filesystem::path& home) {
  if (overridden(&Scope::Roots::home) || fromEnvironment("OSTREL_HOME")) return false;
  return home.lexically_normal() == loginHome().lexically_normal();
}

namespace {

bool strictlyBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

struct BaseFolder {
  const char* variable;
  const char* fallback;  // below the home
};

BaseFolder baseFolder(Base kind) {
  switch (kind) {
    case Base::cache: return {"XDG_CACHE_HOME", ".cache"};
    case Base::config: return {"XDG_CONFIG_HOME", ".config"};
    case Base::data: return {"XDG_DATA_HOME", ".local/share"};
    case Base::state: return {"XDG_STATE_HOME", ".local/state"};
  }
  return {"XDG_CACHE_HOME", ".cache"};
}

struct UserFolderName {
  UserFolder kind;
  std::string_view key;  // in user-dirs.dirs, without "XDG_" and "_DIR"
  std::string_view fallback;
};

constexpr std::array<UserFolderName, 8> userFolderNames = {{
    {UserFolder::desktop, "DESKTOP", "Desktop"},
    {UserFolder::documents, "DOCUMENTS", "Documents"},
    {UserFolder::download, "DOWNLOAD", "Downloads"},
    {UserFolder::music, "MUSIC", "Music"},
    {UserFolder::pictures, "PICTURES", "Pictures"},
    {UserFolder::videos, "VIDEOS", "Videos"},
    {UserFolder::publicShare, "PUBLICSHARE", "Public"},
    {UserFolder::templates, "TEMPLATES", "Templates"},
}};

const UserFolderName& userFolderName(UserFolder kind) {
  for (const UserFolderName& name : userFolderNames) {
    if (name.kind == kind) return name;
  }
  return userFolderNames[0];
}

// The value of `XDG_<key>_DIR="..."` in the text of a user-dirs.dirs file, unquoted: the file's
// one form is a double-quoted string in which a backslash takes the next character as it is.
std::optional<std::string> userDirsValue(std::string_view text, std::string_view key) {
  const std::string name = "XDG_" + std::string(key) + "_DIR";
  std::optional<std::string> found;
  eachLine(text, [&](std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(name) || line.substr(name.size()).substr(0, 2) != "=\"") return;
    std::string value;
    bool closed = false;
    for (size_t i = name.size() + 2; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value.push_back(c);
      }
    }
    if (closed) found = std::move(value);  // the last line naming a folder wins, as in a shell
  });
  return found;
}

}  // namespace

std::filesystem::path root() {
  if (auto value = overridden(&Scope::Roots::root)) return *value;
  return fromEnvironment("OSTREL_SYSTEM_ROOT").value_or("/");
}

std::filesystem::path home() {
  if (auto value = overridden(&Scope::Roots::home)) return *value;
  if (auto value = fromEnvironment("OSTREL_HOME")) return *value;
  return loginHome();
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

std::filesystem::path base(Base kind) { return base(kind, home()); }

std::filesystem::path base(Base kind, const std::filesystem::path& home) {
  const BaseFolder folder = baseFolder(kind);
  if (environmentDescribes(home)) {
    // The base-directory rules ignore a relative value.
    if (auto value = fromEnvironment(folder.variable); value && value->is_absolute()) return *value;
  }
  return below(home, folder.fallback);
}

std::filesystem::path own(Base kind) { return base(kind) / "ostrel"; }

std::filesystem::path userFolder(UserFolder kind) { return userFolder(kind, home()); }

std::filesystem::path userFolder(UserFolder kind, const std::filesystem::path& home) {
  const UserFolderName& name = userFolderName(kind);
  const std::filesystem::path fallback = below(home, name.fallback);
  constexpr size_t mostBytes = 64 * 1024;  // the file is a few hundred bytes
  const std::optional<std::string> text = AtomicFile::read(base(Base::config, home) / "user-dirs.dirs");
  if (!text || text->size() > mostBytes) return fallback;
  const std::optional<std::string> value = userDirsValue(*text, name.key);
  if (!value || value->find('\0') != std::string::npos) return fallback;
  std::filesystem::path folder;
  if (value->starts_with("$HOME/")) {
    folder = below(home, std::string_view(*value).substr(6));
  } else if (value->starts_with('/') && environmentDescribes(home)) {
    folder = *value;
  } else {
    return fallback;  // "$HOME" alone disables the folder; other forms are not the file's
  }
  folder = folder.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing slash
  if (!environmentDescribes(home) && !strictlyBelow(folder, home)) return fallback;
  if (folder == home.lexically_normal()) return fallback;
  return folder;
}

std::string expandFolders(std::string_view pattern, const std::filesystem::path& home) {
  const auto replaced = [&](std::string_view name, const std::filesystem::path& folder) -> std::optional<std::string> {
    if (!pattern.starts_with(name)) return std::nullopt;
    const std::string_view rest = pattern.substr(name.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return folder.string() + std::string(rest);
  };
  if (!pattern.starts_with("$XDG_")) return std::string(pattern);
  for (Base kind : {Base::cache, Base::config, Base::data, Base::state}) {
    if (auto path = replaced(std::string("$") + baseFolder(kind).variable, base(kind, home))) return *path;
  }
  for (const UserFolderName& name : userFolderNames) {
    if (auto path = replaced("$XDG_" + std::string(name.key) + "_DIR", userFolder(name.kind, home))) return *path;
  }
  return std::string(pattern);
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
