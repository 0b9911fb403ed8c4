/*
 * Lists the running sessions by joining the record files in the sessions folder with a check on
 * each recorded process. Each file name passes a suffix test and a reachability test before its
 * file is opened, then the record must yield an id and a pid, and the process must be alive. Only
 * then are the optional fields filled in.
 */
#include "AgentCore/Agents/ClaudeSessions.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Text/JsonNumber.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Text/JsonText.h"

namespace ostrel::ClaudeSessions {
namespace {

std::optional<nlohmann::json> readObject(const std::filesystem::path& file) {
  const auto contents = FileContents::read(file.native(), FileContents::configLimit).text;
  if (!contents) return std::nullopt;
  auto json = JsonText::parse(*contents);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Fills only the two required fields; `live` adds the optional ones after the process check.
std::optional<ClaudeLiveSession> session(const nlohmann::json& record) {
  auto sessionId = text(record, "sessionId");
  const auto pidValue = record.find("pid");
  if (!sessionId || pidValue == record.end()) return std::nullopt;
  // A fractional or out-of-range pid is not converted; pids 0 and -1 would make the null
  // signal reach a whole group of processes and the record look alive.
  const auto pid = JsonNumber::exact<int32_t>(*pidValue);
  if (!pid || *pid < 1) return std::nullopt;
  ClaudeLiveSession result;
  result.sessionId = std::move(*sessionId);
  result.pid = *pid;
  return result;
}

}  // namespace

bool processExists(int32_t pid) {
  if (pid < 1) return false;
  // EPERM means the process is there but may not be signalled; another error, such as ESRCH,
  // counts as no process.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::vector<ClaudeLiveSession> live(const AgentHome& home, const std::function<bool(int32_t)>& alive) {
  std::vector<ClaudeLiveSession> sessions;
  // A folder or record on a share that is not answered is not read: its sessions are not listed.
  const UserFiles files = UserFiles::ofRun(home.home);
  const std::string folder = home.claudeSessions();
  // A folder that gives no names is treated as an empty one.
  for (const std::string& name : files.names(folder).value_or(std::vector<std::string>{})) {
    if (!name.ends_with(".json")) continue;
    const std::string path = folder + "/" + name;
    // This comes before `readObject`, which opens the path without consulting `files`.
    if (!files.mayAsk(path)) continue;
    const auto record = readObject(path);
    if (!record) continue;
    auto found = session(*record);
    // The order matters: `alive` is asked only with a pid of at least 1.
    if (!found || !alive(found->pid)) continue;
    found->cwd = text(*record, "cwd");
    found->name = text(*record, "name");
    found->status = text(*record, "status");
    found->version = text(*record, "version");
    // The value is in milliseconds: 1765550000123 becomes 1765550000.123 seconds, the fraction
    // kept by dividing as double.
    if (const auto started = record->find("startedAt"); started != record->end() && started->is_number()) {
      found->startedAt = dateFromSeconds(started->get<double>() / 1000);
    }
    sessions.push_back(std::move(*found));
  }
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const ClaudeLiveSession& a, const ClaudeLiveSession& b) { return a.pid < b.pid; });
  return sessions;
}

}  // namespace ostrel::ClaudeSessions
