#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"

#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"
#include "OstrelApp/Widgets/Shell/SingleInstance.h"

#include "PrivateBus.h"
#include "QtEnvironment.h"
#include "Support/BinaryPropertyList.h"
#include "Support/BuildPaths.h"
#include "Support/Eventually.h"
#include "Support/HostilePropertyLists.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"
#include "Support/TempHome.h"

#include <QDBusConnectionInterface>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ostrel {
namespace {

// The built application over a simulated machine of its own (a temporary system root and home):
// the image modes write their files and exit 0, and say on standard error when they could not.
class ApplicationRun : public ::testing::Test {
 protected:
  static std::string program() {
    return std::string(OSTREL_BINARY_DIR) + "/Ostrel.app/Contents/MacOS/Ostrel";
  }

  // Ours with the world moved into the temporary folder, Qt's offscreen platform and no display;
  // `extra` entries last, each in place of ours of the same name.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      if (text.rfind("OSTREL_", 0) == 0 || text.rfind("DISPLAY=", 0) == 0 || text.rfind("WAYLAND_", 0) == 0 ||
          text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
        continue;
      const std::string name = text.substr(0, text.find('=') + 1);
      if (std::any_of(extra.begin(), extra.end(), [&](const std::string& given) { return given.starts_with(name); }))
        continue;  // given in `extra`
      environment.push_back(text);
    }
    const auto given = [&](const std::string& name) {
      return std::any_of(extra.begin(), extra.end(),
                         [&](const std::string& entry) { return entry.starts_with(name + "="); });
    };
    environment.push_back("OSTREL_SYSTEM_ROOT=" + (world.path() / "root").string());
    if (!given("OSTREL_HOME")) environment.push_back("OSTREL_HOME=" + (world.path() / "home").string());
    if (!given("QT_QPA_PLATFORM")) environment.push_back("QT_QPA_PLATFORM=offscreen");
    // Never the session bus of the person running the tests: a private one (in `extra`) or none.
    if (!given("DBUS_SESSION_BUS_ADDRESS"))
      environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + std::string(noBus));
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::filesystem::create_directories(world.path() / "root");
    std::filesystem::create_directories(world.path() / "home");
    return environment;
  }

  // `unset` names variables left out of the environment (QT_QPA_PLATFORM included).
  ChildProcess::Result run(std::vector<std::string> arguments, const std::vector<std::string>& extra = {},
                           const std::vector<std::string>& unset = {}) {
    arguments.insert(arguments.begin(), program());
    std::vector<std::string> variables = environment(extra);
    std::erase_if(variables, [&](const std::string& entry) {
      return std::any_of(unset.begin(), unset.end(),
                         [&](const std::string& name) { return entry.starts_with(name + "="); });
    });
    return ChildProcess::run(arguments, {.timeout = std::chrono::seconds(120), .environment = variables});
  }
  static constexpr const char* noBus = "unix:path=/nonexistent/ostrel-test-bus";
  testing::TempHome world;
};

