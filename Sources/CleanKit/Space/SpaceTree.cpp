/*
 * Answers lookups on a measured folder tree, derives edited copies of it, and turns it to and from
 * JSON. The records sit in one flat map keyed by path, so going up means taking a path's parent
 * and looking that up; trail and removing both climb this way. A folder's sizes stand twice, in
 * its own record and in the child entry its parent holds, so removing and withMount have to change
 * both together. The JSON functions nest: a tree is written through its folders and large files, a
 * folder through its entries.
 */
#include "CleanKit/Space/SpaceTree.h"

#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Space/ReferenceDate.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ostrel {
namespace {

// The added slash keeps out a sibling with a longer name: "/data/ab" starts with "/data/a" but not
// with "/data/a/". The folder "/" already ends in a slash, and a prefix of "//" would miss the
// paths below it.
bool within(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

void lower(std::int64_t& value, std::int64_t by) {
  // Taking 8 from 5 ends at 0, not at -3.
  value = std::max<std::int64_t>(value - by, 0);
}

// The sort is stable, so entries of equal size keep the order they had, such as several unmeasured
// mounts at 0 bytes.
void sortLargestFirst(std::vector<SpaceEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SpaceEntry& a, const SpaceEntry& b) { return a.bytes > b.bytes; });
}

Date dateOf(const nlohmann::json& value, std::string_view what) {
  return ReferenceDate::date(JsonRead::number(value, what));
}

}  // namespace

const SpaceFolder* SpaceTree::folder(const std::string& path) const {
  const auto found = folders.find(path);
  return found == folders.end() ? nullptr : &found->second;
}

std::vector<SpaceEntry> SpaceTree::trail(const std::string& path) const {
  std::vector<SpaceEntry> entries;
  // A path outside the root would not meet it on the way up, and the climb below would run on to
  // "/".
  if (!within(path, root)) return entries;
  if (const SpaceFolder* own = folder(path)) entries.push_back(own->entry);
  for (std::string current = path; current != root && current != "/";) {
    current = PathText::parent(current);
    if (const SpaceFolder* above = folder(current)) entries.push_back(above->entry);
  }
  // The climb collects from the path upwards, so the list is turned round to put the root first.
  std::reverse(entries.begin(), entries.end());
  return entries;
}

SpaceTree SpaceTree::removing(const std::set<std::string>& paths) const {
  SpaceTree tree = *this;
  // The set is ascending, so a folder comes before what lies in it. With "/a" and "/a/b" given,
  // "/a" takes its records along, and "/a/b" then finds no parent record and is skipped; its bytes
  // are not taken off twice.
  for (const std::string& path : paths) {
    const std::string parent = PathText::parent(path);
    const auto record = tree.folders.find(parent);
    if (record == tree.folders.end()) continue;
    const auto& siblings = record->second.children;
    const auto child =
        std::find_if(siblings.begin(), siblings.end(), [&](const SpaceEntry& e) { return e.path == path; });
    if (child == siblings.end()) continue;  // folded into the parent's other bytes
    // A copy, because the climb erases this entry from the parent's children while its path and
    // sizes are still needed for the folders above.
    const SpaceEntry removed = *child;

    std::erase_if(tree.folders, [&](const auto& folder) { return within(folder.first, path); });
    std::erase_if(tree.large, [&](const LargeFile& file) { return within(file.path, path); });
    // Climbs from the parent, taking the same bytes and files off each record met. It ends at the
    // tree's root, at "/", at a mount, or at the first folder without a record.
    for (std::string current = parent;;) {
      const auto above = tree.folders.find(current);
      if (above == tree.folders.end()) break;
      SpaceFolder& folder = above->second;
      std::erase_if(folder.children, [&](const SpaceEntry& entry) { return entry.path == removed.path; });
      // In folders above the parent, the child to shrink is the one the removed path runs through:
      // for "/r/a/b" removed, the record of "/r" lowers its child "/r/a". In the parent itself
      // there is none, as the entry has just been erased.
      const auto holder =
          std::find_if(folder.children.begin(), folder.children.end(),
                       [&](const SpaceEntry& entry) { return removed.path.starts_with(entry.path + "/"); });
      if (holder != folder.children.end()) {
        lower(holder->bytes, removed.bytes);
        lower(holder->files, removed.files);
      }
      // A shrunken child may now be smaller than its neighbour: of children at 50 and 40, taking
      // 20 off the first leaves 30, so the 40 has to move ahead.
      sortLargestFirst(folder.children);
      lower(folder.entry.bytes, removed.bytes);
      lower(folder.entry.files, removed.files);
      if (current == tree.root || current == "/") break;
      if (folder.entry.mount) {
        // A mount measured on request: its entry follows, the folders around it never counted it.
        const SpaceEntry mountEntry = folder.entry;
        if (const auto around = tree.folders.find(PathText::parent(current)); around != tree.folders.end()) {
          for (SpaceEntry& entry : around->second.children) {
            if (entry.path == mountEntry.path) entry = mountEntry;
          }
        }
        break;
      }
      current = PathText::parent(current);
    }
  }
  return tree;
}

