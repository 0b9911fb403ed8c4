#pragma once

#include <sys/types.h>

#include <string>

namespace ostrel::testing {

// A bus of the test's own at the system bus's place below a system root
// ("<root>/run/dbus/system_bus_socket"): a dbus-daemon started for the test and stopped with it.
// Its GLib side lives in a file of its own, outside the unity groups, since GLib's headers and
// Qt's "signals" keyword do not mix.
class PrivateSystemBus {
 public:
  explicit PrivateSystemBus(const std::string& root);
  ~PrivateSystemBus();
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  // Takes `name` on a connection of the test, which answers pings sent to it; false when the
  // bus did not give it.
  bool own(const std::string& name);

 private:
  std::string socket_;
  pid_t pid_ = -1;
  void* owner_ = nullptr;  // the GDBusConnection holding the name
};

}  // namespace ostrel::testing
