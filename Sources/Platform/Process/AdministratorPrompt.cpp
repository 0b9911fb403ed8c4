#include "Platform/Process/AdministratorPrompt.h"

#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"

#include <gio/gio.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

namespace ostrel::AdministratorPrompt {
namespace {

// pkexec's exit status when the user dismissed the authentication dialog.
constexpr int dismissedStatus = 126;
// pkexec's exit status when it could not ask (also its status when the command is not found).
constexpr int notAskedStatus = 127;

// What pkexec says when no password dialog can be shown: the polkit daemon cannot be reached
// ("Error getting authority: Error initializing authority: Could not connect: ..."), or no
// authentication agent runs in the session and pkexec could not ask on a terminal either ("Error
// creating textual authentication agent: Error opening current controlling terminal for the
// process (`/dev/tty'): No such device or address", as in a bare window manager's session).
bool nobodyToAsk(const std::string& errorOutput) {
  return errorOutput.find("Error getting authority") != std::string::npos ||
         errorOutput.find("No authentication agent found") != std::string::npos ||
         errorOutput.find("Error creating textual authentication agent") != std::string::npos;
}

// The route a Scope put in force, or -1.
std::atomic<int> forced{-1};

bool onSearchPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  const std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= folders.size();) {
    size_t end = folders.find(':', at);
    if (end == std::string_view::npos) end = folders.size();
    const std::string_view folder = folders.substr(at, end - at);
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = std::string(folder) + "/" + std::string(program);
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    at = end + 1;
  }
  return false;
}

// How long one question to the system bus may take: the authority may have to be started.
constexpr gint busTimeoutMs = 5000;

struct BusConnectionUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Whether polkit's authority answers on the system bus: a ping to its name, which the bus hands
// to the running authority or starts it for. The bus is the one pkexec asks: the system's own
// socket (a program that runs as root, as pkexec does, takes no bus address from the environment).
bool authorityAnswers() {
  const std::string address = "unix:path=" + SystemPaths::system("/run/dbus/system_bus_socket").string();
  GError* error = nullptr;
  // A connection of its own, never GLib's shared one, so that every question is asked afresh.
  const std::unique_ptr<GDBusConnection, BusConnectionUnref> bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.PolicyKit1",
                                                "/org/freedesktop/PolicyKit1/Authority",
                                                "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, busTimeoutMs, nullptr, &error);
  g_clear_error(&error);
  const bool answered = reply != nullptr;
  if (reply) g_variant_unref(reply);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return answered;
}

}  // namespace

Route route() {
  if (const int scoped = forced.load(); scoped >= 0) return static_cast<Route>(scoped);
  if (::geteuid() == 0) return Route::direct;
  return canPrompt() ? Route::prompt : Route::unavailable;
}

bool canPrompt() {
  return onSearchPath("pkexec") && authorityAnswers();
}

std::vector<std::string> privilegedArgv(const std::vector<std::string>& argv, bool alreadyRoot) {
  if (alreadyRoot) return argv;
  std::vector<std::string> result{"pkexec"};
  result.insert(result.end(), argv.begin(), argv.end());
  return result;
}

Result run(const std::vector<std::string>& argv) {
  const bool direct = route() == Route::direct;
  if (!direct && SystemPaths::root().lexically_normal() != "/") {
    return {.status = notAskedStatus,
            .noPrompt = true,
            .otherSystemRoot = true,
            .errorOutput = "the password prompt acts on this system itself, not on the system root " +
                           SystemPaths::root().string()};
  }
  ChildProcess::Result child;
  try {
    child = ChildProcess::run(privilegedArgv(argv, direct), {.captureOutput = false});
  } catch (const std::system_error& error) {
    if (direct || error.code() != std::errc::no_such_file_or_directory) throw;
    return {.status = notAskedStatus, .noPrompt = true, .errorOutput = "pkexec: " + error.code().message()};
  }
  Result result;
  result.status = child.status;
  result.errorOutput = std::move(child.errorOutput);
  result.cancelled = !direct && child.status == dismissedStatus;
  result.noPrompt = !direct && child.status == notAskedStatus && nobodyToAsk(result.errorOutput);
  result.notAuthorized = !direct && child.status == notAskedStatus && !result.noPrompt &&
                         result.errorOutput.find("Not authorized") != std::string::npos;
  return result;
}

Scope::Scope(Route route) : previous_(forced.exchange(static_cast<int>(route))) {}

Scope::~Scope() {
  forced.store(previous_);
}

}  // namespace ostrel::AdministratorPrompt
