/*
 * Checks how folders and records on disk settle which files belong to one program alone. Most
 * tests build a small home in a temporary folder, ask one question of it and compare the answer
 * with a path, a set or a plain yes or no. Three answers work together: a folder's place and name
 * suggest an owner, a work tree in it or another entry's program in it rules that out, and an
 * install record proves what the installer put there. The desktop's shared places and mounted
 * folders are judged apart from these. Later steps often change the same home, so their order
 * matters.
 */
#include "Platform/Applications/InstallRecord.h"
#include "Platform/Applications/ProgramFolder.h"
#include "Platform/Applications/SharedPlaces.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Files/WorkTree.h"
#include "Platform/SystemPaths.h"
#include "Support/TemporaryFolder.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, AFolderNamesTheProgramIgnoringCaseSeparatorsVersionsAndPlatform) {
  struct Row {
    std::string folder;
    std::vector<std::string> names;
    bool named;
  };
  // A short name needs care: "go" is refused even against itself, and so is "bin", while four
  // letters are enough for "code" to be found at the end of "unicode". Version and platform parts
  // drop out, so "Zeta-2.1.0_x86_64" still matches "Zeta".
  const std::vector<Row> rows = {
      {"Zeta", {"zeta"}, true},
      {"zed.app", {"zed"}, true},
      {"VSCode-linux-x64", {"code", "Visual Studio Code"}, true},
      {"Zeta-2.1.0_x86_64", {"Zeta"}, true},
      {"idea-IC-233.11799", {"idea.sh"}, true},
      {"Visual Studio Code", {"visual-studio-code"}, true},
      {"go", {"gotool", "Go Tool"}, false},
      {"scripts", {"backup.sh", "Nightly Backup"}, false},
      {"Dropbox", {"backup"}, false},
      {"tools", {"run2"}, false},
      {"projects", {"tool.sh"}, false},
      {"keyrings", {"login.keyring", "Keyring"}, false},
      {"unicode", {"code"}, true},
      {"go", {"go"}, false},  // too short to tell
      {"bin", {"bin"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    EXPECT_EQ(ProgramFolder::namedAfter(row.folder, row.names), row.named);
  }
}

TEST(ProgramFolder, AWorkTreeAtAnyLevelUpToTheHomeCounts) {
  testing::TemporaryFolder folder;
  const fs::path home = folder.mkdir("home");
  folder.mkdir("home/src/proj/tools/bin");
  folder.mkdir("home/src/proj/.git");
  // Writing a file below .hg makes the marker folder as well, so work counts as a tree and
  // work/a/b is inside it two levels down.
  folder.write("home/work/.hg/store", "");
  folder.mkdir("home/work/a/b");
  folder.mkdir("home/.local/opt/Zeta");
  folder.mkdir(".git");  // above the home: not the home's business
  // The search goes upward from the folder to the home, both included: tools/bin is two levels
  // below the .git that makes proj a tree, and proj itself counts too.
  EXPECT_TRUE(WorkTree::holds(home / "src/proj/tools/bin", home));
  EXPECT_TRUE(WorkTree::holds(home / "src/proj", home));
  EXPECT_TRUE(WorkTree::holds(home / "work/a/b", home));
  EXPECT_FALSE(WorkTree::holds(home / ".local/opt/Zeta", home));
  // Here .git is a file, not a folder, and it counts the same. It must be written after the check
  // above, because from now on everything below the home lies in a tree and the same question
  // about Zeta gets the opposite answer.
  folder.write("home/.git", "gitdir: elsewhere\n");  // a home kept in version control
  EXPECT_TRUE(WorkTree::holds(home / ".local/opt/Zeta", home));
}

TEST(ProgramFolder, OnlyAFolderPlacedForProgramsAndNamedAfterOneIsItsOwn) {
  testing::TemporaryFolder folder;
  // Resolved first, so that expected paths built on the home hold no link from the temporary
  // folder's own path.
  const fs::path home = fs::canonical(folder.mkdir("home"));
  const SystemPaths::Scope scope({.home = home});
  // Makes a script below the home and sets its executable bits, since a program that is not
  // executable gets no folder at all, as the notes case further down shows.
  const auto program = [&](const std::string& relative) {
    const std::string path = folder.write("home/" + relative, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    return fs::path(path);
  };
  // Both trees must exist before the rows run. Deep hides a .git folder several levels down,
  // Linked has a .git file; without them these two would pass just as Zeta does.
  folder.mkdir("home/.local/opt/Deep/src/lib/vendor/.git");
  folder.write("home/.local/opt/Linked/share/module/.git", "gitdir: /elsewhere\n");
  struct Row {
    std::string program;
    std::optional<std::string> own;  // below the home
  };
  // All rows share one home and their files stay there, so later rows run beside the programs of
  // earlier ones. The answer is the folder around the layout, not the nearest one:
  // Hollow/bin/x64/hollow gives Hollow, and IDEA-U/ch-0/233.1/bin/idea.sh gives IDEA-U.
  const std::vector<Row> rows = {
      {".local/opt/Zeta/bin/zeta", ".local/opt/Zeta"},
      {"opt/Zeta2/zeta2", "opt/Zeta2"},
      {"Applications/Zeta3/zeta3", "Applications/Zeta3"},
      {".local/share/zeta4/zeta4", ".local/share/zeta4"},
      {".local/zed.app/bin/zed", ".local/zed.app"},
      {".local/VSCode-linux-x64/code", ".local/VSCode-linux-x64"},
      {".local/share/JetBrains/Toolbox/apps/intellij-idea/bin/idea.sh",
       ".local/share/JetBrains/Toolbox/apps/intellij-idea"},  // a tool's tree: the IDE's folder, whatever its name
      {".local/share/JetBrains/Toolbox/apps/IDEA-U/ch-0/233.1/bin/idea.sh", ".local/share/JetBrains/Toolbox/apps/IDEA-U"},
      {".local/pipx/venvs/thonny/bin/thonny", ".local/pipx/venvs/thonny"},
      {".local/share/pipx/venvs/black/bin/black", ".local/share/pipx/venvs/black"},
      {".local/share/uv/tools/ruff/bin/ruff", ".local/share/uv/tools/ruff"},
      {".local/share/JetBrains/Toolbox/bin/jetbrains-toolbox", std::nullopt},  // the tool itself
      {".local/opt/Hollow/bin/x64/hollow", ".local/opt/Hollow"},  // a game's layout
      {"opt/Frontier/Binaries/Linux/frontier", "opt/Frontier"},
      {"opt/Linux64/linux64", std::nullopt},  // no folder but the layout's
      {"zeta5/zeta5", std::nullopt},           // the home is no place programs are installed in
      {"notes/notes", std::nullopt},
      {".local/lib/zeta6", std::nullopt},      // a shared folder of ~/.local
      {".local/state/state", std::nullopt},
      {"Downloads/zeta6/zeta6", std::nullopt},  // not a folder for programs
      {"bin/zeta7", std::nullopt},              // the home itself
      {".local/bin/zeta8", std::nullopt},       // ~/.local
      {"Documents/zeta9", std::nullopt},
      {"Documents/documents", std::nullopt},  // named after it, but the user's folder
      {".ssh/bin/ssh", std::nullopt},         // a folder the deletion guard keeps
      {".config/zeta10/zeta10", std::nullopt},
      {"opt/bin/zeta11", std::nullopt},  // ~/opt holds many programs
      {".local/opt/Deep/bin/deep", std::nullopt},      // a work tree deep inside
      {".local/opt/Linked/bin/linked", std::nullopt},  // a linked work tree inside
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    const fs::path path = program(row.program);
    // The only name given is the program's file name, and the last argument lists the known
    // programs, here just this one. A refusal therefore comes from the place, the name or a work
    // tree, never from another entry.
    const auto own = ProgramFolder::own(path, {path.filename().string()}, home, {path});
    EXPECT_EQ(own, row.own ? std::optional<fs::path>(home / *row.own) : std::nullopt);
  }
  // Not an executable file; a folder holding another entry's program, or a file it runs on.
  const std::string notes = folder.write("home/.local/opt/Notes/notes", "text");
  EXPECT_FALSE(ProgramFolder::own(notes, {"notes"}, home, {}));
  const fs::path pair = program("opt/Pair/pair");
  // opt/Pairing begins with the same letters as opt/Pair but is a folder beside it, so paths have
  // to be compared part by part and not as text.
  EXPECT_TRUE(ProgramFolder::own(pair, {"pair"}, home, {pair, program("opt/Pairing/other")}));
  EXPECT_FALSE(ProgramFolder::own(pair, {"pair"}, home, {pair, program("opt/Pair/pair-settings")}));
  const fs::path venv = program(".local/pipx/venvs/tool/bin/tool");
  // The same kind of environment was accepted for thonny above; what changes the answer is python3
  // in its bin folder being listed as well.
  EXPECT_FALSE(ProgramFolder::own(venv, {"tool"}, home, {venv, program(".local/pipx/venvs/tool/bin/python3")}));
}

// This search goes down into a folder, where WorkTree::holds goes up from it. The cases build on
// each other: an empty folder, then a link and a plain file, and only then a real marker.
TEST(WorkTree, WithinFindsATreeAtAnyDepthWithoutFollowingLinks) {
  testing::TemporaryFolder folder;
  const fs::path top = folder.mkdir("top");
  EXPECT_FALSE(WorkTree::within(top));
  folder.mkdir("elsewhere/.hg");
  fs::create_directory_symlink(folder.path() / "elsewhere", top / "link");
  folder.write("top/a/b/c/readme", "");
  EXPECT_FALSE(WorkTree::within(top)) << "a link to a tree is not followed";
  // Fossil marks a checkout with a file, so the search has to notice files as well as folders. It
  // lies three levels down, and the folder that holds it directly counts too.
  folder.write("top/a/b/c/.fslckout", "");
  EXPECT_TRUE(WorkTree::within(top));
  EXPECT_TRUE(WorkTree::within(top / "a/b/c"));
  EXPECT_FALSE(WorkTree::within(top / "a/b/c/readme")) << "a file holds nothing";
}

// A folder inside that the user cannot read may hold a work tree: the install folder around it is
// not proven to be the program's alone. Root reads everything, so the user is a child without it.
TEST(ProgramFolder, AFolderThatCannotBeReadWholeIsNotTheProgramsOwn) {
  testing::TemporaryFolder folder;
  const fs::path home = fs::canonical(folder.mkdir("home"));
  const SystemPaths::Scope scope({.home = home});
  const std::string program = folder.write("home/.local/opt/Locked/bin/locked", "#!/bin/sh\n");
  const fs::path locked = folder.mkdir("home/.local/opt/Locked/projects");
  folder.mkdir("home/.local/opt/Locked/projects/mine/.git");
  // Opens every level from the locked folder up to the temporary folder itself, so that the
  // unprivileged child can walk down to it. Otherwise the child could fail higher up and the test
  // would say nothing about the locked folder.
  for (fs::path level = locked; level != folder.path().parent_path(); level = level.parent_path())
    ::chmod(level.c_str(), 0755);
  ::chmod(program.c_str(), 0755);
  // Both answers are joined into one string, so a single value comes back from the run without
  // privileges and one comparison checks the two together.
  const auto judged = [&] {
    return testing::unprivileged([&] {
      const auto own = ProgramFolder::own(program, {"locked"}, home, {program});
      return std::string(WorkTree::within(home / ".local/opt/Locked") ? "may hold a tree, " : "holds none, ") +
             (own ? own->string() : "the program alone");
    });
  };
  ::chmod(locked.c_str(), 0);
  EXPECT_EQ(judged(), "may hold a tree, the program alone");
  ::chmod(locked.c_str(), 0755);
  // The folder is readable again by now, which removing its content needs. The tree has to go,
  // because a readable projects/mine/.git would be found and Locked would still be refused, for
  // another reason.
  fs::remove_all(locked / "mine");
  EXPECT_EQ(judged(), "holds none, " + (home / ".local/opt/Locked").string()) << "read whole, it is its own";
}

// A record of the install proves what it lists, and what of the folder it does not list is given
// by its topmost parts: a folder the user cannot read is not known to be listed.
TEST(InstallRecord, WhatARecordDoesNotListIsGivenByItsTopmostParts) {
  testing::TemporaryFolder folder;
  const fs::path home = fs::canonical(folder.mkdir("home"));
  const SystemPaths::Scope scope({.home = home});
  const UserFiles files(home.native());
  const fs::path top = folder.mkdir("home/opt/firefox");
  for (const char* relative : {"firefox", "libxul.so", "browser/omni.ja", "browser/features/a.xpi",
                               "distribution/policies.json", "updates/0/update.status", "browser/mine.js",
                               "notes.txt"})
    folder.write("home/opt/firefox/" + std::string(relative), "x");
  // Mixes line endings and adds entries that must not count: an absolute path, one that climbs out
  // of the folder, an empty one, a folder removal and an "add" line. The notes.txt it names
  // therefore stays unlisted.
  folder.write("home/opt/firefox/precomplete",
               "remove \"firefox\"\r\nremove \"libxul.so\"\nremove \"browser/omni.ja\"\n"
               "remove \"browser/features/a.xpi\"\nrmdir \"browser/features/\"\nremove \"/etc/passwd\"\n"
               "remove \"../../.bashrc\"\nremove \"\"\nadd \"notes.txt\"\n");
  const auto record = InstallRecord::of(top, home, files);
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->whole());
  // Four "remove" lines survive, and the manifest itself is added as a fifth file although it does
  // not name itself.
  EXPECT_EQ(record->files,
            (std::set<std::string>{"browser/features/a.xpi", "browser/omni.ja", "firefox", "libxul.so", "precomplete"}));
  // distribution and updates hold nothing listed, so each is given once as a folder. browser holds
  // listed files, so the walk goes into it and gives only mine.js; browser/features is fully
  // listed and does not appear.
  EXPECT_EQ(record->unlisted(top), (std::vector<fs::path>{top / "browser/mine.js", top / "distribution",
                                                          top / "notes.txt", top / "updates"}));
  EXPECT_FALSE(InstallRecord::of(folder.mkdir("home/opt/unrecorded"), home, files));
  folder.write("home/opt/empty/precomplete", "rmdir \"x/\"\n");
  EXPECT_FALSE(InstallRecord::of(home / "opt/empty", home, files)) << "a manifest that lists no file records nothing";

  // pipx's state in an environment of its tree; not one written elsewhere, nor one that is no state.
  const fs::path venv = folder.mkdir("home/.local/share/pipx/venvs/black");
  folder.write("home/.local/share/pipx/venvs/black/pipx_metadata.json", R"({"main_package": {"package": "black"}})");
  EXPECT_TRUE(InstallRecord::of(venv, home, files)->whole());
  // The text is the same as in the accepted environment; only the place differs, so the state file
  // alone proves nothing.
  folder.write("home/opt/black/pipx_metadata.json", R"({"main_package": {"package": "black"}})");
  EXPECT_FALSE(InstallRecord::of(home / "opt/black", home, files));
  folder.write("home/.local/pipx/venvs/broken/pipx_metadata.json", "{\"main_package\": ");
  EXPECT_FALSE(InstallRecord::of(home / ".local/pipx/venvs/broken", home, files));

  // uv's receipt in a tool's environment of its tree; not one written elsewhere, nor one that is
  // no receipt.
  const fs::path tool = folder.mkdir("home/.local/share/uv/tools/ruff");
  folder.write("home/.local/share/uv/tools/ruff/uv-receipt.toml", "[tool]\r\nrequirements = [{ name = \"ruff\" }]\r\n");
  EXPECT_TRUE(InstallRecord::of(tool, home)->whole());
  folder.write("home/opt/ruff/uv-receipt.toml", "[tool]\n");
  EXPECT_FALSE(InstallRecord::of(home / "opt/ruff", home));
  // The "[tool]" here stands in a comment, so finding those letters somewhere in the text is not
  // enough to make a receipt.
  folder.write("home/.local/share/uv/tools/other/uv-receipt.toml", "requirements = []\n# [tool]\n");
  EXPECT_FALSE(InstallRecord::of(home / ".local/share/uv/tools/other", home));

  // Toolbox's state: the folder it names whole, and a build folder inside an IDE's folder.
  const fs::path apps = home / ".local/share/JetBrains/Toolbox/apps";
  folder.mkdir("home/.local/share/JetBrains/Toolbox/apps/goland/bin");
  folder.write("home/.local/share/JetBrains/Toolbox/apps/IDEA-U/ch-0/233.1/bin/idea.sh", "x");
  folder.write("home/.local/share/JetBrains/Toolbox/apps/IDEA-U/ch-0/233.1.vmoptions", "x");
  // The last two entries, a number and a relative path, are passed over without spoiling the two
  // good ones before them.
  folder.write("home/.local/share/JetBrains/Toolbox/state.json",
               R"({"tools": [{"installLocation": ")" + (apps / "goland").string() +
                   R"("}, {"installLocation": ")" + (apps / "IDEA-U/ch-0/233.1").string() +
                   R"("}, {"installLocation": 7}, {"installLocation": "relative/path"}]})");
  EXPECT_TRUE(InstallRecord::of(apps / "goland", home, files)->whole());
  const auto idea = InstallRecord::of(apps / "IDEA-U", home, files);
  ASSERT_TRUE(idea);
  EXPECT_EQ(idea->folders, std::set<std::string>{"ch-0/233.1"});
  // The name begins with "233.1", like the listed build folder, but the file lies beside that
  // folder and so is not covered by it.
  EXPECT_EQ(idea->unlisted(apps / "IDEA-U"), std::vector<fs::path>{apps / "IDEA-U/ch-0/233.1.vmoptions"});

  // Added after the record was read. The same record is asked again below, so unlisted must look
  // at the folder as it is at the time of the call.
  const fs::path locked = folder.mkdir("home/opt/firefox/locked");
  folder.write("home/opt/firefox/locked/world.dat", "x");
  for (fs::path level = top; level != folder.path().parent_path(); level = level.parent_path())
    ::chmod(level.c_str(), 0755);
  ::chmod(locked.c_str(), 0);
  const std::string seen = testing::unprivileged([&] {
    std::string parts;
    for (const fs::path& part : record->unlisted(top)) parts += part.lexically_relative(top).string() + " ";
    return parts;
  });
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(seen, "browser/mine.js distribution locked notes.txt updates ") << "what cannot be read is not known";
}

