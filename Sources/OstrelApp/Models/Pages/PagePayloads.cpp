/*
 * Turns a sub-page word into a disk page and lists the categories this system offers; parsing
 * checks against that same list, so a word for a category left out of it gives nothing.
 */
#include "OstrelApp/Models/Pages/PagePayloads.h"

#include "CleanKit/Space/SpaceOverview.h"

#include <algorithm>

namespace ostrel {

std::optional<DiskPage> DiskPage::parse(std::string_view argument) {
  if (argument == "home") return home();
  if (argument == "overview") return overview();
  const auto category = cleanCategory(argument);
  const auto here = categories();
  if (category && std::find(here.begin(), here.end(), *category) != here.end()) return of(*category);
  return std::nullopt;
}

std::vector<CleanCategory> DiskPage::categories() {
  std::vector<CleanCategory> here(allCleanCategories.begin(), allCleanCategories.end());
  // Erases from the local copy, and the remaining categories keep their order.
  if (!SpaceOverview::otherDesktopLayout()) std::erase(here, CleanCategory::xcode);
  return here;
}

}  // namespace ostrel
