// How the apps page copes with a full desktop: for each size, a temporary system root and home of
// that many applications of every kind (programs in ~/.local/opt, ~/bin and ~/.local/bin started
// by desktop entries, user Flatpaks, AppImages, packages), with their settings, caches and data
// and their icons (PNG and SVG), listed and measured by the real uninstaller on its threads while
// the page shows them. Printed for each size, nothing asserted:
//   - CPU per app: the whole process's CPU time from the page's showing until every app is
//     measured, divided by the apps listed; and the window's thread's share of it;
//   - the longest stall of the window's thread while it lists, measures, searches and scans
//     again: the longest gap between two turns of a 5 ms timer beyond its interval (what a user
//     sees), and the longest time the thread itself ran within one such gap (what the page costs,
//     whatever else the machine runs); and the same over the whole load, listing and measuring
//     (the turn in which the list arrives ends the listing's measure, so only this one holds it);
//   - a search keystroke: from the key's press to the end of the list's drawing, for each key of
//     a word typed and erased (twice, from half a second after every app is measured), the slowest,
//     with the search text it left, and the middle one;
//   - a change of tab: from the choice to the end of the list's drawing, to Leftovers and back,
//     twice, the slowest; and for keys and tabs alike the most the window's thread ran for one;
//   - start-up on the apps page at the largest size, first: the longest turns of the window's
//     thread from the start, and its time in each step before the loop and in the turn that
//     builds the window's frame (see startUp);
//   - the longest turns of the window's thread: the most processor time the thread used in one
//     turn of its event loop (between two of the loop's waits for events), with that turn's wall
//     time, and the four next longest, while the apps arrive (listed and measured), while the
//     search is typed in and erased (its clearing included), and while the tabs change. A turn that runs long holds every
//     other event behind it, whatever the machine's load; the thread's own time is what the page
//     costs, a turn's wall time what the machine adds to it.
// At the end, how CPU per app grows from the smallest size to the largest.
//
//   AppsPageBenchmarks [apps ...]      (default 300 1000 2000)
//   AppsPageBenchmarks --start-up [apps]
//                                      only the start-up, over that many apps (default 2000)
//   AppsPageBenchmarks --home <folder> <apps>
//                                      only writes such a world to <folder>/root and <folder>/home
//                                      (for OSTREL_SYSTEM_ROOT and OSTREL_HOME) and exits
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. The processes are the machine's own (the
// running check reads them), so the figures move with what else runs: say what load they were
// measured at.

#include "AgentCore/Processes/ProcessTable.h"
#include "OstrelApp/Models/Apps/AppsActions.h"
#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Pages/MainPage.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Models/Support/FileViewer.h"
#include "OstrelApp/Widgets/Apps/AppsPage.h"
#include "OstrelApp/Widgets/Apps/CardStack.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/Shell/Composition.h"
#include "OstrelApp/Widgets/Support/FontWarmUp.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include <fmt/format.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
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

void executable(const fs::path& path, const std::string& text) {
  write(path, text);
  fs::permissions(path, fs::perms::owner_all);
}

void png(const fs::path& path, int i) {
  fs::create_directories(path.parent_path());
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 220));
  painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
  painter.end();
  image.save(QString::fromStdString(path.string()), "PNG");
}

void svg(const fs::path& path, int i) {
  write(path, fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\">"
                          "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#{:06x}\"/>"
                          "<stop offset=\"1\" stop-color=\"#203040\"/></linearGradient></defs>"
                          "<rect x=\"8\" y=\"8\" width=\"112\" height=\"112\" rx=\"24\" fill=\"url(#g)\"/>"
                          "<circle cx=\"64\" cy=\"64\" r=\"30\" fill=\"white\" opacity=\"0.6\"/></svg>",
                          (i * 2654435761u) & 0xffffff));
}

