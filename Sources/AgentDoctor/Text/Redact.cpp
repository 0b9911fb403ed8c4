#include "AgentDoctor/Text/Redact.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentCore/Text/Sha256.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/Regex.h"
#include "AgentDoctor/Text/Strings.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <array>

namespace ostrel::Redact {
namespace {

// What ends an unquoted value: white space, quotes, ";", ",", ")", "&" and the CJK full stop,
// semicolon, comma, closing parenthesis and closing brackets, so a credential followed by Chinese
// punctuation is masked without it.
constexpr std::string_view stopSet = R"(\s'";,)&\x{3002}\x{FF1B}\x{FF0C}\x{FF09}\x{3011}\x{300D}\x{300F})";

// A quoted value: the quote (group q), then the shortest run up to the same quote or the end.
std::string quotedOrBare(int quoteGroup) {
  const std::string q = std::to_string(quoteGroup);
  return "(?:(['\"])([\\s\\S]*?)(?:\\g{" + q + "}|\\z)|([^" + std::string(stopSet) + "]+))";
}

struct Patterns {
  // Groups: 1 option name, 2 quote, 3 quoted content, 4 bare value. The name words cover every
  // name `isSecretName` flags (passwd, credential, cookie and session too), so a value the checks
  // report as a credential is also masked wherever it is shown.
  Regex commandCredentials{
      "(?<![A-Za-z0-9_-])(-{1,2}[A-Za-z0-9_-]*?(?:token|secret|password|passwd|key|auth|"
      "credential|cookie|session)"
      "[A-Za-z0-9_-]*(?:=|\\s+))" +
          quotedOrBare(2),
      true};
  // Groups: 1 name, 2 quote, 3 quoted content, 4 bare value.
  Regex assignedCredentials{
      "(?<![A-Za-z0-9_])([A-Za-z0-9_]*?(?:TOKEN|SECRET|PASSWORD|PASSWD|API_KEY|APIKEY|AUTH|"
      "CREDENTIAL|PRIVATE_KEY|COOKIE|SESSION)"
      "[A-Za-z0-9_]*['\"]?\\s*[=:]\\s*)" +
          quotedOrBare(2),
      true};
  // Group 1: the token.
  Regex bearerCredentials{"\\bBearer\\s+([^" + std::string(stopSet) + "]+)", true};
  // Group 1: user and password.
  Regex urlCredentials{"://([^/@\\s]+)@"};
  // Group 1: the vendor prefix that stays visible.
  std::array<Regex, 6> vendorTokens{Regex{"\\b(sk-[A-Za-z0-9_-]{2})[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(ghp_|gho_)[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(github_pat_)[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(xox[abps]-)[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(AKIA)[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(AIza)[A-Za-z0-9_-]{8,}"}};
  Regex secretName{"token|secret|passw(?:or)?d|api[_-]?key|auth|credential|private[_-]?key|cookie|session",
                   true};
};

// Built once, on first use; C++ makes the initialisation of a local static thread-safe.
const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

bool isReference(std::string_view value) {
  return value.starts_with('$') || value.find("${") != std::string_view::npos;
}

std::string partial(std::string_view value) {
  if (Graphemes::count(value) <= 4) return std::string(mask);
  return Graphemes::prefix(value, 4) + std::string(mask);
}

struct Replacement {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

// Applies replacements found in one pass from the last to the first, so earlier offsets stay put.
std::string applyReplacements(std::string text, const std::vector<Replacement>& replacements) {
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
    text.replace(it->begin, it->end - it->begin, it->text);
  }
  return text;
}

// The value of a credential match (quoted content, else the bare run) and where it stands.
std::optional<Regex::Group> valueOf(const Regex::Match& match) {
  if (match.has(2)) return match.groups[3];
  return match.groups[4];
}

