#pragma once

#include <QIcon>

namespace ostrel::ApplicationIcon {

// The application's own icon, the picture the install puts in the icon theme as "dev.ostrel.app",
// drawn from the same SVG at whatever size is asked: set on the application, the title bars and
// the task list show it, installed or run from a build folder.
QIcon icon();

}  // namespace ostrel::ApplicationIcon
