#pragma once

#include "OstrelApp/Models/Support/WorkInFlight.h"

#include <QPixmap>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLabel;

namespace ostrel {

class BackgroundTasks;

// The file-type icons of the Space Lens rows, found and decoded off the window's thread: the
// type of a name comes from the desktop's MIME database, which is read from the data folders
// (~/.local/share/mime among them) and re-checked now and then, and the icon from the icon theme
// folders; any of them may lie on a share that no longer answers. A row shows the generic folder
// or document symbol at once; the type's icon replaces it on the window's thread once read.
//
// Readings run on the given background tasks in the gate of the home's run (UserFiles::ofRun):
// a theme folder it keeps away holds no icon, and the MIME database is not asked at all while one
// of its folders is kept away (the rows keep the generic symbol). The type of a name is looked
// up once for each name ending (what follows its first dot, or the whole name without one).
// Going, the loader stops the readings after the icon under way and waits for that.
class FileIcons {
 public:
  // Icons `size` points square, for the files below the home folder `home`.
  FileIcons(std::shared_ptr<BackgroundTasks> tasks, std::string home, int size);
  ~FileIcons();
  FileIcons(const FileIcons&) = delete;
  FileIcons& operator=(const FileIcons&) = delete;

  // Shows in `label` the icon of the file or folder at `path` (its name and kind only): the one
  // read already, else the generic symbol until it is read. A label shown another path since, or
  // gone, is left alone when the reading ends.
  void show(QLabel& label, const std::string& path, bool isDirectory);

 private:
  struct Asked;
  struct Shared;
  struct Key {
    bool folder = false;
    std::string ending;  // of the name; empty for a folder
    qreal ratio = 1;
    auto operator<=>(const Key&) const = default;
  };
  QPixmap generic(const Key& key) const;
  void deliver();

  std::shared_ptr<BackgroundTasks> tasks_;
  std::string home_;
  int size_;
  std::shared_ptr<Shared> shared_;
  std::map<Key, QPixmap> read_;  // the icons read, and a null pixmap for those asked or not found
  std::map<Key, std::vector<std::pair<QPointer<QLabel>, QString>>> waiting_;  // label, its path
  WorkInFlight flight_;
};

}  // namespace ostrel