// Names as users have them: two words, some long enough to be shortened on a card.
std::string appName(int i) {
  static constexpr std::array<const char*, 20> first = {
      "Aurora",  "Basalt", "Cobalt",   "Drift",  "Ember", "Fjord", "Granite", "Harbor", "Indigo", "Juniper",
      "Kestrel", "Lumen",  "Meridian", "Nimbus", "Onyx",  "Prism", "Quartz",  "Ridge",  "Sable",  "Tundra"};
  static constexpr std::array<const char*, 16> second = {
      "Notes",         "Editor",         "Studio", "Player",   "Mail",
      "Sync",          "Reader",         "Draw",   "Terminal", "Books",
      "Photo Manager", "Password Vault", "Music",  "Chat",     "Calendar Planner for Teams",
      "Launcher"};
  return fmt::format("{} {} {}", first[static_cast<std::size_t>(i) % first.size()],
                     second[static_cast<std::size_t>(i / 20) % second.size()], i / 320 + 1);
}

std::string slug(const std::string& name) {
  std::string result;
  for (char c : name)
    result += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// `count` applications: four in ten programs in their folders in ~/.local/opt, two Flatpaks of the
// user's installation, two AppImages in ~/Applications, one script in ~/bin, one program in
// ~/.local/bin; every fortieth also a package of the system's. Each has a settings folder, most a
// cache and data, of sizes that differ (so measuring re-sorts the list); half have a PNG icon, a
// quarter an SVG one.
void makeHome(const fs::path& root, const fs::path& home, int count) {
  const fs::path entries = home / ".local/share/applications";
  const fs::path icons = home / ".local/share/icons/hicolor";
  for (int i = 0; i < count; ++i) {
    const std::string name = appName(i);
    const std::string file = slug(name);
    const std::string bytes(static_cast<std::size_t>((i * 7919) % 40000), 'x');
    std::string icon = file;
    if (i % 4 < 2)
      png(icons / "64x64/apps" / (file + ".png"), i);
    else if (i % 4 == 2)
      svg(icons / "scalable/apps" / (file + ".svg"), i);
    else
      icon = "no-such-icon";
    write(home / ".config" / file / "settings.json", "{\"opened\": " + std::to_string(i) + "}\n");
    if (i % 3 != 0) write(home / ".cache" / file / "cache.bin", bytes);
    if (i % 5 != 0) write(home / ".local/share" / file / "library.db", bytes + bytes);
    const auto entry = [&](const std::string& exec) {
      write(
          entries / (file + ".desktop"),
          fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={} %U\nIcon={}\nStartupWMClass={}\n",
                      name, exec, icon, file));
    };
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const fs::path folder = home / ".local/opt" / file;
        executable(folder / "bin" / file, "#!/bin/sh\n");
        write(folder / "share/resources.pak", bytes);
        entry((folder / "bin" / file).string());
        break;
      }
      case 4:
      case 5: {
        const std::string id =
            fmt::format("org.example.{}", file.substr(0, file.find('-')) + std::to_string(i));
        const fs::path commit = home / ".local/share/flatpak/app" / id / "x86_64/stable/0123abcd";
        write(commit / "metadata",
              fmt::format("[Application]\nname={}\nruntime=org.example.Platform/x86_64/1\n", id));
        write(commit / "export/share/applications" / (id + ".desktop"),
              fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec=/app/bin/app\nIcon={}\n", name,
                          id));
        if (i % 4 < 2) png(commit / "export/share/icons/hicolor/64x64/apps" / (id + ".png"), i);
        write(commit / "files/bin/app", bytes);
        fs::create_directory_symlink("x86_64/stable", home / ".local/share/flatpak/app" / id / "current");
        fs::create_directory_symlink("0123abcd", commit.parent_path() / "active");
        write(home / ".var/app" / id / "config/state.json", bytes);
        break;
      }
      case 6:
      case 7: {
        const fs::path image = home / "Applications" / (file + "-2.4.1-x86_64.AppImage");
        std::string magic(
            "\x7f"
            "ELF\x02\x01\x01\x00"
            "AI\x02",
            11);
        executable(image, magic + std::string(4096, '\0') + bytes);
        entry(image.string());
        break;
      }
      case 8: {
        executable(home / "bin" / file, "#!/bin/sh\n" + bytes);
        entry((home / "bin" / file).string());
        break;
      }
      default: {
        executable(home / ".local/bin" / file, "#!/bin/sh\n" + bytes);
        entry(file);
        break;
      }
    }
    if (i % 40 == 39) {
      const std::string package = "pkg-" + file;
      write(root / "usr/share/applications" / (package + ".desktop"),
            fmt::format("[Desktop Entry]\nType=Application\nName={} (system)\nExec=/usr/bin/{}\n", name,
                        package));
      executable(root / "usr/bin" / package, "#!/bin/sh\n");
      write(root / "var/lib/dpkg/info" / (package + ".list"),
            fmt::format("/usr/bin/{}\n/usr/share/applications/{}.desktop\n", package, package));
    }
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
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
      }
      if (threads.empty()) return;
      for (auto& thread : threads) thread.join();
    }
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

