#pragma once

#include "CleanKit/Uninstaller/InstalledApp.h"
#include "OstrelApp/Models/Support/WorkInFlight.h"

#include <QPixmap>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ostrel {

class BackgroundTasks;

// The apps' icons of the Apps page, found and decoded off the window's thread: finding one looks
// through icon theme folders, and decoding one may draw an SVG, which together cost milliseconds
// a card. A card shows the generic application symbol until its icon is read; then `ready` is
// called on the main thread with the app's path and the icon, and later asks get it at once.
//
// A reading runs on the page's background tasks, taking the icons asked for in turn; icons asked
// for while one runs are taken by it, or by another started for them once it has taken its last.
// Going, the loader stops them after the icon under way and waits for that, so no reading
// outlives the page into the application's shutdown.
class AppIcons {
 public:
  // Icons `size` points square, for the apps of the home folder `home`.
  AppIcons(std::shared_ptr<BackgroundTasks> tasks, std::string home, int size,
           std::function<void(const std::string& path, const QPixmap& icon)> ready);
  ~AppIcons();
  AppIcons(const AppIcons&) = delete;
  AppIcons& operator=(const AppIcons&) = delete;

  // The app's icon at the ratio given when it has been read; else the generic symbol, and the icon
  // is read (once for each app, icon name and ratio).
  QPixmap icon(const InstalledApp& app, qreal devicePixelRatio);

 private:
  struct Asked;
  struct Shared;
  struct Key {
    std::string path;  // the app's
    std::string icon;  // the name or file its entry gives
    qreal ratio = 1;
    auto operator<=>(const Key&) const = default;
  };
  void deliver();

  std::shared_ptr<BackgroundTasks> tasks_;
  std::string home_;
  int size_;
  std::function<void(const std::string&, const QPixmap&)> ready_;
  std::shared_ptr<Shared> shared_;
  std::map<Key, QPixmap> read_;  // the icons read, and a null pixmap for those asked for
  WorkInFlight flight_;
};

}  // namespace ostrel
