/*
 * Checks how UsersWork tells a folder that a program can rebuild from one that holds something a
 * user made. The tests lay small files, empty folders and links out in a temporary tree, then
 * compare what UsersWork reports with literal expectations. A table of layouts drives the broad
 * check of kinds and environments; the later tests cover links and missing paths, measuring and
 * looking in one walk, files kept inside an environment, layouts of known programs and the project
 * an environment belongs to. The folders need only the right names, except where RECORD,
 * direct_url.json, history or pyvenv.cfg are read for their contents.
 */
#include "CleanKit/Scanners/UsersWork.h"

#include "../TempTree.h"
#include "CleanKit/FileSystem/FS.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::TempTree;
using Kind = UsersWork::Kind;

// What a folder holds (its files relative to it, a trailing "/" for an empty folder) and what that
// makes it: a user's work of some kind, or a cache with the environments found in it, as a look
// that keeps environments apart finds them (and, for a layout holding one, what a look that walks
// them within finds).
struct Layout {
  // Shown by SCOPED_TRACE when a check fails, since the rows share the same lines of test code.
  const char* name;
  // Besides plain files and "/" folders, an entry may be "a -> b" for a link; layOut tells the
  // three forms apart.
  std::vector<std::string> entries;
  // std::nullopt means a cache: nothing in the folder counts as a user's work.
  std::optional<Kind> work;
  // Relative to the laid out folder and in the order the look reports them, since the test
  // compares whole vectors.
  std::vector<std::string> environments = {};
  // Takes the value of `work` unless a row gives its own, so a row states it only where walking
  // into the environment changes the answer. It is checked only for rows that list environments.
  std::optional<Kind> workWithin = work;
};

