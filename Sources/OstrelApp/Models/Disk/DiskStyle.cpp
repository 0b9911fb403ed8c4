/*
 * Gives a cleaning category its fixed look through two separate switches that keep no state, so a
 * new category needs a case in both.
 */
#include "OstrelApp/Models/Disk/DiskStyle.h"

namespace ostrel::DiskStyle {

// With no default label, a compiler that warns about unhandled enumerators can point out a
// category missing here.
Rgba tint(CleanCategory category) {
  switch (category) {
    case CleanCategory::aiSessions:
      return {0.62, 0.42, 1.0, 1};
    case CleanCategory::agentWorktrees:
      return {0.45, 0.72, 1.0, 1};
    case CleanCategory::aiModels:
      return {0.95, 0.42, 0.75, 1};
    case CleanCategory::aiCaches:
      return {0.45, 0.5, 1.0, 1};
    case CleanCategory::devCaches:
      return {1.0, 0.62, 0.25, 1};
    case CleanCategory::xcode:
      return {0.25, 0.62, 1.0, 1};
    case CleanCategory::projects:
      return {0.3, 0.8, 0.6, 1};
    case CleanCategory::browsers:
      return {0.25, 0.78, 0.9, 1};
    case CleanCategory::system:
      return {0.6, 0.65, 0.75, 1};
  }
  // Reached only by a value no case lists; without this return, control would run off the end,
  // which is undefined behaviour. It repeats the system colour.
  return {0.6, 0.65, 0.75, 1};
}

std::string symbol(CleanCategory category) {
  switch (category) {
    case CleanCategory::aiSessions:
      return "bubble.left.and.text.bubble.right.fill";
    case CleanCategory::agentWorktrees:
      return "arrow.triangle.branch";
    case CleanCategory::aiModels:
      return "cpu.fill";
    case CleanCategory::aiCaches:
      return "sparkles";
    case CleanCategory::devCaches:
      return "hammer.fill";
    case CleanCategory::xcode:
      return "swift";
    case CleanCategory::projects:
      return "folder.fill";
    case CleanCategory::browsers:
      return "globe";
    case CleanCategory::system:
      return "gearshape.fill";
  }
  // An unlisted value gets the system symbol, matching the fallback in tint.
  return "gearshape.fill";
}

}  // namespace ostrel::DiskStyle
