#pragma once

#include "OstrelApp/Models/Support/WorkerRead.h"

#include <QWidget>

#include <filesystem>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class LoginItemAccess;
class Stepper;
class SwitchControl;

// The settings page's content: General (language, menu-bar metric, sampling interval, Fahrenheit,
// Dock, launch at login), the login-item notice, Alerts with the threshold, the notification
// status, the fan helper with its Uninstall button, and About (the version, Quit, and where the
// application runs from). Each control writes its setting at
// once; the page itself acts only on the language, the interval and the login item. The notices
// are built again only when what they say changes.
class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(PageModels& models, QWidget* parent = nullptr);
  ~SettingsPage() override;
  void refresh();

  QComboBox* languagePicker() const { return language_; }
  QComboBox* metricPicker() const { return metric_; }
  QComboBox* intervalPicker() const { return interval_; }
  SwitchControl* fahrenheitSwitch() const { return fahrenheit_; }
  SwitchControl* launchAtLoginSwitch() const { return launchAtLogin_; }
  SwitchControl* alertSwitch() const { return alerts_; }
  Stepper* thresholdStepper() const { return threshold_; }
  QLabel* helperLabel() const { return helperLabel_; }
  QPushButton* uninstallButton() const { return uninstall_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void refreshHelper();
  void refreshAlerts();
  void refreshLoginItem();
  void refreshNotifications();

  PageModels& models_;
  LoginItemAccess* loginItem_;  // the model container's one instance
  int loginSubscription_ = 0;
  QVBoxLayout* column_;
  QComboBox* language_ = nullptr;
  QComboBox* metric_ = nullptr;
  QComboBox* interval_ = nullptr;
  SwitchControl* fahrenheit_ = nullptr;
  SwitchControl* launchAtLogin_ = nullptr;
  QWidget* loginNotice_ = nullptr;
  QVBoxLayout* loginNoticeBox_ = nullptr;
  SwitchControl* alerts_ = nullptr;
  SwitchControl* slowdown_ = nullptr;
  QWidget* thresholdRow_ = nullptr;
  QWidget* alertSeparator_ = nullptr;
  QLabel* thresholdLabel_ = nullptr;
  Stepper* threshold_ = nullptr;
  QWidget* notificationPanel_ = nullptr;
  QVBoxLayout* notificationBox_ = nullptr;
  QString shownNotification_;  // what the notification panel was built for
  QString shownLoginNotice_;   // what the login-item notice was built for
  QLabel* helperLabel_ = nullptr;
  QWidget* helperProgress_ = nullptr;
  QPushButton* uninstall_ = nullptr;
  int subscription_ = 0;
  // Which copy of the application is installed, for About's line on where it runs from.
  WorkerRead<std::optional<std::filesystem::path>> installRead_;
};

}  // namespace ostrel
