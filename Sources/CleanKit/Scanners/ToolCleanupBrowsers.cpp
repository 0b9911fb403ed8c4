/*
 * Finds browser versions left beside the one in use, and judges at removal whether a path is still
 * such a version. The browser table and the apps folder give each versions folder, whose "Current"
 * link names the version to keep; the other visible real folders are old. oldVersionRefusal
 * repeats that listing instead of relying on the scan, so a version that has become current since
 * then is refused.
 */
#include "CleanKit/Scanners/ToolCleanup.h"

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "OstrelL10n/L10n.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <memory>

#include <algorithm>

namespace ostrel::ToolCleanup {
namespace {

// The path with every link on its way followed by its text (nothing on a share asked); none when
// nothing is there.
std::optional<std::string> realPath(const std::string& path) {
  std::optional<std::string> resolved = FS::files().resolved(path);
  if (!resolved || !FS::exists(*resolved)) return std::nullopt;
  return resolved;
}

}  // namespace

const std::vector<Browser> browsers = {
    {"Google Chrome", "Google Chrome Framework"},
    {"Microsoft Edge", "Microsoft Edge Framework"},
    {"Brave Browser", "Brave Browser Framework"},
    {"Chromium", "Chromium Framework"},
};

std::string versionsDir(const Browser& browser, const std::string& appsRoot) {
  return appsRoot + "/" + std::string(browser.app) + ".app/Contents/Frameworks/" +
         std::string(browser.framework) + ".framework/Versions";
}

std::vector<std::string> oldVersions(const std::string& versions) {
  // Without a readable link nothing tells which version is in use, so none counts as old.
  const auto current = FS::linkTarget(versions + "/Current");
  if (!current) return {};
  // The link's last component is compared, so a target of "126.0.1" and one of
  // "/x/Versions/126.0.1" both keep "126.0.1".
  const std::string inUse = PathText::lastComponent(*current);
  std::vector<std::string> old;
  for (const std::string& path : FS::children(versions)) {
    const std::string name = PathText::lastComponent(path);
    if (name == "Current" || name == inUse || name.starts_with(".")) continue;
    if (FS::isDirectory(path)) old.push_back(path);
  }
  return old;
}

std::vector<CleanItem> browserOldVersions(const ScanContext& ctx, const std::string& appsRoot) {
  std::vector<CleanItem> items;
  for (const Browser& browser : browsers) {
    std::vector<std::string> old = oldVersions(versionsDir(browser, appsRoot));
    const TreeSize size = FS::size(old, false);
    if (size.bytes < 1) continue;
    const std::string app(browser.app);
    CleanItem item;
    item.id = "browser-old-version/" + app;
    item.category = CleanCategory::browsers;
    item.title = tr("%1$@ previous version", app);
    for (size_t i = 0; i < old.size(); ++i)
      item.detail += (i > 0 ? ", " : "") + PathText::lastComponent(old[i]);
    item.safety = Safety::review;
    item.bytes = size.bytes;
    item.files = size.files;
    item.paths = std::move(old);
    item.note = tr("left inside the app by an update until the browser restarts; the version in use stays");
    if (const auto running = ctx.processes.running({app})) item.blocked = tr("quit %1$@ first", *running);
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<std::string> oldVersionRefusal(const std::string& path, const std::string& appsRoot) {
  const std::string parent = PathText::parent(path);
  const bool known = std::any_of(browsers.begin(), browsers.end(), [&](const Browser& browser) {
    return versionsDir(browser, appsRoot) == parent;
  });
  // The resolved parent must equal the written one, so a link anywhere above the version refuses
  // it, even one leading to the right folder.
  if (!known || realPath(parent) != parent) return tr("not an old browser version");
  const std::vector<std::string> old = oldVersions(parent);
  // The path must match a listed entry character for character: "Current", the version it points
  // at and a folder already gone all fail here.
  if (std::find(old.begin(), old.end(), path) == old.end()) return tr("not an old browser version");
  return std::nullopt;
}

}  // namespace ostrel::ToolCleanup
