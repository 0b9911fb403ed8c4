#include "OstrelApp/Widgets/Disk/DiskParts.h"

#include "OstrelApp/Models/Disk/DiskStyle.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ostrel::DiskParts {
namespace {

// The settings link of the Full Disk Access pane; this desktop has none, and the file viewer says
// so by opening nothing.
constexpr const char* fullDiskAccess =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

}  // namespace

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

QWidget* unreadableNotice(PageModels& models, QLabel** text) {
  auto* notice = new QWidget;
  notice->setObjectName("unreadable");
  auto* column = new QVBoxLayout(notice);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  *text = ViewParts::label("", 13, Palette::orange, QFont::Normal, true);
  column->addWidget(*text);
  auto* access = pill(ostrel::tr("Open Full Disk Access"));
  QObject::connect(access, &QAbstractButton::clicked, notice,
                   [&models] { models.fileViewer().open(fullDiskAccess); });
  column->addWidget(access, 0, Qt::AlignLeft);
  return notice;
}

void styleScrolling(QScrollArea& area, QWidget* content) {
  area.setWidgetResizable(true);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area.setWidget(content);
  WindowPage::styleScrolling(area);
}

}  // namespace ostrel::DiskParts