TEST_F(ApplicationRun, PreviewAndSnapshotOfTheSimulatedMachine) {
  auto preview = run({"--render-preview", world.path().string()});
  EXPECT_EQ(preview.status, 0) << preview.errorOutput;
  QImage panel(QString::fromStdString((world.path() / "panel.png").string()));
  EXPECT_FALSE(panel.isNull());

  auto target = world.path() / "fans.png";
  auto snapshot = run(
      {"--main", "--offscreen", "--page", "fans", "--snapshot-width", "1600", "--snapshot", target.string()});
  EXPECT_EQ(snapshot.status, 0) << snapshot.errorOutput;
  QImage image(QString::fromStdString(target.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 1600);
  EXPECT_EQ(image.height(), 740);
}

// The picture modes draw off any screen by themselves, on Qt's offscreen platform: with no display
// named anywhere and no platform chosen for Qt, or with a display that does not exist and another
// platform asked for, the preview and the snapshots are written (with or without --offscreen).
TEST_F(ApplicationRun, PicturesNeedNoDisplay) {
  const std::vector<std::string> noDisplay = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
  auto preview = run({"--render-preview", world.path().string()}, {}, noDisplay);
  EXPECT_EQ(preview.status, 0) << preview.errorOutput;
  EXPECT_FALSE(QImage(QString::fromStdString((world.path() / "panel.png").string())).isNull());

  const auto fans = world.path() / "fans.png";
  auto snapshot = run({"--main", "--page", "fans", "--snapshot", fans.string()}, {}, noDisplay);
  EXPECT_EQ(snapshot.status, 0) << snapshot.errorOutput;
  EXPECT_EQ(QImage(QString::fromStdString(fans.string())).size(), QSize(1100, 740));

  const auto sensors = world.path() / "sensors.png";
  auto elsewhere = run({"--main", "--offscreen", "--page", "sensors", "--snapshot", sensors.string()},
                       {"DISPLAY=:8731", "QT_QPA_PLATFORM=xcb"}, {"WAYLAND_DISPLAY"});
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.errorOutput;
  EXPECT_FALSE(QImage(QString::fromStdString(sensors.string())).isNull());
}

// The preview draws the popover as it opens on the screen of Qt's offscreen platform, whose size a
// file given to that platform sets: no taller than the screen leaves it, at twice its size, in
// English and in Chinese. On a screen too low for all it holds, it takes all the room there is.
TEST_F(ApplicationRun, ThePreviewOpensOnTheScreenTheOffscreenPlatformIsGiven) {
  struct Screen {
    int width;
    int height;
    const char* language;
  };
  for (const Screen& screen : {Screen{1280, 720, "en"}, Screen{640, 400, "zh_CN"}}) {
    SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
    const auto folder = world.path() / (std::to_string(screen.width) + "x" + std::to_string(screen.height));
    std::filesystem::create_directories(folder);
    const auto configuration = folder / "screen.json";
    std::ofstream(configuration) << "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": "
                                 << screen.width << ", \"height\": " << screen.height << "}]}";
    auto preview = run({"--render-preview", folder.string()},
                       {"QT_QPA_PLATFORM=offscreen:configfile=" + configuration.string(),
                        std::string("OSTREL_LANG=") + screen.language});
    EXPECT_EQ(preview.status, 0) << preview.errorOutput;
    QImage panel(QString::fromStdString((folder / "panel.png").string()));
    ASSERT_FALSE(panel.isNull());
    EXPECT_EQ(panel.width(), 760);
    EXPECT_LE(panel.height(), 2 * screen.height);
    if (screen.height < 500) {
      EXPECT_EQ(panel.height(), 2 * (screen.height - 8));
    }
  }
}

// The three looks: standard, reduce transparency, increased contrast (set through the environment,
// which overrides the desktop).
const std::vector<std::pair<const char*, std::vector<std::string>>> looks = {
    {"standard", {"OSTREL_REDUCE_TRANSPARENCY=0", "OSTREL_INCREASE_CONTRAST=0"}},
    {"reduce-transparency", {"OSTREL_REDUCE_TRANSPARENCY=1", "OSTREL_INCREASE_CONTRAST=0"}},
    {"increase-contrast", {"OSTREL_REDUCE_TRANSPARENCY=0", "OSTREL_INCREASE_CONTRAST=1"}},
};

int red(const QImage& image, int x, int y) {
  return image.pixelColor(x, y).red();
}

TEST_F(ApplicationRun, ThePreviewHasNoGlassSoEveryLookDrawsTheSameBackdrop) {
  std::vector<QImage> images;
  for (const auto& [name, environment] : looks) {
    auto folder = world.path() / name;
    std::filesystem::create_directories(folder);
    auto preview = run({"--render-preview", folder.string()}, environment);
    EXPECT_EQ(preview.status, 0) << preview.errorOutput;
    images.emplace_back(QString::fromStdString((folder / "panel.png").string()));
    ASSERT_FALSE(images.back().isNull()) << name;
    EXPECT_EQ(images.back().width(), 760) << name;  // 380 points at twice the pixels
  }
  // Top-leading corner: the backdrop's first stop (0.16, 0.10, 0.30).
  QColor corner = images[0].pixelColor(10, 10);
  EXPECT_NEAR(corner.redF(), 0.16, 0.02);
  EXPECT_NEAR(corner.blueF(), 0.30, 0.02);
  const QImage& standard = images[0];
  for (const QImage& image : images) {
    EXPECT_EQ(image.pixelColor(10, 10), corner);
    EXPECT_EQ(image.pixelColor(image.width() - 10, image.height() - 8),
              standard.pixelColor(standard.width() - 10, standard.height() - 8));
  }
}

TEST_F(ApplicationRun, TheFansPanelOfTheSnapshotFollowsTransparencyAndContrast) {
  std::vector<QImage> images;
  for (const auto& [name, environment] : looks) {
    auto target = world.path() / (std::string(name) + ".png");
    auto snapshot = run({"--main", "--offscreen", "--page", "fans", "--snapshot-width", "1600", "--snapshot",
                         target.string()},
                        environment);
    EXPECT_EQ(snapshot.status, 0) << snapshot.errorOutput;
    images.emplace_back(QString::fromStdString(target.string()));
    ASSERT_FALSE(images.back().isNull()) << name;
    ASSERT_EQ(images.back().size(), QSize(1600, 740)) << name;
  }
  const QImage& standard = images[0];
  const QImage& opaque = images[1];
  const QImage& contrast = images[2];
  // The panel of the fans page starts at y 157 and at x 539 beside a sidebar 236 wide, half of the
  // sidebar's extra width further right beside a wider one (the page's column is centred in the
  // rest). Outside it the backdrop never changes.
  const int left = 539 + (MainSidebar([](const MainPage&) {}).fittingWidth() - 236) / 2;
  EXPECT_EQ(opaque.pixelColor(left - 2, 400), standard.pixelColor(left - 2, 400));
  EXPECT_EQ(contrast.pixelColor(left - 2, 400), standard.pixelColor(left - 2, 400));
  // Its face: translucent white over the backdrop, or the solid (0.08, 0.10, 0.15).
  const QColor solid = QColor::fromRgbF(0.08f, 0.10f, 0.15f);
  EXPECT_NE(standard.pixelColor(left + 9, 400).rgb(), solid.rgb());
  EXPECT_EQ(opaque.pixelColor(left + 9, 400).rgb(), solid.rgb());
  EXPECT_EQ(contrast.pixelColor(left + 9, 400).rgb(), solid.rgb());
  // Its top outline: white 0.18 one pixel wide, or white 0.65 two pixels wide.
  EXPECT_NEAR(red(opaque, 900, 157), 0.18 * 255 + 0.82 * solid.red(), 3);
  EXPECT_EQ(opaque.pixelColor(900, 158).rgb(), solid.rgb());
  EXPECT_NEAR(red(contrast, 900, 157), 0.65 * 255 + 0.35 * solid.red(), 3);
  EXPECT_NEAR(red(contrast, 900, 158), 0.65 * 255 + 0.35 * solid.red(), 3);
}

TEST_F(ApplicationRun, AnImageThatCannotBeWrittenSaysWhyAndEndsWithOne) {
  // A missing folder is made; one below a file cannot be.
  std::ofstream(world.path() / "a-file") << "not a folder";
  auto preview = run({"--render-preview", (world.path() / "a-file/previews").string()});
  EXPECT_EQ(preview.status, 1);
  EXPECT_NE(preview.errorOutput.find("could not write " + (world.path() / "a-file/previews/panel.png").string() +
                                     ": Not a directory"),
            std::string::npos)
      << preview.errorOutput;
}

// The command line as command-line programs take one: "--help" prints the usage on standard
// output and ends with 0; a line the application cannot use says why on standard error and ends
// with 2, before any window, status item or session lock exists (LaunchArguments' tests hold the
// whole table of lines).
TEST_F(ApplicationRun, TheCommandLineIsCheckedBeforeAnythingStarts) {
  std::ofstream(world.path() / "half.json") << "{";
  const auto help = run({"--help"});
  EXPECT_EQ(help.status, 0) << help.errorOutput;
  EXPECT_NE(help.output.find("Usage: Ostrel"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("--render-preview <dir>"), std::string::npos) << help.output;
  EXPECT_EQ(help.errorOutput.find("ostrel:"), std::string::npos) << help.errorOutput;

  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--render-preview"}, "--render-preview needs a folder"},
      {{"--main", "--page"}, "--page needs a page name"},
      {{"--main", "--page", "nowhere"}, "unknown page “nowhere”"},
      {{"--main", "--offscreen", "--snapshot"}, "--snapshot needs a file"},
      {{"--chrome-pages", "--fixture", (world.path() / "a.json").string(),
        (world.path() / "b.json").string()},
       "cannot read " + (world.path() / "a.json").string()},
      {{"--chrome-pages", "--fixture", (world.path() / "half.json").string(),
        (world.path() / "half.json").string()},
       (world.path() / "half.json").string() + " is no stored measuring round"},
      // Without a window mode these would start the status item, which takes no picture.
      {{"--offscreen", "--snapshot", (world.path() / "x.png").string()},
       "--snapshot is used only with one of these: --main, --disk, --agents, --chrome-pages"},
      // Help asked for with a word it does not take.
      {{"--help", "banana"}, "unexpected argument “banana”"},
      {{"--render-preview", world.path().string(), "--main"},
       "--render-preview and --main cannot be used together"},
      // A window drawn off-screen with no picture to take would never end.
      {{"--main", "--offscreen", "--page", "fans"}, "--offscreen is used only with --snapshot"},
      {{"--main", "--offscreen", "--snapshot", (world.path() / "x.png").string(), "--snapshot-width",
        "0x400"},
       "--snapshot-width needs a whole number from 800 to 2200"},
      // Only a regular file takes a picture; a FIFO is not even opened.
      {{"--main", "--snapshot", (world.path() / "fifo.png").string()},
       "could not write " + (world.path() / "fifo.png").string() + ": not a regular file"},
  };
  ::mkfifo((world.path() / "fifo.png").c_str(), 0644);
  for (const Case& given : cases) {
    SCOPED_TRACE(given.said);
    const auto refused = run(given.arguments);
    EXPECT_EQ(refused.status, 2) << refused.errorOutput;
    EXPECT_NE(refused.errorOutput.find("ostrel: " + given.said), std::string::npos) << refused.errorOutput;
    EXPECT_NE(refused.errorOutput.find("--help"), std::string::npos) << "says where the usage is";
    EXPECT_EQ(refused.output, "");
    EXPECT_FALSE(std::filesystem::exists(world.path() / "home/.cache/ostrel/app.lock")) << "no application ran";
  }

  // A simulated machine the settings cannot have is said before anything starts, with the
  // profiles there are.
  const auto bogus = run({"--main", "--page", "fans", "--snapshot", (world.path() / "bogus.png").string()},
                         {"OSTREL_SMC_PROFILE=bogus"});
  EXPECT_EQ(bogus.status, 2) << bogus.errorOutput;
  EXPECT_NE(bogus.errorOutput.find(
                "ostrel: unknown machine profile “bogus” in OSTREL_SMC_PROFILE (the profiles are "
                "apple-silicon, fanless, intel"),
            std::string::npos)
      << bogus.errorOutput;
  EXPECT_FALSE(std::filesystem::exists(world.path() / "bogus.png"));
  EXPECT_FALSE(std::filesystem::exists(world.path() / "root/var/db/ostrel/AppleSMC.device"))
      << "no machine was made";
}

// A run over another home (OSTREL_HOME) leaves the login home's folders as they were, whatever
// the toolkit and its libraries would read or keep there.
TEST_F(ApplicationRun, ARunOverAnotherHomeLeavesTheLoginHomeAlone) {
  const auto login = world.path() / "login";
  std::filesystem::create_directories(login / "config/ostrel");
  std::ofstream(login / "config/ostrel/dev.ostrel.app.plist")
      << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>language</key><string>zh-Hans</string></dict></plist>)";
  const std::vector<std::string> elsewhere = {
      "HOME=" + login.string(), "XDG_CACHE_HOME=" + (login / "cache").string(),
      "XDG_CONFIG_HOME=" + (login / "config").string(), "XDG_DATA_HOME=" + (login / "data").string(),
      "XDG_STATE_HOME=" + (login / "state").string()};
  auto preview = run({"--render-preview", world.path().string()}, elsewhere);
  EXPECT_EQ(preview.status, 0) << preview.errorOutput;
  EXPECT_TRUE(std::filesystem::exists(world.path() / "panel.png"));
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(login))
    entries.push_back(std::filesystem::relative(entry.path(), login).string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"config", "config/ostrel", "config/ostrel/dev.ostrel.app.plist"}));
  EXPECT_FALSE(std::filesystem::exists(world.path() / "home/Library"));
}

