/*
 * Makes folder trees of a given size and shape on disk for the benchmarks to walk, and keeps them
 * for later runs. GeneratedTree::ensure looks for a one-line stamp beside the tree and returns the
 * counts read from it when it matches; otherwise it clears the folder, lets one of four makers
 * fill it, and writes the stamp last. Each maker seeds its own random engine with a constant and
 * counts its files, copies and large files as it goes. A failed write ends the process, so no
 * stamp is left for a tree that was cut short.
 */
#include "GeneratedTree.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

namespace ostrel::bench {
namespace {

namespace fs = std::filesystem;

// Raise it whenever the trees this file makes change, so old trees are made again.
constexpr int generatorVersion = 2;

// Loops because write may take only part of the data. Empty contents skip the loop and still
// succeed, leaving an empty file.
bool writeFile(const std::string& path, const std::string& contents) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t count = ::write(fd, contents.data() + done, contents.size() - done);
    if (count <= 0) break;
    done += static_cast<std::size_t>(count);
  }
  ::close(fd);
  return done == contents.size();
}

// `size` random lowercase letters, one random word for every eight.
void fillRandom(std::string& contents, std::size_t size, std::mt19937_64& random) {
  contents.resize(size);
  for (std::size_t at = 0; at < size; at += 8) {
    // Each byte of the word gives one letter. A size of 10 draws two words and uses only two bytes
    // of the second, so the number of draws depends on the size alone.
    const std::uint64_t word = random();
    for (std::size_t byte = 0; byte < 8 && at + byte < size; ++byte)
      contents[at + byte] = static_cast<char>('a' + ((word >> (byte * 8)) & 0xFF) % 26);
  }
}

// Ends the process instead of reporting back, so callers can count a file as made once this
// returns.
void writeOrExit(const std::string& path, const std::string& contents) {
  if (writeFile(path, contents)) return;
  std::cerr << "could not write " << path << "\n";
  std::exit(1);
}

// These names go into the stamp and into folder names, so each must be unique and a single word:
// the stamp is read back word by word. The standard profile leaves the switch for the last return.
const char* profileName(GeneratedTree::Profile profile) {
  switch (profile) {
    case GeneratedTree::Profile::tiny:
      return "tiny";
    case GeneratedTree::Profile::home:
      return "home";
    case GeneratedTree::Profile::equalTiny:
      return "equal-tiny";
    case GeneratedTree::Profile::endsDiffer:
      return "ends-differ";
    case GeneratedTree::Profile::sameSize:
      return "same-size";
    case GeneratedTree::Profile::equalPairs:
      return "equal-pairs";
    case GeneratedTree::Profile::sparsePairs:
      return "sparse-pairs";
    case GeneratedTree::Profile::standard:
      break;
  }
  return "standard";
}

// The order of words here is the order in which ensure reads them back; change both together.
// Because ensure also compares the whole line, a different label or profile name makes a new tree.
std::string stampText(const GeneratedTree& tree, GeneratedTree::Profile profile) {
  std::ostringstream text;
  text << "generator " << generatorVersion << " profile " << profileName(profile) << " files " << tree.files
       << " copies " << tree.copies << " links " << tree.hardLinks << " large " << tree.large << "\n";
  return text.str();
}

