/*
 * Finds or makes the simulated machine's file and moves whole images between it and memory. The
 * constructor alternates between open(), which judges what is at the path, and install(), which
 * puts a finished file there. Afterwards read() and write() share one descriptor and meet in the
 * header's sequence number: write() makes it odd, then even, and read() retries a copy unless the
 * number was even and unchanged around it. write() takes no lock itself; its caller must hold a
 * Lock.
 */
#include "Platform/Machine/DeviceFile.h"

#include "Platform/Files/NewFolders.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

namespace ostrel {
namespace {

// Bounds the retries in read(), so a sequence left odd by a dead writer cannot hold a reader for
// ever.
constexpr int readAttempts = 100;

// Takes the reason from errno, so callers that clean up first must save and restore it.
[[noreturn]] void failWithErrno(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// pwrite may write less than asked: if 60 of 100 bytes go out at offset 0, the next round writes
// 40 at offset 60. After false, a part may already be in the file.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

// Reads up to `size` bytes from the start; fewer when the file is shorter.
std::vector<std::uint8_t> readUpTo(int fd, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t result = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
    if (result < 0 && errno == EINTR) continue;
    // End of file and a read error end the loop alike; the caller sees only fewer bytes, and
    // parse() checks their number against the header's counts.
    if (result <= 0) break;
    got += static_cast<std::size_t>(result);
  }
  bytes.resize(got);
  return bytes;
}

// Writes the device file completely under a fresh temporary name first, so no process ever
// reads a half-written one. Without `replace` an existing file wins (another process was faster).
// The file is the creator's and 0644: others read it, only its owner writes it.
void install(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, bool replace) {
  try {
    NewFolders::make(path.parent_path(), 0755);
  } catch (const std::system_error&) {
    // Said by the open below.
  }
  std::filesystem::path temporary = path;
  temporary += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device()());
  // O_EXCL refuses a name that already exists, and 0600 keeps other users out until the content is
  // complete.
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) failWithErrno("cannot create", temporary);
  // fchmod sets 0644 exactly, whereas a mode given to open would be narrowed by the umask.
  if (!writeAll(fd.get(), bytes.data(), bytes.size(), 0) || ::fchmod(fd.get(), 0644) != 0) {
    int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    failWithErrno("cannot write", temporary);
  }
  fd.reset();
  // rename puts the new file over the old one in a single step; link fails with EEXIST when the
  // name is taken, which leaves the first creator's file in place.
  int result = replace ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str());
  int saved = errno;
  ::unlink(temporary.c_str());
  if (result != 0 && !(!replace && saved == EEXIST)) {
    errno = saved;
    failWithErrno("cannot install", path);
  }
}

// Anyone but root could change the file.
bool othersCanWrite(const struct stat& info) {
  // The owner counts apart from the mode bits, since an owner can change the mode: a 0644 file of
  // uid 501 gives true, and so does root's own at 0664.
  return info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

DeviceFile::DeviceFile(std::filesystem::path path, const std::optional<MachineProfile>& profile,
                       bool replaceOtherProfile)
    : path_(std::move(path)) {
  // Two passes at most: the first may repair what open() reports, the second accepts the result or
  // throws, so processes replacing each other's files cannot keep this loop going.
  for (int attempt = 0;; ++attempt) {
    std::string problem;
    std::optional<DeviceImage> found;
    if (open(profile, replaceOtherProfile, problem, found)) return;
    if (found) {
      // Root found a machine others can change: the same machine, in a file of root's own.
      if (attempt > 0) throw std::runtime_error("simulated SMC " + path_.string() + " is " + problem);
      // Writes out the image open() has just read, not a fresh build from the profile, so the
      // state reached so far is kept.
      install(path_, found->bytes(), true);
      continue;
    }
    if (!profile || attempt > 0) {
      if (problem == "missing") {
        // open() reports a missing file without throwing, so ENOENT is set again here for the
        // message.
        errno = ENOENT;
        failWithErrno("cannot open simulated SMC", path_);
      }
      throw std::runtime_error("simulated SMC " + path_.string() + " is " + problem);
    }
    if (problem == "missing") {
      // If another process creates the device at the same moment, its file stays and the next pass
      // opens that one.
      install(path_, DeviceImage::build(*profile).bytes(), false);
      continue;
    }
    // A device that is there but unusable is replaced by whoever may; for everyone else the
    // device's own state is the news, not that they may not write its folder.
    try {
      install(path_, DeviceImage::build(*profile).bytes(), true);
    } catch (const std::system_error& error) {
      const int code = error.code().value();
      // These three codes mean this process may not replace the file; another failure, such as
      // ENOSPC on a full disk, is passed on unchanged.
      if (code != EACCES && code != EPERM && code != EROFS) throw;
      throw std::runtime_error("simulated SMC " + path_.string() + " is " + problem);
    }
  }
}

bool DeviceFile::open(const std::optional<MachineProfile>& profile, bool replaceOtherProfile,
                      std::string& problem, std::optional<DeviceImage>& found) {
  // Without O_NONBLOCK, opening a FIFO read-only could wait for a writer; here it returns and the
  // S_ISREG check refuses it.
  int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Taken before the read-only fallback below, so a descriptor from that fallback leaves it false.
  writable_ = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno != ENOENT) failWithErrno("cannot open simulated SMC", path_);
    problem = "missing";
    return false;
  }
  fd_.reset(fd);
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) failWithErrno("cannot open simulated SMC", path_);
  if (!S_ISREG(info.st_mode)) throw std::runtime_error("simulated SMC " + path_.string() + " is not a file");
  device_ = info.st_dev;
  inode_ = info.st_ino;

  std::optional<DeviceImage> image = read(problem);
  if (!image) return false;
  if (replaceOtherProfile && profile && image->profileName() != profile->name) {
    problem = "made from another profile";
    return false;
  }
  // Checked last, so only a machine that parses, and has passed the profile check if asked for, is
  // handed back in `found` to be copied.
  if (writable_ && ::geteuid() == 0 && othersCanWrite(info)) {
    problem = "writable by others than root";
    found = std::move(image);
    return false;
  }
  return true;
}

