#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

// The browser page inspection of Chromium-family browsers: which browsers it supports, and (as
// that work lands) their pages, tabs and DevTools connection.
namespace ostrel::ChromeInspector {

// The supported browsers: application name → profile folder, relative to
// "<home>/Library/Application Support/". Never changes.
inline const std::map<std::string, std::string, std::less<>> profileDirs = {
    {"Google Chrome", "Google/Chrome"},
    {"Google Chrome Beta", "Google/Chrome Beta"},
    {"Google Chrome Canary", "Google/Chrome Canary"},
    {"Chromium", "Chromium"},
    {"Microsoft Edge", "Microsoft Edge"},
    {"Brave Browser", "BraveSoftware/Brave-Browser"},
    {"Vivaldi", "Vivaldi"},
};

// Whether the application name is a key of `profileDirs`, compared exactly (case and blanks
// matter: "google chrome" is not supported).
bool isBrowser(std::string_view app);

}  // namespace ostrel::ChromeInspector
