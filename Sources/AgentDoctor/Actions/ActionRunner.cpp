#include "AgentDoctor/Actions/ActionRunner.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Files/Guard.h"
#include "AgentDoctor/Actions/BackupFolder.h"
#include "AgentDoctor/Actions/EditGuard.h"
#include "AgentDoctor/Actions/OwnFolder.h"
#include "AgentDoctor/Text/PlistDocument.h"
#include "AgentDoctor/Text/Redact.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Text/JsonText.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

namespace ostrel::ActionRunner {
namespace {

[[noreturn]] void fail(const std::string& reason) {
  throw Failure(reason);
}

[[noreturn]] void failSystem(int error) {
  throw Failure(systemErrorText(error));
}

std::string userDomain(const DoctorEnvironment& env) {
  return "gui/" + std::to_string(env.uid);
}

std::string serviceTarget(const DoctorEnvironment& env, const std::string& label) {
  return userDomain(env) + "/" + label;
}

void requireEditable(const DoctorEnvironment& env, const std::string& path) {
  if (!EditGuard::allowed(path, env.home)) fail(tr("refusing to touch protected path %1$@", path));
}

// The file an edit really changes. A settings file kept as a link (dotfiles in a repository) is
// edited where it lies, not replaced by a copy; the edit is allowed only when both the path given
// and the real path (links resolved) may be edited, so a link into a protected folder does not
// carry an edit there, and only when the user owns the file.
std::string editTarget(const DoctorEnvironment& env, const std::string& path) {
  requireEditable(env, path);
  const auto real = [](const std::string& given) -> std::string {
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (!resolved) failSystem(errno);
    std::string text(resolved);
    std::free(resolved);
    return text;
  };
  const std::string target = real(path);
  if (!EditGuard::allowed(target, real(env.home))) fail(tr("refusing to touch protected path %1$@", target));
  // The edit replaces the file with a new one of the user's own; a file of someone else's (root's,
  // linked to from the home) would silently become the user's copy, so it is left alone.
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) failSystem(errno);
  if (info.st_uid != ::geteuid()) fail(tr("%1$@ belongs to another user", target));
  return target;
}

void checkRemoval(const DoctorEnvironment& env, const std::string& path) {
  requireEditable(env, path);
  if (auto reason = Guard(env.home).refusal(path)) fail(tr("refusing to remove %1$@: %2$@", path, *reason));
}

// The permission bits of an existing file, so a rewritten settings file that holds credentials
// stays as private as it was.
std::optional<mode_t> modeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

void writeJSON(const std::string& path, const nlohmann::ordered_json& object) {
  const std::string text =
      object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  AtomicFile::write(path, text, modeOf(path));
}

void performStep(const Step::Run& step, const DoctorEnvironment& env, const auto&) {
  const auto execution = env.execute(step.tool, step.args, step.cwd);
  if (execution.status != 0) fail(std::string(Strings::trimWhitespace(execution.output)));
}

void performStep(const Step::Unlink& step, const DoctorEnvironment& env, const auto&) {
  checkRemoval(env, step.path);
  struct stat info {};
  if (::lstat(step.path.c_str(), &info) != 0) failSystem(errno);
  if (!S_ISLNK(info.st_mode)) fail(tr("%1$@ is not a symlink", step.path));
  if (::unlink(step.path.c_str()) != 0) failSystem(errno);
}

void performStep(const Step::Trash& step, const DoctorEnvironment& env, const auto&) {
  checkRemoval(env, step.path);
  env.trash(step.path);
}

// Signals only the process the check listed: gone means nothing to do; a process that cannot be
// identified again, or that is now another one (a reused pid, a changed command line), is left
// alone.
void performStep(const Step::Kill& step, const DoctorEnvironment& env, const auto&) {
  const std::string pid = std::to_string(step.pid);
  const auto live = env.process(step.pid);
  if (!live) return;
  if (!step.identity || !live->identity) fail(tr("could not check pid %1$@ again; not killed", pid));
  if (*live->identity != *step.identity || Strings::trimWhitespace(live->args) != step.args) {
    fail(tr("pid %1$@ is now a different process; not killed", pid));
  }
  if (!env.signal(step.pid, SIGTERM)) fail(tr("could not signal pid %1$@", pid));
}

void performStep(const Step::RemoveJSONKey& step, const DoctorEnvironment& env,
                 const std::function<void(const std::string&)>& backup) {
  const std::string target = editTarget(env, step.file);
  auto object = readJSON(target);
  if (!remove(step.path, object)) return;
  backup(step.file);
  writeJSON(target, object);
}

// Removes the hook; false when the file no longer holds it. A group, event or "hooks" object left
// empty goes too; everything else keeps its place.
bool removeHook(nlohmann::ordered_json& object, const Step::RemoveHook& step) {
  if (!object.contains("hooks") || !object["hooks"].is_object()) return false;
  nlohmann::ordered_json& hooks = object["hooks"];
  if (!hooks.contains(step.event) || !hooks[step.event].is_array()) return false;
  nlohmann::ordered_json& groups = hooks[step.event];
  for (const auto& group : groups) {
    if (!group.is_object()) return false;
  }
  if (step.group < 0 || step.group >= static_cast<int64_t>(groups.size())) return false;
  nlohmann::ordered_json& group = groups[static_cast<std::size_t>(step.group)];
  if (group.empty() || !group.contains("hooks") || !group["hooks"].is_array()) return false;
  nlohmann::ordered_json& entries = group["hooks"];
  for (const auto& entry : entries) {
    if (!entry.is_object()) return false;
  }
  if (step.hook < 0 || step.hook >= static_cast<int64_t>(entries.size())) return false;
  const nlohmann::ordered_json& entry = entries[static_cast<std::size_t>(step.hook)];
  if (entry.empty() || !entry.contains("command") || !entry["command"].is_string() ||
      entry["command"].get<std::string>() != step.command) {
    return false;
  }
  entries.erase(entries.begin() + step.hook);
  if (entries.empty()) groups.erase(groups.begin() + step.group);
  if (groups.empty()) hooks.erase(step.event);
  if (hooks.empty()) object.erase("hooks");
  return true;
}

void performStep(const Step::RemoveHook& step, const DoctorEnvironment& env,
                 const std::function<void(const std::string&)>& backup) {
  const std::string target = editTarget(env, step.file);
  auto object = readJSON(target);
  if (!removeHook(object, step)) fail(tr("the hook changed since the scan; rescan and try again"));
  backup(step.file);
  writeJSON(target, object);
}

void performStep(const Step::KeepAliveOnFailure& step, const DoctorEnvironment& env,
                 const std::function<void(const std::string&)>& backup) {
  const std::string target = editTarget(env, step.plist);
  auto list = PlistDocument::load(target);
  if (!list || !list->isDictionary()) fail(tr("%1$@ is not a property list", step.plist));
  backup(step.plist);
  plist_t keepAlive = plist_new_dict();
  plist_dict_set_item(keepAlive, "SuccessfulExit", plist_new_bool(0));
  plist_dict_set_item(list->root(), "KeepAlive", keepAlive);
  AtomicFile::write(target, list->xml(), modeOf(target));
  env.execute(env.launchctl, {"bootout", serviceTarget(env, step.label)}, std::nullopt);
  const auto loaded = env.execute(env.launchctl, {"bootstrap", userDomain(env), step.plist}, std::nullopt);
  if (loaded.status != 0) fail(loaded.output);
}

void performStep(const Step::Bootout& step, const DoctorEnvironment& env, const auto&) {
  const auto result = env.execute(env.launchctl, {"bootout", serviceTarget(env, step.label)}, std::nullopt);
  if (result.status == 0 || result.status == 3 || result.output.find("No such process") != std::string::npos)
    return;
  fail(result.output);
}

// Empties the file itself: a symbolic link (as the last component) is refused rather than
// followed, since a log path taken from another program's plist may point anywhere; the parent
// folder is opened once and the file opened inside it, so what was checked is what is emptied.
void performStep(const Step::Truncate& step, const DoctorEnvironment& env, const auto&) {
  checkRemoval(env, step.path);
  const std::string location = Guard::deletionLocation(step.path);
  const auto slash = location.rfind('/');
  const std::string parent = slash == 0 ? "/" : location.substr(0, slash);
  const std::string name = location.substr(slash + 1);
  FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (folder.get() < 0) failSystem(errno);
  FileDescriptor file(::openat(folder.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ELOOP) fail(tr("refusing to empty %1$@: it is a symbolic link", step.path));
    failSystem(errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) failSystem(errno);
  if (!S_ISREG(info.st_mode)) fail(tr("refusing to empty %1$@: it is not a regular file", step.path));
  if (::ftruncate(file.get(), 0) != 0) failSystem(errno);
}

std::string reasonOf(const std::exception& error) {
  return Redact::text(error.what());
}

}  // namespace

std::string isoSeconds(Date date) {
  const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970(date)));
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

