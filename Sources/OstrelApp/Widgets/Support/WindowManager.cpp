/*
 * Qt first restores, shows and raises the window; then its WM_STATE property, read back from the X
 * server, decides who activates it. A window manager that already manages the window and lists
 * _NET_ACTIVE_WINDOW gets client messages, and in each other case Qt's activateWindow() does it.
 */
#include "OstrelApp/Widgets/Support/WindowManager.h"

#include "OstrelApp/Widgets/Support/XDesktop.h"

#include <QWidget>

#include <cstdint>
#include <vector>

namespace ostrel::WindowManager {
namespace {

// ICCCM's WM_STATE: the window manager manages the window, shown or minimised.
constexpr std::uint32_t normalState = 1, iconicState = 3;
// EWMH: a window on every workspace, and a request that comes from an application.
constexpr std::uint32_t everyWorkspace = 0xFFFFFFFF, fromApplication = 1;

}  // namespace

void bringToUser(QWidget& window) {
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  if (!XDesktop::available()) {
    window.activateWindow();
    return;
  }
  const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
  const std::vector<std::uint32_t> state = XDesktop::values(id, XDesktop::atom("WM_STATE"));
  const bool managed = !state.empty() && (state[0] == normalState || state[0] == iconicState);
  if (!managed || !XDesktop::supported("_NET_ACTIVE_WINDOW")) {
    window.activateWindow();
    return;
  }
  const std::vector<std::uint32_t> current = XDesktop::values(XDesktop::root(), XDesktop::atom("_NET_CURRENT_DESKTOP"));
  const std::vector<std::uint32_t> on = XDesktop::values(id, XDesktop::atom("_NET_WM_DESKTOP"));
  // Sent before the activation, so that the window is on the user's workspace when it gets the
  // focus. With the user on workspace 2 and the window on 0, the message carries {2, 1}; a
  // property that cannot be read skips the move.
  if (!current.empty() && !on.empty() && on[0] != everyWorkspace && on[0] != current[0])
    XDesktop::askWindowManager(id, XDesktop::atom("_NET_WM_DESKTOP"), {current[0], fromApplication});
  XDesktop::askWindowManager(id, XDesktop::atom("_NET_ACTIVE_WINDOW"), {fromApplication, XDesktop::serverTime(), 0});
  XDesktop::flush();
}

}  // namespace ostrel::WindowManager
