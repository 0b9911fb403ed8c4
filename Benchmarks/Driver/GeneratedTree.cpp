#include "GeneratedTree.h"

#include <fcntl.h>
#include <unistd.h>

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

std::string stampText(const GeneratedTree& tree, GeneratedTree::Profile profile) {
  std::ostringstream text;
  text << "generator " << generatorVersion << " profile "
       << (profile == GeneratedTree::Profile::tiny ? "tiny" : "standard") << " files " << tree.files
       << " copies " << tree.copies << " links " << tree.hardLinks << " large " << tree.large << "\n";
  return text.str();
}

GeneratedTree generate(const std::string& root, std::int64_t total, GeneratedTree::Profile profile) {
  GeneratedTree tree;
  tree.root = root;
  std::mt19937_64 random(20261212);
  std::uniform_int_distribution<int> smallSizes(1, 1500);
  std::uniform_real_distribution<double> largeExponent(0.0, 8.0);
  std::vector<std::string> made;
  made.reserve(static_cast<std::size_t>(total));
  const std::int64_t perFolder = 20;
  const std::int64_t folders = (total + perFolder - 1) / perFolder;
  std::string contents;
  for (std::int64_t folder = 0; folder < folders; ++folder) {
    const std::string dir = root + "/a" + std::to_string(folder % 20) + "/b" +
                            std::to_string((folder / 20) % 20) + "/c" + std::to_string(folder / 400);
    fs::create_directories(dir);
    for (std::int64_t i = 0; i < perFolder && tree.files < total; ++i) {
      const std::string path = dir + "/f" + std::to_string(i) + ".dat";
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
          size = static_cast<std::size_t>(65536.0 * std::exp2(largeExponent(random)));
          ++tree.large;
        } else {
          size = static_cast<std::size_t>(smallSizes(random) * 7);
        }
        contents.resize(size);
        for (std::size_t at = 0; at < size; at += 8) {
          const std::uint64_t word = random();
          for (std::size_t byte = 0; byte < 8 && at + byte < size; ++byte)
            contents[at + byte] = static_cast<char>('a' + ((word >> (byte * 8)) & 0xFF) % 26);
        }
        if (!writeFile(path, contents)) {
          std::cerr << "could not write " << path << "\n";
          std::exit(1);
        }
        made.push_back(path);
      }
      ++tree.files;
    }
    if (folder % 5000 == 4999) std::cerr << "  " << tree.files << " files\n";
  }
  return tree;
}

}  // namespace

GeneratedTree GeneratedTree::ensure(const std::string& dataFolder, std::int64_t files, Profile profile) {
  const std::string folder =
      dataFolder + "/tree-" + (profile == Profile::tiny ? "tiny-" : "") + std::to_string(files);
  const std::string stamp = folder + "/stamp";
  std::ifstream existing(stamp);
  std::string line;
  if (std::getline(existing, line)) {
    std::istringstream words(line);
    std::string word;
    int version = 0;
    GeneratedTree tree;
    tree.root = folder + "/root";
    words >> word >> version >> word >> word >> word >> tree.files >> word >> tree.copies >> word >>
        tree.hardLinks >> word >> tree.large;
    if (version == generatorVersion && tree.files == files && stampText(tree, profile) == line + "\n")
      return tree;
  }
  std::cerr << "generating " << files << " files below " << folder << " (once; reused by later runs)\n";
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder);
  GeneratedTree tree = generate(folder + "/root", files, profile);
  std::ofstream(stamp) << stampText(tree, profile);
  ::sync();
  return tree;
}

}  // namespace ostrel::bench
