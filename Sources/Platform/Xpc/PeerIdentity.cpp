#include "Platform/Xpc/PeerIdentity.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Process/ProcessStat.h"
#include "Platform/Xpc/LibraryValidation.h"
#include "Platform/Xpc/LocalSocket.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace ostrel {
namespace {

std::string procPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// The signer of an open program file, verified once per version of the file.
std::optional<SigningInfo> verifiedSigner(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  using Key = std::tuple<dev_t, ino_t, off_t, long, long, long, long>;
  Key key{info.st_dev,          info.st_ino,         info.st_size,        info.st_mtim.tv_sec,
          info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
  static std::mutex mutex;
  static std::map<Key, std::optional<SigningInfo>> verified;
  {
    std::lock_guard lock(mutex);
    if (auto found = verified.find(key); found != verified.end()) return found->second;
  }
  std::optional<SigningInfo> signer = CodeSigning::verify(fd);
  std::lock_guard lock(mutex);
  if (verified.size() >= 64) verified.clear();
  verified.emplace(key, signer);
  return signer;
}

}  // namespace

std::optional<unsigned long long> processStartTime(pid_t pid) {
  const auto stat = ProcessStat::read(pid);
  if (!stat) return std::nullopt;
  return stat->startTime;
}

std::optional<PeerIdentity> PeerIdentity::of(int socketFd) {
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
  FileDescriptor program(::open(procPath(identity.pid, "exe").c_str(), O_RDONLY | O_CLOEXEC));
  if (!program || error) return std::nullopt;
  identity.signer = verifiedSigner(program.get());

  if (processStartTime(identity.pid) != before) return std::nullopt;
  return identity;
}

bool PeerIdentity::stillCurrent() const {
  if (processStartTime(pid) != startTime) return false;
  std::error_code error;
  auto now = std::filesystem::read_symlink(procPath(pid, "exe"), error);
  return !error && now == executable;
}

std::optional<std::string> admitPeer(int socketFd, const CodeRequirement& requirement,
                                     std::optional<PeerIdentity>& identity) {
  identity = PeerIdentity::of(socketFd);
  if (!identity) return "peer could not be identified";
  if (auto refusal = requirement.refusal(identity->signer)) return *refusal;
  return LibraryValidation::refusal(identity->pid, identity->executable);
}

std::optional<std::string> recheckPeer(const PeerIdentity& identity) {
  if (!identity.stillCurrent()) return "no longer runs " + identity.executable.string();
  return LibraryValidation::refusal(identity.pid, identity.executable);
}

}  // namespace ostrel
