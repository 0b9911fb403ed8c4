#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

// The cleaning library's error: what() is a readable description (for decoding, which key of
// which record was missing or of the wrong kind).
class CleanKitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ostrel
