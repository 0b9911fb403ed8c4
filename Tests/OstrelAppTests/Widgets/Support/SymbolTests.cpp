#include "OstrelApp/Widgets/Support/Paint.h"

#include "Support/TemporaryFolder.h"

#include <QBuffer>
#include <QImage>
#include <QStringList>

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ostrel::testing {
namespace {

// An SVG of a 16-unit square whose part from (0, 0) to (`edge`, `edge`) is filled.
std::string square(int edge) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
         "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(edge) + "\" height=\"" + std::to_string(edge) +
         "\" fill=\"#000\"/></svg>";
}

std::string png(int size, int edge) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 0; y < edge; ++y)
    for (int x = 0; x < edge; ++x) image.setPixelColor(x, y, Qt::black);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

bool painted(const QImage& image, int x, int y) {
  return image.pixelColor(x, y) == QColor(Qt::red);
}

// Symbols are drawn from the theme files read once, never from the disk as they are drawn: a
// theme folder gone after the reading still draws every symbol, at any size and colour. A
// scalable SVG is taken over a fixed-size picture, a picture where there is no SVG, and a name
// the theme lacks is drawn as the fallback icon.
TEST(PaintSymbol, DrawsFromTheFilesReadOnceWithoutReadingAgain) {
  TemporaryFolder icons;
  icons.write("Adwaita/index.theme",
              "[Icon Theme]\nName=Adwaita\nDirectories=16x16/status,scalable/status,32x32/apps\n\n"
              "[16x16/status]\nSize=16\nType=Fixed\n\n[scalable/status]\nSize=16\nType=Scalable\n\n"
              "[32x32/apps]\nSize=32\nType=Fixed\n");
  // fan.fill: the whole square as an SVG, a blank picture beside it.
  icons.write("Adwaita/scalable/status/weather-windy-symbolic.svg", square(16));
  icons.write("Adwaita/16x16/status/weather-windy-symbolic.symbolic.png", png(16, 0));
  // gearshape.fill: only a picture, its top-left half filled.
  icons.write("Adwaita/32x32/apps/emblem-system-symbolic.png", png(32, 16));
  // The fallback: its top-left quarter.
  icons.write("Adwaita/scalable/status/image-missing-symbolic.svg", square(4));
  Paint::loadSymbols(QStringList{QString::fromStdString(icons.path().string())});
  std::filesystem::remove_all(icons.path() / "Adwaita");

  for (int size : {16, 24}) {
    SCOPED_TRACE(size);
    const QImage fan = Paint::symbol("fan.fill", size, Qt::red).toImage();
    ASSERT_EQ(fan.width(), size);
    EXPECT_TRUE(painted(fan, 1, 1));
    EXPECT_TRUE(painted(fan, size - 2, size - 2)) << "the SVG, not the blank picture";
    const QImage gear = Paint::symbol("gearshape.fill", size, Qt::red).toImage();
    EXPECT_TRUE(painted(gear, 1, 1));
    EXPECT_FALSE(painted(gear, size - 2, size - 2));
    for (const char* unknown : {"no.such.symbol", "cpu.fill"}) {
      const QImage fallback = Paint::symbol(unknown, size, Qt::red).toImage();
      EXPECT_TRUE(painted(fallback, 0, 0)) << unknown;
      EXPECT_FALSE(painted(fallback, size / 2, size / 2)) << unknown;
    }
  }
  Paint::loadSymbols();  // the system's again, for the tests that follow
}

// Read in the background, the theme's folders are listed on another thread than the caller's (the
// window's thread reads no icon folder at start-up), and the first symbol drawn after it has the
// files read there.
TEST(PaintSymbol, ReadInTheBackgroundListsNoFolderOnTheCallersThread) {
  TemporaryFolder icons;
  icons.write("Adwaita/index.theme",
              "[Icon Theme]\nName=Adwaita\nDirectories=scalable/status\n\n"
              "[scalable/status]\nSize=16\nType=Scalable\n");
  icons.write("Adwaita/scalable/status/weather-windy-symbolic.svg", square(16));
  icons.write("Adwaita/scalable/status/image-missing-symbolic.svg", square(4));
  std::mutex mutex;
  QStringList listedHere, listedElsewhere;
  const std::thread::id caller = std::this_thread::get_id();
  Paint::watchSymbolFolders([&](const QString& folder) {
    std::lock_guard lock(mutex);
    (std::this_thread::get_id() == caller ? listedHere : listedElsewhere) << folder;
  });
  Paint::loadSymbolsInBackground(QStringList{QString::fromStdString(icons.path().string())});
  const QImage fan = Paint::symbol("fan.fill", 16, Qt::red).toImage();
  const QImage fallback = Paint::symbol("cpu.fill", 16, Qt::red).toImage();
  Paint::watchSymbolFolders(nullptr);
  EXPECT_TRUE(painted(fan, 14, 14)) << "drawn from the files read in the background";
  EXPECT_TRUE(painted(fallback, 1, 1));
  EXPECT_FALSE(painted(fallback, 8, 8));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(listedHere.isEmpty()) << listedHere.join(", ").toStdString();
  EXPECT_EQ(listedElsewhere,
            QStringList{QString::fromStdString((icons.path() / "Adwaita/scalable/status").string())});
  Paint::loadSymbols();  // the system's again, for the tests that follow
}

}  // namespace
}  // namespace ostrel::testing
