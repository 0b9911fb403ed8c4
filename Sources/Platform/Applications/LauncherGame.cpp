// A game started through its launcher, and the one folder of the launcher's library it owns.
#include "Platform/Applications/LauncherGame.h"

#include "Platform/Files/PathText.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/UserFiles.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::LauncherGame {
namespace {

namespace fs = std::filesystem;

// Shared by startsGame, which wants an argument to begin with one of these, and mentionsGame,
// which accepts one anywhere in the line. "lutris:rungame" has no slash so that it covers both
// "lutris:rungameid/" and "lutris:rungame/".
constexpr std::array<std::string_view, 8> gameAddresses = {
    "steam://rungameid/", "steam://run/",  "steam://launch/", "heroic://launch/", "heroic://launch?",
    "lutris:rungame",     "itch://caves/", "itch://games/"};
// steamApplication cuts the matched address off and takes the rest as the ID, so each must end
// exactly where the digits begin.
constexpr std::array<std::string_view, 3> steamAddresses = {"steam://rungameid/", "steam://run/", "steam://launch/"};

// ASCII digits only, and at least one: an ID that passes can stand in a file name without adding a
// separator or a dot.
bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words of a Valve key-value text: its quoted strings (escapes "\\" and "\"" read) and its
// braces ("{", "}" as words of their own, `brace` set); none when a quote is not closed.
struct Word {
  // For a brace this holds "{" or "}" as well; only `brace` tells it from a quoted string with the
  // same text.
  std::string text;
  bool brace = false;
};
// Characters outside quotes and braces are skipped, so an unquoted word is dropped. Whether the
// braces balance is left to topValue.
std::optional<std::vector<Word>> valveWords(std::string_view text) {
  std::vector<Word> words;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '{' || c == '}') {
      words.push_back({std::string(1, c), true});
    } else if (c == '"') {
      std::string word;
      // Steps over the opening quote first and stops on the closing one, which the outer loop's
      // own step then passes.
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        // The backslash is dropped and the character after it taken as it is, so an escaped quote
        // does not end the string.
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
  // The text must open with a quoted name and a real "{". The checks run in this order because the
  // indexing needs both words to exist.
  if (!words || words->size() < 2 || (*words)[0].brace || !(*words)[1].brace || (*words)[1].text != "{")
    return std::nullopt;
  // Word 1 opened the block, so reading starts inside it. The loop ends when depth returns to 0,
  // and a later block is never searched.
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
    // Only depth 1 counts: the same key inside a nested block is passed over.
    if (depth == 1 && word.text == key) return next.text;
    // Skips the value, so that it is not taken for a key: in "name" "installdir" "installdir"
    // "Fish", the second word is a name and the answer is "Fish".
    ++at;
  }
  return std::nullopt;
}

// A single folder name, without a backslash either (a Windows separator in a manifest).
bool folderName(std::string_view name) {
  // The name is read from a record and appended to a library's path, so it must not lead anywhere
  // but one level down. Linux takes a backslash for an ordinary character, hence the check of its
  // own.
  return PathText::oneName(name) && name.find('\\') == std::string_view::npos;
}

// The folder of application `id` in one library, as its manifest names it (see steamFolder).
std::optional<fs::path> folderIn(const fs::path& library, const std::string& id) {
  // `id` goes into the file name as it is; steamFolderIn has made sure that it is digits ("440"
  // reads "appmanifest_440.acf").
  const auto manifest = SmallFile::read(library / "steamapps" / ("appmanifest_" + id + ".acf"), manifestLimit);
  if (!manifest) return std::nullopt;
  const auto folder = topValue(*manifest, "installdir");
  if (!folder || !folderName(*folder)) return std::nullopt;
  return library / "steamapps" / "common" / *folder;
}

// The rows a fixed query gives of a database opened read-only, each column as text ("" for NULL);
// none when the file is no regular file, lies on a share left unasked, or cannot be opened or asked.
struct DatabaseClose {
  void operator()(sqlite3* database) const { sqlite3_close(database); }
};
struct StatementFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
std::vector<std::vector<std::string>> rows(const fs::path& file, const char* query, int columns, const UserFiles& files) {
  // Asked before SQLite touches the file, since SQLite opens it by itself and not through `files`.
  const auto status = files.status(file.native());
  if (!status || !S_ISREG(status->st_mode)) return {};
  sqlite3* opened = nullptr;
  // Without the create flag a missing database stays missing. The connection needs no mutex: it
  // lives and ends within this call.
  const int result = sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before the result is looked at, because SQLite can hand out a connection even when
  // opening fails, and that one must be closed too.
  const std::unique_ptr<sqlite3, DatabaseClose> database(opened);
  if (result != SQLITE_OK) return {};
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(database.get(), query, -1, &prepared, nullptr) != SQLITE_OK) return {};
  // Declared after the connection and so destroyed before it: sqlite3_close refuses to close while
  // a statement is still open.
  const std::unique_ptr<sqlite3_stmt, StatementFinalize> statement(prepared);
  // Callers index the columns of a row without checking, so a row must have exactly as many as
  // they expect.
  if (sqlite3_column_count(statement.get()) != columns) return {};
  std::vector<std::vector<std::string>> found;
  // Any other result ends the reading, an error included; the rows gathered until then are
  // returned.
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int column = 0; column < columns; ++column) {
      // SQLite turns numbers into text here (an id 3 becomes "3"), which lets IDs serve as string
      // keys. The pointer lasts only until the next step, so the text is copied.
      const unsigned char* text = sqlite3_column_text(statement.get(), column);
      row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    found.push_back(std::move(row));
  }
  return found;
}

