// The uninstaller's tables and string tools: bundle identifiers, the protected patterns, name
// normalisation, lookups by a typed query, and the protection verdict.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/Uninstaller/UnicodeText.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::AppUninstaller {

const std::array<std::string_view, 10> appleRemovable = {
    "com.apple.dt.",       "com.apple.FinalCut",   "com.apple.Motion", "com.apple.Compressor",
    "com.apple.logic",     "com.apple.garageband", "com.apple.iMovie", "com.apple.iWork.",
    "com.apple.MainStage", "com.apple.Playgrounds"};

// clang-format off
const std::array<std::string_view, 47> protectedPatterns = {
    "com.1password.*", "com.agilebits.*", "com.lastpass.*", "com.dashlane.*", "com.bitwarden.*",
    "com.keepassx.*", "org.keepassx.*", "org.keepassxc.*", "com.authy.*", "com.yubico.*",
    "*inputmethod*", "*.ime", "*.ime.*", "com.googlecode.rimeime.*", "im.rime.*",
    "*vpn*", "*clash*", "*surge*", "*mihomo*", "*shadowsocks*", "*v2ray*", "*v2box*", "*nekoray*",
    "*sing-box*", "*hiddify*", "*quantumult*", "com.qiuyuzhou.*", "*tailscale*", "*zerotier*",
    "*wireguard*", "*cloudflare*warp*", "*1dot1dot1dot1*", "*amnezia*", "*mullvad*", "*windscribe*",
    "*surfshark*", "*privateinternetaccess*", "com.crowdstrike.*", "com.sentinelone.*",
    "com.sentinel-labs.*", "com.eset.*", "com.jamf.*", "com.jamfsoftware.*", "com.paloaltonetworks.*",
    "com.cisco.anyconnect*", "com.cisco.secureclient*", "dev.ostrel*"};
// clang-format on

namespace {

constexpr std::array<std::string_view, 4> protectedNameWords = {"1password", "bitwarden", "keychain", "vpn"};

// Protected patterns whose text is also an ordinary word or part of one ("Insurgency", "Surgeon
// Simulator", "Clash Replay Viewer"): they protect only as a whole word of an identifier or a
// program's name ("com.nssurge.surge-mac", "ClashX", "clash-verge"), never inside a word nor in a
// name the menus show.
constexpr std::array<std::string_view, 2> wordPatterns = {"*clash*", "*surge*"};

// The words of an identifier or a program's name: runs of ASCII letters and digits, a capital
// after a small letter starting a new one ("ClashX": "clash", "x"); lowercased.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  std::string word;
  char previous = ' ';
  for (const char c : text) {
    const bool small = c >= 'a' && c <= 'z';
    const bool capital = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    if ((!small && !capital && !digit) || (capital && previous >= 'a' && previous <= 'z')) {
      if (!word.empty()) found.push_back(std::move(word));
      word.clear();
    }
    if (small || digit) word.push_back(c);
    if (capital) word.push_back(static_cast<char>(c - 'A' + 'a'));
    previous = c;
  }
  if (!word.empty()) found.push_back(std::move(word));
  return found;
}

// Whether a key (an identifier, a program's or a shown name, as written) matches one of the
// patterns; `shownName` for a name the menus show, which the word patterns leave alone.
template <std::size_t count>
bool matchesPatterns(std::string_view key, const std::array<std::string_view, count>& patterns, bool shownName) {
  const std::string lowercase = UnicodeText::lowercased(key);
  std::optional<std::vector<std::string>> keyWords;
  return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view pattern) {
    if (std::find(wordPatterns.begin(), wordPatterns.end(), pattern) == wordPatterns.end())
      return matches(lowercase, pattern);
    if (shownName) return false;
    if (!keyWords) keyWords = words(key);
    const std::string_view word = pattern.substr(1, pattern.size() - 2);
    return std::find(keyWords->begin(), keyWords->end(), word) != keyWords->end();
  });
}

bool matchesAnyPattern(std::string_view id) {
  return matchesPatterns(id, protectedPatterns, false);
}

std::string protectedText() {
  return tr("protected: password manager, VPN, input method or security software");
}

}  // namespace

bool isBundleID(std::string_view text) {
  if (text.size() > 255) return false;
  size_t pieces = 1;
  size_t pieceLength = 0;
  for (const char c : text) {
    if (c == '.') {
      if (pieceLength == 0) return false;
      ++pieces;
      pieceLength = 0;
      continue;
    }
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
    ++pieceLength;
  }
  return pieceLength > 0 && pieces >= 3;
}

bool inFamily(std::string_view name, std::string_view id) {
  return name.starts_with(id) &&
         (name.size() == id.size() || name[id.size()] == '.' || name[id.size()] == '-');
}

