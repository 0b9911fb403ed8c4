#include "AgentDoctor/Text/Redact.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentCore/Text/Sha256.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/Regex.h"
#include "AgentDoctor/Text/Strings.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <functional>

namespace ostrel::Redact {
namespace {

// What ends an unquoted value: white space, quotes, ";", ",", ")", "&" and the CJK full stop,
// semicolon, comma, closing parenthesis and closing brackets, so a credential followed by Chinese
// punctuation is masked without it.
constexpr std::string_view stopSet = R"(\s'";,)&\x{3002}\x{FF1B}\x{FF0C}\x{FF09}\x{3011}\x{300D}\x{300F})";

// Names of a password in the languages people write their scripts and notes in (a value named
// by one is masked whole), and of the other secrets (masked but for a short hint). In a pattern
// they are matched without regard to case.
constexpr std::array<std::string_view, 30> passwordWords = {
    "password",   "passwd",     "密码",      "密碼",           "口令",       "パスワード",
    "暗証番号",   "비밀번호",   "암호",      "пароль",         "passwort",   "kennwort",
    "contraseña", "contrasena", "senha",     "mot.?de.?passe", "wachtwoord", "lösenord",
    "losenord",   "salasana",   "hasło",     "haslo",          "parola",     "şifre",
    "sifre",      "passord",    "mật.?khẩu", "mat.?khau",      "κωδικός",    "סיסמה"};
constexpr std::array<std::string_view, 14> otherSecretWords = {
    "密钥",   "密鑰", "秘钥",  "私钥",   "令牌",      "凭据",      "トークン",
    "秘密鍵", "토큰", "токен", "секрет", "schlüssel", "geheimnis", "jeton"};

std::string alternatives(const auto& words) {
  std::string result;
  for (const auto& word : words) result += (result.empty() ? "" : "|") + std::string(word);
  return result;
}

// A value: a quote (group q), then the shortest run up to the same quote or the end (group q+1);
// or an unquoted run of characters outside the stop set (group q+2).
std::string quotedOrBare(int quoteGroup) {
  const std::string q = std::to_string(quoteGroup);
  return "(?:(['\"])([\\s\\S]*?)(?:\\g{" + q + "}|\\z)|([^" + std::string(stopSet) + "]+))";
}

// The rest of one shell command after a program's name: up to the next command separator.
constexpr std::string_view sameCommand = "[^;|&\\n]*?";

