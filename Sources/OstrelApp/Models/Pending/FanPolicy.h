#pragma once

// Stand-in for the fan library's policy records until that library joins the build: the cases
// the application passes to the helper and the one check it makes. Replacing this header by the
// library's is the whole switch.

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {
namespace pending {

class FanControlError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class CurveSensor { cpu, gpu, max };

struct CurvePoint {
  double temperature = 0;
  double rpm = 0;  // 0 stands for the fan's minimum, +inf for its maximum
  bool operator==(const CurvePoint&) const = default;
};

struct FanCurve {
  std::vector<CurvePoint> points;
  CurveSensor sensor = CurveSensor::cpu;
  bool operator==(const FanCurve&) const = default;
  // Throws FanControlError naming the first invalid point.
  void validate() const;
};

struct FanPolicy {
  struct Auto {
    bool operator==(const Auto&) const = default;
  };
  struct Fixed {
    double rpm = 0;
    bool operator==(const Fixed&) const = default;
  };
  std::variant<Auto, Fixed, FanCurve> value;
  bool operator==(const FanPolicy&) const = default;

  static FanPolicy automatic() { return {Auto{}}; }
  static FanPolicy fixed(double rpm) { return {Fixed{rpm}}; }
  static FanPolicy curve(FanCurve curve) { return {std::move(curve)}; }
};

}  // namespace pending

using pending::CurvePoint;
using pending::CurveSensor;
using pending::FanControlError;
using pending::FanCurve;
using pending::FanPolicy;

}  // namespace ostrel
