#pragma once

#include "OstrelApp/Models/Support/FileViewer.h"

#include <QDBusConnection>
#include <QUrl>

#include <functional>

namespace ostrel {

// The file viewer of a freedesktop session: reveals through the bus's
// org.freedesktop.FileManager1 ShowItems (the file managers' own protocol), falling back to
// opening the first item's folder when no file manager answers on the bus; opens files and links
// with the desktop's default application (`openUrl`, xdg-open by default). Calls to the bus do not
// wait for the answer.
class DesktopFileViewer : public FileViewer {
 public:
  using OpenUrl = std::function<bool(const QUrl&)>;
  explicit DesktopFileViewer(QDBusConnection bus = QDBusConnection::sessionBus(), OpenUrl openUrl = {});
  void reveal(const std::vector<std::string>& paths) override;
  bool open(const std::string& pathOrLink) override;

 private:
  QDBusConnection bus_;
  OpenUrl openUrl_;
};

}  // namespace ostrel
