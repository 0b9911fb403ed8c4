#pragma once

#include "OstrelApp/Models/Support/FileViewer.h"

#include <QDBusConnection>

namespace ostrel {

// The file viewer of a freedesktop session: reveals through the bus's
// org.freedesktop.FileManager1 ShowItems (the file managers' own protocol), falling back to
// opening the first item's folder when no file manager answers on the bus; opens files and links
// with the desktop's default application (xdg-open). Calls to the bus do not wait for the answer.
class DesktopFileViewer : public FileViewer {
 public:
  explicit DesktopFileViewer(QDBusConnection bus = QDBusConnection::sessionBus());
  void reveal(const std::vector<std::string>& paths) override;
  bool open(const std::string& pathOrLink) override;

 private:
  QDBusConnection bus_;
};

}  // namespace ostrel
