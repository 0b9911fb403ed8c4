#pragma once

#include "CleanKit/Browser/Duplicate.h"
#include "CleanKit/Browser/EndpointLookup.h"
#include "CleanKit/Browser/Report.h"
#include "CleanKit/Browser/Tab.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::ChromeInspector {

// Why the flow gave its own hint, kept beside the hint's text so that the hint can be said again
// in the language in force (ChromeInspector::hintText).
struct HintReason {
  enum class Kind {
    none,         // no sentence of its own: only the automation message, when `unlisted`
    stopped,      // the user stopped the check
    interval,     // the measuring interval was refused
    noEndpoint,   // no DevTools endpoint: the install hint for Google Chrome, else the port hint
    failedRound,  // a measuring round did not answer (for Google Chrome: chrome-aide not connected)
  };
  Kind kind = Kind::none;
  bool unlisted = false;  // the tab list could not be read either: the automation message follows
  // With noEndpoint: the port the browser names is held by another user's program.
  std::optional<std::uint16_t> heldByOtherUser = std::nullopt;
  // With noEndpoint: a browser started with remote debugging runs all the same (EndpointLookup);
  // with `otherHome`, `home` is the home folder Ostrel works on and `otherHomePort` the port the
  // other home's browser was given.
  DebuggingUnreached debugging = DebuggingUnreached::no;
  std::string home = {};
  std::optional<std::uint16_t> otherHomePort = std::nullopt;

  bool operator==(const HintReason&) const = default;
};

// What a page diagnosis returns: which path answered and what it found.
struct Diagnosis {
  enum class Mode {
    devtools,     // pages were measured (over DevTools or by the sibling tool)
    tabs,         // only the tab list is known
    unavailable,  // nothing could be read, or the check was stopped
  };

  Diagnosis() = default;
  Diagnosis(std::string app, Mode mode, std::optional<Report> report = std::nullopt,
            std::optional<std::vector<Tab>> tabs = std::nullopt, std::vector<Duplicate> duplicates = {},
            std::optional<std::string> hiddenText = std::nullopt,
            std::optional<std::string> gap = std::nullopt, std::optional<std::string> hint = std::nullopt)
      : app(std::move(app)),
        mode(mode),
        report(std::move(report)),
        tabs(std::move(tabs)),
        duplicates(std::move(duplicates)),
        hiddenText(std::move(hiddenText)),
        gap(std::move(gap)),
        hint(std::move(hint)) {}

  std::string app;  // the browser application name
  Mode mode = Mode::unavailable;
  std::optional<Report> report;           // only in mode devtools
  std::optional<std::vector<Tab>> tabs;   // as listed by scripting or by the sibling tool
  std::vector<Duplicate> duplicates;      // addresses open in more than one tab; empty when unknown
  std::optional<std::string> hiddenText;  // pages in no window and stale records
  std::optional<std::string> gap;         // the pages' JavaScript memory against the browser's
  std::optional<std::string> hint;        // why a better path was not used, and what to do
  // Why the flow gave `hint`, when the hint is the flow's own; none for no hint or one with words
  // from elsewhere (the sibling tool's). Not part of the JSON form.
  std::optional<HintReason> hintReason;

  bool operator==(const Diagnosis&) const = default;

  static std::string rawValue(Mode mode);  // "devtools", "tabs", "unavailable"
  static std::optional<Mode> modeFromRaw(std::string_view text);
};

// "report", "tabs", "hiddenText", "gap" and "hint" are written only when present and may be
// missing; "app", "mode" and "duplicates" (possibly empty) are required.
void to_json(nlohmann::json& json, const Diagnosis& diagnosis);
void from_json(const nlohmann::json& json, Diagnosis& diagnosis);

}  // namespace ostrel::ChromeInspector
