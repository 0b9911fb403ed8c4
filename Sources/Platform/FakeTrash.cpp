/*
 * Renames each item into one folder under a running number, so a path's prefix alone tells whether
 * it lies there.
 */
#include "Platform/FakeTrash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ostrel {

FakeTrash::FakeTrash(std::string folder) : folder_(std::move(folder)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
}

std::optional<std::string> FakeTrash::moveToTrash(const std::string& path) {
  if (failure) return failure;
  // A failed rename uses up no number: after two successful moves the target stays "3" until one
  // succeeds.
  const std::string target = folder_ + "/" + std::to_string(moved_.size() + 1);
  if (std::rename(path.c_str(), target.c_str()) != 0) return std::string(std::strerror(errno));
  moved_.push_back(path);
  return std::nullopt;
}

bool FakeTrash::contains(const std::string& path) const {
  return path.starts_with(folder_ + "/");
}

}  // namespace ostrel
