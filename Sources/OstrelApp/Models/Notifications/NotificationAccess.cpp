/*
 * Keeps the notification permission state current by asking the centre and taking its answers back
 * on the main thread. A request ends in a refresh, which turns the centre's settings into the
 * state; a shared revision counter lets only the latest read write it. The callbacks capture the
 * bare this pointer, so the object must outlive outstanding replies.
 */
#include "OstrelApp/Models/Notifications/NotificationAccess.h"

namespace ostrel {

NotificationAccess::State NotificationAccess::stateOf(const Center::Settings& settings) {
  switch (settings.authorization) {
    case Center::Authorization::notDetermined:
      return State::notRequested;
    case Center::Authorization::denied:
      return State::denied;
    case Center::Authorization::authorized:
      return settings.alertsEnabled ? State::allowed : State::bannersDisabled;
    case Center::Authorization::provisional:
      return State::bannersDisabled;
    case Center::Authorization::unavailable:
      return State::unavailable;
    case Center::Authorization::other:
      return State::unknown;
  }
  return State::unknown;
}

void NotificationAccess::request() {
  if (requesting_) return;
  if (!hasBundleIdentifier_) {
    state_ = State::unavailable;
    return;
  }
  requesting_ = true;
  // Settings reads already in flight become stale here, so answers from before the request are
  // dropped.
  ++revision_;
  error_.reset();
  center_.requestAuthorization([this](std::optional<std::string> failure) {
    onMain_([this, failure] {
      requesting_ = false;
      // Set before the refresh, which clears it again if the state comes back allowed or
      // bannersDisabled.
      error_ = failure;
      refresh();
    });
  });
}

void NotificationAccess::refresh() {
  if (!hasBundleIdentifier_) {
    state_ = State::unavailable;
    return;
  }
  int revision = ++revision_;
  center_.settings([this, revision](Center::Settings settings) {
    State next = stateOf(settings);
    onMain_([this, revision, next] {
      if (revision != revision_) return;  // a newer refresh started meanwhile
      state_ = next;
      if (next == State::allowed || next == State::bannersDisabled) error_.reset();
    });
  });
}

}  // namespace ostrel
