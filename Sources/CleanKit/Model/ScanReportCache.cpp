#include "CleanKit/Model/ScanReportCache.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Text/Sha256.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/CommandForms.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace ostrel::ScanReportCache {
namespace {

namespace fs = std::filesystem;

std::mutex& cacheLock() {
  static std::mutex lock;
  return lock;
}

// This program's folder in the home's cache folder.
fs::path folder(const std::string& home) {
  return SystemPaths::base(SystemPaths::Base::cache, home) / "ostrel";
}
fs::path scopedFolder(const std::string& home) {
  return folder(home) / "clean-reports";
}
fs::path scopedURL(const ScanReport& report, const std::string& home) {
  return scopedFolder(home) / (scopeKey(report) + ".json");
}

// Whether the cache's folder may be asked at all. One reached through a link onto a network or
// FUSE mount (~/.cache moved to a NAS), or lying on such a mount in the home, may never answer,
// and whoever asked would wait for ever (the scan's end, a page opening): the cache, always
// optional, is then not used. Told by the gate, from the mount table and the links' texts alone.
bool answers(const std::string& home) {
  return UserFiles::ofRun(home).mayAsk(folder(home).string());
}

// Strings of the scope object are escaped as the platform serialiser that first wrote these keys
// did: "/" as "\/", the usual short escapes, other control characters as \u00XX.
void appendEscaped(std::string& out, const std::string& text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char digits[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(digits[(c >> 4) & 0xF]);
          out.push_back(digits[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void appendStrings(std::string& out, std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  out.push_back('[');
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendEscaped(out, values[i]);
  }
  out.push_back(']');
}

bool addWithoutOverflow(std::int64_t& sum, std::int64_t value) {
  return !__builtin_add_overflow(sum, value, &sum);
}

// A stored report lists every path of every item; the largest homes give a few MiB.
constexpr std::size_t reportLimit = 64 << 20;

std::optional<std::string> readFile(const fs::path& path) {
  return FileContents::read(path.string(), reportLimit).text;
}

std::optional<ScanReport> decode(const fs::path& path) {
  const auto text = readFile(path);
  if (!text) return std::nullopt;
  try {
    return JsonText::parseOrThrow(*text).get<ScanReport>();
  } catch (const std::exception&) {
    return std::nullopt;  // not a report: the cache skips it
  }
}

// Writes through a temporary file in the same folder and renames it into place, so a reader in
// another process sees the old or the new file, never half of one. Failures are silent.
void writeAtomically(const fs::path& path, const std::string& data) {
  try {
    AtomicFile::write(path, data, 0644);
  } catch (const std::system_error&) {
    // The cache is optional: an unwritable folder only means the next scan starts afresh.
  }
}

void prune(const std::string& home) {
  struct Entry {
    fs::path path;
    std::optional<struct timespec> modified;
  };
  std::vector<Entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(scopedFolder(home), error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    Entry entry{it->path(), std::nullopt};
    if (FS::statusOf(it->path(), info)) entry.modified = info.st_mtim;
    entries.push_back(std::move(entry));
  }
  if (entries.size() <= 32) return;
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (!a.modified || !b.modified) return a.modified.has_value() && !b.modified.has_value();
    if (a.modified->tv_sec != b.modified->tv_sec) return a.modified->tv_sec > b.modified->tv_sec;
    return a.modified->tv_nsec > b.modified->tv_nsec;
  });
  for (size_t i = 32; i < entries.size(); ++i) fs::remove_all(entries[i].path, error);
}

}  // namespace

std::string url(const std::string& home) {
  return (folder(home) / "clean-report.json").string();
}

std::string scopeKey(const ScanReport& report) {
  std::string text = "{\"age\":";
  text += report.olderThanDays ? std::to_string(*report.olderThanDays) : "null";
  text += ",\"categories\":";
  if (report.categories) {
    std::vector<std::string> raw;
    for (const CleanCategory category : *report.categories) raw.emplace_back(rawValue(category));
    appendStrings(text, std::move(raw));
  } else {
    text += "null";
  }
  text += ",\"discover\":";
  text += report.discoverProjectRoots ? (*report.discoverProjectRoots ? "true" : "false") : "null";
  text += ",\"language\":";
  if (report.language) {
    appendEscaped(text, *report.language);
  } else {
    text += "null";
  }
  text += ",\"roots\":";
  if (report.projectRoots) {
    appendStrings(text, *report.projectRoots);
  } else {
    text += "null";
  }
  text += "}";
  return Sha256::hex(text);
}

bool valid(const ScanReport& report) {
  if (report.cancelled) return false;
  if (!std::isfinite(report.duration) || report.duration < 0) return false;
  std::set<std::string> ids;
  std::int64_t total = 0;
  for (const CleanItem& item : report.items) {
    if (item.id.empty() || !ids.insert(item.id).second) return false;
    if (item.bytes < 0 || item.files < 0) return false;
    if (!addWithoutOverflow(total, item.bytes)) return false;
  }
  for (const CleanItem& item : report.items) {
    if (!item.parts) continue;
    std::set<std::string> partIDs;
    std::int64_t partTotal = 0;
    for (const CleanPart& part : *item.parts) {
      if (part.id.empty() || !partIDs.insert(part.id).second) return false;
      if (part.bytes < 0) return false;
      if (!addWithoutOverflow(partTotal, part.bytes)) return false;
    }
  }
  return true;
}

void save(const ScanReport& report, const std::string& home) {
  if (!valid(report) || !answers(home)) return;
  std::lock_guard lock(cacheLock());
  std::error_code error;
  fs::create_directories(scopedFolder(home), error);
  std::string data;
  try {
    data = nlohmann::json(report).dump();
  } catch (const std::exception&) {
    return;  // a text that is not UTF-8 cannot be stored; nothing is written
  }
  writeAtomically(url(home), data);
  const fs::path scoped = scopedURL(report, home);
  if (const auto stored = decode(scoped);
      stored && stored->started > IsoDate::fromSeconds(IsoDate::seconds(report.started))) {
    return;
  }
  writeAtomically(scoped, data);
  prune(home);
}

std::optional<ScanReport> load(const std::string& home, double maxAge, Date now,
                               const std::function<bool(const ScanReport&)>& matching) {
  if (!answers(home)) return std::nullopt;
  std::lock_guard lock(cacheLock());
  std::vector<fs::path> candidates{url(home)};
  std::error_code error;
  for (fs::directory_iterator it(scopedFolder(home), error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".json") candidates.push_back(it->path());
  }
  std::optional<ScanReport> chosen;
  for (const fs::path& candidate : candidates) {
    auto report = decode(candidate);
    if (!report || !valid(*report)) continue;
    if (now < report->started) continue;
    const double age = std::chrono::duration<double>(now - report->started).count();
    if (!(age < maxAge)) continue;
    bool knownCommands = true;
    for (const CleanItem& item : report->items) knownCommands = knownCommands && CommandForms::known(item);
    if (!knownCommands) continue;
    if (!matching(*report)) continue;
    if (chosen && chosen->started >= report->started) continue;
    chosen = std::move(report);
  }
  return chosen;
}

void invalidate(const std::string& home) {
  if (!answers(home)) return;
  std::lock_guard lock(cacheLock());
  std::error_code error;
  fs::remove(url(home), error);
  fs::remove_all(scopedFolder(home), error);
}

}  // namespace ostrel::ScanReportCache
