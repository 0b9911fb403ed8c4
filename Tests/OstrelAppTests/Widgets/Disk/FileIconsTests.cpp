#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Space/FileIcons.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "Platform/SystemPaths.h"

#include "Support/FakeTasks.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryFolder.h"

#include <QColor>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// The generic symbol a row shows until its type's icon is read.
QImage generic(const char* symbol) {
  return Paint::symbol(symbol, 20, Paint::color(Palette::whiteAt(0.75))).toImage();
}

// The reading runs on a thread of its own, as the application's tasks run it; the hand-back then
// runs on the window's thread.
void readOffTheWindowThread(FakeTasks& tasks) {
  std::thread reading([&] { tasks.runDetached(); });
  reading.join();
  tasks.runMain();
}

// With the data folder (~/.local/share, where the MIME database and the user's icon themes lie)
// a link onto a share that does not answer, showing a file's and a folder's icon asks nothing of
// the share on the window's thread nor in the reading, and the file keeps the generic symbol.
TEST(FileIcons, AskNothingOfADataFolderOnAShareThatDoesNotAnswer) {
  Paint::loadSymbols();
  TemporaryFolder tree;
  const fs::path home = tree.path() / "home";
  fs::create_directories(home / ".local");
  const auto outcome = inHangingShare((tree.path() / "nas").string(), ShareKind::FailsEveryCall,
                                      [&](HangingShare& share) -> std::string {
    share.linkFrom(home / ".local/share", "share");
    const ScopedVariable data("XDG_DATA_HOME", (home / ".local/share").string());
    const SystemPaths::Scope scope({.home = home});
    auto tasks = std::make_shared<FakeTasks>();
    std::string failures;
    {
      FileIcons icons(tasks, home.string(), 20);
      QLabel file, folder;
      const std::string shown = share.endsWithin(std::chrono::seconds(60), [&] {
        icons.show(file, (home / "notes.txt").string(), false);
        icons.show(folder, (home / "Projects").string(), true);
      });
      if (!shown.empty()) failures += "showing waited: " + shown + "; ";
      if (!share.asked().empty()) failures += "the window's thread asked the share; ";
      if (file.pixmap().toImage() != generic("doc")) failures += "no document symbol at first; ";
      if (folder.pixmap().toImage() != generic("folder")) failures += "no folder symbol at first; ";
      readOffTheWindowThread(*tasks);
      if (!share.asked().empty()) failures += "the reading asked the share; ";
      if (file.pixmap().toImage() != generic("doc")) failures += "the file's symbol changed; ";
      tasks->discard();
    }
    return failures;
  });
  expectOutcome(outcome);
}

// An icon theme of the user's with an icon for plain text: a ".txt" row shows the generic symbol,
// then that icon once the reading is handed back; a label shown another path meanwhile keeps
// what it shows now, and a later row of the same type gets the icon at once.
TEST(FileIcons, ShowTheThemeIconOfTheTypeOnceRead) {
  Paint::loadSymbols();
  TemporaryFolder tree;
  const fs::path home = tree.path() / "home";
  const fs::path data = home / ".local/share";
  fs::create_directories(data / "icons/hicolor/64x64/mimetypes");
  QImage red(64, 64, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString((data / "icons/hicolor/64x64/mimetypes/text-plain.png").string())));
  const ScopedVariable dataHome("XDG_DATA_HOME", data.string());
  const SystemPaths::Scope scope({.home = home});
  auto tasks = std::make_shared<FakeTasks>();
  {
    FileIcons icons(tasks, home.string(), 20);
    QLabel notes, moved;
    icons.show(notes, (home / "notes.txt").string(), false);
    icons.show(moved, (home / "old.txt").string(), false);
    icons.show(moved, (home / "Projects").string(), true);
    EXPECT_EQ(notes.pixmap().toImage(), generic("doc"));
    readOffTheWindowThread(*tasks);
    const QImage shown = notes.pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(255, 0, 0));
    EXPECT_NE(moved.pixmap().toImage().pixelColor(10, 10), QColor(255, 0, 0)) << "shown a folder since";

    QLabel later;
    icons.show(later, (home / "todo.txt").string(), false);
    EXPECT_EQ(tasks->pendingDetached(), 0u) << "the type's icon is read once";
    EXPECT_EQ(later.pixmap().toImage(), shown);
    tasks->discard();
  }
}

}  // namespace
}  // namespace ostrel::testing
