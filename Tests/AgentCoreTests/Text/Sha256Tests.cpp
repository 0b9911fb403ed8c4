#include "AgentCore/Text/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

// A copy carries on from what the original was fed, and the two go on apart: each digest is that
// of everything its own object was fed (FIPS 180-2 "abc", and the same text fed in pieces).
TEST(Sha256, ACopyGoesOnApartFromWhatItWasFed) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(Sha256::hex("abc"), abc);
  Sha256 hash;
  hash.update("a");
  hash.update(std::string_view("bc").substr(0, 1));
  const auto copy = hash.copy();
  hash.update("c");
  copy->update("d");
  const auto later = copy->copy();
  EXPECT_EQ(hash.hex(), abc);
  EXPECT_EQ(copy->hex(), Sha256::hex("abd"));
  EXPECT_EQ(later->hex(), Sha256::hex("abd"));
}

}  // namespace
}  // namespace ostrel
