#include "Platform/PropertyList.h"

#include "Support/BinaryPropertyList.h"
#include "Support/FifoInPlace.h"
#include "Support/HostilePropertyLists.h"
#include "Support/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory_resource>
#include <string>

namespace ostrel {
namespace {

namespace bplist = testing::BinaryPropertyList;
namespace hostile = testing::HostilePropertyLists;

// How deeply the library's own list nests, read straight from the library (for small lists only).
std::size_t builtDepth(plist_t node) {
  std::size_t below = 0;
  if (plist_get_node_type(node) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
      below = std::max(below, builtDepth(plist_array_get_item(node, i)));
    return below + 1;
  }
  if (plist_get_node_type(node) == PLIST_DICT) {
    const auto entries = PropertyList::entries(node);
    for (const auto& [key, value] : *entries) below = std::max(below, builtDepth(value));
    return below + 1;
  }
  return 0;
}

std::size_t libraryDepth(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  const PropertyList::Owned owner(root);
  return root != nullptr ? builtDepth(root) : 0;
}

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

// XML is read as the library reads it: a closing tag inside a comment, a CDATA section or a
// processing instruction closes nothing, and an empty container is a level. Forms the library
// reads otherwise than a plain reading of tags (a NUL byte ends a tag's name; an empty container
// at the top becomes the parent of what follows it) are refused whatever their depth. Each form
// here is built by the library itself exactly as deep as said.
TEST(PropertyList, ReadsXmlAsTheLibraryBuildsIt) {
  constexpr int levels = 6;
  for (const hostile::Form& form : hostile::xmlForms()) {
    SCOPED_TRACE(form.name);
    const std::string bytes = form.make(levels);
    ASSERT_EQ(libraryDepth(bytes), std::size_t{levels});
    const PropertyListBounds::Measure atLimit = PropertyListBounds::measure(bytes, {.depth = levels});
    if (form.counted) {
      EXPECT_EQ(atLimit.problem, std::nullopt);
      EXPECT_EQ(atLimit.depth, std::size_t{levels});
      EXPECT_TRUE(PropertyList::parse(bytes, {.depth = levels}).root);
      EXPECT_EQ(PropertyList::parse(bytes, {.depth = levels - 1}).problem, "nested deeper than 5 levels");
    } else {
      EXPECT_EQ(atLimit.problem, "not a property list");
      EXPECT_FALSE(PropertyList::parse(bytes).root);
    }
  }

  // What every writer makes, comments, declarations and white space included, is read in full.
  const std::string written = hostile::document(
      "<!-- settings -->\n<dict>\n\t<key>a</key>\n\t<array>\n\t\t<string>x &amp; y</string>\n\t\t<dict/>\n"
      "\t\t<integer>2</integer>\n\t</array>\n\t<key>b</key><true/>\n</dict>");
  const PropertyListBounds::Measure measured = PropertyListBounds::measure(written, {});
  EXPECT_EQ(measured.problem, std::nullopt);
  EXPECT_EQ(measured.depth, libraryDepth(written));
  EXPECT_EQ(measured.values, 8u);
}

// The binary check keeps a record per object it reached and one per open list, never the lists'
// references: lists whose references overlap, each claiming most of the file, cost it little more
// than the file (a copy of every open list's references would be some 800 times the file).
TEST(PropertyList, TheBinaryCheckHoldsNoMoreThanTheFilesSize) {
  class Counting : public std::pmr::memory_resource {
   public:
    std::size_t peak = 0;

   private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
      peak = std::max(peak, held_ += bytes);
      return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) override {
      held_ -= bytes;
      std::pmr::new_delete_resource()->deallocate(pointer, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
      return this == &other;
    }
    std::size_t held_ = 0;
  } counting;
  const std::string bytes = hostile::overlappingArrays(100, 50'000);
  const PropertyListBounds::Measure measured = PropertyListBounds::measure(bytes, {}, &counting);
  EXPECT_EQ(measured.problem, "refers to itself");
  EXPECT_GT(counting.peak, 0u);
  EXPECT_LT(counting.peak, bytes.size()) << "file of " << bytes.size() << " bytes";
}

// A list says how many references it holds before them: one that holds more than the values
// allowed is refused from that count, before any reference is read (these all name the list
// itself, which would be refused as a loop once read).
TEST(PropertyList, AListOfMoreReferencesThanValuesAllowedIsRefusedUnread) {
  const std::string bytes = bplist::list({bplist::array(std::vector<std::uint64_t>(1000, 0))});
  EXPECT_EQ(PropertyList::parse(bytes, {.values = 1000}).problem, "holds more than 1000 values");
  EXPECT_EQ(PropertyList::parse(bytes, {.values = 1001}).problem, "refers to itself");
}

// A file larger than a list may be is refused from its size, before a byte of it is read: a 100 MB
// binary list (one array of 10^8 references) costs one fstat. Where no size can be trusted (a
// pipe, a device) no more than the limit and one byte is read.
TEST(PropertyList, AFileLargerThanItsLimitIsRefusedBeforeItIsRead) {
  testing::TemporaryFolder folder;
  const auto huge = folder.path() / "huge.plist";
  hostile::writeHugeBinaryList(huge, 100'000'000);
  const int fd = ::open(huge.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const PropertyList::File file = PropertyList::read(fd, 32 * 1024 * 1024);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "read from";
  ::close(fd);
  EXPECT_TRUE(file.opened);
  EXPECT_EQ(file.problem, "larger than 32 MiB");
  EXPECT_TRUE(file.bytes.empty());
  EXPECT_EQ(PropertyList::load(huge).problem, "larger than 32 MiB");

  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  const std::string stream(1100, 'x');
  ASSERT_EQ(::write(pipe[1], stream.data(), stream.size()), 1100);
  ::close(pipe[1]);
  EXPECT_EQ(PropertyList::read(pipe[0], 1000).problem, "larger than 1000 bytes");
  int left = 0;
  ::ioctl(pipe[0], FIONREAD, &left);
  ::close(pipe[0]);
  EXPECT_EQ(left, 99) << "read past the limit";

  // At the limit, a file is read whole.
  const std::string list = xmlList("<array><true/></array>");
  folder.write("fits.plist", list);
  const PropertyList::File fits = PropertyList::read(folder.path() / "fits.plist", list.size());
  EXPECT_EQ(fits.problem, "");
  EXPECT_EQ(fits.bytes, list);
  EXPECT_TRUE(PropertyList::load(folder.path() / "fits.plist", {.file = list.size()}).root);
  EXPECT_EQ(PropertyList::load(folder.path() / "fits.plist", {.file = list.size() - 1}).problem,
            "larger than " + std::to_string(list.size() - 1) + " bytes");
  EXPECT_EQ(PropertyList::load(folder.path() / "absent.plist").problem, "cannot be read");
}

// What is no regular file at a list's path (a FIFO no program writes to, a device) is refused
// unread and at once; a folder still reads as a file that cannot be opened.
TEST(PropertyList, AFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  testing::TemporaryFolder folder;
  const auto fifo = folder.path() / "fifo.plist";
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(fifo, [&] {
    const PropertyList::File file = PropertyList::read(fifo);
    EXPECT_TRUE(file.opened);
    EXPECT_EQ(file.problem, "not a regular file");
    EXPECT_EQ(PropertyList::load(fifo).problem, "not a regular file");
  }));
  EXPECT_EQ(PropertyList::load("/dev/zero").problem, "not a regular file");
  EXPECT_FALSE(PropertyList::read(folder.path()).opened);
}

}  // namespace
}  // namespace ostrel
