#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QWidget;

namespace ostrel {

class PageModels;
class PillButton;

// Small pieces the disk and Space Lens pages share.
namespace DiskParts {

// A secondary pill button in the pages' blue.
PillButton* pill(const std::string& title);
// A symbol beside a callout text in one colour (the partial-results line); `text` is the label.
QWidget* symbolLine(const std::string& symbol, const std::string& text, Rgba color, QLabel** label = nullptr);
// The notice of locations a scan could not read: its orange text (`text`, set by the page), the
// line saying that the app reads what the user's account may read, and the button that shows the
// unreadable locations (`locations`, asked when pressed) in the file manager.
QWidget* unreadableNotice(PageModels& models, QLabel** text, std::function<std::vector<std::string>()> locations);
// A scrolling area in the window's look, without a horizontal bar.
void styleScrolling(QScrollArea& area, QWidget* content);

}  // namespace DiskParts
}  // namespace ostrel
