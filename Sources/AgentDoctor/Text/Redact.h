#pragma once

#include <string>
#include <string_view>
#include <vector>

// The one place that decides what counts as a credential and how it is masked. Every text the
// doctor shows, logs or exports passes through here: findings, item details, action titles and
// summaries, step display lines, repair log lines and the exported report.
//
// A masked value keeps its first four user-perceived characters when it has five or more, so two
// keys can still be told apart, and shows the mask "••••" in place of the rest; passwords and
// bearer tokens are masked whole. A variable reference ("$TOKEN", "${TOKEN}") is the safe way to
// pass a credential and is never masked. A credential is known by its shape and by where it
// stands (SecretShape), never by a list of vendors. All functions are pure and thread-safe.
namespace ostrel::Redact {

inline constexpr std::string_view mask = "\u2022\u2022\u2022\u2022";

// Every credential found masked, by where it stands and by its shape: values of options and
// assignments whose names hold a secret (--api-key=…, --token …, API_KEY=…, "token": "…",
// AccountKey=…, MYSQL_PWD=…, ?sig=…; SecretShape::isSecretName), the value after a program's
// password option (sshpass -p, mysql -p…, htpasswd -b's password, and "-p"/"-t" followed by what
// reads as a password), credential headers and bearer tokens, user and password parts of URLs,
// webhook addresses, a chat bot's token, JWTs, private key blocks (their body, up to the end line
// or the end of the text), tokens by the prefix that says what they are (the prefix stays
// visible) and words that look drawn at random (SecretShape::looksRandom). A line continued with
// a backslash is read joined, so a secret split over lines is masked whole. Applying it to its
// own result changes nothing.
std::string text(std::string_view text);

// One output element per argument: the argument after a credential option that takes its value
// separately ("--token", "abc…") or after "Bearer" is masked whole; the arguments are also read
// as one command line, so a value found by the option before it ("-p", "hunter2…") is masked in
// its own element; every argument also passes `text`.
std::vector<std::string> arguments(const std::vector<std::string>& args);

// Partial masking of one value known to be secret, with no further test.
std::string value(std::string_view value);

// `id` itself when it holds no credential, else "redacted-" and the SHA-256 of the unmasked id in
// hexadecimal: stable, and distinct for distinct ids.
std::string identifier(std::string_view id);

// The name looks like one that holds a secret (SecretShape::isSecretName: token, secret,
// password, key, pwd, sig, auth, credential, cookie, session, …; any case), and does not name
// where the secret is kept ("API_KEY_FILE", "TOKEN_URL").
bool isSecretName(std::string_view name);

// The value looks like a literal secret rather than a reference, a path or a switch: at least
// eight characters after trimming horizontal space, not starting with "$", "/" or "~", without
// "${", and not true/false/none/null.
bool isLiteralSecret(std::string_view value);

// A JSON document (any top-level value) with every string sanitised, written back pretty-printed
// with sorted keys: strings under secret-looking keys become the mask, "id" and "item" strings
// pass `identifier`, "args" string lists pass `arguments`, a kill step's "args" is masked whole,
// every other string passes `text`. Throws nlohmann::json::exception on input that is not JSON.
std::string jsonExport(std::string_view data);

}  // namespace ostrel::Redact
