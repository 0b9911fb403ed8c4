#pragma once

#include "AgentCore/Time/Date.h"
#include "OstrelApp/Models/Pages/PagePayloads.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace ostrel {

class FileIcons;

class PageModels;
class WrapRow;
class PillButton;
class SegmentedPicker;
class SpaceLensModel;
class TreemapView;
namespace SpaceRows {
class DuplicateCard;
class FolderRow;
class LargeRow;
}  // namespace SpaceRows

// Space Lens: where the space of the home folder goes. The header with the tabs (Folders, Large
// files, Duplicates), the banner of the last move to the Trash, the tab, and the footer with the
// walk's controls, the basket of picked paths and the move to the Trash (after a confirmation).
// The Folders tab shows the path bar, the treemap and the rows of the open folder. Built once
// over the Space Lens model; its changes update the page in place, and only a change in which
// rows are listed makes them anew. Shown without a tree, it starts a walk.
class SpacePage : public QWidget {
  Q_OBJECT
 public:
  // `chooseTab` tells the main window, which keeps the tab as its page's payload.
  SpacePage(PageModels& models, SpaceTab tab, std::function<void(SpaceTab)> chooseTab,
            QWidget* parent = nullptr);
  ~SpacePage() override;

  SpaceTab tab() const { return tab_; }
  // The tab changed (by the main window, following its page).
  void setTab(SpaceTab tab);
  int olderThan() const { return olderThan_; }
  void setOlderThan(int days);
  // Opens the confirmation of the move to the Trash (the footer's button).
  void confirmTrash();
  ConfirmSheet* sheet() const { return sheet_.data(); }
  TreemapView& treemap() const { return *treemap_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* header();
  QWidget* banner();
  QWidget* footer();
  QWidget* browseTab();
  QWidget* largeTab();
  QWidget* duplicatesTab();
  void refresh();
  void refreshBrowse();
  void refreshPathBar();
  void refreshLarge();
  void refreshDuplicates();

  PageModels& models_;
  SpaceLensModel& model_;
  // The rows' file-type icons, read off the window's thread.
  std::unique_ptr<FileIcons> icons_;
  SpaceTab tab_;
  std::function<void(SpaceTab)> chooseTab_;
  int olderThan_ = 0;
  int subscription_ = 0;
  bool shown_ = false;
  std::optional<Date> datedTree_;  // the walk whose large files' dates were last asked for
  QPointer<ConfirmSheet> sheet_;

  QLabel* subtitle_;
  WrapRow* header_ = nullptr;
  SegmentedPicker* tabs_;
  QWidget* banner_;
  QLabel* outcome_;
  QStackedWidget* stack_;
  // Folders
  QWidget* browsing_;
  QWidget* measuringPlaceholder_;
  QHBoxLayout* crumbs_;
  std::vector<std::string> crumbKeys_;
  TreemapView* treemap_;
  QVBoxLayout* folderRows_;
  std::vector<std::string> folderKeys_;
  std::map<std::string, SpaceRows::FolderRow*> folderRowByPath_;
  QWidget* smaller_;
  QLabel* smallerCount_;
  QLabel* smallerBytes_;
  QLabel* emptyFolder_;
  // Large files
  QComboBox* age_;
  QVBoxLayout* largeRows_;
  std::vector<std::string> largeKeys_;
  std::map<std::string, SpaceRows::LargeRow*> largeRowByPath_;
  QLabel* largeLine_;
  // Duplicates
  PillButton* stopSearch_;
  PillButton* keepOldest_;
  PillButton* find_;
  PillButton* lookAgain_;
  QWidget* searching_;
  QLabel* searchProgress_;
  QWidget* noneFound_;
  QLabel* freed_;
  QLabel* duplicatesLeftOut_;
  QVBoxLayout* groupCards_;
  std::vector<std::string> groupKeys_;
  std::map<std::string, SpaceRows::DuplicateCard*> cardByHash_;
  // Footer
  QWidget* spinner_;
  PillButton* stop_;
  PillButton* measure_;
  PillButton* clear_;
  QLabel* basket_;
  PillButton* move_;
};

}  // namespace ostrel
