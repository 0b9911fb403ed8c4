#include "Platform/Xpc/PeerIdentity.h"

#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Process/ProcessStat.h"
#include "Platform/Xpc/LibraryValidation.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/VerifiedPrograms.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace ostrel {
namespace {

std::string procPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Reads of a caller's program are at most this large: the check's time limit is looked at after
// each, so a file served slowly on purpose holds a check for at most the limit and one such read.
constexpr std::size_t largestRead = std::size_t{64} << 10;

// The caller's identity, and the program it runs opened (absent when it cannot be identified).
std::optional<PeerIdentity> identifyPeer(const LocalSocket::Credentials& caller, FileDescriptor& program,
                                         const AdmissionSteps& steps) {
  if (caller.pid <= 0) return std::nullopt;
  PeerIdentity identity;
  identity.pid = caller.pid;
  identity.uid = caller.uid;
  identity.gid = caller.gid;
  auto before = processStartTime(identity.pid);
  if (!before) return std::nullopt;
  identity.startTime = *before;

  std::error_code error;
  identity.executable = std::filesystem::read_symlink(procPath(identity.pid, "exe"), error);
  if (error) return std::nullopt;
  if (steps) steps(AdmissionStep::opening, identity);
  program.reset(::open(procPath(identity.pid, "exe").c_str(), O_RDONLY | O_CLOEXEC));
  if (!program) return std::nullopt;

  if (processStartTime(identity.pid) != before) return std::nullopt;
  return identity;
}

// Whether the peer, whose program file now differs from the one it was admitted with in its change
// time alone (a hard link made elsewhere, a new owner or mode, or a write whose modification time
// was set back), still runs what it was admitted for: the file as it is now is signed by the same
// signer. Its signature is read at most once per version of the file and user (VerifiedPrograms);
// a file that changes while it is read is not.
bool sameSignerSinceChange(const PeerIdentity& identity) {
  const std::string exe = procPath(identity.pid, "exe");
  std::error_code error;
  if (processStartTime(identity.pid) != identity.startTime ||
      std::filesystem::read_symlink(exe, error) != identity.executable || error)
    return false;
  const auto now = ProgramVersion::known(exe);
  if (!now) return false;
  ProgramVersion admitted = identity.program;
  admitted.changedSeconds = now->changedSeconds;
  admitted.changedNanoseconds = now->changedNanoseconds;
  if (admitted != *now) return false;
  if (auto known = VerifiedPrograms::shared().find(identity.uid, *now)) return *known == identity.signer;
  if (static_cast<std::uint64_t>(now->size) > largestCheckedProgram) return false;
  FileDescriptor program(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
  if (!program || ProgramVersion::of(program.get()) != now) return false;
  const auto signer = CodeSigning::verify(program.get());
  if (ProgramVersion::of(program.get()) != now || processStartTime(identity.pid) != identity.startTime) return false;
  VerifiedPrograms::shared().remember(identity.uid, *now, signer);
  return signer == identity.signer;
}

}  // namespace

std::optional<unsigned long long> processStartTime(pid_t pid) {
  const auto stat = ProcessStat::read(pid);
  if (!stat) return std::nullopt;
  return stat->startTime;
}

std::optional<PeerIdentity> PeerIdentity::of(int socketFd) {
  auto credentials = LocalSocket::peerCredentials(socketFd);
  if (!credentials) return std::nullopt;
  FileDescriptor program;
  auto identity = identifyPeer(*credentials, program, {});
  auto version = identity ? ProgramVersion::of(program.get()) : std::nullopt;
  if (!version) return std::nullopt;
  identity->program = *version;
  return identity;
}

bool PeerIdentity::stillCurrent() const {
  if (processStartTime(pid) != startTime) return false;
  std::error_code error;
  auto now = std::filesystem::read_symlink(procPath(pid, "exe"), error);
  if (error || now != executable) return false;
  // What the process runs now, the file and not its name: an exec in place keeps the rest.
  return ProgramVersion::known(procPath(pid, "exe")) == program;
}

std::optional<RunningProgram> RunningProgram::of(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto before = processStartTime(pid);
  if (!before) return std::nullopt;
  const auto program = ProgramVersion::known(procPath(pid, "exe"));
  if (!program || processStartTime(pid) != before) return std::nullopt;
  return RunningProgram{.startTime = *before, .device = program->device, .inode = program->inode};
}

bool RunningProgram::runs(const PeerIdentity& peer) const {
  return peer.startTime == startTime && peer.program.device == device && peer.program.inode == inode;
}

PeerAdmission beginAdmission(const LocalSocket::Credentials& caller, const CodeRequirement& requirement,
                             const AdmissionSteps& steps) {
  PeerAdmission admission;
  admission.identity = identifyPeer(caller, admission.program, steps);
  if (admission.identity && steps) steps(AdmissionStep::measuring, *admission.identity);
  auto measured = admission.identity ? ProgramVersion::of(admission.program.get()) : std::nullopt;
  if (!measured) {
    admission.program.reset();
    admission.refusal = "peer could not be identified";
    return admission;
  }
  admission.measured = *measured;
  admission.identity->program = *measured;
  if (auto known = VerifiedPrograms::shared().find(admission.identity->uid, *measured)) {
    admission.identity->signer = *known;
    admission.program.reset();
    return admission;
  }
  // What the block claims decides whether the program is worth reading at all.
  if (steps) steps(AdmissionStep::reading, *admission.identity);
  const auto size = static_cast<std::uint64_t>(measured->size);
  admission.verification.emplace(admission.program.get(), size);
  if (auto refusal = requirement.refusal(admission.verification->claimed())) {
    admission.refusal = std::move(*refusal);
  } else if (size > largestCheckedProgram) {
    admission.refusal = "program of " + std::to_string(size) + " bytes is larger than a caller's program may be (" +
                        std::to_string(largestCheckedProgram) + " bytes)";
  }
  if (admission.refusal) {
    admission.verification.reset();
    admission.program.reset();
  }
  return admission;
}

PeerAdmission beginAdmission(int socketFd, const CodeRequirement& requirement) {
  if (auto credentials = LocalSocket::peerCredentials(socketFd))
    return beginAdmission(*credentials, requirement);
  PeerAdmission admission;
  admission.refusal = "peer could not be identified";
  return admission;
}

bool verifyProgram(PeerAdmission& admission, std::size_t bytes) {
  if (!admission.verifying() || !admission.identity || !admission.verification) return false;
  bool more = true;
  while (more && bytes > 0 && admission.readingTime < admission.timeLimit) {
    const std::size_t piece = std::min(bytes, largestRead);
    const auto start = admission.clock();
    more = admission.verification->advance(piece);
    admission.readingTime += admission.clock() - start;
    bytes -= piece;
  }
  if (more && admission.readingTime < admission.timeLimit) return true;
  if (more) {
    admission.refusal = "reading its program took longer than " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(admission.timeLimit).count()) +
                        " s";
  } else if (ProgramVersion::of(admission.program.get()) != admission.measured) {
    // What was read is not what was measured: the result holds for no version of the file.
    admission.refusal = "the program changed while it was checked";
  } else {
    admission.identity->signer = admission.verification->signer();
    VerifiedPrograms::shared().remember(admission.identity->uid, admission.measured, admission.identity->signer);
  }
  admission.verification.reset();
  admission.program.reset();
  return false;
}

void verifyProgram(PeerAdmission& admission) {
  while (verifyProgram(admission, largestRead)) {
  }
}

std::optional<std::string> finishAdmission(PeerAdmission& admission, const CodeRequirement& requirement) {
  if (admission.refusal) return admission.refusal;
  if (!admission.identity) return "peer could not be identified";
  if (admission.program) verifyProgram(admission);
  if (auto refusal = requirement.refusal(admission.identity->signer)) return refusal;
  return recheckPeer(*admission.identity, LibraryValidation::Scope::everything);
}

std::optional<std::string> admitPeer(int socketFd, const CodeRequirement& requirement,
                                     std::optional<PeerIdentity>& identity) {
  PeerAdmission admission = beginAdmission(socketFd, requirement);
  if (admission.verifying()) verifyProgram(admission);
  auto refusal = finishAdmission(admission, requirement);
  identity = std::move(admission.identity);
  return refusal;
}

std::optional<std::string> recheckPeer(const PeerIdentity& identity, LibraryValidation::Scope scope) {
  if (!identity.stillCurrent() && !sameSignerSinceChange(identity))
    return "no longer runs " + identity.executable.string();
  return LibraryValidation::refusal(identity.pid, identity.executable, scope);
}

}  // namespace ostrel