// A value that a program takes after one of its options as a password, found by where it stands
// rather than by its name: groups 1 quote, 2 quoted content, 3 bare value.
std::string afterOption(std::string_view program, std::string_view option) {
  return "(?<![\\w./-])(?:[\\w./-]*/)?(?:" + std::string(program) + ")(?=[\\s'\"])" +
         std::string(sameCommand) + "[\\s'\"](?:" + std::string(option) + ")" + quotedOrBare(1);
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
  // Password options, by the program they belong to. Each is masked whole.
  std::array<Regex, 10> positional{
      Regex{afterOption("sshpass", "-p\\s*")},
      // mysql -pPW (the password written against the option; "-p" alone asks for it).
      Regex{afterOption("mysql|mysqldump|mysqladmin|mysqlimport|mysqlshow|mysqlcheck|mysqlpump|mysqlsh|"
                        "mariadb|mariadb-dump|mariadb-admin",
                        "-p")},
      Regex{afterOption("redis-cli|valkey-cli|keydb-cli", "-a\\s*|--pass(?:=|\\s+)")},
      Regex{afterOption(
          "(?:docker|podman|nerdctl|buildah|skopeo|oras|crane|finch|helm(?:\\s+registry)?)\\s+login",
          "-p\\s*|--password(?:=|\\s+)")},
      Regex{afterOption("ldap[a-z]*", "-w\\s*")},
      Regex{afterOption("sqlcmd|bcp", "-P\\s*")},
      Regex{afterOption("security", "-w\\s*")},
      Regex{afterOption("openssl", "-pass(?:in|out)?\\s+pass:|-k\\s+")},
      Regex{afterOption("smbclient|rpcclient|net", "-U\\s*[^\\s%'\"]*%")},
      // curl -u user:PW, --user, --proxy-user: the password after the first ":".
      Regex{"(?<![\\w./-])(?:[\\w./-]*/)?(?:curl|wget)(?=[\\s'\"])" + std::string(sameCommand) +
            "\\s(?:-u|--user|-U|--proxy-user)(?:=|\\s*)(?:(['\"])[^'\":]*:([\\s\\S]*?)(?:\\g{1}|\\z)|[^\\s:'"
            "\"]*:([^" +
            std::string(stopSet) + "]+))"},
  };
  // `aws configure set aws_secret_access_key VALUE`, `git config --global github.token VALUE`,
  // `npm config set //host/:_authToken VALUE`: a setting whose name looks secret, written with a
  // space rather than "=". Groups: 1 the name, 2 quote, 3 quoted content, 4 bare value.
  Regex configured{"\\bconfig(?:ure)?(?:\\s+(?:set|--[\\w-]+))*\\s+([\\w.:/@-]+)\\s+" + quotedOrBare(2)};
  // A credential header, masked whole: "Authorization: Basic …", "Proxy-Authorization: token …",
  // "X-Api-Key: …", "X-Auth-Token: …", "Cookie: …". Groups: 1 name, 2 quote, 3 quoted content,
  // 4 bare value.
  Regex headers{
      "(?<![\\w-])((?:proxy-)?authorization|[a-z0-9]+(?:-[a-z0-9]+)*-(?:key|token|secret|signature|password|"
      "auth)|"
      "api-key|cookie)['\"]?\\s*[:=]\\s*(?:(?:basic|bearer|token|digest|bot|negotiate|ntlm|apikey|key)\\s+)"
      "?" +
          quotedOrBare(2),
      true};
  // Groups: 1 name, 2 quote, 3 quoted content, 4 bare value. Names in any script (\w).
  Regex assignedCredentials{
      "(?<![\\w])([\\w]*?(?:TOKEN|SECRET|PASSWORD|PASSWD|API_KEY|APIKEY|AUTH|CREDENTIAL|PRIVATE_KEY|COOKIE|"
      "SESSION|" +
          alternatives(passwordWords) + "|" + alternatives(otherSecretWords) +
          ")[\\w]*['\"]?\\s*[=:\\x{FF1A}]\\s*)" + quotedOrBare(2),
      true};
  // Group 1: the token.
  Regex bearerCredentials{"\\bBearer\\s+([^" + std::string(stopSet) + "]+)", true};
  // Group 1: the user-info part of a URL (user name and password, or a token in its place).
  Regex urlCredentials{"://([^/?#@\\s]+)@"};
  // Webhook addresses carry their secret in the path. Group 1: the path after the hook's folder.
  Regex webhooks{
      "https?://(?:hooks\\.slack\\.com/(?:services|workflows|triggers)/|"
      "(?:ptb\\.|canary\\.)?discord(?:app)?\\.com/api/webhooks/|[\\w.-]+\\.webhook\\.office\\.com/webhookb2/|"
      "[^\\s/'\"]+/(?:[^\\s'\"?#]*/)?webhooks?/)([^\\s'\"<>)]+)",
      true};
  // A JSON Web Token: three base64url parts, the first an encoded "{".
  Regex jwt{"\\beyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}"};
  // Group 1: the vendor prefix that stays visible.
  std::array<Regex, 6> vendorTokens{Regex{"\\b(sk-[A-Za-z0-9_-]{2})[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(ghp_|gho_)[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(github_pat_)[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(xox[abps]-)[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(AKIA)[A-Za-z0-9_-]{8,}"},
                                    Regex{"\\b(AIza)[A-Za-z0-9_-]{8,}"}};
  Regex secretName{"token|secret|passw(?:or)?d|api[_-]?key|auth|credential|private[_-]?key|cookie|session|" +
                       alternatives(passwordWords) + "|" + alternatives(otherSecretWords),
                   true};
  Regex passwordName{alternatives(passwordWords), true};
};

// Built once, on first use; C++ makes the initialisation of a local static thread-safe.
const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

bool isReference(std::string_view value) {
  return value.starts_with('$') || value.find("${") != std::string_view::npos;
}

// The words of an authorization header that name its scheme, never the credential.
bool isSchemeWord(std::string_view value) {
  const std::string lowered = asciiLowercase(value);
  return lowered == "bearer" || lowered == "basic" || lowered == "token" || lowered == "digest" ||
         lowered == "bot" || lowered == "negotiate" || lowered == "ntlm" || lowered == "apikey";
}