// The first of `keys` the record holds as a non-empty string.
std::optional<std::string> firstString(const nlohmann::json& record, std::initializer_list<const char*> keys) {
  // The order of `keys` is their precedence; one that is missing, empty or no string gives way to
  // the next.
  for (const char* key : keys) {
    const auto value = record.find(key);
    if (value != record.end() && value->is_string() && !value->get_ref<const std::string&>().empty())
      return value->get<std::string>();
  }
  return std::nullopt;
}

// The game records of one of Heroic's files: the values of its top object ("<app>": {…}), the
// elements of its top array or of its "installed" or "games" array.
std::vector<const nlohmann::json*> heroicRecords(const nlohmann::json& document) {
  // These point into `document`, which must outlive them unchanged.
  std::vector<const nlohmann::json*> records;
  const auto addAll = [&](const nlohmann::json& list) {
    for (const nlohmann::json& element : list) {
      if (element.is_object()) records.push_back(&element);
    }
  };
  if (document.is_array()) addAll(document);
  // A text that failed to parse is neither array nor object, and so leaves with no records.
  if (!document.is_object()) return records;
  for (const auto& [key, value] : document.items()) {
    if (value.is_object()) records.push_back(&value);
    if (value.is_array() && (key == "installed" || key == "games")) addAll(value);
  }
  return records;
}

// The runner is the first half of a game's key, the path lies below Heroic's configuration folder.
// The order matters to Records::folder: an address without a runner takes the first store here
// that knows the name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> heroicFiles = {{
    {"legendary", "legendaryConfig/legendary/installed.json"},
    {"gog", "gog_store/installed.json"},
    {"nile", "nile_config/nile/installed.json"},
    {"sideload", "sideload_apps/library.json"},
}};

// The value of `name` in a query string ("appName=Fish&runner=legendary").
std::string queryValue(std::string_view query, std::string_view name) {
  for (std::size_t at = 0; at <= query.size();) {
    std::size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(at, end - at);
    // The "=" must follow at once, so that "app" does not match "appName=Fish". The value is
    // returned as written, with no percent-decoding.
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    at = end + 1;
  }
  return {};
}

