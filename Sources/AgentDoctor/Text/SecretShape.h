#pragma once

#include <array>
#include <string_view>

// How a credential looks, apart from where it stands: the tests the redaction (Redact) applies to
// names and to words. Pure functions, safe from any thread.
namespace ostrel::SecretShape {

// Names of a password in the languages people write their scripts and notes in (a value named
// by one is masked whole), and of the other secrets. In a pattern they are alternatives matched
// without regard to case ("." standing for an optional separator).
inline constexpr std::array<std::string_view, 30> passwordWords = {
    "password",   "passwd",     "密码",      "密碼",           "口令",       "パスワード",
    "暗証番号",   "비밀번호",   "암호",      "пароль",         "passwort",   "kennwort",
    "contraseña", "contrasena", "senha",     "mot.?de.?passe", "wachtwoord", "lösenord",
    "losenord",   "salasana",   "hasło",     "haslo",          "parola",     "şifre",
    "sifre",      "passord",    "mật.?khẩu", "mat.?khau",      "κωδικός",    "סיסמה"};
inline constexpr std::array<std::string_view, 14> otherSecretWords = {
    "密钥",   "密鑰", "秘钥",  "私钥",   "令牌",      "凭据",      "トークン",
    "秘密鍵", "토큰", "токен", "секрет", "schlüssel", "geheimnis", "jeton"};

// The name holds a secret: its words (split at punctuation and between a lower-case and an
// upper-case letter, "AccountKey" is "account" and "key") include key or keys (or a word ending
// in "key", "accountkey"), pass, passwd, pwd, pw, sig, signature or sas; or it contains token,
// secret, password, passphrase, credential, cookie, session, auth (not "author"), api key or
// private key anywhere; or a password word of another language. A name whose last word says it
// names something beside the secret (file, path, dir, url, endpoint, name, type, id, …), one
// about a public key, and the working folders' "PWD" and "OLDPWD" hold none.
bool isSecretName(std::string_view name);

// The name holds a password, masked whole rather than partially: password, passwd, pwd, pw,
// pass or passphrase, or a password word of another language.
bool isPasswordName(std::string_view name);

// A word (letters, digits, "+", "/", "_", "-", ending in "=" padding at most) that looks drawn at
// random rather than written: at least 20 characters, upper- and lower-case letters and digits
// well mixed (or 32 characters of two of those kinds), its characters spread as a random string's
// are (Shannon entropy near that of a random string of its length), few separators, no long
// runs of letters that read as words and not in camel case. A hexadecimal number (a digest, a commit, a UUID) is written
// to be read and never counts.
bool looksRandom(std::string_view word);

// A value after an option whose meaning depends on the program ("-p", "-t"), as a password or
// token written there looks: eight characters or more, letters with digits or signs, and none of
// a number, a port mapping, a path, a host, an image or a file name, a "name=value", or a name
// followed by a version number ("node20"); or a random word (looksRandom).
bool looksLikePassword(std::string_view value);

// The value is a path ("/…", "~/…", "./…", "../…") none of whose components looks random: a
// key's file, not the key.
bool isPlainPath(std::string_view value);

}  // namespace ostrel::SecretShape
