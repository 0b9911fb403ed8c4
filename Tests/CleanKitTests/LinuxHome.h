#pragma once

#include "Scanners/ScanHome.h"

#include <string>

namespace ostrel::testing {

// A home laid out as a Linux user's, for the scanners and the space pages: the XDG base folders
// at their defaults (~/.cache, ~/.config, ~/.local/share, ~/.local/state, each made) and a
// "~/.config/user-dirs.dirs" that gives the user folders localized names, as xdg-user-dirs
// writes them for a French or Chinese login:
//
//   XDG_DOWNLOAD_DIR="$HOME/Téléchargements"
//   XDG_VIDEOS_DIR="$HOME/视频"
//
// The user folders themselves are made too. Like ScanHome, the home is another home than the
// login's unless asLogin() is called, so the process's own XDG variables do not apply to it.
class LinuxHome : public ScanHome {
 public:
  static constexpr const char* desktop = "Bureau";
  static constexpr const char* documents = "文档";
  static constexpr const char* downloads = "Téléchargements";
  static constexpr const char* music = "Musique";
  static constexpr const char* pictures = "图片";
  static constexpr const char* videos = "视频";
  static constexpr const char* publicShare = "Public";
  static constexpr const char* templates = "Modèles";

  LinuxHome() {
    for (const char* base : {".cache", ".config", ".local/share", ".local/state"}) folder(base);
    std::string dirs = "# This file is written by xdg-user-dirs-update\n";
    const std::pair<const char*, const char*> names[] = {
        {"DESKTOP", desktop},         {"DOWNLOAD", downloads},  {"TEMPLATES", templates},
        {"PUBLICSHARE", publicShare}, {"DOCUMENTS", documents}, {"MUSIC", music},
        {"PICTURES", pictures},       {"VIDEOS", videos}};
    for (const auto& [key, name] : names) {
      dirs += std::string("XDG_") + key + "_DIR=\"$HOME/" + name + "\"\n";
      folder(name);
    }
    tree.file("home/.config/user-dirs.dirs", dirs);
  }

  // Paths (relative to the home) below the base folders, for file() and folder().
  static std::string cache(const std::string& relative) { return ".cache/" + relative; }
  static std::string config(const std::string& relative) { return ".config/" + relative; }
  static std::string data(const std::string& relative) { return ".local/share/" + relative; }
  static std::string state(const std::string& relative) { return ".local/state/" + relative; }

  // The full path of something below the home.
  std::string path(const std::string& relative) const { return home + "/" + relative; }
};

}  // namespace ostrel::testing
