#pragma once

#include "Support/BinaryPropertyList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Property lists made to get past a reader's bounds: XML whose closing tags or levels a count of
// tags would miss, though the property-list library builds every level; a binary list whose lists'
// references overlap; a binary list too large to be read at all.
namespace ostrel::testing::HostilePropertyLists {

// The document every writer makes around `body`.
inline std::string document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         body + "\n</plist>\n";
}

// `count` arrays, one in the other, each opened by `open` and followed by `aside`, with
// `innermost` in the last.
inline std::string arrays(int count, std::string_view open, std::string_view aside,
                          std::string_view innermost) {
  std::string body;
  for (int i = 0; i < count; ++i) (body += open) += aside;
  body += innermost;
  for (int i = 0; i < count; ++i) body += "</array>";
  return body;
}

// {"deep": [[[... true ...]]]}: a dictionary `levels` deep in all, each array opened by `open` and
// followed by `aside`.
inline std::string deepDictionary(int levels, std::string_view open, std::string_view aside) {
  return document("<dict><key>deep</key>" + arrays(levels - 1, open, aside, "<true/>") + "</dict>");
}

struct Form {
  const char* name;
  // Whether a reader that reads XML as the library does counts its levels, or refuses the form
  // as one it cannot read the same way.
  bool counted;
  // Whether a count of tags misses every level (a file of a few MB then nests 240 000 deep) or
  // only one or two.
  bool hidesEveryLevel;
  // The whole document, a dictionary the library builds `levels` deep (at least 3).
  std::string (*make)(int levels);
};

inline const std::vector<Form>& xmlForms() {
  static const std::vector<Form> forms{
      {"closing tags inside comments", true, true,
       [](int levels) { return deepDictionary(levels, "<array>", "<!-- </array> -->"); }},
      {"closing tags inside CDATA sections of texts", true, true,
       [](int levels) { return deepDictionary(levels, "<array>", "<string><![CDATA[</array>]]></string>"); }},
      {"closing tags inside processing instructions", true, true,
       [](int levels) { return deepDictionary(levels, "<array>", "<?note </array>?>"); }},
      {"closing tags inside comments within texts", true, true,
       [](int levels) { return deepDictionary(levels, "<array>", "<string>a<!-- </array> -->b</string>"); }},
      {"an empty array at the bottom", true, false,
       [](int levels) {
         return document("<dict><key>deep</key>" + arrays(levels - 2, "<array>", "", "<array/>") + "</dict>");
       }},
      {"a NUL byte after the name of every opening tag", false, true,
       [](int levels) { return deepDictionary(levels, std::string_view("<array\0>", 8), ""); }},
      {"closing tags inside document types within the list", false, true,
       [](int levels) { return deepDictionary(levels, "<array>", "<!DOCTYPE x \"</array>\">"); }},
      {"an empty dictionary at the top taking the entries after it", false, false,
       [](int levels) {
         return document("<dict/><key>deep</key>" + arrays(levels - 1, "<array>", "", "<true/>"));
       }},
  };
  return forms;
}

// `levels` arrays whose references overlap: each array's header is followed at once by the next
// array's, and every array claims the `references` one-byte references from there on (the
// headers of the arrays below it among them). The first reference of each is the next array.
// A reader that copies out the references of every open array holds some levels × 8 bytes per
// byte of the file.
inline std::string overlappingArrays(int levels, std::uint16_t references) {
  namespace bplist = BinaryPropertyList;
  constexpr int objects = 256;  // every one-byte reference names an object
  std::string bytes = "bplist00";
  std::vector<std::uint64_t> offsets(objects);
  for (int i = 0; i < levels; ++i) {
    offsets[i] = bytes.size();
    bytes += "\xAF\x11" + bplist::bigEndian(references, 2);
    bytes += static_cast<char>(i + 1 < levels ? i + 1 : objects - 1);
  }
  const std::uint64_t leaf = bytes.size() + references;
  bytes += std::string(references, static_cast<char>(objects - 1));
  bytes += '\x09';  // true: every other object
  for (int i = levels; i < objects; ++i) offsets[i] = leaf;
  const std::uint64_t table = bytes.size();
  for (std::uint64_t offset : offsets) bytes += bplist::bigEndian(offset, 4);
  bytes += std::string(6, '\0');
  bytes += '\x04';  // offset size
  bytes += '\x01';  // reference size
  bytes += bplist::bigEndian(objects, 8) + bplist::bigEndian(0, 8) + bplist::bigEndian(table, 8);
  return bytes;
}

// Writes a binary list of `size` bytes at `path`: one array of all but some 60 bytes of it as
// one-byte references (10^8 of them for 100 MB). The references are a hole in the file, so it
// takes no room on disk.
inline void writeHugeBinaryList(const std::filesystem::path& path, std::uint64_t size) {
  namespace bplist = BinaryPropertyList;
  const std::uint64_t references = size - 8 - 10 - 8 - 32;
  const std::string head = "bplist00\xAF\x13" + bplist::bigEndian(references, 8);
  std::string tail = bplist::bigEndian(8, 8);  // the offset table: the array at 8
  tail += std::string(6, '\0');
  tail += '\x08';
  tail += '\x01';
  tail += bplist::bigEndian(1, 8) + bplist::bigEndian(0, 8) + bplist::bigEndian(size - 32 - 8, 8);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path.string());
  const bool written = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                       ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                           static_cast<ssize_t>(tail.size());
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace ostrel::testing::HostilePropertyLists
