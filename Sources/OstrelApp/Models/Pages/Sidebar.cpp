/*
 * Builds the sidebar's rows from one set of inputs: the open page, the readings and the disk and
 * agent results. The list is made in display order, and the sub-rows of Disk Cleanup or
 * diagnostics appear only while a page of that kind is open. Page rows share one builder, which
 * settles selection and shortcut. Missing inputs leave the trailing text empty and the badge at 0.
 * The settings row is built apart from the list.
 */
#include "OstrelApp/Models/Pages/Sidebar.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Agents/AgentStyle.h"
#include "OstrelApp/Models/Disk/DiskStyle.h"
#include "OstrelApp/Models/Formatting/TemperatureText.h"
#include "OstrelL10n/L10n.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ostrel::Sidebar {
namespace {

// Without an explicit selected value, a row is selected when its page equals the open one, payload
// included: with a disk category open, that category's row is selected and Smart Scan is not.
Item row(const Inputs& inputs, MainPage page, std::string title, const char* symbolName, Rgba color,
         std::optional<std::string> trailing = std::nullopt, int badge = 0, bool indent = false,
         std::optional<bool> selected = std::nullopt) {
  Item item;
  item.title = std::move(title);
  item.symbol = symbolName;
  item.color = color;
  item.trailing = std::move(trailing);
  item.badge = badge;
  item.indent = indent;
  item.selected = selected.value_or(inputs.page == page);
  // Reads page, so it must come before page is moved into the item.
  item.shortcut = shortcut(page, inputs.browserApp);
  item.page = std::move(page);
  return item;
}

Item header(const std::string& title) {
  Item item;
  item.header = true;
  item.title = headerText(title, L10n::current());
  return item;
}

std::optional<std::string> overviewTrailing(const Inputs& inputs) {
  if (!inputs.snapshot) return std::nullopt;
  return tempText(inputs.snapshot->maximumKnownTemperature(), inputs.fahrenheit);
}

// The fastest fan, truncated toward zero; a speed that is not finite or beyond the 64-bit range
// shows no figure.
std::optional<std::string> fansTrailing(const Inputs& inputs) {
  if (!inputs.snapshot || inputs.snapshot->fans.empty()) return std::nullopt;
  double fastest = inputs.snapshot->fans.front().rpm;
  for (const auto& fan : inputs.snapshot->fans) fastest = std::max(fastest, fan.rpm);
  // Casting a double that a 64-bit integer cannot hold is undefined; 9.2e18 lies just under the
  // limit of 2^63, about 9.223e18. A speed of 1234.9 passes and shows as 1234.
  if (!std::isfinite(fastest) || std::fabs(fastest) >= 9.2e18) return std::nullopt;
  return tr("%1$@ rpm", std::to_string(static_cast<long long>(fastest)));
}

}  // namespace

// A key belongs to one exact page: a disk category, an agents area or a browser other than
// browserApp gets none.
std::optional<char> shortcut(const MainPage& page, const std::string& browserApp) {
  if (page == MainPage::overview()) return '1';
  if (page == MainPage::sensors()) return '2';
  if (page == MainPage::fans()) return '3';
  if (page == MainPage::browser(browserApp)) return '4';
  if (page == MainPage::disk(DiskPage::home())) return '5';
  if (page == MainPage::agents(SidebarEntry::home())) return '6';
  if (page == MainPage::settings()) return ',';
  return std::nullopt;
}

std::optional<std::string> memoryTrailing(const Inputs& inputs) {
  if (!inputs.snapshot || !inputs.memory) return std::nullopt;
  // A total of 0 counts as 1, which avoids a division by zero. With 4 GB used of 16 the share is
  // 25 and the text "25%".
  double share = static_cast<double>(inputs.memory->used) /
                 static_cast<double>(std::max<std::uint64_t>(inputs.memory->total, 1)) * 100;
  return fmt::sprintf("%.0f%%", share);
}

std::string headerText(const std::string& title, Language language) {
  // The conversion below works byte by byte, which cannot capitalise multi-byte letters, so titles
  // in other languages are returned as they are.
  if (language != Language::english) return title;
  std::string upper = title;
  // The unsigned char parameter matters: toupper is undefined for a negative char value other than
  // EOF.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper;
}