// The fixed seed repeats the same tree on the same standard library. Each draw shifts all later
// ones, so adding, removing or reordering draws changes the whole tree and calls for a higher
// generatorVersion.
GeneratedTree generate(const std::string& root, std::int64_t total, GeneratedTree::Profile profile) {
  GeneratedTree tree;
  tree.root = root;
  std::mt19937_64 random(20261212);
  std::uniform_int_distribution<int> smallSizes(1, 1500);
  std::uniform_real_distribution<double> largeExponent(0.0, 8.0);
  std::vector<std::string> made;
  made.reserve(static_cast<std::size_t>(total));
  const std::int64_t perFolder = 20;
  // Rounded up, so 50 files get three folders, the last holding 10; the inner loop stops at the
  // total.
  const std::int64_t folders = (total + perFolder - 1) / perFolder;
  std::string contents;
  for (std::int64_t folder = 0; folder < folders; ++folder) {
    // Writes the folder number as digits, which gives each folder its own path: number 425 becomes
    // a5/b1/c1, as 425 = 1 * 400 + 1 * 20 + 5.
    const std::string dir = root + "/a" + std::to_string(folder % 20) + "/b" +
                            std::to_string((folder / 20) % 20) + "/c" + std::to_string(folder / 400);
    fs::create_directories(dir);
    for (std::int64_t i = 0; i < perFolder && tree.files < total; ++i) {
      const std::string path = dir + "/f" + std::to_string(i) + ".dat";
      // One draw out of 1,000 decides the kind: 0 to 99 a copy, 100 to 109 a hard link, 110 and
      // 111 a large file except in the tiny profile, the rest small. While nothing has been made
      // yet, a draw below 110 makes a new file too, a large one in the standard profile.
      const int kind = static_cast<int>(random() % 1000);
      if (kind < 100 && !made.empty()) {  // a copy of an earlier file
        fs::copy_file(made[random() % made.size()], path, fs::copy_options::overwrite_existing);
        ++tree.copies;
      } else if (kind < 110 && !made.empty()) {  // a second name of an earlier file
        if (::link(made[random() % made.size()].c_str(), path.c_str()) != 0) continue;
        ++tree.hardLinks;
      } else {
        std::size_t size = 0;
        if (profile == GeneratedTree::Profile::tiny) {
          size = random() % 2 == 0 ? 0 : static_cast<std::size_t>(random() % 64);
        } else if (kind < 112) {  // 64 KiB to 16 MiB, spread evenly over the powers of two
          // The exponent is drawn evenly, not the size, so each doubling is equally likely. An
          // exponent of 3 gives 512 KiB.
          size = static_cast<std::size_t>(65536.0 * std::exp2(largeExponent(random)));
          ++tree.large;
        } else {
          size = static_cast<std::size_t>(smallSizes(random) * 7);
        }
        fillRandom(contents, size, random);
        writeOrExit(path, contents);
        // Only files with contents of their own become sources, so copies and links never start
        // from another copy or link.
        made.push_back(path);
      }
      ++tree.files;
    }
    if (folder % 5000 == 4999) std::cerr << "  " << tree.files << " files\n";
  }
  return tree;
}

// A file of `size` bytes holding `head` at its start and `tail` at its end, a hole between.
void writeSparse(const std::string& path, const std::string& head, const std::string& tail,
                 std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Setting the length first leaves a hole that reads as zeros, then the two ends are written in
  // place. The size must be no smaller than either end, or the unsigned offset of the tail would
  // wrap.
  bool written = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                 ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                 ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                     static_cast<ssize_t>(tail.size());
  // The file is closed even after a failure, and a failing close counts as one, because a write
  // error may show up only there.
  if (fd >= 0) written = ::close(fd) == 0 && written;
  if (written) return;
  std::cerr << "could not write " << path << "\n";
  std::exit(1);
}

// The trees of one duplicate-finding shape (equalTiny, endsDiffer, sameSize).
GeneratedTree generateShape(const std::string& root, std::int64_t total, GeneratedTree::Profile profile) {
  GeneratedTree tree;
  tree.root = root;
  std::mt19937_64 random(20261213);
  constexpr std::size_t large = 8 << 20;
  constexpr std::size_t block = 65536;
  // Head and tail live outside the loop because a sameSize copy reuses what the file before it
  // left in them.
  std::string sharedHead, sharedTail, head, tail;
  fillRandom(sharedHead, block, random);
  fillRandom(sharedTail, block, random);
  const std::int64_t perFolder = profile == GeneratedTree::Profile::equalTiny ? 100 : 50;
  for (std::int64_t i = 0; i < total; ++i) {
    const std::string dir = root + "/d" + std::to_string(i / perFolder);
    // Runs at the first file of each folder only, which works because the files are made in
    // ascending order.
    if (i % perFolder == 0) fs::create_directories(dir);
    const std::string path = dir + "/f" + std::to_string(i) + ".dat";
    const bool copy = i % 10 == 9;  // of the file before it, with the same contents
    if (profile == GeneratedTree::Profile::equalTiny) {
      writeOrExit(path, "duplicate\n");
    } else if (profile == GeneratedTree::Profile::endsDiffer) {
      // A copy takes the number of the file before it: files 8 and 9 both carry mark 8, file 10
      // carries 10. The mark's four bytes, lowest first, replace the end of the shared tail, so a
      // comparison has to reach the very end to tell two files apart.
      const std::uint32_t mark = static_cast<std::uint32_t>(copy ? i - 1 : i);
      tail = sharedTail;
      for (std::size_t byte = 0; byte < 4; ++byte)
        tail[tail.size() - 4 + byte] = static_cast<char>((mark >> (byte * 8)) & 0xFF);
      writeSparse(path, sharedHead, tail, large);
    } else {
      if (!copy) {
        fillRandom(head, block, random);
        // The first 4 KiB are the same in all files of the tree, so a check of just that much
        // finds no difference; the random rest of the head does.
        head.replace(0, 4096, sharedHead, 0, 4096);
        fillRandom(tail, block, random);
      }
      writeSparse(path, head, tail, large);
    }
    // In the equalTiny tree the first file counts as a copy as well, so copies equals files there.
    if (copy || profile == GeneratedTree::Profile::equalTiny) ++tree.copies;
    if (profile != GeneratedTree::Profile::equalTiny) ++tree.large;
    ++tree.files;
  }
  return tree;
}

