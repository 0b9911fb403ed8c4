/*
 * Checks the code that works out what an installed Linux application is, which program it starts
 * and which folders belong to it, for menu entries, Wine programs, launcher games, dpkg packages,
 * AppImages and Flatpaks. The tests write small files into a temporary folder, read them back
 * through the readers and compare the results, mostly against tables of rows. A DesktopEntry is
 * what WineEntry works from, while LauncherGame takes a command as a list of words. Lookups of
 * system-wide files depend on a SystemPaths::Scope, which has to be alive while they run.
 */
#include "Platform/Applications/AppImage.h"
#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Applications/ExecLine.h"
#include "Platform/Applications/Flatpak.h"
#include "Platform/Applications/LauncherGame.h"
#include "Platform/Applications/SystemPackages.h"
#include "Platform/Applications/WineEntry.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Spotlight/SpotlightIndex.h"
#include "Platform/SystemPaths.h"
#include "Support/ScopedVariable.h"
#include "Support/SqliteFile.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntry, ReadsTheMenusDescriptionAndTheProgramExecStarts) {
  testing::TemporaryFolder folder;
  // The action group at the end repeats Name and Exec. A reader that ignored group headers would
  // let "New" and "other" replace the entry's own values, which the checks below would catch.
  const std::string file = folder.write("org.example.Editor.desktop",
                                        "# comment\n[Desktop Entry]\nType=Application\nName=Text Editor\n"
                                        "Name[zh_CN]=文本编辑器\nName[zh]=编辑\nIcon=editor\nNoDisplay=false\n"
                                        "Exec=editor %F\nX-Flatpak=org.example.Editor\n\n[Desktop Action new]\n"
                                        "Name=New\nExec=other\n");
  const auto entry = DesktopEntry::read(file, "zh_CN");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->id, "org.example.Editor");
  EXPECT_EQ(entry->name, "Text Editor");
  EXPECT_EQ(entry->localizedName, "文本编辑器");
  EXPECT_EQ(entry->icon, "editor");
  EXPECT_EQ(entry->flatpak, "org.example.Editor");
  EXPECT_TRUE(entry->shown());
  EXPECT_EQ(entry->program(), "editor");
  // With an empty locale no translation is looked for, so the localized name falls back to the
  // plain Name.
  EXPECT_EQ(DesktopEntry::read(file, "")->localizedName, "Text Editor");
  EXPECT_EQ(DesktopEntry::read(file, "zh_TW")->localizedName, "编辑") << "the language without its region";

  // Five ways to get no entry at all: no [Desktop Entry] group, text that is no key file, a
  // missing file, a folder in the file's place, and a file of more than 2 MiB. An entry that is
  // merely hidden or has no usable Exec is still returned, as the rows below show.
  EXPECT_FALSE(DesktopEntry::read(folder.write("none.desktop", "[Other]\nName=x\n"), ""));
  EXPECT_FALSE(DesktopEntry::read(folder.write("bad.desktop", "not a key file\x01"), ""));
  EXPECT_FALSE(DesktopEntry::read(folder.path() / "missing.desktop", ""));
  EXPECT_FALSE(DesktopEntry::read(folder.mkdir("folder.desktop"), ""));
  EXPECT_FALSE(DesktopEntry::read(folder.write("huge.desktop", "[Desktop Entry]\nName=" + std::string(2 << 20, 'x')), ""));

  struct Row {
    std::string lines;
    bool shown;
    std::optional<std::string> program;
  };
  // The program and the shown state are independent: a hidden entry still names its program, and a
  // shown one may name none. The program is the first word left once env, its options and its
  // assignments are passed over. In "env -uDISPLAY --unset=X --chdir /tmp a %U" the first two
  // options carry their values, --chdir takes /tmp as its own, and "a" remains. An option that is
  // unknown, or lacks its value, gives no program, since the words after it can't be told apart.
  const std::vector<Row> rows = {
      {"Type=Application\nName=A\nExec=/opt/a/bin/a --flag %U\n", true, "/opt/a/bin/a"},
      {"Type=Application\nName=A\nExec=\"/home/me/My Apps/a\" %f\n", true, "/home/me/My Apps/a"},
      {"Type=Application\nName=A\nExec=env GDK_BACKEND=x11 LANG=C a\n", true, "a"},
      {"Type=Application\nName=A\nExec=/usr/bin/env A=1 /opt/a\n", true, "/opt/a"},
      {"Type=Application\nName=A\nExec=env\n", true, std::nullopt},
      {"Type=Application\nName=A\nExec=%U\n", true, std::nullopt},
      {"Type=Application\nName=A\nExec=\"unclosed\n", true, std::nullopt},
      {"Type=Application\nName=A\n", true, std::nullopt},
      {"Type=Application\nName=A\nNoDisplay=true\nExec=a\n", false, "a"},
      {"Type=Application\nName=A\nHidden=true\nExec=a\n", false, "a"},
      {"Type=Link\nName=A\nURL=x\n", false, std::nullopt},
      {"Type=Application\nExec=a\n", false, "a"},
      // env's options are passed over, as env itself takes them.
      {"Type=Application\nName=A\nExec=env -u DISPLAY a\n", true, "a"},
      {"Type=Application\nName=A\nExec=env -uDISPLAY --unset=X --chdir /tmp a %U\n", true, "a"},
      {"Type=Application\nName=A\nExec=env -i -0v -C /tmp - B=2 a\n", true, "a"},
      {"Type=Application\nName=A\nExec=/bin/env -- A=1 /opt/a\n", true, "/opt/a"},
      {"Type=Application\nName=A\nExec=env -S \"A=1 /opt/a --flag\" %f\n", true, "/opt/a"},
      {"Type=Application\nName=A\nExec=env --split-string=\"-u X a\"\n", true, "a"},
      {"Type=Application\nName=A\nExec=env -x a\n", true, std::nullopt},
      {"Type=Application\nName=A\nExec=env -u\n", true, std::nullopt},
      {"Type=Application\nName=A\nExec=env --frobnicate a\n", true, std::nullopt},
      // "%%" is a literal "%"; any other "%" is a field code, which names no file.
      {"Type=Application\nName=A\nExec=\"/home/me/100%% Juice/run%%%%.sh\" %U\n", true, "/home/me/100% Juice/run%%.sh"},
      {"Type=Application\nName=A\nExec=env A=50%% /opt/100%%/a\n", true, "/opt/100%/a"},
      {"Type=Application\nName=A\nExec=/opt/%f/a\n", true, std::nullopt},
      {"Type=Application\nName=A\nExec=/opt/a%\n", true, std::nullopt},
      {"Type=Application\nName=A\nExec=%%\n", true, "%"},
  };
  for (const Row& row : rows) {
    // The same file is overwritten for each row, so it has to be read before the next row is
    // written.
    const auto read = DesktopEntry::read(folder.write("row.desktop", "[Desktop Entry]\n" + row.lines), "");
    ASSERT_TRUE(read) << row.lines;
    EXPECT_EQ(read->shown(), row.shown) << row.lines;
    EXPECT_EQ(read->program(), row.program) << row.lines;
  }
}

