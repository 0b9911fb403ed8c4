/*
 * Checks that messages framed behind a four-byte length come back whole and in order, and that an
 * oversized one is refused both ways.
 */
#include "Platform/Xpc/MessageFrame.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(MessageFrame, ReaderReassemblesMessagesSplitAnywhere) {
  // The empty message must still arrive, distinct from none being ready.
  std::string stream = MessageFrame::encode(R"({"op":"version"})") + MessageFrame::encode("") +
                       MessageFrame::encode(R"({"op":"policies"})");
  MessageFrame::Reader reader;
  std::vector<std::string> messages;
  for (char byte : stream) {
    reader.append(&byte, 1);
    while (auto message = reader.next()) messages.push_back(*message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{R"({"op":"version"})", "", R"({"op":"policies"})"}));
}

TEST(MessageFrame, LengthIsBigEndian) {
  // The explicit 6 keeps the zero bytes, where a C string would end.
  EXPECT_EQ(MessageFrame::encode("ab"), std::string("\0\0\0\2ab", 6));
}

TEST(MessageFrame, OversizedFrameBreaksTheStream) {
  MessageFrame::Reader reader;
  // Announces 0x7f000000 (2130706432) bytes without a body, so the header alone must break the
  // stream.
  std::string header("\x7f\0\0\0", 4);
  reader.append(header.data(), header.size());
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.broken());
  EXPECT_THROW(MessageFrame::encode(std::string(MessageFrame::largestMessage + 1, 'x')), std::length_error);
}

}  // namespace
}  // namespace ostrel
