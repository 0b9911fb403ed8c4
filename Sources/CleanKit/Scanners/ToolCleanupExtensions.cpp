/*
 * Offers the extension folders an editor has marked as replaced in its ".obsolete" record, one
 * item per editor. The folders of one editor are pooled: each record is read and its names
 * checked, and those that still exist are measured together. A record that cannot be used skips
 * its own folder and leaves the others to go on.
 */
#include "CleanKit/Scanners/ToolCleanup.h"

#include "AgentCore/Files/FileContents.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Scanners/UsersWork.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ostrel::ToolCleanup {
namespace {

// `id` ends the item's identifier, `title` is the text handed to translation, and `programs` are
// the process names that block the item while one of them runs.
struct Editor {
  std::string_view id;
  std::string_view title;
  std::vector<std::string_view> folders;
  std::vector<std::string> programs;
};

const std::vector<Editor>& editors() {
  static const std::vector<Editor> table = {
      {"code",
       "VS Code replaced extensions",
       {"~/.vscode/extensions", "~/.vscode-insiders/extensions"},
       {"Code", "Electron"}},
      {"cursor", "Cursor replaced extensions", {"~/.cursor/extensions"}, {"Cursor"}},
      {"windsurf", "Windsurf replaced extensions", {"~/.windsurf/extensions"}, {"Windsurf"}},
  };
  return table;
}

// An extension folder's name as the record gives it. An empty name, one with "/" or a NUL byte,
// or one starting with "." would name the extensions folder itself or something outside it.
bool namesOneFolder(const std::string& key) {
  return !key.empty() && key.find('/') == std::string::npos && key.find('\0') == std::string::npos &&
         !key.starts_with(".");
}

}  // namespace

std::vector<CleanItem> obsoleteExtensions(const ScanContext& ctx) {
  std::vector<CleanItem> items;
  for (const Editor& editor : editors()) {
    std::vector<std::pair<std::string, std::string>> offered;  // (path, folder name)
    for (const std::string_view folder : editor.folders) {
      const std::string extensions = FS::expand(std::string(folder), ctx.options.home);
      const std::string obsolete = extensions + "/.obsolete";
      const auto file = FileContents::read(obsolete, FileContents::configLimit);
      // A failed read is reported when whyUnread gives a reason for it; with or without a report,
      // a file without text is skipped below.
      if (const auto why = ctx.whyUnread(file.outcome, obsolete))
        ctx.unread(tr("%1$@; no replaced extensions of that folder are offered.", *why));
      if (!file.text) continue;
      const nlohmann::json record = JsonText::parse(*file.text);
      if (!record.is_object()) continue;
      for (const auto& [key, value] : record.items()) {
        // An entry such as {"a.b-1.0.0": true} counts; a false or non-boolean value does not mark
        // the folder as replaced.
        if (!value.is_boolean() || !value.get<bool>() || !namesOneFolder(key)) continue;
        const std::string candidate = extensions + "/" + key;
        // The record may still name folders that are already gone.
        if (FS::isDirectory(candidate)) offered.emplace_back(candidate, key);
      }
    }
    std::sort(offered.begin(), offered.end());
    std::vector<std::string> paths;
    for (const auto& [path, name] : offered) paths.push_back(path);
    const TreeSize size = FS::size(paths, true);
    if (size.bytes < 1) continue;

    std::vector<std::string> names;
    for (const auto& [path, name] : offered) names.push_back(name);
    // The pairs are in path order, which groups names by extensions folder when an editor has two,
    // so the names need a sort of their own for the detail line.
    std::sort(names.begin(), names.end());
    CleanItem item;
    item.id = "editor-obsolete-extensions-" + std::string(editor.id);
    item.category = CleanCategory::devCaches;
    item.title = tr(editor.title);
    for (size_t i = 0; i < names.size() && i < 4; ++i) item.detail += (i > 0 ? ", " : "") + names[i];
    item.safety = Safety::safe;
    item.bytes = size.bytes;
    item.files = size.files;
    item.lastUsed = size.newest;
    item.paths = std::move(paths);
    item.note = tr("versions the editor already replaced with newer ones");
    // An extension ships its sources and notes at its top: only a document, a secret or an
    // environment file there is told apart as a user's.
    UsersWork::reviewUsersFiles(item, UsersWork::Top::packageSources);
    // The item stays in the list while the editor runs, with the reason it cannot be removed yet.
    if (const auto running = ctx.processes.running(editor.programs))
      item.blocked = tr("quit %1$@ first", *running);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace ostrel::ToolCleanup
