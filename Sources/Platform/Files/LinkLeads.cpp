#include "Platform/Files/LinkLeads.h"

#include "Platform/Files/MountsBelow.h"
#include "Platform/Files/OwnMounts.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <map>
#include <optional>
#include <string>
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

// Adds the components of `path` ("" and "." left out) in front of `into` or after it.
void pushLeadComponents(std::string_view path, std::deque<std::string>& into, bool front) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (front) {
    into.insert(into.begin(), parts.begin(), parts.end());
  } else {
    into.insert(into.end(), parts.begin(), parts.end());
  }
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

LinkLeads::Keeping::Keeping(const LinkLeads* leads) : previous_(keptLeadsHere) { keptLeadsHere = leads; }

LinkLeads::Keeping::~Keeping() { keptLeadsHere = previous_; }

const LinkLeads* LinkLeads::kept() { return keptLeadsHere; }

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

std::optional<LinkLeads::Resolved> LinkLeads::resolve(std::string_view path, bool followLast,
                                                      Failure* failure) const {
  if (!path.starts_with('/')) return std::nullopt;
  std::deque<std::string> rest;
  pushLeadComponents(path, rest, false);
  std::string resolved = "/";
  if (const MountTable::Mount* away = awayAt(resolved)) return Resolved{std::string(path), away, false};
  int links = 0;
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      resolved = leadParent(resolved);
      continue;
    }
    std::string next = leadJoined(resolved, name);
    // The table is asked before the component: one on such a mount is never looked at.
    if (const MountTable::Mount* away = awayAt(next)) {
      for (const std::string& part : rest) next = leadJoined(next, part);
      return Resolved{std::move(next), away, links > 0};
    }
    if (rest.empty() && !followLast) return Resolved{std::move(next), nullptr, false};
    int error = 0;
    std::optional<std::string> text = leadLinkText(next, error);
    if (!text && deviceGone(error)) {
      // The file system holding `next` is gone: nothing more is asked of it, the rest is taken as
      // written.
      if (failure != nullptr && failure->error == 0) *failure = Failure{next, error};
      for (const std::string& part : rest) next = leadJoined(next, part);
      return Resolved{std::move(next), nullptr, links > 0};
    }
    if (!text) {
      resolved = std::move(next);
      continue;
    }
    if (++links > leadLinkBound) return std::nullopt;
    if (text->starts_with('/')) resolved.assign(1, '/');
    pushLeadComponents(*text, rest, true);
  }
  return Resolved{std::move(resolved), nullptr, false};
}

const MountTable::Mount* LinkLeads::elsewhere(std::string_view path, bool followLast, Failure* failure) const {
  if (none()) return nullptr;
  const std::optional<Resolved> resolved = resolve(path, followLast, failure);
  return resolved && resolved->linked ? resolved->away : nullptr;
}

const MountTable::Mount* LinkLeads::onto(std::string_view path, bool followLast, Failure* failure) const {
  if (none()) return nullptr;
  const std::optional<Resolved> resolved = resolve(path, followLast, failure);
  return resolved ? resolved->away : nullptr;
}

std::optional<std::string> LinkLeads::lead(std::string_view path, bool followLast, Failure* failure) const {
  std::optional<Resolved> resolved = resolve(path, followLast, failure);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

}  // namespace ostrel
