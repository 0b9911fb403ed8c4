/*
 * Builds small widgets and the scrolling set-up that pages have in common. The widgets come back
 * without a parent, so the caller has to put them into a layout or give them one. Where a page
 * changes a text later, it gets the label through a pointer argument.
 */
#include "OstrelApp/Widgets/Disk/DiskParts.h"

#include "OstrelApp/Models/Disk/DiskHomeRules.h"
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
  // The label belongs to the line, so the caller's pointer lasts only as long as the line does.
  if (label != nullptr) *label = words;
  return line;
}

// `text` is written without a check and must not be null, unlike `label` in symbolLine(). `models`
// is kept by reference and has to outlive the notice.
QWidget* unreadableNotice(PageModels& models, QLabel** text, std::function<std::vector<std::string>()> locations) {
  auto* notice = new QWidget;
  notice->setObjectName("unreadable");
  auto* column = new QVBoxLayout(notice);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  *text = ViewParts::label("", 13, Palette::orange, QFont::Normal, true);
  column->addWidget(*text);
  // There is no privacy setting that lets an app read more: it reads what the user's account may
  // read, so the way on is to see those places and have their owner open them up.
  auto* reads = ViewParts::label(
      ostrel::tr("Ostrel reads only what your user account can read. These locations count once their owner or an "
                 "administrator lets your account read them."),
      11, Palette::secondary, QFont::Normal, true);
  reads->setObjectName("readsWhatYouCanRead");
  column->addWidget(reads);
  auto* show = pill(ostrel::tr("Open Full Disk Access"));
  show->setObjectName("showUnreadable");
  // With the notice as context, the connection ends when the notice is destroyed.
  QObject::connect(show, &QAbstractButton::clicked, notice, [&models, locations = std::move(locations)] {
    models.fileViewer().reveal(DiskHomeRules::locationsToShow(locations()));
  });
  column->addWidget(show, 0, Qt::AlignLeft);
  return notice;
}

void styleScrolling(QScrollArea& area, QWidget* content) {
  // The content follows the area's width, which it needs to do as there is no horizontal bar to
  // reach what sticks out.
  area.setWidgetResizable(true);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The area takes ownership of the content and deletes a widget set earlier.
  area.setWidget(content);
  WindowPage::styleScrolling(area);
}

}  // namespace ostrel::DiskParts
