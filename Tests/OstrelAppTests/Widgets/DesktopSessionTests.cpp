#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Helper/HelperClient.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperInstaller.h"
#include "OstrelKit/SMC/SMC.h"
#include "Platform/Launchd/SystemDomain.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include "PrivateBus.h"
#include "Support/BuildPaths.h"
#include "Support/CleanupAtDeath.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// The account the application runs as: the daemon judges every caller but root.
constexpr uid_t applicationAccount = 65534;

// How long any one step may take: reached only when something hangs (the application drawing a
// page, the daemon checking a sanitizer build of the application on a loaded machine).
constexpr int sessionPatience = 180000;

std::string fileText(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A program the test starts that ends with the test program, however that ends.
void endsWithTheTest(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); });
}

// Asks `condition` four times a second, the test's events handled meanwhile (the session's
// services answer from them), until it holds or `bound` passed. Between two asks nothing runs, so
// that the application, which answers each walk of its controls, is left the machine's processors.
bool within(const std::function<bool()>& condition, int bound = sessionPatience) {
  QElapsedTimer guard;
  guard.start();
  while (!condition()) {
    if (guard.elapsed() > bound) return false;
    QEventLoop pause;
    QTimer::singleShot(250, &pause, &QEventLoop::quit);
    pause.exec();
  }
  return true;
}

// An X server of the test's own (Xvfb), on a display number no other X server holds.
class VirtualScreen {
 public:
  VirtualScreen() {
    const QString program = QStandardPaths::findExecutable("Xvfb");
    if (program.isEmpty()) {
      failure_ = "Xvfb is not installed: it comes with Debian's package xvfb (scripts/packages.txt)";
      return;
    }
    endsWithTheTest(server_);
    server_.setProgram(program);
    // -displayfd: the server takes the first free display and writes its number to standard output.
    server_.setArguments({"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    server_.start(QIODevice::ReadOnly);
    if (!server_.waitForStarted(sessionPatience)) {
      failure_ = "Xvfb could not be started: " + server_.errorString().toStdString();
      return;
    }
    while (!server_.canReadLine() && server_.waitForReadyRead(sessionPatience)) {
    }
    const QString number = QString::fromUtf8(server_.readLine()).trimmed();
    if (number.isEmpty())
      failure_ = "Xvfb named no display: " + server_.readAllStandardError().toStdString();
    else
      display_ = ":" + number.toStdString();
  }
  // Ended as it asks to be, so that it removes its lock file and socket.
  ~VirtualScreen() {
    server_.terminate();
    if (server_.waitForFinished(sessionPatience)) return;
    server_.kill();
    server_.waitForFinished(sessionPatience);
  }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  const std::optional<std::string>& failure() const { return failure_; }
  const std::string& display() const { return display_; }

 private:
  QProcess server_;
  std::string display_;
  std::optional<std::string> failure_;
};

// What a desktop session offers an application for its accessibility: the service that names the
// accessibility bus (here the session bus itself), which Qt asks for before it makes the
// application's controls readable over AT-SPI.
class AccessibilityBus : public QDBusVirtualObject {
 public:
  explicit AccessibilityBus(QString address) : address_(std::move(address)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "GetAddress") return false;
    connection.send(message.createReply(address_));
    return true;
  }

 private:
  QString address_;
};

// The application's controls as an assistive technology reads and works them over AT-SPI: by
// role and name, never by where they are drawn.
class Controls {
 public:
  struct Control {
    QString path;
    QString role;  // "push button", "slider", ...
    QString name;
    bool enabled = false;
    int parent = -1;  // the index of its parent in the list, -1 for the first
  };

  Controls(QDBusConnection bus, QString application)
      : bus_(std::move(bus)), application_(std::move(application)) {}

  // The controls shown on screen below `path` (the whole application by default), each after its
  // parent.
  std::vector<Control> shown(const QString& path = QStringLiteral("/org/a11y/atspi/accessible/root")) {
    std::vector<Control> controls;
    add(path, -1, true, controls);
    return controls;
  }

  // Every control below `path`, shown or not (the items of a closed menu).
  std::vector<Control> all(const QString& path) {
    std::vector<Control> controls;
    add(path, -1, false, controls);
    return controls;
  }

  // The first control of `controls` with that role and name.
  static const Control* find(const std::vector<Control>& controls, const QString& role, const QString& name) {
    for (const Control& control : controls)
      if (control.role == role && control.name == name) return &control;
    return nullptr;
  }

