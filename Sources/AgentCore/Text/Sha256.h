#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel {

// SHA-256 through OpenSSL, written as 64 lower-case hexadecimal digits.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view data) { update(data.data(), data.size()); }
  // A second hash that has been fed what this one has, to be fed on apart from it.
  std::unique_ptr<Sha256> copy() const;
  // The digest of everything fed so far; the object must not be fed afterwards.
  std::string hex();

  static std::string hex(std::string_view data);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ostrel
