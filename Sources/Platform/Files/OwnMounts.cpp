/*
 * Parses the kernel's mount list into an immutable reading held by shared pointer, with one slot
 * per thread for a reading in use. A Sharing swaps its reading into that slot and puts the former
 * one back when it ends, so nested ones must end in reverse order, on the thread that made them.
 * current() prefers the slot and otherwise reads anew without filling it.
 */
#include "Platform/Files/OwnMounts.h"

#include "Platform/Files/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <string>
#include <utility>

namespace ostrel::OwnMounts {
namespace {

std::shared_ptr<const Reading>& sharedSlot() {
  thread_local std::shared_ptr<const Reading> slot;
  return slot;
}

std::atomic<std::size_t>& readCount() {
  static std::atomic<std::size_t> count{0};
  return count;
}

}  // namespace

// table_ is declared before byPoint_, so the size is taken from the table already moved in.
Reading::Reading(MountTable table) : table_(std::move(table)), byPoint_(table_.mounts.size()) {
  std::iota(byPoint_.begin(), byPoint_.end(), std::size_t{0});
  std::stable_sort(byPoint_.begin(), byPoint_.end(), [&](std::size_t a, std::size_t b) {
    return table_.mounts[a].point < table_.mounts[b].point;
  });
}

std::vector<const MountTable::Mount*> Reading::below(std::string_view resolved) const {
  // The points below "/x" are those from "/x/" up to "/x0" ('0' follows '/'), a range of the order.
  std::string from(resolved);
  if (from.empty() || from.back() != '/') from += '/';
  std::string to = from;
  // For "/x" this takes in "/x/y" but neither "/x-old" nor "/x0"; for "/" the range runs from "/"
  // to "0" and holds every absolute point.
  to.back() = '0';
  const auto point = [&](std::size_t index) -> const std::string& { return table_.mounts[index].point; };
  const auto first =
      std::lower_bound(byPoint_.begin(), byPoint_.end(), from,
                       [&](std::size_t index, const std::string& text) { return point(index) < text; });
  const auto last =
      std::lower_bound(first, byPoint_.end(), to,
                       [&](std::size_t index, const std::string& text) { return point(index) < text; });
  std::vector<std::size_t> found(first, last);
  // Sorting the indices themselves brings back the kernel's order.
  std::sort(found.begin(), found.end());
  // These point into table_, so they are valid only while this reading lives.
  std::vector<const MountTable::Mount*> mounts;
  mounts.reserve(found.size());
  for (const std::size_t index : found) {
    if (table_.mounts[index].point != resolved) mounts.push_back(&table_.mounts[index]);
  }
  return mounts;
}

std::shared_ptr<const Reading> read() {
  // Counted before the file is opened, so a failed read counts too.
  readCount().fetch_add(1, std::memory_order_relaxed);
  const std::optional<std::string> text = AtomicFile::read("/proc/self/mountinfo");
  if (!text) return nullptr;
  return std::make_shared<const Reading>(MountTable::parse(*text));
}

std::shared_ptr<const Reading> current() {
  if (const std::shared_ptr<const Reading>& shared = sharedSlot()) return shared;
  return read();
}

std::shared_ptr<const Reading> shared() {
  return sharedSlot();
}

std::size_t reads() {
  return readCount().load(std::memory_order_relaxed);
}

Sharing::Sharing(std::shared_ptr<const Reading> reading)
    : previous_(std::exchange(sharedSlot(), std::move(reading))) {}

Sharing::~Sharing() {
  sharedSlot() = std::move(previous_);
}

}  // namespace ostrel::OwnMounts
