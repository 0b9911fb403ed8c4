#include "Platform/Volumes/MountTable.h"

#include "Platform/Files/AtomicFile.h"
#include "Platform/SystemPaths.h"

#include <sys/sysmacros.h>

#include <sstream>
#include <stdexcept>

namespace ostrel {
namespace {

// "\040" and the other octal escapes back to their bytes.
std::string unescaped(std::string_view text) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
        octal(text[i + 3])) {
      result.push_back(
          static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
      i += 3;
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

}  // namespace

MountTable MountTable::parse(std::string_view mountinfo) {
  MountTable table;
  std::istringstream lines{std::string(mountinfo)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string id, parent, numbers, root, point, options;
    if (!(words >> id >> parent >> numbers >> root >> point >> options)) continue;
    std::string word;
    while (words >> word && word != "-") {
    }
    std::string type, source;
    if (word != "-" || !(words >> type >> source)) continue;
    unsigned major = 0, minor = 0;
    char colon = 0;
    std::istringstream pair(numbers);
    if (!(pair >> major >> colon >> minor) || colon != ':') continue;
    std::uint64_t mountId = 0;
    try {
      mountId = std::stoull(id);
    } catch (const std::exception&) {
      continue;
    }
    table.mounts.push_back({static_cast<std::uint64_t>(makedev(major, minor)), unescaped(root),
                            unescaped(point), type, unescaped(source), mountId});
  }
  return table;
}

std::optional<MountTable> MountTable::current() {
  const std::optional<std::string> text = AtomicFile::read(SystemPaths::procRoot() / "self/mountinfo");
  if (!text) return std::nullopt;
  return parse(*text);
}

const MountTable::Mount* MountTable::mountOf(std::uint64_t device) const {
  const Mount* first = nullptr;
  for (const Mount& mount : mounts) {
    if (mount.device != device) continue;
    if (mount.root == "/") return &mount;
    if (first == nullptr) first = &mount;
  }
  return first;
}

const MountTable::Mount* MountTable::holding(std::string_view path) const {
  if (!path.starts_with('/')) return nullptr;
  const auto contains = [&](std::string_view point) {
    if (point == "/") return true;
    return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
  };
  const Mount* found = nullptr;
  for (const Mount& mount : mounts) {
    // Later lines are mounted later: at one point, the last hides those before it.
    if (contains(mount.point) && (found == nullptr || mount.point.size() >= found->point.size())) found = &mount;
  }
  return found;
}

}  // namespace ostrel