TEST(DesktopEntry, NamesAndExecAreReadWithinTheirBounds) {
  testing::TemporaryFolder folder;
  // Adds the group header and type that each entry here needs, so that the tests below give only
  // the lines they are about. The result is empty when the file is refused; dereferencing it
  // unchecked would then be undefined behaviour, hence the ASSERT_TRUE on the less certain reads.
  const auto read = [&](const std::string& lines, std::string_view locale = "") {
    return DesktopEntry::read(folder.write("bounds.desktop", "[Desktop Entry]\nType=Application\n" + lines),
                              locale);
  };
  // Control characters (escaped by the key file's rules, or written as they are) show as spaces.
  const auto controls =
      read("Name=Two\\nLines\\tand\x01\x7f C1\xc2\x85 sep\xe2\x80\xa8!\nName[zh_CN]=第一\\r第二\n", "zh_CN");
  ASSERT_TRUE(controls);
  // Each control character becomes one space and runs are not collapsed. After "and", \x01 and
  // \x7f give two spaces and the written one makes three; the two bytes of U+0085 give a single
  // space beside the written one; U+2028 gives the last one, before "!".
  EXPECT_EQ(controls->name, "Two Lines and   C1  sep !");
  EXPECT_EQ(controls->localizedName, "第一 第二");

  // Bytes that are no UTF-8 (a Latin-1 name, a cut sequence) become U+FFFD, as other broken text
  // does, and the entry is shown; its escapes are still read.
  const std::string replacement = "\uFFFD";
  const auto latin1 = read("Name=Caf\xe9\\sPlayer\nName[zh_CN]=\xe6\x96\nExec=a\n", "zh_CN");
  ASSERT_TRUE(latin1);
  // The stray Latin-1 byte becomes one U+FFFD, and the \s after it is still read as a space.
  EXPECT_EQ(latin1->name, "Caf" + replacement + " Player");
  // A character cut short counts as one error: the two bytes left of a three-byte sequence give
  // one U+FFFD. The bytes \xff and \xfe below can't start a sequence, so each gives its own.
  EXPECT_EQ(latin1->localizedName, replacement);
  EXPECT_TRUE(latin1->shown());
  EXPECT_EQ(read("Name=\xff\xfe\nExec=a\n")->localizedName, replacement + replacement);

  // A name is cut after 1000 characters (not bytes), the localized one too; one of 300 is whole; a
  // name near the file's bound is read.
  const std::string ellipsis = "\u2026";
  // The prefix has 21 characters, so with 279 more the name is exactly 300 long.
  const std::string long300 = "Extraordinarily-Long-" + std::string(279, 'n');
  EXPECT_EQ(read("Name=" + long300 + "\nExec=a\n")->name, long300);
  std::string chinese;
  for (int i = 0; i < 1200; ++i) chinese += "文";
  const auto huge =
      read("Name=" + std::string(900'000, 'x') + "\nName[zh_CN]=" + chinese + "\nExec=a\n", "zh_CN");
  ASSERT_TRUE(huge);
  // The checks below take their lengths from the constant; pinning it here makes a change of the
  // limit show up as a failure of its own.
  EXPECT_EQ(DesktopEntry::nameLimit, 1000u);
  EXPECT_EQ(huge->name, std::string(DesktopEntry::nameLimit, 'x') + ellipsis);
  // Each of these characters takes three bytes in UTF-8, so 1000 of the 1200 are the first 3000
  // bytes. A limit counted in bytes would stop after 333 characters and split the next one.
  EXPECT_EQ(huge->localizedName, chinese.substr(0, DesktopEntry::nameLimit * 3) + ellipsis);
  // A name of exactly the limit is whole and gets no ellipsis; the cut begins with the character
  // after it.
  EXPECT_EQ(read("Name=" + std::string(DesktopEntry::nameLimit, 'y') + "\n")->name,
            std::string(DesktopEntry::nameLimit, 'y'));

  // 500,000 Exec words in a file below its bound: the Exec is refused whole, not parsed.
  std::string words = "Name=A\nExec=/opt/a";
  for (int i = 0; i < 500'000; ++i) words += " a";
  // Guards the premise: the file must stay below its own bound, or the refusal would be the file's
  // and not the Exec's. The 64 bytes leave room for the header and type line that the helper adds.
  ASSERT_LT(words.size() + 64, DesktopEntry::fileLimit);
  const auto many = read(words + "\n");
  // The entry itself survives an Exec that is too long; exec is left empty rather than cut, so no
  // program is named from part of a command.
  ASSERT_TRUE(many);
  EXPECT_FALSE(many->exec);
  EXPECT_FALSE(many->program());
  // Below the byte bound, more words than the word bound name no program either.
  std::string counted = "Name=A\nExec=/opt/a";
  // The count starts at 1 because /opt/a is already a word. The line therefore holds exactly
  // wordLimit words, which is accepted, and the one word added below goes over.
  for (size_t i = 1; i < ExecLine::wordLimit; ++i) counted += " a";
  EXPECT_EQ(read(counted + "\n")->program(), "/opt/a");
  EXPECT_FALSE(read(counted + " a\n")->program());
}

// The command Exec runs, looked through env and a shell's -c line, and whether Exec is the program
// alone (its field codes aside).
TEST(DesktopEntry, TheCommandIsLookedThroughEnvAndAShellsLine) {
  testing::TemporaryFolder folder;
  struct Row {
    std::string exec;
    std::optional<std::vector<std::string>> command;
    bool alone;
  };
  using Words = std::vector<std::string>;
  // Wrappers are peeled repeatedly: the row with /opt/deep/run passes through env, a shell, env
  // again and a second shell. A "cd" in front of the command gives the folder for a relative
  // program, so "cd /opt/game && ./run.sh -w" becomes /opt/game/run.sh with -w. Operators after
  // the first command stay as plain words, and words after the shell's line, such as "dummy %k",
  // are dropped. Only a program followed by nothing but field codes counts as alone, so any
  // wrapper or option makes that false.
  const std::vector<Row> rows = {
      {"/opt/zeta/zeta", Words{"/opt/zeta/zeta"}, true},
      {"zeta %U", Words{"zeta", "%U"}, true},
      {"\"/opt/my zeta/zeta\" %f %i", Words{"/opt/my zeta/zeta", "%f", "%i"}, true},
      {"zeta --class Zeta", Words{"zeta", "--class", "Zeta"}, false},
      {"env A=1 zeta", Words{"zeta"}, false},
      {"%U", Words{"%U"}, false},
      {"", std::nullopt, false},
      {"sh -c \"/opt/game/run --safe\"", Words{"/opt/game/run", "--safe"}, false},
      {"/bin/bash -lc 'A=1 B=2 exec /opt/game/run'", Words{"/opt/game/run"}, false},
      {"bash --login -c \"cd /opt/game && ./run.sh -w\"", Words{"/opt/game/run.sh", "-w"}, false},
      {"sh -c 'cd /opt/game; bin/run'", Words{"/opt/game/bin/run"}, false},
      {"env -u X sh -c 'env Y=1 sh -c \"/opt/deep/run\"'", Words{"/opt/deep/run"}, false},
      // Tor Browser's registered entry.
      {"sh -c '\"/home/me/tor-browser/Browser/start-tor-browser\" --detach || ([ !  -x "
       "\"/home/me/tor-browser/Browser/start-tor-browser\" ] && \"$(dirname \"$*\")\"/Browser/start-tor-browser "
       "--detach)' dummy %k",
       Words{"/home/me/tor-browser/Browser/start-tor-browser", "--detach", "||", "([", "!", "-x",
             "/home/me/tor-browser/Browser/start-tor-browser", "]", "&&", "$(dirname $*)/Browser/start-tor-browser",
             "--detach)"},
       false},
      {"sh script.sh", Words{"sh", "script.sh"}, false},  // no -c: the shell runs a file
      {"sh -c", Words{"sh", "-c"}, false},
      {"sh -c 'A=1'", std::nullopt, false},
  };
  for (const Row& row : rows) {
    const auto entry = DesktopEntry::read(
        folder.write("z.desktop", "[Desktop Entry]\nType=Application\nName=Z\nExec=" + row.exec + "\n"), "");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->command(), row.command) << row.exec;
    EXPECT_EQ(entry->startsProgramAlone(), row.alone) << row.exec;
  }

  // A tarball's entry, linked into the menus, finds its program beside the entry's real file.
  const std::string real = folder.write(
      "opt/Zotero_linux-x86_64/zotero.desktop",
      "[Desktop Entry]\nType=Application\nName=Zotero\nExec=bash -c \"$(dirname $(realpath $(echo %k | sed -e "
      "'s/^file:\\/\\///')))/zotero -url %U\"\n");
  fs::create_directories(folder.path() / "applications");
  // The entry is read through this link, while the program lies beside the link's target. Taking
  // the folder of the link would give applications/zotero, which does not exist.
  fs::create_symlink(real, folder.path() / "applications/zotero.desktop");
  const auto zotero = DesktopEntry::read(folder.path() / "applications/zotero.desktop", "");
  ASSERT_TRUE(zotero);
  const UserFiles files(folder.path().string());
  // The expected path starts from the canonical temporary folder, since the real path is resolved
  // through every link on the way, including one in the temporary folder's own path.
  EXPECT_EQ(zotero->command({}, &files),
            (Words{(fs::canonical(folder.path()) / "opt/Zotero_linux-x86_64/zotero").string(), "-url", "%U"}));
  EXPECT_EQ(zotero->command(), std::nullopt) << "without the run's gate the entry's real file is not known";
  // The same idea in another spelling: readlink -f for realpath, with quotes nested inside the
  // substitution. Removing the file's name from its real path leaves the temporary folder, and
  // /bin/q is added to that.
  const auto quoted = DesktopEntry::read(
      folder.write("quoted.desktop", "[Desktop Entry]\nType=Application\nName=Q\nExec=sh -c "
                                     "'\"$(dirname \"$(readlink -f %k)\")\"/bin/q --x'\n"),
      "");
  EXPECT_EQ(quoted->program({}, &files), (fs::canonical(folder.path()) / "bin/q").string());
  // Here dirname is asked about $HOME rather than the entry's file, so the substitution is left
  // unresolved and no program is named.
  const auto elsewhere = DesktopEntry::read(
      folder.write("other.desktop", "[Desktop Entry]\nType=Application\nName=O\nExec=sh -c '$(dirname $HOME)/x'\n"),
      "");
  EXPECT_FALSE(elsewhere->program({}, &files)) << "only the entry's own place is known";
}

// A shell's line is read as the shell reads it ("~" starting an unquoted word, $HOME and ${HOME}
// outside single quotes are the home), and the entry's Path as the folder a relative program lies
// in, as the launcher starts it there.
TEST(DesktopEntry, AShellLineAndTheWorkingFolderAreReadAsTheShellAndTheLauncherReadThem) {
  testing::TemporaryFolder folder;
  struct Row {
    std::string exec;
    std::string path;  // the Path key; none when empty
    std::string home;
    std::optional<std::vector<std::string>> command;
    bool alone;
  };
  using Words = std::vector<std::string>;
  const std::string me = "/home/me";
  const std::string odd = "/home/o'neil \"x\"";  // quotes and a space in the home
  // A program with a slash is joined to the Path folder and normalised: "bin/../zrun" in /opt/z
  // gives /opt/z/zrun. A bare "zrun" stays as it is, as does any program when Path is relative. A
  // shell line starts in the Path folder too, so "cd sub" leads to /opt/z/sub, while "cd /abs"
  // replaces it. The odd home checks that quotes and spaces inside the home's own path neither end
  // a word nor split it. A program that hangs on an unknown variable such as $HOMEDIR gives no
  // command.
  const std::vector<Row> rows = {
      {"sh -c \"cd ~/opt/xrun && ./xrun\"", "", me, Words{"/home/me/opt/xrun/xrun"}, false},
      {"sh -c 'exec ~/opt/x/run --a'", "", me, Words{"/home/me/opt/x/run", "--a"}, false},
      {"sh -c '$HOME/bin/run'", "", me, Words{"/home/me/bin/run"}, false},
      {"bash -c '\"${HOME}/My Apps/run\" -v'", "", me, Words{"/home/me/My Apps/run", "-v"}, false},
      {"sh -c \"cd \\\"$HOME/opt/y\\\"; ./y\"", "", me, Words{"/home/me/opt/y/y"}, false},
      {"sh -c ~", "", me, Words{"/home/me"}, false},
      {"sh -c '~/run'", "", odd, Words{odd + "/run"}, false},
      {"sh -c '\"$HOME\"/run'", "", odd, Words{odd + "/run"}, false},
      {"sh -c 'cd $HOME/g && ./run'", "", odd, Words{odd + "/g/run"}, false},
      // What the shell leaves: a quoted "~", one inside a word, another user's, another variable.
      {"sh -c \"'~/run'\"", "", me, Words{"~/run"}, false},
      {"sh -c '\"~/run\"'", "", me, Words{"~/run"}, false},
      {"sh -c 'a~/run'", "", me, Words{"a~/run"}, false},
      {"sh -c '~other/run'", "", me, Words{"~other/run"}, false},
      {"sh -c '$HOMEDIR/run'", "", me, std::nullopt, false},
      {"sh -c \"'$HOME'/run\"", "", me, std::nullopt, false},
      // The launcher itself expands neither.
      {"~/run", "", me, Words{"~/run"}, true},
      // Without a home, the line's folder is not known.
      {"sh -c \"cd ~/opt/xrun && ./xrun\"", "", "", Words{"./xrun"}, false},
      // The working folder.
      {"env GDK_SCALE=2 ./zrun", "/home/me/opt/zrun", me, Words{"/home/me/opt/zrun/zrun"}, false},
      {"./zrun %U", "/opt/z/", me, Words{"/opt/z/zrun", "%U"}, true},
      {"bin/../zrun", "/opt/z", me, Words{"/opt/z/zrun"}, true},
      {"zrun", "/opt/z", me, Words{"zrun"}, true},
      {"./zrun", "opt/z", me, Words{"./zrun"}, true},
      {"sh -c ./zrun", "/opt/z", me, Words{"/opt/z/zrun"}, false},
      {"sh -c 'cd sub && ./zrun'", "/opt/z", me, Words{"/opt/z/sub/zrun"}, false},
      {"sh -c 'cd /abs && ./x'", "/opt/z", me, Words{"/abs/x"}, false},
      {"/opt/a/a", "/opt/z", me, Words{"/opt/a/a"}, true},
  };
  for (const Row& row : rows) {
    // The Exec alone does not identify a row: the xrun line appears twice, with a home and without
    // one.
    SCOPED_TRACE(row.exec + " in " + row.path + " home " + row.home);
    std::string lines = "[Desktop Entry]\nType=Application\nName=Z\nExec=" + row.exec + "\n";
    // Rows without a folder leave the key out altogether, so they test an absent Path and not an
    // empty one.
    if (!row.path.empty()) lines += "Path=" + row.path + "\n";
    const auto entry = DesktopEntry::read(folder.write("z.desktop", lines), "");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->command(row.home), row.command);
    EXPECT_EQ(entry->startsProgramAlone(row.home), row.alone);
  }
}

// What an entry says it is, and an Exec whose bytes are no UTF-8: the path stays as written.
TEST(DesktopEntry, CategoriesAreReadAndExecKeepsItsBytes) {
  testing::TemporaryFolder folder;
  const auto entry = DesktopEntry::read(
      folder.write("c.desktop", "[Desktop Entry]\nType=Application\nName=Caf\xe9\nCategories=Network;WebBrowser;;"
                                "Bad Name;WebBrowser;X-Vendor_Thing\nExec=/home/me/opt/caf\xe9/caf\xe9\\s2 %F\n"),
      "");
  ASSERT_TRUE(entry);
  // Empty elements and "Bad Name", which contains a space, are dropped. The repeated WebBrowser is
  // listed once, and the order of first appearance is kept.
  EXPECT_EQ(entry->categories, (std::vector<std::string>{"Network", "WebBrowser", "X-Vendor_Thing"}));
  EXPECT_EQ(entry->name, "Caf\uFFFD");
  // Unlike the name, the Exec must not have its bytes replaced: a path with U+FFFD in it would
  // name a different file. The key file's \s is still turned into a space, which ends the
  // program's word, so "2" becomes an argument.
  EXPECT_EQ(entry->exec, "/home/me/opt/caf\xe9/caf\xe9 2 %F");
  EXPECT_EQ(entry->program(), "/home/me/opt/caf\xe9/caf\xe9");
}

// Which prefix a Windows program's entry runs in and its program's own folder there: from the
// folder it starts in, else from the program Wine is given; never the prefix, its users' folders
// or the folders every program shares.
TEST(WineEntry, ThePrefixAndTheProgramsFolderComeFromExecAndPath) {
  testing::TemporaryFolder folder;
  // An empty prefix means that WineEntry::start should not take the entry for Wine's at all. An
  // empty programFolder beside a prefix means the entry is Wine's but no folder belongs to the
  // program alone.
  struct Row {
    std::string exec;
    std::string path;  // the Path key; none when empty
    std::optional<std::string> prefix;
    std::optional<std::string> programFolder;
  };
  const std::string me = "/home/me";
  // Backslashes are read twice, first by the key file's rules and then by the Exec's quoting, so
  // four in the file stand for one in the Windows path. Drive C is given as drive_c whether the
  // entry writes it as C: or dosdevices/c:, and "program files" takes the spelling "Program
  // Files". The folder is the first one below the shared one: Program Files (x86)/Zeta/bin gives
  // Zeta. Without WINEPREFIX the prefix is .wine in the home.
  const std::vector<Row> rows = {
      {R"(env WINEPREFIX="/home/me/.wine" wine C:\\\\ProgramData\\\\x.lnk)", "/home/me/.wine/dosdevices/c:/Program Files/Zeta",
       "/home/me/.wine", "/home/me/.wine/drive_c/Program Files/Zeta"},
      {R"(env WINEPREFIX=/p/ wine64 x.lnk)", "/p/drive_c/Program Files (x86)/Zeta/bin", "/p",
       "/p/drive_c/Program Files (x86)/Zeta"},
      {R"(wine "C:\\\\Program Files\\\\Zeta Co\\\\zeta.EXE" --x)", "", "/home/me/.wine",
       "/home/me/.wine/drive_c/Program Files/Zeta Co"},
      {R"(env A=1 WINEPREFIX=/p /usr/bin/wine-stable "c:/program files/Zeta/z.exe")", "", "/p", "/p/drive_c/Program Files/Zeta"},
      {"wine \"/p/drive_c/Program Files/Zeta/z.exe\"", "", "/home/me/.wine", std::nullopt},  // another prefix's
      {"env WINEPREFIX=/p wine \"/p/drive_c/Program Files/Zeta/z.exe\"", "", "/p", "/p/drive_c/Program Files/Zeta"},
      {R"(env WINEPREFIX=/p wine C:\\\\users\\\\me\\\\z.exe)", "/p/drive_c/users/me", "/p", std::nullopt},
      // A program installed for one user: its folder among that user's programs, never "Programs".
      {"env WINEPREFIX=/p wine z.lnk", "/p/drive_c/users/me/AppData/Local/Programs/Zeta/app-1.2", "/p",
       "/p/drive_c/users/me/AppData/Local/Programs/Zeta"},
      {R"(env WINEPREFIX=/p wine "C:\\\\Users\\\\me\\\\AppData\\\\Local\\\\Programs\\\\Zeta Co\\\\zeta.exe")", "", "/p",
       "/p/drive_c/users/me/AppData/Local/Programs/Zeta Co"},
      {"env WINEPREFIX=/p wine z.lnk", "/p/drive_c/users/me/AppData/Local/Programs", "/p", std::nullopt},
      {"env WINEPREFIX=/p wine z.lnk", "/p/drive_c/users/me/AppData/Local/Zeta", "/p", std::nullopt},
      {"env WINEPREFIX=/p wine z.lnk", "/p/drive_c/users/../AppData/Local/Programs/Zeta", "/p", std::nullopt},
      {R"(env WINEPREFIX=/p wine C:\\\\Program\ Files\\\\..\\\\..\\\\z.exe)", "/p/drive_c/Program Files/..", "/p", std::nullopt},
      {"env WINEPREFIX=/p wine z.lnk", "/p/drive_c/Program Files/Common Files/Zeta", "/p", std::nullopt},
      {"env WINEPREFIX=/p wine z.lnk", "/p/drive_c/Program Files", "/p", std::nullopt},
      {"env WINEPREFIX=/p wine z.lnk", "/elsewhere/Program Files/Zeta", "/p", std::nullopt},
      {"env WINEPREFIX=p wine z.exe", "", std::nullopt, std::nullopt},    // a relative prefix
      {"env -i WINEPREFIX=/p wine z.exe", "", std::nullopt, std::nullopt},  // env's options: not Wine's entry
      {"sh -c 'wine z.exe'", "", std::nullopt, std::nullopt},
      {"winecfg", "", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exec + " in " + row.path);
    std::string lines = "[Desktop Entry]\nType=Application\nName=Z\nExec=" + row.exec + "\n";
    if (!row.path.empty()) lines += "Path=" + row.path + "\n";
    const auto entry = DesktopEntry::read(folder.write("z.desktop", lines), "");
    ASSERT_TRUE(entry);
    // The home is needed for the default prefix, used by rows that set no WINEPREFIX.
    const auto start = WineEntry::start(*entry, me);
    ASSERT_EQ(start.has_value(), row.prefix.has_value());
    // A row that expects no prefix is finished here; the prefix and folder checks below need a
    // start to work from.
    if (!start) continue;
    EXPECT_EQ(start->prefix.string(), *row.prefix);
    // Takes both values: the start gives the prefix that the folder must lie in, and the entry
    // gives the Path and the program to look for it with.
    const auto found = WineEntry::programFolder(*start, *entry);
    EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, row.programFolder);
  }
}