  // The names of the controls, one a line, indented by depth: what a failure shows.
  static std::string outline(const std::vector<Control>& controls) {
    std::string text;
    for (const Control& control : controls) {
      int depth = 0;
      for (int up = control.parent; up >= 0; up = controls[static_cast<std::size_t>(up)].parent) ++depth;
      text += std::string(static_cast<std::size_t>(2 * depth), ' ') + control.role.toStdString() + " \"" +
              control.name.toStdString() + "\"" + (control.enabled ? "" : " (disabled)") + "\n";
    }
    return text;
  }

  // Performs the control's "Press" action, as a screen reader's user activating it.
  bool press(const Control& control) {
    const QDBusMessage actions = call(control.path, "org.a11y.atspi.Action", "GetActions", {});
    if (actions.type() != QDBusMessage::ReplyMessage) return false;
    const QDBusArgument list = actions.arguments().value(0).value<QDBusArgument>();
    int index = 0;
    int press = -1;
    list.beginArray();
    while (!list.atEnd()) {
      QString name, description, keys;
      list.beginStructure();
      list >> name >> description >> keys;
      list.endStructure();
      if (name == "Press" && press < 0) press = index;
      ++index;
    }
    list.endArray();
    if (press < 0) return false;
    const QDBusMessage done = call(control.path, "org.a11y.atspi.Action", "DoAction", {press});
    return done.type() == QDBusMessage::ReplyMessage && done.arguments().value(0).toBool();
  }

  // A value of the control's org.a11y.atspi.Value interface ("CurrentValue", "MinimumValue", ...).
  std::optional<double> value(const Control& control, const QString& name) {
    const QDBusMessage reply = call(control.path, "org.freedesktop.DBus.Properties", "Get",
                                    {QStringLiteral("org.a11y.atspi.Value"), name});
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    bool number = false;
    const double value = reply.arguments().value(0).value<QDBusVariant>().variant().toDouble(&number);
    return number ? std::optional<double>(value) : std::nullopt;
  }

  bool setValue(const Control& control, double value) {
    const QDBusMessage reply = call(control.path, "org.freedesktop.DBus.Properties", "Set",
                                    {QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"),
                                     QVariant::fromValue(QDBusVariant(value))});
    return reply.type() == QDBusMessage::ReplyMessage;
  }

  // The connection of the process `pid` on `bus` that serves its controls, when it has made one.
  static std::optional<QString> served(QDBusConnection bus, pid_t pid) {
    const QStringList names = bus.interface()->registeredServiceNames().value();
    for (const QString& name : names) {
      if (!name.startsWith(':') || bus.interface()->servicePid(name).value() != static_cast<uint>(pid))
        continue;
      if (Controls(bus, name)
              .call("/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetRoleName", {})
              .type() == QDBusMessage::ReplyMessage)
        return name;
    }
    return std::nullopt;
  }

 private:
  // One call to the application. Once one has gone unanswered, the application hangs: the next
  // fail at once, so that a walk of its controls ends rather than waiting on each.
  QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(application_, path, interface, method);
    message.setArguments(arguments);
    if (hangs_) return message.createErrorReply(QDBusError::NoReply, "the application stopped answering");
    QDBusMessage reply = bus_.call(message, QDBus::Block, sessionPatience);
    if (reply.type() == QDBusMessage::ErrorMessage && QDBusError(reply).type() == QDBusError::NoReply)
      hangs_ = true;
    return reply;
  }

