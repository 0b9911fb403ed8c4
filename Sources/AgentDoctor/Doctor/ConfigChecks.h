#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "AgentCore/Agents/InstalledPlugin.h"
#include "AgentDoctor/Actions/Action.h"
#include "AgentDoctor/Config/HookCommand.h"
#include "AgentDoctor/Config/MCPServer.h"
#include "AgentDoctor/Crashes/AgentCrash.h"
#include "AgentDoctor/Crashes/CrashKey.h"
#include "AgentDoctor/Environment/DoctorEnvironment.h"
#include "AgentDoctor/Report/AgentItem.h"
#include "AgentDoctor/Report/Finding.h"
#include "AgentDoctor/Report/Inventory.h"
#include "AgentDoctor/Report/ProcessGroup.h"

namespace ostrel {

// The accumulator of one diagnosis and every check that fills it. AgentDoctor::run makes one,
// calls the four stages in order (runAll, checkLaunchAgents, checkCrashes, checkProcesses) and
// builds the report from what they gathered. Nothing here changes a file: repairs are offered as
// actions on items. Only the stop test (env.cancelled) may change from another thread; once it
// is set, every existence test answers "missing" and every read "unreadable", and each check
// returns at the points it polls it, keeping what it added.
//
// Every check follows the same rules: an examined thing is registered as an item (id =
// Redact::identifier of a key the check forms; registered once, made current either way),
// findings are added through `add`, which ties a finding without item to `currentItem`, and
// actions are offered to the current item.
struct ConfigChecks {
  struct SkillDir {
    std::string folder;
    std::string agent;  // "plugin" for a plugin's skills
    std::string label;  // shown as the source
  };
  struct ProcessResult {
    std::vector<ProcessGroup> groups;
    int64_t sessions = 0;
  };
  using Vars = std::map<std::string, std::string>;

  explicit ConfigChecks(DoctorEnvironment environment) : env(std::move(environment)) {}

  DoctorEnvironment env;
  std::vector<Finding> findings;
  Inventory inventory;
  std::vector<MCPServer> servers;
  std::vector<CrashKey> crashKeys;
  std::vector<AgentItem> items;
  std::optional<std::string> currentItem;
  std::vector<SkillDir> skillDirs;

  // --- the accumulator's rules ---
  void add(Finding finding);
  // Registers the item of `key` (agent, name, source masked; detail masked and cut to 200
  // characters) unless one with its id exists, and makes it current. Returns the id.
  std::string registerItem(const std::string& key, Area area, const std::string& agent,
                           const std::string& name, const std::string& detail,
                           const std::optional<std::string>& source, bool enabled = true);
  // Appends an action to the item `itemId` (none or unknown: dropped); id, title and summary as
  // the rules say.
  void offer(const std::optional<std::string>& itemId, ActionKind kind, const std::string& title,
             const std::string& summary, std::vector<Step> steps, bool destructive, bool bulk);
  // "~/…" below the home folder, anything else unchanged.
  std::string display(const std::string& path) const;

  // --- discovery (agents, settings, server lists) ---
  void runAll();
  static std::vector<MCPServer> jsonServers(const nlohmann::json* value, const std::string& agent,
                                            const std::string& source);
  static std::vector<MCPServer> tomlServers(const std::string& text, const std::string& source);
  static std::vector<std::string> tomlKeyPath(const std::string& text);
  static std::optional<std::string> tomlString(const std::string& value);
  static std::vector<std::string> tomlArray(const std::string& value);

  // --- hooks and status line ---
  static std::vector<HookCommand> hookCommands(const nlohmann::json* value, const std::string& agent,
                                               const std::string& source);
  static std::string duration(double seconds);
  void checkHooks(const nlohmann::json* value, const std::string& agent, const std::string& sourcePath,
                  const Vars& vars);
  void check(const HookCommand& hook);
  void checkStatusLine(const nlohmann::json& statusLine, const std::string& sourcePath);

