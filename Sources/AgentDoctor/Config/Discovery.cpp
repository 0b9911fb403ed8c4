// Configuration discovery: which agents exist, their settings files and every MCP server list.
//
//   ~/.claude/settings.json, settings.local.json   hooks, statusLine, enabledPlugins
//   ~/.claude.json                                  {"mcpServers": {…}, "projects": {"/p": {"mcpServers":
//   {…}}}}
//   ~/.codex/config.toml                            [mcp_servers.name] command = "…" args = […]
//   ~/.codex/hooks.json, ~/.cursor/mcp.json, ~/.gemini/settings.json
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentDoctor/Text/JsonMembers.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>

namespace ostrel {
namespace {

// Strings pass through unchanged, true and false become "1" and "0", and anything else becomes
// compact JSON text, so 8080 gives "8080" and null gives "null". The `replace` handler matters:
// with the default one, dump throws on a string that holds invalid UTF-8.
std::string textOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A missing key and a value that is not an object both give an empty map, so callers need no check
// of their own. Values go through textOf, so a number or boolean in "env" is kept as text instead
// of being dropped.
std::map<std::string, std::string> textMap(const nlohmann::json& object, const char* key) {
  std::map<std::string, std::string> result;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_object()) return result;
  for (const auto& [name, value] : found->items()) result[name] = textOf(value);
  return result;
}

}  // namespace

// `value` may be null, which callers pass when the key is absent; that and a non-object both mean
// no servers. Fields of an unexpected type are left at their defaults, so one odd field does not
// lose the whole server.
std::vector<MCPServer> ConfigChecks::jsonServers(const nlohmann::json* value, const std::string& agent,
                                                 const std::string& source) {
  std::vector<MCPServer> result;
  if (value == nullptr || !value->is_object()) return result;
  // nlohmann keeps object members sorted by key.
  for (const auto& [name, entry] : value->items()) {
    if (!entry.is_object()) continue;
    MCPServer server{name, agent, source};
    server.command = JsonMembers::string(entry, "command");
    // Taken whole or not at all: ["-y", 5] leaves args empty. The test for strings has to come
    // before the conversion, because nlohmann throws when it converts a number to std::string.
    if (const auto args = entry.find("args");
        args != entry.end() && args->is_array() &&
        std::all_of(args->begin(), args->end(), [](const auto& a) { return a.is_string(); })) {
      server.args = args->get<std::vector<std::string>>();
    }
    server.env = textMap(entry, "env");
    // The first of these keys that is present decides, even when its value is not a string:
    // {"url": 5, "httpUrl": "x"} leaves url unset, because the break is outside the string test.
    for (const char* key : {"url", "httpUrl", "serverUrl"}) {
      if (const auto found = entry.find(key); found != entry.end()) {
        if (found->is_string()) server.url = found->get<std::string>();
        break;
      }
    }
    server.headers = textMap(entry, "headers");
    // "disabled": true wins over "enabled". Otherwise "enabled" decides, so {"disabled": false,
    // "enabled": false} is disabled. Both comparisons are with JSON booleans; the string "true" or
    // the number 1 does not match.
    if (const auto disabled = entry.find("disabled"); disabled != entry.end() && *disabled == true) {
      server.disabled = true;
    } else if (const auto enabled = entry.find("enabled"); enabled != entry.end()) {
      server.disabled = *enabled == false;
    }
    result.push_back(std::move(server));
  }
  return result;
}

// Splits at dots outside double quotes and drops the quotes: docs.env gives "docs" and "env",
// while "a.b".env gives "a.b" and "env". The result has at least one component, even for empty
// text, and tomlServers relies on that when it takes path[0].
std::vector<std::string> ConfigChecks::tomlKeyPath(const std::string& text) {
  std::vector<std::string> components;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '.' && !quoted) {
      components.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next component
      // is collected.
      current.clear();
    } else {
      current += c;
    }
  }
  components.push_back(std::move(current));
  return components;
}

