#include "OstrelApp/Widgets/Shell/DesktopNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace ostrel {

void DesktopNotificationCenter::requestAuthorization(std::function<void(std::optional<std::string>)> reply) {
  reply(std::nullopt);
}

void DesktopNotificationCenter::settings(std::function<void(Settings)> reply) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  bool present = bus.isConnected() && bus.interface() != nullptr &&
                 bus.interface()->isServiceRegistered("org.freedesktop.Notifications").value();
  reply({present ? Authorization::authorized : Authorization::other, true});
}

}  // namespace ostrel