// A second launch in the same session asks the first to show itself and ends at once with status
// 0, over the session bus or, without one, through the lock in the user's cache folder; the
// first keeps running.
TEST_F(ApplicationRun, ASecondLaunchLeavesTheFirstInChargeAndEnds) {
  testing::PrivateBus bus;
  QDBusConnection observer = bus.connect("observer");
  const auto folder = world.path() / "home/.cache/ostrel";
  struct Session {
    const char* name;
    std::string address;
    QDBusConnection connection;
    std::function<bool()> claimed;
  };
  const Session sessions[] = {
      {"bus", bus.address().toStdString(), observer,
       [&] {
         const QString name = SingleInstance::serviceName(world.path() / "home");
         return observer.interface()->isServiceRegistered(name).value();
       }},
      {"lock", noBus, testing::PrivateBus::none(),
       [&] {
         return std::filesystem::exists(folder / "app.lock") && std::filesystem::exists(folder / "app.socket");
       }},
  };
  const std::vector<std::string> launch{"--main", "--page", "fans"};
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.name);
    std::vector<std::string> extra{"DBUS_SESSION_BUS_ADDRESS=" + session.address};
    QProcess first;
    QStringList variables;
    for (const auto& entry : environment(extra)) variables << QString::fromStdString(entry);
    first.setEnvironment(variables);
    first.start(QString::fromStdString(program()), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(testing::runUntil(session.claimed, 60000));
    // The first claims the session early in its start and answers once its event loop runs; a
    // launch the test makes itself, like the second's, waits for that (the bound only caps a hang),
    // so that a start slowed by a loaded machine is not taken for an application that hangs. The
    // first answers before it shows the window asked for; asked again, it answers once that is done,
    // so the second launch finds it idle.
    QStringList sameLaunch{QString::fromStdString(program())};
    for (const auto& argument : launch) sameLaunch << QString::fromStdString(argument);
    for (int ask = 0; ask < 2; ++ask)
      ASSERT_TRUE(SingleInstance(session.connection, folder).activateRunning(sameLaunch, 120000));

    auto second = run(launch, extra);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.errorOutput.find("does not answer"), std::string::npos) << second.errorOutput;
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(30000);
  }
  QDBusConnection::disconnectFromBus("ostrel-no-bus");
}

