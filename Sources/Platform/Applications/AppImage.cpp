#include "Platform/Applications/AppImage.h"

#include "Platform/Files/SmallFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace ostrel::AppImage {
namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

constexpr std::array<std::string_view, 10> architectures = {"x86_64", "x86-64", "amd64", "x64",   "aarch64",
                                                            "arm64",  "armhf",  "i386",  "i686", "linux"};

bool versionWord(std::string_view word) {
  if (word.starts_with("v") || word.starts_with("V")) word.remove_prefix(1);
  return !word.empty() && std::isdigit(static_cast<unsigned char>(word.front()));
}

}  // namespace

bool is(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const auto start = SmallFile::head(path, 11);
  if (!start || start->size() < 11) return false;
  return start->compare(0, 4, "\x7f" "ELF") == 0 && (*start)[8] == 'A' && (*start)[9] == 'I' &&
         ((*start)[10] == '\x01' || (*start)[10] == '\x02');
}

FileName fromFileName(std::string_view fileName) {
  std::string_view rest = fileName;
  if (endsWithIgnoringCase(rest, ".appimage")) rest.remove_suffix(9);
  // Architecture words may stand last, or before the version; drop every one at the end.
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (const std::string_view arch : architectures) {
      if (rest.size() > arch.size() + 1 && endsWithIgnoringCase(rest, arch) &&
          (rest[rest.size() - arch.size() - 1] == '-' || rest[rest.size() - arch.size() - 1] == '_' ||
           rest[rest.size() - arch.size() - 1] == '.')) {
        rest.remove_suffix(arch.size() + 1);
        dropped = true;
      }
    }
  }
  FileName result;
  const size_t separator = rest.find_last_of("-_");
  if (separator != std::string_view::npos && separator > 0 && versionWord(rest.substr(separator + 1))) {
    result.version = std::string(rest.substr(separator + 1));
    rest = rest.substr(0, separator);
  }
  result.name = rest.empty() ? std::string(fileName) : std::string(rest);
  return result;
}

}  // namespace ostrel::AppImage
