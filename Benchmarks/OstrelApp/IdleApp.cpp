// How much of one core the application uses while nothing it shows is looked at or changed.
//
//   ostrel-idle-app [--no-panel] [--home <folder>] [--processes N] [--settle S] [--load]
//                   <path to Ostrel.app/Contents/MacOS/Ostrel> [seconds, default 60] [case ...]
//
// The cases, each a fresh process over a simulated machine of its own (temporary system root and
// home): menu-bar mode with the popover closed, then the main window on each of its pages
// (overview, sensors, fans, memory, browser pages, the disk cleanup's Smart Scan, the space
// overview and a category, Space Lens, the apps, the agents' Smart Check and an area, settings).
// Naming cases (`menu-bar` or a page as `--page` takes it, e.g. `disk` or `agents:hooks`) measures
// those alone. Each is measured as whole-process CPU time (user + system, /proc/<pid>/stat) over
// the given seconds after S seconds of settling (30 unless --settle says otherwise: a page that
// scans or measures has finished with the empty home by then), and printed as a share of one core
// with the wake-ups per second (context switches of all its threads, /proc/<pid>/task/*/status)
// and the peak resident memory. The goal is at most 1 % of one core for every case.
//
// Beside each case, started with it and measured over the same seconds on the same display, runs a
// plain Qt window whose label shows a clock set every second (ostrel-idle-clock, built beside this
// program): its share of a core is printed with the case's, and the case's as a multiple of it. The
// goal for the menu-bar mode (the status item alone) is no more than the clock.
//
// The machine gets N more processes of this user while it measures (500 unless --processes says
// otherwise): `sleep` processes that end with this program. Pages that follow the process table
// pay for every process there is, so a figure taken on a machine with few processes says little.
// With --load it also gets one busy loop per processor, as a user's machine with other work has:
// a timer's wake-up then costs a switch away from other work, and the clock beside pays the same.
// The machine's load average (one minute) is printed with each case.
//
// The application runs on an X server: the one in DISPLAY, or an Xvfb started here (else Qt's
// offscreen platform). It gets a session bus of its own, on which this program plays the desktop
// panel (a StatusNotifierWatcher with a host), so the status item is shown the way a desktop
// shows it and the popover stays closed. With --no-panel nothing on that bus shows the item, as
// on a desktop without a panel: the menu-bar mode then opens its popover and keeps it open.
// With --home every case works on a copy of that folder (one made by scripts/demo-home, say)
// instead of an empty home; the copy's scan reports and caches are the case's own.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The panel: takes every item's registration and says a host shows them.
class Panel : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "RegisterStatusNotifierItem") {
      connection.send(message.createReply());
      return true;
    }
    if (message.member() == "Get") {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
      return true;
    }
    return false;
  }
};

