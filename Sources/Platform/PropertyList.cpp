#include "Platform/PropertyList.h"

#include "Platform/Files/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ostrel::PropertyList {
namespace {

// libplist has no length-aware getter for keys. Its XML writer copies a key's text by its
// stored length, so a NUL byte inside it shows up in the key's XML form; without one, the length
// and the C string agree and plist_get_key_val is safe.
bool keyHoldsNul(plist_t key) {
  const std::string form = xml(key);
  return form.empty() || form.find('\0') != std::string::npos;
}

}  // namespace

// The format is told apart by the same magic the check went by, so the list the library builds
// is the one that was checked.
Parsed parse(std::string_view bytes, const PropertyListBounds::Limits& limits) {
  Parsed result;
  if (auto problem = PropertyListBounds::problem(bytes, limits)) {
    result.problem = std::move(*problem);
    return result;
  }
  plist_t root = nullptr;
  if (!bytes.empty() && bytes.size() <= UINT32_MAX) {
    if (bytes.starts_with("bplist00"))
      plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else
      plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  }
  result.root.reset(root);
  if (root == nullptr) result.problem = notAList;
  return result;
}

// The size is looked at before the first byte is read, so a list of 100 MB costs one fstat; the
// read itself is bounded too, since a device or a growing file says nothing true by its size.
File read(int descriptor, std::uint64_t limit) {
  File file;
  file.opened = true;
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uint64_t>(status.st_size) > limit) {
    file.problem = PropertyListBounds::fileTooLarge(limit);
    return file;
  }
  if (S_ISREG(status.st_mode)) file.bytes.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[65536];
  for (;;) {
    const std::uint64_t wanted = std::min<std::uint64_t>(sizeof chunk, limit + 1 - file.bytes.size());
    const ssize_t count = ::read(descriptor, chunk, static_cast<std::size_t>(wanted));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    file.bytes.append(chunk, static_cast<std::size_t>(count));
    if (file.bytes.size() > limit) {
      file.bytes.clear();
      file.bytes.shrink_to_fit();
      file.problem = PropertyListBounds::fileTooLarge(limit);
      break;
    }
  }
  return file;
}

File read(const std::filesystem::path& path, std::uint64_t limit) {
  const SmallFile::Opened opened = SmallFile::open(path);
  if (opened.type == 0 || opened.type == S_IFDIR) return {};
  if (!opened.descriptor) return {.opened = true, .bytes = {}, .problem = std::string(notAFile)};
  return read(opened.descriptor.get(), limit);
}

Parsed load(const std::filesystem::path& path, const PropertyListBounds::Limits& limits) {
  File file = read(path, limits.file);
  if (!file.opened) return {nullptr, "cannot be read"};
  if (!file.problem.empty()) return {nullptr, std::move(file.problem)};
  return parse(file.bytes, limits);
}

std::string xml(plist_t node) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &bytes, &length);
  std::unique_ptr<char, void (*)(void*)> owner(bytes, std::free);
  return bytes != nullptr ? std::string(bytes, length) : std::string();
}

std::optional<std::string> text(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* bytes = plist_get_string_ptr(node, &length);
  if (bytes == nullptr) return std::nullopt;
  std::string value(bytes, length);
  if (value.find('\0') != std::string::npos) return std::nullopt;
  return value;
}

std::optional<std::vector<std::pair<std::string, plist_t>>> entries(plist_t dictionary) {
  if (dictionary == nullptr || plist_get_node_type(dictionary) != PLIST_DICT) return std::nullopt;
  std::vector<std::pair<std::string, plist_t>> result;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(dictionary, &iterator);
  std::unique_ptr<void, void (*)(void*)> owner(iterator, std::free);
  for (;;) {
    plist_t value = nullptr;
    plist_dict_next_item(dictionary, iterator, nullptr, &value);  // no key: that getter aborts
    if (value == nullptr) break;
    plist_t key = plist_dict_item_get_key(value);
    if (key == nullptr || keyHoldsNul(key)) return std::nullopt;
    char* name = nullptr;
    plist_get_key_val(key, &name);
    if (name == nullptr) return std::nullopt;
    result.emplace_back(name, value);
    std::free(name);
  }
  return result;
}

}  // namespace ostrel::PropertyList
