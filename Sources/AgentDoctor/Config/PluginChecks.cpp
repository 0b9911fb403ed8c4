// Claude Code's plugins:
//
//   ~/.claude/plugins/installed_plugins.json  {"plugins": {"fmt@tools": [{"installPath": "…", "scope":
//   "user"}]}}
//   ~/.claude/plugins/known_marketplaces.json {"tools": {…}}
//   <installPath>/.claude-plugin/plugin.json, hooks/hooks.json, .mcp.json, skills/
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentDoctor/Text/JsonMembers.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"

#include <set>

namespace ostrel {
namespace {

// "Remove from settings" edits every settings file whose enabledPlugins names the plugin: the
// local file's list replaces the main one's, so editing only ~/.claude/settings.json would leave
// a plugin enabled there switched on while reporting success.
void offerSettingsRemoval(ConfigChecks& checks, const std::string& item, const std::string& id) {
  // One RemoveJSONKey step is collected for each settings file that names the plugin, and shown
  // gathers the same files for the text. With fmt@tools listed in both files, a single offer
  // carries two steps.
  std::vector<Step> steps;
  std::vector<std::string> shown;
  for (const char* name : {"settings.json", "settings.local.json"}) {
    const std::string file = checks.env.home + "/.claude/" + name;
    const auto object = checks.readJSON(file);
    // A settings file that yields no JSON is passed over, so the other one can still be edited.
    if (!object) continue;
    const auto list = object->find("enabledPlugins");
    // The key's presence is what counts here, not its value: an entry set to false is removed as
    // well.
    if (list == object->end() || !list->is_object() || !list->contains(id)) continue;
    steps.push_back(Step::RemoveJSONKey{file, {"enabledPlugins", id}, checks.asRead(file)});
    shown.push_back(checks.display(file));
  }
  // With no file naming the plugin there is nothing to remove, and the item gets no such offer.
  if (steps.empty()) return;
  // The first text names the main settings file outright, so it is used only when that file is the
  // sole one to be edited.
  const std::string summary =
      shown.size() == 1 && shown[0] == "~/.claude/settings.json"
          ? tr("Removes %1$@ from enabledPlugins in ~/.claude/settings.json. The file is backed up first.",
               id)
          : tr("Removes %1$@ from enabledPlugins in %2$@. The files are backed up first.", id,
               Strings::join(shown, ", "));
  checks.offer(item, ActionKind::uninstall, tr("Remove from settings"), summary, std::move(steps), true,
               true);
}

// A plugin is on only when its entry is the JSON boolean true. A missing entry, false, or a string
// such as "true" counts as off, and checking is_boolean before get keeps the conversion from
// throwing.
bool isEnabled(const nlohmann::json& enabled, const std::string& id) {
  const auto found = enabled.find(id);
  return found != enabled.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

// Reads the install records first, then compares them both ways: enabled ids against the records,
// and records against the disk. For enabled plugins it also appends to servers and skillDirs.
// checkSkills reads skillDirs, so this has to run before it for plugin skills to be seen. The
// enabled argument is the enabledPlugins object, from id to boolean.
void ConfigChecks::checkPlugins(const nlohmann::json& enabled) {
  if (env.cancelled()) return;
  const std::string pluginsFolder = env.home + "/.claude/plugins";
  const std::string installedFile = pluginsFolder + "/installed_plugins.json";
  // Without the registry nothing below runs, so the enabled ids are not reported as "not
  // installed" either.
  if (!exists(installedFile)) return;
  const std::string installedShown = display(installedFile);
  const FileRead registry = read(installedFile, FileContents::configLimit);
  // A file that could not be read is reported apart from one with bad JSON, and ends the check:
  // with no records, each enabled plugin would look uninstalled.
  if (registry.unread) {
    unreadFile(Area::plugins, "claude", installedFile,
               tr("%1$@; the installed plugins were not checked", *registry.unread));
    return;
  }
  const auto installed = jsonOf(registry.text, true);
  const auto finding = [&](Severity severity, const std::string& subject, const std::string& message,
                           const std::optional<std::string>& fix, const std::string& source) {
    add(Finding::make(severity, Area::plugins, "claude", subject, message, fix, source));
  };
  if (!installed || !installed->is_object()) {
    finding(Severity::error, "installed_plugins.json", tr("plugin manifest is not valid JSON"), std::nullopt,
            installedShown);
    return;
  }

  // The registry is flattened to one record per installation. An id installed for the user and for
  // one project gives two records with the same id.
  std::vector<InstalledPlugin> records;
  if (const auto plugins = installed->find("plugins"); plugins != installed->end() && plugins->is_object()) {
    for (const auto& [id, list] : plugins->items()) {
      if (env.cancelled()) return;
      // One element that is not an object drops the plugin's whole list, so JsonMembers::string is
      // called on objects only.
      if (!list.is_array() ||
          !std::all_of(list.begin(), list.end(), [](const auto& r) { return r.is_object(); })) {
        continue;
      }
      for (const auto& record : list) {
        const auto installPath = JsonMembers::string(record, "installPath");
        // A record without an installPath is not kept. If it was the id's only record, the loop
        // over enabled ids below treats that plugin as not installed.
        if (!installPath) continue;
        records.push_back(InstalledPlugin{id, *installPath,
                                          JsonMembers::string(record, "scope").value_or("user"),
                                          JsonMembers::string(record, "projectPath")});
      }
    }
  }

  // The set stays empty when the marketplace file can't be read or parsed, and the marketplace
  // check below is skipped for an empty set. Otherwise one unusable file would produce a warning
  // for each enabled plugin.
  std::set<std::string> marketplaces;
  const std::string knownFile = pluginsFolder + "/known_marketplaces.json";
  const FileRead known = read(knownFile, FileContents::configLimit);
  if (known.unread) {
    unreadFile(Area::plugins, "claude", knownFile,
               tr("%1$@; whether the plugins' marketplaces are registered was not checked", *known.unread));
  } else if (const auto object = jsonOf(known.text)) {
    for (const auto& [name, value] : object->items()) marketplaces.insert(name);
  }

  // A set, because the inventory counts plugins and not installations: an enabled id with a user
  // record and two project records adds one. Enabled ids with no record are not counted.
  std::set<std::string> enabledIds;
  for (const auto& record : records) {
    if (isEnabled(enabled, record.id)) enabledIds.insert(record.id);
  }
  inventory.plugins = static_cast<int64_t>(enabledIds.size());

  // Runs parallel to records: recordItems[n] is the item of records[n]. Both loops below index it
  // that way, so neither vector may be reordered or filtered on its own.
  std::vector<std::string> recordItems;
  for (const auto& record : records) {
    const std::string name =
        record.projectPath ? record.id + " (" + display(*record.projectPath) + ")" : record.id;
    // The project path is part of the key, so two installations of one id in different projects
    // stay separate items. The user installation has an empty last part, as in
    // "plugins|fmt@tools|".
    recordItems.push_back(registerItem("plugins|" + record.id + "|" + record.projectPath.value_or(""),
                                       Area::plugins, "claude", name, display(record.installPath),
                                       installedShown, isEnabled(enabled, record.id)));
  }

  const std::string settingsShown = "~/.claude/settings.json";
  for (const auto& entry : enabled.items()) {
    const std::string id = entry.key();
    if (!entry.value().is_boolean() || !entry.value().get<bool>()) continue;
    if (env.cancelled()) return;
    // Finds the first record with this id. When there are several, the marketplace finding below
    // goes to that first one's item.
    const auto record =
        std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == id; });
    if (record != records.end()) {
      // The iterator's distance from the start is the record's index, which is also its place in
      // recordItems.
      currentItem = recordItems[static_cast<std::size_t>(record - records.begin())];
    } else {
      // An enabled plugin without a record has no item yet, so one is registered to carry the
      // offers and the finding. Its key has the form of a user installation's key.
      const std::string item = registerItem("plugins|" + id + "|", Area::plugins, "claude", id,
                                            tr("enabled, not installed"), settingsShown);
      // Installing needs the claude program, so it is offered only if that resolves. Removal from
      // the settings edits files and is offered either way.
      if (const auto claude = env.resolve("claude")) {
        offer(item, ActionKind::fix, tr("Install"), tr("Installs %1$@ with Claude Code.", id),
              {Step::Run{*claude, {"plugin", "install", id}}}, false, true);
      }
      offerSettingsRemoval(*this, item, id);
      finding(Severity::warning, id,
              tr("enabled in settings but not installed; its skills, hooks and MCP servers are missing"),
              tr("install it, or remove it from enabledPlugins"), settingsShown);
    }
    // The marketplace is what follows the last "@": "fmt@tools" gives "tools". An id without "@"
    // names no marketplace and is not checked.
    if (const auto at = id.rfind('@'); at != std::string::npos && !marketplaces.empty()) {
      const std::string marketplace = id.substr(at + 1);
      if (!marketplaces.contains(marketplace)) {
        finding(Severity::warning, id,
                tr("marketplace '%1$@' is not registered, so the plugin can't be updated", marketplace),
                tr("claude plugin marketplace add <source of %1$@>", marketplace),
                "~/.claude/plugins/known_marketplaces.json");
      }
    }
  }

