/*
 * Checks how skills are found and judged, from parsing the front matter of a SKILL.md to broken
 * links and name clashes. The first test calls frontMatter on its own; the others lay out skill
 * folders in a DoctorHome, run checkSkills and read the inventory, findings and items from the
 * checker. Folders are examined one after another, and clashes are worked out after that, so their
 * findings stand last in the list.
 */
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Matter = std::map<std::string, std::string>;

TEST(SkillChecks, ReadsFrontMatter) {
  // Either kind of quote around a value is removed.
  EXPECT_EQ(ConfigChecks::frontMatter("---\nname: \"review\"\ndescription: 'Checks it'\n---\nbody"),
            (Matter{{"description", "Checks it"}, {"name", "review"}}));
  // For a block value only the first line with text is kept, without its indent. In the next case
  // a blank line is passed over, and the quotes stay because they are part of the block's text.
  EXPECT_EQ(ConfigChecks::frontMatter("---\ndescription: |\n   Takes this line\n   not this one\n---\n"),
            (Matter{{"description", "Takes this line"}}));
  EXPECT_EQ(ConfigChecks::frontMatter("---\ndescription: >-\n\n  \"after a blank\"\n---\n"),
            (Matter{{"description", "\"after a blank\""}}));
  // A list entry is skipped even though it contains a colon, and the case of a key is kept.
  EXPECT_EQ(ConfigChecks::frontMatter("---\n- item: x\nName: y\n---\n"), (Matter{{"Name", "y"}}));
  // Three texts without usable front matter: no closing line, lines ending in \r\n, and no opening
  // line. The result is then empty and not a map without entries.
  EXPECT_FALSE(ConfigChecks::frontMatter("---\nname: x\n"));
  EXPECT_FALSE(ConfigChecks::frontMatter("---\r\nname: x\r\n---\r\n"));
  EXPECT_FALSE(ConfigChecks::frontMatter("name: x"));
}

