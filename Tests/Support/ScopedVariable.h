#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace ostrel::testing {

// Sets (or removes) one environment variable of the test process for the object's lifetime and then puts the
// earlier value (or its absence) back. Child processes started meanwhile see the new value.
class ScopedVariable {
 public:
  struct Unset {};
  static constexpr Unset unset{};

  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) saved_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  // Removes the variable for the object's lifetime.
  ScopedVariable(std::string name, Unset) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) saved_ = old;
    ::unsetenv(name_.c_str());
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace ostrel::testing