// The data folders' name a JetBrains IDE's install gives: at its folder's top, else in the builds of
// Toolbox's older layout; never a name that leads elsewhere, nor one found through a link.
TEST(ProgramFolder, AJetBrainsIdeNamesItsDataFoldersByItsInstall) {
  testing::TemporaryFolder folder;
  const fs::path home = fs::canonical(folder.mkdir("home"));
  const UserFiles files(home.native());
  // The name is pasted into the JSON unescaped, so a quote or a backslash in it would break the
  // text.
  const auto info = [](const std::string& name) { return R"({"version": "1", "dataDirectoryName": ")" + name + "\"}"; };
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // below the IDE's folder
    std::vector<std::string> names;
  };
  // The file at the top wins, so Old1 is not reported. Without one, builds two levels down are
  // read and their names come sorted: 2023.3 before 2024.1, though written the other way round.
  // Three levels down is too deep, and a name that is no string or a file cut short gives nothing.
  const std::vector<Row> rows = {
      {"at the top", {{"product-info.json", info("IntelliJIdea2024.1")}, {"ch-0/1/product-info.json", info("Old1")}},
       {"IntelliJIdea2024.1"}},
      {"two builds of the older layout",
       {{"ch-0/241.1/product-info.json", info("PyCharm2024.1")}, {"ch-0/233.9/product-info.json", info("PyCharm2023.3")},
        {"ch-0/233.9.vmoptions", "-Xmx2g"}},
       {"PyCharm2023.3", "PyCharm2024.1"}},
      {"names that lead elsewhere",
       {{"a/product-info.json", info("../x")}, {"b/product-info.json", info("..")}, {"c/product-info.json", info("x/y")},
        {"d/product-info.json", R"({"dataDirectoryName": 7})"}, {"e/product-info.json", "{"}},
       {}},
      {"too deep", {{"a/b/c/product-info.json", info("Deep")}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path ide = folder.mkdir("home/apps/" + row.name);
    for (const auto& [relative, text] : row.files) folder.write("home/apps/" + row.name + "/" + relative, text);
    EXPECT_EQ(ProgramFolder::jetBrainsDataNames(ide, files), row.names);
  }
  folder.write("home/elsewhere/build/product-info.json", info("Linked"));
  const fs::path linked = folder.mkdir("home/apps/linked");
  // Through the link the file would sit at ch-0/build, a depth at which builds are otherwise
  // found, so only the link can be what keeps it out.
  fs::create_directory_symlink(home / "elsewhere", linked / "ch-0");
  EXPECT_TRUE(ProgramFolder::jetBrainsDataNames(linked, files).empty()) << "a link to a folder is not followed";
}

TEST(SharedPlaces, TheDesktopsAndEveryProgramsPlacesAreNobodysOwn) {
  testing::TemporaryFolder folder;
  const fs::path home = fs::canonical(folder.mkdir("home"));
  const SystemPaths::Scope scope({.home = home});
  // None of these paths is created, so the answer rests on the path alone. "Fonts" counts like
  // "fonts".
  for (const char* shared :
       {".local/share/fonts", ".local/share/Fonts", ".fonts", ".config/autostart", ".config/gtk-4.0",
        ".gtkrc-2.0", ".config/user-dirs.dirs", ".local/share/Trash", ".config/gnome-mimeapps.list",
        ".local/share/recently-used.xbel", ".cache/thumbnails", ".local", ".config", "Applications",
        ".local/state/wireplumber"}) {
    EXPECT_TRUE(SharedPlaces::is(home / shared, home)) << shared;
  }
  // fonts/zeta.ttf is not itself a shared place, so this exact check says no, while the check at
  // any depth below says yes to the same path.
  for (const char* own :
       {".local/share/zeta", ".config/fontsmith", ".cache/zeta", ".local/share/fonts/zeta.ttf"}) {
    EXPECT_FALSE(SharedPlaces::is(home / own, home)) << own;
  }
  // At any depth, what lies in a shared place is as much the desktop's or every program's.
  const SharedPlaces::Folders places = SharedPlaces::folders(home);
  for (const char* deep : {".local/share/icons/hicolor", ".config/systemd/user", ".local/share/flatpak/overrides",
                           ".local/share/Trash/files", ".config/gtk-3.0/bookmarks", ".local/share/fonts/zeta.ttf",
                           ".local/share/fonts"}) {
    EXPECT_TRUE(SharedPlaces::within(home / deep, places)) << deep;
  }
  // icons and systemd are shared only at their own place below the home; the same names inside a
  // program's folder do not count.
  for (const char* own : {".local/share/zeta/icons", ".config/zeta/systemd", ".cache/zeta"})
    EXPECT_FALSE(SharedPlaces::within(home / own, places)) << own;
  // Lines in the format of Linux's mountinfo, where the fifth field is the mount point. The root
  // mount lies above every folder asked about and must not count, or the answer for .cache/zeta
  // would be yes.
  const auto mounts = MountTable::parse(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 0:50 / " +
      (home / ".config/zeta/remote").string() + " rw - fuse.sshfs host: rw\n");
  folder.mkdir("home/.config/zeta/remote");
  folder.mkdir("home/.cache/zeta");
  EXPECT_TRUE(SharedPlaces::holdsMount(home / ".config/zeta", mounts));
  EXPECT_TRUE(SharedPlaces::holdsMount(home / ".config/zeta/remote", mounts));
  EXPECT_FALSE(SharedPlaces::holdsMount(home / ".cache/zeta", mounts));
}

}  // namespace
}  // namespace ostrel
