#include "Platform/PropertyList.h"

#include "Support/BinaryPropertyList.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

namespace bplist = testing::BinaryPropertyList;

// Every value the library built, keys included, counted by walking the list.
std::uint64_t builtValues(plist_t node) {
  std::uint64_t count = 1;
  if (plist_get_node_type(node) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
      count += builtValues(plist_array_get_item(node, i));
  } else if (plist_get_node_type(node) == PLIST_DICT) {
    const auto entries = PropertyList::entries(node);
    for (const auto& [key, value] : *entries) count += 1 + builtValues(value);
  }
  return count;
}

std::string xmlList(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + body + "</plist>";
}

// A list is judged by what the library would build from it, before it builds anything: a binary
// list's shared objects are built once per reference, so a few hundred bytes can stand for
// billions of values or gigabytes of text.
TEST(PropertyList, RefusesWhatWouldGrowBeyondItsLimitsBeforeBuildingIt) {
  const std::string megabyte(1024 * 1024, 'x');
  std::string manyTrues;
  for (int i = 0; i < 1001; ++i) manyTrues += "<true/>";
  std::string truncated = bplist::list({bplist::array({1}), bplist::ascii("a")});
  truncated.resize(truncated.size() - 40);
  struct Case {
    const char* name;
    std::string bytes;
    PropertyListBounds::Limits limits;
    std::string problem;
  };
  for (const auto& [name, bytes, limits, problem] : {
           Case{"28 arrays each holding the next twice",
                bplist::doublingArrays(28),
                {},
                "holds more than 250000 values"},
           Case{"a text of 1 MiB, referenced 100 times",
                bplist::list({bplist::array(std::vector<std::uint64_t>(100, 1)), bplist::ascii(megabyte)}),
                {},
                "holds more than 32 MiB"},
           Case{"a UTF-16 text counted as the UTF-8 it becomes",
                bplist::list({bplist::array({1, 1}), bplist::marker(0x6, 2) + std::string(4, 'a')}),
                {.bytes = 11},
                "holds more than 11 bytes"},
           Case{"XML of more values than allowed",
                xmlList("<array>" + manyTrues + "</array>"),
                {.values = 1001},
                "holds more than 1001 values"},
           Case{"XML larger than allowed",
                xmlList("<string>" + megabyte + "</string>"),
                {.bytes = 1024 * 1024},
                "holds more than 1 MiB"},
           Case{"XML nested deeper than allowed",
                xmlList("<array><array><array/></array></array>"),
                {.depth = 1},
                "nested deeper than 1 levels"},
           Case{"binary nested deeper than allowed",
                bplist::list({bplist::array({1}), bplist::array({2}), bplist::array({})}),
                {.depth = 2},
                "nested deeper than 2 levels"},
           Case{"an array holding itself",
                bplist::list({bplist::array({1}), bplist::array({0})}),
                {},
                "refers to itself"},
           Case{"a reference to no object", bplist::list({bplist::array({7})}), {}, "not a property list"},
           Case{"a count running past the end",
                bplist::list({bplist::marker(0xA, 5000) + "\x01"}),
                {},
                "not a property list"},
           Case{"cut short", truncated, {}, "not a property list"},
           Case{"no list at all", "hello", {}, "not a property list"},
       }) {
    SCOPED_TRACE(name);
    const PropertyList::Parsed parsed = PropertyList::parse(bytes, limits);
    EXPECT_FALSE(parsed.root);
    EXPECT_EQ(parsed.problem, problem);
  }
}

// The count is exact: a list holding exactly as many values (or bytes) as allowed is built, with
// every shared value built once per reference, and one more is refused.
TEST(PropertyList, BuildsAListAtItsLimitsWithEverySharedValueInPlace) {
  const std::string shared = bplist::doublingArrays(10, {{"Label", "x"}});
  const std::uint64_t values = 1 + 2 + 1 + (std::uint64_t{1} << 11) - 1;  // dict, Label and x, "a", arrays
  const PropertyList::Parsed parsed = PropertyList::parse(shared, {.values = values});
  ASSERT_TRUE(parsed.root) << parsed.problem;
  EXPECT_EQ(builtValues(parsed.root.get()), values);
  EXPECT_EQ(PropertyList::parse(shared, {.values = values - 1}).problem,
            "holds more than " + std::to_string(values - 1) + " values");

  const std::string text =
      bplist::list({bplist::array(std::vector<std::uint64_t>(10, 1)), bplist::ascii("0123456789")});
  EXPECT_TRUE(PropertyList::parse(text, {.bytes = 100}).root);
  EXPECT_EQ(PropertyList::parse(text, {.bytes = 99}).problem, "holds more than 99 bytes");

  const PropertyList::Parsed xml = PropertyList::parse(xmlList(
      "<dict><key>a</key><array><string>x</string><integer>2</integer><data>AAE=</data></array></dict>"));
  ASSERT_TRUE(xml.root) << xml.problem;
  EXPECT_EQ(builtValues(xml.root.get()), 6u);
}

}  // namespace
}  // namespace ostrel
