#pragma once

#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/CodeSigning/SigningKey.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ostrel::testing {

// The signature block of `key` for `identifier`, taken from another file: a block that names the
// key and identifier but verifies nothing else.
inline std::string signatureBlock(const SigningKey& key, const std::string& identifier,
                                  const std::filesystem::path& scratch) {
  std::ofstream(scratch, std::ios::binary) << 'x';
  CodeSigning::sign(scratch, key, identifier);
  std::ifstream in(scratch, std::ios::binary);
  std::string block = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).substr(1);
  std::filesystem::remove(scratch);
  return block;
}

// A copy of `program` that still runs, grown by a hole to `size` bytes in all and ending in a
// well-formed signature block of `key` for `identifier` (signatureBlock, so it does not verify):
// a caller's program that costs a signature check the most while taking a few megabytes of disk.
// An existing `target` is written in place, as the same file.
inline void writeHugeProgram(const std::filesystem::path& target, const std::filesystem::path& program,
                             std::uint64_t size, const SigningKey& key, const std::string& identifier) {
  const std::string block = signatureBlock(key, identifier, target.string() + ".block");
  std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(target, size - block.size());
  std::ofstream(target, std::ios::binary | std::ios::app) << block;
}

}  // namespace ostrel::testing
