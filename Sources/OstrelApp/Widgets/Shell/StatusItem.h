#pragma once

#include "OstrelApp/Models/StatusItem/StatusTitle.h"

#include <QObject>

#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace ostrel {

class AppModels;
class PopoverView;

// Menu-bar mode: the tray icon with the live title drawn into its image (trays show no text
// beside the icon), the popover as a frameless popup, and the reactions to settings changes.
class StatusItem : public QObject {
  Q_OBJECT
 public:
  // The hidden-icon check runs `hiddenCheckMs` after launch (1.5 s).
  explicit StatusItem(AppModels& models, bool installHelper, int hiddenCheckMs = 1500);
  ~StatusItem() override;

  void showPanel();
  void togglePanel();
  // The image the tray shows for a title: the symbol, then the text when there is one.
  static QImage titleImage(const std::string& title, qreal devicePixelRatio);
  const std::string& lastTitle() const { return lastTitle_; }
  bool panelShown() const;
  void closePanel();

 private slots:
  void distributedSettingsChanged();

 private:
  void updateTitle(const Snapshot& snapshot);
  void settingsChanged(bool reschedule);
  bool eventFilter(QObject* watched, QEvent* event) override;

  AppModels& models_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QWidget> popover_;
  PopoverView* panel_ = nullptr;
  StatusTitle::Writer writer_;
  std::string lastTitle_;
  int defaultsObserver_ = 0;
};

}  // namespace ostrel
