#include "Platform/Files/LinkLeads.h"

#include "Platform/Files/MountsBelow.h"
#include "Platform/Files/OwnMounts.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

// As many links as the kernel follows in one lookup (MAXSYMLINKS).
constexpr int leadLinkBound = 40;

bool leadsAtOrBelow(std::string_view path, std::string_view point) {
  if (point == "/") return true;
  return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

std::string leadJoined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string leadParent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The text of the link at `path`; none when it is no link or cannot be read (`error` then holds
// readlink's errno, 0 for a text too long or empty).
std::optional<std::string> leadLinkText(const std::string& path, int& error) {
  char text[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
  error = length < 0 ? errno : 0;
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

thread_local const LinkLeads* keptLeadsHere = nullptr;

}  // namespace

LinkLeads::Keeping::Keeping(const LinkLeads* leads) : previous_(keptLeadsHere) {
  keptLeadsHere = leads;
}

LinkLeads::Keeping::~Keeping() {
  keptLeadsHere = previous_;
}

const LinkLeads* LinkLeads::kept() {
  return keptLeadsHere;
}

bool LinkLeads::deviceGone(int error) {
  switch (error) {
    case EIO:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ECONNABORTED:
    case ECONNRESET:
    case ENXIO:
    case ENODEV:
    case ESTALE:
      return true;
    default:
      return false;
  }
}

LinkLeads::LinkLeads(const MountTable& table, std::string_view home)
    : table_(std::make_shared<const MountTable>(table)) {
  // At one point the last mount hides those before it.
  std::map<std::string_view, const MountTable::Mount*> last;
  for (const MountTable::Mount& mount : table_->mounts) last[mount.point] = &mount;
  for (const auto& [point, mount] : last) {
    if (MountsBelow::kindOf(mount->type) == MountsBelow::Kind::local) continue;
    if (!home.empty() && leadsAtOrBelow(home, point)) continue;
    away_.push_back(mount);
  }
  // Only where a path can be elsewhere is every question resolved, and worth remembering; without
  // such a mount only lead() resolves, for callers that want the path as it stands now.
  if (!away_.empty()) memo_ = std::make_shared<Memo>();
}

LinkLeads::LinkLeads(std::string_view home) {
  const std::shared_ptr<const OwnMounts::Reading> reading = OwnMounts::current();
  if (reading) *this = LinkLeads(reading->table(), home);
}

const MountTable::Mount* LinkLeads::awayAt(std::string_view resolved) const {
  for (const MountTable::Mount* mount : away_) {
    if (leadsAtOrBelow(resolved, mount->point)) return mount;
  }
  return nullptr;
}

// Where a path spelled without "" and "." components leads (its end followed), for paths asked
// again: the folders of a run's paths are asked for over and over, each question of a component
// costing a readlink that walks the whole path again. Kept for a short while only, so that a link
// made or changed meanwhile is seen by the next questions, and bounded in size.
struct LinkLeads::Memo {
  static constexpr auto life = std::chrono::seconds(5);
  static constexpr std::size_t most = 1 << 16;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::shared_mutex lock;
  std::unordered_map<std::string, Reached, Hash, std::equal_to<>> reached;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();

  std::optional<Reached> find(std::string_view spelled) {
    std::shared_lock guard(lock);
    if (std::chrono::steady_clock::now() - since > life) return std::nullopt;
    const auto found = reached.find(spelled);
    if (found == reached.end()) return std::nullopt;
    return found->second;
  }

  void keep(std::string_view spelled, const Reached& at) {
    std::unique_lock guard(lock);
    const auto now = std::chrono::steady_clock::now();
    if (now - since > life || reached.size() >= most) {
      reached.clear();
      since = now;
    }
    reached.try_emplace(std::string(spelled), at);
  }
};

std::optional<LinkLeads::Reached> LinkLeads::resolve(std::string_view path, bool followLast,
                                                     Failure* failure) const {
  int links = 0;
  return reach(path, followLast, links, failure);
}

std::optional<LinkLeads::Reached> LinkLeads::reach(std::string_view path, bool followLast, int& links,
                                                   Failure* failure) const {
  if (!path.starts_with('/')) return std::nullopt;
  // The path spelled without "" and "." components, and where each component ends in it: the
  // spelling up to one names the folder (or the file) the walk has reached there.
  std::string spelled;
  std::vector<std::size_t> ends;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      spelled += '/';
      spelled += part;
      ends.push_back(spelled.size());
    }
    start = end + 1;
  }
  const auto name = [&](std::size_t index) {
    const std::size_t from = index == 0 ? 1 : ends[index - 1] + 1;
    return std::string_view(spelled).substr(from, ends[index] - from);
  };
  const std::size_t count = ends.size();
  // The components resolved with the links at their end followed: all, or all but the last.
  const std::size_t followed = followLast || count == 0 ? count : count - 1;

  // From the longest folder on the way resolved before, else from the root.
  Reached at{"/", awayAt("/"), false, false};
  std::size_t done = 0;
  if (memo_ != nullptr) {
    for (std::size_t index = followed; index > 0; --index) {
      if (std::optional<Reached> known = memo_->find(std::string_view(spelled).substr(0, ends[index - 1]))) {
        at = std::move(*known);
        done = index;
        break;
      }
    }
  }
  for (; done < followed && at.away == nullptr && !at.cut; ++done) {
    std::optional<Reached> next = step(at, name(done), links, failure);
    if (!next) return std::nullopt;
    at = std::move(*next);
    if (!at.cut && memo_ != nullptr) memo_->keep(std::string_view(spelled).substr(0, ends[done]), at);
  }
  for (; done < count; ++done) {
    const std::string_view part = name(done);
    if (at.away != nullptr || at.cut) {
      // Past such a mount, or a link whose device is gone: nothing more is asked, the rest is
      // taken as written.
      at.path = leadJoined(at.path, std::string(part));
    } else if (part == "..") {
      at.path = leadParent(at.path);
    } else {
      // The end, not followed: the table alone tells whether it lies on such a mount.
      std::string next = leadJoined(at.path, std::string(part));
      const MountTable::Mount* away = awayAt(next);
      at = Reached{std::move(next), away, away != nullptr && at.linked, false};
    }
  }
  return at;
}

std::optional<LinkLeads::Reached> LinkLeads::step(const Reached& from, std::string_view name, int& links,
                                                  Failure* failure) const {
  if (name == "..") return Reached{leadParent(from.path), nullptr, from.linked, false};
  std::string next = leadJoined(from.path, std::string(name));
  // The table is asked before the component: one on such a mount is never looked at.
  if (const MountTable::Mount* away = awayAt(next)) return Reached{std::move(next), away, from.linked, false};
  int error = 0;
  std::optional<std::string> text = leadLinkText(next, error);
  if (!text) {
    // No link, or one whose file system is gone: then nothing more is asked of it.
    const bool gone = deviceGone(error);
    if (gone && failure != nullptr && failure->error == 0) *failure = Failure{next, error};
    return Reached{std::move(next), nullptr, from.linked, gone};
  }
  if (++links > leadLinkBound) return std::nullopt;
  // The link's text, against its folder when relative, resolved in turn (its folders remembered
  // too: the links of ~/.local/bin lead into the same few trees).
  std::optional<Reached> target =
      reach(text->starts_with('/') ? *text : leadJoined(from.path, *text), true, links, failure);
  if (target) target->linked = true;
  return target;
}

const MountTable::Mount* LinkLeads::elsewhere(std::string_view path, bool followLast,
                                              Failure* failure) const {
  if (none()) return nullptr;
  const std::optional<Reached> resolved = resolve(path, followLast, failure);
  return resolved && resolved->linked ? resolved->away : nullptr;
}

const MountTable::Mount* LinkLeads::onto(std::string_view path, bool followLast, Failure* failure) const {
  if (none()) return nullptr;
  const std::optional<Reached> resolved = resolve(path, followLast, failure);
  return resolved ? resolved->away : nullptr;
}

std::optional<std::string> LinkLeads::lead(std::string_view path, bool followLast, Failure* failure) const {
  std::optional<Reached> resolved = resolve(path, followLast, failure);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

}  // namespace ostrel
