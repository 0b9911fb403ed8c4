#pragma once

#include "AgentCore/Time/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What happens to a Chromium-family browser's windows when Ostrel restarts it to free memory:
// whether the browser's own profiles restore the last session, so that the tabs come back by
// themselves. The saving and reopening of tabs across a restart join this namespace with the
// browser page inspection.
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
// <home>/Library/Application Support/<profile folder>/. The profiles checked are "Local State"'s
// "profile" → "last_active_profiles" when that is a non-empty list of texts, else its
// "last_used", else "Default". A missing or malformed file counts as not restoring. False, without
// reading anything, for a name that is not a supported browser. Never fails.
bool restoresSession(std::string_view app, const std::filesystem::path& home);

// `unknown` for a name that is not a supported browser, `restoresItself` when restoresSession is
// true, else `ostrelReopensTabs`. Never fails.
Windows windows(std::string_view app, const std::filesystem::path& home);

// The tabs saved before a restart: the tab addresses of each window, in the order listed.
struct Saved {
  std::string app;
  Date saved;
  std::vector<std::vector<std::string>> windows;
  bool operator==(const Saved&) const = default;
};
// {"app": ..., "saved": "2026-03-01T09:30:00Z", "windows": [[...], ...]}; decoding throws
// CleanKitError on a missing key or a value of the wrong kind.
void to_json(nlohmann::json& json, const Saved& saved);
void from_json(const nlohmann::json& json, Saved& saved);

// <home>/Library/Application Support/Ostrel/restart-tabs.json
std::filesystem::path backupURL(const std::filesystem::path& home);

// Lists the browser's windows and tabs through its scripting interface and writes them to
// backupURL(home); nothing when the tabs cannot be listed or the file cannot be written. Blocking.
// The scripting interface joins with the browser page inspection; until then the tabs cannot be
// listed, so this answers nothing and a restart leaves the browser running.
std::optional<Saved> save(std::string_view app, const std::filesystem::path& home);

// Opens the saved windows with their tabs once the browser runs again; true at once when nothing
// was saved, false when they could not be reopened. Blocking. Reopening needs the same scripting
// interface, so until it joins only the first answer can be true.
bool reopen(const Saved& saved);

// The JSON object in the file, through a cache shared by the whole process that is kept while the
// file's modification time stays the same (a malformed file's "nothing" is cached too). Nothing
// when the file has no readable modification time, cannot be read, or does not hold an object.
std::optional<nlohmann::json> json(const std::filesystem::path& path);

}  // namespace ostrel::BrowserSession
