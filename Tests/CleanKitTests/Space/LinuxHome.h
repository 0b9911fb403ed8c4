#pragma once

#include "../TempTree.h"

#include <string>

namespace ostrel::testing {

// A Chinese-speaking Debian user's home below `tree`'s `relative` folder: tools' data in the XDG
// base folders, the other desktop's ~/Library/Caches and ~/Movies beside them, and user folders
// named by user-dirs.dirs as xdg-user-dirs writes it for zh_CN, with the music folder kept inside
// the documents folder. An English "Videos" folder and an unnamed "Downloads" are ordinary folders
// here. Files have sizes of their own, so totals tell the rows apart. Returns the home.
inline std::string layLinuxHome(const TempTree& tree, const std::string& relative) {
  const std::string home = tree.folder(relative);
  const auto file = [&](const std::string& path, std::size_t bytes) {
    tree.file(relative + "/" + path, std::string(bytes, 'o'));
  };
  tree.file(relative + "/.config/user-dirs.dirs",
            "# This file is written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
            "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
            "XDG_TEMPLATES_DIR=\"$HOME/模板\"\n"
            "XDG_PUBLICSHARE_DIR=\"$HOME/公共\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"
            "XDG_MUSIC_DIR=\"$HOME/文档/音乐\"\n"
            "XDG_PICTURES_DIR=\"$HOME/图片\"\n"
            "XDG_VIDEOS_DIR=\"$HOME/视频\"\n");
  file(".cache/yarn/v6/npm-left-pad.tgz", 90'000);
  file(".cache/pip/http/a/b/blob", 25'000);
  file(".cache/go-build/00/0a-d", 7'000);
  file(".config/Code/Cache/data_1", 33'000);
  file(".local/share/Trash/files/old.txt", 5'000);
  file(".local/share/Trash/info/old.txt.trashinfo", 80);
  file(".local/share/TelegramDesktop/tdata/key", 12'000);
  file(".local/state/wireplumber/restore-stream", 300);
  file(".npm/_cacache/index-v5/aa", 18'000);
  file(".codex/sessions/2025/rollout.jsonl", 41'000);
  file("Library/Caches/dev.example/cache.db", 16'000);
  file("Library/Logs/old.log", 3'000);
  file("桌面/todo.txt", 200);
  file("下载/tool_1.0_amd64.deb", 150'000);
  file("文档/report.odt", 60'000);
  file("文档/音乐/song.flac", 220'000);
  file("图片/cat.jpg", 75'000);
  file("视频/clip.mp4", 310'000);
  file("Movies/old.mov", 45'000);
  file("Videos/left-over.mp4", 27'000);
  file("Downloads/readme.txt", 900);
  tree.folder(relative + "/模板");
  tree.folder(relative + "/公共");
  return home;
}

}  // namespace ostrel::testing
