#pragma once

#include "Platform/Accessibility/DisplayOptions.h"

#include <QObject>

namespace ostrel {

// The accessibility settings every component draws with. They start all off; the application
// sets them from the desktop at start and whenever the desktop says its settings changed.
namespace DisplaySettings {

const DisplayOptions& current();
// Takes new settings; when they differ, every widget is drawn again.
void set(const DisplayOptions& options);

// Sets the settings for a test and puts the previous ones back when it ends.
class Scope {
 public:
  explicit Scope(const DisplayOptions& options);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  DisplayOptions previous_;
};

}  // namespace DisplaySettings

// Reads the desktop's settings once when built (so the first window is drawn right), then again
// off the main thread whenever the desktop announces a change: the settings portal's
// "SettingChanged" signal on the session bus, or Qt's theme change.
class DisplaySettingsWatcher : public QObject {
  Q_OBJECT
 public:
  explicit DisplaySettingsWatcher(QObject* parent = nullptr);

 public slots:
  void reread();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool reading_ = false;
  bool again_ = false;
};

}  // namespace ostrel