// The trees of pairs of equal files (equalPairs, sparsePairs): the first copies fill the first half
// of the tree, the second copies, in the same order, the second half.
GeneratedTree generatePairs(const std::string& root, std::int64_t total, GeneratedTree::Profile profile) {
  GeneratedTree tree;
  tree.root = root;
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> exponent(0.0, 4.0);
  constexpr std::size_t block = 65536;
  constexpr std::size_t sparseSize = std::size_t{256} << 20;
  constexpr std::int64_t perFolder = 50;
  const std::int64_t pairs = total / 2;
  // Makes the folder only when asked for its first index, so that index must be asked for before
  // the others in the same folder.
  const auto path = [&](std::int64_t index) {
    const std::string dir = root + "/d" + std::to_string(index / perFolder);
    if (index % perFolder == 0) fs::create_directories(dir);
    return dir + "/f" + std::to_string(index) + ".dat";
  };
  std::vector<std::string> firsts;
  std::string contents, tail;
  // All first paths are taken before any second one, so that the folders exist. With 250 files the
  // second half starts at index 125, in folder d2, which is made at index 100; pairing the calls
  // up from the start would find it missing.
  for (std::int64_t pair = 0; pair < pairs; ++pair) firsts.push_back(path(pair));
  for (std::int64_t pair = 0; pair < pairs; ++pair) {
    const std::string second = path(pairs + pair);
    if (profile == GeneratedTree::Profile::sparsePairs) {
      fillRandom(contents, block, random);
      fillRandom(tail, block, random);
      for (const std::string& copy : {firsts[static_cast<std::size_t>(pair)], second})
        writeSparse(copy, contents, tail, sparseSize);
    } else {
      // A new size for each pair: an exponent of 2 gives 256 KiB. Both files are then written from
      // the same buffer, which is what makes them equal.
      fillRandom(contents, static_cast<std::size_t>(65536.0 * std::exp2(exponent(random))), random);
      for (const std::string& copy : {firsts[static_cast<std::size_t>(pair)], second}) writeOrExit(copy, contents);
    }
    tree.files += 2;
    ++tree.copies;
    tree.large += 2;
    if (pair % 2500 == 2499) std::cerr << "  " << tree.files << " files\n";
  }
  return tree;
}

// Sets the modification and access times of the path (not following a link) to `seconds` ago.
void age(const std::string& path, long long seconds) {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  // Setting these times moves the status-change time to now, and that one cannot be set back, so
  // only a reader of modification or access times sees the file as old.
  const timeval times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
  ::lutimes(path.c_str(), times);
}

// Writes the home of GeneratedTree::Profile::home: exactly `total` files.
class HomeMaker {
 public:
  HomeMaker(const std::string& root, std::int64_t total) : root_(root), total_(total) {}

