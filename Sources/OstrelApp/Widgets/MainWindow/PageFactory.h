#pragma once

#include "OstrelApp/Models/Pages/MainPage.h"

#include <QString>

class QWidget;

namespace ostrel {

class PageModels;

// Builds the view of a page. The pages whose views belong to subsystems that are not part of this
// build yet show their frame with their title only.
namespace PageFactory {
QWidget* make(const MainPage& page, PageModels& models);
QString title(const MainPage& page);
// Lets a page built for `from` show `to` in place when only its sub-page differs (the Apps page's
// and Space Lens's tab), so that its view state (search, expanded cards, picks, the age filter)
// stays; false when `to` needs a new page.
bool follow(QWidget& page, const MainPage& from, const MainPage& to);
}  // namespace PageFactory

}  // namespace ostrel
