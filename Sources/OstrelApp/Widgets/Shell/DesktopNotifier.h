#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"

#include <QString>

#include <map>
#include <string>

namespace ostrel {

// Desktop notifications through the session bus's org.freedesktop.Notifications. A notification
// with an identifier already shown replaces the earlier one. Without a session bus or a
// notification service nothing is shown and nothing fails.
class DesktopNotifier : public Notifier {
 public:
  void post(const std::string& identifier, const std::string& title, const std::string& body) override;

 private:
  std::map<std::string, unsigned> shown_;
};

}  // namespace ostrel
