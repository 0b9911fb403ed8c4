#include "Platform/Applications/DesktopEntry.h"

#include "Platform/Files/SmallFile.h"

#include <glib.h>

#include <memory>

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

}  // namespace

bool DesktopEntry::shown() const {
  return type == "Application" && !noDisplay && !hidden && !name.empty();
}

std::optional<std::string> DesktopEntry::program() const {
  if (!exec) return std::nullopt;
  // The entries' quoting (double quotes, backslash escapes) is the shell's, which GLib parses.
  gint count = 0;
  gchar** raw = nullptr;
  if (!g_shell_parse_argv(exec->c_str(), &count, &raw, nullptr)) return std::nullopt;
  const std::unique_ptr<gchar*, StrvFree> words(raw);
  gint at = 0;
  if (at < count && (std::string_view(words.get()[at]) == "env" ||
                     std::string_view(words.get()[at]) == "/usr/bin/env")) {
    ++at;
    while (at < count && assignment(words.get()[at])) ++at;
  }
  if (at >= count) return std::nullopt;
  std::string word = words.get()[at];
  if (word.empty() || word.find('%') != std::string::npos) return std::nullopt;
  return word;
}

std::optional<DesktopEntry> DesktopEntry::read(const std::filesystem::path& file, std::string_view locale) {
  const auto contents = SmallFile::read(file, 1 << 20);
  if (!contents) return std::nullopt;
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
  entry.name = text(keys.get(), "Name").value_or("");
  entry.localizedName = entry.name;
  if (!locale.empty()) {
    const std::string wanted(locale);
    if (gchar* value = g_key_file_get_locale_string(keys.get(), group, "Name", wanted.c_str(), nullptr)) {
      if (*value != '\0') entry.localizedName = value;
      g_free(value);
    }
  }
  entry.exec = text(keys.get(), "Exec");
  entry.icon = text(keys.get(), "Icon");
  entry.version = text(keys.get(), "X-AppImage-Version");
  entry.snapInstance = text(keys.get(), "X-SnapInstanceName");
  entry.flatpak = text(keys.get(), "X-Flatpak");
  entry.noDisplay = flag(keys.get(), "NoDisplay");
  entry.hidden = flag(keys.get(), "Hidden");
  return entry;
}

}  // namespace ostrel