// A launch over another home than the running application's (the demo home beside the login's)
// is never handed to it: it runs on its own, as that home's application, and a later launch over
// that same home is handed to it.
TEST_F(ApplicationRun, ALaunchOverAnotherHomeRunsOnItsOwn) {
  testing::PrivateBus bus;
  QDBusConnection observer = bus.connect("observer");
  const auto login = world.path() / "home";
  const auto demo = world.path() / "demo";
  std::filesystem::create_directories(demo);
  struct Session {
    const char* name;
    std::string address;
    QDBusConnection connection;
    std::function<bool(const std::filesystem::path& home)> claimed;
  };
  const Session sessions[] = {
      {"bus", bus.address().toStdString(), observer,
       [&](const std::filesystem::path& home) {
         // The login's own home has the well-known name.
         const QString name = home == login ? QString("dev.ostrel.app") : SingleInstance::serviceName(home);
         return observer.interface()->isServiceRegistered(name).value();
       }},
      {"lock", noBus, testing::PrivateBus::none(),
       [](const std::filesystem::path& home) {
         return std::filesystem::exists(home / ".cache/ostrel/app.lock") &&
                std::filesystem::exists(home / ".cache/ostrel/app.socket");
       }},
  };
  const auto start = [&](QProcess& process, const std::vector<std::string>& extra, const QStringList& arguments) {
    QStringList variables;
    for (const auto& entry : environment(extra)) variables << QString::fromStdString(entry);
    process.setEnvironment(variables);
    process.start(QString::fromStdString(program()), arguments);
    return process.waitForStarted();
  };
  const QStringList demoPage{"--disk", "--page", "home", "--no-scan"};
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.name);
    const std::string address = "DBUS_SESSION_BUS_ADDRESS=" + session.address;
    const std::vector<std::string> onLogin{address, "HOME=" + login.string(), "OSTREL_HOME=" + login.string()};
    const std::vector<std::string> onDemo{address, "HOME=" + login.string(), "OSTREL_HOME=" + demo.string()};
    QProcess running;
    ASSERT_TRUE(start(running, onLogin, {}));
    ASSERT_TRUE(testing::runUntil([&] { return session.claimed(login); }, 60000));

    QProcess other;
    ASSERT_TRUE(start(other, onDemo, demoPage));
    ASSERT_TRUE(testing::runUntil([&] { return session.claimed(demo) || other.state() != QProcess::Running; }, 60000));
    EXPECT_EQ(other.state(), QProcess::Running) << other.readAllStandardError().toStdString();
    EXPECT_TRUE(session.claimed(demo));
    EXPECT_TRUE(session.claimed(login));

    // Once the demo home's application answers (see ASecondLaunchLeavesTheFirstInChargeAndEnds),
    // a launch over the demo home is handed to it and ends.
    {
      SystemPaths::Scope onDemoHome({.home = demo});
      for (int ask = 0; ask < 2; ++ask)
        ASSERT_TRUE(SingleInstance(session.connection, demo / ".cache/ostrel")
                        .activateRunning(QStringList{"Ostrel"} + demoPage, 120000));
    }
    auto again = run({"--disk", "--page", "home", "--no-scan"}, onDemo);
    EXPECT_EQ(again.status, 0) << again.errorOutput;
    EXPECT_EQ(again.errorOutput.find("does not answer"), std::string::npos) << again.errorOutput;
    EXPECT_EQ(other.state(), QProcess::Running);
    EXPECT_EQ(running.state(), QProcess::Running);
    for (QProcess* process : {&other, &running}) {
      process->terminate();
      process->waitForFinished(30000);
    }
  }
  QDBusConnection::disconnectFromBus("ostrel-no-bus");
}

