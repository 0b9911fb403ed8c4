/*
 * Shows what lies behind one item: its note, command hint and safety text, then either its parts
 * with a tick each or its paths with a reveal button each. The constructor builds the fixed frame
 * and calls set(), which is also the way in for later updates. set() compares keys of the listed
 * content to decide whether rebuildRows() must make the rows anew, and then lets refreshTicks()
 * bring the ticks in line with the model. The ticks hold no state: a click changes the model, and
 * the next set() shows it.
 */
#include "OstrelApp/Widgets/Disk/DiskItemDetail.h"

#include "AgentDoctor/Text/Strings.h"
#include "CleanKit/Format/AgeFormat.h"
#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Disk/DiskItemRules.h"
#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Disk/DiskParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace ostrel {
DiskItemDetail::DiskItemDetail(PageModels& models, const CleanItem& item, QWidget* parent)
    : QWidget(parent), models_(models), model_(models.disk()), item_(item) {
  setObjectName("itemDetail");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(34, 0, 0, 0);
  column->setSpacing(8);
  note_ = ViewParts::label("", 12, Palette::whiteAt(0.75), QFont::Normal, true);
  column->addWidget(note_);
  hint_ = ViewParts::label("", 12, Palette::whiteAt(0.8));
  // Lets the user select the command and copy it out.
  hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  hint_->setFont(QFont("monospace", -1));
  ViewParts::setLabelStyle(*hint_, 12, Palette::whiteAt(0.8));
  column->addWidget(hint_);
  safety_ = ViewParts::label("", 11, Palette::whiteAt(0.5), QFont::Normal, true);
  safety_->setObjectName("safety");
  column->addWidget(safety_);

  partsSection_ = new QWidget;
  auto* parts = new QVBoxLayout(partsSection_);
  parts->setContentsMargins(0, 0, 0, 0);
  parts->setSpacing(6);
  auto* header = new QHBoxLayout;
  sessions_ = ViewParts::label("", 12, Palette::whiteAt(0.85), QFont::DemiBold);
  header->addWidget(sessions_);
  header->addStretch(1);
  auto* all = DiskParts::pill(ostrel::tr("All"));
  all->setObjectName("allParts");
  // Both buttons read item_ when clicked, so they act on the parts given by the latest set().
  connect(all, &QAbstractButton::clicked, this, [this] { DiskItemRules::tickAll(model_, item_); });
  auto* none = DiskParts::pill(ostrel::tr("None"));
  none->setObjectName("noParts");
  connect(none, &QAbstractButton::clicked, this, [this] { DiskItemRules::tickNone(model_, item_); });
  header->addWidget(all);
  header->addWidget(none);
  parts->addLayout(header);
  auto* rows = new QWidget;
  partRows_ = new QVBoxLayout(rows);
  partRows_->setContentsMargins(0, 0, 0, 0);
  partRows_->setSpacing(4);
  partsScroll_ = new QScrollArea;
  DiskParts::styleScrolling(*partsScroll_, rows);
  // A long list of parts scrolls within 260 pixels instead of stretching the card.
  partsScroll_->setMaximumHeight(260);
  parts->addWidget(partsScroll_);
  column->addWidget(partsSection_);

  pathsSection_ = new QWidget;
  auto* paths = new QVBoxLayout(pathsSection_);
  paths->setContentsMargins(0, 0, 0, 0);
  paths->setSpacing(2);
  pathRows_ = new QVBoxLayout;
  pathRows_->setSpacing(2);
  paths->addLayout(pathRows_);
  more_ = ViewParts::label("", 11, Palette::whiteAt(0.45));
  paths->addWidget(more_);
  column->addWidget(pathsSection_);
  set(item);
}

// Stores the item before anything else, because rebuildRows() and refreshTicks() read item_ and
// not the argument.
void DiskItemDetail::set(const CleanItem& item) {
  item_ = item;
  note_->setVisible(item.note.has_value());
  if (item.note) note_->setText(Paint::text(*item.note));
  hint_->setVisible(item.hint.has_value());
  if (item.hint) hint_->setText(Paint::text(ostrel::tr("Run: %1$@", *item.hint)));
  safety_->setText(Paint::text(DiskItemRules::safetyText(item)));
  const auto listing = DiskItemRules::listing(item);
  partsSection_->setVisible(listing == DiskItemRules::Listing::parts);
  pathsSection_->setVisible(listing == DiskItemRules::Listing::paths);

  // The keys sum up what the rows depend on. The prefix keeps the two kinds apart: a part "a" of 5
  // bytes gives "part:a:5", a path "a:5" gives "path:a:5", so a switch from one listing to the
  // other is noticed. A part that grows from 5 to 6 bytes changes its key too, and its row gets
  // the new size.
  std::vector<std::string> keys;
  if (listing == DiskItemRules::Listing::parts) {
    for (const CleanPart& part : *item.parts)
      keys.push_back("part:" + part.id + ":" + std::to_string(part.bytes));
  } else {
    // Takes all the paths, not just the listed ones, so that a change among the rest also renews
    // the text on how many more there are.
    for (const std::string& path : item.paths) keys.push_back("path:" + path);
  }
  if (keys != shownKeys_) {
    shownKeys_ = keys;
    rebuildRows();
  }
  // Runs even when the rows were kept, since the selection or a running cleanup can change while
  // the keys stay the same.
  refreshTicks();
}

