/*
 * Decides whether a removal goes to the Trash and converts removal modes to and from their raw
 * text.
 */
#include "CleanKit/Removal/RemovalMode.h"

namespace ostrel {

bool trashes(RemovalMode mode, Safety safety) {
  switch (mode) {
    case RemovalMode::automatic:
      return safety != Safety::safe;
    case RemovalMode::trash:
      return true;
    case RemovalMode::permanent:
      return false;
  }
  // Reached only by a value outside the enum; the Trash is the outcome that can be undone.
  return true;
}

std::string_view rawValue(RemovalMode mode) {
  switch (mode) {
    case RemovalMode::automatic:
      return "auto";
    case RemovalMode::trash:
      return "trash";
    case RemovalMode::permanent:
      return "permanent";
  }
  return "auto";
}

std::optional<RemovalMode> removalMode(std::string_view raw) {
  for (const RemovalMode mode : {RemovalMode::automatic, RemovalMode::trash, RemovalMode::permanent}) {
    // An exact comparison: "Auto" or an empty text matches no mode.
    if (rawValue(mode) == raw) return mode;
  }
  return std::nullopt;
}

}  // namespace ostrel
