#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>
#include <string>

namespace ostrel {

// Desktop notifications through the bus's org.freedesktop.Notifications. A notification with an
// identifier already shown replaces the earlier one. Each carries the default action, so that a
// click on it reaches `onClick` (on the main thread) with the values posted with it. Without a
// session bus or a notification service nothing is shown and nothing fails.
class DesktopNotifier : public QObject, public Notifier {
  Q_OBJECT
 public:
  explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
  using Notifier::post;
  void post(const std::string& identifier, const std::string& title, const std::string& body) override;
  void post(const std::string& identifier, const std::string& title, const std::string& body,
            const UserInfo& userInfo) override;

 private slots:
  void actionInvoked(uint id, const QString& action);

 private:
  QDBusConnection bus_;
  std::map<std::string, unsigned> shown_;   // identifier → the service's id
  std::map<unsigned, UserInfo> clickable_;  // the service's id → what a click hands back
};

}  // namespace ostrel
