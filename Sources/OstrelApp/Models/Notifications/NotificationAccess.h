#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// Whether the application may post desktop notifications, the request for permission and the
// way to the system's notification settings. Every member is used on the main thread; the
// centre's answers may come from any thread and are handed back through `onMain`.
class NotificationAccess {
 public:
  enum class State { unknown, unavailable, notRequested, denied, allowed, bannersDisabled };

  // The platform's notification centre.
  class Center {
   public:
    // `unavailable`: the desktop has no notification service, so nothing can be posted or asked.
    enum class Authorization { notDetermined, denied, authorized, provisional, unavailable, other };
    struct Settings {
      Authorization authorization = Authorization::other;
      bool alertsEnabled = true;
    };
    virtual ~Center() = default;
    // Asks for alerts and sounds; the reply carries the failure's description, if any.
    virtual void requestAuthorization(std::function<void(std::optional<std::string> error)> reply) = 0;
    virtual void settings(std::function<void(Settings)> reply) = 0;
    // Opens the notification settings; false when that cannot be done.
    virtual bool openSettings() = 0;
  };

  NotificationAccess(Center& center, bool hasBundleIdentifier,
                     std::function<void(std::function<void()>)> onMain)
      : center_(center), hasBundleIdentifier_(hasBundleIdentifier), onMain_(std::move(onMain)) {}

  // The state a centre's settings stand for.
  static State stateOf(const Center::Settings& settings);

  State state() const { return state_; }
  bool requesting() const { return requesting_; }
  const std::optional<std::string>& error() const { return error_; }

  void request();
  void refresh();
  void openSettings() { center_.openSettings(); }

 private:
  Center& center_;
  bool hasBundleIdentifier_;
  std::function<void(std::function<void()>)> onMain_;
  State state_ = State::unknown;
  bool requesting_ = false;
  std::optional<std::string> error_;
  int revision_ = 0;
};

}  // namespace ostrel
