// How the apps page copes with a full desktop: a home of 1,000 programs started by desktop entries
// and 200 user Flatpaks (made in a temporary system root and home), listed and measured by the
// real uninstaller on its threads while the page shows them. Printed, nothing asserted:
//   - drawn: the time from the list being known on the main thread to the first drawing of the
//     list that shows its cards;
//   - the longest stall of the window's event loop (the longest gap between two turns of a 5 ms
//     timer beyond its interval) while the list loads and is measured (after the page's first
//     showing, which is printed apart), while it is loaded and
//     measured again ("Scan again", every card re-sorted), and while a search is typed and cleared;
//   - the main thread's CPU time over the whole run.
//
//   AppsPageBenchmarks [programs, default 1000] [flatpaks, default 200]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "OstrelApp/Models/Apps/AppsActions.h"
#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Models/Support/FileViewer.h"
#include "OstrelApp/Widgets/Apps/AppsPage.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>

#include <fmt/format.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// `count` programs, each in its own folder ~/.local/opt/<name> with its bin folder and data files
// of sizes that differ (so measuring re-sorts the list), each started by an entry of
// ~/.local/share/applications; `flatpaks` Flatpak applications of the user's installation, each
// with its exported entry and a file.
void makeHome(const fs::path& home, int count, int flatpaks) {
  const fs::path entries = home / ".local/share/applications";
  for (int i = 0; i < count; ++i) {
    std::string name = fmt::format("tool{:04}", i);
    fs::path folder = home / ".local/opt" / name;
    fs::path program = folder / "bin" / name;
    write(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    write(folder / "share/data.bin", std::string(static_cast<std::size_t>((i * 7919) % 20000), 'x'));
    write(entries / (name + ".desktop"),
          fmt::format("[Desktop Entry]\nType=Application\nName=Tool {:04}\nExec={} %U\nIcon={}\n", i,
                      program.string(), name));
  }
  const fs::path installation = home / ".local/share/flatpak/app";
  for (int i = 0; i < flatpaks; ++i) {
    std::string id = fmt::format("org.example.App{:03}", i);
    fs::path app = installation / id;
    fs::path commit = app / "x86_64/stable/0123abcd";
    write(commit / "metadata", fmt::format("[Application]\nname={}\nruntime=org.example.Platform/x86_64/1\n", id));
    write(commit / "export/share/applications" / (id + ".desktop"),
          fmt::format("[Desktop Entry]\nType=Application\nName=Example App {:03}\nExec=/app/bin/app\nIcon={}\n",
                      i, id));
    write(commit / "files/bin/app", std::string(static_cast<std::size_t>((i * 104729) % 50000), 'y'));
    fs::create_directory_symlink("x86_64/stable", app / "current");
    fs::create_directory_symlink("0123abcd", app / "x86_64/stable/active");
  }
}

// Background work on threads joined at the end; main-thread work through Qt's loop.
class QtTasks : public BackgroundTasks {
 public:
  ~QtTasks() override { join(); }
  void detached(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(work));
  }
  void onMain(std::function<void()> work) override {
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
  }
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

class NoViewer : public FileViewer {
 public:
  void reveal(const std::vector<std::string>&) override {}
  bool open(const std::string&) override { return false; }
};

// The longest gap between two turns of a 5 ms timer, beyond the 5 ms.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) longest_ = std::max(longest_, now - last_ - 5'000'000);
      last_ = now;
    });
  }
  void start() {
    clock_.start();
    last_ = -1;
    longest_ = 0;
    timer_.start();
  }
  double stop() {
    timer_.stop();
    return static_cast<double>(longest_) / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 longest_ = 0;
};

// Runs the loop until `done` holds; false when `seconds` pass first.
bool runUntil(const std::function<bool()>& done, int seconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > seconds * 1000LL) return false;
    // Waits for the next event (the stall meter's timer comes every 5 ms).
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