bool DeviceFile::stillAtPath() const {
  struct stat info {};
  // fd_ keeps the old file alive, so its inode number cannot pass to a new file meanwhile. A
  // failed stat counts as gone.
  return ::stat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

std::optional<DeviceFile::Stamp> DeviceFile::stamp() const {
  struct stat info {};
  std::uint64_t sequence = 0;
  if (::fstat(fd_.get(), &info) != 0 ||
      ::pread(fd_.get(), &sequence, sizeof sequence, DeviceImage::sequenceOffset) != sizeof sequence) {
    return std::nullopt;
  }
  return Stamp{sequence, static_cast<std::uint64_t>(info.st_size)};
}

std::optional<DeviceImage> DeviceFile::read(std::string& problem) const {
  for (int attempt = 1;; ++attempt) {
    std::optional<Stamp> before = stamp();
    // The bound is the length with every count at its limit; it is checked before readUpTo()
    // allocates memory for the whole length.
    if (!before || before->length > DeviceImage::fileSize(DeviceImage::maxKeys, DeviceImage::maxFans,
                                                          DeviceImage::maxHID, DeviceImage::maxBattery)) {
      problem = before ? "damaged" : "too short";
      return std::nullopt;
    }
    // One byte more than the length: a file that grew meanwhile does not pass for whole.
    std::vector<std::uint8_t> bytes = readUpTo(fd_.get(), before->length + 1);
    std::optional<Stamp> after = stamp();
    // 8 before and 8 after is settled; 8 then 10, or 9 both times, is read again.
    bool settled = after && after->sequence == before->sequence && before->sequence % 2 == 0;
    if (settled || attempt >= readAttempts) return DeviceImage::parse(bytes, problem);
    ::sched_yield();
  }
}

// The new number comes from the image, so the image must hold the file's latest sequence: 8 gives
// 9 while writing and 10 when done. A 9 left by an interrupted write stays 9 and also ends at 10.
std::vector<std::uint8_t> DeviceFile::write(DeviceImage& image) {
  std::uint64_t writing = image.header.sequence | 1;
  std::uint64_t done = writing + 1;
  image.header.sequence = writing;
  std::vector<std::uint8_t> bytes = image.bytes();
  auto* sequence = reinterpret_cast<const std::uint8_t*>(&done);
  // The order matters: the odd number goes out before any record changes, and the even one only
  // after all of them are written. Otherwise a reader could take a mixed copy for a whole one.
  bool ok = writeAll(fd_.get(), bytes.data(), DeviceImage::sequenceOffset + sizeof writing, 0) &&
            writeAll(fd_.get(), bytes.data(), bytes.size(), 0) &&
            writeAll(fd_.get(), sequence, sizeof done, DeviceImage::sequenceOffset);
  if (!ok) failWithErrno("cannot write simulated SMC", path_);
  image.header.sequence = done;
  // The buffer still holds the odd number; patched, it equals the file and can be compared with
  // later images.
  std::memcpy(bytes.data() + DeviceImage::sequenceOffset, &done, sizeof done);
  return bytes;
}

int DeviceFile::lockDescriptor() {
  // The descriptor is kept for later locks. flock goes by the open file, so Locks on the same
  // DeviceFile do not exclude one another, only those of other processes or other DeviceFile
  // objects.
  if (lock_) return lock_.get();
  std::filesystem::path path = path_;
  path += ".lock";
  for (int attempt = 0; attempt < 2; ++attempt) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) failWithErrno("cannot open", path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) failWithErrno("cannot open", path);
    if (info.st_uid == ::geteuid()) {
      lock_ = std::move(fd);
      return lock_.get();
    }
    // Another user's lock file could be held by that user for ever; root makes its own.
    if (::geteuid() != 0) break;
    ::unlink(path.c_str());
  }
  throw std::runtime_error("lock " + path.string() + " belongs to another user");
}

// Borrows the descriptor, so the DeviceFile must outlive the Lock. Waits without a time limit, and
// a signal only restarts the wait.
DeviceFile::Lock::Lock(DeviceFile& file) : fd_(file.lockDescriptor()) {
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) failWithErrno("cannot lock", file.path_);
  }
}

DeviceFile::Lock::~Lock() {
  ::flock(fd_, LOCK_UN);
}

}  // namespace ostrel
