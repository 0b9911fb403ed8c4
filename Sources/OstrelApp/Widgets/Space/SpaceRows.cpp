/*
 * Builds the rows that show paths in the page's tabs and fills them again on each `set`. A row
 * hands its path and size to its Tick, whose click toggles that path in the model; the tick and
 * highlight follow at the next `set`, which asks SpacePageRules how things stand. FolderRow and
 * LargeRow share PathRow's start, highlight and menu, and call `layOut` in their constructors
 * because it makes the icon label that `set` uses. DuplicateCard holds its copies as simpler rows
 * without icons and remakes them when its paths change.
 */
#include "OstrelApp/Widgets/Space/SpaceRows.h"

#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Space/SpacePageRules.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Space/FileIcons.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace ostrel::SpaceRows {
namespace {

// The type of a file by its name alone.
QMimeType typeByName(const std::string& path) {
  // One database, made on the first call, serves them all; QMimeDatabase may be used from several
  // threads. A name with no known extension still gives a valid type, the default
  // application/octet-stream.
  static const QMimeDatabase types;
  return types.mimeTypeForFile(Paint::text(path), QMimeDatabase::MatchExtension);
}

}  // namespace

// The kind is tested first, so a folder called "shots.png" gets the folder icon and costs no
// lookup.
QString iconName(const std::string& path, bool isDirectory) {
  return isDirectory ? QStringLiteral("folder") : typeByName(path).iconName();
}

// Both names come from a single lookup. For "a.png" they are typically "image-png" and
// "image-x-generic", the second for themes that lack the first.
std::pair<QString, QString> typeIconNames(const std::string& path) {
  const QMimeType type = typeByName(path);
  return {type.iconName(), type.genericIconName()};
}

Tick::Tick(SpaceLensModel& model) : model_(model) {
  setObjectName("pathTick");
  setFixedSize(22, 22);
  setAutoRaise(true);
  // Reachable with the Tab key, while a mouse click does not move the focus here.
  setFocusPolicy(Qt::TabFocus);
  setStyleSheet("QToolButton { border: none; background: transparent; }");
  // Reads the fields at the time of the click, so a tick that has been set to another path toggles
  // the present one. The button is not checkable: the model holds the state and `set` draws it.
  connect(this, &QToolButton::clicked, this, [this] { model_.toggle(path_, bytes_); });
}

void Tick::set(const std::string& path, std::int64_t bytes, const std::string& name) {
  path_ = path;
  bytes_ = bytes;
  const auto tick = SpacePageRules::tick(model_, path);
  // The same size goes to the drawn symbol and to the icon, so it is not rescaled; the button
  // stays 22 by 22, and the row does not shift when the symbol changes.
  const int size = tick.small ? 11 : 15;
  setIcon(Paint::symbolIcon(tick.symbol, size, Paint::color(tick.color), 2.0));
  setIconSize(QSize(size, size));
  setEnabled(tick.enabled);
  setToolTip(Paint::text(tick.help));
  setAccessibleName(Paint::text(ostrel::tr("Select %1$@", name)));
  // The state is told in words, as a button that is not checkable reports none to a screen reader.
  setAccessibleDescription(Paint::text(tick.picked ? ostrel::tr("Selected") : ostrel::tr("Not selected")));
}

// The menu has no parent, so nothing but the caller deletes it. Its actions copy the path, because
// the row that passed it may be set to another while the menu is open; the page models are held by
// reference and must outlive the menu.
QMenu* pathMenu(PageModels& models, const std::string& path) {
  auto* menu = new QMenu;
  QObject::connect(menu->addAction(Paint::text(ostrel::tr("Show in Finder"))), &QAction::triggered, menu,
                   [&models, path] { models.fileViewer().reveal({path}); });
  QObject::connect(menu->addAction(Paint::text(ostrel::tr("Copy path"))), &QAction::triggered, menu,
                   [path] { QApplication::clipboard()->setText(Paint::text(path), QClipboard::Clipboard); });
  return menu;
}

// ---- Rows with a path -----------------------------------------------------------------------------

PathRow::PathRow(PageModels& models, SpaceLensModel& model, FileIcons& icons)
    : models_(models), model_(model), icons_(icons) {
  // Has no parent until `layOut` puts it in the row.
  tick_ = new Tick(model);
}