// A home whose network mount stopped answering, mounted in the home and bound into its cache
// folder: Smart Scan, the space overview and Space Lens each finish and the application quits,
// and none of them asks the mount anything.
TEST_F(ApplicationRun, PagesFinishAndTheApplicationQuitsBesideAMountThatNoLongerAnswers) {
  const auto home = world.path() / "home";
  for (const char* folder : {"mnt/server", ".cache/server", ".cache/app", "Documents"})
    std::filesystem::create_directories(home / folder);
  std::ofstream(home / ".cache/app/blob") << std::string(100'000, 'x');
  std::ofstream(home / "Documents/notes.txt") << "notes";
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    std::string failures;
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {"Smart Scan", {"--disk", "--offscreen"}},
        {"the space overview", {"--disk", "--page", "overview", "--offscreen"}},
        {"Space Lens", {"--main", "--page", "space", "--offscreen"}},
    };
    for (const auto& [page, arguments] : runs) {
      // A fresh stuck mount for each page: one that was asked is released, and would answer.
      auto made = testing::StuckMount::mount((home / "mnt/server").string());
      if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
      testing::StuckMount& stuck = *std::get<0>(made);
      if (!testing::bindMount((home / "mnt/server").string(), (home / ".cache/server").string()))
        return "could not bind";
      const auto target = world.path() / "page.png";
      std::vector<std::string> line = arguments;
      line.insert(line.end(), {"--snapshot", target.string()});
      ChildProcess::Result result;
      const std::string asked = testing::askedWhile(stuck, [&] { result = run(line); });
      if (!asked.empty()) failures += page + std::string(" asked the stuck mount: ") + asked + "; ";
      if (result.status != 0 || !std::filesystem::exists(target))
        failures += page + std::string(" did not finish and quit: ") + result.errorOutput + "; ";
      std::filesystem::remove(target);
    }
    return failures;
  });
  testing::expectOutcome(outcome);
}

