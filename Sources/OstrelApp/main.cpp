// The Ostrel application: the menu-bar item and its popover, or the main window alone
// ("--main", "--disk", "--agents", "--chrome-pages"), or the popover's preview image
// ("--render-preview <dir>").

#include "OstrelApp/Models/Launch/LaunchArguments.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/MainWindow/StandardMenus.h"
#include "OstrelApp/Widgets/Shell/Composition.h"
#include "OstrelApp/Widgets/Shell/LaunchModes.h"
#include "OstrelApp/Widgets/Shell/StatusItem.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QApplication>
#include <QTimer>

#include <memory>

int main(int argc, char** argv) {
  using namespace ostrel;
  std::vector<std::string> arguments(argv, argv + argc);
  LaunchArguments launch(arguments);

  auto language = UserDefaults::standard().string(Settings::language);
  L10n::apply(language);

  QApplication app(argc, argv);
  app.setApplicationName("Ostrel");
  app.setQuitOnLastWindowClosed(false);
  Composition composition;
  AppModels& models = composition.models();

  // Both image modes end with status 0 whatever happened; what failed is said on standard error.
  // Like menu-bar mode they end by returning from here, so the composition and its sampling queue
  // are gone before static objects are destroyed.
  auto finish = [](bool) { LaunchModes::quit(); };

  switch (launch.mode()) {
    case LaunchArguments::Mode::preview:
      QTimer::singleShot(0, [&] { LaunchModes::renderPreview(models, *launch.previewFolder(), finish); });
      return app.exec();
    case LaunchArguments::Mode::windowOnly:
      QTimer::singleShot(0, [&] {
        LaunchModes::openMainOnly(models, launch, finish);
        if (MainWindow* window = MainWindow::window()) {
          QObject::connect(window, &MainWindow::closing, [] { LaunchModes::quit(); });
        }
      });
      return app.exec();
    case LaunchArguments::Mode::menuBar: {
      StandardMenus::setApplicationMenu([&models] { MainWindow::show(models, std::nullopt, {}); });
      auto item = std::make_unique<StatusItem>(models, launch.has("--install-helper"));
      int status = app.exec();
      item.reset();
      return status;
    }
  }
  return 0;
}