void perform(const Step& step, const DoctorEnvironment& env,
             const std::function<void(const std::string&)>& backup) {
  std::visit([&](const auto& body) { performStep(body, env, backup); }, step.value);
}

ActionResult perform(const Action& action, const DoctorEnvironment& env) {
  const std::string stamp = Strings::replaceAll(isoSeconds(env.now), ":", "");
  BackupFolder folder(env.backupRoot + "/" + stamp, env.home);
  ActionResult result{true, {}, {}};
  if (action.steps.empty()) return result;
  // A log that is a link or someone else's could send the record anywhere or hide it: the repair
  // is then not made. A log that merely cannot be written (a read-only or full disk) does not
  // hold the repair up.
  FileDescriptor log;
  try {
    const auto slash = env.logFile.rfind('/');
    const FileDescriptor logFolder = OwnFolder::open(env.logFile.substr(0, slash), env.home);
    log =
        OwnFolder::openFile(logFolder.get(), env.logFile.substr(slash + 1), O_APPEND | O_CREAT, env.logFile);
  } catch (const OwnFolder::Refusal& refusal) {
    result.ok = false;
    result.log.push_back(
        "\u2717 " +
        Redact::text(tr("nothing was changed: the repair log cannot be kept (%1$@)", refusal.what())));
    return result;
  } catch (const std::system_error&) {
    log.reset();
  }
  const auto backup = [&](const std::string& path) {
    try {
      result.backups.push_back(folder.backup(path));
    } catch (const OwnFolder::Refusal& refusal) {
      fail(tr("no backup could be made, so the file was not changed (%1$@)", refusal.what()));
    }
  };
  for (const Step& step : action.steps) {
    const std::string display = Redact::text(step.display());
    std::optional<std::string> reason;
    try {
      perform(step, env, backup);
    } catch (const std::exception& error) {
      reason = reasonOf(error);
    }
    if (!reason) {
      result.log.push_back("\u2713 " + display);
      record(log.get(), action, step, std::nullopt);
      continue;
    }
    result.log.push_back("\u2717 " + display + " \u2014 " + *reason);
    record(log.get(), action, step, reason);
    result.ok = false;
    break;
  }
  return result;
}

