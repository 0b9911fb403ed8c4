#include "CleanKit/Browser/BrowserSession.h"

#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/RawText.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace ostrel::BrowserSession {
namespace {

constexpr std::array<std::string_view, 3> windowsNames = {"restoresItself", "ostrelReopensTabs", "unknown"};

struct CachedFile {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  std::optional<nlohmann::json> value;
};

// Browsers rewrite "Local State" and "Preferences" often and they can be large; the restart advice
// asks on every reading, so a file is parsed again only when its modification time moved.
std::mutex cacheLock;
std::map<std::string, CachedFile> cache;

std::filesystem::path profileBase(std::string_view app, const std::filesystem::path& home) {
  const auto found = ChromeInspector::profileDirs.find(app);
  return home / "Library/Application Support" / found->second;
}

// The profiles whose settings decide: "last_active_profiles" when it is a non-empty list of texts,
// else "last_used" when it is a text, else "Default".
std::vector<std::string> profilesToCheck(const std::optional<nlohmann::json>& localState) {
  if (localState) {
    const auto profile = localState->find("profile");
    if (profile != localState->end() && profile->is_object()) {
      const auto active = profile->find("last_active_profiles");
      if (active != profile->end() && active->is_array() && !active->empty()) {
        std::vector<std::string> names;
        bool allTexts = true;
        for (const auto& name : *active) {
          if (!name.is_string()) {
            allTexts = false;
            break;
          }
          names.push_back(name.get<std::string>());
        }
        if (allTexts) return names;
      }
      const auto lastUsed = profile->find("last_used");
      if (lastUsed != profile->end() && lastUsed->is_string()) return {lastUsed->get<std::string>()};
    }
  }
  return {"Default"};
}

// "session": {"restore_on_startup": 1} — the browser's "Continue where you left off".
bool profileRestores(const std::optional<nlohmann::json>& preferences) {
  if (!preferences) return false;
  const auto session = preferences->find("session");
  if (session == preferences->end() || !session->is_object()) return false;
  const auto restore = session->find("restore_on_startup");
  if (restore == session->end() || !restore->is_number()) return false;
  // The number's integer value, as the browser's own reader takes it.
  if (restore->is_number_float()) return std::trunc(restore->get<double>()) == 1.0;
  return restore->is_number_unsigned() ? restore->get<std::uint64_t>() == 1
                                       : restore->get<std::int64_t>() == 1;
}

}  // namespace

std::string_view rawValue(Windows value) {
  return RawText::of(value, windowsNames);
}

std::optional<Windows> windows(std::string_view raw) {
  return RawText::parse<Windows>(raw, windowsNames);
}

void to_json(nlohmann::json& json, Windows value) {
  json = std::string(rawValue(value));
}

void from_json(const nlohmann::json& json, Windows& value) {
  value = RawText::read<Windows>(json, windowsNames, "windows");
}

std::optional<nlohmann::json> json(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  std::lock_guard lock(cacheLock);
  auto& entry = cache[path.string()];
  const bool known = entry.seconds == info.st_mtim.tv_sec && entry.nanoseconds == info.st_mtim.tv_nsec &&
                     (entry.seconds != 0 || entry.nanoseconds != 0);
  if (known) return entry.value;
  std::optional<nlohmann::json> value;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    auto parsed = nlohmann::json::parse(in, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) value = std::move(parsed);
  }
  entry = CachedFile{info.st_mtim.tv_sec, info.st_mtim.tv_nsec, value};
  return value;
}

void to_json(nlohmann::json& json, const Saved& saved) {
  json = {{"app", saved.app}, {"saved", IsoDate::format(saved.saved)}, {"windows", saved.windows}};
}

void from_json(const nlohmann::json& json, Saved& saved) {
  using namespace JsonRead;
  saved = Saved{};
  saved.app = string(required(json, "app"), "app");
  saved.saved = date(required(json, "saved"), "saved");
  const auto& windows = required(json, "windows");
  if (!windows.is_array()) throw CleanKitError("windows: expected an array of arrays of strings");
  for (const auto& window : windows) saved.windows.push_back(strings(window, "windows"));
}

std::filesystem::path backupURL(const std::filesystem::path& home) {
  return home / "Library/Application Support/Ostrel/restart-tabs.json";
}

std::optional<Saved> save(std::string_view, const std::filesystem::path&) {
  return std::nullopt;  // no scripting interface yet: the tabs cannot be listed
}

bool reopen(const Saved& saved) {
  return saved.windows.empty();
}

bool restoresSession(std::string_view app, const std::filesystem::path& home) {
  if (!ChromeInspector::isBrowser(app)) return false;
  const auto base = profileBase(app, home);
  for (const auto& profile : profilesToCheck(json(base / "Local State"))) {
    if (!profileRestores(json(base / profile / "Preferences"))) return false;
  }
  return true;
}

Windows windows(std::string_view app, const std::filesystem::path& home) {
  if (!ChromeInspector::isBrowser(app)) return Windows::unknown;
  return restoresSession(app, home) ? Windows::restoresItself : Windows::ostrelReopensTabs;
}

}  // namespace ostrel::BrowserSession
