#include "OstrelApp/Widgets/Support/Paint.h"

#include "Platform/SystemPaths.h"
#include "Support/TemporaryFolder.h"
#include "QtEnvironment.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <cstdlib>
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

constexpr const char* adwaitaIndex =
    "[Icon Theme]\nName=Adwaita\nDirectories=scalable/status\n\n"
    "[scalable/status]\nSize=16\nType=Scalable\n";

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
// window's thread reads no icon folder at start-up), and once the reading ends the symbols are
// drawn from the files read there.
TEST(PaintSymbol, ReadInTheBackgroundListsNoFolderOnTheCallersThread) {
  TemporaryFolder icons;
  icons.write("Adwaita/index.theme", adwaitaIndex);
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
  ASSERT_TRUE(runUntil([] { return Paint::symbolsRead(); }));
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

// Sets an environment variable for the scope, then puts back what it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (was_)
      ::setenv(name_, was_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// The icon folders are named from the data folders' text on the window's thread, never looked at
// there (one may lie on a share that does not answer): a data folder's "icons" that is not there
// yet when the reading starts is read once it is. The reading is held, while it lists the
// desktop's theme in the first data folder, until the second data folder's icons are written.
TEST(PaintSymbol, IconFoldersAreNamedWithoutLookingAtThem) {
  TemporaryFolder world;
  world.write("early/icons/Early/index.theme",
              "[Icon Theme]\nName=Early\nDirectories=status\n\n[status]\nSize=16\nType=Scalable\n");
  const SystemPaths::Scope scope({.home = world.path() / "home"});
  const ScopedVariable dataHome("XDG_DATA_HOME", (world.path() / "early").string());
  const ScopedVariable dataDirs("XDG_DATA_DIRS", (world.path() / "late").string());
  const QString desktopTheme = QIcon::themeName();
  QIcon::setThemeName("Early");
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first = true;
  Paint::watchSymbolFolders([&entered, released, &first](const QString&) {
    if (!first.exchange(false)) return;
    entered.set_value();
    released.wait();
  });
  Paint::loadSymbolsInBackground();
  const bool held = entered.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  world.write("late/icons/Adwaita/index.theme", adwaitaIndex);
  world.write("late/icons/Adwaita/scalable/status/weather-windy-symbolic.svg", square(16));
  release.set_value();
  const bool read = runUntil([] { return Paint::symbolsRead(); });
  const QImage fan = Paint::symbol("fan.fill", 16, Qt::red).toImage();
  Paint::watchSymbolFolders(nullptr);
  QIcon::setThemeName(desktopTheme);
  EXPECT_TRUE(held) << "the reading listed the desktop's theme";
  EXPECT_TRUE(read);
  EXPECT_TRUE(painted(fan, 14, 14)) << "drawn from the data folder's icons written after the reading started";
  Paint::loadSymbols();  // the system's again, for the tests that follow
}

// Draws a symbol as it paints, as the cards and the emblem do, and keeps what it drew last.
class SymbolCanvas : public QWidget {
 public:
  SymbolCanvas() { setFixedSize(16, 16); }
  QImage last;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPixmap drawn = Paint::symbol("fan.fill", 16, Qt::red);
    painter.drawPixmap(0, 0, drawn);
    last = drawn.toImage();
  }
};

int redPixels(const QImage& image) {
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) red += image.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
  return red;
}

// The window's thread neither reads the symbols' files nor waits for them: while the reading is
// held (its folder listing waits on a latch, as a share that does not answer would), a symbol is
// drawn at once as nothing of its size. When the reading ends, without anything asking, the label
// showing the placeholder gets the symbol, and the window is repainted: the canvas that draws it
// as it paints and the button's icon show it.
TEST(PaintSymbol, DrawnBeforeTheReadingEndsAsAPlaceholderThatTheSymbolReplaces) {
  TemporaryFolder icons;
  icons.write("Adwaita/index.theme", adwaitaIndex);
  icons.write("Adwaita/scalable/status/weather-windy-symbolic.svg", square(16));
  icons.write("Adwaita/scalable/status/image-missing-symbolic.svg", square(4));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Paint::watchSymbolFolders([released](const QString&) { released.wait(); });
  // The latch opens once the window's thread has drawn; should that drawing wait for the reading,
  // this guard opens it after a generous bound, so that the test fails instead of hanging.
  std::mutex mutex;
  std::condition_variable drawnChanged;
  bool drawn = false;
  bool forced = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    forced = !drawnChanged.wait_for(lock, std::chrono::seconds(30), [&] { return drawn; });
    lock.unlock();
    release.set_value();
  });

  Paint::loadSymbolsInBackground(QStringList{QString::fromStdString(icons.path().string())});
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* label = new QLabel;
  label->setPixmap(Paint::symbol("fan.fill", 16, Qt::red));
  auto* button = new QToolButton;
  button->setIcon(Paint::symbolIcon("fan.fill", 16, Qt::red));
  button->setIconSize(QSize(16, 16));
  auto* canvas = new SymbolCanvas;
  for (QWidget* part : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(canvas)})
    layout->addWidget(part);
  window.show();
  const bool canvasPainted = runUntil([&] { return !canvas->last.isNull(); });
  const QImage placeholder = label->pixmap().toImage();
  const QImage buttonBefore = button->grab().toImage();
  const bool readBefore = Paint::symbolsRead();
  {
    std::lock_guard lock(mutex);
    drawn = true;
  }
  drawnChanged.notify_one();
  guard.join();
  EXPECT_FALSE(forced) << "the window's thread waited for the reading";
  EXPECT_FALSE(readBefore);
  ASSERT_TRUE(canvasPainted);
  EXPECT_EQ(placeholder.size(), QSize(16, 16));
  EXPECT_EQ(canvas->last.size(), QSize(16, 16));
  EXPECT_EQ(redPixels(placeholder), 0);
  EXPECT_EQ(redPixels(canvas->last), 0);
  EXPECT_EQ(redPixels(buttonBefore), 0);

  EXPECT_TRUE(runUntil([&] { return painted(canvas->last, 8, 8); })) << "repainted once the reading ended";
  EXPECT_EQ(redPixels(label->pixmap().toImage()), 16 * 16);
  EXPECT_GT(redPixels(button->grab().toImage()), 0);
  Paint::watchSymbolFolders(nullptr);
  Paint::loadSymbols();  // the system's again, for the tests that follow
}
}  // namespace
}  // namespace ostrel::testing
