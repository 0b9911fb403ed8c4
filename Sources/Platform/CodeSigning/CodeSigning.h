#pragma once

#include "Platform/CodeSigning/SigningKey.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ostrel {

// A signing tool or key failure; what() names what went wrong.
class CodeSigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Who signed a file: the identifier written into its signature and the team of the signing key.
struct SigningInfo {
  std::string identifier;
  std::string teamIdentifier;
  bool operator==(const SigningInfo&) const = default;
};

// Code signatures embedded in executables. The signature block is appended at the end of the
// file, so copying the file (install, cp) carries it along and the program still runs:
//
//   <program bytes> <JSON: identifier, public key, signature> <payload length, u32 LE> "OSTRSIG1"
//
// The Ed25519 signature covers a fixed prefix, the identifier and the SHA-256 of the program
// bytes; changing any byte of the program, the identifier or the key breaks it.
namespace CodeSigning {

// Signs the file in place with key under identifier, replacing an earlier signature of any key.
// Throws CodeSigningError when the file cannot be read or written or the identifier is empty
// or holds control characters.
void sign(const std::filesystem::path& path, const SigningKey& key, const std::string& identifier);

// The check of an open file's signature, made a piece at a time, that never reads past `size`:
// the file's size when the caller measured it. Only the first `size` bytes count, whatever the
// file does meanwhile: its block is looked for at their end, and a file that has grown is read no
// further, while one that shrank does not verify. The descriptor is borrowed and read with pread.
class Verification {
 public:
  Verification(int fd, std::uint64_t size);
  ~Verification();
  Verification(Verification&&) noexcept;
  Verification& operator=(Verification&&) noexcept;

  // What the block says of the signer: its identifier and the team of the key it names. Nothing
  // is verified, since any block can name any key: this only lets a check that expects one team
  // and a few identifiers refuse a file claiming others before reading it whole. Absent when the
  // first `size` bytes end in no well-formed block.
  std::optional<SigningInfo> claimed() const;

  // Reads up to `bytes` more of the program; false once it is over (all read, or a read failed).
  bool advance(std::size_t bytes);

  // Once advance has returned false: the signer when the signature is valid; absent otherwise.
  std::optional<SigningInfo> signer() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The signer of the file when its signature is present and valid; absent for an unsigned file, a
// damaged block, a signature that does not verify, or a file that cannot be read.
std::optional<SigningInfo> verify(const std::filesystem::path& path);
// The same for an open file (read with pread, so the offset is not moved). Checking the file one
// already holds open closes the gap between checking a path and using it.
std::optional<SigningInfo> verify(int fd);

}  // namespace CodeSigning
}  // namespace ostrel
