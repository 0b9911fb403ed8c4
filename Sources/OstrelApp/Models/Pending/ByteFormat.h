#pragma once

// Stand-in for the cleaning library's size formatting until that library joins the build.

#include <cstdint>
#include <string>

namespace ostrel {
namespace pending::ByteFormat {
// Below 1000 "N B"; else divided by 1000 up to four times, "%.0f %@" from 100 on, "%.1f %@" below.
std::string string(std::int64_t bytes);
}  // namespace pending::ByteFormat
namespace ByteFormat = pending::ByteFormat;
}  // namespace ostrel
