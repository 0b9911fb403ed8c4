#include "Platform/Applications/DesktopEntry.h"

#include "Platform/Files/SmallFile.h"
#include "Platform/Text/Utf8.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ostrel {
namespace {

constexpr const char* group = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct StrvFree {
  void operator()(gchar** words) const { g_strfreev(words); }
};

std::optional<std::string> text(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, group, key, nullptr);
  if (!value) return std::nullopt;
  std::string result(value);
  g_free(value);
  return result;
}

bool flag(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, group, key, &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  return value != FALSE;
}

// "NAME=value": a word `env` takes as a variable, not as the program.
bool assignment(std::string_view word) {
  const size_t equals = word.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  for (const char c : word.substr(0, equals)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The words of a command line, unquoted as the shell does (the entries' quoting is the shell's,
// which GLib parses); none for a malformed line or one of more than DesktopEntry::execWords words.
std::optional<std::vector<std::string>> execCommandWords(const std::string& line) {
  gint count = 0;
  gchar** raw = nullptr;
  if (!g_shell_parse_argv(line.c_str(), &count, &raw, nullptr)) return std::nullopt;
  const std::unique_ptr<gchar*, StrvFree> words(raw);
  if (count < 0 || static_cast<std::size_t>(count) > DesktopEntry::execWords) return std::nullopt;
  return std::vector<std::string>(words.get(), words.get() + count);
}

bool isEnvProgram(std::string_view word) {
  return word == "env" || word == "/usr/bin/env" || word == "/bin/env";
}

// Where the program's word is once an `env` in front and everything it takes are passed over:
// its options (GNU env's: -i, -0, -v, -u NAME, -C FOLDER, -S TEXT and their long forms), "-",
// "--" and the NAME=value words. `-S` splits its text into words in its place, as env does. None
// when no program follows or env would not accept an option.
std::optional<std::size_t> execProgramIndex(std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  if (!isEnvProgram(words[0])) return 0;
  constexpr int mostSplits = 4;
  int splits = 0;
  // Replaces the words of `used` at `at` with the split `text`; false when that cannot be done.
  const auto split = [&](std::size_t at, std::size_t used, const std::string& text) {
    const auto inserted = execCommandWords(text);
    if (!inserted || ++splits > mostSplits ||
        words.size() - used + inserted->size() > DesktopEntry::execWords)
      return false;
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(at),
                words.begin() + static_cast<std::ptrdiff_t>(at + used));
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), inserted->begin(), inserted->end());
    return true;
  };
  std::size_t at = 1;
  bool options = true;
  while (at < words.size()) {
    const std::string word = words[at];
    if (options && word == "--") {
      options = false;
      ++at;
    } else if (options && word.starts_with("--")) {
      const size_t equals = word.find('=');
      const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const bool joined = equals != std::string::npos;
      if (name == "ignore-environment" || name == "null" || name == "debug") {
        if (joined) return std::nullopt;
        ++at;
      } else if (name == "block-signal" || name == "default-signal" || name == "ignore-signal") {
        ++at;
      } else if (name == "unset" || name == "chdir") {
        at += joined ? 1 : 2;
      } else if (name == "split-string") {
        if (!joined && at + 1 >= words.size()) return std::nullopt;
        if (!split(at, joined ? 1 : 2, joined ? word.substr(equals + 1) : words[at + 1])) return std::nullopt;
      } else {
        return std::nullopt;
      }
    } else if (options && word.size() > 1 && word[0] == '-') {
      // A cluster of short options ("-iu", "-uNAME"); the last may take the rest or the next word.
      std::size_t next = at + 1;
      for (std::size_t letter = 1; letter < word.size(); ++letter) {
        const char option = word[letter];
        if (option == '0' || option == 'i' || option == 'v') continue;
        if (option != 'u' && option != 'C' && option != 'S') return std::nullopt;
        const bool rest = letter + 1 < word.size();
        if (!rest && next >= words.size()) return std::nullopt;
        if (option == 'S') {
          if (!split(at, rest ? 1 : 2, rest ? word.substr(letter + 1) : words[next])) return std::nullopt;
          next = at;
        } else if (!rest) {
          ++next;
        }
        break;
      }
      at = next;
    } else if (options && word == "-") {
      ++at;
    } else if (assignment(word)) {
      // The first word that is no option ends env's options.
      options = false;
      ++at;
    } else {
      return at;
    }
  }
  return std::nullopt;
}

