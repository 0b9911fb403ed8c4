#pragma once

#include "Platform/FileDescriptor.h"

#include <filesystem>
#include <optional>

namespace ostrel {

// Notices when one file is deleted, renamed, replaced or written, by watching its folder for
// events that name it (a program's own executable cannot be watched through the file alone: a
// file that is still mapped is not reported as deleted when it is unlinked or renamed over).
// The descriptor becomes readable when something happened; changed() then drains the events.
class FileWatch {
 public:
  // Absent when the folder cannot be watched.
  static std::optional<FileWatch> open(const std::filesystem::path& file);

  int fd() const { return fd_.get(); }
  // Reads the pending events; true when one of them concerns the file. Never blocks.
  bool changed();

 private:
  FileWatch(FileDescriptor fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

  FileDescriptor fd_;
  std::string name_;
};

}  // namespace ostrel
