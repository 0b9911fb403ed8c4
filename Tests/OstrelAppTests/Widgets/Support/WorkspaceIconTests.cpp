#include "OstrelApp/Widgets/Support/Workspace.h"

#include "Support/TemporaryFolder.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <string>

namespace ostrel::testing {
namespace {

// An application folder whose Info.plist names `icon` as its icon file.
std::string bundle(const TemporaryFolder& folder, const std::string& name, const std::string& icon) {
  folder.write(
      name + "/Contents/Info.plist",
      "<plist version=\"1.0\"><dict><key>CFBundleIconFile</key><string>" + icon + "</string></dict></plist>");
  return (folder.path() / name).string();
}

void redImage(const TemporaryFolder& folder, const std::string& relative) {
  folder.mkdir(std::filesystem::path(relative).parent_path().string());
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString((folder.path() / relative).string()), "PNG"));
}

bool red(const QPixmap& pixmap) {
  return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2) == QColor(Qt::red);
}

// The icon is a file of the bundle's Resources folder; a name from Info.plist that leads out of it
// (a relative climb or an absolute path) shows the generic symbol instead of reading that file.
TEST(WorkspaceIcon, OnlyAFileOfTheBundlesResourcesIsItsIcon) {
  const TemporaryFolder folder;
  redImage(folder, "Own.app/Contents/Resources/icon.png");
  redImage(folder, "Documents/private.png");
  EXPECT_TRUE(red(AppWorkspace::appIcon(bundle(folder, "Own.app", "icon.png"), 16, 1)));
  for (const std::string& icon : {std::string("../../../Documents/private.png"),
                                  (folder.path() / "Documents/private.png").string(), std::string("..")}) {
    SCOPED_TRACE(icon);
    const std::string name = "Climb" + std::to_string(icon.size()) + ".app";
    EXPECT_FALSE(red(AppWorkspace::appIcon(bundle(folder, name, icon), 16, 1)));
  }
}

}  // namespace
}  // namespace ostrel::testing