// A field code the launcher replaces ("%f", "%U"...), or "%%".
bool execFieldCode(std::string_view word) {
  return word.size() == 2 && word[0] == '%' &&
         std::string_view("fFuUdDnNickvm%").find(word[1]) != std::string_view::npos;
}

}  // namespace

bool DesktopEntry::shown() const {
  return type == "Application" && !noDisplay && !hidden && !name.empty();
}

std::optional<std::string> DesktopEntry::program() const {
  if (!exec) return std::nullopt;
  auto words = execCommandWords(*exec);
  if (!words) return std::nullopt;
  const auto at = execProgramIndex(*words);
  if (!at) return std::nullopt;
  const std::string& word = (*words)[*at];
  if (word.empty() || word.find('%') != std::string::npos) return std::nullopt;
  return word;
}

bool DesktopEntry::startsProgramAlone() const {
  if (!exec) return false;
  const auto words = execCommandWords(*exec);
  if (!words || words->empty() || isEnvProgram(words->front()) || !program()) return false;
  return std::all_of(words->begin() + 1, words->end(),
                     [](const std::string& word) { return execFieldCode(word); });
}

bool DesktopEntry::givesTarget() const {
  if (!exec) return false;
  auto words = execCommandWords(*exec);
  if (!words) return false;
  const auto at = execProgramIndex(*words);
  if (!at || !program()) return false;
  bool options = true;
  for (std::size_t next = *at + 1; next < words->size(); ++next) {
    const std::string& word = (*words)[next];
    if (execFieldCode(word)) continue;
    if (options && word == "--") {
      options = false;
    } else if (!options || !word.starts_with("-")) {
      return true;
    }
  }
  return false;
}

std::optional<DesktopEntry> DesktopEntry::read(const std::filesystem::path& file, std::string_view locale) {
  auto contents = SmallFile::read(file, fileLimit);
  if (!contents) return std::nullopt;
  // GLib gives no value that is not UTF-8: a name written in another encoding would leave the
  // entry nameless and unlisted. Its broken bytes become U+FFFD, as other broken text does.
  if (!g_utf8_validate_len(contents->data(), contents->size(), nullptr)) contents = Utf8::repaired(*contents);
  const std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
  if (!g_key_file_load_from_data(keys.get(), contents->data(), contents->size(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr) ||
      !g_key_file_has_group(keys.get(), group)) {
    return std::nullopt;
  }
  DesktopEntry entry;
  entry.path = file.string();
  entry.id = file.filename().string();
  if (entry.id.ends_with(".desktop")) entry.id.resize(entry.id.size() - 8);
  entry.type = text(keys.get(), "Type").value_or("");
  entry.name = Utf8::oneLine(text(keys.get(), "Name").value_or(""), nameLimit);
  entry.localizedName = entry.name;
  if (!locale.empty()) {
    const std::string wanted(locale);
    if (gchar* value = g_key_file_get_locale_string(keys.get(), group, "Name", wanted.c_str(), nullptr)) {
      if (*value != '\0') entry.localizedName = Utf8::oneLine(value, nameLimit);
      g_free(value);
    }
  }
  entry.exec = text(keys.get(), "Exec");
  if (entry.exec && entry.exec->size() > execLimit) entry.exec.reset();
  entry.icon = text(keys.get(), "Icon");
  entry.version = text(keys.get(), "X-AppImage-Version");
  entry.snapInstance = text(keys.get(), "X-SnapInstanceName");
  entry.flatpak = text(keys.get(), "X-Flatpak");
  if (const auto windowClass = text(keys.get(), "StartupWMClass"))
    entry.windowClass = Utf8::oneLine(*windowClass, nameLimit);
  entry.noDisplay = flag(keys.get(), "NoDisplay");
  entry.hidden = flag(keys.get(), "Hidden");
  return entry;
}

}  // namespace ostrel
