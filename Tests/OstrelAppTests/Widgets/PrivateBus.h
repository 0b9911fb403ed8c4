#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QString>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

namespace ostrel::testing {

// A session bus of the test's own: a dbus-daemon started for the test and stopped with it, so no
// test ever talks to the session bus of the person running it. Connections are opened by name
// and closed when the bus goes.
class PrivateBus {
 public:
  // Who may connect: the account running the test, as on a session bus, or every account too (a
  // program the test runs as another user), on a bus that starts no service by itself.
  enum class Callers { ownAccount, everyAccount };

  explicit PrivateBus(Callers callers = Callers::ownAccount) {
    QStringList arguments{"--session", "--nofork", "--nopidfile", "--print-address=1"};
    if (callers == Callers::everyAccount) {
      if (!configuration_.open()) {
        ADD_FAILURE() << "the bus's configuration could not be written";
        return;
      }
      // No raw string literal: moc, which reads the tests that include this, misreads one.
      configuration_.write(
          "<busconfig>\n"
          "  <type>session</type>\n"
          "  <listen>unix:tmpdir=/tmp</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow user=\"*\"/>\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n");
      configuration_.flush();
      arguments[0] = "--config-file=" + configuration_.fileName();
    }
    // The bus ends with the test program, even one killed at its time-out.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); });
    daemon_.setProgram("dbus-daemon");
    daemon_.setArguments(arguments);
    daemon_.start(QIODevice::ReadOnly);
    // dbus-daemon comes with the package "dbus" (scripts/packages.txt); a test that needs a bus
    // fails without it rather than passing without one.
    if (!daemon_.waitForStarted(10000)) {
      ADD_FAILURE() << "dbus-daemon could not be started: " << daemon_.errorString().toStdString();
      return;
    }
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) ADD_FAILURE() << "dbus-daemon printed no address";
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(10000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return address_; }

  // A new connection to this bus, under a name of its own.
  QDBusConnection connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

  // A connection that reaches no bus at all: a desktop without a session bus.
  static QDBusConnection none() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-test-bus"),
                                         QStringLiteral("ostrel-no-bus"));
  }

 private:
  QTemporaryFile configuration_;
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace ostrel::testing
