#pragma once

namespace ostrel::ScriptingPatience {

// The browser scripting keeps a hung browser from hanging its caller with fixed bounds: a script
// run through osascript (ChromeInspector::osascript) and each answer the stand-ins (osascript,
// open) wait for from the browser's DevTools connection. Those bounds suit a user's machine; a
// run where everything is many times slower (a sanitizer build on a busy machine) can exceed them
// while the browser works. The environment variable OSTREL_SCRIPTING_PATIENCE, in seconds, widens
// every one of them to at least its value, in this process and in the stand-ins it starts:
//
//   OSTREL_SCRIPTING_PATIENCE=180
//
// It never narrows a bound. A value that is not a plain decimal number above 0 and at most an
// hour (3600) is ignored.
inline constexpr const char* variable = "OSTREL_SCRIPTING_PATIENCE";

// `seconds`, or the variable's value when that is larger.
double atLeast(double seconds);

}  // namespace ostrel::ScriptingPatience