// Where the credential starts in a value that begins with a scheme word and a blank ("Basic
// YWxp…"); none when it does not begin so (or nothing follows the scheme).
std::optional<std::size_t> afterScheme(std::string_view value) {
  const auto space = value.find_first_of(" \t");
  if (space == std::string_view::npos || !isSchemeWord(value.substr(0, space))) return std::nullopt;
  const auto start = value.find_first_not_of(" \t", space);
  if (start == std::string_view::npos) return std::nullopt;
  return start;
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

// The value of a match whose value groups start at `quote` (quote, quoted content, bare run).
std::optional<Regex::Group> valueAt(const Regex::Match& match, std::size_t quote) {
  if (match.has(quote)) return match.groups[quote + 1];
  return match.groups[quote + 2];
}

enum class Masking { partialUnlessPassword, whole };

// Masks the value of every match. Variable references stay; so does an authorization scheme
// word standing where the value would (its credential is masked by the header rule).
std::string maskValues(std::string text, const Regex& pattern, std::size_t quote, Masking masking,
                       const std::function<bool(std::string_view name)>& nameFits = {}) {
  std::vector<Replacement> replacements;
  for (const auto& match : pattern.findAll(text)) {
    auto where = valueAt(match, quote);
    if (!where || where->size() == 0) continue;
    if (nameFits && !nameFits(match.text(text, 1))) continue;
    auto value = std::string_view(text).substr(where->begin, where->size());
    if (isReference(value) || isSchemeWord(value)) continue;
    // "Basic …", "Bearer …" as the whole value of a key: the scheme stays, its credential goes.
    if (const auto start = afterScheme(value)) {
      where->begin += *start;
      value = value.substr(*start);
    }
    const bool whole = masking == Masking::whole || patterns().passwordName.contains(match.text(text, 1));
    replacements.push_back({where->begin, where->end, whole ? std::string(mask) : partial(value)});
  }
  return applyReplacements(std::move(text), replacements);
}

std::string maskGroup(std::string text, const Regex& pattern, bool full) {
  std::vector<Replacement> replacements;
  for (const auto& match : pattern.findAll(text)) {
    const std::string_view value = match.text(text, 1);
    if (value.empty() || isReference(value) || isSchemeWord(value)) continue;
    replacements.push_back(
        {match.groups[1]->begin, match.groups[1]->end, full ? std::string(mask) : partial(value)});
  }
  return applyReplacements(std::move(text), replacements);
}

// A header's quoted value may hold the scheme too ("Authorization": "Basic …"): the scheme word
// stays, the credential after it is masked.
std::string maskHeaders(std::string text) {
  std::vector<Replacement> replacements;
  for (const auto& match : patterns().headers.findAll(text)) {
    auto where = valueAt(match, 2);
    if (!where || where->size() == 0) continue;
    std::string_view value = std::string_view(text).substr(where->begin, where->size());
    if (const auto start = afterScheme(value)) {
      where->begin += *start;
      value = value.substr(*start);
    }
    if (value.empty() || isReference(value) || value == mask) continue;
    replacements.push_back({where->begin, where->end, std::string(mask)});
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

// The rules run from the most specific to the most general, each on the result of the one
// before: a value a rule has masked no longer looks like a credential to the next (or is masked
// to the same mask again), so the result is stable under a second pass.
std::string text(std::string_view input) {
  const Patterns& p = patterns();
  std::string result(input);
  for (const Regex& rule : p.positional) result = maskValues(std::move(result), rule, 1, Masking::whole);
  result = maskValues(std::move(result), p.configured, 2, Masking::partialUnlessPassword,
                      [](std::string_view name) { return isSecretName(name); });
  result = maskValues(std::move(result), p.commandCredentials, 2, Masking::partialUnlessPassword);
  result = maskHeaders(std::move(result));
  result = maskGroup(std::move(result), p.bearerCredentials, true);
  result = maskValues(std::move(result), p.assignedCredentials, 2, Masking::partialUnlessPassword);
  result = maskGroup(std::move(result), p.webhooks, true);
  result = maskGroup(std::move(result), p.urlCredentials, true);
  std::vector<Replacement> tokens;
  for (const auto& match : p.jwt.findAll(result))
    tokens.push_back({match.begin(), match.end(), std::string(mask)});
  result = applyReplacements(std::move(result), tokens);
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
