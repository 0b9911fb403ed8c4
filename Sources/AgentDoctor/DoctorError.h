#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

// The agent doctor's own failure; what() is the user-readable text. The doctor throws it only
// where a caller asked for a value it cannot give (decoding a stored action, the Trash refusing a
// move); a diagnosis itself never throws.
class DoctorError : public std::runtime_error {
 public:
  explicit DoctorError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace ostrel