double seconds(clockid_t clock) {
  timespec time{};
  clock_gettime(clock, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// The longest gap between two turns of a 5 ms timer beyond the 5 ms, and the most CPU time the
// window's thread used within one gap.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double now = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_THREAD_CPUTIME_ID);
      if (last_ >= 0) {
        gap_ = std::max(gap_, now - last_ - 0.005);
        run_ = std::max(run_, cpu - lastCpu_);
      }
      last_ = now;
      lastCpu_ = cpu;
    });
  }
  void start() {
    last_ = -1;
    gap_ = run_ = 0;
    timer_.start();
  }
  // "<gap> ms (ran <run> ms)"
  std::string stop() {
    timer_.stop();
    return fmt::format("{:6.1f} ms (ran {:5.1f} ms)", gap_ * 1e3, run_ * 1e3);
  }

 private:
  QTimer timer_;
  double last_ = -1, lastCpu_ = 0, gap_ = 0, run_ = 0;
};

// The turns of the window's thread that used the most processor time: a turn is the time between
// two of the loop's announcements that it is about to wait for events (waiting itself costs the
// thread nothing). Each is kept with its wall time.
class TurnMeter {
 public:
  static constexpr std::size_t kept = 5;
  TurnMeter() {
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &context_,
                     [this] {
                       const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID), now = seconds(CLOCK_MONOTONIC);
                       if (running_ && lastCpu_ >= 0) note({cpu - lastCpu_, now - last_});
                       lastCpu_ = cpu;
                       last_ = now;
                     });
  }
  // From the loop's next wait; or, `fromNow`, from now: the first turn then holds what runs before
  // the loop first waits (a start-up's work before its loop runs).
  void start(bool fromNow = false) {
    running_ = true;
    longest_.clear();
    lastCpu_ = fromNow ? seconds(CLOCK_THREAD_CPUTIME_ID) : -1;
    last_ = seconds(CLOCK_MONOTONIC);
  }
  // The longest first: "<cpu> ms (wall <wall> ms)", then "; <cpu>, <cpu>, ... ms" for the next ones.
  std::string stop() {
    running_ = false;
    if (longest_.empty()) return "no turn";
    std::string text = fmt::format("{:6.1f} ms (wall {:6.1f} ms)", longest_[0].cpu * 1e3, longest_[0].wall * 1e3);
    for (std::size_t i = 1; i < longest_.size(); ++i)
      text += fmt::format("{}{:.1f}", i == 1 ? "; next " : ", ", longest_[i].cpu * 1e3);
    if (longest_.size() > 1) text += " ms";
    return text;
  }

 private:
  struct Turn {
    double cpu, wall;
  };
  void note(Turn turn) {
    if (longest_.size() == kept && turn.cpu <= longest_.back().cpu) return;
    longest_.insert(std::upper_bound(longest_.begin(), longest_.end(), turn,
                                     [](const Turn& a, const Turn& b) { return a.cpu > b.cpu; }),
                    turn);
    if (longest_.size() > kept) longest_.pop_back();
  }
  QObject context_;
  bool running_ = false;
  double lastCpu_ = -1, last_ = 0;
  std::vector<Turn> longest_;
};

