// Which tabs to offer for closing, and why.
#include "CleanKit/Browser/ChromeInspector.h"

#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace ostrel::ChromeInspector {
namespace {

std::string pageKey(const std::string& url, const std::string& title) {
  return url + std::string(1, '\0') + title;
}

}  // namespace

std::vector<PageChoice> pageChoices(const std::vector<Tab>& tabs, const std::optional<Report>& report,
                                    bool stale) {
  // A tab named by the target id of a measured page is that page's: the osascript stand-in names
  // its tabs so, which tells copies of one page apart. The other tabs and pages pair by address
  // and title, only where that leaves no doubt.
  std::map<std::string, const Page*> pageById;
  if (report) {
    for (const auto& page : report->pages) pageById.emplace(page.id, &page);
  }
  const auto namedPage = [&](const Tab& tab) -> const Page* {
    if (!tab.browserID) return nullptr;
    const auto found = pageById.find(*tab.browserID);
    return found == pageById.end() ? nullptr : found->second;
  };
  std::map<std::string, std::vector<const Tab*>> byAddress;
  std::map<std::string, int> tabsByKey;
  std::set<const Page*> named;
  for (const auto& tab : tabs) {
    if (!tab.url.empty() && !isInternal(tab.url)) byAddress[tab.url].push_back(&tab);
    if (const Page* page = namedPage(tab)) {
      named.insert(page);
    } else {
      ++tabsByKey[pageKey(tab.url, tab.title)];
    }
  }
  std::map<std::string, std::vector<const Page*>> pagesByKey;
  if (report) {
    for (const auto& page : report->pages) {
      if (!named.contains(&page)) pagesByKey[pageKey(page.url, page.title)].push_back(&page);
    }
  }
  const bool growthCounts = !stale && (!report || report->invalidTimestamp != true);

  std::vector<PageChoice> choices;
  for (const auto& tab : tabs) {
    PageChoice choice{tab, std::nullopt, {}};
    const auto key = pageKey(tab.url, tab.title);
    if (const Page* page = namedPage(tab)) {
      choice.measured = *page;
    } else if (const auto pages = pagesByKey.find(key);
               pages != pagesByKey.end() && pages->second.size() == 1 && tabsByKey[key] == 1) {
      choice.measured = *pages->second.front();
    }

    if (tab.active == false && tab.canSelect() && !isInternal(tab.url)) {
      const auto& group = byAddress[tab.url];
      if (group.size() >= 2) {
        // The copy kept is the first that is, or may be, its window's active tab; else the first.
        const auto kept =
            std::find_if(group.begin(), group.end(), [](const Tab* t) { return t->active != false; });
        const Tab* keptTab = kept != group.end() ? *kept : group.front();
        if (tab.selectionID() != keptTab->selectionID()) {
          choice.reasons.push_back(tr("Another page has the same address; keep the copy you need."));
        }
      }
      if (growthCounts && choice.measured && choice.measured->leak && choice.measured->growth &&
          std::isfinite(choice.measured->growth->seconds) && choice.measured->growth->seconds >= 30.0) {
        choice.reasons.push_back(
            tr("This page grew between two readings. If you no longer need it, consider closing it."));
      }
    }
    choices.push_back(std::move(choice));
  }

  // The list follows the tab strips, so a page is found where the browser shows it; a
  // recommendation is marked on its row, never moved ahead of the others.
  std::stable_sort(choices.begin(), choices.end(), [](const PageChoice& a, const PageChoice& b) {
    if (a.tab.window != b.tab.window) return a.tab.window < b.tab.window;
    return a.tab.index < b.tab.index;
  });
  return choices;
}

}  // namespace ostrel::ChromeInspector
