#pragma once

#include <cstdint>
#include <string>

namespace ostrel::bench {

// The folder tree the file benchmarks walk, generated once under the build folder and reused:
// `files` files in nested folders (20 per folder, three levels), a tenth of them copies of earlier
// files, one in a hundred a second name (hard link) of an earlier file.
//  - standard: files of 7 B to 10.5 KB (1,500 distinct sizes) and, one in 500, a file of 64 KiB
//    to 16 MiB; about 2.2 GB for 200,000 files.
//  - tiny: files of 0 to 63 bytes (half of them empty), for trees of millions of files that must
//    not fill the disk.
//  - home: a home folder as the disk scan meets it (no copies or second names, files of 5 B to
//    7.5 KB): half of the files in the dependencies of 40 Node projects below `code/`, a tenth
//    each in the npm cache, Xcode's DerivedData, 30 other apps' caches (written 4 hours before it
//    was made) and logs (90 days before), a twentieth each in the pip and cargo caches.
//  - equalTiny: `files` files of the same 10 bytes, 100 per folder: one group of them all.
//  - endsDiffer: `files` files of 8 MiB, alike but for their last 4 bytes; one in ten a copy of
//    the file before it.
//  - sameSize: `files` files of 8 MiB sharing their first 4 KiB and otherwise different; one in
//    ten a copy of the file before it.
//  - equalPairs: `files` / 2 pairs of equal files of 64 KiB to 1 MiB (spread evenly over the
//    powers of two), random data throughout; the second copies in the tree's second half.
//  - sparsePairs: `files` / 2 pairs of equal files of 256 MiB, the pairs differing in their first
//    64 KiB; the second copies in the tree's second half.
// The files of 8 and 256 MiB hold data in their first and last 64 KiB and a hole between (zeros
// that take no disk), so that these trees stay small on disk.
struct GeneratedTree {
  enum class Profile { standard, tiny, home, equalTiny, endsDiffer, sameSize, equalPairs, sparsePairs };

  std::string root;  // the folder to walk
  std::int64_t files = 0;
  std::int64_t copies = 0;
  std::int64_t hardLinks = 0;
  std::int64_t large = 0;

  // The tree of that size and profile below `dataFolder`, made when missing or made by another
  // version of this generator. Progress goes to standard error. A home is kept as it ages; since
  // the scan dates files by their status-change times too, it offers more of an older home (the
  // other apps' caches after an hour, the logs after 30 days) while reading the same files.
  static GeneratedTree ensure(const std::string& dataFolder, std::int64_t files, Profile profile);
};

}  // namespace ostrel::bench
