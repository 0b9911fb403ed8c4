#include "Platform/Browser/BrowserInstall.h"

#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Process/NewProcesses.h"
#include "Platform/Process/ProcessStat.h"
#include "Platform/SystemPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

namespace ostrel::BrowserInstall {
namespace {

namespace fs = std::filesystem;

const Browser* find(std::string_view app) {
  for (const auto& browser : known()) {
    if (browser.app == app) return &browser;
  }
  return nullptr;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether `path` is `folder` or lies below it, comparing whole components of both paths as
// written (made absolute and without "." and ".." steps).
bool inside(const fs::path& path, const fs::path& folder) {
  if (!path.is_absolute() || !folder.is_absolute()) return false;
  const auto normalPath = path.lexically_normal();
  const auto normalFolder = folder.lexically_normal();
  auto a = normalPath.begin();
  for (auto b = normalFolder.begin(); b != normalFolder.end(); ++b) {
    if (b->empty()) continue;  // the trailing separator of "/home/x/"
    if (a == normalPath.end() || *a != *b) return false;
    ++a;
  }
  return true;
}

// A switch's value as the browser reads its command line: the value of the last "--name=value"
// (or "-name=value") before a "--" that ends the switches; a later one wins.
//
// A command line rewritten into one text lists every switch before the browser's other arguments
// (the addresses and files it opens), whatever order they were typed in, so the value of the last
// switch runs on with them: "... --remote-debugging-port=9222 https://example.com/".
struct SwitchValue {
  std::string value;
  bool runsOn = false;  // the text after a space in `value` may be the browser's other arguments
};

std::optional<SwitchValue> lastSwitch(const std::vector<std::string>& arguments, std::string_view name) {
  const auto rewritten = rewrittenWords(arguments);
  const auto& words = rewritten.empty() ? arguments : rewritten;
  std::optional<SwitchValue> found;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (rewritten.empty() && word == "--") break;
    const std::size_t dashes = startsWith(word, "--") ? 2 : startsWith(word, "-") ? 1 : 0;
    const auto rest = word.substr(dashes);
    if (dashes == 0 || !startsWith(rest, name) || rest.size() == name.size() || rest[name.size()] != '=') continue;
    found = SwitchValue{std::string(rest.substr(name.size() + 1)), !rewritten.empty() && i + 1 == words.size()};
  }
  return found;
}

// The folder a "--user-data-dir=" value names. When the value may run on with other arguments
// ("/home/u/My Data https://example.com/"), the longest part before a space that is a folder.
// Asked through the gate: a part that leads onto a share that does not answer is no folder here.
std::string folderOf(const SwitchValue& found) {
  if (!found.runsOn) return found.value;
  const UserFiles gate = UserFiles::ofRun(SystemPaths::home().string());
  for (auto end = found.value.size(); end != std::string::npos && end > 0; end = found.value.rfind(' ', end - 1)) {
    const auto status = gate.status(found.value.substr(0, end));
    if (status && S_ISDIR(status->st_mode)) return found.value.substr(0, end);
  }
  return found.value;
}

// The home folder of the account `uid` in the password database.
std::optional<fs::path> accountHome(uid_t uid) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr) {
    return std::nullopt;
  }
  return fs::path(result->pw_dir);
}

}  // namespace

const std::vector<Browser>& known() {
  static const std::vector<Browser> browsers = {
      {"Google Chrome", {"/opt/google/chrome/chrome"}, ".config/google-chrome", "google-chrome"},
      {"Google Chrome Beta", {"/opt/google/chrome-beta/chrome"}, ".config/google-chrome-beta",
       "google-chrome-beta"},
      {"Google Chrome Canary", {"/opt/google/chrome-unstable/chrome"}, ".config/google-chrome-unstable",
       "google-chrome-unstable"},
      {"Chromium",
       {"/usr/lib/chromium/chromium", "/usr/lib/chromium-browser/chromium-browser"},
       ".config/chromium",
       "chromium"},
      {"Microsoft Edge", {"/opt/microsoft/msedge/msedge"}, ".config/microsoft-edge", "microsoft-edge"},
      {"Brave Browser", {"/opt/brave.com/brave/brave"}, ".config/BraveSoftware/Brave-Browser", "brave-browser"},
      {"Vivaldi", {"/opt/vivaldi/vivaldi-bin"}, ".config/vivaldi", "vivaldi"},
  };
  return browsers;
}

