#pragma once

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
  };

  static FanControlError badCurve(std::string piece);
  static FanControlError noSuchFan(int fan);
  static FanControlError helperUnavailable(std::string reason);
  static FanControlError helper(std::string text);

  Kind kind() const { return kind_; }
  // The text payload (empty for noSuchFan).
  const std::string& payload() const { return payload_; }
  // The fan index of noSuchFan (0 otherwise).
  int fan() const { return fan_; }

  bool operator==(const FanControlError& other) const {
    return kind_ == other.kind_ && payload_ == other.payload_ && fan_ == other.fan_;
  }

 private:
  FanControlError(Kind kind, std::string payload, int fan, const std::string& text);

  Kind kind_;
  std::string payload_;
  int fan_;
};

}  // namespace ostrel
