#include "Platform/Xpc/PeerIdentity.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Process/ProcessStat.h"
#include "Platform/Xpc/LibraryValidation.h"
#include "Platform/Xpc/LocalSocket.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace ostrel {
namespace {

std::string procPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Signers of program files already verified, by the file's identity and version. Shared by the
// threads that verify.
class VerifiedSigners {
 public:
  // Device, inode, size (element 2), modification and change times.
  using Key = std::tuple<dev_t, ino_t, off_t, long, long, long, long>;

  static std::optional<Key> keyOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return Key{info.st_dev,          info.st_ino,         info.st_size,        info.st_mtim.tv_sec,
               info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
  }

  // The signer found before, absent (outer) when the file was never verified.
  std::optional<std::optional<SigningInfo>> find(const Key& key) {
    std::lock_guard lock(mutex_);
    if (auto found = verified_.find(key); found != verified_.end()) return found->second;
    return std::nullopt;
  }

  void remember(const Key& key, const std::optional<SigningInfo>& signer) {
    std::lock_guard lock(mutex_);
    if (verified_.size() >= 64) verified_.clear();
    verified_.insert_or_assign(key, signer);
  }

 private:
  std::mutex mutex_;
  std::map<Key, std::optional<SigningInfo>> verified_;
};

VerifiedSigners& verifiedSigners() {
  static VerifiedSigners signers;
  return signers;
}

// The peer's identity, and the program it runs opened (absent when it cannot be identified).
std::optional<PeerIdentity> identifyPeer(int socketFd, FileDescriptor& program) {
  auto credentials = LocalSocket::peerCredentials(socketFd);
  if (!credentials || credentials->pid <= 0) return std::nullopt;
  PeerIdentity identity;
  identity.pid = credentials->pid;
  identity.uid = credentials->uid;
  identity.gid = credentials->gid;
  auto before = processStartTime(identity.pid);
  if (!before) return std::nullopt;
  identity.startTime = *before;

  std::error_code error;
  identity.executable = std::filesystem::read_symlink(procPath(identity.pid, "exe"), error);
  program.reset(::open(procPath(identity.pid, "exe").c_str(), O_RDONLY | O_CLOEXEC));
  if (!program || error) return std::nullopt;

  if (processStartTime(identity.pid) != before) return std::nullopt;
  return identity;
}

}  // namespace

std::optional<unsigned long long> processStartTime(pid_t pid) {
  const auto stat = ProcessStat::read(pid);
  if (!stat) return std::nullopt;
  return stat->startTime;
}

std::optional<PeerIdentity> PeerIdentity::of(int socketFd) {
  FileDescriptor program;
  return identifyPeer(socketFd, program);
}

bool PeerIdentity::stillCurrent() const {
  if (processStartTime(pid) != startTime) return false;
  std::error_code error;
  auto now = std::filesystem::read_symlink(procPath(pid, "exe"), error);
  return !error && now == executable;
}

PeerAdmission beginAdmission(int socketFd, const CodeRequirement& requirement) {
  PeerAdmission admission;
  admission.identity = identifyPeer(socketFd, admission.program);
  if (!admission.identity) {
    admission.program.reset();
    admission.refusal = "peer could not be identified";
    return admission;
  }
  auto key = VerifiedSigners::keyOf(admission.program.get());
  if (!key) {
    admission.program.reset();
    admission.refusal = "peer could not be identified";
    return admission;
  }
  if (auto known = verifiedSigners().find(*key)) {
    admission.identity->signer = *known;
    admission.program.reset();
    return admission;
  }
  // What the block claims decides whether the program is worth reading at all.
  if (auto refusal = requirement.refusal(CodeSigning::claimedSigner(admission.program.get()))) {
    admission.refusal = std::move(*refusal);
  } else if (const off_t size = std::get<2>(*key); static_cast<std::uint64_t>(size) > largestCheckedProgram) {
    admission.refusal = "program of " + std::to_string(size) +
                        " bytes is larger than a caller's program may be (" +
                        std::to_string(largestCheckedProgram) + " bytes)";
  }
  if (admission.refusal) admission.program.reset();
  return admission;
}

void verifyProgram(PeerAdmission& admission) {
  if (!admission.verifying() || !admission.identity) return;
  const int fd = admission.program.get();
  auto key = VerifiedSigners::keyOf(fd);
  std::optional<SigningInfo> signer;
  // The size is looked at again: what is read is bounded whatever happened to the file meanwhile.
  if (key && static_cast<std::uint64_t>(std::get<2>(*key)) <= largestCheckedProgram) {
    signer = CodeSigning::verify(fd);
    verifiedSigners().remember(*key, signer);
  }
  admission.identity->signer = std::move(signer);
  admission.program.reset();
}

std::optional<std::string> finishAdmission(PeerAdmission& admission, const CodeRequirement& requirement) {
  if (admission.refusal) return admission.refusal;
  if (!admission.identity) return "peer could not be identified";
  if (admission.program) verifyProgram(admission);
  if (auto refusal = requirement.refusal(admission.identity->signer)) return refusal;
  return recheckPeer(*admission.identity);
}

std::optional<std::string> admitPeer(int socketFd, const CodeRequirement& requirement,
                                     std::optional<PeerIdentity>& identity) {
  PeerAdmission admission = beginAdmission(socketFd, requirement);
  if (admission.verifying()) verifyProgram(admission);
  auto refusal = finishAdmission(admission, requirement);
  identity = std::move(admission.identity);
  return refusal;
}

std::optional<std::string> recheckPeer(const PeerIdentity& identity) {
  if (!identity.stillCurrent()) return "no longer runs " + identity.executable.string();
  return LibraryValidation::refusal(identity.pid, identity.executable);
}

}  // namespace ostrel
