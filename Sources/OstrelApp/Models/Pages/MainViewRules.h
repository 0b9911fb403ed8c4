#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Pages/MainPage.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// The main view's decisions: the backdrop's glow and tint, page transitions and the cleanup notice.
namespace MainViewRules {

// Overview, Disk Cleanup home and the diagnostics home glow.
bool glow(const MainPage& page);

struct AgentCounts {
  int errors = 0;
  int warnings = 0;
};

// Disk pages: violet-blue; agents pages: by the report (none: violet, errors: red, warnings:
// orange, else green); every other page by the hottest known sensor in °C (none: secondary,
// ≥85 red, ≥65 orange, else green, each at 0.8).
Rgba tint(const MainPage& page, std::optional<double> hottestKnown, std::optional<AgentCounts> agentsReport);

// The window's backdrop as it is drawn: the glow, and the tint, which shows only in the glow.
// Without a glow the tint is left clear, so that a sensor crossing a band changes nothing of it
// and nothing is painted again.
struct Backdrop {
  bool glow = false;
  Rgba tint;
  bool operator==(const Backdrop&) const = default;
};
Backdrop backdrop(const MainPage& page, std::optional<double> hottestKnown);

// How a page comes in when the page changes: not at all (sensors, fans, settings), fading, or
// sliding in from the trailing edge while fading (a disk category and an agents area).
enum class PageTransition { none, opacity, slide };
PageTransition transition(const MainPage& page);
// Page changes animate ease-in-out over 0.25 s, or not at all with reduce motion.
int pageAnimationMs(bool reduceMotion);

// The window's title: "Ostrel", or "Ostrel — <home>" when the home shown is not the login's own (a
// demo home, one another user's process looks at), so that two windows tell which is which.
// Homes are compared as written, a trailing slash aside.
std::string windowTitle(const std::filesystem::path& home, const std::filesystem::path& loginHome);

struct DiskFacts {
  bool scopeNeedsRefresh = false;  // DiskModel.scopeNeedsRefresh for the page's category
  bool resultsNeedRefresh = false;
  bool languageStale = false;
};

// The notice's message on Disk Cleanup home and category pages; nothing elsewhere (the
// space overview included) or when the results are current.
std::optional<std::string> cleanupNotice(const MainPage& page, const DiskFacts& facts);

}  // namespace MainViewRules
}  // namespace ostrel