// Returns the text between the opening quote and the next quote of the same kind, ignoring what
// follows: "npx" # note gives npx. An unquoted or unclosed value gives nullopt, which lets callers
// choose between leaving a field unset and keeping the raw text.
std::optional<std::string> ConfigChecks::tomlString(const std::string& value) {
  if (value.empty() || (value[0] != '"' && value[0] != '\'')) return std::nullopt;
  const std::size_t end = value.find(value[0], 1);
  if (end == std::string::npos) return std::nullopt;
  return value.substr(1, end - 1);
}

// Collects the quoted strings of a one-line array and passes over whatever stands between them:
// ["-y", 'docs'] # note gives -y and docs. A string still open at the end of the text is dropped.
std::vector<std::string> ConfigChecks::tomlArray(const std::string& value) {
  std::vector<std::string> result;
  if (value.empty() || value[0] != '[') return result;
  // Zero means outside a string; otherwise this is the quote that must close it. A bracket or the
  // other kind of quote inside a string is therefore ordinary content.
  char quote = 0;
  std::string current;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (quote != 0) {
      if (c == quote) {
        result.push_back(std::move(current));
        current.clear();
        quote = 0;
      } else {
        current += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ']') {
      break;
    }
  }
  return result;
}

// Reads the text line by line, with `current` (the server) and `table` (its subtable, if any)
// remembering the last header. Lines under any other header are ignored.
std::vector<MCPServer> ConfigChecks::tomlServers(const std::string& text, const std::string& source) {
  std::map<std::string, MCPServer> byName;
  // The map sorts by name, so the order of first appearance is kept separately for the result.
  std::vector<std::string> order;
  std::optional<std::string> current;
  std::optional<std::string> table;
  std::size_t at = 0;
  // `<=` lets a last line without a newline be read, and empty text pass through once as an empty
  // line. `at` then becomes size + 1, which ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line(Strings::trimBlanks(std::string_view(text).substr(at, end - at)));
    at = end + 1;
    if (line.starts_with('[')) {
      std::string_view header = line;
      while (!header.empty() && (header.front() == '[' || header.front() == ']' || header.front() == ' '))
        header.remove_prefix(1);
      while (!header.empty() && (header.back() == '[' || header.back() == ']' || header.back() == ' '))
        header.remove_suffix(1);
      // Both are reset at each header, before the prefix test. Without that, the keys of an
      // unrelated table would be written into the server above it.
      current.reset();
      table.reset();
      constexpr std::string_view prefix = "mcp_servers.";
      if (!header.starts_with(prefix)) continue;
      const auto path = tomlKeyPath(std::string(header.substr(prefix.size())));
      // [mcp_servers.docs] gives server docs and no table; [mcp_servers.docs.env] gives server
      // docs and table env.
      current = path[0];
      if (path.size() > 1) table = path[1];
      // A server is created by whichever of its headers comes first, so a subtable may precede the
      // main table. Later headers add to the same entry.
      if (!byName.contains(*current)) {
        byName.emplace(*current, MCPServer{*current, "codex", source});
        order.push_back(*current);
      }
      continue;
    }
    if (!current || line.starts_with('#')) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string_view key = Strings::trimBlanks(std::string_view(line).substr(0, equals));
    while (!key.empty() && key.front() == '"') key.remove_prefix(1);
    while (!key.empty() && key.back() == '"') key.remove_suffix(1);
    const std::string value(Strings::trimBlanks(std::string_view(line).substr(equals + 1)));
    // Cannot throw: `current` is set only at a header, which also makes sure that the entry
    // exists.
    MCPServer& server = byName.at(*current);
    if (!table) {
      if (key == "command") {
        server.command = tomlString(value);
      } else if (key == "url") {
        server.url = tomlString(value);
      } else if (key == "args") {
        server.args = tomlArray(value);
      } else if (key == "enabled") {
        // A prefix test, so that a comment after the value does not hide false. Any other value
        // leaves the server enabled.
        server.disabled = value.starts_with("false");
      } else if (key == "bearer_token") {
        // The token is stored with the headers under its own key name. A value that is not a
        // quoted string removes an earlier one instead of leaving it in place.
        if (auto token = tomlString(value))
          server.headers["bearer_token"] = *token;
        else
          server.headers.erase("bearer_token");
      }
    } else if (*table == "env") {
      // An unquoted value is kept as written: PORT = 8080 gives "8080".
      server.env[std::string(key)] = tomlString(value).value_or(value);
    } else if (*table == "http_headers" || *table == "headers") {
      server.headers[std::string(key)] = tomlString(value).value_or(value);
    }
  }
  std::vector<MCPServer> result;
  for (const auto& name : order) result.push_back(byName.at(name));
  return result;
}