bool matches(std::string_view value, std::string_view pattern) {
  // The pieces between the stars are taken one by one from the pattern, without a copy: a listing
  // matches every app's names against every pattern.
  const size_t firstStar = pattern.find('*');
  if (firstStar == std::string_view::npos) return value == pattern;
  if (!value.starts_with(pattern.substr(0, firstStar))) return false;
  std::string_view rest = value.substr(firstStar);
  for (size_t at = firstStar + 1;;) {
    const size_t star = pattern.find('*', at);
    const bool last = star == std::string_view::npos;
    const std::string_view piece = pattern.substr(at, last ? std::string_view::npos : star - at);
    if (!piece.empty()) {
      if (last) return rest.ends_with(piece);
      const size_t found = rest.find(piece);
      if (found == std::string_view::npos) return false;
      rest = rest.substr(found + piece.size());
    }
    if (last) return true;
    at = star + 1;
  }
}

namespace {

bool matchesLinuxPattern(std::string_view id) {
  return matchesPatterns(id, linuxProtectedPatterns, false);
}

// What protects a Linux application beyond the rules every application follows: its identifier
// and the names its entries and program carry.
std::optional<std::string> linuxProtection(const InstalledApp& app) {
  std::vector<std::string> keys;
  if (app.bundleID) keys.push_back(*app.bundleID);
  keys.insert(keys.end(), app.aliases.begin(), app.aliases.end());
  // An entry of a VPN's or password manager's program is one, whoever else the program serves.
  if (app.sharedProgram) keys.push_back(std::filesystem::path(*app.sharedProgram).filename().string());
  for (const std::string& key : keys) {
    const std::string lowercase = UnicodeText::lowercased(key);
    if (lowercase.starts_with("dev.ostrel") || lowercase == "ostrel") return tr("this is Ostrel");
    // A name with a space is one the menus show; identifiers and programs' names have none.
    const bool shownName = key.find(' ') != std::string::npos;
    if (matchesPatterns(key, protectedPatterns, shownName) || matchesPatterns(key, linuxProtectedPatterns, shownName))
      return protectedText();
  }
  for (const std::string& key : keys) {
    if (std::find(desktopApps.begin(), desktopApps.end(), UnicodeText::lowercased(key)) != desktopApps.end())
      return tr("part of the desktop");
  }
  if (app.source == AppSource::package) {
    if (const auto command = removalCommand(app))
      return tr("from a system package: remove it with %1$@", *command);
    return tr("installed for the whole system, not in your home folder");
  }
  return std::nullopt;
}

}  // namespace

bool isProtected(std::string_view bundleID) {
  const std::string lower = asciiLowercase(bundleID);
  return lower.starts_with("com.apple.") || matchesAnyPattern(bundleID) || matchesLinuxPattern(bundleID);
}

std::string systemFolder() {
  return PathForm::canonical(SystemPaths::system("/System").string()) + "/";
}

std::optional<std::string> protection(const InstalledApp& app) {
  return protection(app, systemFolder());
}

std::optional<std::string> protection(const InstalledApp& app, const std::string& system) {
  if (Guard::deletionLocation(app.path).starts_with(system))
    return tr(otherDesktopOnly("part of macOS"));
  if (app.bundleID) {
    const std::string& id = *app.bundleID;
    const bool vendorRemovable = std::any_of(appleRemovable.begin(), appleRemovable.end(),
                                             [&](std::string_view prefix) { return id.starts_with(prefix); });
    if (id.starts_with("com.apple.") && !vendorRemovable) return tr(otherDesktopOnly("part of macOS"));
    const std::string lower = asciiLowercase(id);
    if (lower.starts_with("dev.ostrel")) return tr("this is Ostrel");
    if (matchesAnyPattern(id)) return protectedText();
  }
  const std::string name = UnicodeText::lowercased(app.name);
  for (const std::string_view word : protectedNameWords) {
    if (name.find(word) != std::string::npos) return protectedText();
  }
  if (app.source != AppSource::bundle) return linuxProtection(app);
  return std::nullopt;
}

std::string normalized(std::string_view text) {
  return UnicodeText::lettersMarksDigits(text);
}

std::vector<InstalledApp> find(std::string_view query, const std::vector<InstalledApp>& apps) {
  std::string_view shortened = query;
  if (shortened.ends_with(".app")) shortened.remove_suffix(4);
  const std::string wanted = UnicodeText::lowercased(shortened);
  std::vector<InstalledApp> exact;
  for (const InstalledApp& app : apps) {
    if (UnicodeText::lowercased(app.name) == wanted ||
        (app.bundleID && UnicodeText::lowercased(*app.bundleID) == wanted) || app.path == query) {
      exact.push_back(app);
    }
  }
  if (!exact.empty()) return exact;
  const std::string key = normalized(shortened);
  if (key.empty()) return {};
  std::vector<InstalledApp> found;
  for (const InstalledApp& app : apps) {
    if (normalized(app.name).find(key) != std::string::npos) found.push_back(app);
  }
  return found;
}

}  // namespace ostrel::AppUninstaller
