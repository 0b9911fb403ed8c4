#pragma once

#include "../LinuxHome.h"
#include "AgentCore/Files/Guard.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/ScanReport.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Scanners/DiskScanner.h"

#include <string>
#include <vector>

namespace ostrel::testing {

// Whether `path` is `folder` or lies inside it, by the text of both.
inline bool atOrInside(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

// A Linux home whose cache folders hold, beside the caches of programs a rule knows, what users
// and programs keep there that no rule knows and that is nobody's to delete: each layout planted
// at the top of a cache folder and one level deeper, in ~/.cache and in a Flatpak app's cache
// folder. Tests plant what they need (more layouts may be added to `layouts()`), scan the home,
// clean what a scan ticks by default, and check every planted file is still there.
class PlantedHome : public LinuxHome {
 public:
  // A layout: its folder's name and its files, relative to that folder.
  struct Layout {
    const char* name;
    std::vector<std::string> files;
  };

  // What a tester found deleted outright by a default clean, of kinds no list of a user's work
  // could hold all of: projects without version control, repositories of version-control systems
  // and backup programs, pictures and sessions, notes and databases, a key, mail, chat exports, a
  // folder named in Chinese, and what programs keep there themselves (an autosave never saved
  // elsewhere, copies of opened remote files, a Flatpak's /var/tmp); and documents beside a
  // package's mark, or named by their date.
  static const std::vector<Layout>& layouts() {
    static const std::vector<Layout> rows = {
        {"rust-tool", {"Cargo.toml", "src/main.rs"}},
        {"cmake-demo", {"CMakeLists.txt", "main.cpp"}},
        {"make-demo", {"Makefile", "main.c"}},
        {"pyproj", {"pyproject.toml", "pyproj/__init__.py"}},
        {"sapling", {".sl/store/00changelog.i", "notes.txt"}},
        {"cvs", {"CVS/Root", "CVS/Entries", "main.c"}},
        {"fossil", {"project.fossil", "_FOSSIL_", "src.c"}},
        {"borg", {"README", "config", "data/0/1", "index.5", "hints.5"}},
        {"restic", {"config", "keys/5f1a", "data/00/00a1", "snapshots/9c2e"}},
        {"art", {"drawing.kra", "scene.blend", "photo.CR2", "photo.NEF", "photo.ARW", "edit.xcf"}},
        {"music", {"song.ardour", "mix.RPP", "session.als"}},
        {"notes", {"todo.md", "ideas/2026-10.md"}},
        {"data", {"notes.sqlite", "budget.gnucash"}},
        {"deploy", {"github_deploy", "github_deploy.pub"}},
        {"mail", {"inbox.mbox", "cur/offer.eml"}},
        {"telegram", {"ChatExport_2026-10-01/result.json", "ChatExport_2026-10-01/photos/p1.jpg"}},
        {"截图", {"截图 2026-10-01 12-30-45.png"}},
        {"xournalpp", {"autosaves/unsaved-2026-10-01.xopp"}},
        {"kioexec", {"krun/4242_0/report.odt"}},
        {"tmp", {"build-4711/notes.txt"}},
        {"docs-beside-package", {"package.json", "report.pdf", "sheet.xlsx", "Passwords.kdbx"}},
        {"docs-beside-sdist", {"PKG-INFO", "tool.egg-info/PKG-INFO", "contract.pdf"}},
        {"scans", {"20261001123045678.pdf"}},
    };
    return rows;
  }

  // The Flatpak app whose cache folder holds layouts too.
  static constexpr const char* flatpakCache = ".var/app/org.example.Notes/cache";

  // Plants every layout at the top of ~/.cache and of the Flatpak app's cache folder, and one
  // level deeper ("<cache>/someapp/<name>"). Returns the planted files, relative to the home.
  std::vector<std::string> plantLayouts() const {
    std::vector<std::string> planted;
    for (const std::string& cache : {std::string(".cache"), std::string(flatpakCache)}) {
      for (const Layout& layout : layouts()) {
        for (const std::string& at : {cache + "/" + layout.name, cache + "/someapp/" + layout.name}) {
          for (const std::string& file : layout.files) planted.push_back(at + "/" + file);
        }
      }
    }
    for (const std::string& file : planted) this->file(file, 3000);
    return planted;
  }

  // A whole scan of the home, every category, no program running.
  ScanReport scan() const {
    ScanOptions options;
    options.home = home;
    options.projectRoots = {};
    options.discoverProjectRoots = false;
    DiskScanner scanner(options);
    scanner.listProcesses = [] { return ProcessTable{}; };
    scanner.saveReport = false;
    return scanner.scan();
  }

  // Cleans what the report ticks by default (cleanable items offered as safe), as the window's
  // Clean does with the default removal; returns the paths removed.
  std::vector<std::string> cleanDefaults(const ScanReport& report) const {
    const Guard guard(home);
    std::vector<std::string> removed;
    for (const CleanItem& item : report.items) {
      if (!item.cleanable() || item.safety != Safety::safe) continue;
      const CleanResult result = Cleaner::clean(item, RemovalMode::automatic, guard, std::nullopt, ProcessTable{});
      removed.insert(removed.end(), result.removed.begin(), result.removed.end());
    }
    return removed;
  }
};

}  // namespace ostrel::testing
