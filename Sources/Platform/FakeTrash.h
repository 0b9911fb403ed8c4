#pragma once

#include "Platform/Trash.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// A Trash for tests: moves items into one folder (renamed "1", "2", ... so equal names never
// collide), remembers what it moved, and fails every move with `failure` when that is set.
class FakeTrash : public Trash {
 public:
  explicit FakeTrash(std::string folder);

  std::optional<std::string> moveToTrash(const std::string& path) override;
  bool contains(const std::string& path) const override;

  const std::vector<std::string>& moved() const { return moved_; }
  std::optional<std::string> failure;

 private:
  std::string folder_;
  std::vector<std::string> moved_;
};

}  // namespace ostrel
