/*
 * Fills numbered placeholders in text and holds the chosen language, which a mutex guards.
 */
#include "OstrelApp/Models/Pending/Texts.h"

#include <mutex>

namespace ostrel::pending {

// Placeholders are numbered from 1 and may come in any order or repeat: "%2$@ of %1$@" with "a"
// and "b" gives "b of a".
std::string formatText(std::string_view format, const std::string_view* arguments, std::size_t count) {
  std::string out;
  out.reserve(format.size());
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // "%N$@"
    if (i + 3 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '6' && format[i + 2] == '$' &&
        format[i + 3] == '@') {
      std::size_t index = static_cast<std::size_t>(format[i + 1] - '1');
      // A number beyond count is dropped from the output, which also keeps the read within the
      // array.
      if (index < count) out += arguments[index];
      i += 3;
      continue;
    }
    out += c;
  }
  return out;
}

namespace L10n {
namespace {
std::mutex languageMutex;
std::string chosen = "en";
}  // namespace

void apply(const std::string* preference) {
  std::lock_guard lock(languageMutex);
  // Null or any other preference falls back to English.
  chosen = (preference != nullptr && *preference == "zh-Hans") ? "zh-Hans" : "en";
}

// Returns a copy made under the lock, so a later apply cannot change it.
std::string current() {
  std::lock_guard lock(languageMutex);
  return chosen;
}
}  // namespace L10n

}  // namespace ostrel::pending
