#pragma once

#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/CodeSigning/SigningKey.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ostrel::testing {

// A copy of `program` that still runs, grown by a hole to `size` bytes in all and ending in a
// well-formed signature block of `key` for `identifier`, taken from another file (so it names the
// key and identifier but does not verify): a caller's program that costs a signature check the
// most while taking a few megabytes of disk.
inline void writeHugeProgram(const std::filesystem::path& target, const std::filesystem::path& program,
                             std::uint64_t size, const SigningKey& key, const std::string& identifier) {
  const auto donor = target.string() + ".block";
  std::ofstream(donor, std::ios::binary) << 'x';
  CodeSigning::sign(donor, key, identifier);
  std::ifstream in(donor, std::ios::binary);
  const std::string block = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).substr(1);
  std::filesystem::remove(donor);
  std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(target, size - block.size());
  std::ofstream(target, std::ios::binary | std::ios::app) << block;
}

}  // namespace ostrel::testing