// Gathers from all sources first and checks the servers at the end. Cancellation is tested between
// the stages; an early return keeps what was found so far but leaves the later stages, including
// the server count, undone.
void ConfigChecks::runAll() {
  if (env.cancelled()) return;
  const std::string& home = env.home;
  for (const auto& [folder, agent] :
       {std::pair{".claude", "claude"}, {".codex", "codex"}, {".cursor", "cursor"}, {".gemini", "gemini"}}) {
    if (exists(home + "/" + folder)) inventory.agents.emplace_back(agent);
  }

  // Collects the top-level keys of both settings files for the plugin check below. Hooks and
  // status lines are instead checked file by file, since their findings and repairs name the file
  // they came from.
  nlohmann::json merged = nlohmann::json::object();
  for (const char* name : {"settings.json", "settings.local.json"}) {
    if (env.cancelled()) return;
    const std::string file = home + "/.claude/" + name;
    if (!exists(file)) continue;
    const FileRead settings = read(file, FileContents::configLimit);
    if (settings.unread) {
      unreadFile(Area::hooks, "claude", file,
                 tr("%1$@; its hooks, status line and enabled plugins were not checked", *settings.unread));
      continue;
    }
    const auto object = jsonOf(settings.text);
    if (!object) {
      add(Finding::make(Severity::error, Area::hooks, "claude", name,
                        tr("settings file is not valid JSON; Claude Code ignores all of it"),
                        tr("fix the syntax in %1$@", display(file)), display(file)));
      continue;
    }
    const auto hooks = object->find("hooks");
    // Passes the absolute path, not the displayed one, because the removal step built from it
    // needs a real path. The empty variables mark these as hooks of a settings file, for which
    // checkHooks offers removal.
    checkHooks(hooks == object->end() ? nullptr : &*hooks, "claude", file, {});
    if (const auto status = object->find("statusLine"); status != object->end() && status->is_object()) {
      checkStatusLine(*status, file);
    }
    // Replaces whole values: an enabledPlugins in settings.local.json takes the place of the one
    // in settings.json, with no merging inside it.
    for (const auto& [key, value] : object->items()) merged[key] = value;
  }

  if (env.cancelled()) return;
  const std::string claudeJson = home + "/.claude.json";
  const FileRead record = read(claudeJson, FileContents::recordLimit);
  if (record.unread) {
    unreadFile(Area::mcp, "claude", claudeJson, tr("%1$@; its MCP servers were not checked", *record.unread));
  } else if (const auto problem =
                 record.text ? jsonProblem(*record.text, display(claudeJson)) : std::nullopt) {
    unreadFile(Area::mcp, "claude", claudeJson, tr("%1$@; its MCP servers were not checked", *problem));
  }
  if (const auto object = jsonOf(record.text)) {
    const auto top = object->find("mcpServers");
    for (auto& server : jsonServers(top == object->end() ? nullptr : &*top, "claude", display(claudeJson))) {
      servers.push_back(std::move(server));
    }
    // Each project has its own server list. The project's key is stored in the server, so the same
    // name under two projects gives two entries that can be told apart.
    if (const auto projects = object->find("projects"); projects != object->end() && projects->is_object()) {
      for (const auto& [project, value] : projects->items()) {
        if (env.cancelled()) return;
        if (!value.is_object()) continue;
        const auto list = value.find("mcpServers");
        for (auto& server :
             jsonServers(list == value.end() ? nullptr : &*list, "claude", display(claudeJson))) {
          server.project = project;
          servers.push_back(std::move(server));
        }
      }
    }
  }

  if (env.cancelled()) return;
  // Must come after both settings files are merged; a missing or mistyped enabledPlugins counts as
  // an empty object.
  const auto enabled = merged.find("enabledPlugins");
  checkPlugins(enabled != merged.end() && enabled->is_object() ? *enabled : nlohmann::json::object());
  // Ends the scope of the last plugin item, so that the checks below do not run with it as the
  // current item.
  currentItem.reset();
  if (env.cancelled()) return;

  const std::string toml = home + "/.codex/config.toml";
  const FileRead config = read(toml, FileContents::configLimit);
  if (config.unread) {
    unreadFile(Area::mcp, "codex", toml, tr("%1$@; its MCP servers were not checked", *config.unread));
  }
  if (config.text) {
    for (auto& server : tomlServers(*config.text, display(toml))) servers.push_back(std::move(server));
  }
  const std::string codexHooks = home + "/.codex/hooks.json";
  // The existence test comes first because the last branch reports anything that yields no JSON as
  // an invalid file.
  if (!env.cancelled() && exists(codexHooks)) {
    const FileRead hooksFile = read(codexHooks, FileContents::configLimit);
    if (hooksFile.unread) {
      unreadFile(Area::hooks, "codex", codexHooks, tr("%1$@; its hooks were not checked", *hooksFile.unread));
    } else if (const auto object = jsonOf(hooksFile.text)) {
      const auto hooks = object->find("hooks");
      checkHooks(hooks == object->end() ? nullptr : &*hooks, "codex", codexHooks, {});
    } else {
      add(Finding::make(Severity::error, Area::hooks, "codex", "hooks.json",
                        tr("hooks file is not valid JSON"), std::nullopt, display(codexHooks)));
    }
  }
  if (env.cancelled()) return;

  const std::string cursor = home + "/.cursor/mcp.json";
  const FileRead cursorServers = read(cursor, FileContents::configLimit);
  if (cursorServers.unread) {
    unreadFile(Area::mcp, "cursor", cursor,
               tr("%1$@; its MCP servers were not checked", *cursorServers.unread));
  } else if (const auto problem =
                 cursorServers.text ? jsonProblem(*cursorServers.text, display(cursor)) : std::nullopt) {
    unreadFile(Area::mcp, "cursor", cursor, tr("%1$@; its MCP servers were not checked", *problem));
  }
  if (const auto object = jsonOf(cursorServers.text)) {
    const auto list = object->find("mcpServers");
    for (auto& server : jsonServers(list == object->end() ? nullptr : &*list, "cursor", display(cursor))) {
      servers.push_back(std::move(server));
    }
  }
  // One file holds both Gemini's servers and its hooks, so a single read serves both, and a
  // failure is reported once for the two.
  const std::string gemini = home + "/.gemini/settings.json";
  const FileRead geminiSettings = read(gemini, FileContents::configLimit);
  if (geminiSettings.unread) {
    unreadFile(Area::mcp, "gemini", gemini,
               tr("%1$@; its MCP servers and hooks were not checked", *geminiSettings.unread));
  } else if (const auto problem =
                 geminiSettings.text ? jsonProblem(*geminiSettings.text, display(gemini)) : std::nullopt) {
    unreadFile(Area::mcp, "gemini", gemini, tr("%1$@; its MCP servers and hooks were not checked", *problem));
  }
  if (const auto object = jsonOf(geminiSettings.text)) {
    const auto list = object->find("mcpServers");
    for (auto& server : jsonServers(list == object->end() ? nullptr : &*list, "gemini", display(gemini))) {
      servers.push_back(std::move(server));
    }
    const auto hooks = object->find("hooks");
    checkHooks(hooks == object->end() ? nullptr : &*hooks, "gemini", gemini, {});
  }

  // Iterates over a copy: checkServer is a member and can reach `servers`, and a change to that
  // vector during the loop would invalidate its references.
  const auto found = servers;
  for (const MCPServer& server : found) {
    if (env.cancelled()) return;
    checkServer(server);
  }
  // Counts enabled servers only, although disabled ones were passed to checkServer as well.
  inventory.mcpServers =
      std::count_if(servers.begin(), servers.end(), [](const MCPServer& s) { return !s.disabled; });
  checkSkills();
  currentItem.reset();
}

}  // namespace ostrel
