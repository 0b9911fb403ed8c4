#pragma once

#include "Platform/CodeSigning/CodeRequirement.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Xpc/LibraryValidation.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/VerifiedPrograms.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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
// Verifying a signature means reading the program whole. Any local user may connect with any
// program, so its signature block is looked at first: a program that does not even claim the
// team and an identifier the requirement asks for, or that is larger than
// `largestCheckedProgram`, is refused unread. The program's size is measured once, by the fstat
// that also tells its version, and the check reads no more than that through the descriptor it
// measured, a piece of at most 64 KiB at a time: whatever the file does meanwhile, a check costs
// at most largestCheckedProgram bytes, and its time limit is looked at after each piece. A program
// whose size or times differ at the end of the read is refused as changed. A signature is verified
// once per program file and user: the result is remembered by the file's version
// (VerifiedPrograms), so a client that connects again (or a thousand times) costs no second
// reading of its program.
//
// Opening and reading the program asks the file system it lies on, which may be a FUSE or network
// file system that never answers: admission is meant to run where such a wait keeps nobody else
// waiting. What is checked again before each request (stillCurrent, recheckPeer) asks no file
// system anything.
struct PeerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::filesystem::path executable;
  unsigned long long startTime = 0;  // clock ticks after boot, field 22 of /proc/<pid>/stat
  ProgramVersion program;            // the file it runs, as the check found it
  std::optional<SigningInfo> signer;  // set by admission, once the signature is verified

  // Identifies the peer of a connected socket (its signature is not looked at). Absent when its
  // credentials cannot be read, the process is gone, or its pid stopped naming the same process
  // while it was being identified.
  static std::optional<PeerIdentity> of(int socketFd);

  // True while the pid still names the process that was identified and runs the very file it ran
  // then: the same start time, the same path, and the same device, inode, size and times of the
  // file /proc/<pid>/exe leads to. An exec keeps the pid and the start time, and a file renamed
  // over the program's path keeps the path; only the file tells them apart. The file's attributes
  // are those the kernel holds (AT_STATX_DONT_SYNC), so a FUSE or network file system that no
  // longer answers is not asked. Checked again before each request is acted on.
  bool stillCurrent() const;
};

// What a process runs at a moment, as the kernel holds it: its start time and the device and inode
// of the file /proc/<pid>/exe leads to (AT_STATX_DONT_SYNC: no file system is asked). An exec keeps
// the pid and the start time, but not the file. Taken when a caller connects, before anything it
// sent is read: a caller whose admission found another program than this one (it ran another
// program since) is not admitted, so a request counts from the program checked.
struct RunningProgram {
  unsigned long long startTime = 0;
  dev_t device = 0;
  ino_t inode = 0;

  // Absent when the process is gone, or its pid stopped naming the same process meanwhile.
  static std::optional<RunningProgram> of(pid_t pid);
  // Whether `peer`, as its admission found it, is this process running this very file.
  bool runs(const PeerIdentity& peer) const;
};

// The start time of a process, absent when it does not exist.
std::optional<unsigned long long> processStartTime(pid_t pid);

// The largest program a caller may run: its signature is never verified, the program never read.
// The application's own program is a few hundred megabytes in a debugging build with the address
// sanitizer; reading 1 GiB takes a second or two.
inline constexpr std::uint64_t largestCheckedProgram = std::uint64_t{1} << 30;

// The most time a program's check may spend reading it, counted while it reads (a check waiting
// for its turn does not count) and looked at after each piece read. Reading and verifying 1 GiB
// took 1 to 2 s in an optimised build and 4 to 5 s with the address sanitizer, on a loaded machine;
// 20 s leaves room for a busier machine, a slow disk and a processor without SHA instructions, and
// ends the check of a file served slowly on purpose.
inline constexpr std::chrono::seconds longestProgramCheck{20};

