/*
 * Turns launchd's files and printed text into plain records for the checks. A job is read from its
 * plist, its live state and the running services from `launchctl print` output, and a log is
 * summed up from its last 64 KiB. The functions share no changing state and can be called in any
 * order. The parsers of printed text skip lines they do not know, while a plist or log that cannot
 * be used gives none.
 */
#include "AgentDoctor/Launchd/Launchd.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentCore/Text/Sha256.h"
#include "AgentDoctor/Shell/Shell.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/PlistDocument.h"
#include "AgentDoctor/Text/PlistEdit.h"
#include "AgentDoctor/Text/Regex.h"
#include "AgentDoctor/Text/Strings.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/PropertyList.h"
#include "Platform/Text/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace ostrel::Launchd {
namespace {

// Built once, on first use, since shapeOf() needs it for every line of a log.
const Regex& digits() {
  static const Regex pattern("[0-9]+");
  return pattern;
}

// Replaces each run of digits with one "#", so lines that differ only in times, pids or counters
// compare equal: "12:03:44 retry 7" and "9:15:02 retry 118" both become "#:#:# retry #".
std::string shapeOf(const std::string& line) {
  std::string shape;
  std::size_t at = 0;
  for (const auto& match : digits().findAll(line)) {
    shape.append(line, at, match.begin() - at);
    shape += '#';
    at = match.end();
  }
  shape.append(line, at, std::string::npos);
  return shape;
}

}  // namespace

std::optional<LaunchJob> job(const std::string& plist) {
  const PropertyList::File file = PropertyList::read(plist);
  if (!file.opened || !file.problem.empty()) return std::nullopt;
  const auto list = PlistDocument::parse(file.bytes);
  if (!list || !list->isDictionary()) return std::nullopt;
  const auto label = PlistDocument::string(list->member("Label"));
  // The label is required: it is the name by which launchctl finds the job.
  if (!label) return std::nullopt;
  LaunchJob result{*label, plist};
  // Taken over the raw bytes, not the parsed values, so a change in a comment or in spacing gives
  // another digest too.
  result.asRead = Sha256::hex(file.bytes);
  // The edit is tried on the bytes in memory and its result thrown away; only whether it succeeds
  // matters here.
  result.rewrites = !PlistEdit::keepAliveOnFailure(file.bytes);
  std::vector<std::string> arguments;
  if (plist_t node = list->member("ProgramArguments");
      node != nullptr && plist_get_node_type(node) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
      auto argument = PlistDocument::string(plist_array_get_item(node, i));
      if (!argument) {
        // One entry that is not a string discards the whole list, because dropping just that entry
        // would shift the positions the code below relies on.
        arguments.clear();
        break;
      }
      arguments.push_back(std::move(*argument));
    }
  }
  result.arguments = arguments;
  result.program = PlistDocument::string(list->member("Program"));
  // Program wins over the first argument when both are given, since the first argument is then
  // only the name the process is started under.
  if (!result.program && !arguments.empty()) result.program = arguments[0];
  if (result.program) {
    const std::string shell = Strings::lastComponent(*result.program);
    // The option is the second argument and the script the third. For "/bin/zsh", "-lc", "exec
    // ~/bin/x", the "c" in "-lc" marks the third as shell text to search for programs.
    if ((shell == "sh" || shell == "bash" || shell == "zsh") && arguments.size() >= 3 &&
        arguments[1].starts_with('-') && arguments[1].find('c') != std::string::npos) {
      result.scriptPrograms = Shell::programs(arguments[2]);
    }
  }
  if (plist_t keepAlive = list->member("KeepAlive"); keepAlive != nullptr) {
    if (plist_get_node_type(keepAlive) == PLIST_BOOLEAN) {
      result.keepAlive = PlistDocument::boolean(keepAlive).value_or(false) ? LaunchJob::KeepAlive::always
                                                                           : LaunchJob::KeepAlive::none;
    } else if (plist_get_node_type(keepAlive) == PLIST_DICT) {
      // A dictionary is taken as conditional whatever its keys say. A value that is neither a
      // boolean nor a dictionary leaves KeepAlive at none.
      result.keepAlive = LaunchJob::KeepAlive::conditional;
    }
  }
  for (const char* key :
       {"StartInterval", "StartCalendarInterval", "WatchPaths", "QueueDirectories", "StartOnMount"}) {
    // The key's presence is enough; its value is not looked at.
    if (list->member(key) != nullptr) result.scheduled = true;
  }
  // A set, because both keys often name the same file, which must be judged and offered for
  // clearing only once.
  std::set<std::string> logs;
  for (const char* key : {"StandardOutPath", "StandardErrorPath"}) {
    if (auto path = PlistDocument::string(list->member(key))) logs.insert(*path);
  }
  result.logs.assign(logs.begin(), logs.end());
  result.disabled = PlistDocument::boolean(list->member("Disabled")).value_or(false);
  return result;
}

