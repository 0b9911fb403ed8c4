#include "OstrelApp/Widgets/Shell/DesktopNotifier.h"

#include "OstrelApp/Widgets/Support/Paint.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>

namespace ostrel {

void DesktopNotifier::post(const std::string& identifier, const std::string& title, const std::string& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusInterface service("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", bus);
  if (!service.isValid()) return;
  unsigned replaces = shown_.count(identifier) ? shown_[identifier] : 0;
  QDBusReply<unsigned> reply =
      service.call("Notify", QStringLiteral("Ostrel"), replaces, QString(), Paint::text(title),
                   Paint::text(body), QStringList(), QVariantMap(), -1);
  if (reply.isValid()) shown_[identifier] = reply.value();
}

}  // namespace ostrel
