#include "AgentCore/Files/OpenFiles.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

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
    for (auto& path : openPaths(pid, proc)) list.push_back(Holder{std::move(path), pid, stat->name});
  }
  return OpenFiles(std::move(list));
}

std::vector<std::string> OpenFiles::openPaths(int32_t pid, const ProcFS& proc) {
  std::vector<std::string> paths;
  if (auto folder = proc.link(pid, "cwd")) paths.push_back(std::move(*folder));
  auto descriptors = proc.descriptorPaths(pid);
  paths.insert(paths.end(), std::make_move_iterator(descriptors.begin()),
               std::make_move_iterator(descriptors.end()));
  return paths;
}

std::optional<OpenFiles::Holder> OpenFiles::holder(const std::string& path) const {
  std::string query = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    query = real;
    ::free(real);
  }
  auto at =
      std::lower_bound(holders.begin(), holders.end(), query,
                       [](const Holder& holder, const std::string& text) { return holder.path < text; });
  for (; at != holders.end(); ++at) {
    if (!at->path.starts_with(query)) return std::nullopt;
    // The path itself, or something below it; a sibling that merely starts with the same text
    // ("bc" next to a queried "b") sorts in between and is stepped over.
    if (at->path.size() == query.size() || at->path[query.size()] == '/') return *at;
  }
  return std::nullopt;
}

}  // namespace ostrel
