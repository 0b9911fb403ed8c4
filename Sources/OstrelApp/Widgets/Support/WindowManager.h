#pragma once

class QWidget;

namespace ostrel {

// What the application asks of the desktop's window manager for its windows.
namespace WindowManager {

// Brings a top-level window to the user, wherever it was: shown, restored when minimised, moved
// to the workspace the user is on, raised and given the focus. On X with a window manager that
// speaks EWMH, the window it already manages (shown or minimised) is moved with _NET_WM_DESKTOP
// and activated with _NET_ACTIVE_WINDOW, stamped with the X server's time now (the user's request
// may have come through another process, a second launch, whose time Qt does not know); a window
// it does not manage yet is mapped on the current workspace and activated by Qt once mapped.
void bringToUser(QWidget& window);

}  // namespace WindowManager
}  // namespace ostrel
