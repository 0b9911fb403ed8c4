#pragma once

#include "AgentCore/Time/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// Why a leftover is only named, not proven the application's own: what the uninstall sheet says
// beside it.
enum class NamedBecause {
  nameAlike,  // a name the app goes by (its desktop name, program's file name, window class)
  mayWrite,   // its Flatpak permissions (metadata or an override) let it write there
  appFolder,  // the app's own install folder, which no record of its install lists: what the
              // user keeps in it goes with it
  unlisted,   // in the app's install folder, but not among what the record of its install lists
  kindUnsaid,  // its data (a Flatpak's sandbox folder, an AppImage's portable folders), of an app
               // that says nothing of its kind: it may be a browser's, a messenger's or mail
  holdsPrograms,  // a game launcher's or Wine's data (Steam's, Bottles', Lutris', Heroic's, a Wine
                  // prefix): it holds other programs, their settings and saves
};

// How a leftover stands to its application: one of these.
namespace Evidence {
// The application's own records prove it its own (its identifier names it, its entry starts it, a
// record of its install lists it): a plan takes it.
struct Proven {
  bool operator==(const Proven&) const = default;
};
// Only named, and why: another program's or the user's folder may be so too, so a plan leaves it
// in place unless the user ticks it.
struct Named {
  NamedBecause because = NamedBecause::nameAlike;
  bool operator==(const Named&) const = default;
};
// Personal data (profiles, messages, mail) of a browser, messenger or mail application, which a
// plan leaves in place unless asked otherwise; `named` says why when it is only named, none when it
// is proven.
struct Personal {
  std::optional<NamedBecause> named = std::nullopt;
  bool operator==(const Personal&) const = default;
};
}  // namespace Evidence
using LeftoverEvidence = std::variant<Evidence::Proven, Evidence::Named, Evidence::Personal>;

// One existing file or folder that belongs to an application but lies outside its bundle (or,
// inside OrphanData, to an application that is gone). A home program's own install folder, when
// no record of its install proves it, is one too, at the app's own path.
struct AppLeftover {
  // One of the largest entries of a folder, as measured.
  struct Part {
    std::string path;
    std::int64_t bytes = 0;
    bool operator==(const Part&) const = default;
  };

  std::string path;
  std::int64_t bytes = 0;  // as measured (a folder: its whole tree)
  // The newest modification found in it; none when none could be read.
  std::optional<Date> lastUsed = std::nullopt;
  LeftoverEvidence evidence = Evidence::Proven{};
  // For an app's install folder that is only named: its largest entries, largest first (what the
  // user sees before ticking it); empty otherwise.
  std::vector<Part> parts = {};

  // Proven: what a plan takes unless it is personal.
  bool proven() const { return std::holds_alternative<Evidence::Proven>(evidence); }
  bool personal() const { return std::holds_alternative<Evidence::Personal>(evidence); }
  // Why it is only named (a named leftover, or personal data found by a name); none when proven.
  std::optional<NamedBecause> namedBecause() const;
  // Left in place unless the user ticks it: personal data, and what is only named.
  bool staysUnlessTicked() const { return !proven(); }

  bool operator==(const AppLeftover&) const = default;
};

// Keys "path", "bytes", "lastUsed" (ISO 8601, whole seconds), "evidence" and "parts" (a list of
// {"path", "bytes"}); the last three are left out when absent (proven, no parts) and may be missing
// or null. "evidence" is {"kind": "named", "because": "<reason>"}, {"kind": "personal"} or
// {"kind": "personal", "because": "<reason>"}, the reasons "nameAlike", "mayWrite", "appFolder",
// "unlisted", "kindUnsaid" and "holdsPrograms". Records of earlier versions, with "personal": true, "named": true and "namedBecause"
// ("writtenLater" among its reasons, read as "unlisted") in its place, read as the same standing.
// Decoding throws CleanKitError on a missing required key, a value of the wrong kind or an unknown
// kind or reason.
void to_json(nlohmann::json& json, const AppLeftover& leftover);
void from_json(const nlohmann::json& json, AppLeftover& leftover);

}  // namespace ostrel

// Equal leftovers hash equally (every field counts).
template <>
struct std::hash<ostrel::AppLeftover> {
  std::size_t operator()(const ostrel::AppLeftover& leftover) const noexcept;
};