// Empties both lists before filling one, so no rows of the other kind are left after a switch.
void DiskItemDetail::rebuildRows() {
  ViewParts::clear(partRows_);
  ViewParts::clear(pathRows_);
  // These entries point at ticks in the rows just cleared, so they have to go together with them.
  parts_.clear();
  const auto listing = DiskItemRules::listing(item_);
  if (listing == DiskItemRules::Listing::parts) {
    sessions_->setText(
        Paint::text(trCount(static_cast<long long>(item_.parts->size()), "%1$@ session", "%1$@ sessions")));
    // Taken once, so that the ages in all rows are measured from the same moment.
    const Date now(std::chrono::system_clock::now());
    for (const CleanPart& part : *item_.parts) {
      auto* line = new QWidget;
      auto* row = new QHBoxLayout(line);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(8);
      auto* tick = ViewParts::iconButton("circle", 16, Palette::whiteAt(0.45), "");
      tick->setObjectName("partTick");
      tick->setFixedSize(24, 24);
      tick->setAccessibleName(Paint::text(ostrel::tr("Select %1$@", part.title)));
      // The handler needs its own copy, because `part` refers into item_, which the next set()
      // overwrites. The copy's id and size stay current, as a change in either makes the rows
      // anew.
      const CleanPart copy = part;
      connect(tick, &QToolButton::clicked, this, [this, copy] { model_.toggle(copy, item_); });
      row->addWidget(tick);
      row->addWidget(ViewParts::label(part.title, 12, Palette::whiteAt(0.85)));
      row->addStretch(1);
      if (part.lastUsed)
        row->addWidget(ViewParts::label(AgeFormat::string(part.lastUsed, now), 11, Palette::whiteAt(0.45)));
      auto* size = ViewParts::label(ByteFormat::string(part.bytes), 12, Palette::whiteAt(0.7));
      // The fixed width and right alignment line the sizes up in a column, whatever the length of
      // the title or age before them.
      size->setFixedWidth(70);
      size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      row->addWidget(size);
      partRows_->addWidget(line);
      // Added in the order of item_.parts; refreshTicks() pairs ticks and parts by index.
      parts_.push_back({tick});
    }
    partRows_->addStretch(1);
    return;
  }
  for (const std::string& path : DiskItemRules::listedPaths(item_)) {
    auto* row = new QHBoxLayout;
    auto* shown = new ElidedLabel(Qt::ElideMiddle);
    // Only the label gets the display form of the path. The button captures the path as it is,
    // because that is what the file viewer has to find.
    shown->setText(Paint::text(Strings::display(path, model_.home())));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ViewParts::setLabelStyle(*shown, 11, Palette::whiteAt(0.65));
    shown->setFont(QFont("monospace", -1));
    ViewParts::setLabelStyle(*shown, 11, Palette::whiteAt(0.65));
    row->addWidget(shown, 1);
    auto* reveal =
        ViewParts::iconButton("magnifyingglass", 12, Palette::whiteAt(0.6), ostrel::tr("Show in Finder"));
    connect(reveal, &QToolButton::clicked, this, [this, path] { models_.fileViewer().reveal({path}); });
    row->addWidget(reveal);
    pathRows_->addLayout(row);
  }
  const auto more = DiskItemRules::morePaths(item_);
  more_->setVisible(more.has_value());
  if (more) more_->setText(Paint::text(*more));
}

// Redraws the ticks from the model without touching the rows.
void DiskItemDetail::refreshTicks() {
  // Stops when ticks and parts don't pair up. An item with 3 parts that is listed by its paths has
  // 0 ticks, and going on would match nothing; the check also keeps at(i) within range.
  if (!item_.parts || parts_.size() != item_.parts->size()) return;
  // One answer for the whole item: no part can be ticked during a cleanup or when the item itself
  // can't be cleaned.
  const bool frozen = model_.cleaning() || !item_.cleanable();
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const CleanPart& part = item_.parts->at(i);
    const bool ticked = model_.isTicked(part, item_);
    QToolButton* tick = parts_[i].tick;
    tick->setIcon(Paint::symbolIcon(ticked ? "checkmark.circle.fill" : "circle", 16,
                                    Paint::color(ticked ? Palette::pink : Palette::whiteAt(0.45)), 2.0));
    tick->setEnabled(!frozen);
    tick->setAccessibleDescription(Paint::text(ticked ? ostrel::tr("Selected") : ostrel::tr("Not selected")));
  }
}

}  // namespace ostrel
