#pragma once

#include "OstrelApp/Models/Pages/MainPage.h"

#include <QString>

class QWidget;

namespace ostrel {

class AppModels;

// Builds the view of a page. The pages' own views belong to subsystems that are not part of this
// build yet; until they join, each page is its frame with its title (and the subtitle the main
// view gives Fans and Settings).
namespace PageFactory {
QWidget* make(const MainPage& page, AppModels& models);
QString title(const MainPage& page);
// Whether the view made for `from` can show `to` without being made anew (Space Lens changing its
// tab); when it can, it now shows `to`.
bool follow(QWidget& view, const MainPage& from, const MainPage& to);
}  // namespace PageFactory

}  // namespace ostrel
