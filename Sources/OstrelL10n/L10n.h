#pragma once

#include "OstrelL10n/Language.h"

#include <array>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Which language is in force. Callable from any thread.
//
// The language is, in this order: the override (set from the user's stored choice), else the
// environment variable OSTREL_LANG when it names a language, else the first of the user's preferred
// languages that names one (LANGUAGE, then the messages locale; see `preferredLanguages`), else
// English. Nothing is cached: every call looks again, so a changed environment counts at once.
namespace L10n {

// The settings key under which the user's choice is stored: "en", "zh-Hans" or "system".
inline constexpr std::string_view defaultsKey = "language";

// Tells a language from a tag or locale name, ignoring case and taking "_" for "-": anything that
// starts with "zh" is Simplified Chinese ("zh_CN.UTF-8", "ZH-Hant", "zh"), anything else that starts
// with "en" is English ("en-GB"); empty for every other text ("fr", "C", "").
std::optional<Language> parse(std::string_view text);

// The language the system asks for, ignoring the override.
Language system();

// The override when set, otherwise `system()`.
Language current();

// Sets the override from a stored preference: exactly "en" or "zh-Hans" select that language; an
// absent preference, "system" and every other text (also "EN" or "zh-hans") clear it, so the system
// decides. Never fails.
void apply(const std::optional<std::string>& preference);

// The process-wide override; empty means the system decides.
std::optional<Language> override();
void setOverride(std::optional<Language> language);

// `english` worded as `tr` words it while `language` is in force, whichever language is in force
// now; nothing in the text is interpreted. For re-wording a text that was made in another language.
std::string textIn(Language language, std::string_view english);

}  // namespace L10n

namespace detail {
// Fills positional placeholders: "%N$@" becomes args[N-1] and "%%" one "%". A placeholder whose
// number is 0 or beyond the arguments given stays in the text as written (never read past `args`);
// any other "%" is copied as it stands.
std::string formatPositional(std::string_view format, std::span<const std::string_view> args);

std::string translateAndFormat(std::string_view english, std::span<const std::string_view> args);
}  // namespace detail

// The one text lookup: `english`, the key, in the language in force. In Simplified Chinese the
// catalogue's translation replaces it when there is one. Otherwise, and always in English, this
// system's English words for the key replace it when it has them (`englishWording`: texts written
// for another desktop), else the text is returned as written. Without arguments nothing in the text
// is interpreted, so "%" and "%%" stay as they are.
std::string tr(std::string_view english);

// Same, then fills the placeholders "%1$@" ... with the arguments, given in the English text's order
// (a translation may use them in another order), and "%%" with "%". Arguments are texts the caller
// has already formatted (numbers, names, paths); extra arguments are ignored, and a placeholder
// beyond the arguments given stays visible as written rather than being filled with anything.
template <class... Args>
requires(sizeof...(Args) > 0 && (std::convertible_to<const Args&, std::string_view> && ...)) std::string
    tr(std::string_view english, const Args&... args) {
  const std::array<std::string_view, sizeof...(Args)> texts{std::string_view(args)...};
  return detail::translateAndFormat(english, texts);
}

// Marks a text that only the other desktop's code paths show (its service manager's approval, its
// notification permissions, its system folders, snapshots and tools) and returns it unchanged. The
// catalogue's check that every text shown here speaks of this system's things reads the mark, so
// every literal of such a text carries it, whether it is looked up at once or kept in a table.
template <class Text>
constexpr Text otherDesktopOnly(Text english) {
  return english;
}

// The one rule for a text that counts something: the singular form when `count` is exactly 1, else
// the plural form (0 and negative counts too), looked up as `tr` looks a text up, then filled with
// the count as "%1$@" and the further texts as "%2$@", "%3$@", ... . Every text with a count goes
// through here, whatever module words it, so each has both forms in the catalogues; Simplified
// Chinese has no plural forms and words both alike. The singular may leave the count out ("End
// leftover process"). A text with two counts nests them: the inner counted phrase is a further text.
std::string trCount(long long count, std::string_view singular, std::string_view plural,
                    const std::vector<std::string>& further = {});

// The items of a list as one text in the language in force: English separates them with ", ",
// Simplified Chinese with the enumeration comma "、". The items are taken as they are.
std::string trList(const std::vector<std::string>& items);

}  // namespace ostrel
