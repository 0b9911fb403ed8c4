#pragma once

#include <filesystem>
#include <string_view>

namespace ostrel {

// A new folder with an unpredictable name and permissions 0700, made with mkdtemp inside parent
// (the system's temporary folder by default) and removed with everything in it when the object
// goes. Nobody else can create, swap or read files inside it.
class TemporaryFolder {
 public:
  // Throws std::system_error when the folder cannot be made.
  explicit TemporaryFolder(std::string_view prefix = "ostrel",
                           const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace ostrel
