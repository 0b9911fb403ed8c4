#include "AgentCore/Files/FileIdentity.h"

#include <sys/stat.h>

#include <cstdint>

namespace ostrel::FileIdentity {

std::optional<std::string> of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  // The device number is written whole: Linux device numbers are 64 bits wide, and cutting them
  // to 32 could make two file systems' files look alike.
  return std::to_string(static_cast<uint64_t>(info.st_dev)) + ":" +
         std::to_string(static_cast<uint64_t>(info.st_ino));
}

}  // namespace ostrel::FileIdentity
