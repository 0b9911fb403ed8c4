/*
 * Puts its questions about paths to the given UserFiles instead of the file system, so where that
 * gives no answer a path keeps its own normal form and a file test is false.
 */
#include "Platform/Files/PathText.h"

#include "Platform/Files/UserFiles.h"

#include <sys/stat.h>

#include <optional>

namespace ostrel::PathText {

std::filesystem::path reached(const std::filesystem::path& path, const UserFiles& files) {
  const std::optional<std::string> resolved = files.resolved(path.native());
  return resolved ? std::filesystem::path(*resolved).lexically_normal() : path.lexically_normal();
}

bool regularFile(const std::filesystem::path& path, const UserFiles& files) {
  const std::optional<struct stat> status = files.status(path.native(), false);
  return status && S_ISREG(status->st_mode);
}

bool executableFile(const std::filesystem::path& path, const UserFiles& files) {
  const std::optional<struct stat> status = files.status(path.native(), false);
  // An execute bit may serve another account only, so files.executable also asks whether this
  // process may run it.
  return status && S_ISREG(status->st_mode) && (status->st_mode & 0111) != 0 && files.executable(path.native());
}

}  // namespace ostrel::PathText