// Many rows come in near pairs that pin down where a mark stops counting: ".sync/IgnoreList" is a
// synced folder but ".sync/state" is not, "server-key.pem" is a secret but "cacert.pem" is not,
// and "data.json" counts below "Bitwarden" but not below "app". When a rule is widened, the
// std::nullopt rows are the ones that show it now takes in too much.
const std::vector<Layout>& layouts() {
  // The rows on packages depend on depth. A PDF under "npm/pkg/1.0.0" beside a package.json
  // belongs to the package, while package.json or PKG-INFO at the top of the folder excuses
  // nothing: "Passwords.kdbx" and "docs/contract.pdf" still count there. A spreadsheet counts even
  // beside a package.json further down.
  static const std::vector<Layout> rows = {
      {"a plain cache", {"data/blob", "index"}, std::nullopt},
      {"a clone", {".git/HEAD", "README.md"}, Kind::workTree},
      {"a git worktree", {".git", "README.md"}, Kind::workTree},
      {"a clone far below", {"a/b/c/d/e/f/.git/HEAD"}, Kind::workTree},
      {"Mercurial", {"x/.hg/store"}, Kind::workTree},
      {"Subversion", {".svn/wc.db"}, Kind::workTree},
      {"Jujutsu", {"x/.jj/repo"}, Kind::workTree},
      {"Fossil", {"x/.fslckout"}, Kind::workTree},
      {"a bare repository",
       {"mirrors/notes.git/HEAD", "mirrors/notes.git/objects/", "mirrors/notes.git/refs/heads/draft"},
       Kind::repository},
      {"a HEAD without objects", {"x/HEAD", "x/refs/"}, std::nullopt},
      {"a bare repository in a package's test data",
       {"pkg/package.json", "pkg/fixtures/a.git/HEAD", "pkg/fixtures/a.git/objects/",
        "pkg/fixtures/a.git/refs/"},
       std::nullopt},
      {"Syncthing", {"photos/.stfolder/", "photos/a.jpg"}, Kind::syncFolder},
      {"Syncthing's ignore list", {".stignore"}, Kind::syncFolder},
      {"Nextcloud's journal", {"notes/.sync_4b2c9e.db", "notes/a.md"}, Kind::syncFolder},
      {"Nextcloud's log", {"x/.nextcloudsync.log"}, Kind::syncFolder},
      {"ownCloud's old journal", {"x/._sync_99.db"}, Kind::syncFolder},
      {"ownCloud's oldest journal", {"x/.csync_journal.db"}, Kind::syncFolder},
      {"Dropbox", {"Dropbox/.dropbox", "Dropbox/a.pdf"}, Kind::syncFolder},
      {"Dropbox's cache", {".dropbox.cache/x"}, Kind::syncFolder},
      {"MEGA", {"x/.debris/"}, Kind::syncFolder},
      {"MEGA's ignore list", {"x/y/.megaignore"}, Kind::syncFolder},
      {"Insync", {"drive/.insync-trash/"}, Kind::syncFolder},
      {"Seafile", {"lib/seafile-ignore.txt"}, Kind::syncFolder},
      {"Unison's archives", {"u/.unison/ar5d41402abc4b2a76b9719d911017c592"}, Kind::syncFolder},
      {"an archive of Unison alone", {"u/fp5d41402abc4b2a76b9719d911017c592"}, Kind::syncFolder},
      {"Resilio Sync", {"x/.sync/IgnoreList"}, Kind::syncFolder},
      {"Resilio Sync's streams", {"x/.sync/StreamsList"}, Kind::syncFolder},
      {"a .sync folder of something else", {"x/.sync/state"}, std::nullopt},
      {"a journal's name inside a file name", {"x/my.sync_1.db.txt"}, std::nullopt},
      {"an Obsidian vault", {"vault/.obsidian/app.json", "vault/idea.md"}, Kind::notes},
      {"a Logseq graph", {"graph/logseq/config.edn", "graph/pages/a.md"}, Kind::notes},
      {"Logseq's own folder", {".logseq/settings/x.edn"}, Kind::notes},
      {"a Zim notebook", {"zim/notebook.zim"}, Kind::notes},
      {"exports", {"exports/diagram.svg"}, Kind::exports},
      {"an Export folder", {"Export/a.pdf"}, Kind::exports},
      {"an Exported folder", {"Exported/"}, Kind::exports},
      {"an export of a month", {"export-2024-10/orders.csv"}, Kind::exports},
      {"renders", {"renders/frame0001.png"}, Kind::exports},
      {"screenshots further down", {"app/2024/screenshots/bug.png"}, Kind::exports},
      {"recordings further down", {"app/x/recordings/call.mkv"}, Kind::exports},
      {"an output folder of pictures", {"output/frame.png"}, Kind::exports},
      {"an output folder of logs", {"output/run.log"}, std::nullopt},
      {"a package's export module", {"archive/ab12/torch/export/__init__.py"}, std::nullopt},
      {"a package's screenshots", {"v6/npm-x/node_modules/x/screenshots/demo.png"}, std::nullopt},
      {"a PDF", {"papers/report.pdf"}, Kind::documents},
      {"office documents", {"a/b/letter.docx"}, Kind::documents},
      {"a notebook", {"nb/analysis.ipynb"}, Kind::documents},
      {"TeX sources", {"thesis/main.tex"}, Kind::documents},
      {"a program's TeX by its digest",
       {"tex.cache/3f/2a/3f2a9b1c0d4e5f60718293a4b5c6d7e8.tex"},
       std::nullopt},
      {"a notebook in an unpacked wheel",
       {"ab/nbformat/tests/t.ipynb", "ab/nbformat-5.10.dist-info/RECORD"},
       std::nullopt},
      {"a PDF of an npm package",
       {"npm/pkg/1.0.0/package.json", "npm/pkg/1.0.0/docs/guide.pdf"},
       std::nullopt},
      {"documents below site-packages", {"lib/python3.12/site-packages/x/doc.pdf"}, std::nullopt},
      {"a PDF named by its date and time", {"scans/20261001123045678.pdf"}, Kind::documents},
      {"a password database beside package.json at the top", {"package.json", "Passwords.kdbx"}, Kind::secrets},
      {"a PDF beside PKG-INFO and an egg-info at the top",
       {"PKG-INFO", "tool.egg-info/PKG-INFO", "docs/contract.pdf"},
       Kind::documents},
      {"a spreadsheet beside a package's mark further down", {"proj/package.json", "proj/sheet.xlsx"}, Kind::documents},
      {"a KeePass database", {"db/Passwords.kdbx"}, Kind::secrets},
      {"Bitwarden's vault", {"Bitwarden/data.json"}, Kind::secrets},
      {"another program's data.json", {"app/data.json"}, std::nullopt},
      {"KeePassXC's settings", {"x/keepassxc.ini"}, Kind::secrets},
      {"an encrypted file", {"x/taxes.pdf.gpg"}, Kind::secrets},
      {"a signature", {"x/statement.asc"}, Kind::secrets},
      {"an age file", {"x/backup.tar.age"}, Kind::secrets},
      {"a key", {"keys/id_ed25519"}, Kind::secrets},
      {"a private key as PEM", {"tls/server-key.pem"}, Kind::secrets},
      {"a certificate", {"tls/cacert.pem"}, std::nullopt},
      {"a 1Password vault", {"x/Personal.opvault/default/profile.js"}, Kind::secrets},
      {"a notebook reached through a link", {"snapshots/demo.ipynb -> ../blob"}, std::nullopt},
      {"a virtual environment", {"ml/pyvenv.cfg", "ml/bin/train.py"}, std::nullopt, {"ml"}},
      {"a conda environment",
       {"envs/ml/conda-meta/history", "envs/ml/bin/python"},
       std::nullopt,
       {"envs/ml"}},
      {"environments, not one inside another",
       {"a/pyvenv.cfg", "a/lib/tool/pyvenv.cfg", "b/c/pyvenv.cfg"},
       std::nullopt,
       {"a", "b/c"}},
      {"an environment holding a clone",
       {"env/pyvenv.cfg", "env/src/pkg/.git/HEAD"},
       std::nullopt,
       {"env"},
       Kind::workTree},
      {"documents in an environment's own folders",
       {"env/conda-meta/history", "env/share/doc/x/manual.pdf", "env/lib/R/doc/a.pdf"},
       std::nullopt,
       {"env"}},
  };
  return rows;
}