bool isKnown(std::string_view app) {
  return find(app) != nullptr;
}

std::optional<std::string> named(std::string_view text) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& browser : known()) {
    if (std::equal(browser.app.begin(), browser.app.end(), text.begin(), text.end(),
                   [&](char a, char b) { return lower(a) == lower(b); }))
      return browser.app;
  }
  return std::nullopt;
}

namespace {

// The executable of process `pid` (listed in `proc`) when it is the calling user's and may be a
// browser's main program: a known browser's Linux executable or a program inside an application
// bundle. Only those are looked at further, so a process costs about one link read.
std::optional<std::string> browserProgram(const fs::path& proc, std::int32_t pid) {
  auto executable = ownedProgram(proc, pid, ::geteuid());
  if (!executable || (!installOf(*executable) && executable->find(".app/Contents/MacOS/") == std::string::npos))
    return std::nullopt;
  return executable;
}

// The known browser whose main program process `pid` runs for `home`, as runningApps tells it.
std::optional<std::string> browserOf(const fs::path& proc, std::int32_t pid, const fs::path& home) {
  const auto executable = browserProgram(proc, pid);
  if (!executable) return std::nullopt;
  const auto words = arguments(pid);
  if (words.empty()) return std::nullopt;
  return appOf(*executable, words, home, pid);
}

// The browsers running for `home`, as runningApps finds them. The sidebar asks at each refresh,
// on every page, so what each process runs is read only for the processes that are new since the
// last look, or that may run another program since (NewProcesses): a browser that starts forks
// its helpers at once, and one that quits takes them along.
std::vector<std::string> runningAppsWhenChanged(const fs::path& home) {
  struct Known {
    fs::path home;
    NewProcesses<std::optional<std::string>> processes;
  };
  static std::mutex mutex;
  static Known last;
  const fs::path proc = SystemPaths::procRoot();
  const std::lock_guard lock(mutex);
  if (last.home != home) last = Known{home, {}};
  last.processes.look(proc, [&](std::int32_t pid) { return browserOf(proc, pid, home); });
  std::vector<std::string> apps;
  last.processes.forEach([&](std::int32_t, const std::optional<std::string>& app) {
    if (app && std::find(apps.begin(), apps.end(), *app) == apps.end()) apps.push_back(*app);
  });
  return apps;
}

}  // namespace

std::string preferredApp() {
  const auto running = runningAppsWhenChanged(SystemPaths::home());
  for (const auto& browser : known()) {
    if (std::find(running.begin(), running.end(), browser.app) != running.end()) return browser.app;
  }
  for (const auto& browser : known()) {
    for (const auto& path : browser.executables) {
      if (::access(SystemPaths::system(path).c_str(), X_OK) == 0) return browser.app;
    }
  }
  return "Google Chrome";
}

std::optional<fs::path> currentDataFolder(std::string_view app, const fs::path& home) {
  if (!find(app)) return std::nullopt;
  const auto running = mainProcesses(app, home);
  if (running.size() != 1) return dataFolder(app, {}, home);
  return processDataFolder(app, running.front(), arguments(running.front()), home);
}