// Admission in its three steps (admitPeer runs them in a row), so that the one that reads the
// caller's program whole can run where it keeps nobody else waiting, a piece at a time.
struct PeerAdmission {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  std::optional<PeerIdentity> identity;
  std::optional<std::string> refusal;
  FileDescriptor program;  // the program the peer runs, open while its signature is to be verified
  ProgramVersion measured;  // the program as beginAdmission found it
  std::optional<CodeSigning::Verification> verification;  // of `measured.size` bytes of `program`
  std::chrono::steady_clock::duration readingTime{};       // spent reading the program so far
  std::chrono::steady_clock::duration timeLimit = longestProgramCheck;
  Clock clock = [] { return std::chrono::steady_clock::now(); };  // what readingTime is told by

  // True when verifyProgram must run before finishAdmission.
  bool verifying() const { return !refusal && program.valid(); }
};

// The steps of beginAdmission that ask the file system the caller's program lies on, which may
// never answer (a FUSE server that stopped, a network file system that dropped).
enum class AdmissionStep {
  opening,    // opening the program
  measuring,  // its status (size, times)
  reading,    // reading its signature block
};

// Called by beginAdmission just before each of those steps: what a check waits on, should it wait
// (the caller's wording of a check given up), and a seam for tests, which hold a check there.
using AdmissionSteps = std::function<void(AdmissionStep step, const PeerIdentity& caller)>;

// Identifies the process that connected (`caller`, as the kernel recorded it) and looks at its
// program's signature block, reading no more of the program than the block: a block that claims
// another team or identifier than `requirement` allows (or none) and a program larger than
// largestCheckedProgram are refused here. A program whose signature was verified before takes the
// known result. Costs a few system calls, on the program's file system among them.
PeerAdmission beginAdmission(const LocalSocket::Credentials& caller, const CodeRequirement& requirement,
                             const AdmissionSteps& steps = {});
// The same for the peer of a connected socket.
PeerAdmission beginAdmission(int socketFd, const CodeRequirement& requirement);

// Reads up to `bytes` more of the program (never past the size beginAdmission measured, at most
// 64 KiB a read) and, once all of it is read, verifies its signature: true while more is left to
// read. Ends refused ("the program changed while it was checked") when the program's size or times
// differ from those measured by then, or ("reading its program took longer than 20 s") when reading
// has taken `timeLimit`, as told after each read. Uses nothing but `admission`, so it may run on
// any thread, a piece on one and the next on another.
bool verifyProgram(PeerAdmission& admission, std::size_t bytes);

// Reads the program whole and verifies its signature, as above.
void verifyProgram(PeerAdmission& admission);

// Checks the verified signer against `requirement`, that the pid still names the process that
// was identified, and library validation (LibraryValidation, all of it): the refusal text, or absent
// when the peer is admitted. Reads the process's environment, which lies in its memory: see
// LibraryValidation::Scope.
std::optional<std::string> finishAdmission(PeerAdmission& admission, const CodeRequirement& requirement);

// The three steps in a row: the refusal text, or absent when the peer is admitted (then
// `identity` holds who it is).
std::optional<std::string> admitPeer(int socketFd, const CodeRequirement& requirement,
                                     std::optional<PeerIdentity>& identity);

// Checked before each request of an admitted peer: the refusal text when its pid no longer runs
// the program file it was admitted with, or when library validation now refuses it. Asks no file
// system anything: neither the program's nor the mapped files' (their attributes are the kernel's),
// nor the process's memory (LibraryValidation::Scope::withoutMemory), so it may run where others
// are served; but for one case: when the program file differs from the admitted one in its change
// time alone (a hard link made elsewhere changes nothing else), its signature is verified again,
// once per version of the file and user, and the peer passes when it is the same signer's. The
// admission's last step asks the same with Scope::everything.
std::optional<std::string> recheckPeer(const PeerIdentity& identity,
                                       LibraryValidation::Scope scope = LibraryValidation::Scope::withoutMemory);

}  // namespace ostrel