  // The control at `path` and those below it; with `onlyShown`, only when it is shown.
  void add(const QString& path, int parent, bool onlyShown, std::vector<Control>& controls) {
    const QDBusMessage state = call(path, "org.a11y.atspi.Accessible", "GetState", {});
    if (state.type() != QDBusMessage::ReplyMessage) return;
    std::vector<uint> words;
    const QDBusArgument bits = state.arguments().value(0).value<QDBusArgument>();
    bits.beginArray();
    while (!bits.atEnd()) {
      uint word = 0;
      bits >> word;
      words.push_back(word);
    }
    bits.endArray();
    const auto has = [&](int bit) { return !words.empty() && (words[0] & (1u << bit)) != 0; };
    constexpr int enabledBit = 8, showingBit = 25;
    if (onlyShown && parent >= 0 && !has(showingBit)) return;
    Control control;
    control.path = path;
    control.role = call(path, "org.a11y.atspi.Accessible", "GetRoleName", {}).arguments().value(0).toString();
    control.name = call(path, "org.freedesktop.DBus.Properties", "Get",
                        {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")})
                       .arguments()
                       .value(0)
                       .value<QDBusVariant>()
                       .variant()
                       .toString();
    control.enabled = has(enabledBit);
    control.parent = parent;
    const int index = static_cast<int>(controls.size());
    controls.push_back(control);
    const QDBusMessage children = call(path, "org.a11y.atspi.Accessible", "GetChildren", {});
    if (children.type() != QDBusMessage::ReplyMessage) return;
    std::vector<QString> paths;
    const QDBusArgument list = children.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      QString service;
      QDBusObjectPath child;
      list.beginStructure();
      list >> service >> child;
      list.endStructure();
      paths.push_back(child.path());
    }
    list.endArray();
    for (const QString& child : paths) add(child, index, onlyShown, controls);
  }

  QDBusConnection bus_;
  QString application_;
  bool hangs_ = false;
};

// The first executable mapping of memory the process made itself (anonymous, no file behind it)
// in /proc/<pid>/maps; empty when there is none.
std::string anonymousCode(pid_t pid) {
  std::istringstream maps(fileText("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (permissions.size() == 4 && permissions[2] == 'x' && inode == "0" &&
        (path.empty() || path.starts_with("[anon:")))
      return line;
  }
  return {};
}

// The built application on a desktop as a GNOME session sets it up for it: Qt's xcb platform on
// an X server, the session's settings (its icon theme, its desktop's name), a session bus with
// its accessibility service; run by an ordinary account beside the build's signed daemon,
// installed by its installer into a temporary system root and started by our launchd.
class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP()
          << "installs and runs the root daemon and the application as another account; run the suite "
             "as root (as CI does)";
    std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(world.path(), std::filesystem::perms(0755));
    cleanup.emplace(std::vector<std::string>{"/usr/bin/env", "OSTREL_SYSTEM_ROOT=" + root.path().string(),
                                             OSTREL_LAUNCHCTL, "bootout", "system/dev.ostrel.helper"},
                    root.path());
    ::setenv("OSTREL_SYSTEM_ROOT", root.path().c_str(), 1);
    const auto helper = root / "Applications/Ostrel.app/Contents/Helpers/ostrel-helper";
    std::filesystem::create_directories(helper.parent_path());
    std::filesystem::create_directories(root / "Applications/Ostrel.app/Contents/MacOS");
    std::filesystem::copy_file(OSTREL_HELPER, helper);
    std::filesystem::copy_file(OSTREL_LAUNCHCTL, root / "Applications/Ostrel.app/Contents/MacOS/launchctl");
    HelperInstaller::install(helper);
  }

  void TearDown() override {
    if (application.state() != QProcess::NotRunning) {
      application.kill();
      application.waitForFinished(sessionPatience);
    }
    if (SystemDomain::state(std::string(HelperConstants::label)))
      ChildProcess::run({OSTREL_LAUNCHCTL, "bootout", "system/dev.ostrel.helper"});
    ::unsetenv("OSTREL_SYSTEM_ROOT");
  }

  // A folder of the world that belongs to the application's account.
  std::filesystem::path own(const char* name) {
    const auto folder = world / name;
    std::filesystem::create_directories(folder);
    EXPECT_EQ(::chown(folder.c_str(), applicationAccount, applicationAccount), 0) << folder;
    return folder;
  }

  // Starts the built application as the application's account on `display`, with the session's
  // settings and `bus` as its session bus.
  void start(const std::string& display, const QString& bus, const std::vector<std::string>& arguments) {
    const auto home = world / "home";
    const auto runtime = own("runtime");
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    QStringList variables{
        "PATH=/usr/bin:/bin",
        QString::fromStdString("HOME=" + home.string()),
        QString::fromStdString("OSTREL_HOME=" + home.string()),
        QString::fromStdString("OSTREL_SYSTEM_ROOT=" + root.path().string()),
        QString::fromStdString("XDG_RUNTIME_DIR=" + runtime.string()),
        QString::fromStdString("DISPLAY=" + display),
        "QT_QPA_PLATFORM=xcb",
        "XDG_CURRENT_DESKTOP=GNOME",
        "DBUS_SESSION_BUS_ADDRESS=" + bus,
        // A screen reader's session: Qt makes the controls readable whatever the session's
        // setting says.
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
        "OSTREL_LANG=en",
        QString::fromStdString("FONTCONFIG_FILE=" + std::string(OSTREL_SOURCE_DIR) +
                               "/Tests/Support/fonts.conf"),
    };
    // The sanitizers' reports go where this account may write them; the test fails on any.
    const std::string reports = own("sanitizer-reports").string() + "/report";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      const char* value = std::getenv(name);
      if (value == nullptr) continue;
      std::string options = value;
      if (std::string(name) != "LSAN_OPTIONS") options += ":log_path=" + reports;
      variables << QString::fromStdString(std::string(name) + "=" + options);
    }
    application.setEnvironment(variables);
    // The parent's death signal is set after the account changes, which clears it.
    application.setProgram("/usr/bin/setpriv");
    const QString account = QString::number(applicationAccount);
    QStringList line{
        "--reuid=" + account,
        "--regid=" + account,
        "--clear-groups",
        "--pdeathsig=KILL",
        "--",
        QString::fromStdString(std::string(OSTREL_BINARY_DIR) + "/Ostrel.app/Contents/MacOS/Ostrel")};
    for (const auto& argument : arguments) line << QString::fromStdString(argument);
    application.setArguments(line);
    application.setProcessChannelMode(QProcess::MergedChannels);
    application.start(QIODevice::ReadOnly);
  }

  // What the application and the daemon said, for a failure's message.
  std::string said() {
    return "\nThe application said:\n" + application.readAll().toStdString() + "\nThe daemon's log:\n" +
           fileText(root / "var/log/dev.ostrel.helper.log");
  }

  // The simulated fans that the daemon runs at a fixed speed: "<fan>:<target>".
  static std::vector<std::string> manualFans() {
    std::vector<std::string> manual;
    SMC smc;
    for (const char* fan : {"0", "1"}) {
      const std::string key = std::string("F") + fan;
      if (smc.readDouble(FourCC((key + "Md").c_str())) == 1)
        manual.push_back(std::string(fan) + ":" +
                         std::to_string(std::lround(smc.readDouble(FourCC((key + "Tg").c_str())))));
    }
    return manual;
  }

  TemporaryFolder root{"desktop-session-root"};
  TemporaryFolder world{"desktop-session"};
  SystemPaths::Scope scope{{.root = root.path()}};
  std::optional<testing::CleanupAtDeath> cleanup;
  QProcess application;
};

