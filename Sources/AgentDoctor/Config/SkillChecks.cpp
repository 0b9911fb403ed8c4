// Skills: folders holding a SKILL.md that starts with a front matter
//
//   ---
//   name: review
//   description: Reviews a change before it is committed.
//   ---
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentDoctor/Text/Regex.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace ostrel {
namespace {

// One found skill, kept under its declared name for the search for duplicates. The real path, with
// links resolved, decides whether two are the same folder; origin is the label shown to the user,
// and key is the registered item a finding is attached to.
struct Member {
  std::string agent;
  std::string real;
  std::string origin;
  std::string key;
};

// Whether the path is a symbolic link itself.
bool isLink(const UserFiles& files, const std::string& path) {
  // Passing false asks about the link itself. The default follows it, and would then describe the
  // target or fail for a broken link.
  const std::optional<struct stat> info = files.status(path, false);
  return info && S_ISLNK(info->st_mode);
}

// Trims spaces, double and single quotes from both ends, in any mix.
std::string unquoted(std::string_view value) {
  const auto strip = [](char c) { return c == ' ' || c == '"' || c == '\''; };
  while (!value.empty() && strip(value.front())) value.remove_prefix(1);
  while (!value.empty() && strip(value.back())) value.remove_suffix(1);
  // Copied, because the view points into a line owned by the caller.
  return std::string(value);
}

}  // namespace

// Reads simple "key: value" lines, not full YAML. Returns nothing when the text has no opening or
// closing "---", and an empty map when the block holds no keys; checkSkills treats both as lacking
// front matter.
std::optional<std::map<std::string, std::string>> ConfigChecks::frontMatter(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // The bound includes text.size(), so even an empty text gives one empty line. After the last
  // line, at becomes size + 1 and the loop ends.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // Trimming drops the indentation, so an indented key is read like a top-level one, and a later
    // key of the same name replaces an earlier one.
    lines.emplace_back(Strings::trimHorizontal(std::string_view(text).substr(at, end - at)));
    at = end + 1;
  }
  if (lines.empty() || lines[0] != "---") return std::nullopt;
  // The search starts at the second line; otherwise the opening "---" would be taken for the
  // closing one.
  const auto close = std::find(lines.begin() + 1, lines.end(), "---");
  if (close == lines.end()) return std::nullopt;
  static const Regex keyLine("^[A-Za-z_-]+:");
  std::map<std::string, std::string> result;
  std::optional<std::string> current;
  for (auto line = lines.begin() + 1; line != close; ++line) {
    // The pattern allows "-" as a first character, so list items are ruled out separately: "-x: 1"
    // is not a key.
    if (line->find(':') != std::string::npos && !line->starts_with('-') && keyLine.contains(*line)) {
      const std::size_t colon = line->find(':');
      current = line->substr(0, colon);
      // Only the first colon separates: "description: Use when: asked" gives "Use when: asked". A
      // repeated key overwrites the earlier value.
      result[*current] = unquoted(std::string_view(*line).substr(colon + 1));
      continue;
    }
    if (!current || result.empty()) continue;
    std::string& value = result[*current];
    // A block marker or an empty value is replaced by the next line, and once a real value stands
    // there, further lines are dropped. "description: >" followed by "Reviews changes." and "Then
    // reports." keeps "Reviews changes.". An empty line leaves the value empty, so the line after
    // it gets its turn.
    if (value == "|" || value == ">" || value == ">-" || value == "|-" || value.empty()) value = *line;
  }
  return result;
}

// Searches below the folder, not in it: SKILL.md directly in the folder is for the caller to test.
// Depth 3 reaches a/SKILL.md, a/b/SKILL.md and a/b/c/SKILL.md. The limit also ends a walk through
// links that lead back on themselves.
bool ConfigChecks::containsSkill(const UserFiles& files, const std::string& folder, int depth,
                                 const std::function<bool()>& cancelled) {
  if (cancelled() || depth < 1) return false;
  const auto names = files.names(folder);
  // Entries are tried without asking whether they are folders; one that can't be listed ends its
  // branch here.
  if (!names) return false;
  for (const auto& name : *names) {
    if (cancelled()) return false;
    const std::string entry = folder + "/" + name;
    if (files.status(entry + "/SKILL.md")) return true;
    if (containsSkill(files, entry, depth - 1, cancelled)) return true;
  }
  return false;
}

// A linked skill loses only its link, since its folder may be used from elsewhere; a real folder
// goes to the Trash. The offer is put on currentItem, so the skill has to be registered first.
void ConfigChecks::offerSkillRemoval(const std::string& folder) {
  const std::string shown = display(folder);
  if (isLink(*env.files, folder)) {
    offer(currentItem, ActionKind::uninstall, tr("Remove"),
          tr("Deletes the link %1$@. The folder it points to is kept.", shown), {Step::Unlink{folder}}, true,
          true);
  } else {
    offer(currentItem, ActionKind::uninstall, tr("Move to Trash"), tr("Moves %1$@ to the Trash.", shown),
          {Step::Trash{folder}}, true, true);
  }
}

