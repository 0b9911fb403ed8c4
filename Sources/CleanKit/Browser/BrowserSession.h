#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Browser/Tab.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What happens to a browser's windows when the system restarts that browser to free memory:
// whether the browser restores its last session itself, saving its tabs before it is quit, and
// rebuilding them once it runs again. Saving and reopening block their thread (scripts, waits).
namespace ostrel::BrowserSession {

enum class Windows {
  restoresItself,     // the browser restores its last session by itself on start
  ostrelReopensTabs,  // the system saves the tabs and reopens them after the restart
  unknown,            // not a supported browser
};

std::string rawValue(Windows windows);  // the case name
std::optional<Windows> windowsFromRaw(std::string_view text);
void to_json(nlohmann::json& json, Windows windows);
void from_json(const nlohmann::json& json, Windows& windows);

// The saved tab list: the addresses of each window, windows and tabs in listed order. Which tab
// was active is not kept.
struct Saved {
  std::string app;
  Date saved;  // when the tabs were listed
  std::vector<std::vector<std::string>> windows;

  std::int64_t tabCount() const;
  bool operator==(const Saved&) const = default;
};

// {"app": "Chromium", "saved": "2026-03-01T09:30:00Z", "windows": [["https:\/\/a.test\/"]]}; all
// three keys required.
void to_json(nlohmann::json& json, const Saved& saved);
void from_json(const nlohmann::json& json, Saved& saved);

// The parsed JSON objects of the browsers' settings files, kept per path with the modification
// time they were read at. One shared instance; entries are never removed.
struct Cache {
  struct Entry {
    timespec modified{};
    std::optional<nlohmann::json> value;
  };
  std::mutex lock;
  std::map<std::string, Entry> files;

  static Cache& shared();
};

// `unknown` for a browser that is not supported, else whether it restores itself.
Windows windows(const std::string& app, const std::string& home);

// Whether every profile the browser last used ("Local State": profile.last_active_profiles, else
// profile.last_used, else "Default") has session.restore_on_startup 1 in its "Preferences". False
// for a browser that is not supported, and for missing or malformed files.
bool restoresSession(const std::string& app, const std::string& home);

// "<home>/Library/Application Support/Ostrel/restart-tabs.json".
std::filesystem::path backupURL(const std::string& home);

// Lists the browser's tabs and writes them to backupURL(home), pretty-printed, atomically and
// readable by the owner only (addresses can carry tokens). None, with nothing written, when the
// tabs cannot be listed or the file cannot be written.
std::optional<Saved> save(const std::string& app, const std::string& home);

// The clock and the sleep of reopen's wait for the browser; live() is the real ones.
struct Waiting {
  std::function<double()> now;  // seconds, any fixed origin
  std::function<void(double seconds)> sleep;

  static Waiting live();
};

// Rebuilds the saved windows once the browser answers (waiting up to 30 s), falling back to
// `open -a <app> <addresses...>`; true when the tabs were reopened or there were none. Once they
// are reopened, the backup file in `home` is removed if it still holds exactly `saved`.
bool reopen(const Saved& saved, const std::string& home, const Waiting& waiting = Waiting::live());
// The same for the user's own home folder.
bool reopen(const Saved& saved);

// The `open` program: $OSTREL_OPEN, else the one beside the running program, else /usr/bin/open.
std::filesystem::path openPath();

// The tabs' addresses grouped by window, windows in first-seen order; empty addresses are left
// out, and so is a window without any address.
std::vector<std::vector<std::string>> group(const std::vector<ChromeInspector::Tab>& tabs);

// The JSON object in the file, through the shared cache (read again when the file's modification
// time changed); none when the file cannot be read or holds no JSON object.
std::optional<nlohmann::json> json(const std::string& path);

}  // namespace ostrel::BrowserSession