// Decides by the path alone whether a file counts as a log; the file is not opened. Names like
// "x.log" and the rotated "x.log.2" pass anywhere, but a bare ".log" does not. Any other name
// needs a folder called log or logs, in any case, below the home: "Library/Logs/x/out.txt" passes
// there, "/var/log/out.txt" does not.
bool isLogPath(const std::string& path, const std::string& home) {
  const std::string name = Strings::lastComponent(path);
  if (name.size() > 4 && name.ends_with(".log")) return true;
  if (const auto at = name.rfind(".log."); at != std::string::npos && at > 0) {
    const std::string_view rest = std::string_view(name).substr(at + 5);
    if (!rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos) return true;
  }
  if (!path.starts_with(home + "/")) return false;
  const auto folders = Strings::split(std::string_view(path).substr(home.size() + 1), '/');
  // Stops before the last piece, which is the file itself: a file merely named "logs" is not
  // inside a log folder.
  for (std::size_t i = 0; i + 1 < folders.size(); ++i) {
    const std::string folder = asciiLowercase(folders[i]);
    if (folder == "log" || folder == "logs") return true;
  }
  return false;
}

LaunchState state(const std::string& output) {
  LaunchState result;
  for (const std::string& line : Strings::split(output, '\n')) {
    // The service's own values are indented by exactly one tab. Deeper lines belong to nested
    // blocks, whose keys could otherwise overwrite the service's.
    if (!line.starts_with('\t') || line.starts_with("\t\t")) continue;
    const std::string_view trimmed = Strings::trimHorizontal(line);
    // Splits at the first " = ", so a value may itself contain one.
    const std::size_t equals = trimmed.find(" = ");
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed.substr(0, equals);
    const std::string value(trimmed.substr(equals + 3));
    if (key == "state") {
      result.state = value;
    } else if (key == "runs") {
      result.runs = Strings::integer<int64_t>(value);
    } else if (key == "last exit code") {
      result.lastExit = value;
    } else if (key == "pid") {
      result.pid = Strings::integer<int32_t>(value);
    }
  }
  return result;
}

std::optional<LogSummary> summarize(const std::string& log) {
  constexpr int64_t window = 65536;
  // A job's log is wherever its file says: only a regular file is read, and opening never waits.
  SmallFile::Opened opened = SmallFile::open(log);
  struct stat info {};
  // An empty file gives none, as does one that cannot be opened or examined.
  if (!opened.descriptor || ::fstat(opened.descriptor.get(), &info) != 0 || info.st_size < 1) return std::nullopt;
  const int fd = opened.descriptor.release();
  // Starts 65536 bytes before the end, so a huge log costs no more than a small one: a file of
  // 200000 bytes is read from 134464.
  if (info.st_size >= window) ::lseek(fd, info.st_size - window, SEEK_SET);
  std::string bytes;
  char buffer[16384];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
    // A log being written can grow during the read; without this limit the loop could chase its
    // end.
    if (bytes.size() > static_cast<std::size_t>(window)) break;
  }
  ::close(fd);
  std::vector<std::string> lines;
  // The window may begin in the middle of a character, so the bytes are repaired before they are
  // treated as text.
  for (const auto& piece : Strings::split(Utf8::repaired(bytes), '\n')) {
    lines.emplace_back(Strings::trimHorizontal(piece));
  }
  // The read began inside a line that is not whole.
  if (info.st_size > window && !lines.empty()) lines.erase(lines.begin());
  // Blank lines would dilute the share of the repeated line, so they count neither as lines nor as
  // shapes.
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
  if (lines.empty()) return std::nullopt;
  std::vector<std::string> shapes;
  std::unordered_map<std::string, int64_t> counts;
  for (const auto& line : lines) {
    shapes.push_back(shapeOf(line));
    ++counts[shapes.back()];
  }
  const auto top = std::max_element(counts.begin(), counts.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
  // The first line with the most frequent shape is shown as the sample, with its real digits. If
  // two shapes tie, either may be chosen, but a tie cannot reach the 0.8 the checks ask for.
  const std::size_t first =
      static_cast<std::size_t>(std::find(shapes.begin(), shapes.end(), top->first) - shapes.begin());
  LogSummary summary;
  // The size is that of the whole file, while the line count and the share cover only the part
  // read.
  summary.size = info.st_size;
  summary.modified = dateFromSeconds(static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9);
  summary.lines = static_cast<int64_t>(lines.size());
  summary.topLine = Graphemes::prefix(lines[first], 160);
  summary.topFraction = static_cast<double>(top->second) / static_cast<double>(lines.size());
  return summary;
}

// Maps pids to labels from the "services = {" block. A line such as "501 - com.example.tool" gives
// 501 and its third piece; the second is ignored. Without such a block the map is empty.
std::map<int32_t, std::string> servicePids(const std::string& output) {
  std::map<int32_t, std::string> services;
  bool inside = false;
  for (const std::string& raw : Strings::split(output, '\n')) {
    const std::string_view line = Strings::trimBlanks(raw);
    if (!inside) {
      inside = line == "services = {";
      continue;
    }
    if (line == "services = {") continue;
    // The first closing brace ends the block, so later sections of the output are not taken for
    // services.
    if (line == "}") break;
    const auto pieces = Strings::splitBlanks(line);
    if (pieces.size() < 3) continue;
    const auto pid = Strings::integer<int32_t>(pieces[0]);
    // A pid of 0 or a piece that is not a number means no running process, so there is nothing to
    // map.
    if (!pid || *pid < 1) continue;
    services[*pid] = pieces[2];
  }
  return services;
}

}  // namespace ostrel::Launchd
