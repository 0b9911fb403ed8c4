#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace ostrel {

// The error of the fan-control family: curves, policies, fan writes and the helper link.
// what() is the text the user sees.
class FanControlError : public std::runtime_error {
 public:
  enum class Kind {
    badCurve,           // a curve point or curve that cannot be used; payload names it
    noSuchFan,          // a fan index the machine does not have
    helperUnavailable,  // the helper daemon cannot be reached; the text ends with the install hint
    helper,             // a text that reaches the user as it stands
    refused,            // the helper refuses this program; payload is the helper's reason
  };

  static FanControlError badCurve(std::string piece);
  // badCurve naming the whole curve, whose points give `temperature` more than once.
  static FanControlError repeatedTemperature(std::string curve, double temperature);
  static FanControlError noSuchFan(int fan);
  static FanControlError helperUnavailable(std::string reason);
  static FanControlError helper(std::string text);
  // "the fan helper refuses this program: <reason>".
  static FanControlError refused(std::string reason);
  // The helper's reason in the text of a `refused` error (what() of one, as it reaches the app);
  // absent for any other text.
  static std::optional<std::string> refusalIn(const std::string& text);
  // Whether a text is what() of a helperUnavailable error.
  static bool isHelperUnavailable(const std::string& text);

  Kind kind() const { return kind_; }
  // The text payload (empty for noSuchFan).
  const std::string& payload() const { return payload_; }
  // The fan index of noSuchFan (0 otherwise).
  int fan() const { return fan_; }
  // The temperature a badCurve's points give twice; absent for every other fault.
  std::optional<double> repeatedTemperature() const { return repeated_; }

  // A copy whose text has a buffer of its own. Copies of a standard exception share their text,
  // counted inside the standard library where ThreadSanitizer cannot see it: an error that goes
  // from one thread to another is handed over this way.
  FanControlError unshared() const {
    FanControlError copy(kind_, payload_, fan_, what());
    copy.repeated_ = repeated_;
    return copy;
  }

  bool operator==(const FanControlError& other) const {
    return kind_ == other.kind_ && payload_ == other.payload_ && fan_ == other.fan_;
  }

 private:
  FanControlError(Kind kind, std::string payload, int fan, const std::string& text);

  Kind kind_;
  std::string payload_;
  int fan_;
  std::optional<double> repeated_;
};

}  // namespace ostrel
