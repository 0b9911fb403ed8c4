#pragma once

#include "CleanKit/Uninstaller/InstalledApp.h"
#include "OstrelApp/Models/Apps/AppsPageRules.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"

#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QMenu;
class QHBoxLayout;
class QVBoxLayout;

namespace ostrel {

class ChevronButton;
class ElidedLabel;

// One installed app on the Apps page: icon, name, version and tags, its protection or where it
// lies, its sizes, the uninstall button and the expand chevron; expanded, the bundle and each of
// its files with their sizes. Built once per app and updated in place as its record changes. The
// name is drawn on one line, shortened to the card's width, whole in its tooltip.
class AppCard : public GlassPanel {
  Q_OBJECT
 public:
  struct State {
    InstalledApp app;
    bool running = false;
    bool working = false;                 // an uninstall or removal runs
    std::optional<std::string> planning;  // the app whose plan is being built
    bool expanded = false;
    std::string home;
  };

  explicit AppCard(QWidget* parent = nullptr);
  void setState(const State& state);
  // Whether the card shows this state already (the home aside), so that an update can skip it.
  bool shows(const InstalledApp& app, bool running, bool working, const std::optional<std::string>& planning,
             bool expanded) const;

  // The app's icon as the page has read it (the generic symbol until then).
  void setIcon(const QPixmap& icon);
  QAbstractButton* uninstallButton() const;
  ChevronButton* chevron() const { return chevron_; }
  // The expanded file list, or nothing while collapsed.
  QWidget* files() const { return files_; }
  // The card's context menu ("Show in Finder", "Copy ID" when the app has a bundle id), owned by
  // `parent`.
  QMenu* menu(QWidget* parent);

 signals:
  void toggled();
  void uninstallAsked();
  void revealAsked();
  void copyIDAsked();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void showFiles(const State& state);

  std::optional<State> shown_;
  std::vector<AppsPageRules::Tag> shownTags_;
  QLabel* icon_;
  ElidedLabel* name_;
  ElidedLabel* version_;
  QWidget* tagsBox_;
  QHBoxLayout* tags_;
  ElidedLabel* second_;
  QVBoxLayout* names_;
  QLabel* instruction_ = nullptr;  // made for an app with an instruction
  QLabel* total_;
  QLabel* filesSize_;
  QAbstractButton* uninstall_;
  ChevronButton* chevron_;
  QVBoxLayout* stack_;
  QWidget* files_ = nullptr;
};

}  // namespace ostrel
