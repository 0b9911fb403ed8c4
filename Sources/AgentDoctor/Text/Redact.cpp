#include "AgentDoctor/Text/Redact.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentCore/Text/Sha256.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/Regex.h"
#include "AgentDoctor/Text/SecretShape.h"
#include "AgentDoctor/Text/Strings.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>

namespace ostrel::Redact {
namespace {

// What ends an unquoted value: white space, quotes, ";", ",", ")", "&" and the CJK full stop,
// semicolon, comma, closing parenthesis and closing brackets, so a credential followed by Chinese
// punctuation is masked without it.
constexpr std::string_view stopSet = R"(\s'";,)&\x{3002}\x{FF1B}\x{FF0C}\x{FF09}\x{3011}\x{300D}\x{300F})";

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
  // A private key block, spread over lines or written with escaped line breaks: group 1 its
  // label, "OPENSSH PRIVATE KEY", "PGP PRIVATE KEY BLOCK".
  Regex privateKey{"-----BEGIN ([A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?)-----"};
  // Password options, by the program they belong to. Each is masked whole.
  std::array<Regex, 11> positional{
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
      // Whatever the program, "-p" and "-t" followed by what reads as a password or a token
      // (SecretShape::looksLikePassword decides; a port, a path or a host stays).
      Regex{"(?<![\\w./-])-[pt](?:=|\\s+)" + quotedOrBare(1)},
  };
  // htpasswd's options, for the password its "-b" takes on the command line. Group 1: the options.
  Regex htpasswd{"(?<![\\w./-])(?:[\\w./-]*/)?htpasswd((?:\\s+-[A-Za-z]+(?:\\s+\\d+)?)+)"};
  // `aws configure set aws_secret_access_key VALUE`, `git config --global github.token VALUE`,
  // `npm config set //host/:_authToken VALUE`: a setting whose name looks secret, written with a
  // space rather than "=". Groups: 1 the name, 2 quote, 3 quoted content, 4 bare value.
  Regex configured{"\\bconfig(?:ure)?(?:\\s+(?:set|--[\\w-]+))*\\s+([\\w.:/@-]+)\\s+" + quotedOrBare(2)};
  // An option and its value, for those named as a credential: "--api-key=…", "--token …",
  // "--db-password …" (SecretShape::isSecretName decides). Groups: 1 the option's name, 2 quote,
  // 3 quoted content, 4 bare value (never another option).
  Regex commandCredentials{"(?<![A-Za-z0-9_-])-{1,2}([A-Za-z0-9_-]+)(?:=|\\s+(?!-))" + quotedOrBare(2)};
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
  // A name and its value, for names that hold a secret (SecretShape::isSecretName decides):
  // "API_KEY=…", "\"token\": \"…\"", "AccountKey=…;", "?sig=…&", names in any script (\w).
  // Groups: 1 name, 2 quote, 3 quoted content, 4 bare value.
  Regex assignedCredentials{"(?<![\\w])(\\w+)['\"]?\\s*[=:\\x{FF1A}]\\s*" + quotedOrBare(2)};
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
  // A chat bot's token, bare or in an address's path ("/bot123456789:AA…/"): the number stays,
  // group 1 the secret after it.
  Regex botToken{"(?<![0-9])[0-9]{5,12}:([A-Za-z0-9_-]{30,})(?![A-Za-z0-9_-])"};
  // A JSON Web Token: three base64url parts, the first an encoded "{".
  Regex jwt{"\\beyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}"};
  // The prefixes that tokens carry to say what they are; group 1 the prefix, which stays
  // visible, group 2 the secret. A prefix only such tokens start with takes any secret of eight
  // characters or more; one that a word could start with too ("sk-", "hf_", "npm_") only a
  // secret that is not plain lower-case words.
  Regex distinctPrefixes{
      "(?<![A-Za-z0-9_-])(gh[pousr]_|github_pat_|gl(?:pat|ptt|dt|rt|ft|imt|agent|soat|cbt|ffct|oas)-|glsa_|"
      "xox[abposre]-|xapp-|do[por]_v1_|shp(?:at|ss|ca|pa)_|sq0(?:atp|csp)-|(?:sk|rk|pk)_(?:live|test)_|"
      "whsec_|lin_(?:api|oauth)_|figd_|AIza|ATATT|ya29\\.|hv[sb]\\.|SG\\.)"
      "([A-Za-z0-9_-]{8,}(?:\\.[A-Za-z0-9_-]{8,})*)"};
  Regex sharedPrefixes{
      "(?<![A-Za-z0-9_-])(sk-(?:[a-z0-9]{2,10}-){0,2}|hf_|npm_|pypi-|xai-|gsk_|secret_|ntn_|rnd_|dapi)"
      "([A-Za-z0-9_-]{16,})"};
  // A cloud access key id: a four-letter kind, sixteen capitals and digits. Group 1 the kind.
  Regex accessKeyId{"\\b(AKIA|ASIA|AGPA|AIDA|AROA|ANPA|ANVA|AIPA|ABIA|ACCA)([A-Z0-9]{16})\\b"};
  // Words of the alphabets tokens are written in (base64 and base64url, "=" padding at the end):
  // what SecretShape::looksRandom judges.
  Regex tokenWords{"[A-Za-z0-9+/_-]+(?:=+(?![A-Za-z0-9+/_-]))?"};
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

