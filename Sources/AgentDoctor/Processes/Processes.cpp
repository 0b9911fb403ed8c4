/*
 * Turns the text of a process listing into rows and gives each process the name it is grouped
 * under. parse() cuts a line into five columns and the command line, reading the fifth with
 * elapsed(). groupName() works separately on a command line and an executable path, and uses
 * interpreters() to decide when the script says more than the program.
 */
#include "AgentDoctor/Processes/Processes.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentDoctor/Shell/Shell.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/Strings.h"

#include <cmath>
#include <cstdlib>

namespace ostrel::Processes {
namespace {

// strtod must use up the whole text, so "12x" gives none. It also reads "inf" and "nan", which are
// refused because they would spoil sums and comparisons.
std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

const std::set<std::string>& interpreters() {
  static const std::set<std::string> names = {"node", "python", "python3", "bun", "deno", "ruby",
                                              "uv",   "uvx",    "npx",     "npm", "java", "cs-python"};
  return names;
}

std::vector<ProcessRow> parse(const std::string& text) {
  std::vector<ProcessRow> rows;
  for (const std::string& line : Strings::split(text, '\n')) {
    std::string fields[5];
    std::size_t at = 0;
    bool complete = true;
    for (auto& field : fields) {
      while (at < line.size() && line[at] == ' ') ++at;
      const std::size_t end = line.find(' ', at);
      // A blank must follow each column, the fifth included, so a line that ends before its
      // command is dropped.
      if (at >= line.size() || end == std::string::npos) {
        complete = false;
        break;
      }
      field = line.substr(at, end - at);
      at = end;
    }
    if (!complete) continue;
    const auto pid = Strings::integer<int32_t>(fields[0]);
    const auto ppid = Strings::integer<int32_t>(fields[1]);
    // Also drops a heading line, whose column titles are no integers. The other columns fall back
    // to 0 instead of losing the row.
    if (!pid || !ppid) continue;
    rows.push_back(ProcessRow{*pid, *ppid, number(fields[2]).value_or(0),
                              Strings::integer<int64_t>(fields[3]).value_or(0), elapsed(fields[4]),
                              std::string(Strings::trimBlanks(std::string_view(line).substr(at)))});
  }
  return rows;
}

// Reads [days-][hours:]minutes:seconds, weighting the pieces from the right by 1, 60 and 3600.
// "2-03:04:05" gives 5 + 240 + 10800 = 11045, plus 2 × 86400, so 183845 seconds.
double elapsed(const std::string& text) {
  double days = 0;
  std::string clock = text;
  if (const auto dash = text.find('-'); dash != std::string::npos) {
    days = number(text.substr(0, dash)).value_or(0);
    clock = text.substr(dash + 1);
  }
  std::vector<double> values;
  for (const auto& piece : Strings::split(clock, ':')) {
    if (auto value = number(piece)) values.push_back(*value);
  }
  double seconds = 0;
  double weight = 1;
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    seconds += *it * weight;
    weight *= 60;
  }
  return seconds + days * 86400;
}

std::string groupName(const std::string& args, const std::optional<std::string>& executable) {
  const auto words = Shell::words(args);
  const std::string first = words.empty() ? "" : words[0];
  const std::string path = executable ? *executable : (words.empty() ? args : words[0]);
  // Decided by the word it was started as, so a link named claude that leads to a file with
  // another name still joins this group.
  if (Strings::lastComponent(first) == "claude") return "claude";
  std::string base = Strings::lastComponent(path);
  if (const auto bundle = path.find(".app/Contents/"); bundle != std::string::npos) {
    const std::string app = Strings::lastComponent(path.substr(0, bundle));
    // /Applications/Foo.app/Contents/MacOS/Helper becomes "Foo › Helper", while the app's main
    // program Foo stays "Foo".
    if (app != base) base = app + " \u203A " + base;
  }
  const std::string program = asciiLowercase(Strings::lastComponent(path));
  if (interpreters().contains(program) && words.size() >= 2) {
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word.starts_with('-')) continue;
      if (word.find('/') != std::string::npos || word.ends_with(".js") || word.ends_with(".mjs") ||
          word.ends_with(".py")) {
        const auto pieces = Strings::split(word, '/');
        // The last three components tell scripts apart: `node /a/node_modules/pkg/dist/index.js`
        // becomes "node pkg/dist/index.js", where "index.js" alone would merge unrelated ones.
        const std::size_t from = pieces.size() > 3 ? pieces.size() - 3 : 0;
        return program + " " +
               Strings::join(std::vector<std::string>(pieces.begin() + static_cast<long>(from), pieces.end()),
                             "/");
      }
    }
  }
  // A short plain second word is taken as a subcommand, so `npm exec` and `npm start` form
  // separate groups. Options, paths and words over 24 characters are left out of the name.
  if (words.size() >= 2 && !words[1].starts_with('-') && words[1].find('/') == std::string::npos &&
      Graphemes::count(words[1]) <= 24) {
    return base + " " + words[1];
  }
  return base;
}

}  // namespace ostrel::Processes
