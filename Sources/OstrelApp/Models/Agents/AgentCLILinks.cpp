#include "OstrelApp/Models/Agents/AgentCLILinks.h"

#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace ostrel::AgentCLILinks {
namespace {

namespace fs = std::filesystem;

// The link's destination text; none when the path is no symbolic link (or cannot be read).
std::optional<std::string> readLink(const std::string& path) {
  std::error_code error;
  const auto target = fs::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.string();
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string changedText(const std::string& path) {
  return tr("%1$@ changed during setup; left it untouched.", path);
}

}  // namespace

bool usableCLI(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool ready(const std::string& directory, const std::string& cli) {
  if (!usableCLI(cli)) return false;
  for (const char* name : names) {
    if (readLink(directory + "/" + name) != cli) return false;
  }
  return true;
}

void link(const std::string& directory, const std::string& cli, const CreateLink& createLink) {
  if (!usableCLI(cli)) {
    throw Failure(tr("The bundled ostrel command is missing or cannot run. Reinstall Ostrel and try again."));
  }
  std::map<std::string, std::string> previous;
  for (const char* name : names) {
    const std::string path = directory + "/" + name;
    if (auto destination = readLink(path)) {
      previous[path] = *destination;
    } else if (exists(path)) {
      throw Failure(tr("%1$@ already exists and is not a link; remove it first", path));
    }
  }
  fs::create_directories(directory);

  std::vector<std::string> changed;
  const auto undo = [&](const std::string& stopText, const std::exception_ptr& stop) {
    std::vector<std::string> notes;
    for (auto path = changed.rbegin(); path != changed.rend(); ++path) {
      const auto now = readLink(*path);
      if (now == cli) {
        std::error_code error;
        fs::remove(*path, error);
        if (error) {
          notes.push_back(systemErrorText(error));
          continue;
        }
      } else if (now || exists(*path)) {
        notes.push_back(changedText(*path));
        continue;
      }
      if (const auto before = previous.find(*path); before != previous.end()) {
        std::error_code error;
        fs::create_symlink(before->second, *path, error);
        if (error) notes.push_back(systemErrorText(error));
      }
    }
    if (notes.empty()) std::rethrow_exception(stop);
    std::string message = stopText;
    for (const auto& note : notes) message += "\n" + note;
    throw Failure(message);
  };

  for (const char* name : names) {
    const std::string path = directory + "/" + name;
    const auto surveyed = previous.find(path);
    const auto now = readLink(path);
    const bool wasLink = surveyed != previous.end();
    if ((now && !wasLink) || (now && wasLink && *now != surveyed->second) || (!now && wasLink) ||
        (!now && exists(path))) {
      const Failure failure(changedText(path));
      undo(failure.what(), std::make_exception_ptr(failure));
    }
    if (wasLink && surveyed->second == cli) continue;
    try {
      if (wasLink) fs::remove(path);
    } catch (const std::exception& error) {
      undo(error.what(), std::current_exception());
    }
    changed.push_back(path);
    try {
      if (createLink)
        createLink(path, cli);
      else
        fs::create_symlink(cli, path);
    } catch (const std::exception& error) {
      undo(error.what(), std::current_exception());
    }
  }
}

}  // namespace ostrel::AgentCLILinks
