/*
 * Draws one group of leftover data as a card whose look follows from the last state handed in. The
 * constructor builds the summary row once, with empty texts, and passes its taps and clicks on as
 * the signals toggled and selectionToggled. The card does not flip its own selection or expansion:
 * a change shows once setState brings it. That method compares the new state with the stored one
 * and redraws the costlier parts where they differ.
 */
#include "OstrelApp/Widgets/Apps/OrphanCard.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Apps/AppsPageRules.h"
#include "OstrelApp/Widgets/Apps/AppsParts.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/AccessibleValue.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

OrphanCard::OrphanCard(QWidget* parent) : GlassPanel(12, false, parent) {
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(10, 10, 12, 10);
  stack_->setSpacing(8);
  auto* summary = new TapRow;
  summary->setObjectName("summary");
  connect(summary, &TapRow::tapped, this, &OrphanCard::toggled);
  auto* row = new QHBoxLayout(summary);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);

  select_ = new QToolButton;
  select_->setObjectName("select");
  select_->setAutoRaise(true);
  select_->setFixedSize(28, 28);
  select_->setIconSize(QSize(18, 18));
  select_->setCursor(Qt::PointingHandCursor);
  connect(select_, &QToolButton::clicked, this, &OrphanCard::selectionToggled);
  row->addWidget(select_);

  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  id_ = ViewParts::label("", 13, Palette::white, QFont::DemiBold);
  id_->setObjectName("bundleID");
  names->addWidget(id_);
  places_ = ViewParts::label("", 11, Palette::whiteAt(0.55));
  places_->setObjectName("places");
  names->addWidget(places_);
  row->addLayout(names, 1);
  size_ = ViewParts::label("", 13, Palette::white, QFont::DemiBold);
  size_->setObjectName("size");
  row->addWidget(size_);
  chevron_ = new ChevronButton;
  chevron_->setObjectName("chevron");
  connect(chevron_, &QAbstractButton::clicked, this, &OrphanCard::toggled);
  row->addWidget(chevron_);
  stack_->addWidget(summary);
}

void OrphanCard::setState(const State& state) {
  const OrphanData& group = state.group;
  // The first call has nothing to compare with, so it fills everything. A new `now` counts as a
  // change too, since the places line is worked out from it.
  bool groupChanged = !shown_ || !(shown_->group == group) || shown_->now != state.now;
  if (groupChanged) {
    id_->setText(Paint::text(group.bundleID));
    places_->setText(Paint::text(AppsPageRules::placesLine(group, state.now)));
    size_->setText(Paint::text(ByteFormat::string(group.bytes())));
  }
  if (!shown_ || shown_->selected != state.selected) {
    select_->setIcon(state.selected
                         ? Paint::symbolIcon("checkmark.circle.fill", 18, Paint::color(Palette::indigo), 2.0)
                         : Paint::symbolIcon("circle", 18, Paint::color(Palette::whiteAt(0.4)), 2.0));
    setHighlighted(state.selected);
  }
  AccessibleValue::set(*select_,
                       Paint::text(state.selected ? ostrel::tr("Selected") : ostrel::tr("Not selected")),
                       QAccessible::CheckBox);
  select_->setAccessibleName(Paint::text(ostrel::tr("Select %1$@", group.bundleID)));
  select_->setEnabled(!state.working);
  chevron_->setExpanded(state.expanded, group.bundleID);
  // The list is rebuilt when the card opens or closes, or when it is open and its group or `now`
  // changed; a collapsed card has no list to renew.
  if (!shown_ || shown_->expanded != state.expanded || (state.expanded && groupChanged)) {
    if (files_) {
      stack_->removeWidget(files_);
      delete files_;
      // Cleared so that files() returns null while collapsed rather than a deleted widget.
      files_ = nullptr;
    }
    if (state.expanded) {
      files_ = new QWidget;
      files_->setObjectName("fileList");
      auto* list = new QVBoxLayout(files_);
      // The left margin sets the paths under the names: 28 for the selection button and 10 of row
      // spacing make 38.
      list->setContentsMargins(38, 0, 0, 2);
      list->setSpacing(4);
      for (const auto& item : group.items)
        list->addWidget(AppsParts::pathRow(item.path, item.bytes, state.home));
      stack_->addWidget(files_);
      files_->show();
    }
  }
  // Stored last, because the comparisons above need the state before this one.
  shown_ = state;
}

}  // namespace ostrel
