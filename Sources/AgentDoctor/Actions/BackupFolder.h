#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace ostrel {

// The backup folder of one repair run: every file a step is about to change is copied here
// first. A copy is named after the file's path below the home folder with "/" written "__"
// (".claude/settings.json" -> ".claude__settings.json"). The folder keeps a list of which file
// each copy came from ("sources.jsonl", one JSON object per line: {"name": …, "source": …}), so
// that every copy can be put back where it came from and names never collide: a name already
// taken in the folder ("a/b__c" and "a__b/c", or a copy an earlier run in the same second made)
// gets the next free one (".2", ".3", …). Within one run a file is copied once, before its first
// change; every run makes its own copy, whatever the folder already lists.
class BackupFolder {
 public:
  BackupFolder(std::string folder, std::string home) : folder_(std::move(folder)), home_(std::move(home)) {}

  // Makes the copy of the file `path` (or reuses the one this run made) and returns the copy's
  // full path. The copy holds `bytes`, what the repair read and is about to change; the overload
  // with a descriptor copies the open file from its start (a log, read piece by piece). The folder
  // is created on the first call (mode 0700), copies are private to the user (mode 0600). A copy
  // is written whole beside its place, synced and only then named, and its line is added to the
  // list whole or not at all: when either fails (a full disk) nothing of it stays, nor the
  // folder when this run put nothing else in it. Throws
  // OwnFolder::Refusal when the folder, a folder above it below the home folder, a copy or the
  // list is a symbolic link or not this user's (so copies never leave the home folder), and
  // std::system_error with the system's text when the folder or the copy cannot be made.
  std::string backup(const std::string& path, std::string_view bytes);
  std::string backup(const std::string& path, int descriptor);

  // The copy's name before any collision is resolved.
  std::string name(const std::string& path) const;

  static constexpr const char* sourcesFile = "sources.jsonl";

 private:
  std::string backup(const std::string& path,
                     const std::function<void(int copy, const std::string& shown)>& fill);

  // Removes the run's folder when it is empty and this run made no copy in it.
  void discardIfEmpty() const;

  std::string folder_;
  std::string home_;
  std::map<std::string, std::string> made_;  // file -> its copy, made by this run
};

}  // namespace ostrel
