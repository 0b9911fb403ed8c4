#include "AgentDoctor/Text/SecretShape.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/Regex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace ostrel::SecretShape {
namespace {

std::string alternatives(const auto& words) {
  std::string result;
  for (const auto& word : words) result += (result.empty() ? "" : "|") + std::string(word);
  return result;
}

// Built once, on first use; C++ makes the initialisation of a local static thread-safe.
const Regex& passwordWordPattern() {
  static const Regex compiled{alternatives(passwordWords), true};
  return compiled;
}
const Regex& secretWordPattern() {
  static const Regex compiled{alternatives(passwordWords) + "|" + alternatives(otherSecretWords), true};
  return compiled;
}

bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The words of a name, lower-cased: split at every ASCII character that is neither a letter nor a
// digit, before an upper-case letter that follows a lower-case one or a digit ("accountKey"),
// and before the last capital of a run that a lower-case letter follows ("APIKey" is "api",
// "key"). Letters of other scripts stay inside their word.
std::vector<std::string> wordsOf(std::string_view name) {
  std::vector<std::string> words;
  std::string current;
  const auto flush = [&] {
    if (!current.empty()) words.push_back(asciiLowercase(current));
    current.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool foreign = static_cast<unsigned char>(c) >= 0x80;
    if (!foreign && !isUpper(c) && !isLower(c) && !isDigit(c)) {
      flush();
      continue;
    }
    if (isUpper(c) && !current.empty()) {
      const char before = name[i - 1];
      const bool lowerFollows = i + 1 < name.size() && isLower(name[i + 1]);
      if (isLower(before) || isDigit(before) || (isUpper(before) && lowerFollows)) flush();
    }
    current += c;
  }
  flush();
  return words;
}

bool among(std::string_view word, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// "auth" anywhere but inside "author" ("authorization" and "authorise" still count).
bool namesAuth(std::string_view lowered) {
  for (std::size_t at = lowered.find("auth"); at != std::string_view::npos; at = lowered.find("auth", at + 1)) {
    const std::string_view rest = lowered.substr(at + 4);
    if (!rest.starts_with("or") || rest.starts_with("oriz") || rest.starts_with("oris")) return true;
  }
  return false;
}

double entropy(std::string_view word) {
  std::array<int, 256> counts{};
  for (const char c : word) ++counts[static_cast<unsigned char>(c)];
  double bits = 0;
  for (const int count : counts) {
    if (count == 0) continue;
    const double share = static_cast<double>(count) / static_cast<double>(word.size());
    bits -= share * std::log2(share);
  }
  return bits;
}

// The characters of the word that stand in runs reading as words: four lower-case letters or
// more (with the capital before them) and five capitals or more.
std::size_t wordlike(std::string_view word) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < word.size();) {
    std::size_t end = i;
    if (isLower(word[i])) {
      while (end < word.size() && isLower(word[end])) ++end;
      if (end - i >= 4) count += end - i + (i > 0 && isUpper(word[i - 1]) ? 1 : 0);
    } else if (isUpper(word[i])) {
      while (end < word.size() && isUpper(word[end])) ++end;
      // The capital that starts a lower-case run is counted with it.
      const std::size_t own = end < word.size() && isLower(word[end]) ? end - i - 1 : end - i;
      if (own >= 5) count += own;
    } else {
      end = i + 1;
    }
    i = std::max(end, i + 1);
  }
  return count;
}

}  // namespace

bool isSecretName(std::string_view name) {
  if (secretWordPattern().contains(name)) return true;
  const std::string lowered = asciiLowercase(name);
  if (lowered == "pwd" || lowered == "oldpwd") return false;
  const std::vector<std::string> words = wordsOf(name);
  if (words.empty()) return false;
  // "TOKEN_URL", "SECRET_NAME", "API_KEY_FILE", "token_type": what the secret is kept in or
  // called, not the secret.
  if (among(words.back(), {"file",    "files",   "path",   "paths",      "dir",     "folder", "url",
                           "uri",     "endpoint", "host",  "name",       "names",   "type",   "kind",
                           "id",      "ids",     "env",    "var",        "len",     "length", "size",
                           "count",   "header",  "prefix", "mode",       "hint",    "expiry", "expires",
                           "expiration", "ttl",  "timeout", "format",    "alg",     "algorithm",
                           "policy",  "scope",   "scopes", "location",   "enabled", "required", "method",
                           "provider", "version", "limit"}))
    return false;
  for (const std::string& word : words) {
    if (among(word, {"public", "pub", "pubkey", "publishable"})) return false;
  }
  for (const std::string_view fragment : {"token", "secret", "passw", "passphrase", "credential", "cookie",
                                          "session"}) {
    if (lowered.find(fragment) != std::string::npos) return true;
  }
  if (namesAuth(lowered)) return true;
  for (const std::string& word : words) {
    if (among(word, {"key", "keys", "pass", "pwd", "pw", "sig", "signature", "sas"})) return true;
    if (word.ends_with("key") &&
        !among(word, {"hotkey", "monkey", "turkey", "donkey", "hockey", "jockey", "whiskey", "lackey"}))
      return true;
  }
  return false;
}

