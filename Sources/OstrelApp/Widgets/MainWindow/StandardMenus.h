#pragma once

#include <functional>

class QMainWindow;
class QMenu;

namespace ostrel {

// The main window's menu bar: the application menu (menu-bar mode: Open Console, Hide Ostrel,
// Quit Ostrel; window-only mode: an empty place), then Edit, View and Window. install() may run
// any number of times: it replaces its own menus and re-translates the application menu.
namespace StandardMenus {

// Menu-bar mode: the application menu's "Open Console" action. Without it (window-only mode)
// the application menu is an empty place.
void setApplicationMenu(std::function<void()> openConsole);
void install(QMainWindow& window);

}  // namespace StandardMenus
}  // namespace ostrel
