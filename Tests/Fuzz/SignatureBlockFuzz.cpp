// The signature block at the end of an executable, as the daemon reads it from a caller's program
// file: any file must be answered (signed by someone, or not), never crash the reader.

#include "FuzzInput.h"
#include "Platform/CodeSigning/CodeSigning.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  static const int file = memfd_create("fuzz-signed-file", 0);
  if (file < 0 || ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  CodeSigning::verify(file);
  return 0;
}
