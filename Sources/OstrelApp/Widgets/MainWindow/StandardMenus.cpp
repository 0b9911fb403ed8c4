#include "OstrelApp/Widgets/MainWindow/StandardMenus.h"

#include "OstrelApp/Models/Pages/MainPage.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <functional>

namespace ostrel::StandardMenus {
namespace {

std::function<void()> openWindowAction;

QString t(const char* english) {
  return Paint::text(ostrel::tr(english));
}

// Sends an editing command to the focused widget, as the platform's responder chain would.
void toFocused(const char* slot) {
  if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, slot);
}

bool sheetOpen() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr && modal->parentWidget() != nullptr && MainWindow::window() != nullptr &&
         modal->parentWidget()->window() == MainWindow::window();
}

// A menu goes whole: its bar item is the menu's own action, so deleting that item alone left the
// menu and its shortcut-bearing actions pointing at a deleted item. The menu may be the one whose
// action runs now, so it is deleted later; its shortcuts go at once, so that until then no key
// reaches two menus.
void removeOwn(QMenuBar& bar) {
  for (QAction* action : bar.actions()) {
    QString id = action->objectName();
    if (id != "ostrel.app" && id != "ostrel.edit" && id != "ostrel.view" && id != "ostrel.window") continue;
    bar.removeAction(action);
    if (QMenu* menu = action->menu()) {
      for (QAction* item : menu->actions()) item->setShortcut(QKeySequence());
      menu->deleteLater();
    }
  }
}

}  // namespace

void setApplicationMenu(std::function<void()> openWindow) {
  openWindowAction = std::move(openWindow);
}

void install(QMainWindow& window) {
  QMenuBar& bar = *window.menuBar();
  removeOwn(bar);

  auto* app = new QMenu(openWindowAction ? QStringLiteral("Ostrel") : QString(), &bar);
  app->menuAction()->setObjectName("ostrel.app");
  // No "Hide" item: Close Window puts the window away, as Linux desktops do it (Ostrel keeps
  // running in the panel when its icon is there); a window hidden without a panel icon could not
  // be found again.
  if (openWindowAction) {
    app->addAction(t("Open Ostrel"), QKeySequence("Ctrl+O"), [] { openWindowAction(); });
    app->addSeparator();
    app->addAction(t("Quit Ostrel"), QKeySequence("Ctrl+Q"), [] { QCoreApplication::quit(); });
  }
  bar.addMenu(app);

  auto* edit = new QMenu(t("Edit"), &bar);
  edit->menuAction()->setObjectName("ostrel.edit");
  edit->addAction(t("Undo"), QKeySequence("Ctrl+Z"), [] { toFocused("undo"); });
  edit->addAction(t("Redo"), QKeySequence("Ctrl+Shift+Z"), [] { toFocused("redo"); });
  edit->addSeparator();
  edit->addAction(t("Cut"), QKeySequence("Ctrl+X"), [] { toFocused("cut"); });
  edit->addAction(t("Copy"), QKeySequence("Ctrl+C"), [] { toFocused("copy"); });
  edit->addAction(t("Paste"), QKeySequence("Ctrl+V"), [] { toFocused("paste"); });
  edit->addAction(t("Select All"), QKeySequence("Ctrl+A"), [] { toFocused("selectAll"); });
  bar.addMenu(edit);

  auto* view = new QMenu(t("View"), &bar);
  view->menuAction()->setObjectName("ostrel.view");
  struct Entry {
    const char* title;
    const char* key;
    std::function<MainPage()> page;  // asked when chosen: the browser may have started meanwhile
  };
  const auto fixed = [](MainPage page) { return [page] { return page; }; };
  // A page with tabs opens on the tab already shown, as its sidebar row does.
  const auto keepingTab = [](MainPage::Kind kind, MainPage otherwise) {
    return [kind, otherwise] {
      const MainPage& current = MainWindow::state().page();
      return current.kind == kind ? current : otherwise;
    };
  };
  // Every page of the sidebar, in its order.
  const Entry entries[] = {
      {"Overview", "Ctrl+1", fixed(MainPage::overview())},
      {"Sensors", "Ctrl+2", fixed(MainPage::sensors())},
      {"Fans", "Ctrl+3", fixed(MainPage::fans())},
      {"Memory usage", "", fixed(MainPage::memory())},
      // The browser the sidebar's row opens, as its last lookup (on a worker) found it.
      {"Browser pages", "Ctrl+4", [] { return MainPage::browser(MainWindow::state().browserApp()); }},
      {"Disk Cleanup", "Ctrl+5", fixed(MainPage::disk(DiskPage::home()))},
      {"Space Lens", "", keepingTab(MainPage::Kind::space, MainPage::space(SpaceTab::browse))},
      {"Uninstall apps", "", keepingTab(MainPage::Kind::apps, MainPage::apps(AppsTab::installed))},
      {"AI Agent Diagnostics", "Ctrl+6", fixed(MainPage::agents(SidebarEntry::home()))},
      {"Settings", "Ctrl+,", fixed(MainPage::settings())},
  };
  for (const auto& entry : entries) {
    QAction* action = view->addAction(t(entry.title), QKeySequence(entry.key), [page = entry.page] {
      // The page target: nothing while a sheet is open on the main window.
      if (sheetOpen()) return;
      if (MainWindow* main = MainWindow::window()) MainWindow::show(main->models(), page(), {});
    });
    action->setShortcutContext(Qt::ApplicationShortcut);
  }
  QObject::connect(view, &QMenu::aboutToShow, view, [view] {
    bool enabled = !sheetOpen();
    for (QAction* action : view->actions()) action->setEnabled(enabled);
  });
  bar.addMenu(view);

  auto* windowMenu = new QMenu(t("Window"), &bar);
  windowMenu->menuAction()->setObjectName("ostrel.window");
  QMainWindow* target = &window;
  windowMenu->addAction(t("Close Window"), QKeySequence("Ctrl+W"), [target] { target->close(); });
  windowMenu->addAction(t("Minimize"), QKeySequence("Ctrl+M"), [target] { target->showMinimized(); });
  QAction* maximize = windowMenu->addAction(
      t("Maximize"), [target] { target->isMaximized() ? target->showNormal() : target->showMaximized(); });
  maximize->setObjectName("ostrel.maximize");
  // Named as the window's own title bar names it: "Restore" while the window is maximised.
  QObject::connect(windowMenu, &QMenu::aboutToShow, windowMenu, [maximize, target] {
    maximize->setText(t(target->isMaximized() ? "Restore" : "Maximize"));
  });
  bar.addMenu(windowMenu);
}

}  // namespace ostrel::StandardMenus
