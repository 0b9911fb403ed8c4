#pragma once

#include "OstrelApp/Models/StatusItem/StatusTitle.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;
class QWidget;

namespace ostrel {

class AppModels;
class PopoverView;
class StatusNotifierItem;

// Menu-bar mode: the status item with its live title, the popover as a frameless popup, and the
// reactions to settings changes. The item is a StatusNotifierItem on `bus`. Where its panel is known
// to draw labels it shows the symbol with the title as its label; on every other panel its icon is
// the title's number drawn large, as the tray icon that stands in where no panel takes the item.
class StatusItem : public QObject {
  Q_OBJECT
 public:
  // The hidden-icon check runs `hiddenCheckMs` after launch (1.5 s); an item still unseen then is
  // given `panelGraceMs` more (3 s) before the popover says so, for a panel that starts late.
  StatusItem(AppModels& models, QDBusConnection bus, bool installHelper, int hiddenCheckMs = 1500,
             int panelGraceMs = 3000);
  ~StatusItem() override;

  // Shows the popover under the position a panel gave, or at the top centre of the screen.
  void showPanel(std::optional<QPoint> position = std::nullopt);
  void togglePanel(std::optional<QPoint> position = std::nullopt);
  bool panelShown() const;
  void closePanel();
  // Another launch asked the application to show itself: the popover by the item (where it was
  // last clicked), or the main window when no panel shows the item.
  void showApplication();

  // Whether a panel shows the item, through its status notifier host or its tray.
  bool itemVisible() const;
  bool usesStatusNotifier() const;
  bool usesTrayIcon() const { return tray_ != nullptr; }
  // Whether the status notifier item's icon carries the title's number (its panel draws no labels).
  bool iconCarriesTitle() const;
  const std::string& lastTitle() const { return lastTitle_; }
  // The square tray icon for a title: its number large on a dark tile, or the symbol without one;
  // the tile is orange while the fan helper's failsafe holds the fans (`held`).
  static QImage trayImage(const std::string& title, int pixels, bool held = false);
  // The same at each size a status notifier host may ask for.
  static QList<QImage> titleIcons(const std::string& title, bool held = false);
  // How often the item drew its title icons: once for each number it came to show (a title
  // whose text changed around the same number keeps the icons it has).
  int titleIconsDrawn() const { return titleIconsDrawn_; }
  // The tooltip the item gives its panel now: empty while it is held back (heldTooltip).
  QString tooltip() const;
  // Where the pointer is, on the screen; the desktop's pointer unless a test says otherwise.
  void setPointer(std::function<QPoint()> pointer) { pointer_ = std::move(pointer); }
  // A monitor, and the part of it the panels leave free.
  struct ScreenRoom {
    QRect monitor;
    QRect free;
  };
  // The monitor at a point of the panel (the primary one without a point) and its free area; the
  // desktop's screens (ScreenAreas) unless a test says otherwise.
  void setScreenArea(std::function<ScreenRoom(std::optional<QPoint>)> area) { screenArea_ = std::move(area); }

 private slots:
  void distributedSettingsChanged();

 private:
  void statusNotifierShown(bool shown);
  void forgetIconHidden();
  // Puts the title where the item's panel shows it: the label, or the icon.
  void showTitleOnItem();
  void updateTitle(const Snapshot& snapshot);
  // The title icons for the title: those drawn last while they show the same number
  // (StatusTitle::iconText), else drawn anew; the last of them is the tray's size.
  const QList<QImage>& iconsFor(const std::string& title);
  // Gives the tray the title's icon when it is not the one the tray has.
  void showTitleOnTray();
  // The item's tooltip goes with the pointer. A panel draws it while the pointer rests on the
  // item, and may miss the pointer leaving while the popover holds it; told a new tooltip at the
  // next sample, such a panel draws it again where the pointer no longer is, and so on at every
  // sample. So from the popover's opening the item gives an empty tooltip and no title (a panel
  // draws the title where the tooltip is empty, over the popover's top line), so that no panel
  // draws anything, until the pointer is seen at the item again with the popover closed (where the
  // panel has just seen it come); where the item was clicked is not known, it gives both back as
  // the popover closes.
  void sayTooltip();
  bool pointerAtItem() const;
  void settingsChanged(bool reschedule);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Where a popover of `size` goes in the room it last opened in (PopoverPlace::origin).
  QPoint popoverOrigin(QSize size) const;

  AppModels& models_;
  std::unique_ptr<StatusNotifierItem> item_;
  QList<QImage> symbolIcons_;  // the symbol at the sizes a status notifier host may ask for
  // The title icons last drawn, and the number they show.
  std::optional<std::string> titleIconsShow_;
  QList<QImage> titleIcons_;
  int titleIconsDrawn_ = 0;
  qint64 trayIconKey_ = 0;  // the cache key of the image the tray shows
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<PopoverView> popover_;
  // Where the popover last opened: the panel's point, the screen's free area, and the part of it
  // the popover may take (PopoverPlace::room).
  std::optional<QPoint> openedAt_;
  QRect openedIn_;
  QRect openedRoom_;
  StatusTitle::Writer writer_;
  std::string lastTitle_;
  std::string lastTooltip_;
  // The title shows the failsafe's hold; the monitor's subscription that redraws it when that changes.
  bool titleHeld_ = false;
  int holdSubscription_ = 0;
  bool tooltipHeld_ = false;
  std::optional<QPoint> itemAt_;  // where the item was last clicked, on the screen
  std::function<QPoint()> pointer_;
  std::function<ScreenRoom(std::optional<QPoint>)> screenArea_;
  QElapsedTimer closedAt_;
  // The popover is open at the top of the screen because nothing showed the item; a panel that
  // takes the item later closes it, so that the first click on the item opens it there.
  bool openForHiddenItem_ = false;
  int defaultsObserver_ = 0;
};

}  // namespace ostrel
