#pragma once

// Stand-in for the cleaning library's memory amounts until that library joins the build: powers
// of 1024, no locale. Replacing this header by the library's is the whole switch.

#include <cstdint>
#include <string>

namespace ostrel {
namespace pending::MemoryFormat {
// "—" when not finite; else |x| stepped through B, KiB, MiB, GiB, TiB while at least 1024, written
// "%.0f" from 100 on or in bytes, else "%.1f", with "-" in front of a negative amount.
std::string format(double amount);
std::string string(std::uint64_t bytes);
std::string stringMebibytes(std::int64_t mebibytes);  // negative counts give 0 B
}  // namespace pending::MemoryFormat
namespace MemoryFormat = pending::MemoryFormat;
}  // namespace ostrel
