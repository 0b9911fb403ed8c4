/*
 * Finds two kinds of data that VS Code and its relatives keep in their user folders: the task
 * folders of certain AI extensions, and workspace storage whose project folder is gone. Both
 * scanners go through `editors` and ask `userFolders` where to look, so a new editor in that table
 * reaches both. Task folders become sessions and go through `items`; orphaned workspaces are
 * summed into one item per editor, built here.
 */
#include "CleanKit/Scanners/AISessions.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Scanners/FileURL.h"
#include "CleanKit/Scanners/Folders.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace ostrel::AISessions {
namespace {

// `id` is the extension's folder name below "globalStorage"; `name` is shown and, as a slug,
// starts the item id, so changing it changes ids.
struct TaskExtension {
  std::string_view id;
  std::string_view name;
};

constexpr std::array<TaskExtension, 3> taskExtensions = {{
    {"saoudrizwan.claude-dev", "Cline"},
    {"rooveterinaryinc.roo-cline", "Roo Code"},
    {"kilocode.kilo-code", "Kilo Code"},
}};

// The editor's user folders: below "~/Library/Application Support" there, below the config
// folder ("~/.config/Code/User") on Linux.
std::vector<std::string> userFolders(const Editor& editor, const ScanContext& ctx) {
  std::vector<std::string> folders;
  for (const std::string& base :
       {std::string("~/Library/Application Support/"), std::string("$XDG_CONFIG_HOME/")}) {
    std::string folder = FS::expand(base + std::string(editor.folder) + "/User", ctx.options.home);
    // Both bases may expand to the same folder; listing it twice would count its contents twice.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  }
  return folders;
}

// Whether a workspace storage entry positively names a local folder or file that is gone. A record
// there that cannot be read is told to `ctx.unread`.
bool orphaned(const std::string& entry, const ScanContext& ctx) {
  // Each doubt ends in false: an unreadable record, one that is no JSON object, or one without a
  // usable local path keeps the entry from being offered for deletion.
  const std::string recordFile = entry + "/workspace.json";
  const FileContents::Read file = FileContents::read(recordFile, FileContents::configLimit);
  if (const auto why = ctx.whyUnread(file.outcome, recordFile))
    ctx.unread(tr("%1$@; whether that workspace's folder is gone was not checked.", *why));
  if (!file.text) return false;
  const nlohmann::json record = JsonText::parse(*file.text);
  if (!record.is_object()) return false;
  auto value = record.find("folder");
  // "workspace" is looked at only when there is no "folder" key at all; a "folder" that is no text
  // ends the check.
  if (value == record.end()) value = record.find("workspace");
  if (value == record.end() || !value->is_string()) return false;
  const auto path = FileURL::path(value->get<std::string>());
  return path && Folders::gone(*path);
}

}  // namespace

// Makes one group for each pair of extension and editor that has a tasks folder, joining the tasks
// of both user folders, and then replaces the title, id and detail that `items` gave.
std::vector<CleanItem> editorTasks(const ScanContext& ctx) {
  std::vector<CleanItem> result;
  for (const Editor& editor : editors) {
    for (const TaskExtension& extension : taskExtensions) {
      std::vector<std::string> taskFolders;
      for (const std::string& user : userFolders(editor, ctx)) {
        const std::string tasks = user + "/globalStorage/" + std::string(extension.id) + "/tasks";
        if (FS::isDirectory(tasks)) taskFolders.push_back(tasks);
      }
      if (taskFolders.empty()) continue;
      SessionGroup group;
      group.label = std::string(extension.name) + " in " + std::string(editor.label);
      for (const std::string& tasks : taskFolders) {
        for (const std::string& task : FS::children(tasks)) {
          if (!FS::isDirectory(task)) continue;
          const TreeSize size = FS::size(task, true, nullptr);
          if (size.files < 1) continue;  // an empty task folder is no session
          // The task's path serves as its session id. Without a newest date the task counts as
          // used now, so it does not look old.
          group.sessions.push_back(
              SessionFile{task, {task}, size, size.newest.value_or(ctx.now), std::nullopt, false});
        }
      }
      const std::string prefix = slug(asciiLowercase(extension.name)) + "-tasks";
      for (CleanItem& item : items(std::string(extension.name), prefix, {group}, ctx)) {
        // The id is built from the editor's folder name and not its label: Cline in VS Code
        // Insiders gives "cline-tasks/code---insiders", as the space, hyphen and space each become
        // a hyphen.
        item.id = prefix + "/" + slug(asciiLowercase(editor.folder));
        // Only the last piece of the title from `items` is kept. The separator is 4 bytes in
        // UTF-8, two spaces and a two-byte dot, hence the 4 below; a title without it is kept
        // whole.
        const size_t lastPiece = item.title.rfind(" · ");
        item.title = tr("%1$@ tasks in %2$@", std::string(extension.name), std::string(editor.label)) +
                     " · " + (lastPiece == std::string::npos ? item.title : item.title.substr(lastPiece + 4));
        // With tasks in two user folders, only the first is shown here; the sessions still cover
        // both.
        item.detail = FS::tilde(taskFolders.front(), ctx.options.home);
        result.push_back(std::move(item));
      }
    }
  }
  return result;
}

// Gathers the orphaned entries of both user folders of an editor into a single item, which is
// marked for review because it holds chat history.
std::vector<CleanItem> editorWorkspaces(const ScanContext& ctx) {
  std::vector<CleanItem> result;
  for (const Editor& editor : editors) {
    std::vector<std::string> orphans;
    for (const std::string& user : userFolders(editor, ctx)) {
      for (const std::string& entry : FS::children(user + "/workspaceStorage")) {
        if (FS::isDirectory(entry) && orphaned(entry, ctx)) orphans.push_back(entry);
      }
    }
    if (orphans.empty()) continue;
    TreeSize total;
    for (const std::string& orphan : orphans) total = total + FS::size(orphan, true, nullptr);
    // Orphans that take no space would free nothing, so the editor gets no item.
    if (total.bytes <= 0) continue;
    const std::string program = editor.label == "VS Code" ? "Code" : std::string(editor.folder);
    CleanItem item;
    item.id = slug(asciiLowercase(editor.folder)) + "-orphan-workspaces";
    item.category = CleanCategory::aiSessions;
    item.title = tr("%1$@ data for deleted folders", std::string(editor.label)) + " · " +
                 trCount(static_cast<long long>(orphans.size()), "%1$@ workspace", "%1$@ workspaces");
    item.detail = tr("chat history and editor state of projects that no longer exist");
    item.safety = Safety::review;
    item.bytes = total.bytes;
    item.files = total.files;
    item.lastUsed = total.newest;
    // The move empties `orphans`, so the sizes and the count in the title have to be taken before
    // it.
    item.paths = std::move(orphans);
    // A running editor may still write to its storage, so the item is blocked and names the
    // program.
    if (const auto running = ctx.processes.running({program})) item.blocked = tr("%1$@ is running", *running);
    result.push_back(std::move(item));
  }
  return result;
}

}  // namespace ostrel::AISessions
