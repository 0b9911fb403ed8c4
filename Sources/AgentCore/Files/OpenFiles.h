#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentCore/Processes/ProcFS.h"

namespace ostrel {

// A moment's picture of the files a user's processes hold open (and each process's working
// folder), to ask right before a removal whether anything still uses a path or what is below it.
struct OpenFiles {
  struct Holder {
    std::string path;  // as the kernel reports it, free of symbolic links, in the process's own view
    int32_t pid = 0;
    std::string name;  // the process's short command name
    // The process's link in /proc it was read from ("cwd", "fd/7"); empty when not known.
    std::string link;

    bool operator==(const Holder&) const = default;
  };

  // Process names never examined: indexing and file-event daemons open files of every kind
  // briefly and would otherwise block every removal.
  static const std::set<std::string>& ignored();

  // Sorts the holders by path; holders with the same path keep their order.
  explicit OpenFiles(std::vector<Holder> holders = {});

  // The snapshot for one user (effective user id): per process in listing order, its working
  // folder, then its descriptors in descriptor order. This process and the ignored daemons are
  // left out; processes whose descriptors cannot be read contribute nothing. None when the
  // process list cannot be read.
  static std::optional<OpenFiles> current(uint32_t uid, const ProcFS& proc = ProcFS::live());

  // The working folder and the paths of the open descriptors of one process (sockets and pipes
  // left out, nothing deduplicated); empty when they cannot be read.
  static std::vector<std::string> openPaths(int32_t pid, const ProcFS& proc = ProcFS::live());

  // The first holder, in path order, of the path itself or of anything below it. The path is
  // resolved to its real form first (kept as given when it does not exist). A process in another
  // mount namespace reports its files by the paths it sees: a holder whose path is found here is
  // taken only when its open file is what lies at that path here, by device and inode (a file of
  // the same path elsewhere holds nothing here). Where either cannot be examined (a deleted
  // file, a holder read from elsewhere than `proc`), the path decides.
  std::optional<Holder> holder(const std::string& path) const;

  std::vector<Holder> holders;  // sorted by path
  // The process file system the holders were read from; empty for a snapshot built from a list,
  // whose holders are judged by their paths alone.
  std::string proc;
};

}  // namespace ostrel