// Both labels come back through the references because each kind of row keeps them under names of
// its own. The text column has the stretch, so what the caller adds afterwards stands at the row's
// end.
QHBoxLayout* PathRow::layOut(ElidedLabel*& name, ElidedLabel*& second) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(10);
  row->addWidget(tick_);
  icon_ = new QLabel;
  icon_->setFixedSize(20, 20);
  icon_->setScaledContents(true);
  row->addWidget(icon_);
  auto* text = new QVBoxLayout;
  text->setSpacing(1);
  // Cut in the middle, a long name keeps its beginning and its extension.
  name = new ElidedLabel(Qt::ElideMiddle);
  ViewParts::setLabelStyle(*name, 13, Palette::white);
  text->addWidget(name);
  second = new ElidedLabel(Qt::ElideMiddle);
  ViewParts::setLabelStyle(*second, 11, Palette::whiteAt(0.45));
  text->addWidget(second);
  row->addLayout(text, 1);
  row->addSpacing(8);
  return row;
}

void PathRow::setPath(const std::string& path, bool picked) {
  path_ = path;
  // Only the highlight is painted by the row itself, so a new path alone needs no repaint here.
  if (picked != picked_) {
    picked_ = picked;
    update();
  }
}

void PathRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Paint::color(Palette::whiteAt(picked_ ? 0.1 : 0.03)));
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

void PathRow::contextMenuEvent(QContextMenuEvent* event) {
  // exec returns once the menu is closed, and the pointer then deletes it.
  std::unique_ptr<QMenu> menu(pathMenu(models_, path_));
  menu->exec(event->globalPos());
}

// A 90 × 5 capsule track with the entry's share of its folder in cyan (at least 2 points).
class FolderRow::SizeBar : public QWidget {
 public:
  SizeBar() { setFixedSize(90, 5); }
  void set(std::int64_t bytes, std::int64_t parentBytes) {
    // The 90 is the track's width fixed in the constructor; the two must change together.
    filled_ = SpacePageRules::sizeBarWidth(bytes, parentBytes, 90);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Paint::color(Palette::whiteAt(0.08)));
    painter.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
    painter.setBrush(Paint::color(Palette::cyan.withAlpha(0.7)));
    // The fill is held to the widget's width, so it cannot run past the track.
    painter.drawRoundedRect(QRectF(0, 0, std::min<double>(filled_, width()), height()), 2.5, 2.5);
  }

 private:
  double filled_ = 2;
};

FolderRow::FolderRow(PageModels& models, SpaceLensModel& model, FileIcons& icons)
    : PathRow(models, model, icons) {
  setObjectName("folderRow");
  QHBoxLayout* row = layOut(name_, details_);
  // The second line lists facts ("2 files · changed 3d 37m ago"): short of room, it drops whole
  // facts from its end, never leaving a half that reads as another ("…d 37m ago").
  details_->setSeparator(QStringLiteral(" · "));
  bar_ = new SizeBar;
  QSizePolicy keepsItsPlace = bar_->sizePolicy();
  keepsItsPlace.setRetainSizeWhenHidden(true);  // a mount's row lines up with the others
  bar_->setSizePolicy(keepsItsPlace);
  row->addWidget(bar_);
  size_ = ViewParts::label("", 13, Palette::whiteAt(0.9), QFont::Medium);
  // Fixed widths here and for the chevron keep the sizes and bars of all rows in straight columns,
  // whatever the length of the text.
  size_->setFixedWidth(76);
  size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(size_);
  chevron_ = new QLabel;
  chevron_->setFixedWidth(14);
  row->addWidget(chevron_);
}

