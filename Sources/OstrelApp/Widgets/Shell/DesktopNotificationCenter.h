#pragma once

#include "OstrelApp/Models/Notifications/NotificationAccess.h"

#include <QDBusConnection>

namespace ostrel {

// The notification permission on a Linux desktop. Desktop notifications ask no permission: they
// are allowed, with alerts, whenever the bus has a notification service, and unavailable when it
// has none (or there is no session bus at all), since then nothing can be shown or asked. A
// request has nothing to ask and succeeds at once; there is no settings pane to open.
class DesktopNotificationCenter : public NotificationAccess::Center {
 public:
  explicit DesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(std::move(bus)) {}
  void requestAuthorization(std::function<void(std::optional<std::string>)> reply) override;
  void settings(std::function<void(Settings)> reply) override;
  bool openSettings() override { return false; }

 private:
  QDBusConnection bus_;
};

}  // namespace ostrel