// Runs the loop until `done` holds; false when `bound` seconds pass first.
bool runUntil(const std::function<bool()>& done, double bound = 1800) {
  const double start = seconds(CLOCK_MONOTONIC);
  while (!done()) {
    if (seconds(CLOCK_MONOTONIC) - start > bound) return false;
    // Waits for the next event (the stall meter's timer comes every 5 ms).
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Counts the drawings of the list, noting when each ended: the window's drawing that included the
// list's viewport (its cards are drawn after the viewport itself, within the same drawing of the
// window), or the viewport's own drawing when it came outside one.
class DrawWatch : public QObject {
 public:
  int drawn = 0;
  double endedAt = 0;
  // Watches `window` for its drawings and `viewport` for its own.
  void watch(QWidget& window, QWidget& viewport) {
    window_ = &window;
    viewport_ = &viewport;
    window.installEventFilter(this);
    viewport.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == viewport_ && event->type() == QEvent::Paint) {
      if (inWindow_) {
        listDrawn_ = true;
        return false;
      }
      if (inside_) return false;
      inside_ = true;
      QCoreApplication::sendEvent(watched, event);  // drawn now; then noted
      inside_ = false;
      note();
      return true;
    }
    if (watched != window_ || event->type() != QEvent::UpdateRequest || inWindow_) return false;
    inWindow_ = true;
    listDrawn_ = false;
    QCoreApplication::sendEvent(watched, event);  // the window and every widget in it drawn now
    inWindow_ = false;
    if (listDrawn_) note();
    return true;
  }

 private:
  void note() {
    ++drawn;
    endedAt = seconds(CLOCK_MONOTONIC);
  }
  QObject* window_ = nullptr;
  QObject* viewport_ = nullptr;
  bool inside_ = false, inWindow_ = false, listDrawn_ = false;
};

struct Figures {
  std::size_t apps = 0;
  double cpuPerApp = 0;
};

Figures measure(int count, bool print) {
  TemporaryFolder world("ostrel-apps-bench");
  SystemPaths::Scope scope(SystemPaths::Scope::Roots{.root = world / "root", .home = world / "home"});
  fs::create_directories(world / "root");
  makeHome(world / "root", world / "home", count);
  const std::size_t processes =
      ProcessTable::current(ProcessTable::Options{::getuid(), false}).entries.size();

  auto tasks = std::make_shared<QtTasks>();
  Figures figures;
  {
    AppsModel model(AppsModel::Parts{tasks, AppsActions::live(), SystemPaths::home().string(),
                                     [] { return dateFromSeconds(1'700'000'000); }});
    NoViewer viewer;
    AppsPage page(model, viewer, AppsTab::installed, nullptr);
    page.resize(900, 700);
    auto* list = page.findChild<QScrollArea*>("list");
    DrawWatch watch;
    watch.watch(page, *list->viewport());
    StallMeter stalls;
    TurnMeter turns;

    // The page starts the load when shown: listing, then measuring.
    const double cpuStart = seconds(CLOCK_PROCESS_CPUTIME_ID), mainStart = seconds(CLOCK_THREAD_CPUTIME_ID);
    const double wallStart = seconds(CLOCK_MONOTONIC);
    StallMeter arriving;  // the whole load, listing and measuring, in one measure
    arriving.start();
    turns.start();
    stalls.start();
    page.show();
    const bool listed =
        runUntil([&] { return !model.apps().empty() && !page.cards().empty() && watch.drawn > 0; });
    const std::string listing = stalls.stop();
    const double listedAt = seconds(CLOCK_MONOTONIC) - wallStart;
    stalls.start();
    const bool measured = listed && runUntil([&] { return model.loaded(); });
    const std::string measuring = stalls.stop();
    const std::string arrival = arriving.stop();
    const std::string arrivalTurn = turns.stop();
    const double wall = seconds(CLOCK_MONOTONIC) - wallStart;
    figures.apps = model.apps().size();
    const double apps = static_cast<double>(std::max<std::size_t>(figures.apps, 1));
    figures.cpuPerApp = (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / apps;
    const double mainPerApp = (seconds(CLOCK_THREAD_CPUTIME_ID) - mainStart) / apps;

    // The end of the load leaves work in the loop (its cards made a few per turn, icons read in
    // the background and shown): that belongs to the load, not to a key. A user reads the list
    // before typing; the page is left to settle for half a second, then the first key is timed
    // as every other.
    bool settled = false;
    QTimer::singleShot(500, [&] { settled = true; });
    runUntil([&] { return settled; });
    // A word typed and erased, a key at a time, each drawn before the next.
    std::vector<double> keys;
    std::vector<QString> texts;  // the search text each key left
    double slowestCpu = 0;
    stalls.start();
    turns.start();
    QLineEdit* search = page.search();
    search->setFocus();
    const auto press = [&](int key, const QString& text) {
      const int before = watch.drawn;
      const double start = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_THREAD_CPUTIME_ID);
      QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
      QCoreApplication::sendEvent(search, &down);
      QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
      QCoreApplication::sendEvent(search, &up);
      // A key that leaves the same apps in view ("note" to "notes") changes nothing the list
      // draws, and nothing would come to wait for: the list is drawn for every key, so each is
      // timed to its drawing.
      list->viewport()->update();
      runUntil([&] { return watch.drawn > before; }, 60);
      keys.push_back(watch.endedAt - start);
      texts.push_back(search->text());
      slowestCpu = std::max(slowestCpu, seconds(CLOCK_THREAD_CPUTIME_ID) - cpu);
    };
    for (int round = 0; round < 2; ++round) {
      for (QChar c : QStringLiteral("notes")) press(Qt::Key_A + (c.unicode() - 'a'), QString(c));
      for (int i = 0; i < 5; ++i) press(Qt::Key_Backspace, QString());
    }
    const std::string searching = stalls.stop();
    const std::string searchingTurn = turns.stop();

    // The tabs switched as a click switches them, each drawn before the next.
    double slowestTab = 0, slowestTabCpu = 0;
    stalls.start();
    turns.start();
    for (int round = 0; round < 2; ++round) {
      for (int tab : {1, 0}) {
        const int before = watch.drawn;
        const double start = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_THREAD_CPUTIME_ID);
        page.tabs()->choose(tab);
        list->viewport()->update();
        runUntil([&] { return watch.drawn > before; }, 60);
        slowestTab = std::max(slowestTab, watch.endedAt - start);
        slowestTabCpu = std::max(slowestTabCpu, seconds(CLOCK_THREAD_CPUTIME_ID) - cpu);
      }
    }
    const std::string tabbing = stalls.stop();
    const std::string tabbingTurn = turns.stop();
    const std::size_t slowest =
        static_cast<std::size_t>(std::max_element(keys.begin(), keys.end()) - keys.begin());
    std::vector<double> sorted = keys;
    std::sort(sorted.begin(), sorted.end());

    stalls.start();
    model.load(false);  // "Scan again": listed and measured again, every card re-sorted
    const bool again = runUntil([&] { return !model.loading(); });
    const std::string scanning = stalls.stop();

    if (print) {
      std::printf("== %zu apps listed (%d made; %zu processes of the user)\n", figures.apps, count,
                  processes);
      std::printf("  listed and drawn after           %7.3f s\n", listedAt);
      std::printf("  every app measured after         %7.3f s%s\n", wall, measured ? "" : " (not finished)");
      std::printf("  CPU per app                      %7.2f ms (window's thread %.2f ms)\n",
                  figures.cpuPerApp * 1e3, mainPerApp * 1e3);
      std::printf("  longest stall, listing           %s\n", listing.c_str());
      std::printf("  longest stall, measuring         %s\n", measuring.c_str());
      std::printf("  longest stall, the whole load    %s\n", arrival.c_str());
      std::printf("  longest stall, searching         %s\n", searching.c_str());
      std::printf("  longest turns, apps arriving     %s\n", arrivalTurn.c_str());
      std::printf("  longest turns, typing a search   %s\n", searchingTurn.c_str());
      std::printf("  longest turns, switching tabs    %s\n", tabbingTurn.c_str());
      std::printf("  longest stall, switching tabs    %s\n", tabbing.c_str());
      std::printf("  longest stall, scanning again    %s%s\n", scanning.c_str(),
                  again ? "" : " (not finished)");
      std::printf(
          "  search keystroke, key to drawn   slowest %.1f ms (to \"%s\"), middle %.1f ms (window's thread at "
          "most %.1f ms)\n",
          sorted.back() * 1e3, qPrintable(texts[slowest]), sorted[sorted.size() / 2] * 1e3, slowestCpu * 1e3);
      std::printf("  change of tab, choice to drawn   slowest %.1f ms (window's thread at most %.1f ms)\n",
                  slowestTab * 1e3, slowestTabCpu * 1e3);
      std::printf("  cards made                       %d\n", page.appsStack()->builds());
      std::fflush(stdout);
    }
  }
  tasks->join();
  return figures;
}

// Start-up as the application goes through it when it opens on the apps page over a home of
// `count` apps (Ostrel --main --page apps): the symbols' files read and the fonts found on threads
// of their own while the services are composed, then, in the loop's first turn as there, the
// window's frame built (its sidebar's rows, its page and its showing follow in turns of their own),
// the apps listed and measured. The longest turns of the window's thread from the start (the first
// holds what runs before the loop first waits), the window's thread's time in each step, and what
// reading the symbols' files on the window's thread would cost it.
void startUp(int count) {
  TemporaryFolder world("ostrel-startup-bench");
  SystemPaths::Scope scope(SystemPaths::Scope::Roots{.root = world / "root", .home = world / "home"});
  fs::create_directories(world / "root");
  makeHome(world / "root", world / "home", count);
  TurnMeter turns;
  turns.start(true);
  const double begun = seconds(CLOCK_THREAD_CPUTIME_ID), wallBegun = seconds(CLOCK_MONOTONIC);
  Paint::loadSymbolsInBackground();
  FontWarmUp fonts(MainSidebar::titles());
  const double symbols = seconds(CLOCK_THREAD_CPUTIME_ID);
  {
    Composition composition;
    AppModels& models = composition.models();
    Settings::registerDefaults(models.defaults());
    const double composed = seconds(CLOCK_THREAD_CPUTIME_ID);
    double window = 0;
    QTimer::singleShot(0, [&] {
      const double from = seconds(CLOCK_THREAD_CPUTIME_ID);
      MainWindow::show(models, MainPage::apps(AppsTab::installed), {"Ostrel", "--main", "--page", "apps"});
      window = seconds(CLOCK_THREAD_CPUTIME_ID) - from;
    });
    const bool loaded = runUntil([&] { return models.apps().loaded(); });
    // What the end of the load leaves in the loop (cards made in turns, icons shown) belongs to it.
    bool settled = false;
    QTimer::singleShot(500, [&] { settled = true; });
    runUntil([&] { return settled; });
    const std::string longest = turns.stop();
    const double reading = seconds(CLOCK_THREAD_CPUTIME_ID);
    Paint::loadSymbols();
    const double read = seconds(CLOCK_THREAD_CPUTIME_ID) - reading;
    std::printf("== start-up on the apps page, %zu apps listed (%d made)\n", models.apps().apps().size(),
                count);
    std::printf("  every app measured after         %7.3f s%s\n", seconds(CLOCK_MONOTONIC) - wallBegun,
                loaded ? "" : " (not finished)");
    std::printf(
        "  window's thread: symbols and fonts %.1f ms (symbols read there: %.1f ms), services %.1f ms, "
        "window's frame %.1f ms\n",
        (symbols - begun) * 1e3, read * 1e3, (composed - symbols) * 1e3, window * 1e3);
    std::printf("  longest turns, starting up       %s\n", longest.c_str());
    std::fflush(stdout);
    MainWindow::reset();
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--home") {
    const fs::path world = argv[2];
    fs::create_directories(world / "root");
    fs::create_directories(world / "home");
    makeHome(world / "root", world / "home", std::atoi(argv[3]));
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "--start-up") {
    double load = 0;
    if (getloadavg(&load, 1) > 0) std::printf("load average at the start: %.1f\n", load);
    startUp(argc >= 3 ? std::atoi(argv[2]) : 2000);
    return 0;
  }
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {300, 1000, 2000};
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("load average at the start: %.1f\n", load[0]);
  // Start-up first, as a launch pays it: fonts, styles and symbols read for the first time.
  startUp(*std::max_element(sizes.begin(), sizes.end()));
  // Fonts, styles and the first page cost the same for any list: paid once before.
  measure(20, false);
  std::vector<Figures> all;
  for (int size : sizes) all.push_back(measure(size, true));
  if (all.size() > 1 && all.front().cpuPerApp > 0)
    std::printf("CPU per app at %zu apps is %.2f times that at %zu\n", all.back().apps,
                all.back().cpuPerApp / all.front().cpuPerApp, all.front().apps);
  if (getloadavg(load, 3) > 0) std::printf("load average at the end: %.1f\n", load[0]);
  return 0;
}
