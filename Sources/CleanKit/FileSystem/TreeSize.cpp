#include "CleanKit/FileSystem/TreeSize.h"

#include <limits>

namespace ostrel {
namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

TreeSize operator+(const TreeSize& left, const TreeSize& right) {
  TreeSize sum;
  sum.bytes = saturatingAdd(left.bytes, right.bytes);
  sum.allocated = saturatingAdd(left.allocated, right.allocated);
  sum.files = saturatingAdd(left.files, right.files);
  sum.denied = left.denied || right.denied;
  sum.newest = left.newest;
  if (right.newest && (!left.newest || *right.newest > *left.newest)) sum.newest = right.newest;
  return sum;
}

}  // namespace ostrel
