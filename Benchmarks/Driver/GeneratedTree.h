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
struct GeneratedTree {
  enum class Profile { standard, tiny };

  std::string root;  // the folder to walk
  std::int64_t files = 0;
  std::int64_t copies = 0;
  std::int64_t hardLinks = 0;
  std::int64_t large = 0;

  // The tree of that size and profile below `dataFolder`, made when missing or made by another
  // version of this generator. Progress goes to standard error.
  static GeneratedTree ensure(const std::string& dataFolder, std::int64_t files, Profile profile);
};

}  // namespace ostrel::bench
