#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <filesystem>
#include <memory>

class QLocalServer;
class QLockFile;

namespace ostrel {

// One application per user session and home, as launching a running application activates it.
// The first launch claims the session bus name serviceName(home) and answers the desktops'
// activation call (org.freedesktop.Application.Activate at /dev/ostrel/app). Where no session bus
// runs, the lock file "app.lock" in `folder` (which lies in the home) stands for the name and the
// local socket "app.socket" beside it carries the request. A later launch finds the name or the
// lock taken and asks the first to show itself, handing over its own command line. A launch over
// another home (OSTREL_HOME) claims that home's name, so it is never handed to a copy that works
// on other files: it runs on its own.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // Claims the name of the home in use (SystemPaths::home()).
  SingleInstance(QDBusConnection bus, std::filesystem::path folder, QObject* parent = nullptr);

  // "dev.ostrel.app" for the login's own home; for any other, "dev.ostrel.app.Home_" and the
  // first 16 hexadecimal digits of the SHA-256 of its path (in normal form).
  static QString serviceName(const std::filesystem::path& home);
  ~SingleInstance() override;

  // Whether this process is now the session's application (false: another one holds it). The
  // claim lasts until this object is destroyed.
  bool claim();

  // Asks the running application to show itself for a launch with `arguments`. False when none
  // answered within `guardMs` (it may just have ended, or hang). The running one answers when its
  // event loop gets to the request, which on a busy machine (or while it builds a window) can take
  // seconds; a second copy started beside it is worse than a launch that waits half a minute.
  bool activateRunning(const QStringList& arguments, int guardMs = 30000);

  // The platform data key that carries a launch's command line.
  static constexpr const char* argumentsKey = "dev.ostrel.arguments";

 signals:
  // Another launch, with these arguments, asked this application to show itself.
  void activated(const QStringList& arguments);

 private:
  bool claimLock();
  bool activateThroughSocket(const QStringList& arguments, int guardMs);

  QDBusConnection bus_;
  QString serviceName_;
  std::filesystem::path folder_;
  bool claimed_ = false;
  bool ownsName_ = false;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace ostrel
