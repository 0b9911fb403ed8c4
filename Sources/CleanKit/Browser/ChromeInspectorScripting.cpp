// Scripting the browser: running scripts, quoting values into them, reading the tab list.
#include "CleanKit/Browser/ChromeInspector.h"

#include "AgentCore/Commands/CommandRunner.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "CleanKit/Shell/Shell.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Browser/ScriptingPatience.h"
#include "Platform/Process/ProgramFolder.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <charconv>
#include <cmath>

namespace ostrel::ChromeInspector {
namespace {

// A script's bound on a user's machine; a run that is many times slower widens it
// (ScriptingPatience).
constexpr double scriptTimeout = 15;
constexpr std::int64_t scriptOutputLimit = 1'048'576;

// A whole number of the tab-list output, when it fits: a JSON integer, a number whose fraction is
// cut off, or a text of an optional sign and decimal digits (window ids only).
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value, bool textAllowed) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (!textAllowed || !value.is_string()) return std::nullopt;
  return ChromeInspector::wholeNumber(value.get_ref<const std::string&>());
}

bool isArrayOfArrays(const nlohmann::json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value) {
    if (!element.is_array()) return false;
  }
  return true;
}

std::optional<std::string> textAt(const nlohmann::json& list, std::size_t index) {
  if (index >= list.size() || !list[index].is_string()) return std::nullopt;
  return list[index].get<std::string>();
}

}  // namespace

std::filesystem::path osascriptPath() {
  return ProgramFolder::tool("osascript", "OSTREL_OSASCRIPT", SystemPaths::system("/usr/bin/osascript"));
}

std::optional<std::string> osascript(const std::string& script, const CancelCheck& cancelled) {
  const auto result = CommandRunner::run(
      osascriptPath().string(), {"-l", "JavaScript", "-e", script}, std::nullopt, std::nullopt,
      ScriptingPatience::atLeast(scriptTimeout), scriptOutputLimit, false,
      cancelled ? cancelled : [] { return false; });
  if (result.status != 0 || result.timedOut || result.cancelled || result.truncated) return std::nullopt;
  return Shell::trimmed(result.output);
}

std::string jsString(std::string_view text) {
  // The JSON text of a one-element array, brackets dropped; invalid UTF-8 is repaired.
  std::string json = nlohmann::json::array({std::string(text)})
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // JSON leaves the line and paragraph separators raw; older script engines end a string there.
  for (const auto& [raw, escaped] : {std::pair{"\u2028", "\\u2028"}, std::pair{"\u2029", "\\u2029"}}) {
    for (auto at = json.find(raw); at != std::string::npos; at = json.find(raw, at))
      json.replace(at, 3, escaped);
  }
  return json.substr(1, json.size() - 2);
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isInternal(std::string_view address) {
  for (std::string_view prefix : {"chrome:", "chrome-untrusted:", "devtools:", "edge:", "brave:", "about:"}) {
    if (address.starts_with(prefix)) return true;
  }
  return false;
}

std::optional<std::vector<Tab>> parseTabs(const std::string& output,
                                          const std::optional<ProcessIdentity>& process) {
  const auto json = JsonText::parse(output);
  if (!isArrayOfArrays(json)) return std::nullopt;
  std::vector<Tab> tabs;
  for (const auto& window : json) {
    if (window.size() != 3) return std::nullopt;
    const auto id = wholeNumber(window[0], true);
    if (!id || !isArrayOfArrays(window[2])) return std::nullopt;
    const auto& entries = window[2];
    const auto count = static_cast<std::int64_t>(entries.size());
    // Compared as a number first, so no value from the browser is converted out of range.
    std::optional<std::int64_t> activeIndex;
    if (window[1].is_number()) {
      const double position = std::trunc(window[1].get<double>());
      if (position >= 1 && position <= static_cast<double>(count))
        activeIndex = static_cast<std::int64_t>(position);
    }
    for (std::int64_t j = 0; j < count; ++j) {
      const auto& entry = entries[static_cast<std::size_t>(j)];
      Tab tab;
      tab.window = *id;
      tab.index = j + 1;
      // A fourth value is the tab's place in the strip as the browser tells it; anything but a
      // whole number from 1 up means it does not, and the tab has no place (0).
      if (entry.size() >= 4) {
        const auto& place = entry[3];
        const bool whole = place.is_number() && std::trunc(place.get<double>()) == place.get<double>() &&
                           place.get<double>() >= 1 && place.get<double>() <= 9007199254740992.0;
        tab.index = whole ? static_cast<std::int64_t>(place.get<double>()) : 0;
      }
      tab.url = textAt(entry, 0).value_or("");
      tab.title = textAt(entry, 1).value_or("");
      tab.browserID = textAt(entry, 2);
      if (activeIndex) tab.active = j + 1 == *activeIndex;
      tab.browserProcess = process;
      tabs.push_back(std::move(tab));
    }
  }
  return tabs;
}

bool close(const std::string& url, const std::optional<std::string>& title, const std::string& app) {
  const std::string script = "const app = Application(" + jsString(app) +
                             ");\n"
                             "let hits = [];\n"
                             "for (const w of app.windows()) for (const t of w.tabs()) if (t.url() === " +
                             jsString(url) +
                             ") hits.push(t);\n"
                             "const exact = hits.filter(t => t.title() === " +
                             jsString(title.value_or("")) +
                             ");\n"
                             "const pick = (exact.length ? exact : hits).pop();\n"
                             "if (pick) { pick.close(); 'closed' } else { 'none' }";
  return osascript(script) == "closed";
}

std::optional<ProcessIdentity> browserIdentity(const std::string& app) {
  const auto home = SystemPaths::home();
  std::optional<ProcessIdentity> found;
  int matches = 0;
  for (const auto& process : ProcessTable::usage(realUserId())) {
    const auto path = ProcessTable::pidPath(process.pid);
    if (!path ||
        !BrowserInstall::isMainProcess(app, *path, ProcessTable::arguments(process.pid), home, process.pid))
      continue;
    if (auto identity = ProcessTable::identity(process.pid)) {
      found = std::move(identity);
      ++matches;
    }
  }
  return matches == 1 ? found : std::nullopt;
}

std::optional<std::vector<Tab>> tabs(const std::string& app, const CancelCheck& cancelled) {
  const auto before = browserIdentity(app);
  const std::string script =
      "let app = null;\n"
      "try { app = Application(" +
      jsString(app) +
      "); } catch (e) {}\n"
      "if (!app || !app.running()) { '[]' } else {\n"
      "  JSON.stringify(app.windows().map(w => {\n"
      "    let active = null; try { active = w.activeTabIndex(); } catch(e) {}\n"
      "    return [w.id(), active, w.tabs().map(t => {\n"
      "      let id = null; try { const value = t.id(); if (value !== null && typeof value !== 'undefined') "
      "id = "
      "String(value); } catch(e) {}\n"
      "      let place; try { place = t.index(); } catch(e) {}\n"
      "      const entry = [t.url(), t.title(), id]; if (place !== undefined) entry.push(place);\n"
      "      return entry;\n"
      "    })];\n"
      "  }));\n"
      "}";
  const auto output = osascript(script, cancelled);
  if (!output) return std::nullopt;
  // A browser that started, quit or was replaced while it was listed gives no list.
  if (browserIdentity(app) != before) return std::nullopt;
  return parseTabs(*output, before);
}

}  // namespace ostrel::ChromeInspector
