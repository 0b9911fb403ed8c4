#include "OstrelApp/Models/Launch/PictureFile.h"

#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Files/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace ostrel::PictureFile {
namespace {

std::string cannotWrite(const std::string& path, const std::string& reason) {
  return tr("could not write %1$@: %2$@", path, reason);
}

std::string notRegular(const std::string& path, mode_t mode) {
  return cannotWrite(path, S_ISDIR(mode) ? systemErrorText(EISDIR) : tr("not a regular file"));
}

}  // namespace

std::optional<std::string> refusal(const std::string& path) {
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) return std::nullopt;
  if (!S_ISREG(found.st_mode)) return notRegular(path, found.st_mode);
  // Opened as a writer would open it, without waiting, truncating or creating anything: what the
  // system refuses here (a read-only file, a read-only file system) is what it would refuse a
  // program writing into the file.
  const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return cannotWrite(path, systemErrorText(errno));
  if (::fstat(file.get(), &found) != 0 || !S_ISREG(found.st_mode)) return notRegular(path, found.st_mode);
  return std::nullopt;
}

std::optional<std::string> write(const std::string& path, std::string_view bytes) {
  if (auto refused = refusal(path)) return refused;
  try {
    AtomicFile::write(path, bytes);
  } catch (const std::system_error& error) {
    return cannotWrite(path, systemErrorText(error.code()));
  }
  return std::nullopt;
}

}  // namespace ostrel::PictureFile
