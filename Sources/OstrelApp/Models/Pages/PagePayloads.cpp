#include "OstrelApp/Models/Pages/PagePayloads.h"

namespace ostrel {

std::optional<DiskPage> DiskPage::parse(std::string_view argument) {
  if (argument == "home") return home();
  if (argument == "overview") return overview();
  if (auto category = pending::cleanCategory(argument)) return of(*category);
  return std::nullopt;
}

}  // namespace ostrel
