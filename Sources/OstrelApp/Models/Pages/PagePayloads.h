#pragma once

// The sub-page values carried by MainPage: the page inside Disk Cleanup, the diagnostics entry,
// the apps tab and the Space Lens tab. Each is a plain value compared by case and payload; the
// factories leave unused payload fields at their defaults so that defaulted equality holds.

#include "CleanKit/Model/CleanCategory.h"
#include "AgentDoctor/Report/Area.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ostrel {

struct DiskPage {
  enum class Kind { category, home, overview };
  Kind kind = Kind::home;
  CleanCategory category = CleanCategory::aiSessions;  // meaningful only for Kind::category

  static DiskPage home() { return {Kind::home, CleanCategory::aiSessions}; }
  static DiskPage overview() { return {Kind::overview, CleanCategory::aiSessions}; }
  static DiskPage of(CleanCategory c) { return {Kind::category, c}; }
  // "home", "overview" or the raw value of a category this system has a page for (`categories`);
  // nothing for anything else.
  static std::optional<DiskPage> parse(std::string_view argument);
  // The cleaning categories with a page on this system, in their order: all of them below a system
  // root laid out as the other desktop's, on Linux all but Xcode's (whose folders are not there).
  static std::vector<CleanCategory> categories();
  bool operator==(const DiskPage&) const = default;
};

struct SidebarEntry {
  enum class Kind { home, area };
  Kind kind = Kind::home;
  Area area = Area::hooks;  // meaningful only for Kind::area

  static SidebarEntry home() { return {Kind::home, Area::hooks}; }
  static SidebarEntry of(Area a) { return {Kind::area, a}; }
  bool operator==(const SidebarEntry&) const = default;
};

enum class AppsTab { installed, leftovers };
enum class SpaceTab { browse, large, duplicates };

}  // namespace ostrel