std::vector<Item> items(const Inputs& inputs) {
  using Kind = MainPage::Kind;
  std::vector<Item> list;
  list.push_back(row(inputs, MainPage::overview(), tr("Overview"), "gauge.with.dots.needle.67percent",
                     Palette::orange, overviewTrailing(inputs)));
  list.push_back(row(inputs, MainPage::sensors(), tr("Sensors"), "thermometer.medium", Palette::red));
  list.push_back(row(inputs, MainPage::fans(), tr("Fans"), "fan.fill", Palette::blue, fansTrailing(inputs)));
  list.push_back(header(tr("Memory")));
  list.push_back(row(inputs, MainPage::memory(), tr("Memory usage"), "memorychip.fill", Palette::green,
                     memoryTrailing(inputs)));
  list.push_back(row(inputs, MainPage::browser(inputs.browserApp), tr("Browser pages"), "rectangle.stack.fill",
                     Palette::teal));
  list.push_back(header(tr("Disk Cleanup")));
  std::optional<std::string> total;
  if (inputs.disk) total = ByteFormat::string(inputs.disk->totalBytes);
  list.push_back(
      row(inputs, MainPage::disk(DiskPage::home()), tr("Smart Scan"), "sparkles", Palette::pink, total));
  if (inputs.page.kind == Kind::disk) {
    list.push_back(row(inputs, MainPage::disk(DiskPage::overview()), tr("Where the space is"),
                       "chart.pie.fill", Palette::teal, std::nullopt, 0, true));
    if (inputs.disk) {
      // Rows follow the order of allCleanCategories, and categories absent from the results are
      // skipped.
      for (auto category : allCleanCategories) {
        auto found = inputs.disk->categories.find(category);
        if (found == inputs.disk->categories.end()) continue;
        // A category of 0 bytes keeps its row as long as it has items; a negative count with items
        // is shown as 0 bytes.
        if (found->second.bytes <= 0 && !found->second.hasItems) continue;
        list.push_back(row(inputs, MainPage::disk(DiskPage::of(category)), title(category),
                           DiskStyle::symbol(category).c_str(), DiskStyle::tint(category),
                           ByteFormat::string(std::max<std::int64_t>(found->second.bytes, 0)), 0, true));
      }
    }
  }
  // The row carries the open tab: on the duplicates tab it stands for that tab, and from another
  // kind of page it leads to browse. It is therefore selected on every Space Lens tab.
  MainPage spacePage = inputs.page.kind == Kind::space ? inputs.page : MainPage::space(SpaceTab::browse);
  list.push_back(row(inputs, spacePage, tr("Space Lens"), "square.grid.3x3.topleft.filled", Palette::cyan,
                     std::nullopt, 0, false, inputs.page.kind == Kind::space));
  // As with Space Lens, an open leftovers tab stays the row's page; otherwise the row leads to the
  // installed tab.
  MainPage appsPage = inputs.page.kind == Kind::apps ? inputs.page : MainPage::apps(AppsTab::installed);
  list.push_back(row(inputs, appsPage, tr("Uninstall apps"), "square.grid.2x2.fill", Palette::indigo,
                     std::nullopt, 0, false, inputs.page.kind == Kind::apps));
  list.push_back(header(tr("AI Agent Diagnostics")));
  list.push_back(row(inputs, MainPage::agents(SidebarEntry::home()), tr("Smart Check"), "stethoscope",
                     Palette::purple, std::nullopt, inputs.agents ? inputs.agents->problemCount : 0));
  if (inputs.page.kind == Kind::agents) {
    for (auto area : allAreas) {
      // Areas are listed even without a report or a recorded problem; their badge is then 0.
      int badge = 0;
      if (inputs.agents) {
        auto found = inputs.agents->problemsByArea.find(area);
        if (found != inputs.agents->problemsByArea.end()) badge = found->second;
      }
      list.push_back(row(inputs, MainPage::agents(SidebarEntry::of(area)), AgentStyle::title(area),
                         AgentStyle::symbol(area), AgentStyle::tint(area), std::nullopt, badge, true));
    }
  }
  return list;
}

// Not part of the items list, so a caller has to place it separately; its shortcut is the comma.
Item settingsRow(const Inputs& inputs) {
  return row(inputs, MainPage::settings(), tr("Settings"), "gearshape.fill", Palette::gray);
}

}  // namespace ostrel::Sidebar
