#include "Platform/Volumes/MountTable.h"

#include "Platform/Files/AtomicFile.h"
#include "Platform/SystemPaths.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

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
  while (!mountinfo.empty()) {
    const std::size_t end = std::min(mountinfo.find('\n'), mountinfo.size());
    const std::string_view line = mountinfo.substr(0, end);
    mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
    // The kernel separates the fields with one space each and escapes only space, tab, line feed
    // and backslash in them: a mount point may hold a carriage return or a form feed, and a source
    // may be empty (two spaces in a row).
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
      const std::size_t space = line.find(' ', at);
      fields.push_back(
          line.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at));
      if (space == std::string_view::npos) break;
      at = space + 1;
    }
    if (fields.size() < 10) continue;
    std::size_t dash = 6;  // the optional fields end with "-"
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) continue;
    unsigned major = 0, minor = 0;
    char colon = 0;
    std::istringstream pair{std::string(fields[2])};
    if (!(pair >> major >> colon >> minor) || colon != ':' || fields[0].empty()) continue;
    std::uint64_t mountId = 0;
    const auto [last, error] =
        std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), mountId);
    if (error != std::errc() || last != fields[0].data() + fields[0].size()) continue;
    table.mounts.push_back({static_cast<std::uint64_t>(makedev(major, minor)), unescaped(fields[3]),
                            unescaped(fields[4]), unescaped(fields[dash + 1]), unescaped(fields[dash + 2]),
                            mountId});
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