// A run of bytes of the text that the mask replaces.
struct Span {
  std::size_t begin;
  std::size_t end;
};

enum class Masking { partialUnlessPassword, whole };

// Every rule adds the spans it hides; runs that overlap or touch become one mask, so the order
// of the rules does not matter and a text passed through twice comes back the same.
class Spans {
 public:
  explicit Spans(std::string_view text) : text_(text) {}

  void add(std::size_t begin, std::size_t end) {
    if (begin < end) spans_.push_back({begin, end});
  }
  // The value at [begin, end): whole, or all but its first four user-perceived characters.
  void value(std::size_t begin, std::size_t end, bool whole) {
    if (!whole) {
      const std::string_view value = text_.substr(begin, end - begin);
      if (Graphemes::count(value) > 4) begin += Graphemes::prefix(value, 4).size();
    }
    add(begin, end);
  }
  std::vector<Span> merged() && {
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> result;
    for (const Span& span : spans_) {
      if (!result.empty() && span.begin <= result.back().end) {
        result.back().end = std::max(result.back().end, span.end);
      } else {
        result.push_back(span);
      }
    }
    return result;
  }

 private:
  std::string_view text_;
  std::vector<Span> spans_;
};

// The value of a match whose value groups start at `quote` (quote, quoted content, bare run).
std::optional<Regex::Group> valueAt(const Regex::Match& match, std::size_t quote) {
  if (match.has(quote)) return match.groups[quote + 1];
  return match.groups[quote + 2];
}

struct ValueRule {
  const Regex& pattern;
  std::size_t quote;  // the first of the value's three groups; a name, when there is one, is group 1
  Masking masking;
  std::function<bool(std::string_view name)> nameFits = {};
  std::function<bool(std::string_view value)> valueFits = {};
};

// Masks the value of every match. Variable references stay; so does an authorization scheme
// word standing where the value would (its credential is masked by the header rule), and a path
// where a key's file is named. A match whose name does not fit is passed over, and the search
// goes on inside its value.
void maskValues(std::string_view text, const ValueRule& rule, Spans& spans) {
  for (std::size_t from = 0; from <= text.size();) {
    const auto match = rule.pattern.find(text, from);
    if (!match) break;
    const bool named = rule.quote == 2;
    const std::string_view name = named ? match->text(text, 1) : std::string_view{};
    from = std::max(match->end(), from + 1);
    if (rule.nameFits && !rule.nameFits(name)) {
      from = std::max(named ? match->groups[1]->end : match->begin() + 1, match->begin() + 1);
      continue;
    }
    auto where = valueAt(*match, rule.quote);
    if (!where || where->size() == 0) continue;
    auto value = text.substr(where->begin, where->size());
    if (isReference(value) || isSchemeWord(value)) continue;
    // "Basic …", "Bearer …" as the whole value of a key: the scheme stays, its credential goes.
    if (const auto start = afterScheme(value)) {
      where->begin += *start;
      value = value.substr(*start);
    }
    if (rule.valueFits && !rule.valueFits(value)) continue;
    const bool password = named && SecretShape::isPasswordName(name);
    if (!password && rule.masking != Masking::whole && SecretShape::isPlainPath(value)) continue;
    const bool whole = rule.masking == Masking::whole || password;
    spans.value(where->begin, where->end, whole);
  }
}

void maskGroup(std::string_view text, const Regex& pattern, std::size_t group, Spans& spans) {
  for (const auto& match : pattern.findAll(text)) {
    const std::string_view value = match.text(text, group);
    if (value.empty() || isReference(value) || isSchemeWord(value)) continue;
    spans.add(match.groups[group]->begin, match.groups[group]->end);
  }
}

