/*
 * Builds page values with their payloads and reads them from the command line's text. Parsing cuts
 * the argument into a page word and an optional sub-page word, then hands the result to the
 * matching factory. An unknown page word gives nothing, while an unknown sub-page word falls back
 * to that page's default or, for browsers, is kept as the name.
 */
#include "OstrelApp/Models/Pages/MainPage.h"

#include "Platform/Browser/BrowserInstall.h"

#include <vector>

namespace ostrel {
namespace {

// Splits at ":" into at most two non-empty pieces: empty pieces are dropped and do not count
// toward the one split, so ":fans" is ["fans"] and "disk::home" is ["disk", ":home"].
std::vector<std::string_view> pieces(std::string_view text) {
  // The pieces are views into the argument, so they are valid only as long as its characters are.
  std::vector<std::string_view> result;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ':') continue;
    if (i > start) result.push_back(text.substr(start, i - start));
    start = i + 1;
    // With "disk:a:b" the loop stops after "disk" with start at 5, and the rest, "a:b", is taken
    // whole below.
    if (result.size() == 1) break;
  }
  // A trailing colon leaves nothing here: "disk:" gives one piece, just as "disk" does.
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

}  // namespace

MainPage MainPage::browser(std::string app) {
  MainPage page = of(Kind::browser);
  page.browserApp = std::move(app);
  return page;
}

MainPage MainPage::disk(DiskPage diskPage) {
  MainPage page = of(Kind::disk);
  page.diskPage = diskPage;
  return page;
}

MainPage MainPage::agents(SidebarEntry entry) {
  MainPage page = of(Kind::agents);
  page.agentsEntry = entry;
  return page;
}

MainPage MainPage::apps(AppsTab tab) {
  MainPage page = of(Kind::apps);
  page.appsTab = tab;
  return page;
}

MainPage MainPage::space(SpaceTab tab) {
  MainPage page = of(Kind::space);
  page.spaceTab = tab;
  return page;
}

std::optional<MainPage> MainPage::parse(std::string_view argument) {
  auto parts = pieces(argument);
  if (parts.empty()) return std::nullopt;
  std::string_view head = parts[0];
  std::optional<std::string_view> sub;
  if (parts.size() > 1) sub = parts[1];

  // These pages take no payload, so a second piece is ignored: "fans:x" is the fans page.
  if (head == "overview") return overview();
  if (head == "sensors") return sensors();
  if (head == "fans") return fans();
  if (head == "settings") return settings();
  if (head == "memory") return memory();
  // A browser's name is read whatever the case of its letters ("pages:chromium").
  if (head == "pages")
    return browser(sub ? BrowserInstall::named(*sub).value_or(std::string(*sub)) : BrowserInstall::preferredApp());
  if (head == "disk") {
    // A category without a page on this system parses to nothing, like a misspelt one, and so
    // opens the home page.
    std::optional<DiskPage> diskPage = sub ? DiskPage::parse(*sub) : std::nullopt;
    return disk(diskPage.value_or(DiskPage::home()));
  }
  if (head == "agents") {
    std::optional<Area> chosen = sub ? ostrel::area(*sub) : std::nullopt;
    return agents(chosen ? SidebarEntry::of(*chosen) : SidebarEntry::home());
  }
  if (head == "apps") return apps(sub && *sub == "leftovers" ? AppsTab::leftovers : AppsTab::installed);
  if (head == "space") {
    if (sub && *sub == "large") return space(SpaceTab::large);
    if (sub && *sub == "duplicates") return space(SpaceTab::duplicates);
    return space(SpaceTab::browse);
  }
  return std::nullopt;
}

}  // namespace ostrel
