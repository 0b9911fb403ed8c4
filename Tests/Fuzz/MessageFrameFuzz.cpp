// The helper link's frame reader over any bytes a peer can send, arriving in pieces of any size.
// What it hands out, framed again, must be exactly the bytes it consumed.

#include "FuzzInput.h"
#include "Platform/Xpc/MessageFrame.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  FuzzedDataProvider input(data, size);
  MessageFrame::Reader reader;
  std::string sent;
  std::string reframed;
  while (input.remaining_bytes() > 0) {
    auto piece = input.ConsumeRandomLengthString(512);
    sent += piece;
    reader.append(piece.data(), piece.size());
    while (auto message = reader.next()) {
      if (message->size() > MessageFrame::largestMessage) std::abort();
      reframed += MessageFrame::encode(*message);
    }
  }
  if (reader.broken() && reader.next()) std::abort();
  if (sent.compare(0, reframed.size(), reframed) != 0) std::abort();
  return 0;
}
