#pragma once

#include "OstrelApp/Models/Notifications/NotificationAccess.h"

namespace ostrel {

// The notification permission on a Linux desktop. Desktop notifications ask no permission: they
// are allowed, with alerts, whenever the session bus has a notification service, and in an
// unknown state otherwise. A request has nothing to ask and succeeds at once; there is no
// settings pane to open.
class DesktopNotificationCenter : public NotificationAccess::Center {
 public:
  void requestAuthorization(std::function<void(std::optional<std::string>)> reply) override;
  void settings(std::function<void(Settings)> reply) override;
  bool openSettings() override { return false; }
};

}  // namespace ostrel
