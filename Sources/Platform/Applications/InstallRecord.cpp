// What a record of an install proves a program's, and what of its folder no record lists.
#include "Platform/Applications/InstallRecord.h"

#include "Platform/Applications/ProgramFolder.h"
#include "Platform/Files/FolderWalk.h"
#include "Platform/Files/PathText.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/EachLine.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A path a record gives relative to its folder: plain, never leaving it ("a/b", not "/a" nor
// "../a"); none otherwise.
std::optional<std::string> relativeInside(const std::string& text) {
  if (text.empty() || text.starts_with('/')) return std::nullopt;
  fs::path normal = fs::path(text).lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  if (normal.empty() || normal == "." || *normal.begin() == "..") return std::nullopt;
  return normal.string();
}

// The folders JetBrains Toolbox's state says it installed IDEs in, links resolved: only those
// inside its own tree of applications. A location that leaves it ("<apps>/../../opt/idea", an
// absolute path elsewhere, a link out of it) names a folder Toolbox does not own, which the
// state cannot prove anything of. Links are followed by their text through the gate (nothing on
// a share is asked), a location's ".." taken as written before any link is followed.

std::vector<fs::path> toolboxInstalls(const fs::path& home, const UserFiles& files) {
  std::vector<fs::path> found;
  const fs::path toolbox = ProgramFolder::toolboxApps(home).parent_path();
  const auto text = files.read((toolbox / "state.json").native(), InstallRecord::fileLimit);
  if (!text) return found;
  const fs::path apps = PathText::reached(ProgramFolder::toolboxApps(home), files);
  const nlohmann::json state = nlohmann::json::parse(*text, nullptr, false);
  if (!state.is_object() || !state.contains("tools") || !state["tools"].is_array()) return found;
  for (const nlohmann::json& tool : state["tools"]) {
    if (!tool.is_object() || !tool.contains("installLocation") || !tool["installLocation"].is_string()) continue;
    const fs::path location = tool["installLocation"].get<std::string>();
    if (!location.is_absolute()) continue;
    fs::path real = PathText::reached(location.lexically_normal(), files);
    while (!real.has_filename() && real.has_parent_path() && real != real.root_path()) real = real.parent_path();
    if (PathText::inside(real, apps)) found.push_back(std::move(real));
  }
  return found;
}

// pipx's state in an environment of its tree: an object naming the package it was made for.
bool pipxState(const fs::path& folder, const fs::path& home, const UserFiles& files) {
  const auto trees = ProgramFolder::pipxTrees(home);
  const bool inPipxTree = std::any_of(trees.begin(), trees.end(),
                                      [&](const fs::path& tree) { return folder.parent_path() == PathText::reached(tree, files); });
  if (!inPipxTree) return false;
  const auto text = files.read((folder / "pipx_metadata.json").native(), InstallRecord::fileLimit);
  if (!text) return false;
  const nlohmann::json state = nlohmann::json::parse(*text, nullptr, false);
  return state.is_object() && state.contains("main_package") && state["main_package"].is_object();
}

// uv's receipt in a tool's environment of its tree: a "[tool]" table, which uv writes first.
bool uvReceipt(const fs::path& folder, const fs::path& home, const UserFiles& files) {
  if (folder.parent_path() != PathText::reached(ProgramFolder::uvToolTree(home), files)) return false;
  const auto text = files.read((folder / "uv-receipt.toml").native(), InstallRecord::fileLimit);
  if (!text) return false;
  bool tool = false;
  eachLine(*text, [&](std::string_view line) {
    const size_t end = line.find_last_not_of(" \t\r");
    line = line.substr(0, end == std::string_view::npos ? 0 : end + 1);
    tool = tool || line == "[tool]";
  });
  return tool;
}

// The files Mozilla's update manifest beside the program lists (`remove "<file>"`), itself too.
std::optional<std::set<std::string>> updateManifest(const fs::path& folder, const UserFiles& gate) {
  const auto text = gate.read((folder / "precomplete").native(), InstallRecord::fileLimit);
  if (!text) return std::nullopt;
  std::set<std::string> files = {"precomplete"};
  eachLine(*text, [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    constexpr std::string_view remove = "remove \"";
    if (!line.starts_with(remove) || !line.ends_with('"') || line.size() <= remove.size() + 1) return;
    if (const auto file = relativeInside(std::string(line.substr(remove.size(), line.size() - remove.size() - 1))))
      files.insert(*file);
  });
  if (files.size() == 1) return std::nullopt;
  return files;
}

}  // namespace

std::optional<InstallRecord> InstallRecord::of(const fs::path& folder, const fs::path& home, const UserFiles& files) {
  InstallRecord record;
  for (const fs::path& location : toolboxInstalls(home, files)) {
    if (location == folder) {
      record.folders.insert("");
    } else if (PathText::inside(location, folder)) {
      record.folders.insert(location.lexically_relative(folder).string());
    }
  }
  if (pipxState(folder, home, files) || uvReceipt(folder, home, files)) record.folders.insert("");
  if (const auto listed = updateManifest(folder, files)) record.files.insert(listed->begin(), listed->end());
  if (record.folders.empty() && record.files.empty()) return std::nullopt;
  return record;
}

std::vector<fs::path> InstallRecord::unlisted(const fs::path& folder) const {
  if (whole()) return {};
  std::string top = folder.lexically_normal().string();
  while (top.size() > 1 && top.ends_with('/')) top.pop_back();
  const auto listedWhole = [&](const std::string& relative) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& listed) {
      return relative == listed || relative.starts_with(listed + "/");
    });
  };
  // Every file below the folder (anything but a folder, links not followed) and each folder inside
  // that could not be read, relative, with whether the record lists it.
  std::vector<std::pair<std::string, bool>> found;
  FolderWalk::Visitor visitor;
  visitor.entry = [&](const FolderWalk::Folder& at, std::string_view name, mode_t kind) {
    if (kind == S_IFDIR) return false;
    const std::string relative = (at.path + "/" + std::string(name)).substr(top.size() + 1);
    found.emplace_back(relative, files.contains(relative) || listedWhole(relative));
    return false;
  };
  visitor.unreadable = [&](const std::string& path) {
    if (path == top) return false;
    const std::string relative = path.substr(top.size() + 1);
    found.emplace_back(relative, listedWhole(relative));
    return false;
  };
  FolderWalk::breadthFirst(top, visitor);

  // Each folder inside: how many of its files there are and how many the record lists.
  std::map<std::string, std::pair<std::size_t, std::size_t>> counts;
  for (const auto& [relative, listed] : found) {
    for (fs::path up = fs::path(relative).parent_path(); !up.empty(); up = up.parent_path()) {
      auto& [all, unlistedCount] = counts[up.string()];
      ++all;
      if (!listed) ++unlistedCount;
    }
  }
  std::set<fs::path> parts;
  for (const auto& [relative, listed] : found) {
    if (listed) continue;
    fs::path part = relative;
    // The folders that hold only what is not listed lie one in another, up from the file.
    for (fs::path up = part.parent_path(); !up.empty(); up = up.parent_path()) {
      const auto& [all, unlistedCount] = counts[up.string()];
      if (all != unlistedCount) break;
      part = up;
    }
    parts.insert(fs::path(top) / part);
  }
  return {parts.begin(), parts.end()};
}

}  // namespace ostrel