// Lays the entries out below `folder` of the tree ("a -> b" is a link a to b).
void layOut(const TempTree& tree, const std::string& folder, const std::vector<std::string>& entries) {
  // Entries are made in the order given.
  for (const std::string& entry : entries) {
    // The arrow is looked for first, so a link whose target ends in "/" is still made as a link
    // and not as a folder.
    if (const std::size_t arrow = entry.find(" -> "); arrow != std::string::npos) {
      // The 4 skips the length of " -> ". For "snapshots/demo.ipynb -> ../blob" the link is
      // "snapshots/demo.ipynb" below `folder`, and the target "../blob" is handed on as written,
      // without `folder` before it. That row lays out no blob, so the link's own name is all there
      // is to judge.
      tree.link(folder + "/" + entry.substr(0, arrow), entry.substr(arrow + 4));
    } else if (entry.ends_with('/')) {
      tree.folder(folder + "/" + entry);
    } else {
      // No contents are given here; a test whose code under test reads a file writes that file
      // itself with tree.file.
      tree.file(folder + "/" + entry);
    }
  }
}

// A default look keeps environments apart: it names them but does not judge what they hold. Rows
// with environments are therefore looked at a second time, from within.
TEST(UsersWork, TellsAUsersWorkFromACacheByWhatItHolds) {
  for (const Layout& row : layouts()) {
    SCOPED_TRACE(row.name);
    // A new tree for each row, so that a mark laid out for one row cannot decide the next.
    TempTree tree;
    layOut(tree, "folder", row.entries);
    const UsersWork::Finding found = UsersWork::in(tree.path("folder"));
    // Holds for caches too: it separates "looked and found nothing" from "could not look", which
    // `work` alone would show alike.
    EXPECT_TRUE(found.looked);
    EXPECT_EQ(found.work, row.work);
    // `where` names the mark exactly when there is a finding: a kind without a place, or a place
    // without a kind, fails here.
    EXPECT_EQ(found.work.has_value(), !found.where.empty());
    std::vector<std::string> expected;
    // Rows give relative paths while the look reports full ones, so "envs/ml" becomes the tree's
    // path to "folder/envs/ml".
    for (const std::string& relative : row.environments) expected.push_back(tree.path("folder/" + relative));
    std::vector<std::string> environments;
    for (const UsersWork::Environment& environment : found.environments)
      environments.push_back(environment.path);
    // An exact match, so an environment nested in another must not appear: with "a", "a/lib/tool"
    // and "b/c" all holding a pyvenv.cfg, only "a" and "b/c" are expected.
    EXPECT_EQ(environments, expected);
    // For the environment holding a clone, the answer goes from std::nullopt to workTree once the
    // look walks inside. For the one with PDFs below "share/doc" and "lib/R/doc" it stays
    // std::nullopt, as those folders belong to the environment's tools.
    if (!row.environments.empty()) {
      EXPECT_EQ(UsersWork::in(tree.path("folder"), UsersWork::Environments::within).work, row.workWithin);
    }
  }
}

