#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ostrel {

// The thermal services of the HID event system (those matching usage page 0xFF00, usage 5), as
// the access layer reads them: a fixed list of services, each with a "Product" property and a
// temperature event.
class HIDEventSystem {
 public:
  // A "Product" property: absent, a text, or (on odd hardware) a number.
  using Property = std::variant<std::monostate, std::string, double>;

  virtual ~HIDEventSystem() = default;

  // Number of matching services, fixed for the life of the object.
  virtual int serviceCount() = 0;
  virtual Property product(int service) = 0;
  // The level of the service's current temperature event in °C; nothing when the service has no
  // event to give.
  virtual std::optional<double> temperature(int service) = 0;

  // The event system of this process: an installed `DriverOverride<HIDEventSystem>`, else the
  // simulated machine's. Empty when the machine has no HID event system.
  static std::shared_ptr<HIDEventSystem> current();
};

}  // namespace ostrel
