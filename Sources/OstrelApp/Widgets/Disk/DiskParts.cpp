#include "OstrelApp/Widgets/Disk/DiskParts.h"

#include "OstrelApp/Models/Disk/DiskStyle.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Views/ViewParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace ostrel::DiskParts {

PillButton* pill(const std::string& title) {
  return new PillButton(Paint::text(title), false, DiskStyle::actionBlue);
}

QWidget* symbolLine(const std::string& symbol, const std::string& text, Rgba color, QLabel** label) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(ViewParts::symbol(symbol, 14, color));
  QLabel* words = ViewParts::label(text, 13, color, QFont::Normal, true);
  row->addWidget(words, 1);
  if (label != nullptr) *label = words;
  return line;
}

void styleScrolling(QScrollArea& area, QWidget* content) {
  area.setWidgetResizable(true);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area.setWidget(content);
  WindowPage::styleScrolling(area);
}

}  // namespace ostrel::DiskParts