// Debian's Qt, in a GNOME (or Xfce) session on X, finds the type of a file whose name has no known
// suffix through its glob patterns, compiled by PCRE2's JIT compiler into executable anonymous
// memory, which stays for the process's life. The application lists such files in Space Lens with
// their icons, and then sets a fan from its Fans page: the daemon admits it with that memory.
TEST_F(DesktopSession, AfterSpaceLensListedFilesOfNoKnownSuffixTheAppSetsAFan) {
  const auto home = own("home");
  // Each at least 1 MiB, so that Space Lens lists it by name rather than among the smaller items.
  const std::vector<std::string> files{"README", "notes", "Makefile", ".bashrc", "model.gguf"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ofstream(home / files[i], std::ios::binary)
        << std::string((i + 2) << 20, static_cast<char>('a' + i));
    ASSERT_EQ(::chown((home / files[i]).c_str(), applicationAccount, applicationAccount), 0);
  }

  VirtualScreen screen;
  ASSERT_FALSE(screen.failure()) << *screen.failure();
  testing::PrivateBus bus(testing::PrivateBus::Callers::everyAccount);
  QDBusConnection session = bus.connect("desktop-session");
  AccessibilityBus accessibility(bus.address());
  ASSERT_TRUE(session.registerVirtualObject("/org/a11y/bus", &accessibility));
  ASSERT_TRUE(session.registerService("org.a11y.Bus"));

  // The daemon answers before the application starts, so each of the application's calls is
  // one the daemon judges.
  {
    HelperClient client({.shortDeadline = std::chrono::minutes(1), .longDeadline = std::chrono::minutes(1)});
    ASSERT_TRUE(within([&] {
      try {
        return client.version() == HelperConstants::version();
      } catch (const FanControlError&) {
        return false;
      }
    })) << said();
  }
  ASSERT_EQ(manualFans(), std::vector<std::string>{});

  start(screen.display(), bus.address(), {"--main", "--page", "space"});
  ASSERT_TRUE(application.waitForStarted(sessionPatience)) << application.errorString().toStdString();
  const pid_t pid = static_cast<pid_t>(application.processId());
  std::optional<QString> served;
  ASSERT_TRUE(within([&] {
    return application.state() != QProcess::Running || (served = Controls::served(session, pid));
  })) << "the application never made its controls readable"
      << said();
  ASSERT_TRUE(served) << "the application ended" << said();
  Controls controls(session, *served);
  EXPECT_NE(fileText("/proc/" + std::to_string(pid) + "/status")
                .find("\nUid:\t" + std::to_string(applicationAccount) + "\t"),
            std::string::npos);

  // Space Lens lists the files by name (the tick of each row is named after it), with the icon
  // the desktop gives its type; and the process holds executable anonymous memory from then on.
  std::vector<Controls::Control> shown;
  const auto listed = [&] {
    shown = controls.shown();
    for (const auto& file : files)
      if (!Controls::find(shown, "push button", QString::fromStdString("Select " + file))) return false;
    return true;
  };
  ASSERT_TRUE(within(listed)) << Controls::outline(shown) << said();
  ASSERT_TRUE(within([&] { return !anonymousCode(pid).empty(); }))
      << "no executable anonymous memory in the application:\n"
      << fileText("/proc/" + std::to_string(pid) + "/maps");

  // To the Fans page through the menu bar (View, Fans); once the daemon answers the application,
  // the first fan's card takes a fixed speed, half way along its slider, and "Apply".
  const Controls::Control* view = Controls::find(shown, "menu item", "View");
  ASSERT_NE(view, nullptr) << Controls::outline(shown);
  const std::vector<Controls::Control> pages = controls.all(view->path);
  const Controls::Control* fans = Controls::find(pages, "menu item", "Fans");
  ASSERT_NE(fans, nullptr) << Controls::outline(pages);
  ASSERT_TRUE(controls.press(*fans));
  const Controls::Control* fixed = nullptr;
  ASSERT_TRUE(within([&] {
    shown = controls.shown();
    fixed = Controls::find(shown, "push button", "Fixed");
    return fixed != nullptr && fixed->enabled;
  })) << "the fan's card was never enabled:\n"
      << Controls::outline(shown) << said();
  ASSERT_GE(fixed->parent, 0);
  const int modes = shown[static_cast<std::size_t>(fixed->parent)].parent;
  ASSERT_GE(modes, 0);
  const QString card = shown[static_cast<std::size_t>(modes)].path;
  ASSERT_TRUE(controls.press(*fixed));

  std::vector<Controls::Control> inCard;
  const Controls::Control* slider = nullptr;
  ASSERT_TRUE(within([&] {
    inCard = controls.shown(card);
    slider = Controls::find(inCard, "slider", "Fan speed");
    return slider != nullptr;
  })) << Controls::outline(inCard);
  const auto lowest = controls.value(*slider, "MinimumValue");
  const auto highest = controls.value(*slider, "MaximumValue");
  ASSERT_TRUE(lowest && highest && *highest > *lowest);
  ASSERT_TRUE(controls.setValue(*slider, (*lowest + *highest) / 2));
  const auto wanted = controls.value(*slider, "CurrentValue");
  ASSERT_TRUE(wanted && *wanted > *lowest && *wanted < *highest) << wanted.value_or(-1);
  const Controls::Control* apply = Controls::find(inCard, "push button", "Apply");
  ASSERT_NE(apply, nullptr) << Controls::outline(inCard);
  ASSERT_TRUE(controls.press(*apply));

  // Admitted: the daemon runs that fan at the speed chosen.
  std::vector<std::string> manual;
  EXPECT_TRUE(within([&] {
    manual = manualFans();
    return manual.size() == 1 && manual[0].ends_with(":" + std::to_string(std::lround(*wanted)));
  })) << "fans at a fixed speed: "
      << ::testing::PrintToString(manual) << ", wanted " << *wanted << Controls::outline(controls.shown(card))
      << said();
  EXPECT_FALSE(anonymousCode(pid).empty()) << "the memory went: the daemon did not judge the process with it";
  EXPECT_EQ(fileText(root / "var/log/dev.ostrel.helper.log").find("refused pid " + std::to_string(pid)),
            std::string::npos)
      << said();

  application.terminate();
  application.waitForFinished(sessionPatience);
  for (const auto& report : std::filesystem::directory_iterator(world / "sanitizer-reports"))
    ADD_FAILURE() << report.path() << ":\n" << fileText(report.path());
}

}  // namespace
}  // namespace ostrel