  // Install folders already looked into. Two records may share one folder, and its hooks, servers
  // and skills must be collected once.
  std::set<std::string> examined;
  for (std::size_t n = 0; n < records.size(); ++n) {
    if (env.cancelled()) return;
    const InstalledPlugin& record = records[n];
    const bool on = isEnabled(enabled, record.id);
    currentItem = recordItems[n];
    // Offers attach to currentItem, so it is set first. They come before the presence checks
    // because a plugin whose folder is missing still needs its Reinstall offer.
    offerPlugin(record, on);
    const std::string label =
        record.projectPath ? record.id + " (project " + display(*record.projectPath) + ")" : record.id;
    // A project or install folder on a share that is not answered is neither gone nor looked into.
    const Presence project = record.projectPath ? presence(*record.projectPath, Area::plugins) : Presence::there;
    // When the project folder is away, the install folder is not asked about at all, and the
    // record is treated as away.
    const Presence install = project == Presence::away ? project : presence(record.installPath, Area::plugins);
    if (install == Presence::away) {
      currentItem.reset();
      continue;
    }
    // The missing project is tested before the missing install folder, so a record left over from
    // a deleted project gives one mild finding and no advice to reinstall.
    if (project == Presence::missing) {
      finding(Severity::info, label, tr("installed for a project directory that no longer exists"),
              tr("delete its entry from ~/.claude/plugins/installed_plugins.json"), installedShown);
      continue;
    }
    if (install == Presence::missing) {
      // A missing folder is an error for an enabled plugin, which should load, and a warning for
      // one that is switched off.
      finding(on ? Severity::error : Severity::warning, label,
              tr("install directory %1$@ is missing; the plugin can't load", display(record.installPath)),
              tr("reinstall it"), installedShown);
      continue;
    }
    // The order of the two tests matters: a plugin that is off stops at the first one and does not
    // mark its folder as examined. From here on only enabled plugins with an existing folder are
    // handled.
    if (!on || !examined.insert(record.installPath).second) continue;
    // A plugin's file that is there but cannot be read is said so, not taken for bad JSON.
    const auto unreadPluginFile = [&](const std::string& file, const std::string& message) {
      finding(Severity::warning, record.id, message, std::nullopt, display(file));
    };
    const std::string manifest = record.installPath + "/.claude-plugin/plugin.json";
    // A plugin without a manifest is accepted silently; only one that is there but unreadable or
    // malformed is reported.
    if (exists(manifest)) {
      const FileRead file = read(manifest, FileContents::configLimit);
      if (file.unread) {
        unreadPluginFile(manifest, tr("%1$@; its manifest was not checked", *file.unread));
      } else if (!jsonOf(file.text, true)) {
        finding(Severity::error, record.id, tr("plugin.json is not valid JSON"), std::nullopt,
                display(manifest));
      }
    }
    // Commands in a plugin's files may refer to its own folder through this variable. Without it
    // they would keep a "$" after expansion and could not be looked up.
    const Vars vars{{"CLAUDE_PLUGIN_ROOT", record.installPath}};
    const std::string hooksFile = record.installPath + "/hooks/hooks.json";
    if (exists(hooksFile)) {
      const FileRead file = read(hooksFile, FileContents::configLimit);
      if (file.unread) {
        unreadPluginFile(hooksFile, tr("%1$@; its hooks were not checked", *file.unread));
      } else if (const auto hooks = jsonOf(file.text)) {
        const auto list = hooks->find("hooks");
        // checkHooks is still called when the file has no "hooks" member, with a null pointer in
        // place of the list.
        checkHooks(list == hooks->end() ? nullptr : &*list, "claude", hooksFile, vars);
      } else {
        finding(Severity::error, record.id, tr("hooks/hooks.json is not valid JSON"), std::nullopt,
                display(hooksFile));
      }
    }
    const std::string serversFile = record.installPath + "/.mcp.json";
    const FileRead serverList = read(serversFile, FileContents::configLimit);
    if (serverList.unread)
      unreadPluginFile(serversFile, tr("%1$@; its MCP servers were not checked", *serverList.unread));
    if (const auto mcp = jsonOf(serverList.text)) {
      const auto list = mcp->find("mcpServers");
      // Both shapes of the file are accepted: servers under "mcpServers", or the whole object as
      // the server map when that member is absent.
      for (auto& server : jsonServers(list == mcp->end() ? &*mcp : &*list, "claude", display(serversFile))) {
        // The plugin's folder is known only here. checkServer later expands with no variables and
        // skips the lookup of a command that still holds a "$", so the command has to be expanded
        // now.
        if (server.command) server.command = env.expand(*server.command, vars);
        servers.push_back(std::move(server));
      }
    }
    // The agent "plugin" has meaning in checkSkills: such skills get no removal offer, and they
    // take no part in the search for shared names, which looks at Claude and Codex.
    skillDirs.push_back(SkillDir{record.installPath + "/skills", "plugin", "plugin " + record.id});
    currentItem.reset();
  }
}

// Offers what Claude Code's own command can do for one record. The caller sets currentItem first,
// and reinstalling depends on the state of the disk, disabling on the settings.
void ConfigChecks::offerPlugin(const InstalledPlugin& plugin, bool enabled) {
  const auto claude = env.resolve("claude");
  if (!claude) return;
  // The commands run inside the project folder, so nothing is offered when that folder does not
  // exist. A user installation has no project and leaves the working folder unset.
  if (plugin.projectPath && !exists(*plugin.projectPath)) return;
  const auto cwd = plugin.projectPath;
  if (missing(plugin.installPath)) {
    offer(currentItem, ActionKind::fix, tr("Reinstall"),
          tr("Installs %1$@ again with Claude Code.", plugin.id),
          {Step::Run{*claude, {"plugin", "install", plugin.id}, cwd}}, false, true);
  }
  if (enabled) {
    // The record's scope is passed on, so that the command acts on this installation and not on
    // one of the same plugin in another scope.
    offer(
        currentItem, ActionKind::disable, tr("Disable"),
        tr("Turns %1$@ off without removing it. Its skills, hooks and MCP servers stop loading.", plugin.id),
        {Step::Run{*claude, {"plugin", "disable", plugin.id, "-s", plugin.scope}, cwd}}, false, true);
  }
  // Uninstalling is offered whether the plugin is on or off, and also when its folder is missing.
  offer(currentItem, ActionKind::uninstall, tr("Uninstall"),
        tr("Runs Claude Code's own command to uninstall %1$@.", plugin.id),
        {Step::Run{*claude, {"plugin", "uninstall", plugin.id, "-s", plugin.scope}, cwd}}, true, true);
}

}  // namespace ostrel