// A game started through its launcher, and the one folder of Steam's library its manifest gives.
TEST(LauncherGame, AGamesAddressIsKnownAndSteamsManifestGivesItsFolderAlone) {
  using Words = std::vector<std::string>;
  EXPECT_TRUE(LauncherGame::startsGame(Words{"steam", "-silent", "steam://rungameid/440"}));
  EXPECT_TRUE(LauncherGame::startsGame(Words{"heroic", "heroic://launch/legendary/Fish"}));
  EXPECT_TRUE(LauncherGame::startsGame(Words{"lutris", "lutris:rungameid/3"}));
  EXPECT_TRUE(LauncherGame::startsGame(Words{"itch", "itch://caves/12"}));
  EXPECT_FALSE(LauncherGame::startsGame(Words{"steam", "%U"}));
  // Steam's scheme is not enough: this address opens a part of the launcher and starts no game.
  EXPECT_FALSE(LauncherGame::startsGame(Words{"steam", "steam://open/bigpicture"}));
  EXPECT_FALSE(LauncherGame::startsGame(Words{"steam://rungameid/440"})) << "the program itself is no address";
  // Searches the raw Exec text, not its words, so it finds an address that is still buried in a
  // shell's line.
  EXPECT_TRUE(LauncherGame::mentionsGame("sh -c 'steam steam://rungameid/440'"));
  EXPECT_FALSE(LauncherGame::mentionsGame("steam %U"));
  EXPECT_EQ(LauncherGame::steamApplication(Words{"steam", "steam://rungameid/440"}), "440");
  // The number ends at the slash, so the trailing one is no part of it.
  EXPECT_EQ(LauncherGame::steamApplication(Words{"steam", "steam://run/70/"}), "70");
  // One character that is no digit rejects the whole number; it is not cut to "4".
  EXPECT_FALSE(LauncherGame::steamApplication(Words{"steam", "steam://rungameid/4a0"}));
  EXPECT_FALSE(LauncherGame::steamApplication(Words{"heroic", "heroic://launch/440"}));

  testing::TemporaryFolder folder;
  // The script itself is never written. Only its place matters: steamapps is looked for in the
  // folder that holds it.
  const fs::path launcher = folder.path() / "Steam/steam.sh";
  struct Row {
    std::string manifest;
    std::optional<std::string> installdir;
  };
  // Keys and values must be read in pairs, and only at the top level. In the third row
  // "installdir" first appears as the value of "name", and in the fourth inside "UserConfig";
  // neither may be taken. The value has to be a single folder name, because it is appended to
  // steamapps/common: ".." would give steamapps itself, and an empty name or "." the folder that
  // all games share.
  const std::vector<Row> rows = {
      {"\"AppState\"\n{\n\t\"appid\"\t\t\"1\"\n\t\"installdir\"\t\t\"Team Fortress 2\"\n}\n", "Team Fortress 2"},
      {"\"AppState\" { \"installdir\" \"Quote \\\"Q\\\" Game\" }", "Quote \"Q\" Game"},
      {"\"AppState\" { \"name\" \"installdir\" \"installdir\" \"Real\" }", "Real"},
      {"\"AppState\" { \"UserConfig\" { \"installdir\" \"Nested\" } \"installdir\" \"Top\" }", "Top"},
      {"\"AppState\" { \"installdir\" \"..\" }", std::nullopt},
      {"\"AppState\" { \"installdir\" \".\" }", std::nullopt},
      {"\"AppState\" { \"installdir\" \"\" }", std::nullopt},
      {"\"AppState\" { \"installdir\" \"../../..\" }", std::nullopt},
      {"\"AppState\" { \"installdir\" \"a\\\\b\" }", std::nullopt},
      {"\"AppState\" { \"installdir\" \"unclosed }", std::nullopt},
      {"\"AppState\" { \"name\" \"x\" }", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.manifest);
    folder.write("Steam/steamapps/appmanifest_1.acf", row.manifest);
    const auto found = LauncherGame::steamFolder(launcher, "1");
    // No game folder is created here, so the result comes from the manifest alone and does not
    // show that the game is on the disk.
    EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt,
              row.installdir ? std::optional((folder.path() / "Steam/steamapps/common" / *row.installdir).string())
                             : std::nullopt);
  }
  EXPECT_FALSE(LauncherGame::steamFolder(launcher, "2")) << "no manifest";
  EXPECT_FALSE(LauncherGame::steamFolder(launcher, "../1")) << "no application's number";
  // The manifest is valid and comes first in the file. The padding takes it past the limit, so the
  // size alone is what refuses it.
  folder.write("Steam/steamapps/appmanifest_3.acf",
               "\"AppState\" { \"installdir\" \"Big\" }" + std::string(LauncherGame::manifestLimit, ' '));
  EXPECT_FALSE(LauncherGame::steamFolder(launcher, "3")) << "larger than a manifest";
}