  // Divides the total into shares and gives what is left to the logs. For 10,000 files, 80 are the
  // projects' own and 9,920 are spread: 4,960 to dependencies (124 a project), 992 to each tenth
  // and 496 to each twentieth, which leaves 992 for the logs. It needs a total of at least 80 and
  // one call per object, as the counts carry on in tree_.
  GeneratedTree make() {
    constexpr int projects = 40;
    const std::int64_t spread = total_ - 2 * projects;  // beside each project's two own files
    const std::int64_t dependencies = spread / 2;
    for (int p = 0; p < projects; ++p) {
      const std::string project = "code/app" + std::to_string(p);
      fs::create_directories(root_ + "/" + project + "/src");
      write(root_ + "/" + project + "/package.json", 200);
      write(root_ + "/" + project + "/src/index.js", 2000);
      fill(project + "/node_modules", 25, share(dependencies, projects, p), 0);
    }
    const std::int64_t tenth = spread / 10;
    const std::int64_t twentieth = spread / 20;
    fill(".npm/_cacache", 40, tenth, 0);
    fill("Library/Caches/pip", 20, twentieth, 0);
    fill(".cargo/registry/cache", 20, twentieth, 0);
    fill("Library/Developer/Xcode/DerivedData", 20, tenth, 0);
    constexpr int vendors = 30;
    for (int vendor = 0; vendor < vendors; ++vendor)
      fill("Library/Caches/com.vendor" + std::to_string(vendor), 2, share(tenth, vendors, vendor), 4 * 3600);
    // Must stay the last fill: it takes up all that the rounded-down shares left over, which is
    // how the home reaches exactly the total.
    fill("Library/Logs", 30, total_ - tree_.files, 90LL * 86'400);  // the rest
    return tree_;
  }

 private:
  // The part of `count` that falls to the index-th of `parts`, the remainder going to the first.
  static std::int64_t share(std::int64_t count, std::int64_t parts, std::int64_t index) {
    // 992 files over 30 parts give 33 each and one more to the first two, so the parts add up to
    // the count again.
    return count / parts + (index < count % parts ? 1 : 0);
  }

  // Each file of the home has to pass through here, since the count kept here decides how many
  // logs are made. The folder must exist already.
  void write(const std::string& path, std::size_t size) {
    fillRandom(contents_, size, random_);
    writeOrExit(path, contents_);
    if (++tree_.files % 50'000 == 0) std::cerr << "  " << tree_.files << " files\n";
  }

  // `count` files of 5 B to 7.5 KB spread over `folders` folders below `base` (base/p<n>/d<n % 7>),
  // files and folders made `seconds` old when that is above 0.
  void fill(const std::string& base, int folders, std::int64_t count, long long seconds) {
    std::uniform_int_distribution<int> sizes(1, 1500);
    for (int f = 0; f < folders; ++f) {
      const std::string outer = root_ + "/" + base + "/p" + std::to_string(f);
      const std::string dir = outer + "/d" + std::to_string(f % 7);
      fs::create_directories(dir);
      const std::int64_t files = share(count, folders, f);
      for (std::int64_t i = 0; i < files; ++i) {
        const std::string path = dir + "/f" + std::to_string(i);
        write(path, static_cast<std::size_t>(sizes(random_)) * 5);
        if (seconds > 0) age(path, seconds);
      }
      // Folders are aged after their files, because each new entry sets its folder's modification
      // time to now. The base folder itself keeps its present time.
      if (seconds > 0) {
        age(dir, seconds);
        age(outer, seconds);
      }
    }
  }

  std::string root_;
  std::int64_t total_;
  // Initialised from root_, so it has to stay declared after it: members are set up in the order
  // of declaration.
  GeneratedTree tree_{.root = root_};
  std::mt19937_64 random_{20260301};
  // A buffer reused from file to file, so that not each one allocates its own.
  std::string contents_;
};

}  // namespace

// Returns a finished tree without looking at its files, on the word of the stamp alone; a tree
// changed by hand is not noticed. The profile and the number of files are part of the folder name
// (`tree-1000`, `tree-tiny-1000`, `home-1000`), so trees of different shape or size lie side by
// side.
GeneratedTree GeneratedTree::ensure(const std::string& dataFolder, std::int64_t files, Profile profile) {
  const std::string folder =
      dataFolder +
      (profile == Profile::home       ? "/home-"
       : profile == Profile::standard ? "/tree-"
                                      : "/tree-" + std::string(profileName(profile)) + "-") +
      std::to_string(files);
  const std::string stamp = folder + "/stamp";
  std::ifstream existing(stamp);
  std::string line;
  // A missing or empty stamp fails here and leads straight to making the tree.
  if (std::getline(existing, line)) {
    std::istringstream words(line);
    std::string word;
    int version = 0;
    GeneratedTree tree;
    tree.root = folder + "/root";
    words >> word >> version >> word >> word >> word >> tree.files >> word >> tree.copies >> word >>
        tree.hardLinks >> word >> tree.large;
    // The line is rebuilt from the parsed counts and compared whole, so a cut-off or altered stamp
    // does not match; getline dropped the line end, hence the one added.
    if (version == generatorVersion && tree.files == files && stampText(tree, profile) == line + "\n")
      return tree;
  }
  std::cerr << "generating " << files << " files below " << folder << " (once; reused by later runs)\n";
  std::error_code error;
  // Takes away the old stamp and any half-made tree, so that leftovers do not mix with the new
  // files and an interrupted run leaves nothing that looks finished.
  fs::remove_all(folder, error);
  fs::create_directories(folder);
  // Profiles not named here go to generateShape, which in turn treats those it does not name as
  // sameSize; a new profile needs a branch of its own.
  GeneratedTree tree = profile == Profile::home ? HomeMaker(folder + "/root", files).make()
                       : profile == Profile::standard || profile == Profile::tiny
                           ? generate(folder + "/root", files, profile)
                       : profile == Profile::equalPairs || profile == Profile::sparsePairs
                           ? generatePairs(folder + "/root", files, profile)
                           : generateShape(folder + "/root", files, profile);
  // The stamp lies beside the root folder, not in it, so a walk of the tree does not count it. The
  // sync then hands the new data to the disk before the caller starts to measure.
  std::ofstream(stamp) << stampText(tree, profile);
  ::sync();
  return tree;
}

}  // namespace ostrel::bench
