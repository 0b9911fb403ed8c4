/*
 * Turns a mount table into the points strictly below one folder, then answers questions about
 * paths by comparing text. Constructors given a folder hand over to the private one, which cuts
 * each mount's path down to its part below the folder and builds two orders: points_ by length and
 * byRelative_ by spelling. Path queries first go through relativeOf, which accepts the folder as
 * written or resolved, and then search the points without touching the file system. If the folder
 * or the table cannot be read, the object stays empty and its queries find nothing.
 */
#include "Platform/Files/MountsBelow.h"

#include "Platform/Files/OwnMounts.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <numeric>
#include <unordered_map>

namespace ostrel {
namespace {

// Strictly below, by text alone. The slash required after the folder keeps "/mnt/ab" from counting
// as below "/mnt/a". Root is tested apart because it already ends in that slash: in "/mnt" the
// character after "/" is 'm'.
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
  // Only the parent goes through realpath here and the last name is put back as written, so that
  // name need not exist. A path ending in a slash has no filename and is resolved whole, its last
  // link included.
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
    // "fuse.sshfs" gives "sshfs", which is listed, so network; "fuse.bindfs" is not listed, so
    // fuse. Plain "fuse" and "fuseblk" name no subtype and come out as fuse too.
    const std::string_view subtype = type.starts_with("fuse.") ? type.substr(5) : std::string_view{};
    return std::find(remoteFuse.begin(), remoteFuse.end(), subtype) != remoteFuse.end() ? Kind::network
                                                                                        : Kind::fuse;
  }
  // A type in neither list and without a FUSE name counts as local, so a new network file system
  // has to be added above to be recognised.
  return Kind::local;
}

MountsBelow::MountsBelow(const std::string& folder, bool followLink) {
  const std::optional<std::string> resolved = resolve(folder, followLink);
  if (!resolved) return;
  const std::shared_ptr<const OwnMounts::Reading> reading = OwnMounts::current();
  if (!reading) return;
  *this = MountsBelow(folder, *resolved, reading->below(*resolved));
}

MountsBelow::MountsBelow(const std::string& folder, const std::string& resolved, const MountTable& table) {
  const std::string base = withoutTrailingSlashes(resolved);
  std::vector<const MountTable::Mount*> mounts;
  for (const MountTable::Mount& mount : table.mounts) {
    if (below(mount.point, base)) mounts.push_back(&mount);
  }
  *this = MountsBelow(folder, resolved, mounts);
}

// `mounts` must be in table order, since a later mount replaces an earlier one at the same point.
// Each Mount is copied, so the pointers need only last through this call.
MountsBelow::MountsBelow(const std::string& folder, const std::string& resolved,
                         const std::vector<const MountTable::Mount*>& mounts)
    : folder_(withoutTrailingSlashes(folder)), resolved_(withoutTrailingSlashes(resolved)) {
  std::unordered_map<std::string, std::size_t> at;
  for (const MountTable::Mount* mount : mounts) {
    if (!below(mount->point, resolved_)) continue;
    // With "/home/u" (7 characters), "/home/u/mnt/server" is cut at 8 and leaves "mnt/server";
    // root has no further slash to skip, so it is cut at 1.
    std::string relative = mount->point.substr(resolved_ == "/" ? 1 : resolved_.size() + 1);
    Point point{relative, *mount, kindOf(mount->type)};
    // Mounted again at the same point: the later one is what lies there now.
    const auto [same, added] = at.try_emplace(std::move(relative), points_.size());
    if (added) {
      points_.push_back(std::move(point));
    } else {
      points_[same->second] = std::move(point);
    }
  }
  // A mount point is always longer than one enclosing it, so order by length puts the outermost
  // first. This must come before byRelative_ is filled, because that holds indices into points_.
  std::stable_sort(points_.begin(), points_.end(),
                   [](const Point& a, const Point& b) { return a.relative.size() < b.relative.size(); });
  byRelative_.resize(points_.size());
  std::iota(byRelative_.begin(), byRelative_.end(), std::size_t{0});
  std::sort(byRelative_.begin(), byRelative_.end(),
            [&](std::size_t a, std::size_t b) { return points_[a].relative < points_[b].relative; });
}

// The result is a view into `path`, so it must not outlive the caller's text. Trailing slashes are
// dropped, but "." and ".." are not worked out.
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

// Binary search through byRelative_, which relies on its being sorted by the same comparison. The
// pointer leads into points_ and lasts only as long as this object is left unchanged.
const MountsBelow::Point* MountsBelow::atRelative(std::string_view relative) const {
  const auto found = std::lower_bound(byRelative_.begin(), byRelative_.end(), relative,
                                      [&](std::size_t index, std::string_view text) {
                                        return std::string_view(points_[index].relative) < text;
                                      });
  return found != byRelative_.end() && points_[*found].relative == relative ? &points_[*found] : nullptr;
}

const MountsBelow::Point* MountsBelow::at(std::string_view path) const {
  const std::optional<std::string_view> relative = relativeOf(path);
  return relative && !relative->empty() ? atRelative(*relative) : nullptr;
}

bool MountsBelow::holds(std::string_view path) const {
  const std::optional<std::string_view> relative = relativeOf(path);
  if (!relative) return false;
  if (relative->empty()) return !points_.empty();
  // The first point from "<relative>/" on, in order, lies below it when it starts so.
  std::string inside(*relative);
  // The slash goes on before the search because '-' sorts before '/': among "mnt", "mnt-x" and
  // "mnt/server", looking for "mnt/" passes over the first two and lands on "mnt/server".
  inside += '/';
  const auto found = std::lower_bound(
      byRelative_.begin(), byRelative_.end(), inside,
      [&](std::size_t index, const std::string& text) { return points_[index].relative < text; });
  return found != byRelative_.end() && points_[*found].relative.starts_with(inside);
}

bool MountsBelow::onNetworkOrFuse(std::string_view path) const {
  const std::optional<std::string_view> relative = relativeOf(path);
  if (!relative || relative->empty()) return false;
  // Every enclosing point counts, not just the innermost: a local mount inside a network one is
  // still reached through the network one.
  return std::any_of(points_.begin(), points_.end(), [&](const Point& point) {
    return point.kind != Kind::local && relative->starts_with(point.relative) &&
           (relative->size() == point.relative.size() || (*relative)[point.relative.size()] == '/');
  });
}

bool MountsBelow::between(std::string_view start, std::string_view path) const {
  const std::optional<std::string_view> from = relativeOf(start);
  const std::optional<std::string_view> to = relativeOf(path);
  // Only lengths are compared here; that `path` lies below `start` is left to the caller.
  if (!from || !to || to->size() <= from->size()) return false;
  if (atRelative(*to) != nullptr) return true;
  // The innermost point is enough, since the points above `path` are nested. For start "a/b" and
  // path "a/b/c/d", a point at "a/b/c" gives true; if the innermost is "a", no other can lie below
  // "a/b".
  const Point* point = around(path);
  return point != nullptr && (from->empty() || point->relative.starts_with(std::string(*from) + "/"));
}

const MountsBelow::Point* MountsBelow::around(std::string_view path) const {
  const std::optional<std::string_view> relative = relativeOf(path);
  if (!relative || relative->empty()) return nullptr;
  // The folders above it, innermost first.
  for (std::size_t slash = relative->rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = relative->rfind('/', slash - 1)) {
    // For "a/b/c" this tries "a/b", then "a". The path itself is never tried, so a point exactly
    // there is left to at().
    if (const Point* point = atRelative(relative->substr(0, slash))) return point;
  }
  return nullptr;
}

}  // namespace ostrel