SpaceTree SpaceTree::withMount(const SpaceTree& walk) const {
  const SpaceFolder* measured = walk.folder(walk.root);
  if (!walk.complete || measured == nullptr || walk.root == root) return *this;
  const auto around = folders.find(PathText::parent(walk.root));
  if (around == folders.end()) return *this;
  // Requiring a set mount rejects an ordinary folder at the same path, and it is what allows the
  // mount to be dereferenced below. The iterator points into this tree, not the copy, so edits to
  // the copy leave it valid.
  const auto mountEntry =
      std::find_if(around->second.children.begin(), around->second.children.end(),
                   [&](const SpaceEntry& entry) { return entry.path == walk.root && entry.mount; });
  if (mountEntry == around->second.children.end()) return *this;

  SpaceTree tree = *this;
  SpaceMount mount = *mountEntry->mount;
  mount.measured = true;
  // Records of an earlier measurement go first. Otherwise a folder deleted from the mount since
  // then would keep its old record, as the walk has nothing to overwrite it with.
  std::erase_if(tree.folders, [&](const auto& folder) { return within(folder.first, walk.root); });
  for (const auto& [path, folder] : walk.folders) tree.folders[path] = folder;
  SpaceFolder& root = tree.folders[walk.root];
  // The walk's root record keeps its measured sizes but takes the name and mount details already
  // shown in the surrounding folder, so the record and the child entry end up identical.
  root.entry.name = mountEntry->name;
  root.entry.mount = mount;
  // The surrounding record lies outside the mount and so survived the erasure above. The entry is
  // replaced where it stands, without sorting the list again.
  for (SpaceEntry& entry : tree.folders[around->first].children) {
    if (entry.path == walk.root) entry = root.entry;
  }
  return tree;
}

void to_json(nlohmann::json& json, const SpaceEntry& entry) {
  json = nlohmann::json{{"path", entry.path},
                        {"name", entry.name},
                        {"isDir", entry.isDir},
                        {"bytes", entry.bytes},
                        {"files", entry.files}};
  if (entry.newest) json["newest"] = ReferenceDate::seconds(*entry.newest);
  if (entry.mount) {
    json["mount"] = nlohmann::json{
        {"type", entry.mount->type}, {"source", entry.mount->source}, {"measured", entry.mount->measured}};
  }
}

void from_json(const nlohmann::json& json, SpaceEntry& entry) {
  using namespace JsonRead;
  entry.path = string(required(json, "path"), "path");
  entry.name = string(required(json, "name"), "name");
  entry.isDir = boolean(required(json, "isDir"), "isDir");
  entry.bytes = int64(required(json, "bytes"), "bytes");
  entry.files = int64(required(json, "files"), "files");
  // The target may already hold a value, and an absent key has to read as none, not as what was
  // there before.
  entry.newest.reset();
  if (const nlohmann::json* newest = optional(json, "newest")) entry.newest = dateOf(*newest, "newest");
  entry.mount.reset();
  if (const nlohmann::json* mount = optional(json, "mount")) {
    entry.mount =
        SpaceMount{string(required(*mount, "type"), "type"), string(required(*mount, "source"), "source"),
                   boolean(required(*mount, "measured"), "measured")};
  }
}

void to_json(nlohmann::json& json, const SpaceFolder& folder) {
  json = nlohmann::json{{"entry", folder.entry},
                        {"children", folder.children},
                        {"otherBytes", folder.otherBytes},
                        {"otherCount", folder.otherCount}};
}

void from_json(const nlohmann::json& json, SpaceFolder& folder) {
  using namespace JsonRead;
  folder.entry = required(json, "entry").get<SpaceEntry>();
  const nlohmann::json& children = required(json, "children");
  // Checked here so that a wrong kind ends in a CleanKitError naming the key, not in the JSON
  // library's own type error.
  if (!children.is_array()) throw CleanKitError("children is not a list");
  folder.children = children.get<std::vector<SpaceEntry>>();
  folder.otherBytes = int64(required(json, "otherBytes"), "otherBytes");
  folder.otherCount = int64(required(json, "otherCount"), "otherCount");
}

void to_json(nlohmann::json& json, const LargeFile& file) {
  json = nlohmann::json{
      {"path", file.path}, {"bytes", file.bytes}, {"modified", ReferenceDate::seconds(file.modified)}};
}

void from_json(const nlohmann::json& json, LargeFile& file) {
  using namespace JsonRead;
  file.path = string(required(json, "path"), "path");
  file.bytes = int64(required(json, "bytes"), "bytes");
  file.modified = dateOf(required(json, "modified"), "modified");
}

void to_json(nlohmann::json& json, const SpaceTree& tree) {
  // Starts as an empty object because a default JSON value is null: a tree without folder records
  // would then be written as null, which the reader refuses.
  nlohmann::json folders = nlohmann::json::object();
  for (const auto& [path, folder] : tree.folders) folders[path] = folder;
  json = nlohmann::json{{"root", tree.root},
                        {"scanned", ReferenceDate::seconds(tree.scanned)},
                        {"folders", std::move(folders)},
                        {"large", tree.large},
                        {"unreadable", tree.unreadable},
                        {"complete", tree.complete},
                        {"duration", tree.duration}};
  if (tree.language) json["language"] = *tree.language;
}

void from_json(const nlohmann::json& json, SpaceTree& tree) {
  using namespace JsonRead;
  tree.root = string(required(json, "root"), "root");
  tree.scanned = dateOf(required(json, "scanned"), "scanned");
  const nlohmann::json& folders = required(json, "folders");
  // The library's items() also runs over a list, giving the indexes as keys, so without this check
  // a list would be read as folders named "0", "1" and so on.
  if (!folders.is_object()) throw CleanKitError("folders is not an object");
  tree.folders.clear();
  for (const auto& [path, folder] : folders.items()) tree.folders[path] = folder.get<SpaceFolder>();
  const nlohmann::json& large = required(json, "large");
  if (!large.is_array()) throw CleanKitError("large is not a list");
  tree.large = large.get<std::vector<LargeFile>>();
  tree.unreadable = strings(required(json, "unreadable"), "unreadable");
  tree.complete = boolean(required(json, "complete"), "complete");
  tree.duration = number(required(json, "duration"), "duration");
  tree.language.reset();
  if (const nlohmann::json* language = optional(json, "language"))
    tree.language = string(*language, "language");
}

}  // namespace ostrel