// Heroic's, Lutris' and the itch app's own records give each game's install folder, in the home
// and in the launcher's Flatpak; a record read once serves the whole listing.
TEST(LauncherGame, TheLaunchersRecordsGiveEachGamesFolder) {
  using Words = std::vector<std::string>;
  using Launcher = LauncherGame::Address::Launcher;
  struct AddressRow {
    std::string word;
    std::optional<Launcher> launcher;
    std::string runner;
    std::string game;
  };
  // The runner stays empty when the address does not name one. A Lutris game is known by number or
  // by name, and the "id:" and "slug:" marks keep the two apart, so that a game whose name is "12"
  // is not confused with number 12. Heroic's address comes in two forms, with the game in the path
  // or in the query.
  const std::vector<AddressRow> addresses = {
      {"heroic://launch/legendary/Fish", Launcher::heroic, "legendary", "Fish"},
      {"heroic://launch/Fish/", Launcher::heroic, "", "Fish"},
      {"heroic://launch?appName=1207658924&runner=gog", Launcher::heroic, "gog", "1207658924"},
      {"lutris:rungameid/12", Launcher::lutris, "", "id:12"},
      {"lutris:rungame/quake-1", Launcher::lutris, "", "slug:quake-1"},
      {"itch://caves/4b2c-11/launch", Launcher::itch, "", "4b2c-11"},
      {"lutris:rungameid/1x", std::nullopt, "", ""},
      {"heroic://launch/", std::nullopt, "", ""},
      {"itch://caves/", std::nullopt, "", ""},
      {"steam://rungameid/440", std::nullopt, "", ""},
  };
  for (const AddressRow& row : addresses) {
    SCOPED_TRACE(row.word);
    // The address need not follow the program directly; other words before it are passed over.
    const auto found = LauncherGame::address(Words{"launcher", "--flag", row.word});
    ASSERT_EQ(found.has_value(), row.launcher.has_value());
    if (!found) continue;
    EXPECT_EQ(found->launcher, *row.launcher);
    EXPECT_EQ(found->runner, row.runner);
    EXPECT_EQ(found->game, row.game);
  }
  EXPECT_FALSE(LauncherGame::address(Words{"lutris:rungameid/12"})) << "the program itself is no address";

  testing::TemporaryFolder folder;
  const fs::path home = folder.path() / "home";
  const std::string games = home.string() + "/Games";
  // Each of Heroic's stores keeps its record in its own shape, and the files below cover them: an
  // object keyed by game, a list under "installed", a bare list with "id" and "path", and a list
  // under "games" that uses "folder_name".
  folder.write("home/.config/heroic/legendaryConfig/legendary/installed.json",
               R"({"Fish": {"app_name": "Fish", "install_path": ")" + games + R"(/Heroic/Fish/"},
                   "Rel": {"app_name": "Rel", "install_path": "Games/Rel"}})");
  folder.write("home/.var/app/com.heroicgameslauncher.hgl/config/heroic/gog_store/installed.json",
               R"({"installed": [{"appName": "1207658924", "install_path": ")" + games + R"(/Heroic/Quest"}]})");
  folder.write("home/.config/heroic/nile_config/nile/installed.json",
               R"([{"id": "amzn1.adg.product.x", "path": ")" + games + R"(/Heroic/Amazon Game"}])");
  folder.write("home/.config/heroic/sideload_apps/library.json",
               R"({"games": [{"app_name": "side1", "folder_name": ")" + games + R"(/Mine"}]})");
  // A broken record in the home for the same store that the Flatpak's file above describes. The
  // game 1207658924 must still be found, so a file that can't be parsed must not end the search.
  folder.write("home/.config/heroic/gog_store/installed.json", "not json");
  testing::writeDatabase(home / ".local/share/lutris/pga.db",
                         "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, directory TEXT);"
                         "INSERT INTO games VALUES (12, 'Quake', 'quake-1', '" + games + "/quake');"
                         "INSERT INTO games VALUES (13, 'Doom', 'doom', NULL);"
                         "INSERT INTO games VALUES (14, 'It''s', 'its', '" + games + "/it''s');");
  // Number 12 stands in both databases with different folders, which shows which one is asked
  // first, and number 20 only here, which shows that the second is asked at all. This table also
  // has no name column, so a query may not depend on one.
  testing::writeDatabase(home / ".var/app/net.lutris.Lutris/data/lutris/pga.db",
                         "CREATE TABLE games (id INTEGER PRIMARY KEY, slug TEXT, directory TEXT);"
                         "INSERT INTO games VALUES (12, 'other', '/elsewhere');"
                         "INSERT INTO games VALUES (20, 'flat', '" + games + "/flat');");
  // A cave's folder is put together from two tables: the path of its install location and its own
  // folder name. c1 gives .config/itch/apps/a-short-hike. c2 would climb out of the location, and
  // c3 refers to a location that has no row, so neither gives a folder.
  testing::writeDatabase(home / ".config/itch/db/butler.db",
                         "CREATE TABLE install_locations (id TEXT PRIMARY KEY, path TEXT);"
                         "CREATE TABLE caves (id TEXT PRIMARY KEY, game_id INTEGER, install_location_id TEXT,"
                         " install_folder_name TEXT);"
                         "INSERT INTO install_locations VALUES ('loc', '" + home.string() + "/.config/itch/apps');"
                         "INSERT INTO caves VALUES ('c1', 1, 'loc', 'a-short-hike');"
                         "INSERT INTO caves VALUES ('c2', 2, 'loc', '..');"
                         "INSERT INTO caves VALUES ('c3', 3, 'gone', 'lost');");
  const UserFiles files(home.native());
  // One object serves all the rows below and keeps what it has read. It is created after the
  // records are written, so that they are there whenever it first reads them.
  LauncherGame::Records records(home, files);
  struct Row {
    std::string word;
    std::optional<std::string> folder;
  };
  const std::vector<Row> rows = {
      {"heroic://launch/legendary/Fish", games + "/Heroic/Fish/"},
      {"heroic://launch/Fish", games + "/Heroic/Fish/"},
      {"heroic://launch/gog/Fish", std::nullopt},  // another store's
      {"heroic://launch/legendary/Rel", std::nullopt},  // not absolute
      {"heroic://launch/gog/1207658924", games + "/Heroic/Quest"},
      {"heroic://launch/nile/amzn1.adg.product.x", games + "/Heroic/Amazon Game"},
      {"heroic://launch/sideload/side1", games + "/Mine"},
      {"lutris:rungameid/12", games + "/quake"},  // the home's record first
      {"lutris:rungame/quake-1", games + "/quake"},
      {"lutris:rungameid/13", std::nullopt},
      {"lutris:rungameid/14", games + "/it's"},
      {"lutris:rungameid/20", games + "/flat"},
      {"lutris:rungameid/99", std::nullopt},
      {"itch://caves/c1/launch", home.string() + "/.config/itch/apps/a-short-hike"},
      {"itch://caves/c2/launch", std::nullopt},
      {"itch://caves/c3/launch", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    const auto found = records.folder(Words{"launcher", row.word});
    // The expected path is normalised in the same way as the result. A trailing slash survives
    // lexically_normal, so the Fish rows still end in one, as their record does.
    EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt,
              row.folder ? std::optional(fs::path(*row.folder).lexically_normal().string()) : std::nullopt);
  }
  // Read once: a record changed since gives what was read.
  fs::remove(home / ".local/share/lutris/pga.db");
  // The home's database is gone by now, so the answer can only come from what this object read
  // earlier.
  EXPECT_EQ(records.folder(Words{"lutris", "lutris:rungameid/12"}), fs::path(games + "/quake"));
  // A new object starts with nothing read. The home's record no longer exists, and the same number
  // now leads to the Flatpak's row.
  EXPECT_EQ(LauncherGame::Records(home, files).folder(Words{"lutris", "lutris:rungameid/12"}), fs::path("/elsewhere"))
      << "the Flatpak's record, read afresh";
  EXPECT_NE(std::find(records.read().begin(), records.read().end(), home / ".config/itch/db/butler.db"),
            records.read().end());
}

