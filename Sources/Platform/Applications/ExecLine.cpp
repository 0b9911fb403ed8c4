// What a desktop entry's Exec line starts, looked through env and a shell's -c line.
#include "Platform/Applications/ExecLine.h"

#include "Platform/Files/UserFiles.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace ostrel::ExecLine {
namespace {

namespace fs = std::filesystem;

struct StrvFree {
  void operator()(gchar** words) const { g_strfreev(words); }
};

// How many shells and envs deep a line is looked through.
constexpr int mostLevels = 4;

constexpr std::array<std::string_view, 6> shells = {"sh", "bash", "dash", "zsh", "ksh", "mksh"};

// "NAME=value": a word env and the shell take as a variable, not as the program.
bool assignment(std::string_view word) {
  const size_t equals = word.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  for (const char c : word.substr(0, equals)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool isShell(const std::string& word) {
  const std::string name = fs::path(word).filename().string();
  const bool placed = word.find('/') == std::string::npos || word.starts_with("/bin/") || word.starts_with("/usr/bin/");
  return placed && std::find(shells.begin(), shells.end(), name) != shells.end();
}

// Where the program's word is once an env in front and everything it takes are passed over: its
// options (GNU env's: -i, -0, -v, -u NAME, -C FOLDER, -S TEXT and their long forms), "-", "--" and
// the NAME=value words. `-S` splits its text into words in its place, as env does. None when no
// program follows or env would not accept an option.
std::optional<std::size_t> programIndex(std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  if (!isEnv(words[0])) return 0;
  constexpr int mostSplits = 4;
  int splits = 0;
  // Replaces the words of `used` at `at` with the split `text`; false when that cannot be done.
  const auto split = [&](std::size_t at, std::size_t used, const std::string& text) {
    const auto inserted = ExecLine::words(text);
    if (!inserted || ++splits > mostSplits || words.size() - used + inserted->size() > wordLimit) return false;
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

// The line a shell is given with -c ("-c", "-lc", "--login -c"): the first word after its
// options; none when it is given none.
std::optional<std::string> shellLine(const std::vector<std::string>& words, std::size_t shell) {
  bool given = false;
  for (std::size_t at = shell + 1; at < words.size(); ++at) {
    const std::string& word = words[at];
    if (word == "--") return given && at + 1 < words.size() ? std::optional(words[at + 1]) : std::nullopt;
    if (word.starts_with("--")) continue;
    if (word.size() > 1 && (word[0] == '-' || word[0] == '+')) {
      if (word[0] == '-' && word.find('c') != std::string::npos) given = true;
      continue;
    }
    return given ? std::optional(word) : std::nullopt;
  }
  return std::nullopt;
}

// The first word of a shell line as written, quotes and "$( … )" kept whole; with the end of
// its first "$( … )" when it starts with one (`substitutionEnd`, the index past its ")").
struct FirstWord {
  std::string text;
  std::optional<std::size_t> substitutionEnd;
};
FirstWord firstWord(std::string_view line) {
  FirstWord first;
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) return first;
  const std::size_t start = at;
  int depth = 0;
  char quote = '\0';
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (quote == '\'') {
      if (c == '\'') quote = '\0';
      continue;
    }
    if (c == '\\' && at + 1 < line.size()) {
      ++at;
      continue;
    }
    if (c == '$' && at + 1 < line.size() && line[at + 1] == '(') {
      ++depth;
      ++at;
      continue;
    }
    if (c == ')' && depth > 0) {
      if (--depth == 0 && !first.substitutionEnd) first.substitutionEnd = at + 1 - start;
      continue;
    }
    if (c == '"') {
      quote = quote == '"' ? '\0' : '"';
      continue;
    }
    if (c == '\'' && quote == '\0') {
      quote = '\'';
      continue;
    }
    if ((c == ' ' || c == '\t' || c == '\n') && quote == '\0' && depth == 0) break;
  }
  first.text = std::string(line.substr(start, at - start));
  return first;
}

// The folder a command starts in, when it is known: absolute, or none.
using Folder = std::optional<fs::path>;

std::optional<std::vector<std::string>> unwrap(std::vector<std::string> words, const Context& context,
                                               const Folder& folder, int level);

// The command of a shell's -c line, started in `startFolder`.
std::optional<std::vector<std::string>> lineCommand(const std::string& written, const Context& context,
                                                    const Folder& startFolder, int level) {
  const std::string line = homeExpanded(written, context.home);
  const fs::path& entryFile = context.entryFile;
  // The program beside the entry's real file: "$(dirname … %k …)/name", quoted or not.
  const FirstWord first = firstWord(line);
  std::string_view text = first.text;
  const bool quoted = text.starts_with('"');
  if (quoted) text.remove_prefix(1);
  if (text.starts_with("$(dirname") && first.substitutionEnd && line.find("%k") != std::string::npos) {
    const std::size_t end = *first.substitutionEnd - (quoted ? 1 : 0);
    auto name = words(std::string(quoted ? "\"" : "") + std::string(text.substr(end)));
    if (!name || name->size() != 1 || !name->front().starts_with("/") || name->front().find('$') != std::string::npos)
      return std::nullopt;
    // The entry's real file, its links followed by their text: nothing on a share is asked.
    const std::optional<std::string> resolved = context.files ? context.files->resolved(entryFile.native()) : std::nullopt;
    if (!resolved) return std::nullopt;
    const fs::path real(*resolved);
    std::vector<std::string> command = {(real.parent_path() / name->front().substr(1)).lexically_normal().string()};
    const auto rest = words(line.substr(line.find_first_not_of(" \t") + first.text.size()));
    if (rest) command.insert(command.end(), rest->begin(), rest->end());
    return command;
  }
  auto split = words(line);
  if (!split) return std::nullopt;
  std::vector<std::string>& all = *split;
  std::size_t at = 0;
  Folder folder = startFolder;
  // "cd FOLDER": an absolute folder, or one below the folder the line is in when that is known.
  const auto changeTo = [&](const std::string& to) {
    const fs::path next(to);
    if (next.is_absolute()) {
      folder = next.lexically_normal();
    } else if (folder) {
      folder = (*folder / next).lexically_normal();
    }
  };
  while (at < all.size()) {
    if (assignment(all[at]) || all[at] == "exec") {
      ++at;
    } else if (all[at] == "cd" && at + 2 < all.size() && (all[at + 2] == "&&" || all[at + 2] == ";")) {
      changeTo(all[at + 1]);
      at += 3;
    } else if (all[at] == "cd" && at + 1 < all.size() && all[at + 1].ends_with(';')) {
      changeTo(all[at + 1].substr(0, all[at + 1].size() - 1));
      at += 2;
    } else {
      break;
    }
  }
  if (at >= all.size()) return std::nullopt;
  all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at));
  auto command = unwrap(std::move(all), context, folder, level + 1);
  // A program the shell works out ("$(…)", "$VAR", "`…`") is not known here.
  if (command && command->front().find_first_of("$`") != std::string::npos) return std::nullopt;
  return command;
}

std::optional<std::vector<std::string>> unwrap(std::vector<std::string> words, const Context& context,
                                               const Folder& folder, int level) {
  if (level > mostLevels) return std::nullopt;
  const auto at = programIndex(words);
  if (!at) return std::nullopt;
  if (isShell(words[*at])) {
    if (const auto line = shellLine(words, *at)) return lineCommand(*line, context, folder, level);
  }
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(*at));
  // A relative program with a folder in it is found from the folder the command starts in; a bare
  // name is looked up in the search path instead.
  std::string& program = words.front();
  if (folder && !program.starts_with('/') && program.find('/') != std::string::npos)
    program = (*folder / program).lexically_normal().string();
  return words;
}