void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// User plus system time of a process, in clock ticks.
long long cpuTicks(qint64 pid) {
  QFile file(QString("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  QByteArray text = file.readAll();
  // The fields after the command name, which is in parentheses and may hold spaces.
  QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// Context switches of every thread of a process: each is the thread going to sleep or being put
// aside, so their count over a window is the number of times it woke.
long long contextSwitches(qint64 pid) {
  long long total = 0;
  const QDir tasks(QString("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(tasks.filePath(task) + "/status");
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
        total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
  }
  return total;
}

// Sleeping processes for the measured application to walk past; each ends when this program does,
// however it ends.
std::vector<pid_t> startSleepers(int count) {
  std::vector<pid_t> sleepers;
  const pid_t parent = getpid();
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child < 0) break;
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      execlp("sleep", "sleep", "infinity", static_cast<char*>(nullptr));
      _exit(127);
    }
    sleepers.push_back(child);
  }
  return sleepers;
}

// One process per processor that only spins; each ends when this program does, however it ends.
std::vector<pid_t> startBusyLoops() {
  std::vector<pid_t> loops;
  const pid_t parent = getpid();
  const long processors = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  for (long i = 0; i < processors; ++i) {
    const pid_t child = fork();
    if (child < 0) break;
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    loops.push_back(child);
  }
  return loops;
}

void stopSleepers(const std::vector<pid_t>& sleepers) {
  for (const pid_t pid : sleepers) kill(pid, SIGKILL);
  for (const pid_t pid : sleepers) waitpid(pid, nullptr, 0);
}

QByteArray peakMemory(qint64 pid) {
  QFile file(QString("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).simplified();
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList arguments = app.arguments().mid(1);
  bool panelShown = true;
  QString homeTemplate;
  int extraProcesses = 500;
  int settle = 30;
  bool load = false;
  while (!arguments.isEmpty() && arguments.first().startsWith("--")) {
    const QString option = arguments.takeFirst();
    if (option == "--no-panel") {
      panelShown = false;
    } else if (option == "--load") {
      load = true;
    } else if (option == "--home" && !arguments.isEmpty()) {
      homeTemplate = arguments.takeFirst();
    } else if (option == "--settle" && !arguments.isEmpty()) {
      bool number = false;
      settle = arguments.takeFirst().toInt(&number);
      if (!number || settle < 0) {
        arguments.clear();
        break;
      }
    } else if (option == "--processes" && !arguments.isEmpty()) {
      bool number = false;
      extraProcesses = arguments.takeFirst().toInt(&number);
      if (!number || extraProcesses < 0) {
        arguments.clear();
        break;
      }
    } else {
      arguments.clear();
      break;
    }
  }
  if (arguments.isEmpty()) {
    std::fprintf(stderr,
                 "usage: %s [--no-panel] [--home <folder>] [--processes N] [--settle S] [--load] <Ostrel executable> "
                 "[seconds] "
                 "[case ...]\n",
                 argv[0]);
    return 2;
  }
  const QString program = arguments.takeFirst();
  const QString clockProgram = QCoreApplication::applicationDirPath() + "/ostrel-idle-clock";
  if (!QFileInfo(clockProgram).isExecutable()) {
    std::fprintf(stderr, "%s is missing: build the ostrel-idle-clock target\n", qPrintable(clockProgram));
    return 1;
  }
  const int seconds = arguments.isEmpty() ? 60 : arguments.takeFirst().toInt();

  QProcess bus;
  bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
  if (!bus.waitForStarted() || !bus.waitForReadyRead()) {
    std::fprintf(stderr, "dbus-daemon could not be started\n");
    return 1;
  }
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  QDBusConnection connection = QDBusConnection::connectToBus(address, "panel");
  Panel panel;
  if (panelShown) {
    connection.registerVirtualObject("/StatusNotifierWatcher", &panel);
    connection.registerService("org.kde.StatusNotifierWatcher");
  }

  QProcess server;
  QString display = qEnvironmentVariable("DISPLAY");
  QString platform;
  if (display.isEmpty() && !QStandardPaths::findExecutable("Xvfb").isEmpty()) {
    display = ":" + QString::number(90 + getpid() % 100);
    server.start("Xvfb", {display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    server.waitForStarted();
    wait(1000);
  }
  if (display.isEmpty()) platform = "offscreen";

  struct Case {
    const char* name;
    QStringList arguments;
  };
  std::vector<Case> cases{{"menu-bar", {}}};
  for (const char* page : {"overview", "sensors", "fans", "memory", "pages", "disk", "disk:overview",
                           "disk:dev-caches", "space", "apps", "agents", "agents:hooks", "settings"})
    cases.push_back({page, {"--main", "--page", page}});
  const QStringList chosen = arguments;
  const std::vector<pid_t> sleepers = startSleepers(extraProcesses);
  const std::vector<pid_t> busyLoops = load ? startBusyLoops() : std::vector<pid_t>{};
  std::printf("%-28s %10s %10s %10s %10s %12s %6s   (%d s after %d s, %s, %s, %s, %zu more processes, %zu busy loops)\n",
              "case", "CPU", "clock CPU", "÷ clock", "wakeups/s", "peak memory", "load", seconds, settle,
              platform.isEmpty() ? qPrintable("X display " + display) : "offscreen",
              panelShown ? "a panel shows the item" : "no panel",
              homeTemplate.isEmpty() ? "empty home" : "home with content", sleepers.size(), busyLoops.size());
  for (const Case& c : cases) {
    if (!chosen.isEmpty() && !chosen.contains(c.name)) continue;
    QTemporaryDir world;
    QDir(world.path()).mkpath("root");
    if (homeTemplate.isEmpty()) {
      QDir(world.path()).mkpath("home");
    } else if (QProcess::execute("cp", {"-a", homeTemplate, world.path() + "/home"}) != 0) {
      std::fprintf(stderr, "%s could not be copied\n", qPrintable(homeTemplate));
      return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OSTREL_SYSTEM_ROOT", world.path() + "/root");
    environment.insert("OSTREL_HOME", world.path() + "/home");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    if (platform.isEmpty())
      environment.insert("DISPLAY", display);
    else
      environment.insert("QT_QPA_PLATFORM", platform);
    QProcess ostrel;
    ostrel.setProcessEnvironment(environment);
    ostrel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ostrel.start(program, c.arguments);
    if (!ostrel.waitForStarted()) {
      std::fprintf(stderr, "%s could not be started\n", qPrintable(program));
      return 1;
    }
    QProcess clock;
    QProcessEnvironment clockEnvironment = QProcessEnvironment::systemEnvironment();
    if (platform.isEmpty())
      clockEnvironment.insert("DISPLAY", display);
    else
      clockEnvironment.insert("QT_QPA_PLATFORM", platform);
    clock.setProcessEnvironment(clockEnvironment);
    clock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clock.start(clockProgram, {});
    if (!clock.waitForStarted()) {
      std::fprintf(stderr, "%s could not be started\n", qPrintable(clockProgram));
      return 1;
    }
    wait(settle * 1000);
    const long long before = cpuTicks(ostrel.processId());
    const long long clockBefore = cpuTicks(clock.processId());
    const long long switchesBefore = contextSwitches(ostrel.processId());
    wait(seconds * 1000);
    const long long after = cpuTicks(ostrel.processId());
    const long long clockAfter = cpuTicks(clock.processId());
    const long long switchesAfter = contextSwitches(ostrel.processId());
    const auto shareOf = [&](long long ticks) {
      return double(ticks) / double(sysconf(_SC_CLK_TCK)) / seconds * 100;
    };
    const double share = shareOf(after - before);
    const double clockShare = shareOf(clockAfter - clockBefore);
    // Threads that ended within the window take their switches with them: the figure is a floor.
    const double wakeups = double(std::max(0LL, switchesAfter - switchesBefore)) / seconds;
    const QString ratio = clockShare > 0 ? QString::number(share / clockShare, 'f', 2) : QStringLiteral("-");
    double loadAverage[1] = {0};
    const QString loadText =
        getloadavg(loadAverage, 1) == 1 ? QString::number(loadAverage[0], 'f', 1) : QStringLiteral("?");
    std::printf("%-28s %9.2f%% %9.2f%% %10s %10.1f %12s %6s\n", c.name, share, clockShare, qPrintable(ratio),
                wakeups, peakMemory(ostrel.processId()).constData(), qPrintable(loadText));
    std::fflush(stdout);
    clock.terminate();
    clock.waitForFinished();
    ostrel.terminate();
    ostrel.waitForFinished();
  }
  stopSleepers(sleepers);
  stopSleepers(busyLoops);
  server.terminate();
  server.waitForFinished();
  bus.terminate();
  bus.waitForFinished();
  return 0;
}
