#include "Platform/Applications/SystemPackages.h"

#include "Platform/Files/SmallFile.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

namespace ostrel::SystemPackages {
namespace {

namespace fs = std::filesystem;

// A package's list is a few MiB at most even for the largest packages.
constexpr std::size_t listLimit = 64 << 20;

std::string packageOf(std::string stem) {
  if (const size_t colon = stem.find(':'); colon != std::string::npos) stem.resize(colon);
  return stem;
}

template <class Each>
void eachLine(const std::string& text, Each each) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    each(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
}

std::int64_t fileBytes(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return std::max<std::int64_t>(status.st_size, static_cast<std::int64_t>(status.st_blocks) * 512);
}

}  // namespace

std::map<std::string, std::string> dpkgOwners(const std::set<std::string>& files) {
  std::map<std::string, std::string> owners;
  if (files.empty()) return owners;
  std::error_code error;
  for (fs::directory_iterator it(SystemPaths::system("/var/lib/dpkg/info"), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".list")) continue;
    const auto text = SmallFile::read(it->path(), listLimit);
    if (!text) continue;
    const std::string package = packageOf(name.substr(0, name.size() - 5));
    eachLine(*text, [&](std::string_view line) {
      const std::string path(line);
      if (files.contains(path)) owners.emplace(path, package);
    });
    if (owners.size() == files.size()) break;
  }
  return owners;
}

std::int64_t dpkgSize(const std::string& package) {
  if (!isPackageName(package)) return 0;
  const fs::path info = SystemPaths::system("/var/lib/dpkg/info");
  std::optional<std::string> text = SmallFile::read(info / (package + ".list"), listLimit);
  std::error_code error;
  // A package of several architectures keeps its list as "<package>:<arch>.list".
  for (fs::directory_iterator it(info, error), end; !text && !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(package + ":") && name.ends_with(".list")) text = SmallFile::read(it->path(), listLimit);
  }
  if (!text) return 0;
  std::int64_t total = 0;
  eachLine(*text, [&](std::string_view line) {
    if (line.starts_with("/")) total += fileBytes(SystemPaths::system(line));
  });
  return total;
}

std::int64_t snapSize(const std::string& name) {
  if (!isPackageName(name)) return 0;
  std::int64_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(SystemPaths::system("/var/lib/snapd/snaps"), error), end; !error && it != end;
       it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (file.starts_with(name + "_") && file.ends_with(".snap")) total += fileBytes(it->path());
  }
  return total;
}

bool isPackageName(const std::string& name) {
  if (name.size() < 2 || name.size() > 128) return false;
  const auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!plain(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return plain(c) || c == '+' || c == '.' || c == '-'; });
}

}  // namespace ostrel::SystemPackages