// Works in two passes: the first goes through the folders, registers and judges each skill and
// fills table, and the second looks for names that several skills of one agent share. Being
// cancelled in the first pass skips the second, which would otherwise judge an incomplete table.
void ConfigChecks::checkSkills() {
  std::vector<SkillDir> places = {{env.home + "/.claude/skills", "claude", "~/.claude/skills"},
                                  {env.home + "/.agents/skills", "shared", "~/.agents/skills"},
                                  {env.home + "/.codex/skills", "codex", "~/.codex/skills"}};
  // Folders that checkPlugins collected from enabled plugins join the three fixed ones.
  places.insert(places.end(), skillDirs.begin(), skillDirs.end());
  std::map<std::string, std::vector<Member>> table;
  const auto cancelled = [this] { return env.cancelled(); };

  for (const SkillDir& place : places) {
    if (env.cancelled()) return;
    // A skills folder on a share that is not answered is not looked into: nothing there is judged.
    if (presence(place.folder, Area::skills) == Presence::away) continue;
    auto names = env.files->names(place.folder);
    if (!names) continue;
    // A directory listing has no promised order. Sorting keeps items and findings in the same
    // order from run to run.
    std::sort(names->begin(), names->end());
    const bool pluginPlace = place.agent == "plugin";
    for (const std::string& name : *names) {
      if (name.starts_with('.')) continue;
      if (env.cancelled()) return;
      const std::string path = place.folder + "/" + name;
      // The item's key is the path and not the name, so two skills with the same name in different
      // places stay apart.
      const auto item = [&](const std::string& shownName, const std::string& detail) {
        return registerItem("skills|" + path, Area::skills, place.agent, shownName, detail, place.label);
      };
      const auto finding = [&](Severity severity, const std::string& subject, const std::string& message,
                               const std::optional<std::string>& fix) {
        add(Finding::make(severity, Area::skills, place.agent, subject, message, fix, place.label));
      };
      // A link onto such a share is not broken: where it leads could not be asked.
      if (presence(path, Area::skills) == Presence::away) continue;
      const std::optional<struct stat> info = env.files->status(path);
      const bool exists = info.has_value();
      // The status at the path follows links, so a link without a status points at nothing.
      if (isLink(*env.files, path) && !exists) {
        const std::string target = env.files->linkText(path).value_or("?");
        item(name, "\u2192 " + target);
        offer(currentItem, ActionKind::fix, tr("Remove broken link"),
              tr("Deletes the symlink %1$@. Its target is already gone.", display(path)),
              {Step::Unlink{path}}, false, true);
        finding(Severity::warning, name, tr("broken symlink \u2192 %1$@; the skill no longer loads", target),
                tr("remove the link"));
        continue;
      }
      // Loose files are ignored. A link to a folder passes, because the status is that of its
      // target.
      if (!exists || !S_ISDIR(info->st_mode)) continue;
      const FileRead skill = read(path + "/SKILL.md", FileContents::configLimit);
      if (skill.unread) {
        // A SKILL.md is there: the folder is a skill, one whose file could not be read.
        inventory.skills += 1;
        item(name, display(path));
        if (!pluginPlace) offerSkillRemoval(path);
        finding(Severity::warning, name, tr("%1$@; that skill was not checked", *skill.unread), std::nullopt);
        continue;
      }
      const std::optional<std::string>& text = skill.text;
      if (!text || !Strings::isValidUtf8(*text)) {
        // A folder that merely groups skills in subfolders is left alone, without a warning or an
        // item.
        if (containsSkill(*env.files, path, 3, cancelled)) continue;
        item(name, display(path));
        if (!pluginPlace) offerSkillRemoval(path);
        finding(Severity::warning, name, tr("directory has no SKILL.md, so it isn't a skill"),
                tr("add SKILL.md or remove the folder"));
        continue;
      }
      // Only folders with a SKILL.md are counted; broken links and folders without one leave the
      // inventory unchanged.
      inventory.skills += 1;
      const auto matter = frontMatter(*text);
      const bool hasMatter = matter && !matter->empty();
      // The declared name wins over the folder's, so folders "a" and "b" that both say "name:
      // review" meet under "review" in the table.
      const std::string skillName = hasMatter && matter->contains("name") ? matter->at("name") : name;
      const std::string detail =
          hasMatter && matter->contains("description") ? matter->at("description") : display(path);
      const std::string id = item(skillName, detail);
      // A plugin's skills belong to the plugin, so removing one alone is not offered.
      if (!pluginPlace) offerSkillRemoval(path);
      if (!hasMatter || !matter->contains("description") || matter->at("description").empty()) {
        finding(Severity::warning, name,
                tr("SKILL.md has no front matter description, so agents can't tell when to use it"),
                tr("start SKILL.md with ---\\nname: %1$@\\ndescription: \u2026\\n---", name));
      }
      // Resolving the path makes a link and its target compare equal. If that fails, the plain
      // path is used, which is still unique to this entry.
      table[skillName].push_back(Member{place.agent, env.files->resolved(path).value_or(path), place.label, id});
    }
  }

  for (const auto& [skillName, members] : table) {
    if (env.cancelled()) return;
    for (const char* agent : {"claude", "codex"}) {
      std::vector<const Member*> taken;
      for (const Member& member : members) {
        // Skills in the shared folder count for Codex and not for Claude. Members from plugins
        // match neither agent.
        if (member.agent == agent || (std::string(agent) == "codex" && member.agent == "shared"))
          taken.push_back(&member);
      }
      std::set<std::string> distinct;
      // If ~/.codex/skills/review links to ~/.agents/skills/review, both resolve to one path and
      // nothing is reported. Two separate copies give two paths, and so a finding.
      for (const Member* member : taken) distinct.insert(member->real);
      if (distinct.size() < 2) continue;
      // The finding goes to the first member in the order the folders were visited. It exists,
      // because two distinct paths need at least two members.
      currentItem = taken.front()->key;
      std::vector<std::string> origins;
      for (const Member* member : taken) origins.push_back(member->origin);
      add(Finding::make(Severity::info, Area::skills, agent, skillName,
                        trCount(static_cast<long long>(taken.size()),
                                "%1$@ different skill shares this name (%2$@); only one is used",
                                "%1$@ different skills share this name (%2$@); only one is used",
                                {Strings::join(origins, ", ")}),
                        tr("rename or remove the copy you don't want")));
    }
  }
}

}  // namespace ostrel
