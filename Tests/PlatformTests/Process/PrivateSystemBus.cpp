#include "Process/PrivateSystemBus.h"

#include "Support/Eventually.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace ostrel::testing {

PrivateSystemBus::PrivateSystemBus(const std::string& root) : socket_(root + "/run/dbus/system_bus_socket") {
  std::filesystem::create_directories(root + "/run/dbus");
  const std::string address = "--address=unix:path=" + socket_;
  char* const argv[] = {const_cast<char*>("dbus-daemon"),   const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"),      const_cast<char*>("--nopidfile"),
                        const_cast<char*>(address.c_str()), nullptr};
  // dbus-daemon comes with the package "dbus" (scripts/packages.txt); a test that needs a bus
  // fails without it rather than passing without one. It ends with the test program however that
  // ends (a sanitizer stops it without running destructors), and writes nowhere the test's runner
  // reads, so a test that dies leaves no bus holding its output open.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) _exit(127);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp("dbus-daemon", argv);
    _exit(127);
  }
  if (pid_ < 0) {
    ADD_FAILURE() << "dbus-daemon could not be started";
    return;
  }
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(socket_); })) << "the bus never listened";
}

PrivateSystemBus::~PrivateSystemBus() {
  if (owner_) g_object_unref(owner_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool PrivateSystemBus::own(const std::string& name) {
  // The socket may exist a moment before the bus listens on it.
  GDBusConnection* connection = nullptr;
  eventually([&] {
    connection = g_dbus_connection_new_for_address_sync(
        ("unix:path=" + socket_).c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    return connection != nullptr;
  });
  if (!connection) return false;
  owner_ = connection;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
      nullptr);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
}

}  // namespace ostrel::testing
