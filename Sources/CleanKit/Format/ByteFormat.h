#pragma once

#include <cstdint>
#include <string>

namespace ostrel::ByteFormat {

// A size of disk space in decimal units without locale: "999 B", "1.0 KB", "150 KB", "1.5 MB",
// up to "TB" (very large sizes show more than 1000 TB). Values below 1000, negative ones
// included, are written in bytes.
std::string string(std::int64_t bytes);

}  // namespace ostrel::ByteFormat
