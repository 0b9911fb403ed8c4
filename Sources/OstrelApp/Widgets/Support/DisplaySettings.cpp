/*
 * Holds one set of display options for the process and keeps it in step with the desktop. The
 * watcher fills it directly when built; later a portal signal or a theme change leads to reread,
 * which reads on a worker thread and passes the result back to the watcher's thread, where set
 * stores it and repaints.
 */
#include "OstrelApp/Widgets/Support/DisplaySettings.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QThread>
#include <QWidget>

namespace ostrel {

namespace DisplaySettings {

namespace {
DisplayOptions& stored() {
  static DisplayOptions options;
  return options;
}
}  // namespace

const DisplayOptions& current() {
  return stored();
}

void set(const DisplayOptions& options) {
  if (options == stored()) return;
  stored() = options;
  for (QWidget* widget : QApplication::allWidgets()) widget->update();
}

// The old options are copied before set replaces them, so nested scopes restore correctly in
// reverse order.
Scope::Scope(const DisplayOptions& options) : previous_(current()) {
  set(options);
}

Scope::~Scope() {
  set(previous_);
}

}  // namespace DisplaySettings

DisplaySettingsWatcher::DisplaySettingsWatcher(QObject* parent) : QObject(parent) {
  DisplaySettings::set(DisplayOptions::current());
  QDBusConnection::sessionBus().connect(QString(), "/org/freedesktop/portal/desktop",
                                        "org.freedesktop.portal.Settings", "SettingChanged", this,
                                        SLOT(reread()));
  if (qApp) qApp->installEventFilter(this);
}

bool DisplaySettingsWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ThemeChange) reread();
  return QObject::eventFilter(watched, event);
}

void DisplaySettingsWatcher::reread() {
  // The settings tool runs as a child process; a slow desktop must not stall the interface, and
  // a burst of change signals costs one read after the running one.
  if (reading_) {
    // Several changes during one read set the flag once and cost one more read, needed because the
    // running one may have looked before the change.
    again_ = true;
    return;
  }
  reading_ = true;
  QThread* thread = QThread::create([this] {
    DisplayOptions options = DisplayOptions::current();
    // Runs on the watcher's thread, so the flags need no lock and widgets are not touched from the
    // worker. Clearing reading_ has to come before reread, which would otherwise return at its
    // first check.
    QMetaObject::invokeMethod(this, [this, options] {
      DisplaySettings::set(options);
      reading_ = false;
      if (again_) {
        again_ = false;
        reread();
      }
    });
  });
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

}  // namespace ostrel
