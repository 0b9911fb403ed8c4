#pragma once

#include "Platform/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// A Trash for tests: moves items into one folder (renamed "1", "2", ... so equal names never
// collide), remembers what it moved, and fails every move with `failure` when that is set, and a
// move of a path of `refusing` with its text (a folder that cannot go: immutable, root's, on a file
// system without a Trash).
class FakeTrash : public Trash {
 public:
  explicit FakeTrash(std::string folder) : folder_(std::move(folder)) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
  }

  std::optional<std::string> moveToTrash(const std::string& path, const UserFiles&) override {
    if (failure) return failure;
    if (const auto refused = refusing.find(path); refused != refusing.end()) return refused->second;
    const std::string target = folder_ + "/" + std::to_string(moved_.size() + 1);
    if (std::rename(path.c_str(), target.c_str()) != 0) return std::string(std::strerror(errno));
    moved_.push_back(path);
    return std::nullopt;
  }

  bool contains(const std::string& path, const UserFiles&) const override { return path.starts_with(folder_ + "/"); }

  const std::vector<std::string>& moved() const { return moved_; }
  std::optional<std::string> failure;
  std::map<std::string, std::string> refusing;

 private:
  std::string folder_;
  std::vector<std::string> moved_;
};

}  // namespace ostrel
