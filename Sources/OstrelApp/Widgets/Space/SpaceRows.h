#pragma once

#include "CleanKit/Duplicates/DuplicateGroup.h"
#include "CleanKit/Space/SpaceTree.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"

#include <QToolButton>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class ElidedLabel;
class FileIcons;
class SpaceLensModel;

// The rows of the Space Lens page's three tabs. Each is made once per path and updated in place
// with `set`; each offers "Show in Finder" and "Copy path" on a secondary click.
namespace SpaceRows {

// The theme's name for the icon of a file or folder, from its name and its kind as the scan found
// it. The file itself is never opened or asked about: the desktop's own lookup would stat each one
// and read its first bytes when its name says too little, waiting on whatever file system holds
// it. A file's name is looked up in the MIME database, which is read from the data folders: call
// it off the window's thread (FileIcons does), never while drawing.
QString iconName(const std::string& path, bool isDirectory);
// The theme's names for the icon of a file's type by its name, as iconName(): the type's own, then
// its generic one. Off the window's thread, as iconName().
std::pair<QString, QString> typeIconNames(const std::string& path);

// A row's tick: a lock for a path removal refuses, a filled check when picked, else a circle; it
// picks or unpicks the path with the given size.
class Tick : public QToolButton {
  Q_OBJECT
 public:
  explicit Tick(SpaceLensModel& model);
  void set(const std::string& path, std::int64_t bytes, const std::string& name);

 private:
  SpaceLensModel& model_;
  std::string path_;
  std::int64_t bytes_ = 0;
};

// The secondary-click menu of a path; the caller owns it.
QMenu* pathMenu(PageModels& models, const std::string& path);

// A row with a path: its highlight when picked and its menu.
class PathRow : public QWidget {
  Q_OBJECT
 public:
  PathRow(PageModels& models, SpaceLensModel& model, FileIcons& icons);
  const std::string& path() const { return path_; }
  Tick& tick() const { return *tick_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void setPath(const std::string& path, bool picked);
  // Lays out the row's start: the tick, the icon, and the name over a second line; the caller adds
  // the rest to the returned row.
  QHBoxLayout* layOut(ElidedLabel*& name, ElidedLabel*& second);

  PageModels& models_;
  SpaceLensModel& model_;
  FileIcons& icons_;
  Tick* tick_;
  QLabel* icon_ = nullptr;  // the file-type icon, once read (the generic symbol until then)
  std::string path_;
  bool picked_ = false;
};

// One entry of the open folder: tick, icon, name, file count and age, a size bar against its
// folder, the size, and a chevron when it opens.
class FolderRow : public PathRow {
  Q_OBJECT
 public:
  FolderRow(PageModels& models, SpaceLensModel& model, FileIcons& icons);
  void set(const SpaceEntry& entry, std::int64_t parentBytes);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  class SizeBar;
  SpaceEntry entry_;
  ElidedLabel* name_;
  ElidedLabel* details_;
  SizeBar* bar_;
  QLabel* size_;
  QLabel* chevron_;
};

// One large file: tick, icon, name and home-relative folder, its last use, its size. In a wide
// row the last use and the size stand in columns of their own; in a narrow one the size stands
// over the last use, so that the name keeps its room and the size is never cut.
class LargeRow : public PathRow {
  Q_OBJECT
 public:
  LargeRow(PageModels& models, SpaceLensModel& model, FileIcons& icons);
  void set(const LargeFile& file, const std::string& age);
  // Whether the size stands over the last use (the row is narrow).
  bool stacked() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(bool stacked);

  ElidedLabel* name_;
  ElidedLabel* folder_;
  QBoxLayout* facts_;
  QLabel* age_;
  QLabel* size_;
};

// One group of identical files: the first copy's name and the count, then a row per copy (the
// first marked "oldest").
class DuplicateCard : public GlassPanel {
  Q_OBJECT
 public:
  DuplicateCard(PageModels& models, SpaceLensModel& model);
  void set(const DuplicateGroup& group);

 private:
  class CopyRow;
  PageModels& models_;
  SpaceLensModel& model_;
  QLabel* name_;
  QLabel* copies_;
  QVBoxLayout* rows_;
  std::vector<std::string> paths_;
  std::vector<CopyRow*> copyRows_;
};

}  // namespace SpaceRows
}  // namespace ostrel
