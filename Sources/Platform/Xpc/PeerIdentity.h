#pragma once

#include "Platform/CodeSigning/CodeRequirement.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// Who is at the other end of a local socket, as far as the kernel can tell: the process that
// connected (SO_PEERCRED), the program it runs (/proc/<pid>/exe) and that program's signature.
//
// The program is read through /proc/<pid>/exe, which opens the very file the process runs even
// when its path has been replaced since. The process's start time is read before and after, so a
// process that exited and whose pid was reused meanwhile is noticed and refused. These paths are
// the kernel's view of a live process and are never redirected by SystemPaths.
//
// A signature is verified once per program file: the result is remembered by the file's device,
// inode, size and modification and change times (any write changes the last), so a client that
// connects again (or a thousand times) costs no second reading of its program.
struct PeerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::filesystem::path executable;
  unsigned long long startTime = 0;  // clock ticks after boot, field 22 of /proc/<pid>/stat
  std::optional<SigningInfo> signer;

  // Identifies the peer of a connected socket. Absent when its credentials cannot be read, the
  // process is gone, or its pid stopped naming the same process while it was being checked.
  static std::optional<PeerIdentity> of(int socketFd);

  // True while the pid still names the process that was identified (same start time, same
  // program file). Checked again before each request is acted on.
  bool stillCurrent() const;
};

// The start time of a process, absent when it does not exist.
std::optional<unsigned long long> processStartTime(pid_t pid);

// Identifies the peer and checks it against requirement and library validation
// (LibraryValidation): the refusal text, or absent when the peer is admitted (then `identity`
// holds who it is).
std::optional<std::string> admitPeer(int socketFd, const CodeRequirement& requirement,
                                     std::optional<PeerIdentity>& identity);

// Checked before each request of an admitted peer: the refusal text when its pid no longer runs
// the program it was admitted with, or when library validation now refuses it.
std::optional<std::string> recheckPeer(const PeerIdentity& identity);

}  // namespace ostrel
