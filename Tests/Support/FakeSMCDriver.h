/*
 * Stands in for the SMC so that tests can run the C handle code against a table in memory. A test
 * fills the table and sets the failure switches; each parameter block that arrives is copied in,
 * counted, answered by its command byte and copied back out. Failures come at two levels: a return
 * value for the call as a whole, or a result byte inside a block whose call succeeded. The fixture
 * at the end ties the fake to an open handle.
 */
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CSMC/smc_handle.h"
#include "Platform/DriverOverride.h"
#include "Platform/SMC/SMCDriver.h"

namespace ostrel::testing {

// Packs the first character into the top byte, so "ui8 " gives 0x75693820. The array of 5 admits
// just four characters and their terminator.
constexpr std::uint32_t code(const char (&text)[5]) {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// An SMC that answers parameter blocks from a table of keys and counts every command it gets.
class FakeSMCDriver : public SMCDriver {
 public:
  struct Key {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> bytes;
    std::uint8_t attributes = 0;
  };

  std::map<std::uint32_t, Key> keys;
  std::map<std::uint8_t, int> commands;  // command byte -> number of calls
  std::int32_t kernelReturn = success;   // returned by every call when not success
  std::uint8_t writeResult = 0;          // result byte of a write
  bool service = true;
  bool openFails = false;
  std::vector<smc_param_block> writes;

  // Replaces an earlier entry of the same key, attributes included. The size is read before the
  // move because braces evaluate left to right.
  void add(std::uint32_t key, std::uint32_t type, std::vector<std::uint8_t> bytes) {
    keys[key] = Key{type, static_cast<std::uint32_t>(bytes.size()), std::move(bytes)};
  }

  bool hasService() override { return service; }
  std::int32_t open(std::uint32_t& connection) override {
    if (openFails) return notPrivileged;
    connection = 7;
    return success;
  }
  void close(std::uint32_t) override {}

  std::int32_t callStructMethod(std::uint32_t, std::uint32_t selector, const void* input,
                                std::size_t inputSize, void* output, std::size_t& outputSize) override {
    if (selector != blockSelector || inputSize != 80 || outputSize < 80) return badArgument;
    smc_param_block in{};
    std::memcpy(&in, input, sizeof(in));
    // Counted before the forced failure, so failed calls show up too; blocks refused above do not.
    ++commands[in.command];
    if (kernelReturn != success) return kernelReturn;
    smc_param_block out{};
    auto found = keys.find(in.key);
    switch (in.command) {
      case SMC_CMD_KEY_INFO:
        if (found == keys.end()) {
          out.result = SMC_RESULT_KEY_NOT_FOUND;
          break;
        }
        out.dataSize = found->second.size;
        out.dataType = found->second.type;
        out.dataAttributes = found->second.attributes;
        break;
      case SMC_CMD_READ:
        if (found == keys.end()) {
          out.result = SMC_RESULT_KEY_NOT_FOUND;
          break;
        }
        std::memcpy(out.bytes, found->second.bytes.data(),
                    std::min<std::size_t>(32, found->second.bytes.size()));
        break;
      case SMC_CMD_WRITE:
        // The table stays as it was: a later read still gives the old bytes.
        writes.push_back(in);
        out.result = writeResult;
        break;
      case SMC_CMD_KEY_AT_INDEX: {
        if (in.data32 >= keys.size()) {
          out.result = SMC_RESULT_KEY_NOT_FOUND;
          break;
        }
        // Indexes follow the numeric order of the keys, not the order they were added.
        auto it = keys.begin();
        std::advance(it, in.data32);
        out.key = it->first;
        break;
      }
      default:
        out.result = 0x82;
    }
    std::memcpy(output, &out, sizeof(out));
    outputSize = sizeof(out);
    return success;
  }
};

// Installs a fake driver and opens a handle on it for the lifetime of the fixture.
struct FakeConnection {
  std::shared_ptr<FakeSMCDriver> driver = std::make_shared<FakeSMCDriver>();
  // Installed before the constructor's body opens the handle, and removed only after the
  // destructor's body has closed it.
  DriverOverride<SMCDriver> installed{driver};
  smc_handle* handle = nullptr;

  FakeConnection() { smc_open(&handle); }
  ~FakeConnection() { smc_close(handle); }
  FakeConnection(const FakeConnection&) = delete;
  FakeConnection& operator=(const FakeConnection&) = delete;
};

}  // namespace ostrel::testing
