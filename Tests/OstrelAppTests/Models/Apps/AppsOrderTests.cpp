#include "OstrelApp/Models/Apps/AppsOrder.h"

#include "OstrelApp/Models/Views/TextSearch.h"
#include "Support/AppsFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace ostrel::testing {
namespace {

// The order as the page promises it, worked out from nothing: the matching apps, largest total
// first, equal totals in list order.
std::vector<std::size_t> orderedAnew(const std::vector<InstalledApp>& apps, const std::string& search) {
  const std::string query = TextSearch::trimmed(search);
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (TextSearch::contains(apps[i].name + " " + apps[i].bundleID.value_or(""), query)) shown.push_back(i);
  std::stable_sort(shown.begin(), shown.end(),
                   [&](std::size_t a, std::size_t b) { return apps[a].totalBytes() > apps[b].totalBytes(); });
  return shown;
}

// A list measured in batches, searched and changed between them, as the page sees it: the order
// kept entry by entry is always the order worked out anew, and a batch of measurements places
// only the apps it measured.
TEST(AppsOrder, MeasurementsTakeTheirPlacesAsIfEverythingWereOrderedAnew) {
  std::mt19937 random(56);
  std::vector<InstalledApp> apps;
  for (int i = 0; i < 120; ++i) {
    // Few distinct sizes, so that equal totals (kept in list order) are common.
    apps.push_back(listedApp((i % 3 == 0 ? "Note " : "Tool ") + std::to_string(i),
                             "org.example.app" + std::to_string(i)));
  }
  AppsOrder order;
  std::string search;
  const std::vector<std::string> searches = {"", "note", "NOTE 1", "tool", "  ", "org.example.app2", "zzz"};
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", search \"" + search + "\"");
    std::size_t measured = 0;
    switch (round % 10) {
      case 3:  // a new search
        search = searches[random() % searches.size()];
        break;
      case 7: {  // an app renamed in place: it may match the search now, or no longer
        auto& app = apps[random() % apps.size()];
        app.name = (random() % 2 ? "Note " : "Tool ") + std::to_string(random() % 1000);
        break;
      }
      case 9:  // an app uninstalled: the list is shorter
        apps.erase(apps.begin() + static_cast<long>(random() % apps.size()));
        break;
      default: {  // a batch of measurements
        const std::size_t batch = 1 + random() % 12;
        for (std::size_t k = 0; k < batch; ++k) {
          auto& app = apps[random() % apps.size()];
          app = measuredApp(app, static_cast<std::int64_t>(1 + random() % 8) * 1000,
                            {{"/home/me/.config/x", static_cast<std::int64_t>(random() % 3) * 500}});
        }
        measured = batch;
      }
    }
    const auto& shown = order.update(apps, search);
    ASSERT_EQ(shown, orderedAnew(apps, search));
    if (round % 10 != 3 && round % 10 != 9 && round > 0) {
      EXPECT_LE(order.lastPlaced(), std::max<std::size_t>(measured, 1)) << "only what changed is placed";
    }
    for (std::size_t i = 0; i < apps.size(); ++i) ASSERT_EQ(order.position(apps[i].path), i);
  }
  EXPECT_EQ(order.position("/Applications/nothing.app"), std::nullopt);
}

TEST(AppsOrder, ABatchThatChangesNothingPlacesNothing) {
  std::vector<InstalledApp> apps = {measuredApp(listedApp("Arc"), 5), measuredApp(listedApp("Zed"), 9)};
  AppsOrder order;
  EXPECT_EQ(order.update(apps, ""), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(order.lastPlaced(), 2u) << "the first update orders everything";
  apps[0] = measuredApp(apps[0], 5);
  EXPECT_EQ(order.update(apps, ""), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(order.lastPlaced(), 0u) << "the same record again";
  apps[0] = measuredApp(apps[0], 10);
  EXPECT_EQ(order.update(apps, ""), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(order.lastPlaced(), 1u);
}

}  // namespace
}  // namespace ostrel::testing
