/*
 * Checks the stored form of the simulated machine: an image built from a profile turns into bytes,
 * the bytes parse back into an equal image, and damaged bytes are refused with an exact reason.
 * The tests start from one fixture profile and alter either the image's records or the raw bytes,
 * depending on which side of the conversion they are after. Lookups by key and by fan number are
 * checked on an image in memory.
 */
#include "Platform/Machine/DeviceImage.h"

#include "Platform/Machine/SMCBytes.h"
#include "Support/BuildPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace ostrel {
namespace {

DeviceImage unlockMachine() {
  return DeviceImage::build(
      MachineProfile::load(std::filesystem::path(OSTREL_FIXTURES) / "profiles/unlock-machine.json"));
}

// The machine with "#KEY" holding these four bytes.
DeviceImage withKeyCount(std::array<std::uint8_t, 4> count) {
  DeviceImage image = unlockMachine();
  // The pointer from find leads into the image itself, so the copy changes the record in place.
  // The fixture must hold "#KEY", since the pointer is not checked.
  std::memcpy(image.find(SMCBytes::code("#KEY"))->bytes, count.data(), count.size());
  return image;
}

TEST(DeviceImage, BytesReadBackAsTheSameMachine) {
  DeviceImage image = unlockMachine();
  std::vector<std::uint8_t> bytes = image.bytes();
  // 12 keys, 1 fan and 2 HID services, followed by the battery text at its own length.
  EXPECT_EQ(bytes.size(), DeviceImage::fileSize(12, 1, 2, static_cast<std::uint32_t>(image.battery.size())));
  std::string problem;
  auto again = DeviceImage::parse(bytes, problem);
  ASSERT_TRUE(again) << problem;
  EXPECT_EQ(again->bytes(), bytes);
  EXPECT_EQ(again->profileName(), "unlock-machine");
  EXPECT_EQ(again->modelName(), "Test1,1");
}

// An image is the same as stored bytes exactly when it would turn into them: a change in any of
// its parts, or a part longer or shorter, makes it differ.
TEST(DeviceImage, IsTheSameAsBytesOnlyWhenItWouldMakeThem) {
  const std::vector<std::uint8_t> stored = unlockMachine().bytes();
  EXPECT_TRUE(unlockMachine().sameAs(stored));
  struct Case {
    const char* name;
    std::function<void(DeviceImage&)> change;
  };
  // The first six cases keep the length and change a value, the last two change the length. The
  // battery case swaps the last character for one it surely is not, a tab if it was a space and a
  // space otherwise.
  for (const auto& [name, change] : {
           Case{"header", [](DeviceImage& i) { i.header.sequence += 2; }},
           Case{"first key", [](DeviceImage& i) { i.keys.front().dynamics.value += 0.5; }},
           Case{"last key", [](DeviceImage& i) { i.keys.back().bytes[31] ^= 1; }},
           Case{"fan", [](DeviceImage& i) { i.fans.front().actual += 1; }},
           Case{"HID service", [](DeviceImage& i) { i.hid.back().dynamics.value -= 1; }},
           Case{"battery", [](DeviceImage& i) { i.battery.back() = i.battery.back() == ' ' ? '\t' : ' '; }},
           Case{"one key less", [](DeviceImage& i) { i.keys.pop_back(); }},
           Case{"longer battery", [](DeviceImage& i) { i.battery += ' '; }},
       }) {
    DeviceImage image = unlockMachine();
    change(image);
    EXPECT_FALSE(image.sameAs(stored)) << name;
    // The changed image must still match its own bytes, so a comparison that simply said no would
    // fail here.
    EXPECT_TRUE(image.sameAs(image.bytes())) << name;
  }
  EXPECT_FALSE(unlockMachine().sameAs({})) << "nothing stored yet";
}

// Whatever a file holds, it is either a machine of this version whose counts fit its length, or
// it is refused with the reason.
TEST(DeviceImage, RefusesAnythingButAWholeMachineOfThisVersion) {
  using Bytes = std::vector<std::uint8_t>;
  // Views the start of the bytes as the header. The vector must hold at least a whole header,
  // which the undamaged image does.
  auto header = [](Bytes& bytes) { return reinterpret_cast<DeviceImage::Header*>(bytes.data()); };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* problem;
  };
  // The expected text is compared whole. Cases that break the sum of counts and length give just
  // "damaged"; those where the lengths fit but "#KEY" disagrees with the table say more.
  for (const auto& [name, damage, problem] : {
           Case{"empty", [](Bytes& b) { b.clear(); }, "too short"},
           Case{"half a header", [](Bytes& b) { b.resize(sizeof(DeviceImage::Header) / 2); }, "too short"},
           Case{"other magic", [](Bytes& b) { b[0] = 'X'; }, "not a simulated SMC device of this version"},
           Case{"first version", [&](Bytes& b) { header(b)->version = 1; },
                "not a simulated SMC device of this version"},
           Case{"one byte short", [](Bytes& b) { b.pop_back(); }, "damaged"},
           Case{"one byte more", [](Bytes& b) { b.push_back(0); }, "damaged"},
           Case{"more keys than it holds", [&](Bytes& b) { header(b)->keyCount += 1; }, "damaged"},
           Case{"keys beyond the limit", [&](Bytes& b) { header(b)->keyCount = 0xFFFFFFFF; }, "damaged"},
           Case{"fans beyond the limit", [&](Bytes& b) { header(b)->fanCount = 17; }, "damaged"},
           Case{"a battery beyond the file", [&](Bytes& b) { header(b)->batteryLength = 1u << 20; },
                "damaged"},
           Case{"a key count of 2^32 - 1",
                [](Bytes& b) {
                  b = withKeyCount({0xFF, 0xFF, 0xFF, 0xFF}).bytes();
                },
                "damaged: #KEY says 4294967295 keys, the table holds 12"},
           Case{"a key count one short",
                [](Bytes& b) {
                  // The count is stored with its highest byte first, so {0, 0, 0, 11} reads as 11
                  // beside a table of 12.
                  b = withKeyCount({0, 0, 0, 11}).bytes();
                },
                "damaged: #KEY says 11 keys, the table holds 12"},
           Case{"a key count that is a live value",
                [](Bytes& b) {
                  DeviceImage image = unlockMachine();
                  // The bytes still say 12, the right number. The role alone makes the image
                  // refused, because a count has to be a stored value.
                  image.find(SMCBytes::code("#KEY"))->role = DeviceImage::sensor;
                  b = image.bytes();
                },
                "damaged: #KEY is not a stored count"},
       }) {
    SCOPED_TRACE(name);
    Bytes bytes = unlockMachine().bytes();
    damage(bytes);
    std::string seen;
    EXPECT_FALSE(DeviceImage::parse(bytes, seen));
    EXPECT_EQ(seen, problem);
  }
}

TEST(DeviceImage, FindsKeysInAFileWrittenOutOfOrder) {
  DeviceImage image = unlockMachine();
  // The fixture's keys come sorted, so reversing them defeats a search that relies on the order of
  // the table.
  std::reverse(image.keys.begin(), image.keys.end());
  std::uint32_t ftst = 'F' << 24 | 't' << 16 | 's' << 8 | 't';
  ASSERT_NE(image.find(ftst), nullptr);
  EXPECT_EQ(image.find(ftst)->key, ftst);
  EXPECT_EQ(image.find(0x4E4F5045), nullptr);
  DeviceImage::KeyRecord beyond{};
  // The machine has one fan, so number 7 lies beyond the table and must give null rather than a
  // pointer past its end.
  beyond.fan = 7;
  EXPECT_EQ(image.fan(beyond), nullptr);
}

}  // namespace
}  // namespace ostrel