// A header's quoted value may hold the scheme too ("Authorization": "Basic …"): the scheme word
// stays, the credential after it is masked.
void maskHeaders(std::string_view text, Spans& spans) {
  for (const auto& match : patterns().headers.findAll(text)) {
    auto where = valueAt(match, 2);
    if (!where || where->size() == 0) continue;
    std::string_view value = text.substr(where->begin, where->size());
    if (const auto start = afterScheme(value)) {
      where->begin += *start;
      value = value.substr(*start);
    }
    if (value.empty() || isReference(value)) continue;
    spans.add(where->begin, where->end);
  }
}

// The body of every private key block, up to its end line or, with none, the end of the text.
void maskPrivateKeys(std::string_view text, Spans& spans) {
  for (const auto& match : patterns().privateKey.findAll(text)) {
    const std::string end = "-----END " + std::string(match.text(text, 1)) + "-----";
    const std::size_t stop = text.find(end, match.end());
    spans.add(match.end(), stop == std::string_view::npos ? text.size() : stop);
  }
}

// One shell word from `at`: quoted or bare; its content's span.
std::optional<Span> wordAt(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= text.size() || std::string_view(";|&\n").find(text[at]) != std::string_view::npos)
    return std::nullopt;
  if (text[at] == '\'' || text[at] == '"') {
    const char quote = text[at];
    const std::size_t close = text.find(quote, at + 1);
    const Span content{at + 1, close == std::string_view::npos ? text.size() : close};
    at = close == std::string_view::npos ? text.size() : close + 1;
    return content;
  }
  const std::size_t begin = at;
  while (at < text.size() && std::string_view(" \t;|&\n").find(text[at]) == std::string_view::npos) ++at;
  return Span{begin, at};
}

// `htpasswd -b file user PW` and `htpasswd -nb user PW`: the word after the file (none with -n)
// and the user is the password.
void maskHtpasswd(std::string_view text, Spans& spans) {
  for (const auto& match : patterns().htpasswd.findAll(text)) {
    const std::string_view options = match.text(text, 1);
    bool batch = false, display = false;
    for (std::size_t at = 0; at < options.size(); ++at) {
      if (options[at] != '-') continue;
      for (std::size_t letter = at + 1; letter < options.size() && std::isalpha(static_cast<unsigned char>(options[letter])); ++letter) {
        batch = batch || options[letter] == 'b';
        display = display || options[letter] == 'n';
      }
    }
    if (!batch) continue;
    std::size_t at = match.end();
    bool found = true;
    for (int skip = display ? 1 : 2; skip > 0 && found; --skip) found = wordAt(text, at).has_value();
    if (!found) continue;
    if (const auto password = wordAt(text, at)) {
      if (!isReference(text.substr(password->begin, password->end - password->begin)))
        spans.add(password->begin, password->end);
    }
  }
}

void maskTokens(std::string_view text, Spans& spans) {
  const Patterns& p = patterns();
  // The tokens that say what they are keep their prefix: no other rule judges them again.
  std::vector<Span> prefixed;
  const auto token = [&](const Regex::Match& match, std::size_t secret) {
    spans.add(match.groups[secret]->begin, match.end());
    prefixed.push_back({match.begin(), match.end()});
  };
  for (const auto& match : p.distinctPrefixes.findAll(text)) token(match, 2);
  for (const auto& match : p.sharedPrefixes.findAll(text)) {
    const std::string_view secret = match.text(text, 2);
    const bool plainWords = std::all_of(secret.begin(), secret.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    });
    if (!plainWords) token(match, 2);
  }
  for (const auto& match : p.accessKeyId.findAll(text)) token(match, 2);
  for (const auto& match : p.jwt.findAll(text)) spans.add(match.begin(), match.end());
  maskGroup(text, p.botToken, 1, spans);
  // A word drawn at random. Where it holds "/", a piece that looks random on its own is a path's
  // component (or an address's) and is masked alone; otherwise the word is judged whole (base64
  // holds "/" too).
  for (const auto& match : p.tokenWords.findAll(text)) {
    const bool known = std::any_of(prefixed.begin(), prefixed.end(), [&](const Span& span) {
      return span.begin < match.end() && match.begin() < span.end;
    });
    if (known) continue;
    const std::string_view word = match.text(text);
    bool pieces = false;
    for (std::size_t start = 0; start < word.size();) {
      const std::size_t end = std::min(word.find('/', start), word.size());
      if (end < word.size() || start > 0) {
        if (SecretShape::looksRandom(word.substr(start, end - start))) {
          spans.value(match.begin() + start, match.begin() + end, false);
          pieces = true;
        }
      }
      start = end + 1;
    }
    if (!pieces && !word.starts_with('/') && SecretShape::looksRandom(word))
      spans.value(match.begin(), match.end(), false);
  }
}

