#include "OstrelApp/Models/Launch/PictureFile.h"

#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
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
  // The path is looked at through the gate: one that leads onto a share that may not answer is
  // left for the write, which the user asked for, to say what became of it.
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
  if (error) return std::nullopt;
  const UserFiles files = UserFiles::ofRun(SystemPaths::home().native());
  const std::optional<struct stat> status = files.status(absolute);
  if (!status) return std::nullopt;
  if (!S_ISREG(status->st_mode)) return notRegular(path, status->st_mode);
  // Opened as a writer would open it, without waiting, truncating or creating anything: what the
  // system refuses here (a read-only file, a read-only file system) is what it would refuse a
  // program writing into the file.
  const FileDescriptor file = files.openFile(absolute, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (!file) return cannotWrite(path, systemErrorText(errno));
  struct stat found {};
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
