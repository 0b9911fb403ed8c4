// A game started through its launcher, and the one folder of the launcher's library it owns.
#include "Platform/Applications/LauncherGame.h"

#include "Platform/Files/SmallFile.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::LauncherGame {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 7> gameAddresses = {
    "steam://rungameid/", "steam://run/", "steam://launch/", "heroic://launch/", "lutris:rungame", "itch://caves/",
    "itch://games/"};
constexpr std::array<std::string_view, 3> steamAddresses = {"steam://rungameid/", "steam://run/", "steam://launch/"};

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words of a Valve key-value text: its quoted strings (escapes "\\" and "\"" read) and its
// braces ("{", "}" as words of their own, `brace` set); none when a quote is not closed.
struct Word {
  std::string text;
  bool brace = false;
};
std::optional<std::vector<Word>> valveWords(std::string_view text) {
  std::vector<Word> words;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '{' || c == '}') {
      words.push_back({std::string(1, c), true});
    } else if (c == '"') {
      std::string word;
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        word.push_back(text[at]);
      }
      if (at >= text.size()) return std::nullopt;
      words.push_back({std::move(word), false});
    }
  }
  return words;
}

// The value of `key` among the pairs of the text's first block ("AppState" { "key" "value" … }):
// none when it has none, or the text is malformed.
std::optional<std::string> topValue(std::string_view text, std::string_view key) {
  const auto words = valveWords(text);
  if (!words || words->size() < 2 || (*words)[0].brace || !(*words)[1].brace || (*words)[1].text != "{")
    return std::nullopt;
  int depth = 1;
  for (std::size_t at = 2; at < words->size() && depth > 0; ++at) {
    const Word& word = (*words)[at];
    if (word.brace) {
      depth += word.text == "{" ? 1 : -1;
      continue;
    }
    // A key: its value is the next word, or a block.
    if (at + 1 >= words->size()) return std::nullopt;
    const Word& next = (*words)[at + 1];
    if (next.brace) {
      if (next.text != "{") return std::nullopt;
      continue;  // the block's words are counted by depth
    }
    if (depth == 1 && word.text == key) return next.text;
    ++at;
  }
  return std::nullopt;
}

// The folder of application `id` in one library, as its manifest names it (see steamFolder).
std::optional<fs::path> folderIn(const fs::path& library, const std::string& id) {
  const auto manifest = SmallFile::read(library / "steamapps" / ("appmanifest_" + id + ".acf"), manifestLimit);
  if (!manifest) return std::nullopt;
  const auto folder = topValue(*manifest, "installdir");
  if (!folder || folder->empty() || *folder == "." || *folder == ".." ||
      folder->find_first_of("/\\") != std::string::npos || folder->find('\0') != std::string::npos)
    return std::nullopt;
  return library / "steamapps" / "common" / *folder;
}

}  // namespace

bool startsGame(const std::vector<std::string>& command) {
  const bool address = std::any_of(command.begin() + (command.empty() ? 0 : 1), command.end(), [](const std::string& word) {
    return std::any_of(gameAddresses.begin(), gameAddresses.end(),
                       [&](std::string_view known) { return word.starts_with(known); });
  });
  if (address) return true;
  // "bottles-cli run -p Game -b Bottle", "flatpak run --command=bottles-cli com.usebottles.bottles run …"
  const auto cli = std::find_if(command.begin(), command.end(), [](const std::string& word) {
    return fs::path(word).filename() == "bottles-cli" || word == "--command=bottles-cli";
  });
  return cli != command.end() && std::find(std::next(cli), command.end(), "run") != command.end();
}

bool mentionsGame(std::string_view exec) {
  return exec.find("bottles-cli") != std::string_view::npos ||
         std::any_of(gameAddresses.begin(), gameAddresses.end(),
                     [&](std::string_view address) { return exec.find(address) != std::string_view::npos; });
}

std::vector<fs::path> steamLibraries(const fs::path& home) {
  const fs::path flatpak = home / ".var/app/com.valvesoftware.Steam";
  return {home / ".local/share/Steam", home / ".steam/steam", home / ".steam/debian-installation",
          flatpak / ".local/share/Steam", flatpak / "data/Steam"};
}

std::optional<std::string> steamApplication(const std::vector<std::string>& command) {
  for (std::size_t at = 1; at < command.size(); ++at) {
    const std::string_view word = command[at];
    for (const std::string_view address : steamAddresses) {
      if (!word.starts_with(address)) continue;
      std::string_view id = word.substr(address.size());
      if (id.ends_with('/')) id.remove_suffix(1);
      if (digits(id)) return std::string(id);
    }
  }
  return std::nullopt;
}

std::optional<fs::path> steamFolder(const fs::path& launcher, const std::string& id) {
  return steamFolderIn({launcher.parent_path()}, id);
}

std::optional<fs::path> steamFolderIn(const std::vector<fs::path>& libraries, const std::string& id) {
  if (!digits(id)) return std::nullopt;
  for (const fs::path& library : libraries) {
    if (auto folder = folderIn(library, id)) return folder;
  }
  return std::nullopt;
}

}  // namespace ostrel::LauncherGame
