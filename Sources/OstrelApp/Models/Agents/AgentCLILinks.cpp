/*
 * Creates the command-line links to the app's tool and tells whether they are right. Linking first
 * surveys every name without changing anything, then replaces the links one by one, comparing each
 * with the survey just before touching it. If a step fails, the links changed so far are put back
 * and the failure is thrown on. Files that are not links, and links altered by others in the
 * meantime, are left as they are.
 */
#include "OstrelApp/Models/Agents/AgentCLILinks.h"

#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace ostrel::AgentCLILinks {
namespace {

namespace fs = std::filesystem;

// The user's files are asked through the gate: a link folder or a link that leads onto a share
// that is not answered is neither read nor changed.
UserFiles gate() { return UserFiles::ofRun(SystemPaths::home().native()); }

// The link's destination text; none when the path is no symbolic link (or cannot be read).
std::optional<std::string> readLink(const UserFiles& files, const std::string& path) {
  return files.linkText(path);
}

bool exists(const UserFiles& files, const std::string& path) { return files.status(path, false).has_value(); }

std::string changedText(const std::string& path) {
  return tr("%1$@ changed during setup; left it untouched.", path);
}

}  // namespace

bool usableCLI(const std::string& path) { return gate().executable(path); }

// Compares the link text exactly, so a link that reaches the same program by another path is not
// ready. A missing link compares unequal as well.
bool ready(const std::string& directory, const std::string& cli) {
  const UserFiles files = gate();
  if (!files.executable(cli)) return false;
  for (const char* name : names) {
    if (readLink(files, directory + "/" + name) != cli) return false;
  }
  return true;
}

void link(const std::string& directory, const std::string& cli, const CreateLink& createLink) {
  const UserFiles files = gate();
  if (!files.executable(cli)) {
    throw Failure(tr("The bundled ostrel command is missing or cannot run. Reinstall Ostrel and try again."));
  }
  if (!files.mayAsk(directory))
    throw Failure(tr("%1$@ is on a network share that is not answered; it is left alone", directory));
  // All names are surveyed before the folder is created or a link is touched, so an ordinary file
  // under the second name stops the setup with the first still unchanged. The old destinations are
  // kept for undo.
  std::map<std::string, std::string> previous;
  for (const char* name : names) {
    const std::string path = directory + "/" + name;
    if (auto destination = readLink(files, path)) {
      previous[path] = *destination;
    } else if (exists(files, path)) {
      throw Failure(tr("%1$@ already exists and is not a link; remove it first", path));
    }
  }
  fs::create_directories(directory);

  std::vector<std::string> changed;
  // Does not return: it throws the original error, or a Failure with notes added. Going backwards,
  // it removes a link only while it still points at `cli`, and restores the old destination, if
  // there was one, only when the path is free.
  const auto undo = [&](const std::string& stopText, const std::exception_ptr& stop) {
    std::vector<std::string> notes;
    for (auto path = changed.rbegin(); path != changed.rend(); ++path) {
      const auto now = readLink(files, *path);
      if (now == cli) {
        std::error_code error;
        fs::remove(*path, error);
        if (error) {
          notes.push_back(systemErrorText(error));
          continue;
        }
      } else if (now || exists(files, *path)) {
        notes.push_back(changedText(*path));
        continue;
      }
      if (const auto before = previous.find(*path); before != previous.end()) {
        std::error_code error;
        fs::create_symlink(before->second, *path, error);
        if (error) notes.push_back(systemErrorText(error));
      }
    }
    // With everything put back, the first exception goes on with its own type; otherwise its text
    // is followed by one line for each path that could not be restored.
    if (notes.empty()) std::rethrow_exception(stop);
    std::string message = stopText;
    for (const auto& note : notes) message += "\n" + note;
    throw Failure(message);
  };

  for (const char* name : names) {
    const std::string path = directory + "/" + name;
    const auto surveyed = previous.find(path);
    const auto now = readLink(files, path);
    const bool wasLink = surveyed != previous.end();
    // Any difference from the survey stops the setup: a link that is new, gone or pointing
    // elsewhere, or a file where nothing was. If the survey saw /a and the link now says /b,
    // someone else changed it.
    if ((now && !wasLink) || (now && wasLink && *now != surveyed->second) || (!now && wasLink) ||
        (!now && exists(files, path))) {
      const Failure failure(changedText(path));
      undo(failure.what(), std::make_exception_ptr(failure));
    }
    // Already right, so it is neither replaced nor listed in `changed`, and undo will not remove
    // it.
    if (wasLink && surveyed->second == cli) continue;
    try {
      if (wasLink) fs::remove(path);
    } catch (const std::exception& error) {
      undo(error.what(), std::current_exception());
    }
    // Listed after the old link is removed but before the new one is made: if creation fails, undo
    // still finds this path and restores the old link.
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
