#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Reads one environment variable; empty when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The process environment, read at the moment of the call.
std::optional<std::string> processEnvironment(const char* name);

// The user's preferred interface languages, most preferred first, as a Linux session expresses them:
// every non-empty entry of LANGUAGE (a colon-separated list such as "zh_CN:en"), then the locale that
// governs messages, which is the first non-empty of LC_ALL, LC_MESSAGES and LANG (only that one, as the
// C library decides: LC_ALL=C with LANG=zh_CN.UTF-8 means messages in "C"). Entries are returned as
// written ("zh_CN.UTF-8", "C"); telling a language from them is the caller's business. Read anew on
// every call, so a changed environment is seen at once.
std::vector<std::string> preferredLanguages(const EnvironmentReader& environment = processEnvironment);

}  // namespace ostrel
