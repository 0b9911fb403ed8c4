#include "AgentDoctor/Actions/BackupFolder.h"

#include "AgentDoctor/Text/Strings.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace ostrel {
namespace {

std::map<std::string, std::string> readSources(const std::string& file) {
  std::map<std::string, std::string> sources;
  std::ifstream stream(file);
  std::string line;
  while (std::getline(stream, line)) {
    const auto entry = JsonText::parse(line);
    if (!entry.is_object() || !entry.contains("name") || !entry.contains("source")) continue;
    if (!entry["name"].is_string() || !entry["source"].is_string()) continue;
    sources.emplace(entry["name"].get<std::string>(), entry["source"].get<std::string>());
  }
  return sources;
}

void appendSource(const std::string& file, const std::string& name, const std::string& source) {
  const std::string line = nlohmann::json{{"name", name}, {"source", source}}.dump(
                               -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           "\n";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot record the backup in " + file);
  const ssize_t written = ::write(fd, line.data(), line.size());
  const int error = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) {
    throw std::system_error(written < 0 ? error : EIO, std::generic_category(),
                            "cannot record the backup in " + file);
  }
}

}  // namespace

std::string BackupFolder::name(const std::string& path) const {
  return Strings::replaceAll(Strings::replaceAll(path, home_ + "/", ""), "/", "__");
}

std::string BackupFolder::backup(const std::string& path) {
  std::filesystem::create_directories(folder_);
  const std::string list = folder_ + "/" + sourcesFile;
  const auto sources = readSources(list);
  const std::string base = name(path);
  for (int copy = 1;; ++copy) {
    const std::string candidate = copy == 1 ? base : base + "." + std::to_string(copy);
    if (candidate == sourcesFile) continue;
    const std::string destination = folder_ + "/" + candidate;
    if (const auto known = sources.find(candidate); known != sources.end()) {
      if (known->second == path) return destination;
      continue;
    }
    std::error_code error;
    if (std::filesystem::symlink_status(destination, error).type() != std::filesystem::file_type::not_found) {
      continue;
    }
    std::filesystem::copy_file(path, destination);
    appendSource(list, candidate, path);
    return destination;
  }
}

}  // namespace ostrel