// The usual project folders ~/work and ~/Projects are links into a network mount that stopped
// answering, mounted outside the home (a NAS under /mnt) or inside it (~/nas). Smart Scan opened
// as it scans, over every category and without a scan each shows its page, the scan ends, the
// application quits, and the mount is asked nothing: the project folders are told from the links'
// texts and the mount table, off the window's thread.
TEST_F(ApplicationRun, SmartScanOpensAndEndsWithTheProjectFolderALinkIntoAMountThatNoLongerAnswers) {
  const auto home = world.path() / "home";
  const auto outside = world.path() / "mnt/nas";
  for (const auto& folder : {home / "nas", outside, home / "code/app"}) std::filesystem::create_directories(folder);
  std::ofstream(home / "code/app/package.json") << "{}";
  using Run = std::pair<const char*, std::vector<std::string>>;
  const Run scan = {"Smart Scan", {"--disk"}};
  const Run all = {"Smart Scan over every category", {"--disk", "--all"}};
  const Run noScan = {"Smart Scan without a scan", {"--disk", "--no-scan"}};
  struct Place {
    std::filesystem::path point;
    std::string work;      // the text of ~/work's link
    std::string projects;  // the text of ~/Projects' link
    std::vector<Run> runs;
  };
  const Place places[] = {
      {outside, (outside / "work").string(), (outside / "projects").string(), {scan, all, noScan}},
      {home / "nas", "nas/work", "./nas/projects", {scan}},
  };
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    std::string failures;
    for (const Place& place : places) {
      std::filesystem::remove(home / "work");
      std::filesystem::remove(home / "Projects");
      std::filesystem::create_symlink(place.work, home / "work");
      std::filesystem::create_symlink(place.projects, home / "Projects");
      for (const auto& [page, arguments] : place.runs) {
        // A fresh stuck mount for each run: one that was asked is released, and would answer.
        auto made = testing::StuckMount::mount(place.point.string());
        if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
        testing::StuckMount& stuck = *std::get<0>(made);
        // Should anything wait there after all, the ending process is not kept alive by it.
        stuck.answerInterrupts();
        const auto target = world.path() / "page.png";
        std::vector<std::string> line = arguments;
        line.insert(line.end(), {"--offscreen", "--snapshot", target.string()});
        ChildProcess::Result result;
        const std::string asked = testing::askedWhile(stuck, [&] { result = run(line); });
        const std::string where = std::string(page) + " (mount at " + place.point.string() + ")";
        if (!asked.empty()) failures += where + " asked the stuck mount: " + asked + "; ";
        if (result.status != 0 || !std::filesystem::exists(target))
          failures += where + " did not show its page and quit: " + result.errorOutput + "; ";
        std::filesystem::remove(target);
      }
    }
    return failures;
  });
  testing::expectOutcome(outcome);
}

// A network of this process's own, with only its loopback, up: what listens there is reachable
// from nowhere else, and no port is shared with another test. Nothing when made, else why not.
std::optional<std::string> ownLoopback() {
  if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
  const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (control < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
  }
  const std::string why = std::string("bringing the loopback up: ") + std::strerror(errno);
  ::close(control);
  if (!up) return why;
  return std::nullopt;
}