// The folder itself: named for exports, an environment, a file of a user's kind, reached through a
// link, or no folder at all. What a link leads to is not looked at.
TEST(UsersWork, JudgesTheFolderItselfAndNeverFollowsALink) {
  TempTree tree;
  tree.file("exports/a.svg");
  // The name "exports" belongs to the path passed in, not to anything found below it, so the walk
  // has to judge its starting folder as well.
  EXPECT_EQ(UsersWork::in(tree.path("exports")).work, Kind::exports);
  tree.file("env/pyvenv.cfg");
  const UsersWork::Finding environment = UsersWork::in(tree.path("env"));
  // ASSERT rather than EXPECT, because front() on an empty vector is undefined.
  ASSERT_EQ(environment.environments.size(), 1u);
  EXPECT_EQ(environment.environments.front().path, tree.path("env"));
  EXPECT_EQ(environment.environments.front().kind, UsersWork::EnvironmentKind::python);
  tree.file("repo/.git/HEAD");
  // "repo" is a clone and would be told as a workTree if the link were followed, so the
  // std::nullopt expected for "cache/linked" shows that it is not.
  tree.link("cache/linked", tree.path("repo"));
  tree.file("cache/data");
  tree.file("cache/thesis.pdf.gpg");
  EXPECT_EQ(UsersWork::in(tree.path("cache/linked")).work, std::nullopt);
  EXPECT_EQ(UsersWork::in(tree.path("cache/data")).work, std::nullopt);
  // A plain file can be looked at too: it gives no finding, yet counts as looked.
  EXPECT_TRUE(UsersWork::in(tree.path("cache/data")).looked);
  EXPECT_EQ(UsersWork::in(tree.path("cache/thesis.pdf.gpg")).work, Kind::secrets);
  // Seen from "cache", the link to the clone lies beside the encrypted file; `where` must name the
  // file, so the link adds no mark of its own.
  EXPECT_EQ(UsersWork::in(tree.path("cache")).where, tree.path("cache/thesis.pdf.gpg"));
  EXPECT_EQ(UsersWork::in(tree.path("missing")).work, std::nullopt);
  // A missing path has no `work`, just like a cache; only `looked` tells a caller that nothing was
  // examined.
  EXPECT_FALSE(UsersWork::in(tree.path("missing")).looked);
}

// The walk that measures a folder is the one that looks: without a user's work it measures all of
// it, as FS::size does; at a mark it ends, having read no more than it had to.
TEST(UsersWork, MeasuresAndLooksInOneWalk) {
  TempTree tree;
  // Forty folders with one file each leave plenty of files uncounted for a walk that ends early,
  // which the last check of this test relies on.
  for (int i = 0; i < 40; ++i) tree.file("cache/d" + std::to_string(i) + "/blob", std::string(5000, 'x'));
  const UsersWork::Measured cache = UsersWork::measure(tree.path("cache"), UsersWork::Environments::apart);
  // Taken before the mark is added, and used twice: as the full size to match now, and as the
  // count to stay below later.
  const TreeSize size = FS::size(tree.path("cache"), true, nullptr);
  EXPECT_EQ(cache.finding.work, std::nullopt);
  EXPECT_EQ(cache.size.bytes, size.bytes);
  EXPECT_EQ(cache.size.files, size.files);
  EXPECT_EQ(cache.size.newest, size.newest);

  // Here the mark is a file, while the table lays ".stfolder" out as a folder; both count as a
  // synced folder.
  tree.file("cache/.stfolder");
  const UsersWork::Measured synced = UsersWork::measure(tree.path("cache"), UsersWork::Environments::apart);
  EXPECT_EQ(synced.finding.work, Kind::syncFolder);
  // A walk over the whole tree would count at least as many files as before the mark was added, so
  // a strictly smaller count proves that it stopped. After a finding, the measured size is
  // therefore only partial and not the folder's size.
  EXPECT_LT(synced.size.files, size.files) << "the walk went on past the mark";
}

