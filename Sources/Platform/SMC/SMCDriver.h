#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

// The kernel side of the System Management Controller as its access layer sees it: one
// "AppleSMC" service, connections to it, and the struct method that takes an 80-byte parameter
// block in and gives one back.
//
// Return codes are the platform's 32-bit kernel return values: 0 for success, otherwise a code
// such as `notPrivileged`. What the SMC itself thinks of a request travels in the block's result
// byte, not here.
class SMCDriver {
 public:
  static constexpr std::int32_t success = 0;
  static constexpr std::int32_t notPrivileged = static_cast<std::int32_t>(0xE00002C1u);
  static constexpr std::int32_t badArgument = static_cast<std::int32_t>(0xE00002C2u);
  static constexpr std::int32_t notOpen = static_cast<std::int32_t>(0xE00002CDu);
  static constexpr std::int32_t notFound = static_cast<std::int32_t>(0xE00002F0u);
  static constexpr std::int32_t notWritable = static_cast<std::int32_t>(0xE00002E2u);

  // The selector of the struct method that answers parameter blocks.
  static constexpr std::uint32_t blockSelector = 2;

  virtual ~SMCDriver() = default;

  // Whether the machine has an "AppleSMC" service at all.
  virtual bool hasService() = 0;
  // Opens a connection to the service; `connection` is written only on success.
  virtual std::int32_t open(std::uint32_t& connection) = 0;
  // One call of the struct method. `outputSize` gives the room in `output` and receives the
  // number of bytes written.
  virtual std::int32_t callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                                        std::size_t inputSize, void* output, std::size_t& outputSize) = 0;
  virtual void close(std::uint32_t connection) = 0;

  // The driver of this process: an installed `DriverOverride<SMCDriver>`, else the simulated
  // machine chosen by the settings. Empty when there is no SMC to talk to.
  static std::shared_ptr<SMCDriver> current();
  // Why current() is empty: the reason the simulated machine could not be opened (empty when it
  // could, or when a driver is installed in its place).
  static std::string unavailableReason();
};

}  // namespace ostrel
