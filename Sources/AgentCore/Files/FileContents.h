#pragma once

#include "Platform/Files/SmallFile.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// Files of the user's AI tools and of the process file system, read through SmallFile: opened
// without waiting, regular files only, never more than a bound that suits the kind of file. A
// FIFO, a device or a file of any size at the path can neither hold the reader up nor fill the
// memory.
namespace ostrel::FileContents {

// The most read of each kind of file. Settings, hook files, server lists, manifests and the
// other records tools keep are a few KiB in use. Claude Code's own record (~/.claude.json) keeps
// state for every project and grows to several MiB. A session index holds a line per session.
// A prompt history is read line by line (JsonLines::forEachObjectOf), never held whole, and for
// no longer than its time: a history of millions of prompts would otherwise keep a scan busy
// for half a minute.
inline constexpr std::size_t configLimit = 4 << 20;
inline constexpr std::size_t recordLimit = 16 << 20;
inline constexpr std::size_t indexLimit = 16 << 20;
inline constexpr std::size_t historyLimit = 256 << 20;
inline constexpr std::size_t historyLineLimit = 1 << 20;
inline constexpr std::chrono::seconds historyTime{2};  // of the reading thread's processor time

// A file as read: its contents when it was read whole, and how the read went.
struct Read {
  std::optional<std::string> text;
  SmallFile::Outcome outcome;

  // Nothing is at the path: the normal case of a tool that is not set up, which needs no word.
  bool missing() const { return outcome.problem == SmallFile::Problem::missing; }
};

// The whole regular file when it holds at most `limit` bytes. Never throws.
Read read(const std::string& path, std::size_t limit);

// The same into `contents`, whose capacity is kept (SmallFile::read). False, with `contents`
// empty, when the file was not read whole.
bool read(const char* path, std::size_t limit, std::string& contents);

// Why a file was not read, in the language in force, naming it as `shown` ("~/.claude.json"):
//   "~/.claude.json is not a regular file"
//   "~/.claude.json is larger than 16 MiB"
//   "~/.claude.json could not be read: Permission denied"
// None when it was read. Callers add what they did without it.
std::optional<std::string> why(const SmallFile::Outcome& outcome, const std::string& shown);

// A bound as it is written: "16 MiB", "64 KiB", "100 B".
std::string limitText(std::size_t limit);

}  // namespace ostrel::FileContents
