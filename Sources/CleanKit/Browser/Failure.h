#pragma once

#include <stdexcept>
#include <string>

namespace ostrel::ChromeInspector {

// The browser inspection's error. Its one kind, `unreachable`: the browser's DevTools connection
// could not be used (no answer, no target list). what() is the translated text, looked up when
// the error is made.
class Failure : public std::runtime_error {
 public:
  enum class Kind { unreachable };

  explicit Failure(Kind kind = Kind::unreachable);
  Kind kind() const { return kind_; }
  // The translated description in the language in force now.
  std::string errorDescription() const;

  bool operator==(const Failure& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

}  // namespace ostrel::ChromeInspector
