/*
 * Both methods call `reply` before returning, and each settings() call asks the bus again.
 */
#include "OstrelApp/Widgets/Shell/DesktopNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace ostrel {

void DesktopNotificationCenter::requestAuthorization(std::function<void(std::optional<std::string>)> reply) {
  reply(std::nullopt);
}

void DesktopNotificationCenter::settings(std::function<void(Settings)> reply) {
  // Tested left to right: without a connection interface() is null, so the service query comes
  // last.
  bool present = bus_.isConnected() && bus_.interface() != nullptr &&
                 bus_.interface()->isServiceRegistered("org.freedesktop.Notifications").value();
  reply({present ? Authorization::authorized : Authorization::unavailable, true});
}

}  // namespace ostrel