// What a user kept in an environment: their own documents outside the folders the environment's
// tools fill, and their scripts in "bin" that no package installed.
TEST(UsersWork, TellsWhatAUserKeptInAnEnvironment) {
  TempTree tree;
  // The layout mixes three sorts of files: what the tools write (".gitignore", "CACHEDIR.TAG",
  // "bin/python", "bin/activate_this.py"), what packages bring below "lib" and "share", and what a
  // user added. Only the last sort may be reported.
  layOut(tree, "env",
         {"pyvenv.cfg", ".gitignore", "CACHEDIR.TAG", "bin/python", "bin/activate_this.py", "bin/rst2html.py",
          "bin/train.py", "bin/prepare.py", "lib/python3.12/site-packages/x/guide.pdf", "share/doc/y/manual.pdf",
          "notebooks/analysis.ipynb", "thesis.tex", "notes/plan.md", "work/train.py", "work/results.csv"});
  // RECORD's paths are relative to site-packages: from "lib/python3.12/site-packages", three steps
  // up reach "env", so "../../../bin/rst2html.py" is "env/bin/rst2html.py". That line is what
  // marks the script as installed; "bin/train.py" and "bin/prepare.py" have none.
  tree.file("env/lib/python3.12/site-packages/docutils-0.21.dist-info/RECORD",
            "docutils/__init__.py,sha256=abc,100\n../../../bin/rst2html.py,sha256=def,200\n");
  const UsersWork::Finding within = UsersWork::in(tree.path("env"), UsersWork::Environments::within);
  // The notebook and the TeX file would make an ordinary folder a user's documents; inside an
  // environment they are listed in `ownFiles` instead, and `work` stays empty.
  EXPECT_EQ(within.work, std::nullopt);
  ASSERT_EQ(within.environments.size(), 1u);
  // Paths are relative to the environment and sorted. The scripts in "bin" are absent, since
  // ownScripts reports those separately.
  EXPECT_EQ(within.environments.front().ownFiles,
            (std::vector<std::string>{"notebooks/analysis.ipynb", "notes/plan.md", "thesis.tex", "work/results.csv",
                                      "work/train.py"}));
  EXPECT_EQ(UsersWork::ownScripts(tree.path("env")),
            (std::vector<std::string>{"bin/prepare.py", "bin/train.py"}));
  // The names go in unsorted and come out sorted: "bin/train.py" is given first but stands third,
  // after "b.tex", because "." sorts before "i".
  EXPECT_EQ(UsersWork::ownFilesNote({"bin/train.py", "a.ipynb", "b.tex", "c.pdf", "work/results.csv"}),
            "it also holds files of your own: a.ipynb, b.tex, bin/train.py, c.pdf, work/results.csv");
  // Kept apart, the environment's folders are left for its own walk.
  EXPECT_TRUE(UsersWork::in(tree.path("env")).environments.front().ownFiles.empty());
}

// Where a rule knows the program that made a folder, its layout narrows what a user's work is:
// clones are that program's, and so is all it unpacked; what a user adds is still told.
TEST(UsersWork, AKnownProgramsLayoutOnlyNarrowsIt) {
  const struct {
    const char* name;
    // `clones` lets work trees and bare repositories pass, but a PDF in a clone still counts.
    // `unpacked` lets notebooks and PDFs pass, but a synced folder still counts. `ordinary`
    // narrows nothing, so the same "repo1/.git/HEAD" is a workTree again.
    UsersWork::Layout layout;
    std::vector<std::string> entries;
    std::optional<Kind> work;
  } rows[] = {
      {"a clone of its own", UsersWork::Layout::clones, {"repo1/.git/HEAD", "repo1/hook.py"}, std::nullopt},
      {"a bare repository of its own",
       UsersWork::Layout::clones,
       {"gitv3/0a/HEAD", "gitv3/0a/objects/", "gitv3/0a/refs/"},
       std::nullopt},
      {"a document in a clone", UsersWork::Layout::clones, {"repo1/.git/HEAD", "repo1/plan.pdf"}, Kind::documents},
      {"a repository it unpacked", UsersWork::Layout::unpacked, {"hubconf.py", "tutorial.ipynb", "docs/a.pdf"}, std::nullopt},
      {"a synced folder in what it unpacked", UsersWork::Layout::unpacked, {"x/.stfolder/", "x/a.pdf"}, Kind::syncFolder},
      {"the same clone, no layout known", UsersWork::Layout::ordinary, {"repo1/.git/HEAD"}, Kind::workTree},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    layOut(tree, "folder", row.entries);
    // The layout is passed to measure, so these rows check the finding of the walk that also
    // measures; its size is not looked at here.
    EXPECT_EQ(UsersWork::measure(tree.path("folder"), UsersWork::Environments::within, nullptr, row.layout).finding.work,
              row.work);
  }
}

