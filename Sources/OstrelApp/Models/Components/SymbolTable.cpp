/*
 * Turns the symbol names used by the views into icon names of the desktop theme, by exact lookup
 * in one constant map. The map is built on first use and only read after that, and the three
 * public functions reach it through the same accessor, so they agree on what it holds. A miss is
 * no error: iconName answers with the fallback icon, and knows tells a caller that the symbol had
 * no entry. Nothing here checks that the theme really has an icon.
 */
#include "OstrelApp/Models/Components/SymbolTable.h"

#include <map>
#include <set>

namespace ostrel::SymbolTable {
namespace {

// Keys and values are views of string literals, which last as long as the program, so the map owns
// no text. An entry made from a temporary string would be left dangling.
const std::map<std::string_view, std::string_view>& table() {
  // A local static is initialised once, on the first call, even when several threads make that
  // call together. A symbol belongs here once, since the map keeps a single entry per key. Several
  // symbols may share an icon, as "cpu" and "cpu.fill" do.
  static const std::map<std::string_view, std::string_view> names{
      {"exclamationmark", "dialog-warning-symbolic"},
      {"checkmark", "object-select-symbolic"},
      {"pause.circle", "media-playback-pause-symbolic"},
      {"wrench.and.screwdriver.fill", "applications-engineering-symbolic"},
      {"xmark.octagon", "dialog-error-symbolic"},
      {"xmark.octagon.fill", "dialog-error-symbolic"},
      {"info.circle", "dialog-information-symbolic"},
      {"checkmark.seal.fill", "emblem-ok-symbolic"},
      {"arrow.right.circle", "go-next-symbolic"},
      {"circle", "radio-symbolic"},
      {"minus.circle", "list-remove-symbolic"},
      {"doc.on.doc", "edit-copy-symbolic"},
      {"ellipsis", "view-more-horizontal-symbolic"},
      {"chevron.down", "pan-down-symbolic"},
      {"arrow.clockwise", "view-refresh-symbolic"},
      {"thermometer.medium", "power-profile-performance-symbolic"},
      {"gauge.with.dots.needle.67percent", "power-profile-balanced-symbolic"},
      {"fan.fill", "weather-windy-symbolic"},
      {"memorychip.fill", "media-flash-symbolic"},
      {"rectangle.stack.fill", "web-browser-symbolic"},
      {"sparkles", "starred-symbolic"},
      {"chart.pie.fill", "drive-harddisk-symbolic"},
      {"square.grid.3x3.topleft.filled", "view-grid-symbolic"},
      {"square.grid.2x2.fill", "view-app-grid-symbolic"},
      {"stethoscope", "emblem-ok-symbolic"},
      {"gearshape.fill", "emblem-system-symbolic"},
      {"gearshape.2", "applications-system-symbolic"},
      {"bubble.left.and.text.bubble.right.fill", "chat-message-new-symbolic"},
      {"arrow.triangle.branch", "media-playlist-shuffle-symbolic"},
      {"cpu.fill", "computer-symbolic"},
      {"cpu", "computer-symbolic"},
      {"hammer.fill", "applications-engineering-symbolic"},
      {"swift", "applications-science-symbolic"},
      {"folder.fill", "folder-symbolic"},
      {"folder", "folder-symbolic"},
      {"doc", "text-x-generic-symbolic"},
      {"globe", "web-browser-symbolic"},
      {"server.rack", "network-server-symbolic"},
      {"puzzlepiece.extension", "application-x-addon-symbolic"},
      {"book.closed", "x-office-document-symbolic"},
      {"menubar.rectangle", "view-paged-symbolic"},
      {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
      {"checkmark.circle.fill", "emblem-ok-symbolic"},
      {"xmark", "window-close-symbolic"},
      {"bolt.fill", "battery-level-100-charged-symbolic"},
      {"trash", "user-trash-symbolic"},
      // The monitoring, fan and settings views.
      {"fan", "weather-windy-symbolic"},
      {"battery.75", "battery-level-70-symbolic"},
      {"battery.100.bolt", "battery-level-90-charging-symbolic"},
      {"eye.slash", "view-conceal-symbolic"},
      {"macwindow", "window-new-symbolic"},
      {"internaldrive", "drive-harddisk-symbolic"},
      {"rectangle.stack", "view-paged-symbolic"},
      {"gearshape", "emblem-system-symbolic"},
      {"power", "system-shutdown-symbolic"},
      {"hourglass", "content-loading-symbolic"},
      {"exclamationmark.triangle", "dialog-warning-symbolic"},
      {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
      {"magnifyingglass", "system-search-symbolic"},
      {"xmark.circle.fill", "edit-clear-symbolic"},
      {"memorychip", "media-flash-symbolic"},
      {"externaldrive", "drive-harddisk-symbolic"},
      {"externaldrive.fill.badge.exclamationmark", "drive-harddisk-symbolic"},
      {"terminal", "utilities-terminal-symbolic"},
      {"app", "application-x-executable-symbolic"},
      {"wind", "weather-windy-symbolic"},
      {"rectangle.connected.to.line.below", "network-wired-symbolic"},
      {"powerplug.fill", "ac-adapter-symbolic"},
      {"waveform.path.ecg", "power-profile-balanced-symbolic"},
      {"bell", "preferences-system-notifications-symbolic"},
      {"bell.badge", "preferences-system-notifications-symbolic"},
      {"bell.slash", "notifications-disabled-symbolic"},
      {"checkmark.circle", "emblem-ok-symbolic"},
      {"chevron.right", "go-next-symbolic"},
      {"internaldrive.fill", "drive-harddisk-symbolic"},
      {"trash.fill", "user-trash-full-symbolic"},
      {"lock.fill", "system-lock-screen-symbolic"},
      {"circle.fill", "media-record-symbolic"},
      {"chevron.left", "go-previous-symbolic"},
  };
  return names;
}

}  // namespace

// The whole name has to match, suffix and letter case included: "fan" and "fan.fill" are separate
// entries, and "Fan" would give the fallback.
std::string iconName(std::string_view symbol) {
  auto found = table().find(symbol);
  // Both branches need one type, so the fallback's character pointer is wrapped in a view; the
  // text is copied once, after the choice.
  return std::string(found == table().end() ? std::string_view(fallback) : found->second);
}

bool knows(std::string_view symbol) {
  return table().count(symbol) != 0;
}

std::vector<std::string> iconNames() {
  // The set starts with the fallback because no entry of the table names it.
  std::set<std::string> names{fallback};
  // The set drops repeats and sorts: "xmark.octagon" and "xmark.octagon.fill" both give
  // "dialog-error-symbolic", which is returned once.
  for (const auto& [symbol, icon] : table()) names.emplace(icon);
  return {names.begin(), names.end()};
}

}  // namespace ostrel::SymbolTable