namespace {

// What a process's environment says of where a browser places its default data folder.
struct PlacedByEnvironment {
  bool read = false;                  // <proc>/<pid>/environ could be read
  std::optional<fs::path> config;     // named by CHROME_CONFIG_HOME, XDG_CONFIG_HOME or HOME
};

PlacedByEnvironment environmentConfig(std::int32_t pid) {
  const fs::path process = SystemPaths::procRoot() / std::to_string(pid);
  const auto text = AtomicFile::read(process / "environ");
  if (!text) return {};
  std::optional<std::string> home, xdgConfigHome, chromeConfigHome;
  std::size_t start = 0;
  while (start < text->size()) {
    auto end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    const std::string_view entry = std::string_view(*text).substr(start, end - start);
    const auto equals = entry.find('=');
    if (equals != std::string_view::npos && equals + 1 < entry.size()) {
      const auto name = entry.substr(0, equals);
      const std::string value(entry.substr(equals + 1));
      if (name == "HOME") home = value;
      if (name == "XDG_CONFIG_HOME") xdgConfigHome = value;
      if (name == "CHROME_CONFIG_HOME") chromeConfigHome = value;
    }
    start = end + 1;
  }
  if (chromeConfigHome) return {true, fs::path(*chromeConfigHome)};
  if (xdgConfigHome) return {true, fs::path(*xdgConfigHome)};
  if (home) return {true, fs::path(*home) / ".config"};
  return {true, std::nullopt};
}

// The ".config" of the home of the account that runs process `pid`, in the password database.
std::optional<fs::path> accountConfig(std::int32_t pid) {
  struct stat info {};
  if (::stat((SystemPaths::procRoot() / std::to_string(pid)).c_str(), &info) != 0) return std::nullopt;
  const auto account = accountHome(info.st_uid);
  if (!account) return std::nullopt;
  return *account / ".config";
}

// Whether a folder name is one of a browser's profiles: "Default", "Profile <n>", "Guest Profile"
// or "System Profile".
bool isBrowserProfileName(const std::string& name) {
  if (name == "Default" || name == "Guest Profile" || name == "System Profile") return true;
  constexpr std::string_view numbered = "Profile ";
  return name.size() > numbered.size() && startsWith(name, numbered) &&
         std::all_of(name.begin() + numbered.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The "<data>" of an open file "<data>/<profile>/..." whose "<data>" ends in `folder`'s components.
std::optional<fs::path> profileDataOf(const fs::path& file, const fs::path& folder) {
  const std::vector<fs::path> parts(file.begin(), file.end());
  const std::vector<fs::path> name(folder.begin(), folder.end());
  if (name.empty()) return std::nullopt;
  for (std::size_t end = name.size(); end + 1 < parts.size(); ++end) {
    if (!std::equal(name.begin(), name.end(), parts.begin() + static_cast<std::ptrdiff_t>(end - name.size())))
      continue;
    if (!isBrowserProfileName(parts[end].string())) continue;
    fs::path data;
    for (std::size_t i = 0; i < end; ++i) data /= parts[i];
    return data;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> configFolder(std::int32_t pid) {
  const auto placed = environmentConfig(pid);
  if (!placed.read) return std::nullopt;
  if (placed.config) return placed.config;
  return accountConfig(pid);
}

std::optional<fs::path> openProfileFolder(std::string_view app, std::int32_t pid) {
  const Browser* browser = find(app);
  if (!browser) return std::nullopt;
  const fs::path folder = fs::path(browser->defaultData).lexically_relative(".config");
  const fs::path descriptors = SystemPaths::procRoot() / std::to_string(pid) / "fd";
  // Descriptors close while they are listed: a listing that fails part way ends the look.
  std::error_code error;
  for (fs::directory_iterator descriptor(descriptors, error), end; !error && descriptor != end;
       descriptor.increment(error)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(descriptor->path(), linkError);
    if (linkError || !target.is_absolute()) continue;
    if (auto data = profileDataOf(target, folder)) return data;
  }
  return std::nullopt;
}

std::optional<fs::path> processDataFolder(std::string_view app, std::int32_t pid,
                                          const std::vector<std::string>& arguments, const fs::path& home) {
  if (!find(app)) return std::nullopt;
  if (lastSwitch(arguments, "user-data-dir")) return dataFolder(app, arguments, home);
  const auto placed = environmentConfig(pid);
  if (placed.config) return dataFolder(app, arguments, home, placed.config);
  if (auto open = openProfileFolder(app, pid)) return open;
  if (placed.read) {
    if (auto account = accountConfig(pid)) return dataFolder(app, arguments, home, account);
  }
  return dataFolder(app, arguments, home);
}

std::optional<fs::path> dataFolder(std::string_view app, const std::vector<std::string>& arguments,
                                   const fs::path& home, const std::optional<fs::path>& config) {
  const Browser* browser = find(app);
  if (!browser) return std::nullopt;
  // Debian's Chromium may rewrite its main program's command line into one text as its helpers
  // do; its words are read the same way.
  if (auto folder = lastSwitch(arguments, "user-data-dir")) return fs::path(folderOf(*folder));
  if (!config) return home / browser->defaultData;
  // Every default folder lies in ".config" of the home; that part is what the environment moves.
  return *config / fs::path(browser->defaultData).lexically_relative(".config");
}

std::optional<std::uint16_t> debuggingPort(const std::vector<std::string>& arguments) {
  const auto found = lastSwitch(arguments, "remote-debugging-port");
  if (!found) return std::nullopt;
  // A port holds no space: what follows one in a rewritten command line is another argument.
  const std::string_view value =
      found->runsOn ? std::string_view(found->value).substr(0, found->value.find(' ')) : found->value;
  if (value.empty() || value.size() > 5) return std::nullopt;
  unsigned port = 0;
  const char* last = value.data() + value.size();
  const auto parsed = std::from_chars(value.data(), last, port);
  if (parsed.ec != std::errc() || parsed.ptr != last || port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::optional<Installed> installOf(std::string_view executable) {
  // The kernel's mark on the link of a program whose file is gone.
  static constexpr std::string_view replaced = " (deleted)";
  if (executable.ends_with(replaced)) executable.remove_suffix(replaced.size());
  for (const auto& browser : known()) {
    for (const auto& path : browser.executables) {
      // Most programs end otherwise: they are told apart without making a path below the root.
      if (!executable.ends_with(std::string_view(path).substr(path.rfind('/')))) continue;
      auto installed = SystemPaths::system(path);
      if (installed.native() == executable) return Installed{&browser, std::move(installed)};
    }
  }
  return std::nullopt;
}

namespace {

// Where the next switch of a rewritten command line starts at or after `from`: the space before
// "--", or before a one-dash switch with a value ("-remote-debugging-port=9222"), which the
// browser reads as it reads "--". A dash inside a value ("/home/u/My -Data") starts no switch, and
// neither does a one-dash switch without "=", which cannot be told from such a value.
std::size_t nextSwitch(std::string_view text, std::size_t from) {
  const auto nameCharacter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  for (auto at = text.find(" -", from); at != std::string_view::npos; at = text.find(" -", at + 1)) {
    std::size_t name = at + 2;
    if (name < text.size() && text[name] == '-') return at;
    if (name >= text.size() || !nameCharacter(text[name])) continue;
    while (name < text.size() && nameCharacter(text[name])) ++name;
    if (name < text.size() && text[name] == '=') return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string> rewrittenWords(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  if (arguments.size() != 1 || nextSwitch(arguments.front(), 0) == std::string::npos) return words;
  const std::string_view text = arguments.front();
  std::size_t start = 0;
  while (true) {
    const auto next = nextSwitch(text, start);
    const auto length = next == std::string_view::npos ? std::string_view::npos : next - start;
    words.emplace_back(text.substr(start, length));
    if (next == std::string_view::npos) break;
    start = next + 1;  // the word starts at its dash
  }
  return words;
}

bool isHelper(const std::vector<std::string>& arguments) {
  const auto named = [](const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [](const std::string& word) { return startsWith(word, "--type="); });
  };
  return named(arguments) || named(rewrittenWords(arguments));
}

bool isMainProcess(std::string_view app, const std::string& executable,
                   const std::vector<std::string>& arguments, const fs::path& home,
                   std::optional<std::int32_t> pid) {
  const Browser* browser = find(app);
  if (!browser) return false;
  if (executable.find("/" + browser->app + ".app/Contents/MacOS/") != std::string::npos) return true;
  const auto installed = installOf(executable);
  if (!installed || installed->browser != browser || isHelper(arguments)) return false;
  const auto folder = pid ? processDataFolder(app, *pid, arguments, home) : dataFolder(app, arguments, home);
  return folder && inside(*folder, home);
}

std::optional<std::string> appOf(const std::string& executable, const std::vector<std::string>& arguments,
                                 const fs::path& home, std::optional<std::int32_t> pid) {
  for (const auto& browser : known()) {
    if (isMainProcess(browser.app, executable, arguments, home, pid)) return browser.app;
  }
  return std::nullopt;
}

std::vector<std::string> arguments(std::int32_t pid) {
  // Read with plain system calls: the process can end while it is read, and a file stream then
  // throws instead of ending the text.
  const std::string text =
      AtomicFile::read(SystemPaths::procRoot() / std::to_string(pid) / "cmdline").value_or("");
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

namespace {

// Calls `each` with the pid and executable of every process listed in SystemPaths::procRoot()
// that may be a browser's main program (browserProgram).
void forEachBrowserProgram(const std::function<void(std::int32_t, const std::string&)>& each) {
  const fs::path proc = SystemPaths::procRoot();
  for (const std::int32_t pid : listedPids(proc).value_or(std::vector<std::int32_t>())) {
    if (const auto executable = browserProgram(proc, pid)) each(pid, *executable);
  }
}

}  // namespace

std::vector<std::int32_t> mainProcesses(std::string_view app, const fs::path& home) {
  struct Candidate {
    std::int32_t pid;
    std::string executable;
    std::vector<std::string> arguments;
  };
  std::vector<Candidate> candidates;
  forEachBrowserProgram([&](std::int32_t pid, const std::string& executable) {
    // No words: the process ended between the two reads (or is ending), and is nobody's browser.
    auto words = arguments(pid);
    if (!words.empty() && isMainProcess(app, executable, words, home, pid))
      candidates.push_back({pid, executable, std::move(words)});
  });
  // A browser starts each helper by forking itself; until the child runs the helper's command
  // line, it shows its parent's program and words. Such a child is part of the browser that
  // forked it, not a second browser.
  const auto forked = [&](const Candidate& child) {
    const auto stat = ProcessStat::read(child.pid, SystemPaths::procRoot());
    if (!stat) return false;
    return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& parent) {
      return parent.pid == stat->parent && parent.executable == child.executable &&
             parent.arguments == child.arguments;
    });
  };
  std::vector<std::int32_t> pids;
  for (const auto& candidate : candidates) {
    if (!forked(candidate)) pids.push_back(candidate.pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool asksForDebugging(const std::vector<std::string>& arguments) {
  return lastSwitch(arguments, "remote-debugging-port").has_value();
}

std::vector<std::int32_t> debuggedElsewhere(std::string_view app, const fs::path& home) {
  const Browser* browser = find(app);
  std::vector<std::int32_t> pids;
  if (!browser) return pids;
  forEachBrowserProgram([&](std::int32_t pid, const std::string& executable) {
    const auto installed = installOf(executable);
    if (!installed || installed->browser != browser) return;
    const auto words = arguments(pid);
    if (words.empty() || isHelper(words) || !asksForDebugging(words)) return;
    const auto folder = processDataFolder(app, pid, words, home);
    if (folder && !inside(*folder, home)) pids.push_back(pid);
  });
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::vector<std::string> runningApps(const fs::path& home) {
  std::vector<std::string> apps;
  forEachBrowserProgram([&](std::int32_t pid, const std::string& executable) {
    const auto words = arguments(pid);
    if (words.empty()) return;
    const auto app = appOf(executable, words, home, pid);
    if (app && std::find(apps.begin(), apps.end(), *app) == apps.end()) apps.push_back(*app);
  });
  return apps;
}

}  // namespace ostrel::BrowserInstall
