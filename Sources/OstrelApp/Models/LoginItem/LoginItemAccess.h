#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "OstrelApp/Models/Support/Observers.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The launch-at-login switch's model. The login item is an XDG autostart entry
// (~/.config/autostart/dev.ostrel.app.desktop) that starts the application's executable; the
// three operations are injected so the logic runs against substitutes in tests. They read and
// write a file system, so they run on one of the loop's workers, one at a time and in the order
// asked; the state is the last one read until the answer comes, and the model tells its
// observers on the main thread. Used on the main thread only.
class LoginItemAccess {
 public:
  enum class Status { notRegistered, enabled, requiresApproval, notFound, other };
  enum class State { unknown, off, enabled, needsApproval, unavailable };

  struct Operations {
    std::function<Status()> status;
    // Each throws an exception whose what() is the failure's description.
    std::function<void()> registerItem;
    std::function<void()> unregisterItem;
  };

  LoginItemAccess(Operations operations, MonitorLoop& loop) : operations_(std::move(operations)), loop_(loop) {}
  LoginItemAccess(const LoginItemAccess&) = delete;
  LoginItemAccess& operator=(const LoginItemAccess&) = delete;

  // The autostart entry for the installed application's executable (nothing: Ostrel is not
  // installed, it runs from a build folder only). Without one no entry is made (status notFound),
  // but an entry already there shows as enabled, so that it can be switched off. An entry that
  // starts the executable of another Ostrel application folder ("…/Ostrel.app/Contents/MacOS/Ostrel",
  // a build folder's, written by an earlier version) is rewritten for `executable` when the
  // status is read.
  static Operations autostart(std::optional<std::filesystem::path> executable);
  // The same, with the executable found (on the worker, by the first operation) by `findExecutable`.
  static Operations autostart(std::function<std::optional<std::filesystem::path>()> findExecutable);
  // The desktop entry's Exec value for an argument vector: each argument quoted when it holds a
  // reserved character, with '"', '`', '$' and '\' escaped, as the desktop-entry format defines;
  // then, as for any value of the file, every backslash doubled (and a tab, a line feed or a
  // carriage return written "\t", "\n", "\r"), and "%" doubled.
  static std::string execLine(const std::vector<std::string>& arguments);

  // The state last read (unknown until the first read answers).
  State state() const { return state_; }
  const std::optional<std::string>& error() const { return error_; }
  // Whether launch at login is on: while a change is being written, what it asks for.
  bool requested() const;
  // A read or a change is under way on a worker.
  bool busy() const { return busy_; }

  // Reads the status again on a worker.
  void refresh();
  // Registers or unregisters the item on a worker (reading the status before and after), unless
  // the status read there already says so; a failure is kept as the error.
  void setRequested(bool on);

  // Called on the main thread each time an answer changed what the model says.
  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

 private:
  struct Answer {
    Status status = Status::other;
    std::optional<std::string> failure;  // the change's
    bool changed = false;                // a change was made or tried
  };
  static State stateOf(Status status);
  static Answer run(const Operations& operations, std::optional<bool> change);
  void next();
  void take(const Answer& answer);

  Operations operations_;
  MonitorLoop& loop_;
  State state_ = State::unknown;
  std::optional<std::string> error_;
  bool busy_ = false;
  bool readAgain_ = false;       // a read asked for while the worker was busy
  std::optional<bool> wanted_;   // a change waiting for the worker
  std::optional<bool> writing_;  // the change under way
  Observers observers_;
  // Names this object to the work under way while it lives.
  std::shared_ptr<LoginItemAccess*> life_ = std::make_shared<LoginItemAccess*>(this);
};

}  // namespace ostrel
