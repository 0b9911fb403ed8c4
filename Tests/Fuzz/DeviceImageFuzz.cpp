// The simulated machine's device file, as every process that opens it reads it: the header and
// key records are checked (and must then write back to exactly the same bytes), every driver
// command is asked of every key with the record's own bytes as data, the HID services and the
// battery are read, and the machine lives on for a while. The same bytes are then opened as a
// device file by the simulated machine itself.

#include "FuzzInput.h"
#include "Platform/Machine/DeviceImage.h"
#include "Platform/Machine/MachineDynamics.h"
#include "Platform/Machine/SMCCommands.h"
#include "Platform/Machine/SimulatedMachine.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using namespace ostrel;

void askEveryKey(DeviceImage& image) {
  std::size_t keys = std::min<std::size_t>(image.keys.size(), 64);
  for (std::size_t i = 0; i < keys; ++i) {
    DeviceImage::KeyRecord record = image.keys[i];
    for (std::uint8_t command : {SMCCommands::commandKeyInfo, SMCCommands::commandRead, SMCCommands::commandWrite,
                                 SMCCommands::commandKeyAtIndex, std::uint8_t{0}}) {
      std::uint8_t in[SMCCommands::blockSize] = {};
      std::uint8_t out[SMCCommands::blockSize];
      std::memcpy(in + SMCCommands::offsetKey, &record.key, 4);
      std::memcpy(in + SMCCommands::offsetDataSize, &record.size, 4);
      auto index = static_cast<std::uint32_t>(i);
      std::memcpy(in + SMCCommands::offsetData32, &index, 4);
      std::memcpy(in + SMCCommands::offsetBytes, record.bytes, sizeof record.bytes);
      in[SMCCommands::offsetCommand] = command;
      SMCCommands::answer(image, in, out);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem;
  std::optional<DeviceImage> image = DeviceImage::parse({data, size}, problem);
  if (image) {
    // What was accepted is exactly what was read.
    std::vector<std::uint8_t> bytes = image->bytes();
    if (bytes.size() != size || std::memcmp(bytes.data(), data, size) != 0) std::abort();
    askEveryKey(*image);
    double start = image->header.lastStep;
    CPUTimes times{1000, 4000};
    auto cpu = [&times] {
      times.busy += 50;
      times.total += 100;
      return std::optional<CPUTimes>(times);
    };
    for (double later : {0.0, 0.5, 3.0, 200.0}) MachineDynamics::advance(*image, start + later, cpu);
    if (!DeviceImage::parse(image->bytes(), problem)) std::abort();
  }

  // The device file itself, opened by the simulated machine (which may refuse it).
  static const auto device = fuzz::scratch().path() / "AppleSMC.device";
  std::filesystem::remove(device);
  std::ofstream(device, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    SimulatedMachine machine({.device = device, .clock = [] { return 1.0e9; }});
    std::uint32_t connection = 0;
    machine.open(connection);
    std::uint8_t in[SMCCommands::blockSize] = {};
    std::uint8_t out[SMCCommands::blockSize];
    std::size_t outSize = sizeof out;
    in[SMCCommands::offsetCommand] = SMCCommands::commandKeyAtIndex;
    machine.callStructMethod(connection, SMCDriver::blockSelector, in, sizeof in, out, outSize);
    for (int service = 0; service < std::min(machine.serviceCount(), 8); ++service) {
      machine.product(service);
      machine.temperature(service);
    }
    machine.properties();
    machine.model();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
