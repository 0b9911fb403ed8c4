#include "Platform/Metadata/LastUsed.h"

#include <sys/stat.h>

namespace ostrel::LastUsed {

std::optional<double> seconds(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<double>(status.st_atim.tv_sec) + static_cast<double>(status.st_atim.tv_nsec) / 1e9;
}

}  // namespace ostrel::LastUsed
