#pragma once

#include "OstrelApp/Models/Pages/PagePayloads.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// A page of the main window, with its payload. Written by the sidebar, the View menu, the launch
// options and links inside pages; compared by case and payload (two browser pages of different
// browsers differ, two Disk Cleanup home pages are equal).
struct MainPage {
  enum class Kind { overview, sensors, fans, settings, browser, disk, agents, apps, space, memory };
  Kind kind = Kind::overview;
  std::string browserApp;                // Kind::browser
  DiskPage diskPage;                     // Kind::disk
  SidebarEntry agentsEntry;              // Kind::agents
  AppsTab appsTab = AppsTab::installed;  // Kind::apps
  SpaceTab spaceTab = SpaceTab::browse;  // Kind::space

  static MainPage overview() { return of(Kind::overview); }
  static MainPage sensors() { return of(Kind::sensors); }
  static MainPage fans() { return of(Kind::fans); }
  static MainPage settings() { return of(Kind::settings); }
  static MainPage memory() { return of(Kind::memory); }
  static MainPage browser(std::string app);
  static MainPage disk(DiskPage page);
  static MainPage agents(SidebarEntry entry);
  static MainPage apps(AppsTab tab);
  static MainPage space(SpaceTab tab);

  // The command line's textual form: a page word, optionally ":" and a sub-page word (split at
  // the first colon, empty pieces dropped): "fans", "pages:Arc", "disk:projects", "agents:mcp",
  // "apps:leftovers", "space:large"; "pages" alone is the page of the browser this user runs or
  // has installed (BrowserInstall::preferredApp), and a known browser's name is taken in any case
  // ("pages:chromium" is Chromium's, BrowserInstall::named). Nothing when the page word names no
  // page (compared exactly, so "Overview" names none).
  static std::optional<MainPage> parse(std::string_view argument);

  bool operator==(const MainPage&) const = default;

 private:
  static MainPage of(Kind kind) {
    MainPage page;
    page.kind = kind;
    return page;
  }
};

}  // namespace ostrel
