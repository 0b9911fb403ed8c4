#include "OstrelApp/Widgets/Support/Workspace.h"

#include "Support/TemporaryFolder.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>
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

// A 1-bit palette PNG (a disc on a transparent ground, 64 pixels) scaled into a small square: the
// disc is one colour inside and its edge blends into the ground, where scaling the image as one
// bit a pixel drew it as a pattern of dots.
TEST(WorkspaceIcon, AnIconOfOneBitIsScaledAsAPictureNotAsDots) {
  const TemporaryFolder folder;
  QImage mono(64, 64, QImage::Format_Mono);
  mono.setColorTable({qRgba(0, 0, 0, 0), qRgb(200, 30, 30)});
  mono.fill(0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if ((x - 32) * (x - 32) + (y - 32) * (y - 32) < 26 * 26) mono.setPixel(x, y, 1);
  const auto file = folder.path() / "disc.png";
  ASSERT_TRUE(mono.save(QString::fromStdString(file.string()), "PNG"));
  for (const qreal ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    const QImage drawn =
        AppWorkspace::iconFromFile(file, 28, ratio).toImage().convertToFormat(QImage::Format_ARGB32);
    const int side = drawn.width(), middle = side / 2;
    ASSERT_EQ(side, qRound(28 * ratio));
    for (int y = middle - side / 4; y <= middle + side / 4; ++y)
      for (int x = middle - side / 4; x <= middle + side / 4; ++x) {
        const QColor pixel = drawn.pixelColor(x, y);
        ASSERT_TRUE(pixel.alpha() > 250 && std::abs(pixel.red() - 200) < 8 && pixel.green() < 40)
            << "inside the disc at " << x << "," << y << ": " << pixel.name(QColor::HexArgb).toStdString();
      }
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0) << "the ground stays transparent";
    int blended = 0;  // pixels of the edge between the disc and the ground
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if (const int alpha = drawn.pixelColor(x, y).alpha(); alpha > 20 && alpha < 235) ++blended;
    EXPECT_GE(blended, side) << "the edge blends";
  }
}

}  // namespace
}  // namespace ostrel::testing
