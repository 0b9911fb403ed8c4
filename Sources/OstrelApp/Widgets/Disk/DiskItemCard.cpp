/*
 * Shows one cleanable item as a card that keeps no selection or opening state of its own. A click
 * is passed on, the tick to the disk model and the opening to the toggleOpen callback, and the
 * card looks different only once its owner calls set() again with the item and the expanded flag.
 * The card does not subscribe to the model, so the owner must call set() after each change that
 * concerns it. The detail widget exists only while the card is open.
 */
#include "OstrelApp/Widgets/Disk/DiskItemCard.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Disk/DiskItemRules.h"
#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Disk/DiskItemDetail.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace ostrel {

DiskItemCard::DiskItemCard(PageModels& models, std::function<void(const std::string&)> toggleOpen,
                           QWidget* parent)
    : GlassPanel(14, false, parent),
      models_(models),
      model_(models.disk()),
      toggleOpen_(std::move(toggleOpen)) {
  setObjectName("itemCard");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(14, 14, 14, 14);
  column_->setSpacing(10);
  mainRow_ = new QWidget;
  auto* row = new QHBoxLayout(mainRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  tick_ = ViewParts::iconButton("circle", 20, Palette::whiteAt(0.5), "");
  tick_->setObjectName("itemTick");
  tick_->setFixedSize(28, 28);
  // Reads item_ at the time of the click, so the handler stays right when set() gives the card a
  // newer item.
  connect(tick_, &QToolButton::clicked, this, [this] { model_.toggle(item_); });
  row->addWidget(tick_);

  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(6);
  title_ = ViewParts::label("", 14, Palette::white, QFont::Medium);
  titleLine->addWidget(title_);
  badge_ = new QLabel;
  titleLine->addWidget(badge_);
  titleLine->addStretch(1);
  text->addLayout(titleLine);
  detailLine_ = new ElidedLabel(Qt::ElideMiddle);
  text->addWidget(detailLine_);
  row->addLayout(text, 1);

  size_ = ViewParts::label("", 15, Palette::whiteAt(0.9), QFont::DemiBold);
  size_->setObjectName("itemSize");
  row->addWidget(size_);
  chevron_ = ViewParts::iconButton("chevron.right", 12, Palette::whiteAt(0.6), "");
  chevron_->setObjectName("itemChevron");
  chevron_->setFixedSize(28, 28);
  connect(chevron_, &QToolButton::clicked, this, [this] { toggleOpen_(item_.id); });
  row->addWidget(chevron_);
  column_->addWidget(mainRow_);
}

// Copies the item first, because the click handlers and the menu work from item_ after this call
// has returned. Ticked state, cleaning state and shown size are asked of the model here, so the
// same item can look different from one call to the next.
void DiskItemCard::set(const CleanItem& item, bool expanded) {
  item_ = item;
  const bool ticked = model_.selected().contains(item.id);
  setHighlighted(ticked);
  tick_->setIcon(Paint::symbolIcon(ticked ? "checkmark.circle.fill" : "circle", 20,
                                   Paint::color(DiskItemRules::tickColor(item, ticked)), 2.0));
  // Locked during a cleanup, so the selection can't be changed from here while it is being worked
  // on.
  tick_->setEnabled(item.cleanable() && !model_.cleaning());
  // The ostrel:: prefix is needed: inside a QObject class a plain tr would find QObject::tr first.
  tick_->setAccessibleName(Paint::text(ostrel::tr("Select %1$@", item.title)));
  tick_->setAccessibleDescription(Paint::text(ticked ? ostrel::tr("Selected") : ostrel::tr("Not selected")));

  title_->setText(Paint::text(item.title));
  title_->setToolTip(Paint::text(item.title));
  const auto badge = DiskItemRules::badge(item);
  const QColor color = Paint::color(badge.color);
  badge_->setText(Paint::text(badge.text));
  // The badge's colour is used twice, solid for the text and at 18 percent for the background:
  // #ff8000 gives the text #ff8000 on rgba(255,128,0,0.18).
  badge_->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,0.18); border-radius: 7px;"
                                       " padding: 1px 6px; font-size: 10px; font-weight: 600;")
                            .arg(color.name())
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue()));
  const auto line = DiskItemRules::detailLine(item, currentDate());
  detailLine_->setText(Paint::text(line.text));
  ViewParts::setLabelStyle(*detailLine_, 11, line.blocked ? Palette::orange : Palette::whiteAt(0.55));
  size_->setText(Paint::text(ByteFormat::string(DiskItemRules::shownBytes(model_, item))));

  chevron_->setIcon(
      Paint::symbolIcon("chevron.right", 12, Paint::color(Palette::whiteAt(0.6)), 2.0, expanded ? 90 : 0));
  chevron_->setAccessibleName(Paint::text(ostrel::tr("Details for %1$@", item.title)));
  chevron_->setAccessibleDescription(
      Paint::text(expanded ? ostrel::tr("Expanded") : ostrel::tr("Collapsed")));

  // The detail's own constructor fills it from the item, so a new one needs no set(). An open card
  // that stays open keeps its detail widget and just passes the item on.
  if (expanded && !detail_) {
    detail_ = new DiskItemDetail(models_, item);
    column_->addWidget(detail_);
  } else if (!expanded && detail_) {
    column_->removeWidget(detail_);
    // Deletion waits for the event loop, as this call may have been set off by a button inside the
    // detail. The pointer is cleared at once, since expanded() reads it.
    detail_->deleteLater();
    detail_ = nullptr;
  } else if (detail_) {
    detail_->set(item);
  }
}

// Opens or closes on a left press within the main row. The tick and chevron are buttons and take
// their own presses, so these don't arrive here. A press at (5, 5) falls in the 14-pixel margin
// and goes to the base class, as does one on the opened detail.
void DiskItemCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && mainRow_->geometry().contains(event->position().toPoint())) {
    toggleOpen_(item_.id);
    return;
  }
  GlassPanel::mousePressEvent(event);
}

void DiskItemCard::contextMenuEvent(QContextMenuEvent* event) {
  // exec() returns only after the menu has closed, so the menu can be deleted at the end of this
  // function.
  std::unique_ptr<QMenu> shown(menu());
  shown->exec(event->globalPos());
}

// The menu has no parent, so nothing but the caller deletes it. Whether "Show in Finder" is
// enabled is settled now, while both actions read item_ when they are triggered.
QMenu* DiskItemCard::menu() {
  auto* menu = new QMenu;
  QAction* reveal = menu->addAction(Paint::text(ostrel::tr("Show in Finder")));
  reveal->setEnabled(!item_.paths.empty());
  connect(reveal, &QAction::triggered, this, [this] { model_.reveal(item_); });
  QAction* copy = menu->addAction(Paint::text(ostrel::tr("Copy ID")));
  connect(copy, &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(Paint::text(item_.id), QClipboard::Clipboard); });
  return menu;
}

}  // namespace ostrel