// Presses keys in the window of an application drawn on Qt's VNC platform, as a person at its
// screen would: the RFB handshake (version 3.3, no authentication, a shared session), then each
// X key symbol pressed in order and released in reverse. Nothing when sent, else what failed. Every
// read is bounded, so a server that stops answering fails the test instead of hanging it.
std::optional<std::string> pressKeys(int port, const std::vector<std::uint32_t>& symbols) {
  const int link = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (link < 0) return std::string("socket: ") + std::strerror(errno);
  const timeval bound{60, 0};
  ::setsockopt(link, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto receive = [&](std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
      const ssize_t read = ::recv(link, bytes.data() + got, count - got, 0);
      if (read <= 0) return std::string();
      got += static_cast<std::size_t>(read);
    }
    return bytes;
  };
  const auto send = [&](const std::string& bytes) {
    return ::send(link, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  };
  const auto key = [](std::uint32_t symbol, bool down) {
    std::string event = {4, static_cast<char>(down ? 1 : 0), 0, 0};
    for (int shift = 24; shift >= 0; shift -= 8) event += static_cast<char>((symbol >> shift) & 0xff);
    return event;
  };
  std::optional<std::string> failed;
  if (::connect(link, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failed = std::string("connecting to the VNC server: ") + std::strerror(errno);
  } else if (!receive(12).starts_with("RFB ") || !send("RFB 003.003\n") ||
             receive(4) != std::string("\0\0\0\1", 4) || !send(std::string(1, '\1'))) {
    failed = "the VNC handshake failed";
  } else {
    const std::string init = receive(24);  // size, pixel format, then the name's length
    std::size_t nameLength = 0;
    for (std::size_t at = 20; at < init.size(); ++at)
      nameLength = nameLength << 8 | static_cast<unsigned char>(init[at]);
    if (init.size() != 24 || receive(nameLength).size() != nameLength) failed = "no VNC server greeting";
    for (const std::uint32_t symbol : symbols)
      if (!failed && !send(key(symbol, true))) failed = "a key could not be sent";
    for (auto symbol = symbols.rbegin(); symbol != symbols.rend(); ++symbol)
      if (!failed && !send(key(*symbol, false))) failed = "a key could not be sent";
  }
  ::close(link);
  return failed;
}

// Smart Scan in the real window beside two network mounts in the home that stopped answering: one
// in the Trash and one in a project folder. The scan comes to its end (its report is kept) having
// asked neither anything (the mount table tells them), and Ctrl+Q then ends the application
// (status 0). The window is drawn on Qt's VNC platform, in a network of the test's own, and the
// keys come in as a person's would.
TEST_F(ApplicationRun, ASmartScanBesideMountsThatNoLongerAnswerEndsAndCtrlQQuits) {
  constexpr auto bound = std::chrono::minutes(3);  // reached only when the application hangs
  constexpr int port = 5900;
  const auto home = world.path() / "home";
  for (const char* folder : {".local/share/Trash/files/server", ".local/share/Trash/info", "src/remote"})
    std::filesystem::create_directories(home / folder);
  std::ofstream(home / ".local/share/Trash/info/server.trashinfo") << "[Trash Info]\nPath=/home/u/server\n";
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (const auto refused = ownLoopback()) return "skip: " + *refused;
    auto inTrash = testing::StuckMount::mount((home / ".local/share/Trash/files/server").string());
    if (const auto* reason = std::get_if<std::string>(&inTrash)) return "skip: " + *reason;
    auto inProjects = testing::StuckMount::mount((home / "src/remote").string());
    if (const auto* reason = std::get_if<std::string>(&inProjects)) return "skip: " + *reason;
    testing::StuckMount& trash = *std::get<0>(inTrash);
    testing::StuckMount& projects = *std::get<0>(inProjects);
    // Should anything wait there after all, the ending process is not kept alive by it: the kernel
    // tells the server that its caller got a signal, and it answers. (A thread waiting on an answer
    // the server read cannot end otherwise, not even by SIGKILL, nor can its process.)
    projects.answerInterrupts();
    ChildProcess::Result result;
    std::promise<void> endedPromise;
    std::future<void> ended = endedPromise.get_future();
    std::thread running([&] {
      result = run({"--disk"}, {"QT_QPA_PLATFORM=vnc:port=" + std::to_string(port) + ":size=1100x740"});
      endedPromise.set_value();
    });
    const auto giveUp = [&](const std::string& why) {
      projects.release();
      trash.release();
      running.join();
      return why + ": " + result.errorOutput;
    };
    const auto reports = home / ".cache/ostrel/clean-reports";
    const bool scanned = testing::eventually(
        [&] {
          std::error_code error;
          return !std::filesystem::is_empty(reports, error) && !error;
        },
        bound);
    // Ctrl+Q goes again, a second apart, until the application ends: keys sent before its window
    // takes them are lost.
    bool quit = false;
    std::optional<std::string> failed;
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!quit && std::chrono::steady_clock::now() < until) {
      failed = pressKeys(port, {0xffe3 /* Control_L */, 'q'});
      quit = ended.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    }
    std::string failures;
    if (!scanned) failures += "Smart Scan kept no report; ";
    if (!trash.asked().empty())
      failures += "Smart Scan asked the mount in the Trash: " + trash.asked().front() + "; ";
    if (!projects.asked().empty())
      failures += "Smart Scan asked the mount in the project folder: " + projects.asked().front() + "; ";
    if (!quit)
      return failures + giveUp("the application was still running after 3 min of Ctrl+Q (" +
                               failed.value_or("keys sent") + ")");
    running.join();
    if (result.status != 0)
      failures += "the application ended with " + std::to_string(result.status) + ": " + result.errorOutput;
    return failures;
  });
  testing::expectOutcome(outcome);
}

// Property lists made to get past the readers' bounds. Built, any of these would overflow the
// property-list library's stack (240 000 levels), fill the memory or take its time; read, the last
// would take 100 MB.
struct HostileFile {
  std::string name;
  std::function<void(const std::filesystem::path&)> write;
};