TEST(SystemPackages, ListsAreReadLineByLineUpToTheirBound) {
  testing::TemporaryFolder folder;
  const std::string root = folder.mkdir("root");
  // Makes the system's paths lead into the temporary root until the test ends, so that the
  // machine's own dpkg lists play no part.
  const SystemPaths::Scope scope({.root = root, .home = folder.mkdir("home")});
  const std::string apps = "/usr/share/applications/";
  // The two sizes differ a thousandfold so that the total below tells which of the files was
  // counted.
  folder.write("root" + apps + "early.desktop", std::string(1'000, 'e'));
  folder.write("root" + apps + "late.desktop", std::string(1'000'000, 'l'));
  // A list of 20 MiB, mostly a hole: what it names early is read, a line too long for a path is
  // passed over, and what lies past the first 16 MiB is not taken.
  const std::string list = folder.write("root/var/lib/dpkg/info/big:amd64.list",
                                        "/.\n/usr/share/applications\n" + apps + "early.desktop\n/" +
                                            std::string(5'000, 'x') + "\n" + apps + "afterlong.desktop\n");
  // Grows the file with zero bytes that take up no disk space on most file systems. The line
  // appended next therefore begins 20 MiB in, past the 16 MiB that are read.
  std::filesystem::resize_file(list, 20 << 20);
  std::ofstream(list, std::ios::app) << "\n" << apps << "late.desktop\n";
  // A list's last line counts without its "\n".
  folder.write("root/var/lib/dpkg/info/tail.list", "/.\n" + apps + "tail.desktop");
  // A FIFO where a list should be is no list, and is not waited on.
  ASSERT_EQ(::mkfifo((root + "/var/lib/dpkg/info/stuck.list").c_str(), 0600), 0);

  // The overlong path is asked for as well; otherwise its absence from the answer would prove
  // nothing about the line being passed over.
  const std::set<std::string> wanted = {apps + "early.desktop", apps + "afterlong.desktop",
                                        apps + "late.desktop", apps + "tail.desktop",
                                        "/" + std::string(5'000, 'x')};
  // The owner is the list's file name without ".list" and without the architecture, so
  // big:amd64.list belongs to "big". Paths without an owner are left out of the map instead of
  // being given an empty one.
  EXPECT_EQ(SystemPackages::dpkgOwners(wanted),
            (std::map<std::string, std::string>{{apps + "early.desktop", "big"},
                                                {apps + "afterlong.desktop", "big"},
                                                {apps + "tail.desktop", "tail"}}));
  const std::int64_t size = SystemPackages::dpkgSize("big");
  // afterlong.desktop is in the list but was never created, so a listed file that is missing must
  // not spoil the sum.
  EXPECT_GE(size, 1'000);
  EXPECT_LT(size, 1'000'000) << "the file named past the bound is not counted";
  // Opening a FIFO for reading normally blocks until something writes to it, and nothing does
  // here. A reader that did not check the file's type would hang the test rather than fail it.
  EXPECT_EQ(SystemPackages::dpkgSize("stuck"), 0);
}

TEST(AppImage, TheMagicMarksAnAppImageAndItsFileNameGivesNameAndVersion) {
  testing::TemporaryFolder folder;
  // The literal is split because "E" is a hexadecimal digit and would be read as part of \x7f. The
  // length is given because the last byte is zero, where the string would otherwise end. With 8
  // bytes here, the "AI" appended below stands at offset 8.
  const std::string elf("\x7f" "ELF\x02\x01\x01\x00", 8);
  const std::string type2 = folder.write("a", elf + "AI\x02" + std::string(100, 'x'));
  const std::string type1 = folder.write("b", elf + "AI\x01" + std::string(100, 'x'));
  EXPECT_TRUE(AppImage::is(type2));
  EXPECT_TRUE(AppImage::is(type1));
  // Both marks are needed: this file has the ELF header without "AI", the script has "AI" without
  // the header, and the last one ends before the place where "AI" would be.
  EXPECT_FALSE(AppImage::is(folder.write("plain-elf", elf + std::string(100, '\0'))));
  EXPECT_FALSE(AppImage::is(folder.write("script", "#!/bin/sh\necho AI\x02\n")));
  EXPECT_FALSE(AppImage::is(folder.write("short", "\x7f" "ELF")));
  fs::create_symlink(type2, folder.path() / "link");
  EXPECT_FALSE(AppImage::is(folder.path() / "link")) << "a link is not followed";

  // The name ends at the first version, architecture or packaging word, and the version may still
  // come later: Session-linux-x86_64-1.12.3 gives "Session" and 1.12.3. A number with letters such
  // as "2D" is no version and stays in the name. Of the hash-like words, e7c3feb has seven
  // hexadecimal characters after a dash and is dropped. b4b2e1 has only six, defaced has no digit,
  // and the last row has an underscore in place of the dash, so these three are kept.
  const std::vector<std::pair<std::string, AppImage::FileName>> rows = {
      {"Obsidian-1.5.3.AppImage", {"Obsidian", "1.5.3"}},
      {"Cursor-0.45.14-x86_64.AppImage", {"Cursor", "0.45.14"}},
      {"balenaEtcher-1.18.11-x64.AppImage", {"balenaEtcher", "1.18.11"}},
      {"LM-Studio-0.2.31.AppImage", {"LM-Studio", "0.2.31"}},
      {"nvim.appimage", {"nvim", std::nullopt}},
      {"Tool_v2.0_amd64.AppImage", {"Tool", "v2.0"}},
      {"Kdenlive-x86_64.AppImage", {"Kdenlive", std::nullopt}},
      {".AppImage", {".AppImage", std::nullopt}},
      // Version, architecture and packaging words end the name wherever they stand.
      {"cursor-0.40.3x86_64.AppImage", {"cursor", "0.40.3"}},
      {"PrusaSlicer-2.7.2+linux-x64-GTK3.AppImage", {"PrusaSlicer", "2.7.2"}},
      {"Godot_v4.2.1-stable_linux.x86_64.AppImage", {"Godot", "v4.2.1"}},
      {"FreeCAD_0.21.2-2023-12-17-conda-Linux-x86_64-py310.AppImage", {"FreeCAD", "0.21.2"}},
      {"Session-linux-x86_64-1.12.3.AppImage", {"Session", "1.12.3"}},
      {"Foo-2D-Editor-1.0-rc1.AppImage", {"Foo-2D-Editor", "1.0"}},
      {"Zettlr-stable.AppImage", {"Zettlr", std::nullopt}},
      // A build's commit hash after a dash is no part of the name; words that only look alike are.
      {"Inkscape-e7c3feb.AppImage", {"Inkscape", std::nullopt}},
      {"Inkscape-1.3.2-091e20e-x86_64.AppImage", {"Inkscape", "1.3.2"}},
      {"Tool-0a1b2c3d4e5f.AppImage", {"Tool", std::nullopt}},
      {"Tool-nightly-3f9c2ab1.AppImage", {"Tool-nightly", std::nullopt}},
      {"App-defaced.AppImage", {"App-defaced", std::nullopt}},
      {"Player-b4b2e1.AppImage", {"Player-b4b2e1", std::nullopt}},
      {"Player_e7c3feb.AppImage", {"Player_e7c3feb", std::nullopt}},
  };
  for (const auto& [file, expected] : rows) EXPECT_EQ(AppImage::fromFileName(file), expected) << file;
}

// Gives each test an empty system root and home of its own, with the system's paths led there, and
// a way to lay out Flatpak deployments in that home. The members depend on their order: folder
// must exist before root and home are made in it, and scope uses both. They are destroyed in
// reverse, so the redirection ends before the folder goes away.
class FlatpakLayout : public ::testing::Test {
 protected:
  // An application of the user's installation as flatpak lays it out; returns its commit folder.
  std::string deploy(const std::string& id, const std::string& metadataName) const {
    // Following "current" gives x86_64/stable, the architecture and branch, and "active" in there
    // gives the commit. The name in the metadata is passed separately from the ID so that a test
    // can make the two disagree.
    const std::string app = ".local/share/flatpak/app/" + id;
    folder.write("home/" + app + "/x86_64/stable/c0ffee/metadata", "[Application]\nname=" + metadataName + "\n");
    // Both links are relative, each to the folder it stands in.
    fs::create_symlink("x86_64/stable", folder.path() / "home" / app / "current");
    fs::create_symlink("c0ffee", folder.path() / "home" / app / "x86_64/stable/active");
    return (folder.path() / "home" / app / "x86_64/stable/c0ffee").string();
  }

  testing::TemporaryFolder folder;
  std::string root = folder.mkdir("root");
  std::string home = folder.mkdir("home");
  SystemPaths::Scope scope{{.root = root, .home = home}};
};

TEST_F(FlatpakLayout, OnlyADeploymentLaidOutAsFlatpakDoesIsAnInstalledApplication) {
  const std::string commit = deploy("org.example.App", "org.example.App");
  const auto app = Flatpak::deployment(Flatpak::Installation::user, "org.example.App", home);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->commit.string(), commit);
  EXPECT_EQ(app->appFolder.string(), home + "/.local/share/flatpak/app/org.example.App");
  EXPECT_EQ(app->arch, "x86_64");
  EXPECT_EQ(app->branch, "stable");
  // The same ID is absent from the system's installation; a deployment counts only for the
  // installation it lies in.
  EXPECT_FALSE(Flatpak::deployment(Flatpak::Installation::system, "org.example.App", home));

  deploy("org.example.Other", "org.example.Else");
  EXPECT_FALSE(Flatpak::deployment(Flatpak::Installation::user, "org.example.Other", home))
      << "metadata of another application";
  const std::string escaping = ".local/share/flatpak/app/org.example.Escape";
  folder.mkdir("home/" + escaping + "/x86_64/stable");
  folder.write("elsewhere/metadata", "[Application]\nname=org.example.Escape\n");
  fs::create_symlink("x86_64/stable", folder.path() / "home" / escaping / "current");
  // The link stands in the stable folder, eight levels below the temporary folder, so eight steps
  // up lead to "elsewhere". The metadata there exists and carries the right name, which leaves the
  // target's place as the reason to refuse it.
  fs::create_symlink("../../../../../../../../elsewhere", folder.path() / "home" / escaping / "x86_64/stable/active");
  EXPECT_FALSE(Flatpak::deployment(Flatpak::Installation::user, "org.example.Escape", home))
      << "an active link that leaves the application's folder";
  const std::string absolute = ".local/share/flatpak/app/org.example.Absolute";
  folder.write("home/" + absolute + "/x86_64/stable/c0ffee/metadata", "[Application]\nname=org.example.Absolute\n");
  fs::create_symlink(folder.path() / "home" / absolute / "x86_64/stable", folder.path() / "home" / absolute / "current");
  EXPECT_FALSE(Flatpak::deployment(Flatpak::Installation::user, "org.example.Absolute", home));
  // The ID becomes part of a path, so one that contains path steps must be refused before it is
  // used as such.
  EXPECT_FALSE(Flatpak::deployment(Flatpak::Installation::user, "../../etc.x.y", home));

  std::vector<std::string> listed;
  // The listing applies the same checks as the single lookup: four folders lie under app by now,
  // and only the first is a proper deployment.
  for (const auto& found : Flatpak::deployments(Flatpak::Installation::user, home)) listed.push_back(found.id);
  EXPECT_EQ(listed, (std::vector<std::string>{"org.example.App"}));
}

TEST_F(FlatpakLayout, VersionIsTheFirstReleaseOfTheMetainfo) {
  const std::string commit = deploy("org.example.App", "org.example.App");
  const auto app = *Flatpak::deployment(Flatpak::Installation::user, "org.example.App", home);
  // Without a metainfo file the version is unknown, which is no error; the deployment itself stays
  // valid.
  EXPECT_EQ(Flatpak::version(app), std::nullopt);
  // The helper takes paths relative to the temporary folder, while deploy returns an absolute one,
  // hence the conversion. The two releases quote their attributes differently, and the attribute
  // wanted is not the first one in its tag.
  folder.write(fs::path(commit).lexically_relative(folder.path()).string() + "/files/share/metainfo/org.example.App.metainfo.xml",
               "<component><releases>\n<release date='2024-01-01' version='3.2.1'>\n<description/></release>\n"
               "<release version=\"3.2.0\"/></releases></component>");
  EXPECT_EQ(Flatpak::version(app), "3.2.1");
}

// What an application may write, as its metadata and then the user's override of it say: only a
// subfolder of a base folder, writable as the last word on it says.
TEST_F(FlatpakLayout, OnlyWritableGrantsOfASubfolderOfABaseFolderAreListedAsTheOverrideLeavesThem) {
  const std::string commit = deploy("org.example.Mail", "org.example.Mail");
  // Replaces the metadata that deploy wrote, keeping the name so that the deployment stays valid.
  // Four grants should remain: those without a suffix, with :rw or with :create that name a folder
  // below the config, data, cache or state base. Refused are :ro and "!" entries, whole bases such
  // as "xdg-config" or "xdg-data/", "home" and "host", places outside the bases, and
  // "xdg-config/../.ssh", which starts in a base but leaves it.
  folder.write(fs::path(commit).lexically_relative(folder.path()).string() + "/metadata",
               "[Application]\nname=org.example.Mail\n\n[Context]\nshared=network;ipc;\n"
               "filesystems=xdg-config/mail-sync;xdg-data/mail:ro;xdg-config;xdg-data/;home;host;"
               "~/.local/share/mail-index:create;!xdg-cache/other;xdg-cache/mailer:rw;xdg-state/mailer/;"
               "xdg-config/../.ssh;~/.thunderbird;xdg-documents/Mail;/var/mail;xdg-config/gtk-3.0:ro;\n");
  const auto app = *Flatpak::deployment(Flatpak::Installation::user, "org.example.Mail", home);
  const fs::path h(home);
  EXPECT_EQ(Flatpak::writableGrants(app, home),
            (std::vector<fs::path>{h / ".config/mail-sync", h / ".local/share/mail-index", h / ".cache/mailer",
                                   h / ".local/state/mailer"}));

  // The user's override takes a grant back, makes one read-only and adds one.
  EXPECT_EQ(Flatpak::overrideFile("org.example.Mail", home), h / ".local/share/flatpak/overrides/org.example.Mail");
  // The override is applied on top of the metadata, entry by entry. mail-sync and mailer
  // disappear, the two grants it does not mention keep their order, and extra is added at the end.
  // The whole "home" is no more accepted here than in the metadata.
  folder.write("home/.local/share/flatpak/overrides/org.example.Mail",
               "[Context]\nfilesystems=!xdg-config/mail-sync;xdg-cache/mailer:ro;xdg-data/extra:create;home;\n");
  EXPECT_EQ(Flatpak::writableGrants(app, home),
            (std::vector<fs::path>{h / ".local/share/mail-index", h / ".local/state/mailer", h / ".local/share/extra"}));

  // However many folders they name, at most `grantLimit` are taken.
  deploy("org.example.Many", "org.example.Many");
  std::string many;
  // Asks for 100 folders more than are allowed. They are numbered from 0, so the last one taken
  // carries the limit less one.
  for (size_t at = 0; at < Flatpak::grantLimit + 100; ++at) many += "xdg-config/many-" + std::to_string(at) + ";";
  folder.write("home/.local/share/flatpak/overrides/org.example.Many", "[Context]\nfilesystems=" + many + "\n");
  const auto granted = Flatpak::writableGrants(*Flatpak::deployment(Flatpak::Installation::user, "org.example.Many", home), home);
  ASSERT_EQ(granted.size(), Flatpak::grantLimit);
  // Pins the limit at 1024 and shows that the first grants are kept and the surplus is dropped
  // from the end.
  EXPECT_EQ(granted.back(), h / ".config/many-1023");
}

TEST(Flatpak, OnlyReverseDomainIdentifiersReachTheCommand) {
  // flatpak's own rule: three elements or more, each of letters, digits and "_" and not starting
  // with a digit, "-" in the last element only, 255 characters at most.
  const std::string longest = "org.example." + std::string(255 - 12, 'a');
  // The position of "-" decides: "org.example.-x" is valid, since the last element may even start
  // with it, while "io.github.x-y.App_1" has it in an earlier element. Letters are ASCII only, so
  // the two bytes of an umlaut are refused, as are spaces and ";".
  const std::vector<std::pair<std::string, bool>> rows = {
      {"org.example.App", true},      {"com.example.my_app-2", true}, {"io.github.x_y.App-1", true},
      {"org._example._", true},       {"org.example.-x", true},       {longest, true},
      {longest + "a", false},         {"io.github.x-y.App_1", false}, {"org-x.example.App", false},
      {"-org.example.App", false},    {"org.example", false},         {"org..App", false},
      {"org.example.", false},        {".org.example.App", false},    {"0rg.example.App", false},
      {"org.2example.App", false},    {"org.example.2App", false},    {"org.example.App;rm", false},
      {"org.example.A pp", false},    {"org.ex\xc3\xa4mple.App", false}, {"", false},
  };
  for (const auto& [id, valid] : rows) EXPECT_EQ(Flatpak::isValidID(id), valid) << id;
  EXPECT_EQ(Flatpak::uninstallArgv(Flatpak::Installation::system, "org.example.App").back(), "org.example.App");
  EXPECT_EQ(Flatpak::uninstallCommand(Flatpak::Installation::user, "org.example.App"),
            "flatpak uninstall --user org.example.App");
  // The call reports failure through its result, and the message repeats the refused text whole,
  // so the user sees exactly what was not accepted.
  const auto refused = Flatpak::uninstall(Flatpak::Installation::user, "org.example.App;touch x");
  EXPECT_FALSE(refused.succeeded);
  EXPECT_EQ(refused.error, "not a Flatpak application ID: org.example.App;touch x");
}

// The system's installation is removed as root: the caller's setting of the flatpak program
// serves its own installation only, never picks what root runs.
TEST(Flatpak, RootsStepRunsTheSystemsFlatpakWhateverTheCallerSets) {
  // Set for the length of this test only, so that other tests don't see this program.
  const testing::ScopedVariable chosen("OSTREL_FLATPAK", "/home/ana/bin/flatpak");
  // The variable is set and must still have no effect here. The expected path goes through
  // SystemPaths, so it stays right if the system's root is redirected.
  EXPECT_EQ(Flatpak::uninstallArgv(Flatpak::Installation::system, "org.example.App").front(),
            SystemPaths::system("/usr/bin/flatpak").string());
  EXPECT_EQ(Flatpak::uninstallArgv(Flatpak::Installation::user, "org.example.App").front(),
            "/home/ana/bin/flatpak");
}

TEST_F(FlatpakLayout, TheMetadataSearchKnowsLinuxApplicationsByTheirIdentifiers) {
  deploy("org.example.App", "org.example.App");
  folder.write("root/usr/share/applications/org.example.Tool.desktop",
               "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\n");
  // The two kinds give different things: a Flatpak is known by its application folder, not the
  // commit in it, and an application from the system's menus by its desktop entry file.
  EXPECT_EQ(SpotlightIndex::bundlesWithIdentifier("org.example.App"),
            (std::vector<std::string>{home + "/.local/share/flatpak/app/org.example.App"}));
  EXPECT_EQ(SpotlightIndex::bundlesWithIdentifier("org.example.Tool"),
            (std::vector<std::string>{root + "/usr/share/applications/org.example.Tool.desktop"}));
  EXPECT_TRUE(SpotlightIndex::bundlesWithIdentifier("org.example.Gone").empty());
  // An identifier that contains path steps finds nothing, just like one that is unknown.
  EXPECT_TRUE(SpotlightIndex::bundlesWithIdentifier("../org.example.Tool").empty());
}

}  // namespace
}  // namespace ostrel