// Takes over the entry and updates every part, but asks for the icon only when the path changes or
// the entry starts or stops being a mount.
void FolderRow::set(const SpaceEntry& entry, std::int64_t parentBytes) {
  // Compared before entry_ is overwritten on the next line; afterwards the two would be equal and
  // the icon would stay that of the earlier entry.
  const bool newPath = entry.path != entry_.path || entry.mount.has_value() != entry_.mount.has_value();
  entry_ = entry;
  setPath(entry.path, SpacePageRules::picked(model_, entry.path));
  tick_->set(entry.path, entry.bytes, entry.name);
  // A mount, or what lies in one, shows what kind of mount it is.
  if (newPath) {
    const auto symbol = SpacePageRules::symbolInsteadOfIcon(model_, entry);
    if (symbol)
      icon_->setPixmap(Paint::symbol(*symbol, 18, Paint::color(Palette::whiteAt(0.75)), 1.5));
    else
      icons_.show(*icon_, entry.path, entry.isDir);
  }
  name_->setText(Paint::text(entry.name));
  details_->setText(Paint::text(SpacePageRules::entryDetails(entry, currentDate())));
  // A mount that was not measured has no size to show: its bar is hidden, though its place is
  // kept, and a dash stands for the number.
  const bool sized = !entry.mount || entry.mount->measured;
  bar_->setVisible(sized);
  bar_->set(entry.bytes, parentBytes);
  size_->setText(Paint::text(sized ? ByteFormat::string(entry.bytes) : std::string("—")));
  const bool opens = SpacePageRules::opens(model_, entry);
  // An entry that does not open gets the same symbol in a clear colour, so the label looks empty.
  chevron_->setPixmap(
      Paint::symbol("chevron.right", 11, Paint::color(opens ? Palette::whiteAt(0.5) : Palette::clear), 2.0));
  setCursor(opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleName(Paint::text(entry.name + " " + ByteFormat::string(entry.bytes)));
}

void FolderRow::mousePressEvent(QMouseEvent* event) {
  // Opens on the press, not the release. Nothing of the row is used after open(), since the page
  // may then replace its rows with those of the new folder.
  if (event->button() == Qt::LeftButton && SpacePageRules::opens(model_, entry_)) {
    model_.open(entry_.path);
    return;
  }
  PathRow::mousePressEvent(event);
}

namespace {

// The columns of a wide large-file row, and the least row width at which they stand beside the
// name: the margins, tick and icon take about 110 points, the columns 216, and the name keeps
// about 230 (some 30 characters).
constexpr int ageColumn = 130, sizeColumn = 76, besideFrom = 560;

}  // namespace

LargeRow::LargeRow(PageModels& models, SpaceLensModel& model, FileIcons& icons)
    : PathRow(models, model, icons) {
  setObjectName("largeRow");
  QHBoxLayout* row = layOut(name_, folder_);
  // Right to left beside the name (the size at the row's end), top to bottom when stacked.
  name_->setObjectName("largeName");
  folder_->setObjectName("largeFolder");
  facts_ = new QBoxLayout(QBoxLayout::RightToLeft);
  size_ = ViewParts::label("", 13, Palette::whiteAt(0.9), QFont::Medium);
  size_->setObjectName("largeSize");
  size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  facts_->addWidget(size_);
  age_ = ViewParts::label("", 11, Palette::whiteAt(0.55));
  age_->setObjectName("largeAge");
  age_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  facts_->addWidget(age_);
  row->addLayout(facts_);
  // resizeEvent calls arrange only when the form changes, so the column widths of the starting
  // form have to be set here.
  arrange(false);
}

// The layout's direction is itself the record of the form, so there is no separate flag to keep in
// step.
bool LargeRow::stacked() const { return facts_->direction() == QBoxLayout::TopToBottom; }

void LargeRow::arrange(bool stacked) {
  facts_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::RightToLeft);
  facts_->setSpacing(stacked ? 1 : 10);
  if (stacked) {
    // Each as wide as its text, which is never cut; the name takes the rest.
    for (QLabel* label : {age_, size_}) {
      // Undoes setFixedWidth, which sets the minimum and the maximum alike; lifting only one would
      // leave the label bound to its column.
      label->setMinimumWidth(0);
      label->setMaximumWidth(QWIDGETSIZE_MAX);
    }
  } else {
    age_->setFixedWidth(ageColumn);
    size_->setFixedWidth(sizeColumn);
  }
}

void LargeRow::resizeEvent(QResizeEvent* event) {
  PathRow::resizeEvent(event);
  // A row 559 wide is stacked and one 560 wide has columns. Comparing with the present form keeps
  // a drag of the window from arranging the row again at each step.
  const bool narrow = width() < besideFrom;
  if (narrow != stacked()) arrange(narrow);
}

