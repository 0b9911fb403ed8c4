#pragma once

#include "CleanKit/Uninstaller/InstalledApp.h"
#include "CleanKit/Uninstaller/OrphanData.h"
#include "OstrelApp/Models/Apps/AppsOrder.h"
#include "OstrelApp/Models/Pages/PagePayloads.h"
#include "OstrelApp/Widgets/Apps/CardStack.h"
#include "OstrelApp/Widgets/Support/KeptMeasure.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QStackedLayout;
class QTimer;

namespace ostrel {

class AppCard;
class AppIcons;
class WrapRow;
class AppsModel;
class FileViewer;
class ConfirmSheet;
class GlassPanel;
class OrphanCard;
class SegmentedPicker;

// The Apps page ("Uninstall apps"): its header with the tab switch and the search, the outcome of
// the last removal, the installed apps or the data of apps that are gone as cards, the footer with
// its progress and buttons, and the two confirmations before anything moves to the Trash. Every
// state and action lives in the model; the page keeps only the search text, the expanded cards and
// whether the leftovers confirmation is shown. It is built once and follows the model in place:
// a card is made when its app or group comes near the visible part of the list and kept, moved
// and updated until it goes; an update touches the cards that changed and those in view.
class AppsPage : public QWidget {
  Q_OBJECT
 public:
  // `chooseTab` writes the window's page when the user switches tabs; the window then calls
  // setTab(). A card's "Show in Finder" reveals through `viewer`.
  AppsPage(AppsModel& model, FileViewer& viewer, AppsTab tab, std::function<void(AppsTab)> chooseTab,
           QWidget* parent = nullptr);
  ~AppsPage() override;

  AppsTab tab() const { return tab_; }
  // The tab the window shows now (also the first time the page is shown on Leftovers).
  void setTab(AppsTab tab);

  // For tests and the window: parts of the page by role.
  QLabel* subtitle() const { return subtitle_; }
  QLineEdit* search() const { return search_; }
  SegmentedPicker* tabs() const { return tabs_; }
  GlassPanel* outcomeBanner() const { return banner_; }
  AppCard* appCard(const std::string& path) const;
  OrphanCard* orphanCard(const std::string& bundleID) const;
  // The cards made so far of the tab shown, in display order (those in and near view).
  std::vector<QWidget*> cards() const;
  // The stacks of the two tabs' cards.
  CardStack* appsStack() const { return appsStack_; }
  CardStack* orphansStack() const { return orphansStack_; }
  ConfirmSheet* uninstallSheet() const;
  ConfirmSheet* orphansSheet() const;
  QAbstractButton* button(const char* role) const;  // "scanAgain", "all", "none", "moveToTrash"

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildHeader(QVBoxLayout* page);
  void buildFooter(QVBoxLayout* page);
  // Brings the page up to the model; `making` says how the app cards coming into view are made.
  void refresh(CardStack::Making making = CardStack::Making::atOnce);
  void refreshInstalled(CardStack::Making making);
  void refreshLeftovers();
  void refreshFooter();
  void refreshSheets();
  void toggle(const std::string& key);
  QWidget* makeAppCard(const std::string& path);
  QWidget* makeOrphanCard(const std::string& bundleID);
  void showApp(AppCard& card, const InstalledApp& app);
  void showGroup(OrphanCard& card, const OrphanData& group);

  AppsModel& model_;
  FileViewer& viewer_;
  std::unique_ptr<AppIcons> icons_;
  AppsOrder order_;
  AppsTab tab_;
  std::function<void(AppsTab)> chooseTab_;
  std::set<std::string> open_;
  bool confirmingOrphans_ = false;
  bool appeared_ = false;
  bool searching_ = false;                       // the search field holds text
  bool scrolledInSearch_ = false;                // the user scrolled the list since the search began
  std::optional<CardStack::Place> beforeSearch_;  // where the user was in the whole list before it
  int subscription_ = 0;
  QTimer* streamed_ = nullptr;  // the next refresh for the measurements merged since the last

  QLabel* subtitle_;
  QString subtitleRoom_;  // the widest the subtitle gets for the list shown: the header makes room for it
  KeptMeasure<int> titleWidth_, subtitleWidth_;  // the header's texts as last measured
  WrapRow* header_ = nullptr;
  WrapRow* leftoversFooter_ = nullptr;
  SegmentedPicker* tabs_;
  QLineEdit* search_;
  GlassPanel* banner_;
  QLabel* bannerText_;
  QScrollArea* scroll_;
  QWidget* list_;
  CardStack* appsStack_;
  CardStack* orphansStack_;
  QLabel* placeholder_;       // "Looking…", or what the installed list found nowhere
  QWidget* leftoversHeader_;  // the explanation and the search's failure
  QLabel* spotlightNote_;
  QWidget* leftoversStatus_;  // "Looking…" or "No data left behind…", with its symbol
  QLabel* leftoversStatusIcon_;
  QLabel* leftoversStatusText_;

  QStackedLayout* footers_;
  QWidget* installedStatus_;
  QLabel* installedProgress_;
  QLabel* installedNote_;
  QWidget* installedSpinner_;
  QWidget* leftoversSpinner_;
  std::map<std::string, QAbstractButton*> buttons_;

  QPointer<ConfirmSheet> uninstallSheet_;
  std::string uninstallSheetFor_;
  QPointer<ConfirmSheet> orphansSheet_;
};

}  // namespace ostrel
