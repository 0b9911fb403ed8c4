#include "Platform/Applications/AppImage.h"

#include "Platform/Applications/ProgramFolder.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace ostrel::AppImage {
namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

bool separator(char c) {
  return c == '-' || c == '_' || c == '.' || c == '+' || c == ' ';
}

// A word lowercased, as ProgramFolder's word rules take it.
std::string lowered(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// A build's commit hash written after a dash ("Inkscape-e7c3feb"): 7 to 64 hexadecimal digits,
// some of them letters and some figures, so that neither a word ("defaced") nor a version's
// figures are taken for one.
bool buildHash(std::string_view rest, size_t at, std::string_view word) {
  if (at == 0 || rest[at - 1] != '-' || word.size() < 7 || word.size() > 64) return false;
  bool letter = false;
  bool figure = false;
  for (const char c : word) {
    if (digit(c)) {
      figure = true;
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      letter = true;
    } else {
      return false;
    }
  }
  return letter && figure;
}

}  // namespace

bool is(const std::filesystem::path& path) {
  return is(path, UserFiles::ofRun(SystemPaths::home().native()));
}

bool is(const std::filesystem::path& path, const UserFiles& files) {
  const std::optional<struct stat> status = files.status(path.native(), false);
  if (!status || !S_ISREG(status->st_mode)) return false;
  const auto start = SmallFile::head(path, 11);
  if (!start || start->size() < 11) return false;
  return start->compare(0, 4, "\x7f" "ELF") == 0 && (*start)[8] == 'A' && (*start)[9] == 'I' &&
         ((*start)[10] == '\x01' || (*start)[10] == '\x02');
}

FileName fromFileName(std::string_view fileName) {
  std::string_view rest = fileName;
  if (endsWithIgnoringCase(rest, ".appimage")) rest.remove_suffix(9);
  // The words between separators, where each starts.
  struct Word {
    size_t at;
    std::string_view text;
  };
  std::vector<Word> words;
  for (size_t at = 0; at < rest.size();) {
    if (separator(rest[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < rest.size() && !separator(rest[end])) ++end;
    words.push_back({at, rest.substr(at, end - at)});
    at = end;
  }
  // The name ends before the first later word that tells a version, a platform or a release
  // channel, as the program folders' names are read ("Godot_v4.2.1-stable_linux.x86_64" is Godot).
  FileName result;
  size_t nameEnd = rest.size();
  for (size_t i = 1; i < words.size(); ++i) {
    if (ProgramFolder::versionOrPlatformWord(lowered(words[i].text)) || buildHash(rest, words[i].at, words[i].text)) {
      nameEnd = words[i].at;
      break;
    }
  }
  // The version is the first such word that starts with a digit (or "v" and a digit) and is no
  // platform's ("64" of "x86_64"), with the
  // parts that follow it up to the next "-", "_", "+" or space, and without a platform written on
  // to it ("0.40.3x86_64" is 0.40.3).
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].at < nameEnd) continue;
    const std::string_view word = words[i].text;
    const size_t first = word[0] == 'v' || word[0] == 'V' ? 1 : 0;
    if (first >= word.size() || !digit(word[first]) || ProgramFolder::platformWord(lowered(word)) ||
        buildHash(rest, words[i].at, word))
      continue;
    size_t end = words[i].at;
    while (end < rest.size() && rest[end] != '-' && rest[end] != '_' && rest[end] != '+' && rest[end] != ' ') ++end;
    std::string_view version = rest.substr(words[i].at, end - words[i].at);
    for (size_t letter = first; letter < version.size(); ++letter) {
      if (std::isalpha(static_cast<unsigned char>(version[letter])) == 0) continue;
      if (ProgramFolder::versionOrPlatformWord(lowered(version.substr(letter)))) version = version.substr(0, letter);
      break;
    }
    while (!version.empty() && version.back() == '.') version.remove_suffix(1);
    if (!version.empty()) result.version = std::string(version);
    break;
  }
  std::string_view name = rest.substr(0, nameEnd);
  while (!name.empty() && separator(name.back())) name.remove_suffix(1);
  result.name = name.empty() ? std::string(fileName) : std::string(name);
  return result;
}

}  // namespace ostrel::AppImage