void LargeRow::set(const LargeFile& file, const std::string& age) {
  // Compared before setPath replaces path_. A new row has an empty path, so its first `set` asks
  // for the icon.
  const bool newPath = file.path != path_;
  setPath(file.path, SpacePageRules::picked(model_, file.path));
  const std::string name = PathText::lastComponent(file.path);
  tick_->set(file.path, file.bytes, name);
  if (newPath) icons_.show(*icon_, file.path, false);
  name_->setText(Paint::text(name));
  folder_->setText(Paint::text(SpacePageRules::homeRelative(PathText::parent(file.path), model_.root())));
  age_->setText(Paint::text(age));
  size_->setText(Paint::text(ByteFormat::string(file.bytes)));
}

// ---- Duplicates -------------------------------------------------------------------------------

class DuplicateCard::CopyRow : public QWidget {
 public:
  // A copy row keeps one path for life, so its text and badge are made here and `set` has only the
  // tick to bring up to date.
  CopyRow(PageModels& models, SpaceLensModel& model, const std::string& path, bool oldest)
      : models_(models), path_(path) {
    setObjectName("copyRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    tick_ = new Tick(model);
    row->addWidget(tick_);
    auto* shown = new ElidedLabel(Qt::ElideMiddle);
    shown->setText(Paint::text(SpacePageRules::homeRelative(path, model.root())));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ViewParts::setLabelStyle(*shown, 11, Palette::whiteAt(0.75));
    // Taken after the style is applied, so that only the family changes and the rest of the font
    // stays.
    QFont font = shown->font();
    font.setFamily(QStringLiteral("monospace"));
    shown->setFont(font);
    row->addWidget(shown);
    if (oldest) {
      auto* badge = new QLabel(Paint::text(ostrel::tr("oldest")));
      badge->setObjectName("oldest");
      const QColor green = Paint::color(Palette::green);
      // The badge's text and its faint background are built from the same palette green, at full
      // strength and at 0.18.
      badge->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,0.18); border-radius: 7px;"
                                          " padding: 1px 6px; font-size: 10px; font-weight: 600;")
                               .arg(green.name())
                               .arg(green.red())
                               .arg(green.green())
                               .arg(green.blue()));
      row->addWidget(badge);
    }
    row->addStretch(1);
  }
  // The copies are identical, so the size of the group is the size of each.
  void set(std::int64_t size) { tick_->set(path_, size, PathText::lastComponent(path_)); }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    std::unique_ptr<QMenu> menu(pathMenu(models_, path_));
    menu->exec(event->globalPos());
  }

 private:
  PageModels& models_;
  std::string path_;
  Tick* tick_;
};

DuplicateCard::DuplicateCard(PageModels& models, SpaceLensModel& model)
    : GlassPanel(12, false), models_(models), model_(model) {
  setObjectName("duplicateCard");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);
  auto* header = new QHBoxLayout;
  name_ = ViewParts::label("", 13, Palette::white, QFont::Medium);
  header->addWidget(name_, 1);
  copies_ = ViewParts::label("", 11, Palette::whiteAt(0.55));
  header->addWidget(copies_);
  column->addLayout(header);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(4);
  column->addLayout(rows_);
}

// Updates the heading each time, remakes the copy rows only when the paths or their order change,
// and then refreshes each tick, since a pick can change while the paths stay the same.
void DuplicateCard::set(const DuplicateGroup& group) {
  name_->setText(
      Paint::text(group.paths.empty() ? std::string() : PathText::lastComponent(group.paths.front())));
  copies_->setText(Paint::text(SpacePageRules::copies(group)));
  if (group.paths != paths_) {
    ViewParts::clear(rows_);
    copyRows_.clear();
    for (std::size_t i = 0; i < group.paths.size(); ++i) {
      // The badge goes to the first path by position alone, without looking at any date, so the
      // group has to list its oldest copy first.
      auto* row = new CopyRow(models_, model_, group.paths[i], i == 0);
      rows_->addWidget(row);
      copyRows_.push_back(row);
    }
    paths_ = group.paths;
  }
  for (CopyRow* row : copyRows_) row->set(group.size);
}

}  // namespace ostrel::SpaceRows
