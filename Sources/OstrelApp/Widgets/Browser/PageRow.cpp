/*
 * Builds one row of the page list once and then refills it in place. The constructor creates every
 * label up front, including those that only some pages need, and setRow decides on each call which
 * of them are visible. setRow keeps the last row it was given in shown_ and compares the next one
 * with it, so a repeated update touches little more than the checkbox.
 */
#include "OstrelApp/Widgets/Browser/PageRow.h"

#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

PageRow::PageRow(QWidget* parent) : GlassPanel(12, false, parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  check_ = new QCheckBox;
  check_->setObjectName("select");
  // clicked comes only from the user, whereas the box's own toggled signal would also fire on the
  // setChecked in setRow and report the model's update back as a choice.
  connect(check_, &QCheckBox::clicked, this, &PageRow::toggled);
  row->addWidget(check_, 0, Qt::AlignTop);

  auto* details = new QVBoxLayout;
  details->setSpacing(3);
  title_ = ViewParts::label("", 13, Palette::white, QFont::Normal, true);
  title_->setObjectName("title");
  // With a line spacing of 16 the limit is 34 pixels. A longer title is cut off there, and its
  // tooltip holds the full text.
  title_->setMaximumHeight(title_->fontMetrics().lineSpacing() * 2 + 2);  // at most two lines
  details->addWidget(title_);
  place_ = ViewParts::label("", 11, Palette::secondary);
  place_->setObjectName("place");
  details->addWidget(place_);
  current_ = ViewParts::label(ostrel::tr("Current page in its window"), 10, Palette::secondary);
  current_->setObjectName("current");
  details->addWidget(current_);
  growth_ = ViewParts::label("", 11, Palette::secondary);
  growth_->setObjectName("growth");
  details->addWidget(growth_);
  reasons_ = new QVBoxLayout;
  reasons_->setSpacing(3);
  details->addLayout(reasons_);
  refresh_ = ViewParts::label(ostrel::tr("Refresh tabs to enable selection."), 11, Palette::secondary);
  refresh_->setObjectName("refresh");
  details->addWidget(refresh_);
  notClosed_ = ViewParts::label(
      ostrel::tr(
          "Not closed: page changed, became active, or could not be reached. Review it before retrying."),
      11, Palette::orange, QFont::Normal, true);
  notClosed_->setObjectName("notClosed");
  details->addWidget(notClosed_);
  row->addLayout(details, 1);

  memory_ = ViewParts::label("", 11, Palette::secondary);
  memory_->setObjectName("memory");
  // Fixed keeps this label at the width of its text; the details column, with stretch 1, takes the
  // rest.
  memory_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(memory_, 0, Qt::AlignTop);
}

// The highlight and the checkbox are set on every call, before the comparison, because a click
// changes the box without changing shown_.
void PageRow::setRow(const ChromePagesRules::Row& row, bool recommended) {
  if (highlighted() != recommended) setHighlighted(recommended);
  check_->setChecked(row.checked);
  check_->setEnabled(row.selectable);
  if (shown_ && shown_->title == row.title && shown_->place == row.place && shown_->address == row.address &&
      shown_->current == row.current && shown_->growth == row.growth && shown_->reasons == row.reasons &&
      shown_->needsRefresh == row.needsRefresh && shown_->notClosed == row.notClosed &&
      shown_->memory == row.memory) {
    shown_ = row;
    return;
  }
  check_->setAccessibleName(Paint::text(ostrel::tr("Select page: %1$@", row.title)));
  check_->setToolTip(Paint::text(row.title));
  title_->setText(Paint::text(row.title));
  place_->setText(Paint::text(row.place));
  place_->setToolTip(Paint::text(row.address));
  current_->setVisible(row.current);
  growth_->setVisible(row.growth.has_value());
  if (row.growth) growth_->setText(Paint::text(*row.growth));
  // The reason labels are deleted and made anew, so this runs only for the first row or when the
  // list differs.
  if (!shown_ || shown_->reasons != row.reasons) {
    ViewParts::clear(reasons_);
    for (const auto& reason : row.reasons) {
      auto* note = ViewParts::label(reason, 11, Palette::orange, QFont::Normal, true);
      note->setObjectName("reason");
      reasons_->addWidget(note);
    }
  }
  refresh_->setVisible(row.needsRefresh);
  notClosed_->setVisible(row.notClosed);
  memory_->setText(Paint::text(row.memory));
  memory_->setToolTip(Paint::text(row.memoryTip.value_or("")));
  shown_ = row;
}

}  // namespace ostrel