nlohmann::ordered_json readJSON(const std::string& path) {
  // Any file a repair edits, ~/.claude.json the largest of them.
  const auto file = FileContents::read(path, FileContents::recordLimit);
  if (!file.text) {
    const SmallFile::Outcome& outcome = file.outcome;
    if (outcome.problem == SmallFile::Problem::missing || outcome.problem == SmallFile::Problem::unreadable)
      failSystem(outcome.error != 0 ? outcome.error : EIO);
    fail(FileContents::why(outcome, path).value_or(systemErrorText(EIO)));
  }
  auto object = JsonText::parseOrderedOrThrow(*file.text);
  if (!object.is_object()) fail(tr("%1$@ is not a JSON object", path));
  return object;
}

bool remove(const std::vector<std::string>& path, nlohmann::ordered_json& object) {
  if (path.empty() || !object.is_object()) return false;
  if (path.size() == 1) return object.erase(path[0]) > 0;
  if (object.empty() || !object.contains(path[0]) || !object[path[0]].is_object()) return false;
  return remove(std::vector<std::string>(path.begin() + 1, path.end()), object[path[0]]);
}

void record(int log, const Action& action, const Step& step, const std::optional<std::string>& failure) {
  std::string body = isoSeconds(std::chrono::system_clock::now()) + " " + std::string(rawValue(action.kind)) +
                     " " + Redact::text(action.id) + " " + Redact::text(step.display());
  if (failure) body += " failed: " + Redact::text(*failure);
  // One entry, one line: a newline inside a command or a reason would start a false entry.
  body = Strings::replaceAll(Strings::replaceAll(body, "\r", " "), "\n", " ") + "\n";
  if (log < 0) return;
  // Appended with one write: never rewritten, and concurrent lines never overwrite each other.
  std::size_t written = 0;
  while (written < body.size()) {
    const ssize_t count = ::write(log, body.data() + written, body.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<std::size_t>(count);
  }
}

}  // namespace ostrel::ActionRunner