// Takes off one slash at most: "Fish//" keeps one, which `address` then refuses.
std::string withoutTrailingSlash(std::string_view text) {
  if (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

// The first argument with a known form decides: when it names no usable game the answer is none,
// and later arguments are not tried.
std::optional<Address> address(const std::vector<std::string>& command) {
  for (std::size_t at = 1; at < command.size(); ++at) {
    const std::string_view word = command[at];
    Address found;
    if (word.starts_with("heroic://launch/")) {
      const std::string_view rest = word.substr(16);
      const std::size_t slash = rest.find('/');
      // "legendary/Fish" splits into runner and name. In "Fish/" nothing follows the slash, so it
      // is a name without a runner.
      if (slash != std::string_view::npos && slash + 1 < rest.size()) {
        found.runner = rest.substr(0, slash);
        found.game = withoutTrailingSlash(rest.substr(slash + 1));
      } else {
        found.game = withoutTrailingSlash(rest);
      }
    } else if (word.starts_with("heroic://launch?")) {
      found.game = queryValue(word.substr(16), "appName");
      found.runner = queryValue(word.substr(16), "runner");
    } else if (word.starts_with("lutris:rungameid/")) {
      found.launcher = Address::Launcher::lutris;
      const std::string id = withoutTrailingSlash(word.substr(17));
      // An ID that is not all digits leaves `game` empty, which the check after the branches turns
      // into none. The "id:" and "slug:" prefixes keep a slug made of digits apart from an ID.
      if (digits(id)) found.game = "id:" + id;
    } else if (word.starts_with("lutris:rungame/")) {
      found.launcher = Address::Launcher::lutris;
      const std::string slug = withoutTrailingSlash(word.substr(15));
      if (!slug.empty()) found.game = "slug:" + slug;
    } else if (word.starts_with("itch://caves/")) {
      found.launcher = Address::Launcher::itch;
      const std::string_view rest = word.substr(13);
      found.game = rest.substr(0, rest.find('/'));
    } else {
      continue;
    }
    if (found.game.empty() || found.game.find('/') != std::string::npos) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

// `files` is kept by reference and must outlive this object.
Records::Records(fs::path home, const UserFiles& files) : home_(std::move(home)), files_(files) {}

std::optional<fs::path> Records::folder(const std::vector<std::string>& command) {
  const auto game = address(command);
  if (!game) return std::nullopt;
  // `added` is true only on the first request for this launcher. Its entry stays even when nothing
  // was found, so its files are not read again.
  const auto [known, added] = folders_.try_emplace(game->launcher);
  std::map<std::string, fs::path>& folders = known->second;
  // The first folder kept under a key stays, so the home's own records win over the Flatpak's,
  // which are read after them.
  const auto keep = [&](const std::string& key, const fs::path& path) {
    if (path.is_absolute()) folders.try_emplace(key, path.lexically_normal());
  };
  if (added && game->launcher == Address::Launcher::heroic) {
    for (const fs::path& root : {home_ / ".config/heroic", home_ / ".var/app/com.heroicgameslauncher.hgl/config/heroic"}) {
      for (const auto& [runner, file] : heroicFiles) {
        const fs::path path = root / file;
        const auto text = files_.read(path.native(), recordLimit);
        if (!text) continue;
        // Noted before parsing, so a file whose JSON is malformed counts as read too; a database
        // counts only when it gave rows.
        read_.push_back(path);
        const auto document = nlohmann::json::parse(*text, nullptr, false);
        for (const nlohmann::json* record : heroicRecords(document)) {
          const auto name = firstString(*record, {"app_name", "appName", "id"});
          const auto where = firstString(*record, {"install_path", "path", "folder_name"});
          if (name && where) keep(std::string(runner) + "/" + *name, *where);
        }
      }
    }
  } else if (added && game->launcher == Address::Launcher::lutris) {
    for (const fs::path& file : {home_ / ".local/share/lutris/pga.db", home_ / ".var/app/net.lutris.Lutris/data/lutris/pga.db"}) {
      const auto found = rows(file, "SELECT id, slug, directory FROM games", 3, files_);
      if (!found.empty()) read_.push_back(file);
      for (const auto& row : found) {
        if (!row[0].empty()) keep("id:" + row[0], row[2]);
        if (!row[1].empty()) keep("slug:" + row[1], row[2]);
      }
    }
  } else if (added) {
    for (const fs::path& file : {home_ / ".config/itch/db/butler.db", home_ / ".var/app/io.itch.itch/config/itch/db/butler.db"}) {
      const auto found = rows(file,
                              "SELECT caves.id, install_locations.path, caves.install_folder_name FROM caves "
                              "JOIN install_locations ON install_locations.id = caves.install_location_id",
                              3, files_);
      if (!found.empty()) read_.push_back(file);
      for (const auto& row : found) {
        // Checked before joining: an empty name would give the whole install location, and ".."
        // the folder above it.
        if (folderName(row[2])) keep(row[0], fs::path(row[1]) / row[2]);
      }
    }
  }
  // With a runner, or for another launcher, the key is exact and one lookup settles it.
  if (game->launcher != Address::Launcher::heroic || !game->runner.empty()) {
    const std::string key = game->launcher == Address::Launcher::heroic ? game->runner + "/" + game->game : game->game;
    const auto found = folders.find(key);
    return found != folders.end() ? std::optional(found->second) : std::nullopt;
  }
  for (const auto& [runner, file] : heroicFiles) {
    if (const auto found = folders.find(std::string(runner) + "/" + game->game); found != folders.end()) return found->second;
  }
  return std::nullopt;
}

bool startsGame(const std::vector<std::string>& command) {
  // The program itself is skipped; an empty command has none to skip, and stepping past its end
  // would be undefined.
  const bool address = std::any_of(command.begin() + (command.empty() ? 0 : 1), command.end(), [](const std::string& word) {
    return std::any_of(gameAddresses.begin(), gameAddresses.end(),
                       [&](std::string_view known) { return word.starts_with(known); });
  });
  if (address) return true;
  // "bottles-cli run -p Game -b Bottle", "flatpak run --command=bottles-cli com.usebottles.bottles run …"
  const auto cli = std::find_if(command.begin(), command.end(), [](const std::string& word) {
    return fs::path(word).filename() == "bottles-cli" || word == "--command=bottles-cli";
  });
  // "run" counts only after the tool's name, since Flatpak's own "run" stands before
  // "--command=bottles-cli".
  return cli != command.end() && std::find(std::next(cli), command.end(), "run") != command.end();
}

// A plain search that may say yes too often, as for "bottles-cli" without "run"; startsGame
// decides on the parsed command.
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
      // Anything but digits is passed over and the search goes on, unlike in `address`.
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
    // A library whose manifest is absent or gives no usable folder name is passed over for the
    // next.
    if (auto folder = folderIn(library, id)) return folder;
  }
  return std::nullopt;
}

}  // namespace ostrel::LauncherGame