double threadCpuSeconds() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// Notes the first drawing of the list's viewport after the list is known.
class DrawWatch : public QObject {
 public:
  std::function<bool()> ready;
  qint64 drawnAt = -1;
  QElapsedTimer* clock = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || drawnAt >= 0 || !ready || !ready()) return false;
    static_cast<QWidget*>(watched)->removeEventFilter(this);
    QCoreApplication::sendEvent(watched, event);  // drawn now; then noted
    drawnAt = clock->nsecsElapsed();
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  int programs = argc > 1 ? std::atoi(argv[1]) : 1000;
  int flatpaks = argc > 2 ? std::atoi(argv[2]) : 200;
  const int bound = 1800;  // seconds any phase may take before it is reported as not done

  TemporaryFolder world("ostrel-apps-bench");
  SystemPaths::Scope scope(SystemPaths::Scope::Roots{.root = world / "root", .home = world / "home"});
  fs::create_directories(world / "root");
  makeHome(world / "home", programs, flatpaks);

  auto tasks = std::make_shared<QtTasks>();
  double cpuBefore = threadCpuSeconds();
  {
    AppsModel model(AppsModel::Parts{tasks, AppsActions::live(), SystemPaths::home().string(),
                                     [] { return dateFromSeconds(1'700'000'000); }});
    NoViewer viewer;
    QElapsedTimer clock;
    clock.start();
    qint64 knownAt = -1;
    int subscription = model.subscribe([&] {
      if (knownAt < 0 && !model.apps().empty()) knownAt = clock.nsecsElapsed();
    });
    AppsPage page(model, viewer, AppsTab::installed, nullptr);
    page.resize(900, 700);
    auto* list = page.findChild<QScrollArea*>("list");
    DrawWatch watch;
    watch.clock = &clock;
    watch.ready = [&] { return knownAt >= 0 && !page.cards().empty(); };
    list->viewport()->installEventFilter(&watch);

    // The window's first showing (styles, fonts, the empty page) is timed apart: it is the same
    // for any list. The page starts the load when shown.
    QElapsedTimer firstShowing;
    firstShowing.start();
    page.show();
    QCoreApplication::processEvents();
    double shownSeconds = static_cast<double>(firstShowing.nsecsElapsed()) / 1e9;
    StallMeter stalls;
    stalls.start();
    bool loaded = runUntil([&] { return model.loaded() && watch.drawnAt >= 0; }, bound);
    double loadStall = stalls.stop();
    double loadSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("apps listed                      %zu (%d programs, %d Flatpaks)\n", model.apps().size(),
                programs, flatpaks);
    std::printf("first showing of the page        %.3f s\n", shownSeconds);
    if (knownAt >= 0 && watch.drawnAt >= 0)
      std::printf("drawn after the list is known    %.3f s\n", static_cast<double>(watch.drawnAt - knownAt) / 1e9);
    else
      std::printf("drawn after the list is known    not within %d s\n", bound);
    std::printf("loaded and measured after        %.3f s%s\n", loadSeconds, loaded ? "" : " (not finished)");
    std::printf("longest stall, loading/measuring %.1f ms\n", loadStall);
    std::fflush(stdout);

    if (loaded) {
      stalls.start();
      model.load(false);  // "Scan again": listed and measured again, every card re-sorted
      bool again = runUntil([&] { return !model.loading(); }, bound);
      std::printf("longest stall, scanning again    %.1f ms%s\n", stalls.stop(), again ? "" : " (not finished)");

      stalls.start();
      QLineEdit* search = page.search();
      for (const char* text : {"t", "to", "too", "tool", "tool 0", "tool 01", ""}) {
        search->setText(text);
        QCoreApplication::processEvents();
      }
      QCoreApplication::processEvents();
      std::printf("longest stall, search typed      %.1f ms\n", stalls.stop());
    }
    model.unsubscribe(subscription);
  }
  tasks->join();
  std::printf("main thread CPU                  %.2f s\n", threadCpuSeconds() - cpuBefore);
  return 0;
}
