// The Ostrel application: the menu-bar item and its popover, or the main window alone
// ("--main", "--disk", "--agents", "--chrome-pages"), or the popover's preview image
// ("--render-preview <dir>").

#include "OstrelApp/Models/Launch/LaunchArguments.h"
#include "OstrelApp/Models/Launch/MachineChoice.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/MainWindow/StandardMenus.h"
#include "OstrelApp/Widgets/Shell/ApplicationIcon.h"
#include "OstrelApp/Widgets/Shell/Composition.h"
#include "OstrelApp/Widgets/Shell/LaunchModes.h"
#include "OstrelApp/Widgets/Shell/SingleInstance.h"
#include "OstrelApp/Widgets/Shell/StatusItem.h"
#include "OstrelApp/Widgets/Support/FontWarmUp.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/LooseThreads.h"
#include "Platform/SystemPaths.h"

#include <QApplication>
#include <QDBusConnection>
#include <QThreadPool>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> toArguments(const QStringList& list) {
  std::vector<std::string> result;
  for (const QString& argument : list) result.push_back(argument.toStdString());
  return result;
}

// Everything the application is, in one scope, so that it is gone when main() decides how the
// process ends.
int runApplication(int argc, char** argv) {
  using namespace ostrel;
  // A run over another home (OSTREL_HOME) reads and writes nothing of the login home: the toolkit
  // and the programs started later take their folders from HOME and the XDG variables too.
  SystemPaths::adoptEnvironmentHome();
  std::vector<std::string> arguments(argv, argv + argc);
  LaunchArguments launch(arguments);

  auto language = UserDefaults::standard().string(Settings::language);
  L10n::apply(language);

  // The command line is checked before anything starts: help, or a line it cannot use, ends here
  // (status 2, as command-line programs do), with no window and no status item.
  if (auto problem = launch.wantsHelp() ? launch.helpProblem() : launch.problem()) {
    std::cerr << "ostrel: " << *problem << "\n" << tr("Run “Ostrel --help” to see what it accepts.") << "\n";
    return 2;
  }
  if (launch.wantsHelp()) {
    std::cout << LaunchArguments::usage();
    return 0;
  }
  // A simulated machine the settings cannot have is said as plainly, before anything starts.
  if (const auto refused = MachineChoice::problem()) {
    std::cerr << "ostrel: " << *refused << "\n";
    return 2;
  }

  // The picture modes draw on Qt's offscreen platform, chosen here over whatever the session or
  // QT_QPA_PLATFORM names: no window reaches a screen, none takes the focus, and no display is
  // needed. Qt reads the platform from its own arguments before the environment. Options given to
  // the offscreen platform there are kept: a configuration file sets the screen the preview opens on.
  std::vector<char*> qtArguments(argv, argv + argc);
  char platformOption[] = "-platform";
  std::string offscreenPlatform = LaunchArguments::picturePlatform(std::getenv("QT_QPA_PLATFORM"));
  if (launch.picture()) {
    qtArguments.push_back(platformOption);
    qtArguments.push_back(offscreenPlatform.data());
  }
  int qtCount = static_cast<int>(qtArguments.size());
  qtArguments.push_back(nullptr);
  QApplication app(qtCount, qtArguments.data());
  app.setApplicationName("Ostrel");
  // The installed menu entry's ID: the desktop shows the windows as that entry's (name, icon).
  app.setDesktopFileName("dev.ostrel.app");
  // Where the desktop draws a window's own icon (title bars, an X11 task list), it is Ostrel's.
  app.setWindowIcon(ApplicationIcon::icon());
  app.setQuitOnLastWindowClosed(false);
  // Qt's raster engine hands every fill of more than about a hundred spans to the global thread
  // pool in pieces, one per thread, and waits for them; nothing else here uses that pool. What
  // this application repaints is small: waking and waiting for a thread per core costs more than
  // the split saves, so one thread takes those pieces.
  QThreadPool::globalInstance()->setMaxThreadCount(1);

  // One application per session: a second launch asks the running one to show itself and ends.
  QDBusConnection bus = QDBusConnection::sessionBus();
  SingleInstance instance(bus, SystemPaths::own(SystemPaths::Base::cache));
  if (launch.claimsSession() && !instance.claim()) {
    QStringList forwarded;
    for (const auto& argument : arguments) forwarded << QString::fromStdString(argument);
    if (instance.activateRunning(forwarded)) return 0;
    std::cerr << "ostrel: another Ostrel holds this session but does not answer; starting anyway\n";
  }

  // The symbols' icon files are read now, before anything is shown, on a thread of their own while
  // the window is composed: drawing them later reads none. The fonts are found on another, so that
  // the window's first text finds them ready; it ends before the application does.
  Paint::loadSymbolsInBackground();
  FontWarmUp fonts(MainSidebar::titles());
  Composition composition;
  AppModels& models = composition.models();

  // Both image modes end with status 0 when their picture was written as asked, else with 1 after
  // saying on standard error what failed. Like menu-bar mode they end by returning from here, so
  // the composition and its sampling queue are gone before static objects are destroyed.
  auto finish = [](bool written) { LaunchModes::quit(written ? 0 : 1); };

  switch (launch.mode()) {
    case LaunchArguments::Mode::preview:
      QTimer::singleShot(0, [&] { LaunchModes::renderPreview(models, *launch.previewFolder(), finish); });
      return app.exec();
    case LaunchArguments::Mode::windowOnly:
      QObject::connect(&instance, &SingleInstance::activated, [&models](const QStringList& from) {
        LaunchArguments other(toArguments(from));
        if (other.mode() == LaunchArguments::Mode::windowOnly)
          LaunchModes::showSecondLaunch(models, std::move(other));
        else
          MainWindow::show(models, std::nullopt, {});
      });
      QTimer::singleShot(0, [&] {
        LaunchModes::openMainOnly(models, launch, finish);
        if (MainWindow* window = MainWindow::window()) {
          QObject::connect(window, &MainWindow::closing, [] { LaunchModes::quit(); });
        }
      });
      return app.exec();
    case LaunchArguments::Mode::menuBar: {
      StandardMenus::setApplicationMenu([&models] { MainWindow::show(models, std::nullopt, {}); });
      auto item = std::make_unique<StatusItem>(models, bus, launch.has("--install-helper"));
      QObject::connect(&instance, &SingleInstance::activated, [&models, &item](const QStringList& from) {
        LaunchArguments other(toArguments(from));
        if (other.mode() == LaunchArguments::Mode::windowOnly)
          LaunchModes::showSecondLaunch(models, std::move(other));
        else
          item->showApplication();
      });
      int status = app.exec();
      item.reset();
      return status;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = runApplication(argc, argv);
  // Work left to end alone (a scan's walk waiting in the kernel on a mount that stopped answering,
  // a background check) may still read static objects: while any runs, the process ends without
  // destroying them.
  return ostrel::LooseThreads::finish(status);
}
