#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The launch-at-login switch's model. The login item is an XDG autostart entry
// (~/.config/autostart/dev.ostrel.app.desktop) that starts the application's executable; the
// three operations are injected so the logic runs against substitutes in tests.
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

  explicit LoginItemAccess(Operations operations) : operations_(std::move(operations)) {}

  // The autostart entry for the installed application's executable (nothing: Ostrel is not
  // installed, it runs from a build folder only). Without one no entry is made (status notFound),
  // but an entry already there shows as enabled, so that it can be switched off. An entry that
  // starts the executable of another Ostrel application folder ("…/Ostrel.app/Contents/MacOS/Ostrel",
  // a build folder's, written by an earlier version) is rewritten for `executable` when the
  // status is read.
  static Operations autostart(std::optional<std::filesystem::path> executable);
  // The desktop entry's Exec value for an argument vector: each argument quoted when it holds a
  // reserved character, with '"', '`', '$' and '\' escaped, as the desktop-entry format defines.
  static std::string execLine(const std::vector<std::string>& arguments);

  State state() const { return state_; }
  const std::optional<std::string>& error() const { return error_; }
  bool requested() const { return state_ == State::enabled || state_ == State::needsApproval; }

  void refresh();
  void setRequested(bool on);

 private:
  Operations operations_;
  State state_ = State::unknown;
  std::optional<std::string> error_;
};

}  // namespace ostrel