  // --- MCP servers ---
  void checkServer(const MCPServer& server);
  void offerRemoval(const MCPServer& server);

  // --- plugins ---
  void checkPlugins(const nlohmann::json& enabled);
  void offerPlugin(const InstalledPlugin& plugin, bool enabled);

  // --- skills ---
  void checkSkills();
  static std::optional<std::map<std::string, std::string>> frontMatter(const std::string& text);
  static bool containsSkill(const UserFiles& files, const std::string& folder, int depth,
                            const std::function<bool()>& cancelled);
  void offerSkillRemoval(const std::string& folder);

  // --- crash reports ---
  static std::string crashName(const std::string& path);
  std::set<std::string> crashNames(const std::string& program, const Vars& vars) const;
  static std::optional<std::string> agentParent(const std::string& name);
  static std::vector<AgentCrash> agentCrashes(const UserFiles& files, const std::string& folder, Date since,
                                              const std::function<bool()>& cancelled);
  void checkCrashes();

  // --- launch agents ---
  void checkLaunchAgents();
  static std::string stateName(const std::string& state);
  static std::string ago(double seconds);

  // --- processes ---
  ProcessResult checkProcesses();
  static std::string mb(int64_t kb);

  // --- cancellation-aware file access ---
  // Files are read through FileContents: never waited on, regular files only, at most `limit`
  // bytes (FileContents::configLimit unless said otherwise).
  struct FileRead {
    std::optional<std::string> text;
    // Why a file that is there was not read ("~/.cursor/mcp.json is not a regular file"); none
    // when it was read, is missing, or the run is stopped.
    std::optional<std::string> unread;
  };
  // What a check may say of a path: it is there, it is not, or it lies on a share that is not
  // answered (env.files keeps it unasked, or its mount failed when asked), which proves nothing
  // either way: such a path is neither read nor judged, and the report names the share once.
  enum class Presence { there, missing, away };
  // `area` is where the report names a share first met here. Once the run is stopped, "missing".
  Presence presence(const std::string& path, Area area = Area::hooks, bool followLast = true) const;
  // Whether the path is there (presence() == there).
  bool exists(const std::string& path) const;
  // Whether nothing is at the path, known from asking it (never for a share's path).
  bool missing(const std::string& path) const;
  // Each share met so far (a mount point) with the area it was first met in, in the order met.
  std::vector<std::pair<std::string, Area>> sharesLeftOut() const;
  // Every file read is remembered as it was read (its SHA-256), so a repair offered on it changes
  // it only while it is still so (Step::RemoveJSONKey::asRead). A file on a share that is not
  // answered reads as missing (no text, nothing unread).
  FileRead read(const std::string& path, std::size_t limit) const;
  // The SHA-256 (hexadecimal) of the file's bytes when this run last read it; none when it did not.
  std::optional<std::string> asRead(const std::string& path) const;
  std::optional<std::string> readFile(const std::string& path) const;
  // Strict JSON whose top level is an object (or, with `arrays`, also an array).
  std::optional<nlohmann::json> readJSON(const std::string& path, bool arrays = false) const;
  static std::optional<nlohmann::json> jsonOf(const std::optional<std::string>& text, bool arrays = false);
  // Why a file's text gives no JSON object, naming the file as `shown`: comments or trailing
  // commas (JSONC, which Cursor and Gemini accept), bytes that are not UTF-8, nesting deeper than
  // the reader follows, another kind of value, or broken JSON. None when it gives an object.
  static std::optional<std::string> jsonProblem(const std::string& text, const std::string& shown);
  // A warning of `area` about the file at `path`, which was not read: `message` says why and what
  // was therefore not checked. It is tied to no item, so it shows among the area's general findings.
  void unreadFile(Area area, const std::string& agent, const std::string& path, const std::string& message);

 private:
  mutable std::map<std::string, std::string> digests_;  // path -> SHA-256 of the bytes read
  mutable std::map<std::string, Area> shareAreas_;      // mount point -> area first met in
};

}  // namespace ostrel
