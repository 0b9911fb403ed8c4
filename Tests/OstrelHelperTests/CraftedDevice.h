#pragma once

#include "Platform/Machine/DeviceImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace ostrel {

// Replaces the machine's device file with a copy changed by `craft`, renamed into place as root
// could write one.
inline void craftDeviceFile(const std::filesystem::path& device, const std::function<void(DeviceImage&)>& craft) {
  std::ifstream in(device, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string problem;
  auto image = DeviceImage::parse(bytes, problem);
  ASSERT_TRUE(image) << problem;
  craft(*image);
  auto crafted = device;
  crafted += ".crafted";
  bytes = image->bytes();
  std::ofstream(crafted, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::rename(crafted, device);
}

}  // namespace ostrel
