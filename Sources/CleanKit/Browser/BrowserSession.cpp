#include "CleanKit/Browser/BrowserSession.h"

#include "AgentCore/Commands/CommandRunner.h"
#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Model/JsonRead.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Process/ToolPath.h"
#include "Platform/SystemPaths.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

namespace ostrel::BrowserSession {
namespace {

constexpr double waitForBrowser = 30;

bool isWholeNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool restores(const std::optional<nlohmann::json>& preferences) {
  if (!preferences) return false;
  const auto session = preferences->find("session");
  if (session == preferences->end() || !session->is_object()) return false;
  const auto restore = session->find("restore_on_startup");
  return restore != session->end() && restore->is_number() && std::trunc(restore->get<double>()) == 1;
}

std::vector<std::string> lastProfiles(const std::optional<nlohmann::json>& localState) {
  if (localState) {
    const auto profile = localState->find("profile");
    if (profile != localState->end() && profile->is_object()) {
      const auto active = profile->find("last_active_profiles");
      if (active != profile->end() && active->is_array() && !active->empty() &&
          std::all_of(active->begin(), active->end(), [](const auto& name) { return name.is_string(); })) {
        return active->get<std::vector<std::string>>();
      }
      const auto last = profile->find("last_used");
      if (last != profile->end() && last->is_string()) return {last->get<std::string>()};
    }
  }
  return {"Default"};
}

}  // namespace

std::string rawValue(Windows windows) {
  switch (windows) {
    case Windows::restoresItself:
      return "restoresItself";
    case Windows::ostrelReopensTabs:
      return "ostrelReopensTabs";
    case Windows::unknown:
      return "unknown";
  }
  return "unknown";
}

std::optional<Windows> windowsFromRaw(std::string_view text) {
  for (Windows windows : {Windows::restoresItself, Windows::ostrelReopensTabs, Windows::unknown}) {
    if (rawValue(windows) == text) return windows;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, Windows windows) {
  json = rawValue(windows);
}

void from_json(const nlohmann::json& json, Windows& windows) {
  const auto text = JsonRead::string(json, "windows");
  const auto parsed = windowsFromRaw(text);
  if (!parsed) throw CleanKitError("windows: unknown value \"" + text + "\"");
  windows = *parsed;
}

std::int64_t Saved::tabCount() const {
  std::int64_t count = 0;
  for (const auto& window : windows) count += static_cast<std::int64_t>(window.size());
  return count;
}

void to_json(nlohmann::json& json, const Saved& saved) {
  json =
      nlohmann::json{{"app", saved.app}, {"saved", IsoDate::format(saved.saved)}, {"windows", saved.windows}};
}

void from_json(const nlohmann::json& json, Saved& saved) {
  using namespace JsonRead;
  saved.app = string(required(json, "app"), "app");
  saved.saved = date(required(json, "saved"), "saved");
  const auto& windows = required(json, "windows");
  if (!windows.is_array()) throw CleanKitError("windows: expected an array");
  saved.windows.clear();
  for (const auto& window : windows) saved.windows.push_back(strings(window, "windows"));
}

Cache& Cache::shared() {
  static Cache cache;
  return cache;
}

std::optional<nlohmann::json> json(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  auto& cache = Cache::shared();
  std::lock_guard guard(cache.lock);
  if (const auto found = cache.files.find(path); found != cache.files.end() &&
                                                 found->second.modified.tv_sec == info.st_mtim.tv_sec &&
                                                 found->second.modified.tv_nsec == info.st_mtim.tv_nsec) {
    return found->second.value;
  }
  std::optional<nlohmann::json> value;
  if (const auto text = AtomicFile::read(path)) {
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_object()) value = std::move(parsed);
  }
  cache.files[path] = Cache::Entry{info.st_mtim, value};
  return value;
}

bool restoresSession(const std::string& app, const std::string& home) {
  const auto folder = ChromeInspector::profileDirs().find(app);
  if (folder == ChromeInspector::profileDirs().end()) return false;
  const std::string base = home + "/Library/Application Support/" + folder->second;
  for (const auto& profile : lastProfiles(json(base + "/Local State"))) {
    if (!restores(json(base + "/" + profile + "/Preferences"))) return false;
  }
  return true;
}

Windows windows(const std::string& app, const std::string& home) {
  if (!ChromeInspector::isBrowser(app)) return Windows::unknown;
  return restoresSession(app, home) ? Windows::restoresItself : Windows::ostrelReopensTabs;
}

std::filesystem::path backupURL(const std::string& home) {
  return std::filesystem::path(home) / "Library/Application Support/Ostrel/restart-tabs.json";
}

std::vector<std::vector<std::string>> group(const std::vector<ChromeInspector::Tab>& tabs) {
  std::vector<std::int64_t> order;
  std::map<std::int64_t, std::vector<std::string>> addresses;
  for (const auto& tab : tabs) {
    if (tab.url.empty()) continue;
    if (!addresses.contains(tab.window)) order.push_back(tab.window);
    addresses[tab.window].push_back(tab.url);
  }
  std::vector<std::vector<std::string>> windows;
  for (const auto window : order) windows.push_back(std::move(addresses[window]));
  return windows;
}

std::optional<Saved> save(const std::string& app, const std::string& home) {
  const auto listed = ChromeInspector::tabs(app);
  if (!listed) return std::nullopt;
  Saved saved{app, dateFromSeconds(secondsSince1970(std::chrono::system_clock::now())), group(*listed)};
  const auto file = backupURL(home);
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  try {
    std::string text = nlohmann::json(saved).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Slashes written escaped, as the platform's JSON writer does; "/" only occurs inside strings.
    for (auto at = text.find('/'); at != std::string::npos; at = text.find('/', at + 2))
      text.insert(at, "\\");
    // Only the owner may read it: the addresses of open pages can carry session tokens.
    AtomicFile::write(file, text + "\n", 0600);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return saved;
}

Waiting Waiting::live() {
  return Waiting{
      [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      },
      [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
}

std::filesystem::path openPath() {
  return toolPath("open", "OSTREL_OPEN", "/usr/bin/open");
}

namespace {

// Removes the backup once its tabs are back, unless it has been replaced by another save since.
void forget(const Saved& saved, const std::string& home) {
  const auto file = backupURL(home);
  const auto text = AtomicFile::read(file);
  if (!text) return;
  try {
    if (nlohmann::json::parse(*text).get<Saved>() ==
        Saved{saved.app, IsoDate::fromSeconds(IsoDate::seconds(saved.saved)), saved.windows}) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  } catch (const std::exception&) {
    // Not a backup of ours any more: left alone.
  }
}

bool rebuild(const Saved& saved, const Waiting& waiting) {
  const std::string app = ChromeInspector::jsString(saved.app);
  const std::string wins =
      nlohmann::json(saved.windows).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string probe =
      "const app = Application(" + app + "); app.running() ? String(app.windows.length) : 'no'";
  const std::string rebuild = "const app = Application(" + app +
                              ");\n"
                              "const wins = " +
                              wins +
                              ";\n"
                              "for (const urls of wins) {\n"
                              "  app.Window().make();\n"
                              "  const w = app.windows[0];\n"
                              "  w.activeTab.url = urls[0];\n"
                              "  for (const u of urls.slice(1)) w.tabs.push(app.Tab({url: u}));\n"
                              "}\n"
                              "'ok'";

  // Wait until the browser answers with its number of windows (0 counts), for at most 30 s.
  const double deadline = waiting.now() + waitForBrowser;
  while (waiting.now() < deadline) {
    const auto answer = ChromeInspector::osascript(probe);
    if (answer && isWholeNumber(*answer)) break;
    waiting.sleep(1.0);
  }
  if (ChromeInspector::osascript(rebuild) == "ok") return true;

  std::vector<std::string> arguments{"-a", saved.app};
  for (const auto& window : saved.windows) arguments.insert(arguments.end(), window.begin(), window.end());
  const auto opened =
      CommandRunner::run(openPath().string(), arguments, std::nullopt, std::nullopt, 120, 1'048'576, false);
  return opened.status == 0 && !opened.timedOut;
}

}  // namespace

bool reopen(const Saved& saved, const std::string& home, const Waiting& waiting) {
  if (saved.windows.empty()) return true;
  if (!rebuild(saved, waiting)) return false;
  forget(saved, home);
  return true;
}

bool reopen(const Saved& saved) {
  return reopen(saved, SystemPaths::home().string());
}

}  // namespace ostrel::BrowserSession
