/*
 * Shows files in the desktop's file manager over D-Bus, falling back to opening a folder, and
 * opens paths or links through a replaceable URL opener.
 */
#include "OstrelApp/Widgets/Shell/DesktopFileViewer.h"

#include "OstrelApp/Widgets/Support/Paint.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include <filesystem>

namespace ostrel {
namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");

QUrl urlOf(const std::string& pathOrLink) {
  const QString text = Paint::text(pathOrLink);
  return pathOrLink.starts_with("/") ? QUrl::fromLocalFile(text) : QUrl(text);
}

}  // namespace

DesktopFileViewer::DesktopFileViewer(QDBusConnection bus, OpenUrl openUrl)
    : bus_(std::move(bus)), openUrl_(std::move(openUrl)) {
  if (!openUrl_) openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

// Passes all the paths to the file manager when one answers on the bus. Otherwise only the first
// counts: /home/u/a.txt opens /home/u.
void DesktopFileViewer::reveal(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  QStringList uris;
  for (const std::string& path : paths)
    uris << QUrl::fromLocalFile(Paint::text(path)).toString(QUrl::FullyEncoded);
  QDBusConnectionInterface* names = bus_.isConnected() ? bus_.interface() : nullptr;
  // A file manager that is not running still counts if the bus can start it on demand.
  const bool answered = names != nullptr && (names->isServiceRegistered(service).value() ||
                                             names->activatableServiceNames().value().contains(service));
  if (answered) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
    call << uris << QString();
    // Sent without waiting for the reply, so a slow file manager does not block the caller.
    bus_.asyncCall(call);
    return;
  }
  // The folder of the first item, from its text alone: nothing is asked of the file system here.
  openUrl_(QUrl::fromLocalFile(Paint::text(std::filesystem::path(paths.front()).parent_path().string())));
}

bool DesktopFileViewer::open(const std::string& pathOrLink) {
  return openUrl_(urlOf(pathOrLink));
}

}  // namespace ostrel