const std::vector<HostileFile>& hostileFiles() {
  namespace hostile = testing::HostilePropertyLists;
  static const std::vector<HostileFile> files = [] {
    std::vector<HostileFile> all;
    for (const hostile::Form& form : hostile::xmlForms()) {
      if (!form.hidesEveryLevel) continue;
      all.push_back({form.name, [&form](const std::filesystem::path& file) {
                       std::ofstream(file, std::ios::binary) << form.make(240000);
                     }});
    }
    const auto bytes = [](std::string list) {
      return [list](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << list; };
    };
    all.push_back({"binary lists sharing their values",
                   bytes(testing::BinaryPropertyList::doublingArrays(28, {{"Label", "dev.hostile"}}))});
    all.push_back({"binary lists whose references overlap", bytes(hostile::overlappingArrays(100, 50'000))});
    all.push_back({"a binary list of 100 MB", [](const std::filesystem::path& file) {
                     hostile::writeHugeBinaryList(file, 100'000'000);
                   }});
    // Opened as a reader would open a file, a FIFO no program writes to waits for a writer for ever.
    all.push_back({"a FIFO", [](const std::filesystem::path& file) { ::mkfifo(file.c_str(), 0644); }});
    return all;
  }();
  return files;
}

// "closing tags inside comments" -> "ClosingTagsInsideComments"
std::string testName(const std::string& text) {
  std::string name;
  bool start = true;
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      start = true;
      continue;
    }
    name += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    start = false;
  }
  return name;
}

// With each hostile file as its settings file, the application starts from the defaults, the
// file kept aside, and opens its settings page.
class HostileSettings : public ApplicationRun, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HostileSettings, AreKeptAsideAndTheApplicationStartsFromTheDefaults) {
  const HostileFile& file = hostileFiles()[GetParam()];
  const auto settings = world.path() / "home/.config/ostrel/dev.ostrel.app.plist";
  std::filesystem::create_directories(settings.parent_path());
  file.write(settings);
  const auto target = world.path() / "settings.png";
  const auto run = this->run({"--main", "--offscreen", "--page", "settings", "--snapshot", target.string()});
  EXPECT_EQ(run.status, 0) << run.errorOutput;
  EXPECT_TRUE(std::filesystem::exists(target)) << run.errorOutput;
  EXPECT_NE(run.errorOutput.find(settings.string() + " is damaged ("), std::string::npos) << run.errorOutput;
  EXPECT_TRUE(std::filesystem::exists(settings.string() + ".damaged"));
  EXPECT_FALSE(std::filesystem::exists(settings));
}

INSTANTIATE_TEST_SUITE_P(EachForm, HostileSettings, ::testing::Range(std::size_t{0}, hostileFiles().size()),
                         [](const auto& info) { return testName(hostileFiles()[info.param].name); });

// With every hostile file as an app's Info.plist in the application folder and as one of the
// user's launch agents, the apps and agents pages open.
class HostilePages : public ApplicationRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostilePages, OpenWithEveryHostileFileInPlace) {
  const std::string page = GetParam();
  const auto applications = world.path() / "root/Applications";
  const auto agents = world.path() / "home/Library/LaunchAgents";
  for (std::size_t i = 0; i < hostileFiles().size(); ++i) {
    const std::string name = testName(hostileFiles()[i].name);
    if (page == "apps") {
      std::filesystem::create_directories(applications / (name + ".app/Contents"));
      hostileFiles()[i].write(applications / (name + ".app/Contents/Info.plist"));
    } else {
      std::filesystem::create_directories(agents);
      hostileFiles()[i].write(agents / ("dev.hostile." + name + ".plist"));
    }
  }
  const auto target = world.path() / "page.png";
  const auto run = this->run({"--main", "--offscreen", "--page", page, "--snapshot", target.string()});
  EXPECT_EQ(run.status, 0) << run.errorOutput;
  EXPECT_TRUE(std::filesystem::exists(target)) << run.errorOutput;
}

INSTANTIATE_TEST_SUITE_P(Readers, HostilePages, ::testing::Values("apps", "agents:launchd"),
                         [](const auto& info) { return testName(info.param); });

// Smart Scan over a home whose Claude Code settings are a FIFO no program writes to finishes, its
// picture is taken, and the application quits: no reader waits on the FIFO.
TEST_F(ApplicationRun, SmartScanWithAFifoForClaudesSettingsFinishesAndQuits) {
  const auto claude = world.path() / "home/.claude";
  std::filesystem::create_directories(claude / "projects/-home-a-shop");
  std::ofstream(claude / "projects/-home-a-shop/0199a0b0-0000-7000-8000-000000000001.jsonl") << "{}\n";
  ASSERT_EQ(::mkfifo((claude / "settings.json").c_str(), 0600), 0);
  const auto target = world.path() / "scan.png";
  const auto run = this->run({"--disk", "--all", "--offscreen", "--snapshot", target.string()});
  EXPECT_EQ(run.status, 0) << run.errorOutput;
  EXPECT_TRUE(std::filesystem::exists(target)) << run.errorOutput;
  EXPECT_EQ(run.errorOutput.find("not ready"), std::string::npos) << run.errorOutput;
}

// A file the command line names that is a FIFO is refused before anything starts, without
// waiting for a writer.
TEST_F(ApplicationRun, AFifoTheCommandLineNamesIsRefusedWithoutWaiting) {
  const auto fifo = world.path() / "round.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sample = std::string(OSTREL_SOURCE_DIR) + "/Examples/browser-samples/before.json";
  const auto refused = run({"--chrome-pages", "--fixture", sample, fifo.string()});
  EXPECT_EQ(refused.status, 2) << refused.errorOutput;
  EXPECT_NE(refused.errorOutput.find("ostrel: cannot read " + fifo.string() + ": not a regular file"),
            std::string::npos)
      << refused.errorOutput;
}

}  // namespace
}  // namespace ostrel
