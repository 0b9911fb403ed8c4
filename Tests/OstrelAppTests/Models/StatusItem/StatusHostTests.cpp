#include "OstrelApp/Models/StatusItem/StatusHost.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(StatusHost, TellsThePanelByTheWatchersProgramOrItsOtherNames) {
  struct Row {
    const char* program;
    std::vector<std::string> names;
    bool labels;
  };
  const Row rows[] = {
      {"/usr/bin/gnome-shell", {}, true},
      {"", {"org.gnome.Shell"}, true},
      {"/usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service", {}, true},
      {"", {"com.canonical.indicator.application"}, true},
      {"/usr/bin/xfce4-panel", {}, false},
      {"/usr/bin/kded6", {"org.kde.kded6"}, false},
      // The program decides before the names: a panel that also runs a GNOME Shell service stays.
      {"/usr/bin/xfce4-panel", {"org.gnome.Shell"}, false},
      // Not known: taken to draw no labels, so the icon carries the title.
      {"/usr/lib/x86_64-linux-gnu/xfce4/panel/wrapper-2.0", {}, false},
      {"/usr/bin/gnome-shell-extension-prefs", {}, false},
      {"", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    EXPECT_EQ(StatusHost::drawsLabels(row.program, row.names), row.labels);
  }
  EXPECT_EQ(StatusHost::identify("kded5", {})->name, "KDE Plasma");
}

}  // namespace
}  // namespace ostrel
