#include "CleanKit/Browser/BrowserSession.h"

#include "AgentCore/Commands/CommandRunner.h"
#include "AgentCore/Files/FileContents.h"
#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/RawText.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Process/ProgramFolder.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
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
  return BrowserInstall::currentDataFolder(app, home).value_or(std::filesystem::path());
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

constexpr double waitForBrowser = 30;

bool isWholeNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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
  // A profile linked onto a share that does not answer is not read.
  const UserFiles gate = UserFiles::ofRun(SystemPaths::home().string());
  const auto status = gate.status(path.string());
  if (!status) return std::nullopt;
  const struct stat& info = *status;
  std::lock_guard lock(cacheLock);
  auto& entry = cache[path.string()];
  const bool known = entry.seconds == info.st_mtim.tv_sec && entry.nanoseconds == info.st_mtim.tv_nsec &&
                     (entry.seconds != 0 || entry.nanoseconds != 0);
  if (known) return entry.value;
  std::optional<nlohmann::json> value;
  // A browser's Preferences grow to a few MiB with its extensions' settings.
  if (const auto text = FileContents::read(path.string(), FileContents::recordLimit).text) {
    auto parsed = JsonText::parse(*text);
    if (!parsed.is_discarded() && parsed.is_object()) value = std::move(parsed);
  }
  entry = CachedFile{info.st_mtim.tv_sec, info.st_mtim.tv_nsec, value};
  return value;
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

std::filesystem::path backupURL(const std::filesystem::path& home) {
  return SystemPaths::base(SystemPaths::Base::state, home) / "ostrel/restart-tabs.json";
}

namespace {

// Whether the backup file may be asked: not when it leads onto a network or FUSE share, whose
// server may never answer.
bool mayAskBackup(const std::filesystem::path& file, const std::filesystem::path& home) {
  return UserFiles::ofRun(home.string()).mayAsk(file.native());
}

}  // namespace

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

std::optional<Saved> save(std::string_view app, const std::filesystem::path& home) {
  // A backup whose folder leads onto a share that may never answer (~/.local/state a link to a
  // NAS) cannot be written: the browser is then left running, its tabs not even listed.
  const auto file = backupURL(home);
  if (!mayAskBackup(file, home)) return std::nullopt;
  const auto listed = ChromeInspector::tabs(std::string(app));
  if (!listed) return std::nullopt;
  Saved saved{std::string(app), dateFromSeconds(secondsSince1970(std::chrono::system_clock::now())),
              group(*listed)};
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  try {
    const std::string text =
        nlohmann::json(saved).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Slashes written escaped, as the platform's JSON writer does; "/" only occurs inside strings.
    std::string escaped;
    escaped.reserve(text.size() + 1);
    for (char c : text) {
      if (c == '/') escaped += '\\';
      escaped += c;
    }
    // Only the owner may read it: the addresses of open pages can carry session tokens.
    AtomicFile::write(file, escaped + "\n", 0600);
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
  return ProgramFolder::tool("open", "OSTREL_OPEN", SystemPaths::system("/usr/bin/open"));
}

namespace {

// Removes the backup once its tabs are back, unless it has been replaced by another save since.
void forget(const Saved& saved, const std::filesystem::path& home) {
  const auto file = backupURL(home);
  if (!mayAskBackup(file, home)) return;
  const auto text = AtomicFile::read(file);
  if (!text) return;
  try {
    if (JsonText::parseOrThrow(*text).get<Saved>() ==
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

bool reopen(const Saved& saved, const std::filesystem::path& home, const Waiting& waiting) {
  if (saved.windows.empty()) return true;
  if (!rebuild(saved, waiting)) return false;
  forget(saved, home);
  return true;
}

bool reopen(const Saved& saved) {
  return reopen(saved, SystemPaths::home());
}

}  // namespace ostrel::BrowserSession
