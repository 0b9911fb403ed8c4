/*
 * Turns the access time of a file into fractional seconds, taking the file's status through a
 * UserFiles gate.
 */
#include "Platform/Metadata/LastUsed.h"

#include "Platform/SystemPaths.h"

#include <sys/stat.h>

namespace ostrel::LastUsed {

std::optional<double> seconds(const std::string& path) {
  return seconds(path, UserFiles::ofRun(SystemPaths::home().string()));
}

std::optional<double> seconds(const std::string& path, const UserFiles& files) {
  const std::optional<struct stat> status = files.status(path, false);
  if (!status) return std::nullopt;
  // 5 s and 250000000 ns give 5.25; at present-day values a double cannot hold single nanoseconds.
  return static_cast<double>(status->st_atim.tv_sec) + static_cast<double>(status->st_atim.tv_nsec) / 1e9;
}

}  // namespace ostrel::LastUsed