// Every span of `text` that holds a credential.
std::vector<Span> credentials(std::string_view text) {
  const Patterns& p = patterns();
  Spans spans(text);
  maskPrivateKeys(text, spans);
  for (std::size_t i = 0; i + 1 < p.positional.size(); ++i)
    maskValues(text, {p.positional[i], 1, Masking::whole}, spans);
  maskValues(text, {p.positional.back(), 1, Masking::whole, {}, SecretShape::looksLikePassword}, spans);
  maskHtpasswd(text, spans);
  maskValues(text, {p.configured, 2, Masking::partialUnlessPassword, SecretShape::isSecretName}, spans);
  maskValues(text, {p.commandCredentials, 2, Masking::partialUnlessPassword, SecretShape::isSecretName}, spans);
  maskHeaders(text, spans);
  maskGroup(text, p.bearerCredentials, 1, spans);
  maskValues(text, {p.assignedCredentials, 2, Masking::partialUnlessPassword, SecretShape::isSecretName}, spans);
  maskGroup(text, p.webhooks, 1, spans);
  maskGroup(text, p.urlCredentials, 1, spans);
  maskTokens(text, spans);
  return std::move(spans).merged();
}

// The text with its line continuations (a backslash ending a line) taken out, so that a secret
// split over lines is one value; and for each of its bytes, where it stands in the original.
struct Joined {
  std::string text;
  std::vector<std::size_t> origin;  // one more than text: the original's end
};

Joined joined(std::string_view input) {
  Joined result;
  result.text.reserve(input.size());
  result.origin.reserve(input.size() + 1);
  for (std::size_t at = 0; at < input.size();) {
    if (input[at] == '\\' && input.substr(at + 1).starts_with('\n')) {
      at += 2;
      continue;
    }
    if (input[at] == '\\' && input.substr(at + 1).starts_with("\r\n")) {
      at += 3;
      continue;
    }
    result.text += input[at];
    result.origin.push_back(at);
    ++at;
  }
  result.origin.push_back(input.size());
  return result;
}

// The input with every credential masked, and the `extra` spans (in the input's bytes) too.
std::string redacted(std::string_view input, std::vector<Span> extra = {}) {
  const Joined whole = joined(input);
  for (const Span& span : credentials(whole.text))
    extra.push_back({whole.origin[span.begin], whole.origin[span.end - 1] + 1});
  if (extra.empty()) return std::string(input);
  std::sort(extra.begin(), extra.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string result;
  std::size_t at = 0;
  for (std::size_t i = 0; i < extra.size();) {
    Span span = extra[i];
    for (++i; i < extra.size() && extra[i].begin <= span.end; ++i) span.end = std::max(span.end, extra[i].end);
    result.append(input.substr(at, span.begin - at));
    result += mask;
    at = span.end;
  }
  result.append(input.substr(at));
  return result;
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
  return redacted(input);
}

// The arguments are also read as one command line, so that a value is found by the option before
// it ("-p", "PW") as it is in a line; each argument then shows its own part of what was found.
std::vector<std::string> arguments(const std::vector<std::string>& args) {
  std::string line;
  std::vector<std::size_t> starts;
  for (const std::string& argument : args) {
    if (!starts.empty()) line += ' ';
    starts.push_back(line.size());
    line += argument;
  }
  const std::vector<Span> found = credentials(line);
  std::vector<std::string> result;
  result.reserve(args.size());
  bool maskNext = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    const std::size_t begin = starts[i];
    const std::size_t end = begin + argument.size();
    std::vector<Span> own;
    for (const Span& span : found) {
      if (span.end <= begin || span.begin >= end) continue;
      own.push_back({std::max(span.begin, begin) - begin, std::min(span.end, end) - begin});
    }
    result.push_back(maskNext && !isReference(argument) ? std::string(mask) : redacted(argument, own));
    std::string_view name = argument;
    while (name.starts_with('-')) name.remove_prefix(1);
    maskNext = (argument.starts_with('-') && argument.find('=') == std::string::npos && isSecretName(name)) ||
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
  return SecretShape::isSecretName(name);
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
