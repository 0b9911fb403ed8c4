#pragma once

#include <cstdint>
#include <string>

namespace ostrel::MemoryFormat {

// Memory amounts in binary units without locale ("1.5 KiB", "2.0 GiB", up to "TiB"); an amount
// that is not finite gives "—".
std::string format(double bytes);  // negative amounts keep their sign
std::string string(std::uint64_t bytes);
std::string stringFromKibibytes(std::int64_t kibibytes);  // negative counts become 0
std::string stringFromMebibytes(double mebibytes);        // negative amounts keep their sign
std::string stringFromMebibytes(std::int64_t mebibytes);  // negative counts become 0

}  // namespace ostrel::MemoryFormat
