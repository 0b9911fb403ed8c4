#include "Platform/Applications/SystemPackages.h"

#include "Platform/Files/SmallFile.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace ostrel::SystemPackages {
namespace {

namespace fs = std::filesystem;

// A package's list is a few MiB at most even for the largest packages; a list is read line by line
// up to this bound, and a line longer than any path a program may open is passed over.
constexpr std::size_t listLimit = 16 << 20;
constexpr std::size_t longestLine = 4096;

std::string packageOf(std::string stem) {
  if (const size_t colon = stem.find(':'); colon != std::string::npos) stem.resize(colon);
  return stem;
}

// Whether the list was read, up to its bound.
bool eachListed(const fs::path& list, const std::function<bool(std::string_view)>& each) {
  const SmallFile::Outcome outcome = SmallFile::lines(list, listLimit, longestLine, each);
  return outcome || outcome.problem == SmallFile::Problem::tooLarge;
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
    const std::string package = packageOf(name.substr(0, name.size() - 5));
    eachListed(it->path(), [&](std::string_view line) {
      if (const auto file = files.find(std::string(line)); file != files.end())
        owners.emplace(*file, package);
      return owners.size() < files.size();
    });
    if (owners.size() == files.size()) break;
  }
  return owners;
}

std::int64_t dpkgSize(const std::string& package) {
  if (!isPackageName(package)) return 0;
  const fs::path info = SystemPaths::system("/var/lib/dpkg/info");
  std::int64_t total = 0;
  const auto add = [&](std::string_view line) {
    if (line.starts_with("/")) total += fileBytes(SystemPaths::system(line));
    return true;
  };
  if (eachListed(info / (package + ".list"), add)) return total;
  std::error_code error;
  // A package of several architectures keeps its list as "<package>:<arch>.list".
  for (fs::directory_iterator it(info, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(package + ":") && name.ends_with(".list") && eachListed(it->path(), add))
      return total;
  }
  return 0;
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