// Option values are left alone only as variable references; assignment values also when they
// are the scheme word "Bearer", whose token the bearer pattern has already masked.
std::string maskCredentials(std::string text, const Regex& pattern, bool keepBearerWord) {
  std::vector<Replacement> replacements;
  for (const auto& match : pattern.findAll(text)) {
    const auto where = valueOf(match);
    if (!where) continue;
    const std::string_view value = std::string_view(text).substr(where->begin, where->size());
    if (isReference(value) || (keepBearerWord && asciiLowercase(value) == "bearer")) continue;
    const bool full = asciiLowercase(match.text(text, 1)).find("password") != std::string::npos;
    replacements.push_back({where->begin, where->end, full ? std::string(mask) : partial(value)});
  }
  return applyReplacements(std::move(text), replacements);
}

std::string maskGroup(std::string text, const Regex& pattern, bool full) {
  std::vector<Replacement> replacements;
  for (const auto& match : pattern.findAll(text)) {
    const std::string_view value = match.text(text, 1);
    if (isReference(value) || asciiLowercase(value) == "bearer") continue;
    replacements.push_back(
        {match.groups[1]->begin, match.groups[1]->end, full ? std::string(mask) : partial(value)});
  }
  return applyReplacements(std::move(text), replacements);
}

nlohmann::json sanitised(const nlohmann::json& value, const std::string* key, bool insideKill) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (key != nullptr && isSecretName(*key) && !text.empty() && !isReference(text)) return std::string(mask);
    if (key != nullptr && (*key == "id" || *key == "item")) return identifier(text);
    return Redact::text(text);
  }
  if (value.is_array()) {
    const bool allStrings = std::all_of(value.begin(), value.end(),
                                        [](const nlohmann::json& element) { return element.is_string(); });
    if (key != nullptr && *key == "args" && allStrings) {
      return arguments(value.get<std::vector<std::string>>());
    }
    nlohmann::json result = nlohmann::json::array();
    for (const auto& element : value) result.push_back(sanitised(element, nullptr, false));
    return result;
  }
  if (value.is_object()) {
    nlohmann::json result = nlohmann::json::object();
    for (const auto& [name, member] : value.items()) {
      if (insideKill && name == "args") {
        result[name] = std::string(mask);
      } else {
        result[name] = sanitised(member, &name, name == "kill");
      }
    }
    return result;
  }
  return value;
}

}  // namespace

std::string text(std::string_view input) {
  const Patterns& p = patterns();
  std::string result = maskCredentials(std::string(input), p.commandCredentials, false);
  result = maskGroup(std::move(result), p.bearerCredentials, true);
  result = maskCredentials(std::move(result), p.assignedCredentials, true);
  result = maskGroup(std::move(result), p.urlCredentials, false);
  for (const Regex& vendor : p.vendorTokens) {
    std::vector<Replacement> replacements;
    for (const auto& match : vendor.findAll(result)) {
      replacements.push_back(
          {match.begin(), match.end(), std::string(match.text(result, 1)) + std::string(mask)});
    }
    result = applyReplacements(std::move(result), replacements);
  }
  return result;
}

std::vector<std::string> arguments(const std::vector<std::string>& args) {
  std::vector<std::string> result;
  result.reserve(args.size());
  bool maskNext = false;
  for (const std::string& argument : args) {
    result.push_back(maskNext && !isReference(argument) ? std::string(mask) : text(argument));
    maskNext =
        (argument.starts_with('-') && argument.find('=') == std::string::npos && isSecretName(argument)) ||
        asciiLowercase(argument) == "bearer";
  }
  return result;
}

std::string value(std::string_view secret) {
  return partial(secret);
}

std::string identifier(std::string_view id) {
  if (text(id) == id) return std::string(id);
  return "redacted-" + Sha256::hex(id);
}

bool isSecretName(std::string_view name) {
  return patterns().secretName.contains(name);
}

bool isLiteralSecret(std::string_view raw) {
  const std::string_view value = Strings::trimHorizontal(raw);
  if (Graphemes::count(value) < 8) return false;
  if (value.starts_with('$') || value.starts_with('/') || value.starts_with('~')) return false;
  if (value.find("${") != std::string_view::npos) return false;
  const std::string lowered = asciiLowercase(value);
  return lowered != "true" && lowered != "false" && lowered != "none" && lowered != "null";
}

std::string jsonExport(std::string_view data) {
  const auto parsed = JsonText::parseOrThrow(data);
  return sanitised(parsed, nullptr, false).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ostrel::Redact
