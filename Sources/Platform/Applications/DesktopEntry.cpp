/*
 * Turns a desktop entry file into a DesktopEntry and answers what its Exec starts. `read` loads
 * the file within its size limit, parses it as a key file, once more from a repaired copy when its
 * bytes are not UTF-8, and fills the fields through small helpers that turn GLib's results into
 * owned strings. The questions about Exec are answered later from those stored fields: `command`
 * hands them to ExecLine, `program` takes the first word of its result, and `startsProgramAlone`
 * compares that result with the plain split of Exec. A missing key leaves its field empty or false
 * and does not fail the read.
 */
#include "Platform/Applications/DesktopEntry.h"

#include "Platform/Applications/ExecLine.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Text/Utf8.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace ostrel {
namespace {

constexpr const char* group = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

KeyFile loaded(const std::string& contents) {
  KeyFile keys(g_key_file_new());
  // Without the flag, GLib drops translations that do not suit the process's own languages, and
  // the locale `read` is asked for could be among them.
  if (!g_key_file_load_from_data(keys.get(), contents.data(), contents.size(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr) ||
      !g_key_file_has_group(keys.get(), group))
    return nullptr;
  return keys;
}

std::optional<std::string> text(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, group, key, nullptr);
  if (!value) return std::nullopt;
  std::string result(value);
  g_free(value);
  return result;
}

// A value as its bytes stand, with the key file's escapes ("\s", "\n", "\t", "\r", "\\") read.
std::optional<std::string> rawText(GKeyFile* file, const char* key) {
  // Taken unparsed, because the string getter refuses a value that is not UTF-8; the escapes are
  // therefore undone below.
  gchar* value = g_key_file_get_value(file, group, key, nullptr);
  if (!value) return std::nullopt;
  const std::string written(value);
  g_free(value);
  std::string result;
  for (std::size_t at = 0; at < written.size(); ++at) {
    const char c = written[at];
    // A backslash that ends the value has nothing to escape and stays.
    if (c != '\\' || at + 1 == written.size()) {
      result.push_back(c);
      continue;
    }
    switch (const char next = written[++at]) {
      case 's': result.push_back(' '); break;
      case 'n': result.push_back('\n'); break;
      case 't': result.push_back('\t'); break;
      case 'r': result.push_back('\r'); break;
      case '\\': result.push_back('\\'); break;
      // An unknown escape keeps both characters, so a shell-style "\$" reaches ExecLine's word
      // splitting intact.
      default:
        result.push_back('\\');
        result.push_back(next);
    }
  }
  return result;
}

// A missing key and a value that is no boolean both set the error, and both count as false.
bool flag(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, group, key, &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  return value != FALSE;
}

// The names of a Categories list ("Network;WebBrowser;"), each a plain word.
std::vector<std::string> categoryNames(const std::optional<std::string>& list) {
  std::vector<std::string> names;
  if (!list) return names;
  std::size_t at = 0;
  // `at` may equal the size: after the last ";" of "Network;WebBrowser;" it is 19, which yields
  // one empty name that plainCategory refuses, then becomes 20 and ends the loop. The limit counts
  // names kept, not names passed over.
  while (at <= list->size() && names.size() < DesktopEntry::categoryLimit) {
    std::size_t end = list->find(';', at);
    if (end == std::string::npos) end = list->size();
    const std::string name = list->substr(at, end - at);
    at = end + 1;
    if (DesktopEntry::plainCategory(name) && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// A field code the launcher replaces ("%f", "%U"...), or "%%".
bool execFieldCode(std::string_view word) {
  // The code must be the whole word: "--file=%f" is an ordinary argument.
  return word.size() == 2 && word[0] == '%' &&
         std::string_view("fFuUdDnNickvm%").find(word[1]) != std::string_view::npos;
}

}  // namespace

bool DesktopEntry::plainCategory(std::string_view name) {
  return !name.empty() && name.size() <= nameLimit && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool DesktopEntry::shown() const {
  return type == "Application" && !noDisplay && !hidden && !name.empty();
}

std::optional<std::vector<std::string>> DesktopEntry::command(const std::filesystem::path& home,
                                                              const UserFiles* files) const {
  if (!exec) return std::nullopt;
  std::optional<std::filesystem::path> folder;
  // An empty Path counts as no folder.
  if (workingFolder && !workingFolder->empty()) folder = *workingFolder;
  auto words = ExecLine::command(*exec, ExecLine::Context{path, home, folder, files});
  if (!words || words->empty()) return std::nullopt;
  return words;
}

std::optional<std::string> DesktopEntry::program(const std::filesystem::path& home, const UserFiles* files) const {
  const auto words = command(home, files);
  if (!words) return std::nullopt;
  const std::string& word = words->front();
  if (word.empty()) return std::nullopt;
  // "%%" becomes "%", so "/opt/100%%/run" gives "/opt/100%/run"; any other "%" gives none.
  return ExecLine::pathWord(word);
}

bool DesktopEntry::startsProgramAlone(const std::filesystem::path& home) const {
  if (!exec) return false;
  const auto words = ExecLine::words(*exec);
  // ExecLine drops a leading env or shell here, so "env A=1 editor %F" starts with "env" in
  // `words` but with "editor" in `started`, and the two differ.
  const auto started = command(home);
  if (!words || words->empty() || !started || !program(home)) return false;
  // Exec's first word is the program, as written or found from the working folder ("./run"):
  // nothing looked through leaves its words as they were.
  const bool same = words->front() == started->front() ||
                    (!words->front().starts_with('/') && words->front().find('/') != std::string::npos);
  // The sizes are compared first, since std::equal reads as many words from `started` as `words`
  // has.
  return same && words->size() == started->size() &&
         std::equal(words->begin() + 1, words->end(), started->begin() + 1) &&
         std::all_of(words->begin() + 1, words->end(), [](const std::string& word) { return execFieldCode(word); });
}

std::optional<DesktopEntry> DesktopEntry::read(const std::filesystem::path& file, std::string_view locale) {
  const auto contents = SmallFile::read(file, fileLimit);
  if (!contents) return std::nullopt;
  // GLib gives no text value that is not UTF-8: a name written in another encoding would leave the
  // entry nameless and unlisted. The texts are read from a copy whose broken bytes are U+FFFD, as
  // other broken text is; Exec from the file as it stands, since its bytes name a file.
  const KeyFile keys = loaded(*contents);
  KeyFile repaired;
  if (!g_utf8_validate_len(contents->data(), contents->size(), nullptr)) repaired = loaded(Utf8::repaired(*contents));
  if (!keys && !repaired) return std::nullopt;
  // Either parse may have failed alone, so each pointer falls back to the other. Both only borrow
  // from `keys` and `repaired`, which must outlive them.
  GKeyFile* texts = repaired ? repaired.get() : keys.get();
  GKeyFile* asWritten = keys ? keys.get() : repaired.get();
  DesktopEntry entry;
  entry.path = file.string();
  entry.id = file.filename().string();
  if (entry.id.ends_with(".desktop")) entry.id.resize(entry.id.size() - 8);
  entry.type = text(texts, "Type").value_or("");
  entry.name = Utf8::oneLine(text(texts, "Name").value_or(""), nameLimit);
  entry.localizedName = entry.name;
  if (!locale.empty()) {
    const std::string wanted(locale);
    // GLib itself tries "zh_CN", then "zh", then the plain Name; an empty translation leaves
    // `name` in place.
    if (gchar* value = g_key_file_get_locale_string(texts, group, "Name", wanted.c_str(), nullptr)) {
      if (*value != '\0') entry.localizedName = Utf8::oneLine(value, nameLimit);
      g_free(value);
    }
  }
  entry.exec = rawText(asWritten, "Exec");
  // Dropped whole instead of cut, as a shortened command could name another program or lose
  // arguments.
  if (entry.exec && entry.exec->size() > execLimit) entry.exec.reset();
  entry.workingFolder = rawText(asWritten, "Path");
  if (entry.workingFolder && entry.workingFolder->size() > execLimit) entry.workingFolder.reset();
  entry.icon = text(texts, "Icon");
  entry.version = text(texts, "X-AppImage-Version");
  entry.snapInstance = text(texts, "X-SnapInstanceName");
  entry.flatpak = text(texts, "X-Flatpak");
  if (const auto windowClass = text(texts, "StartupWMClass"))
    entry.windowClass = Utf8::oneLine(*windowClass, nameLimit);
  entry.categories = categoryNames(text(texts, "Categories"));
  entry.noDisplay = flag(texts, "NoDisplay");
  entry.hidden = flag(texts, "Hidden");
  return entry;
}

}  // namespace ostrel
