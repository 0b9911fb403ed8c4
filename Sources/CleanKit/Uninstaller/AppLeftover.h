#pragma once

#include "AgentCore/Time/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// Why a leftover is only named, not proven the application's own: what the uninstall sheet says
// beside it.
enum class NamedBecause {
  nameAlike,     // a name the app goes by (its desktop name, program's file name, window class)
  mayWrite,      // its Flatpak permissions (metadata or an override) let it write there
  writtenLater,  // written into its install folder after the program was installed
};

// One existing file or folder that belongs to an application but lies outside its bundle (or,
// inside OrphanData, to an application that is gone).
struct AppLeftover {
  std::string path;
  std::int64_t bytes = 0;  // as measured (a folder: its whole tree)
  // The newest modification found in it; none when none could be read.
  std::optional<Date> lastUsed = std::nullopt;
  // True for personal data (profiles, messages, mail) of a browser, messenger or mail
  // application, which a plan leaves in place unless asked otherwise. Leftover discovery sets true
  // or leaves it absent, never false; false and absent both mean "not personal".
  std::optional<bool> personal = std::nullopt;
  // True when nothing of the application's own records names it, only a name it goes by (its
  // desktop name, its program's file name, its window class) does: another program's or the
  // user's folder may be called so too, so a plan leaves it in place unless the user ticks it. Set
  // true or left absent, never false; absent means the application's records prove it its own.
  std::optional<bool> named = std::nullopt;
  // Why it is only named; set beside `named`. Absent on a named leftover means `nameAlike` (the
  // one reason records made before the others knew).
  std::optional<NamedBecause> namedBecause = std::nullopt;

  bool operator==(const AppLeftover&) const = default;
};

// Keys "path", "bytes", "lastUsed" (ISO 8601, whole seconds), "personal", "named" and
// "namedBecause" ("nameAlike", "mayWrite" or "writtenLater"); the last four are left out when
// absent and may be missing or null. Decoding throws CleanKitError on a missing required
// key or a value of the wrong kind.
void to_json(nlohmann::json& json, const AppLeftover& leftover);
void from_json(const nlohmann::json& json, AppLeftover& leftover);

}  // namespace ostrel

// Equal leftovers hash equally (every field counts).
template <>
struct std::hash<ostrel::AppLeftover> {
  std::size_t operator()(const ostrel::AppLeftover& leftover) const noexcept;
};
