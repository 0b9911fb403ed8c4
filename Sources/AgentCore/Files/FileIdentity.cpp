#include "AgentCore/Files/FileIdentity.h"

#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::FileIdentity {

std::optional<std::string> of(const std::string& path, const UserFiles& files) {
  const std::optional<struct stat> info = files.status(path, false);
  if (!info) return std::nullopt;
  // The device number is written whole: Linux device numbers are 64 bits wide, and cutting them
  // to 32 could make two file systems' files look alike.
  return std::to_string(static_cast<uint64_t>(info->st_dev)) + ":" +
         std::to_string(static_cast<uint64_t>(info->st_ino));
}

std::optional<std::string> of(const std::string& path) {
  const UserFiles files = UserFiles::ofRun(SystemPaths::home().native());
  return of(path, files);
}

}  // namespace ostrel::FileIdentity
