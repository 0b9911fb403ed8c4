#include "Platform/Files/MountsBelow.h"

#include "Platform/Files/AtomicFile.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace ostrel {
namespace {

// "/" and the text: built piece by piece, as g++ 12 at -O3 warns (-Wrestrict) about "/" + a
// temporary string.
std::string rooted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  out += '/';
  out += text;
  return out;
}

bool below(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.size() > 1 && path.starts_with('/');
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder resolved as the kernel writes mount points: every link on the way followed, and the
// last component too when asked.
std::optional<std::string> resolve(const std::string& folder, bool followLink) {
  if (!folder.starts_with('/')) return std::nullopt;
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  std::filesystem::path target = path;
  if (!followLink && path.has_filename() && path.has_parent_path() && path.parent_path() != path)
    target = path.parent_path();
  char* real = ::realpath(target.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::filesystem::path resolved = real;
  ::free(real);
  if (target != path) resolved /= path.filename();
  return withoutTrailingSlashes(resolved.string());
}

}  // namespace

MountsBelow::Kind MountsBelow::kindOf(std::string_view type) {
  static constexpr std::array<std::string_view, 16> network = {
      "nfs",  "nfs4",      "cifs",   "smb3", "smbfs",  "ncpfs", "9p",   "afs",
      "ceph", "glusterfs", "lustre", "gpfs", "beegfs", "davfs", "coda", "orangefs"};
  // FUSE file systems whose files live on a server.
  static constexpr std::array<std::string_view, 12> remoteFuse = {
      "sshfs",     "rclone",    "s3fs",     "gcsfuse",   "goofys",    "blobfuse",
      "blobfuse2", "curlftpfs", "smbnetfs", "glusterfs", "ceph-fuse", "davfs2"};
  if (std::find(network.begin(), network.end(), type) != network.end()) return Kind::network;
  if (type == "fuse" || type == "fuseblk" || type.starts_with("fuse.")) {
    const std::string_view subtype = type.starts_with("fuse.") ? type.substr(5) : std::string_view{};
    return std::find(remoteFuse.begin(), remoteFuse.end(), subtype) != remoteFuse.end() ? Kind::network
                                                                                        : Kind::fuse;
  }
  return Kind::local;
}

MountsBelow::MountsBelow(const std::string& folder, bool followLink) {
  const std::optional<std::string> resolved = resolve(folder, followLink);
  if (!resolved) return;
  const std::optional<std::string> text = AtomicFile::read("/proc/self/mountinfo");
  if (!text) return;
  *this = MountsBelow(folder, *resolved, MountTable::parse(*text));
}

MountsBelow::MountsBelow(const std::string& folder, const std::string& resolved, const MountTable& table)
    : folder_(withoutTrailingSlashes(folder)), resolved_(withoutTrailingSlashes(resolved)) {
  for (const MountTable::Mount& mount : table.mounts) {
    if (!below(mount.point, resolved_)) continue;
    std::string relative = mount.point.substr(resolved_ == "/" ? 1 : resolved_.size() + 1);
    // Mounted again at the same point: the later one is what lies there now.
    const auto same = std::find_if(points_.begin(), points_.end(),
                                   [&](const Point& point) { return point.relative == relative; });
    Point point{std::move(relative), mount, kindOf(mount.type)};
    if (same != points_.end())
      *same = std::move(point);
    else
      points_.push_back(std::move(point));
  }
  std::stable_sort(points_.begin(), points_.end(),
                   [](const Point& a, const Point& b) { return a.relative.size() < b.relative.size(); });
}

std::optional<std::string_view> MountsBelow::relativeOf(std::string_view path) const {
  for (const std::string* spelling : {&folder_, &resolved_}) {
    const std::string& base = *spelling;
    if (base.empty()) continue;
    std::string_view rest = path;
    while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
    if (rest == base) return std::string_view{};
    if (below(rest, base)) return rest.substr(base == "/" ? 1 : base.size() + 1);
  }
  return std::nullopt;
}

const MountsBelow::Point* MountsBelow::atRelative(std::string_view relative) const {
  for (const Point& point : points_) {
    if (point.relative == relative) return &point;
  }
  return nullptr;
}

const MountsBelow::Point* MountsBelow::at(std::string_view path) const {
  const std::optional<std::string_view> relative = relativeOf(path);
  return relative && !relative->empty() ? atRelative(*relative) : nullptr;
}

bool MountsBelow::holds(std::string_view path) const {
  const std::optional<std::string_view> relative = relativeOf(path);
  if (!relative) return false;
  return std::any_of(points_.begin(), points_.end(), [&](const Point& point) {
    return relative->empty() || below(rooted(point.relative), rooted(*relative));
  });
}

const MountsBelow::Point* MountsBelow::around(std::string_view path) const {
  const std::optional<std::string_view> relative = relativeOf(path);
  if (!relative || relative->empty()) return nullptr;
  const std::string inside = rooted(*relative);
  const Point* found = nullptr;
  for (const Point& point : points_) {
    if (below(inside, rooted(point.relative))) found = &point;  // outermost first
  }
  return found;
}

}  // namespace ostrel
