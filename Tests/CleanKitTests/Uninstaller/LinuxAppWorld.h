#pragma once

#include "../Scanners/FakeTool.h"
#include "AppWorld.h"
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::testing {

// A Linux user's home and system root for the uninstaller, laid out as the programs that install
// applications there write them:
//   - Flatpak installations (the user's ~/.local/share/flatpak, the system's /var/lib/flatpak):
//       app/<id>/current -> x86_64/stable, app/<id>/x86_64/stable/active -> <commit>,
//       <commit>/metadata, <commit>/export/share/applications/<id>.desktop, <commit>/files/...
//     beside a shared runtime in runtime/;
//   - AppImages (an ELF header with "AI\x02" at offset 8);
//   - programs in the home with a desktop entry in ~/.local/share/applications;
//   - desktop entries of /usr/share/applications named in dpkg's lists, and snapd's.
// The flatpak program is a stand-in at <root>/usr/bin/flatpak (see flatpakStandIn).
class LinuxAppWorld : public AppWorld {
 public:
  static constexpr const char* commit = "4f3e2d1c0b";

  // The installation folder: "user" or "system".
  std::string installation(const std::string& which) const {
    return which == "user" ? home + "/.local/share/flatpak" : root + "/var/lib/flatpak";
  }

  // A Flatpak application deployed as flatpak does it; returns its "app/<id>" folder.
  std::string flatpak(const std::string& which, const std::string& id, const std::string& name,
                      const std::string& version = "", const std::string& chineseName = "",
                      size_t bytes = 40'000) const {
    const std::string app = installation(which) + "/app/" + id;
    const std::string deployed = app + "/x86_64/stable/" + commit;
    std::filesystem::create_directories(deployed);
    std::filesystem::create_symlink("x86_64/stable", app + "/current");
    std::filesystem::create_symlink(commit, app + "/x86_64/stable/active");
    write(deployed + "/metadata",
          "[Application]\nname=" + id + "\nruntime=org.freedesktop.Platform/x86_64/23.08\nsdk=x\n");
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + name + "\n";
    if (!chineseName.empty()) entry += "Name[zh_CN]=" + chineseName + "\n";
    entry += "Icon=" + id + "\nExec=/usr/bin/flatpak run --branch=stable --arch=x86_64 " + id +
             "\nX-Flatpak=" + id + "\n";
    write(deployed + "/export/share/applications/" + id + ".desktop", entry);
    write(deployed + "/files/bin/program", std::string(bytes, 'f'));
    if (!version.empty()) {
      write(deployed + "/files/share/metainfo/" + id + ".metainfo.xml",
            "<?xml version=\"1.0\"?>\n<component type=\"desktop-application\">\n  <id>" + id +
                "</id>\n  <releases>\n    <release version=\"" + version +
                "\" date=\"2024-05-01\"/>\n    <release version=\"0.9\" date=\"2023-01-01\"/>\n  </releases>\n"
                "</component>\n");
    }
    // A shared runtime: no application's own files.
    write(installation(which) + "/runtime/org.freedesktop.Platform/x86_64/23.08/active/files/lib.so",
          std::string(500'000, 'r'));
    return app;
  }

  // Gives the deployed Flatpak of `id` these host folders in its metadata's [Context]
  // ("xdg-data/Steam;xdg-config/tool:ro;").
  void flatpakFilesystems(const std::string& which, const std::string& id, const std::string& filesystems) const {
    write(installation(which) + "/app/" + id + "/x86_64/stable/" + commit + "/metadata",
          "[Application]\nname=" + id + "\nruntime=org.freedesktop.Platform/x86_64/23.08\n\n[Context]\nfilesystems=" +
              filesystems + "\n");
  }

  // Adds lines to the exported desktop entry of the deployed Flatpak `id` ("Categories=Chat;\n").
  void flatpakEntryLines(const std::string& which, const std::string& id, const std::string& lines) const {
    std::ofstream(installation(which) + "/app/" + id + "/x86_64/stable/" + commit + "/export/share/applications/" +
                      id + ".desktop",
                  std::ios::app)
        << lines;
  }

  // Writes the deployed Flatpak `id`'s AppStream metadata (files/share/metainfo/<id>.metainfo.xml)
  // with these elements inside its component ("<categories>...</categories>").
  void flatpakMetainfo(const std::string& which, const std::string& id, const std::string& elements) const {
    write(installation(which) + "/app/" + id + "/x86_64/stable/" + commit + "/files/share/metainfo/" + id +
              ".metainfo.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component type=\"desktop-application\">\n  <id>" + id +
              "</id>\n" + elements + "\n</component>\n");
  }

  // The user's override of the Flatpak `id` (what `flatpak override --user --filesystem=...`
  // writes); returns its path.
  std::string flatpakOverride(const std::string& id, const std::string& filesystems) const {
    return write(home + "/.local/share/flatpak/overrides/" + id, "[Context]\nfilesystems=" + filesystems + "\n");
  }

  // An AppImage of type 2 at `relative` below the home; returns its path.
  std::string appImage(const std::string& relative, size_t bytes = 30'000) const {
    std::string contents = std::string("\x7f" "ELF\x02\x01\x01\x00", 8) + std::string("AI\x02", 3);
    contents += std::string(bytes - contents.size(), 's');
    const std::string path = tree.file("home/" + relative, contents);
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // A desktop entry of the home (~/.local/share/applications/<id>.desktop, or the autostart
  // folder with `autostart`) with these lines after its group.
  std::string entry(const std::string& id, const std::string& lines, bool autostart = false) const {
    const std::string folder = autostart ? home + "/.config/autostart" : home + "/.local/share/applications";
    return write(folder + "/" + id + ".desktop", "[Desktop Entry]\n" + lines);
  }

  // A program file below the home; returns its path.
  std::string program(const std::string& relative, size_t bytes = 20'000) const {
    const std::string path = tree.file("home/" + relative, std::string(bytes, 'p'));
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // A desktop entry of /usr/share/applications that dpkg's list of `package` names, with the
  // package's program (`bytes` long) at /usr/bin/<id>; returns the entry's path.
  std::string packageApp(const std::string& id, const std::string& lines, const std::string& package,
                         size_t bytes = 60'000) const {
    const std::string entryPath =
        write(root + "/usr/share/applications/" + id + ".desktop", "[Desktop Entry]\nType=Application\n" + lines);
    if (!package.empty()) {
      write(root + "/usr/bin/" + id, std::string(bytes, 'b'));
      std::filesystem::create_directories(root + "/var/lib/dpkg/info");
      std::ofstream(root + "/var/lib/dpkg/info/" + package + ".list", std::ios::app)
          << "/.\n/usr\n/usr/bin\n/usr/bin/" << id << "\n/usr/share/applications\n/usr/share/applications/" << id
          << ".desktop\n";
    }
    return entryPath;
  }

  // The stand-in flatpak program: records its arguments (one a line, in `recorded()`) and, unless
  // told to fail (status and message) or to leave the deployment, removes the application's
  // folder of the installation named, as flatpak does.
  void flatpakStandIn(int status = 0, const std::string& message = "", bool removes = true) const {
    std::string body = "printf '%s\\n' \"$@\" > '" + recordPath() + "'\n";
    if (status != 0) {
      body += "echo '" + message + "' >&2\nexit " + std::to_string(status) + "\n";
    } else if (removes) {
      body += "for id; do :; done\n";
      body += "case \"$2\" in --user) rm -rf '" + installation("user") + "/app/'\"$id\" ;; --system) rm -rf '" +
              installation("system") + "/app/'\"$id\" ;; esac\n";
    }
    FakeTools::script(root + "/usr/bin/flatpak", body);
  }

  // What the stand-in flatpak was given, one argument a line; empty when it never ran.
  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::ifstream stream(recordPath());
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  // A live sandbox of `id` in the user's runtime folder, its process this test's own.
  void sandbox(const std::string& id, long pid = ::getpid()) const {
    const std::string instance = root + "/run/user/" + std::to_string(::getuid()) + "/.flatpak/1234567";
    write(instance + "/info", "[Application]\nname=" + id + "\n\n[Instance]\ninstance-id=1234567\n");
    write(instance + "/bwrapinfo.json", "{\n    \"child-pid\": " + std::to_string(pid) + "\n}\n");
  }

  // Writes a file (its folders made); returns its path.
  static std::string write(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

 private:
  std::string recordPath() const { return tree.path("flatpak-arguments"); }
};

// The listed app of that name; throws when none is listed.
inline const InstalledApp& appNamed(const std::vector<InstalledApp>& apps, const std::string& name) {
  for (const InstalledApp& app : apps) {
    if (app.name == name) return app;
  }
  throw std::runtime_error(name + " is not listed");
}

// Whether anything is at the path, a link to nothing included.
inline bool onDisk(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The plan as the apps page asks for it: personal data kept, nothing ticked but `ticked`.
inline UninstallPlan pagePlan(const InstalledApp& app, const std::vector<InstalledApp>& apps, const std::string& home,
                              const std::set<std::string>& ticked = {}) {
  return AppUninstaller::plan(app, apps, home, ProcessTable{}, false, ticked);
}

inline std::vector<std::string> sortedPaths(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace ostrel::testing