// The project an environment belongs to, where its own files name it.
TEST(UsersWork, AnEnvironmentsFilesNameItsProject) {
  TempTree tree;
  // Makes both direct_url.json files as part of the layout; the calls below give them the contents
  // that matter.
  layOut(tree, "editable",
         {"pyvenv.cfg", "lib/python3.12/site-packages/requests-2.32.dist-info/direct_url.json",
          "lib/python3.12/site-packages/notes_app-0.1.dist-info/direct_url.json"});
  // A package installed from a web address says nothing about a project, so it must not be taken
  // for the answer.
  tree.file("editable/lib/python3.12/site-packages/requests-2.32.dist-info/direct_url.json",
            R"({"url": "https://files.example/requests.whl", "archive_info": {}})");
  tree.file("editable/lib/python3.12/site-packages/notes_app-0.1.dist-info/direct_url.json",
            R"({"url": "file:///home/u/src/notes%20app", "dir_info": {"editable": true}})");
  EXPECT_EQ(UsersWork::project(tree.path("editable")), "/home/u/src/notes app");
  tree.file("conda/conda-meta/history",
            "==> 2024-10-01 10:00:00 <==\n# cmd: /opt/conda/bin/conda env create -f "
            "/home/u/src/ml/environment.yml\n");
  // The folder of the file named after "-f" in the recorded command:
  // "/home/u/src/ml/environment.yml" gives "/home/u/src/ml".
  EXPECT_EQ(UsersWork::project(tree.path("conda")), "/home/u/src/ml");
  tree.file("uv/pyvenv.cfg", "home = /usr/bin\nimplementation = CPython\nprompt = survey\n");
  // A prompt gives only a name, not a path, so callers must be ready for either form.
  EXPECT_EQ(UsersWork::project(tree.path("uv")), "survey");
  tree.file("plain/pyvenv.cfg", "home = /usr/bin\nprompt = 'plain'\n");
  // Apart from its quotes, the prompt only repeats the environment's own folder name, and no
  // project is reported.
  EXPECT_EQ(UsersWork::project(tree.path("plain")), std::nullopt);
  EXPECT_EQ(UsersWork::project(tree.path("missing")), std::nullopt);
  // "conda-meta/history" makes it a conda environment and "pyvenv.cfg" a python one; a missing
  // folder is neither, and is not an error.
  EXPECT_EQ(UsersWork::environmentKind(tree.path("conda")), UsersWork::EnvironmentKind::conda);
  EXPECT_EQ(UsersWork::environmentKind(tree.path("uv")), UsersWork::EnvironmentKind::python);
  EXPECT_EQ(UsersWork::environmentKind(tree.path("missing")), std::nullopt);
}

// The accepted form is the project, a dash, eight characters, then "-py" with a major and a minor
// version. The eight may themselves contain "-" or "_", so the name has to be read from its end:
// "ml-AbCd-_12-py3.9" without "-py3.9" ends in "AbCd-_12", and the dash before that leaves "ml".
// Splitting at dashes would get this wrong.
TEST(UsersWork, PoetryNamesTheProjectInItsEnvironmentsFolderName) {
  // The refused rows break one part at a time: no minor version, seven characters instead of
  // eight, a letter after the version, no dash before the eight, an empty or absent project, and a
  // "." among the eight.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"notes-app-Xa3b_c9D-py3.11", "notes-app"},
      {"ml-AbCd-_12-py3.9", "ml"},
      {"a-b-c-12345678-py3.12", "a-b-c"},
      {"notes-app-Xa3b_c9D-py3", std::nullopt},
      {"notes-app-Xa3b_c9-py3.11", std::nullopt},
      {"notes-app-Xa3b_c9D-py3.11t", std::nullopt},
      {"notesXXXa3b_c9D-py3.11", std::nullopt},
      {"-Xa3b_c9D-py3.11", std::nullopt},
      {"Xa3b_c9D-py3.11", std::nullopt},
      {"notes-app-Xa3b.c9D-py3.11", std::nullopt},
      {".venv", std::nullopt},
  };
  for (const auto& [name, project] : rows) EXPECT_EQ(UsersWork::poetryProject(name), project) << name;
}

}  // namespace
}  // namespace ostrel
