/*
 * Answers the main view's questions about a page: whether its backdrop glows and in which colour,
 * how it comes in, which cleanup notice it carries and how the window is titled. The functions
 * work from their arguments and store nothing. The backdrop is built from the glow and tint rules,
 * so a change to either shows there too.
 */
#include "OstrelApp/Models/Pages/MainViewRules.h"

#include "OstrelL10n/L10n.h"

namespace ostrel::MainViewRules {

bool glow(const MainPage& page) {
  return page == MainPage::overview() || page == MainPage::disk(DiskPage::home()) ||
         page == MainPage::agents(SidebarEntry::home());
}

Rgba tint(const MainPage& page, std::optional<double> hottestKnown, std::optional<AgentCounts> agentsReport) {
  if (page.kind == MainPage::Kind::disk) return {0.36, 0.42, 1.0, 1};
  if (page.kind == MainPage::Kind::agents) {
    if (!agentsReport) return {0.42, 0.36, 1.0, 1};
    if (agentsReport->errors >= 1) return Palette::red;
    if (agentsReport->warnings >= 1) return Palette::orange;
    return Palette::green;
  }
  // Each band includes its lower bound: 85 is red, 84.9 and 65 are orange, 64.9 is green.
  if (!hottestKnown) return Palette::secondary.withAlpha(0.8);
  if (*hottestKnown >= 85) return Palette::red.withAlpha(0.8);
  if (*hottestKnown >= 65) return Palette::orange.withAlpha(0.8);
  return Palette::green.withAlpha(0.8);
}

Backdrop backdrop(const MainPage& page, std::optional<double> hottestKnown) {
  if (!glow(page)) return {false, Palette::clear};
  // No report is passed, so the diagnostics home glows violet here whatever the agents' errors and
  // warnings.
  return {true, tint(page, hottestKnown, std::nullopt)};
}

PageTransition transition(const MainPage& page) {
  switch (page.kind) {
    case MainPage::Kind::sensors:
    case MainPage::Kind::fans:
    case MainPage::Kind::settings:
      return PageTransition::none;
    case MainPage::Kind::disk:
      return page.diskPage.kind == DiskPage::Kind::category ? PageTransition::slide : PageTransition::opacity;
    case MainPage::Kind::agents:
      return page.agentsEntry.kind == SidebarEntry::Kind::area ? PageTransition::slide : PageTransition::opacity;
    case MainPage::Kind::overview:
    case MainPage::Kind::memory:
    case MainPage::Kind::browser:
    case MainPage::Kind::apps:
    case MainPage::Kind::space:
      return PageTransition::opacity;
  }
  return PageTransition::opacity;
}

int pageAnimationMs(bool reduceMotion) {
  return reduceMotion ? 0 : 250;
}

std::optional<std::string> cleanupNotice(const MainPage& page, const DiskFacts& facts) {
  if (page.kind != MainPage::Kind::disk || page.diskPage.kind == DiskPage::Kind::overview)
    return std::nullopt;
  bool needed = facts.scopeNeedsRefresh || facts.resultsNeedRefresh || facts.languageStale;
  if (!needed) return std::nullopt;
  // Only one message is shown when several flags are set: failed removals outrank a stale
  // language, which outranks a changed scope.
  if (facts.resultsNeedRefresh)
    return tr("Some paths could not be removed. Scan again to refresh the remaining items.");
  if (facts.languageStale) return tr("Scan again to refresh results in the selected language.");
  return tr("Scan scope changed. Scan again to update these results.");
}

std::string windowTitle(const std::filesystem::path& home, const std::filesystem::path& loginHome) {
  // Appending an empty name adds a trailing slash, so "/home/a" and "/home/a/" both normalise to
  // "/home/a/". Only the text is compared; symbolic links are not resolved.
  const auto normal = [](const std::filesystem::path& path) { return (path / "").lexically_normal(); };
  if (home.empty() || normal(home) == normal(loginHome)) return "Ostrel";
  // Normalising keeps a trailing slash, which the loop strips; its size check leaves a root of "/"
  // whole.
  std::string shown = home.lexically_normal().string();
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return "Ostrel \u2014 " + shown;
}

}  // namespace ostrel::MainViewRules