TEST(SkillChecks, ExaminesSkillFoldersLinksAndNameClashes) {
  testing::DoctorHome home;
  home.write(".claude/skills/good/SKILL.md", "---\nname: good\ndescription: Does good things\n---\n");
  home.write(".claude/skills/bare/SKILL.md", "no front matter");
  home.write(".claude/skills/copy/SKILL.md", "---\nname: good\ndescription: Also good\n---\n");
  // The SKILL.md lies three folders below group, which is still found, so group gets no finding.
  // In deep it lies four folders down, out of reach, and deep is reported as a directory without
  // one. Neither adds to the skill count.
  home.write(".claude/skills/group/inner/deeper/leaf/SKILL.md", "---\ndescription: x\n---\n");
  home.write(".claude/skills/deep/a/b/c/d/SKILL.md", "---\ndescription: x\n---\n");
  // These two bytes are not valid UTF-8. The file exists, yet the folder is reported in the same
  // way as one without a SKILL.md.
  home.write(".claude/skills/binary/SKILL.md", std::string("\xff\xfe", 2));
  home.write(".claude/skills/.hidden/SKILL.md", "x");
  home.write(".claude/skills/file.md", "not a folder");
  std::filesystem::create_symlink(home.path("nowhere"), home.path(".claude/skills/broken"));
  // The folders have the same name in two places, and so do the skills in them. In good and copy
  // above only the name in the front matter is the same, which shows that the clash goes by that
  // name.
  home.write(".agents/skills/shared/SKILL.md", "---\nname: same\ndescription: d\n---\n");
  home.write(".codex/skills/shared/SKILL.md", "---\nname: same\ndescription: d\n---\n");
  home.write("plugin/skills/p/SKILL.md", "no matter");
  std::filesystem::create_symlink(home.path("gone"), home.path("plugin/skills/dead"));

  ConfigChecks checks(home.environment());
  // Added behind the folders the checker already has, so dead and p come after the findings of the
  // home's own skills. The last field is the source shown on the items.
  checks.skillDirs.push_back({home.path("plugin/skills"), "plugin", "plugin p@m"});
  checks.checkSkills();
  EXPECT_EQ(checks.inventory.skills, 6);  // good, bare, copy, shared twice, plugin p

  std::vector<std::pair<std::string, std::string>> found;
  // Fourteen characters are enough to tell the kinds of message apart.
  for (const auto& f : checks.findings) found.emplace_back(f.subject, f.message.substr(0, 14));
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"bare", "SKILL.md has n"},
                                                                     {"binary", "directory has "},
                                                                     {"broken", "broken symlink"},
                                                                     {"deep", "directory has "},
                                                                     {"dead", "broken symlink"},
                                                                     {"p", "SKILL.md has n"},
                                                                     {"good", "2 different sk"},
                                                                     {"same", "2 different sk"}}));
  EXPECT_EQ(checks.findings[2].message,
            "broken symlink \u2192 " + home.path("nowhere") + "; the skill no longer loads");
  EXPECT_EQ(checks.findings[0].fix, "start SKILL.md with ---\\nname: bare\\ndescription: \u2026\\n---");
  // The same folder appears twice because each skill adds the place it was found in, and good and
  // copy both lie in ~/.claude/skills.
  EXPECT_EQ(checks.findings[6].message,
            "2 different skills share this name (~/.claude/skills, ~/.claude/skills); only one is used");
  EXPECT_EQ(checks.findings[7].agent, "codex");
  EXPECT_EQ(checks.findings[7].message,
            "2 different skills share this name (~/.agents/skills, ~/.codex/skills); only one is used");

  // Looks up by source and name together, because the two skills called shared would otherwise be
  // mixed up.
  const auto item = [&](const std::string& source, const std::string& name) {
    return *std::find_if(checks.items.begin(), checks.items.end(),
                         [&](const AgentItem& i) { return i.source == source && i.name == name; });
  };
  EXPECT_EQ(item("~/.claude/skills", "bare").actions.at(0).steps[0],
            Step(Step::Trash{home.path(".claude/skills/bare")}));
  // An action's id is built from its item's id, the kind and its position, so it stays unique
  // across items.
  EXPECT_EQ(item("~/.claude/skills", "broken").actions.at(0).id,
            item("~/.claude/skills", "broken").id + "|fix|0");
  // A skill that belongs to a plugin is not offered for removal, but a broken link in the plugin's
  // folder is, as nothing is lost with it.
  EXPECT_TRUE(item("plugin p@m", "p").actions.empty());
  EXPECT_EQ(item("plugin p@m", "dead").actions.size(), 1u);
}

TEST(SkillChecks, ALinkToTheSameFolderIsNoClashAndALinkedSkillIsUnlinkedNotTrashed) {
  testing::DoctorHome home;
  home.write(".agents/skills/s/SKILL.md", "---\nname: s\ndescription: d\n---\n");
  // The parent folder must exist first, because creating the link does not make it.
  std::filesystem::create_directories(home.path(".codex/skills"));
  std::filesystem::create_directory_symlink(home.path(".agents/skills/s"), home.path(".codex/skills/s"));
  ConfigChecks checks(home.environment());
  checks.checkSkills();
  // Both paths give a skill named s, but they resolve to one folder, so there are not two
  // different skills to clash.
  EXPECT_TRUE(checks.findings.empty());
  const auto linked = std::find_if(checks.items.begin(), checks.items.end(),
                                   [](const AgentItem& i) { return i.source == "~/.codex/skills"; });
  ASSERT_NE(linked, checks.items.end());
  EXPECT_EQ(linked->actions.at(0).title, "Remove");
  // The step names the link's own path. Moving the target to the Trash instead would take the
  // skill away from .agents/skills as well.
  EXPECT_EQ(linked->actions.at(0).steps[0], Step(Step::Unlink{home.path(".codex/skills/s")}));
}

}  // namespace
}  // namespace ostrel
