#pragma once

#include "../TempTree.h"
#include "LinuxHome.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::testing {

// A Debian system below `tree`'s root, its user's home at home/me (layLinuxHome) beside another
// user's: the system's programs with the tools that trim its places (apt-get, journalctl, flatpak,
// snap), its logs with the systemd journal, apt's downloaded packages, Flatpak installed
// system-wide and for the user and Snap, whose stores share files by hard links as the real ones
// do, the Flatpak apps' and snaps' data in the home, and what the system keeps elsewhere in /var,
// /etc and /opt. Files have sizes of their own, so totals tell the rows apart. Returns the home.
inline std::string layLinuxSystem(const TempTree& tree) {
  const auto file = [&](const std::string& path, std::size_t bytes) {
    return tree.file(path, std::string(bytes, 's'));
  };
  const auto hardLink = [&](const std::string& existing, const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(tree.path(path)).parent_path());
    std::filesystem::create_hard_link(existing, tree.path(path));
  };
  file("usr/lib/x86_64-linux-gnu/libc.so.6", 190'000);
  file("usr/share/doc/bash/copyright", 9'000);
  for (const char* tool : {"apt-get", "journalctl", "flatpak", "snap"}) {
    ::chmod(tree.file(std::string("usr/bin/") + tool, "#!/bin/sh\nexit 0\n").c_str(), 0755);
  }
  file("var/log/journal/0123456789abcdef0123456789abcdef/system.journal", 120'000);
  file("var/log/apt/history.log", 4'000);
  file("var/log/syslog", 2'500);
  file("var/cache/apt/archives/tool_1.0_amd64.deb", 70'000);
  file("var/cache/man/index.db", 3'000);
  hardLink(file("var/lib/flatpak/repo/objects/ab/cdef0123.file", 55'000),
           "var/lib/flatpak/runtime/org.gnome.Platform/x86_64/46/active/files/lib/libgtk-4.so.1");
  file("var/lib/flatpak/app/org.gimp.GIMP/x86_64/stable/active/files/bin/gimp", 30'000);
  hardLink(file("var/lib/snapd/snaps/firefox_4000.snap", 95'000), "var/lib/snapd/cache/5a1b2c3d4e5f");
  file("var/lib/dpkg/status", 6'000);
  file("var/tmp/session.tmp", 1'000);
  file("tmp/build.o", 2'000);
  file("etc/hostname", 10);
  file("opt/google/chrome/chrome", 40'000);
  file("home/carol/notes.txt", 7'000);

  const std::string home = layLinuxHome(tree, "home/me");
  hardLink(file("home/me/.local/share/flatpak/repo/objects/12/3456.file", 15'000),
           "home/me/.local/share/flatpak/app/org.example.Notes/x86_64/stable/active/files/bin/notes");
  file("home/me/.var/app/org.gimp.GIMP/config/GIMP/gimprc", 3'500);
  file("home/me/snap/firefox/common/.mozilla/firefox/places.sqlite", 8'000);
  return home;
}

// Whether a text shown on a Linux system speaks of the other desktop's things: its name, its
// assistant, file manager, settings app, developer tools, its app data and system folders, in
// English or in the catalogue's Chinese. "Mac" counts as a word only ("Machine" does not).
inline bool speaksOfTheOtherDesktop(std::string_view text) {
  for (std::string_view word : {"Apple", "Siri", "macOS", "Finder", "System Settings", "xcrun", "Xcode",
                                "Application Support", "Containers", "(/Library", "/private", "Time Machine",
                                "APFS", "Spotlight", "Disk Utility", "访达", "系统设置", "磁盘工具"}) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  for (auto at = text.find("Mac"); at != std::string_view::npos; at = text.find("Mac", at + 1)) {
    if (at + 3 == text.size() || !std::isalpha(static_cast<unsigned char>(text[at + 3]))) return true;
  }
  return false;
}

}  // namespace ostrel::testing
