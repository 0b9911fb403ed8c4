#include "AgentCore/Files/OpenFiles.h"

#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace ostrel {

const std::set<std::string>& OpenFiles::ignored() {
  static const std::set<std::string> names = {
      "mdworker", "mdworker_shared", "mds_stores", "mdwrite", "fseventsd", "lsd", "revisiond"};
  return names;
}

OpenFiles::OpenFiles(std::vector<Holder> list) : holders(std::move(list)) {
  std::stable_sort(holders.begin(), holders.end(),
                   [](const Holder& a, const Holder& b) { return a.path < b.path; });
}

std::optional<OpenFiles> OpenFiles::current(uint32_t uid, const ProcFS& proc) {
  const auto pids = proc.pids();
  if (!pids) return std::nullopt;
  const int32_t self = ::getpid();
  std::vector<Holder> list;
  for (const int32_t pid : *pids) {
    if (pid < 1 || pid == self) continue;
    const auto status = proc.status(pid);
    if (!status || status->effectiveUid != uid) continue;
    const auto stat = proc.stat(pid);
    if (!stat || ignored().contains(stat->name)) continue;
    if (auto folder = proc.link(pid, "cwd"))
      list.push_back(Holder{std::move(*folder), pid, stat->name, "cwd"});
    for (auto& [descriptor, path] : proc.descriptors(pid))
      list.push_back(Holder{std::move(path), pid, stat->name, "fd/" + std::to_string(descriptor)});
  }
  OpenFiles snapshot(std::move(list));
  snapshot.proc = proc.root;
  return snapshot;
}

std::vector<std::string> OpenFiles::openPaths(int32_t pid, const ProcFS& proc) {
  std::vector<std::string> paths;
  if (auto folder = proc.link(pid, "cwd")) paths.push_back(std::move(*folder));
  auto descriptors = proc.descriptorPaths(pid);
  paths.insert(paths.end(), std::make_move_iterator(descriptors.begin()),
               std::make_move_iterator(descriptors.end()));
  return paths;
}

namespace {

// Whether the holder's open file is the one at its path in this process's view. Its identity is
// read through the process's link in /proc, which leads to the file itself in whatever mount
// namespace it was opened; the kernel's own figures are asked for, and the path here only
// through the gate (a network or FUSE mount may not answer).
bool sameFileHere(const OpenFiles::Holder& holder, const std::string& proc, const UserFiles& files) {
  if (proc.empty() || holder.link.empty()) return true;
  ProcFS kernel;
  kernel.root = proc;
  const std::optional<std::pair<dev_t, ino_t>> open = kernel.openIdentity(holder.pid, holder.link);
  if (!open) return true;
  const std::optional<struct stat> here = files.status(holder.path, false);
  if (!here) return true;  // deleted, not seen here or on a share: the path decides
  return open->first == here->st_dev && open->second == here->st_ino;
}

}  // namespace

std::optional<OpenFiles::Holder> OpenFiles::holder(const std::string& path) const {
  // The path's links followed by their text: nothing that leads onto a share is asked.
  const UserFiles files = UserFiles::ofRun(SystemPaths::home().native());
  const std::string query = files.resolved(path).value_or(path);
  auto at =
      std::lower_bound(holders.begin(), holders.end(), query,
                       [](const Holder& holder, const std::string& text) { return holder.path < text; });
  for (; at != holders.end(); ++at) {
    if (!at->path.starts_with(query)) return std::nullopt;
    // The path itself, or something below it; a sibling that merely starts with the same text
    // ("bc" next to a queried "b") sorts in between and is stepped over.
    if ((at->path.size() == query.size() || at->path[query.size()] == '/') && sameFileHere(*at, proc, files))
      return *at;
  }
  return std::nullopt;
}

}  // namespace ostrel
