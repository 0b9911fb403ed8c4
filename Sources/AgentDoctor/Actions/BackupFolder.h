#pragma once

#include <string>
#include <vector>

namespace ostrel {

// The backup folder of one repair run: every file a step is about to edit is copied here first.
// A copy is named after the file's path below the home folder with "/" written "__"
// (".claude/settings.json" -> ".claude__settings.json"). The folder keeps a list of which file
// each copy came from ("sources.jsonl", one JSON object per line: {"name": …, "source": …}), so
// that two files whose names would collide ("a/b__c" and "a__b/c") get distinct copies (the
// second one ".2", ".3", …), a file already copied in this folder is not copied again (its copy
// keeps the state from before the first edit), and every copy can be put back where it came from.
class BackupFolder {
 public:
  BackupFolder(std::string folder, std::string home) : folder_(std::move(folder)), home_(std::move(home)) {}

  // Makes or reuses the copy of `path` and returns the copy's full path. The folder is created on
  // the first call (mode 0700), copies are private to the user (mode 0600). Throws
  // OwnFolder::Refusal when the folder, a folder above it below the home folder, a copy or the
  // list is a symbolic link or not this user's (so copies never leave the home folder), and
  // std::system_error with the system's text when the folder or the copy cannot be made.
  std::string backup(const std::string& path);

  // The copy's name before any collision is resolved.
  std::string name(const std::string& path) const;

  static constexpr const char* sourcesFile = "sources.jsonl";

 private:
  std::string folder_;
  std::string home_;
};

}  // namespace ostrel
