#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Browser/Tab.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What happens to a Chromium-family browser's windows when Ostrel restarts it to free memory:
// whether the browser's own profiles restore the last session, so that the tabs come back by
// themselves, saving its tabs before it is quit, and rebuilding them once it runs again. Saving
// and reopening block their thread (scripts, waits).
namespace ostrel::BrowserSession {

// How a program's windows come back after a restart. JSON: the case name.
enum class Windows {
  restoresItself,     // the browser reopens its last windows by itself
  ostrelReopensTabs,  // Ostrel must save the tabs and reopen them
  unknown,            // not a supported browser
};
std::string_view rawValue(Windows windows);
std::optional<Windows> windows(std::string_view raw);
void to_json(nlohmann::json& json, Windows windows);
// Throws CleanKitError for any other text.
void from_json(const nlohmann::json& json, Windows& windows);

// True when every profile the browser last used is set to restore the previous session on start
// ("session" → "restore_on_startup" 1 in the profile's Preferences), read under
// the browser's data folder (BrowserInstall::currentDataFolder, "<home>/.config/chromium" and the
// like). The profiles checked are "Local State"'s
// "profile" → "last_active_profiles" when that is a non-empty list of texts, else its
// "last_used", else "Default". A missing or malformed file counts as not restoring. False, without
// reading anything, for a name that is not a supported browser. Never fails.
bool restoresSession(std::string_view app, const std::filesystem::path& home);

// `unknown` for a name that is not a supported browser, `restoresItself` when restoresSession is
// true, else `ostrelReopensTabs`. Never fails.
Windows windows(std::string_view app, const std::filesystem::path& home);

// The JSON object in the file, through a cache shared by the whole process that is kept while the
// file's modification time stays the same (a malformed file's "nothing" is cached too). Nothing
// when the file has no readable modification time, cannot be read, or does not hold an object;
// it is read as FileContents reads, so only a regular file of at most FileContents::recordLimit.
std::optional<nlohmann::json> json(const std::filesystem::path& path);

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
// three keys required (decoding throws CleanKitError naming the one missing or of the wrong kind).
void to_json(nlohmann::json& json, const Saved& saved);
void from_json(const nlohmann::json& json, Saved& saved);

// "ostrel/restart-tabs.json" in the home's state folder (~/.local/state/ostrel/restart-tabs.json)
std::filesystem::path backupURL(const std::filesystem::path& home);

// Lists the browser's tabs through its scripting and writes them to backupURL(home),
// pretty-printed, atomically and readable by the owner only (addresses can carry session tokens).
// None, with nothing written, when the tabs cannot be listed or the file cannot be written (also
// when it leads onto a network share that may not answer, which is not asked); a restart then
// leaves the browser running.
std::optional<Saved> save(std::string_view app, const std::filesystem::path& home);

// The clock and the sleep of reopen's wait for the browser; live() is the real ones.
struct Waiting {
  std::function<double()> now;  // seconds, any fixed origin
  std::function<void(double seconds)> sleep;

  static Waiting live();
};

// Rebuilds the saved windows once the browser answers (waiting up to 30 s), falling back to
// `open -a <app> <addresses...>`; true when the tabs were reopened or there were none. Once they
// are reopened, the backup file in `home` is removed if it still holds exactly `saved`; when they
// could not be reopened it stays, for the user to reopen them by hand.
bool reopen(const Saved& saved, const std::filesystem::path& home, const Waiting& waiting = Waiting::live());
// The same for the user's own home folder.
bool reopen(const Saved& saved);

// The `open` program: $OSTREL_OPEN, else the one beside the running program, else /usr/bin/open
// below the system root.
std::filesystem::path openPath();

// The tabs' addresses grouped by window, windows in first-seen order; empty addresses are left
// out, and so is a window without any address.
std::vector<std::vector<std::string>> group(const std::vector<ChromeInspector::Tab>& tabs);

}  // namespace ostrel::BrowserSession
