#include "OstrelApp/Widgets/Shell/DesktopNotifier.h"

#include "OstrelApp/Widgets/Support/Paint.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>

namespace ostrel {
namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
constexpr std::size_t keptClickable = 64;

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {
  if (!bus_.isConnected()) return;
  bus_.connect(notificationsService, path, notificationsService, QStringLiteral("ActionInvoked"), this,
               SLOT(actionInvoked(uint, QString)));
}

void DesktopNotifier::post(const std::string& identifier, const std::string& title, const std::string& body) {
  post(identifier, title, body, UserInfo{});
}

void DesktopNotifier::post(const std::string& identifier, const std::string& title, const std::string& body,
                           const UserInfo& userInfo) {
  if (!bus_.isConnected()) return;
  QDBusInterface notifications(notificationsService, path, notificationsService, bus_);
  if (!notifications.isValid()) return;
  unsigned replaces = shown_.count(identifier) ? shown_[identifier] : 0;
  // The "default" action is what a click on the notification invokes.
  const QStringList actions{QStringLiteral("default"), QString()};
  QDBusReply<unsigned> reply =
      notifications.call("Notify", QStringLiteral("Ostrel"), replaces, QString(), Paint::text(title),
                         Paint::text(body), actions, QVariantMap(), -1);
  if (!reply.isValid()) return;
  if (replaces != 0) clickable_.erase(replaces);
  shown_[identifier] = reply.value();
  clickable_[reply.value()] = userInfo;
  // Servers may tell the closing before or after the click, so entries stay until they are old:
  // the service numbers its notifications upwards, and only the newest ones are kept.
  while (clickable_.size() > keptClickable) clickable_.erase(clickable_.begin());
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
  const auto found = clickable_.find(id);
  if (found == clickable_.end() || action != QStringLiteral("default")) return;
  const UserInfo userInfo = found->second;
  if (onClick) onClick(userInfo);
}

}  // namespace ostrel
