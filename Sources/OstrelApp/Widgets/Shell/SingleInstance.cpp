#include "OstrelApp/Widgets/Shell/SingleInstance.h"

#include "Platform/SystemPaths.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDataStream>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QVariantMap>

#include <system_error>

namespace ostrel {
namespace {

const QString objectPath = QStringLiteral("/dev/ostrel/app");
const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// Runs the event loop until `done` is called or the guard passes; true when it was called. The
// loop keeps running meanwhile, so the answering application may even live in this process.
bool waitFor(const std::function<void(std::function<void()> done)>& start, int guardMs) {
  QEventLoop loop;
  bool finished = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  start([&] {
    finished = true;
    loop.quit();
  });
  if (!finished) {
    guard.start(guardMs);
    loop.exec();
  }
  return finished;
}

}  // namespace

// The object the desktop (or a later launch) calls to bring the application forward.
class ApplicationActivation : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
 public:
  explicit ApplicationActivation(SingleInstance& owner) : QObject(&owner), owner_(owner) {}

 public slots:
  // Answered at once, as the socket's "ok" is: what the launch asks for (a window to build, say)
  // is done once the reply has gone, so the launch waiting for it is not kept waiting meanwhile.
  void Activate(const QVariantMap& platformData) {
    const QStringList arguments = platformData.value(SingleInstance::argumentsKey).toStringList();
    QMetaObject::invokeMethod(
        &owner_, [owner = &owner_, arguments] { emit owner->activated(arguments); }, Qt::QueuedConnection);
  }

 private:
  SingleInstance& owner_;
};

SingleInstance::SingleInstance(QDBusConnection bus, std::filesystem::path folder, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      serviceName_(serviceName(SystemPaths::home())),
      folder_(std::move(folder)) {}

QString SingleInstance::serviceName(const std::filesystem::path& home) {
  // "/home/u/" and "/home/u/." are "/home/u".
  const auto plain = [](const std::filesystem::path& given) {
    std::filesystem::path path = given.lexically_normal();
    return path.has_filename() || path == path.root_path() ? path : path.parent_path();
  };
  const std::filesystem::path path = plain(home);
  if (path == plain(SystemPaths::loginHome())) return QStringLiteral("dev.ostrel.app");
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(path.string()), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("dev.ostrel.app.Home_") + QString::fromLatin1(digest.left(16));
}

SingleInstance::~SingleInstance() {
  if (ownsName_) {
    bus_.unregisterObject(objectPath);
    bus_.unregisterService(serviceName_);
  }
  if (server_) server_->close();
}

bool SingleInstance::claim() {
  if (claimed_) return true;
  if (bus_.isConnected()) {
    // The object first, so that a call arriving the moment the name is ours finds it.
    bus_.registerObject(objectPath, new ApplicationActivation(*this), QDBusConnection::ExportAllSlots);
    if (!bus_.registerService(serviceName_)) {
      bus_.unregisterObject(objectPath);
      return false;
    }
    ownsName_ = true;
    return claimed_ = true;
  }
  return claimed_ = claimLock();
}

bool SingleInstance::claimLock() {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  lock_ = std::make_unique<QLockFile>(QString::fromStdString((folder_ / "app.lock").string()));
  // Held for the whole run: only a lock whose process is gone counts as stale, never an old one.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    lock_.reset();
    return false;
  }
  // Holding the lock, any socket left beside it belongs to an application that has ended.
  QString path = QString::fromStdString((folder_ / "app.socket").string());
  QLocalServer::removeServer(path);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        QDataStream stream(socket);
        stream.startTransaction();
        QStringList arguments;
        stream >> arguments;
        if (!stream.commitTransaction()) return;  // the rest is still on its way
        socket->write("ok\n");
        socket->flush();
        emit activated(arguments);
      });
    }
  });
  // Without the socket the lock still keeps a second copy from starting; it just cannot be asked
  // to show itself.
  server_->listen(path);
  return true;
}

bool SingleInstance::activateRunning(const QStringList& arguments, int guardMs) {
  if (!bus_.isConnected()) return activateThroughSocket(arguments, guardMs);
  QDBusMessage call =
      QDBusMessage::createMethodCall(serviceName_, objectPath, applicationInterface, "Activate");
  call << QVariantMap{{argumentsKey, arguments}};
  bool answered = false;
  bool arrived = waitFor(
      [&](std::function<void()> done) {
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, guardMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [&answered, done, watcher] {
          answered = !watcher->isError();
          watcher->deleteLater();
          done();
        });
      },
      guardMs);
  return arrived && answered;
}

bool SingleInstance::activateThroughSocket(const QStringList& arguments, int guardMs) {
  QLocalSocket socket;
  bool answered = false;
  bool arrived = waitFor(
      [&](std::function<void()> done) {
        // The arguments are sent once connected; the answer "ok" says they were taken.
        connect(&socket, &QLocalSocket::connected, &socket, [&socket, &arguments] {
          QByteArray message;
          QDataStream stream(&message, QIODevice::WriteOnly);
          stream << arguments;
          socket.write(message);
        });
        connect(&socket, &QLocalSocket::readyRead, &socket, [&socket, &answered, done] {
          answered = socket.readAll().startsWith("ok");
          done();
        });
        connect(&socket, &QLocalSocket::errorOccurred, &socket, [done] { done(); });
        socket.connectToServer(QString::fromStdString((folder_ / "app.socket").string()));
      },
      guardMs);
  return arrived && answered;
}

}  // namespace ostrel

#include "SingleInstance.moc"