bool isPasswordName(std::string_view name) {
  if (passwordWordPattern().contains(name)) return true;
  const std::string lowered = asciiLowercase(name);
  if (lowered == "pwd" || lowered == "oldpwd") return false;
  const std::vector<std::string> words = wordsOf(name);
  return std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return among(word, {"pwd", "pw", "pass", "passphrase"}) || word.find("passw") != std::string::npos;
  });
}

bool looksRandom(std::string_view word) {
  while (word.ends_with('=')) word.remove_suffix(1);
  const std::size_t n = word.size();
  if (n < 20) return false;
  std::size_t upper = 0, lower = 0, digits = 0, separators = 0, hex = 0, runs = 1, capitals = 0;
  const auto kind = [](char c) { return isUpper(c) ? 0 : isLower(c) ? 1 : isDigit(c) ? 2 : 3; };
  for (std::size_t i = 0; i < n; ++i) {
    const char c = word[i];
    if (isUpper(c)) {
      ++upper;
      if (i + 1 < n && isLower(word[i + 1])) ++capitals;
    } else if (isLower(c)) {
      ++lower;
    } else if (isDigit(c)) {
      ++digits;
    } else if (c == '+' || c == '/' || c == '_' || c == '-') {
      ++separators;
    } else {
      return false;
    }
    if (isHex(c) || c == '-') ++hex;
    if (i > 0 && kind(c) != kind(word[i - 1])) ++runs;
  }
  // A digest, a commit or a UUID is shown to be read.
  if (hex == n) return false;
  double alphabet = 0;
  double longestMeanRun = 0;
  if (upper > 0 && lower > 0 && digits > 0) {
    alphabet = 62;
    longestMeanRun = 2.8;
  } else if (n >= 32 && separators == 0 && ((upper > 0) + (lower > 0) + (digits > 0)) == 2) {
    alphabet = digits > 0 ? 36 : 52;
    longestMeanRun = digits > 0 ? 6 : 3.2;
  } else {
    return false;
  }
  // A random string of n characters over the alphabet shows about this many distinct ones; its
  // entropy is close to their logarithm, a written word's falls well short of it.
  const double distinct = alphabet * (1 - std::pow(1 - 1 / alphabet, static_cast<double>(n)));
  if (entropy(word) < 0.88 * std::log2(distinct)) return false;
  if (static_cast<double>(n) / static_cast<double>(runs) > longestMeanRun) return false;
  if (separators * 10 > n) return false;
  // Written in camel case: (nearly) every capital starts a word ("libQt6EglFsKmsGbmSupport").
  if (upper >= 3 && capitals * 100 >= upper * 85) return false;
  return wordlike(word) * 100 <= n * 35;
}

bool looksLikePassword(std::string_view value) {
  if (Graphemes::count(value) < 8) return false;
  if (looksRandom(value)) return true;
  if (value.starts_with('-') || value.starts_with('$') || value.starts_with('/') || value.starts_with('~') ||
      value.starts_with('.'))
    return false;
  if (value.find_first_of("/:.=") != std::string_view::npos) return false;
  bool letters = false, digits = false, signs = false;
  for (const char c : value) {
    if (isUpper(c) || isLower(c) || static_cast<unsigned char>(c) >= 0x80) {
      letters = true;
    } else if (isDigit(c)) {
      digits = true;
    } else {
      signs = true;
    }
  }
  if (!letters || (!digits && !signs)) return false;
  // A name and its number ("node20", "my-app-2", "build_2024"): each part between "-" and "_"
  // all letters or all digits.
  bool named = true;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find_first_of("-_", start), value.size());
    const std::string_view part = value.substr(start, end - start);
    const bool allLetters = std::all_of(part.begin(), part.end(), [](char c) { return isUpper(c) || isLower(c); });
    const bool allDigits = std::all_of(part.begin(), part.end(), isDigit);
    if (!allLetters && !allDigits) {
      // "python311", "es2020": letters, then digits.
      std::size_t at = 0;
      while (at < part.size() && (isUpper(part[at]) || isLower(part[at]))) ++at;
      const bool lettersThenDigits =
          at > 0 && at < part.size() && std::all_of(part.begin() + static_cast<std::ptrdiff_t>(at), part.end(), isDigit);
      if (!lettersThenDigits) named = false;
    }
    start = end + 1;
  }
  return !named;
}

bool isPlainPath(std::string_view value) {
  if (!value.starts_with('/') && !value.starts_with("~/") && !value.starts_with("./") &&
      !value.starts_with("../"))
    return false;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find('/', start), value.size());
    if (looksRandom(value.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace ostrel::SecretShape
