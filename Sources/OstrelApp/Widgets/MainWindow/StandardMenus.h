#pragma once

#include <functional>

class QMainWindow;
class QMenu;

namespace ostrel {

// The main window's menu bar: the application menu (Open Ostrel, Quit Ostrel; an
// empty place until setApplicationMenu() gave it its action), then Edit, View and Window.
// install() may run any number of times: it replaces its own menus and re-translates them.
namespace StandardMenus {

// The application menu's "Open Ostrel" action; both the menu bar's and the window-only mode
// set it.
void setApplicationMenu(std::function<void()> openWindow);
void install(QMainWindow& window);

}  // namespace StandardMenus
}  // namespace ostrel
