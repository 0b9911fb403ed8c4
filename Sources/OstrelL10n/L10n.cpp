/*
 * Chooses the language in force and words texts in it. A lookup asks `current`, which takes the
 * override or else works the language out from the environment and the preferred languages, then
 * goes through the catalogues and falls back to the key itself. Placeholders are filled after the
 * lookup, so the translation decides where each argument goes. The override is shared by all
 * threads and guarded by one lock.
 */
#include "OstrelL10n/L10n.h"

#include "OstrelL10n/EnglishWording.h"
#include "OstrelL10n/ZhHans.h"
#include "Platform/PreferredLanguages.h"

#include <mutex>

namespace ostrel {
namespace {

// The override is the module's only mutable state; each single read or write takes the lock.
std::mutex& overrideLock() {
  static std::mutex lock;
  return lock;
}

// The reference is to be used only while `overrideLock` is held; callers copy the value out or in.
std::optional<Language>& overrideSlot() {
  static std::optional<Language> slot;
  return slot;
}

// The result may be `key` itself, so it lives no longer than the caller's text; the public
// functions copy it into a string before returning.
std::string_view localized(Language language, std::string_view key) {
  if (language == Language::simplifiedChinese) {
    if (const auto translation = zhHans().lookup(key)) return *translation;
  }
  return englishWording().lookup(key).value_or(key);
}

std::string_view localized(std::string_view key) {
  return localized(L10n::current(), key);
}

}  // namespace

namespace L10n {

// Only the first two letters decide, and they need no separator after them: "english" counts as
// English too.
std::optional<Language> parse(std::string_view text) {
  std::string tag;
  tag.reserve(text.size());
  for (const char c : text) {
    if (c == '_') {
      tag += '-';
    } else if (c >= 'A' && c <= 'Z') {
      tag += static_cast<char>(c - 'A' + 'a');
    } else {
      tag += c;
    }
  }
  if (tag.starts_with("zh")) return Language::simplifiedChinese;
  if (tag.starts_with("en")) return Language::english;
  return std::nullopt;
}

Language system() {
  if (const auto variable = processEnvironment("OSTREL_LANG")) {
    // A value that names no language, such as "fr", is passed over and the preferred languages are
    // asked.
    if (const auto language = parse(*variable)) return *language;
  }
  for (const auto& tag : preferredLanguages()) {
    if (const auto language = parse(tag)) return *language;
  }
  return Language::english;
}

Language current() {
  // `override` has released the lock by the time `system` runs, so reading the environment does
  // not hold up other threads.
  if (const auto chosen = override()) return *chosen;
  return system();
}

void apply(const std::optional<std::string>& preference) {
  // "system" and unknown texts are not languages, so they clear the override like an absent value.
  setOverride(preference ? languageFromRawValue(*preference) : std::nullopt);
}

std::optional<Language> override() {
  const std::lock_guard guard(overrideLock());
  return overrideSlot();
}

void setOverride(std::optional<Language> language) {
  const std::lock_guard guard(overrideLock());
  overrideSlot() = language;
}

std::string textIn(Language language, std::string_view english) {
  return std::string(localized(language, english));
}

}  // namespace L10n

namespace detail {

// One pass from left to right. Inserted arguments are not scanned again, so a "%1$@" or "%%"
// inside an argument comes out as it is.
std::string formatPositional(std::string_view format, std::span<const std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // "%<number>$@". The number stops growing once it is past the arguments, so a long run of
    // digits cannot overflow; such a placeholder is left as written.
    std::size_t j = i + 1;
    std::size_t number = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
      // With two arguments, "%123$@" stops at 12, which is already out of range, while "%01$@"
      // still gives 1.
      if (number <= args.size()) number = number * 10 + static_cast<std::size_t>(format[j] - '0');
      ++j;
    }
    const bool placeholder = j > i + 1 && j + 1 < format.size() && format[j] == '$' && format[j + 1] == '@';
    if (placeholder && number >= 1 && number <= args.size()) {
      out += args[number - 1];
      i = j + 2;
      continue;
    }
    // Only the "%" is copied here; the digits and signs after it follow as ordinary characters in
    // later rounds.
    out += c;
    ++i;
  }
  return out;
}

std::string translateAndFormat(std::string_view english, std::span<const std::string_view> args) {
  return formatPositional(localized(english), args);
}

}  // namespace detail

std::string tr(std::string_view english) {
  return std::string(localized(english));
}

std::string trCount(long long count, std::string_view singular, std::string_view plural,
                    const std::vector<std::string>& further) {
  const std::string counted = std::to_string(count);
  // These are views into `counted` and `further`, both of which outlive the formatting call.
  std::vector<std::string_view> arguments{counted};
  for (const std::string& text : further) arguments.emplace_back(text);
  return detail::formatPositional(localized(count == 1 ? singular : plural), arguments);
}

std::string trList(const std::vector<std::string>& items) {
  const std::string_view separator = L10n::current() == Language::simplifiedChinese ? "、" : ", ";
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

}  // namespace ostrel
