/*
 * Adds two tree measurements field by field.
 */
#include "CleanKit/FileSystem/TreeSize.h"

#include "CleanKit/Model/Saturating.h"

namespace ostrel {

TreeSize operator+(const TreeSize& left, const TreeSize& right) {
  TreeSize sum;
  sum.bytes = saturatingAdd(left.bytes, right.bytes);
  sum.allocated = saturatingAdd(left.allocated, right.allocated);
  sum.files = saturatingAdd(left.files, right.files);
  sum.denied = left.denied || right.denied;
  sum.otherDevice = left.otherDevice || right.otherDevice;
  sum.newest = left.newest;
  // An absent date on the left gives way to one on the right; an absent date on the right never
  // erases the left one.
  if (right.newest && (!left.newest || *right.newest > *left.newest)) sum.newest = right.newest;
  return sum;
}

}  // namespace ostrel