bool separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' ||
         c == '<' || c == '>';
}

bool identifierCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::optional<std::vector<std::string>> words(const std::string& line) {
  gint count = 0;
  gchar** raw = nullptr;
  if (!g_shell_parse_argv(line.c_str(), &count, &raw, nullptr)) return std::nullopt;
  const std::unique_ptr<gchar*, StrvFree> parsed(raw);
  if (count < 0 || static_cast<std::size_t>(count) > wordLimit) return std::nullopt;
  return std::vector<std::string>(parsed.get(), parsed.get() + count);
}

std::optional<std::vector<std::string>> command(const std::string& exec, const Context& context) {
  auto split = words(exec);
  if (!split) return std::nullopt;
  Folder folder;
  if (context.workingFolder && context.workingFolder->is_absolute()) folder = context.workingFolder->lexically_normal();
  return unwrap(std::move(*split), context, folder, 0);
}

std::optional<std::string> pathWord(std::string_view word) {
  std::string path;
  path.reserve(word.size());
  for (std::size_t at = 0; at < word.size(); ++at) {
    if (word[at] == '%') {
      if (at + 1 >= word.size() || word[at + 1] != '%') return std::nullopt;
      ++at;
    }
    path.push_back(word[at]);
  }
  return path;
}

std::string homeExpanded(const std::string& line, const fs::path& home) {
  if (home.empty()) return line;
  const std::string text = home.string();
  // The home as one word: single-quoted outside quotes (a "'" in it closed, escaped and opened
  // again), with the characters that are special there escaped inside double quotes.
  std::string outside = "'";
  std::string inDouble;
  for (const char c : text) {
    if (c == '\'') {
      outside += "'\\''";
    } else {
      outside += c;
    }
    if (c == '"' || c == '\\' || c == '$' || c == '`') inDouble += '\\';
    inDouble += c;
  }
  outside += '\'';
  std::string expanded;
  char quote = '\0';
  bool wordStart = true;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (quote == '\'') {
      expanded += c;
      if (c == '\'') quote = '\0';
      continue;
    }
    if (c == '\\' && at + 1 < line.size()) {
      expanded += c;
      expanded += line[++at];
      wordStart = false;
      continue;
    }
    if (c == '$') {
      const std::string_view rest = std::string_view(line).substr(at);
      std::size_t used = 0;
      if (rest.starts_with("${HOME}")) {
        used = 7;
      } else if (rest.starts_with("$HOME") && (rest.size() == 5 || !identifierCharacter(rest[5]))) {
        used = 5;
      }
      if (used > 0) {
        expanded += quote == '"' ? inDouble : outside;
        at += used - 1;
        wordStart = false;
        continue;
      }
    }
    if (c == '~' && quote == '\0' && wordStart && (at + 1 == line.size() || line[at + 1] == '/' || separator(line[at + 1]))) {
      expanded += outside;
      wordStart = false;
      continue;
    }
    if (c == '"') {
      quote = quote == '"' ? '\0' : '"';
    } else if (c == '\'' && quote == '\0') {
      quote = '\'';
    }
    expanded += c;
    wordStart = quote == '\0' && separator(c);
  }
  return expanded;
}

bool isEnv(const std::string& word) {
  return word == "env" || word == "/usr/bin/env" || word == "/bin/env";
}

}  // namespace ostrel::ExecLine
