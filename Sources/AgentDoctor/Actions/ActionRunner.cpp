#include "AgentDoctor/Actions/ActionRunner.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Files/Guard.h"
#include "AgentCore/Text/Sha256.h"
#include "AgentDoctor/Actions/BackupFolder.h"
#include "AgentDoctor/Actions/CheckedFile.h"
#include "AgentDoctor/Actions/EditGuard.h"
#include "AgentDoctor/Actions/OwnEdits.h"
#include "AgentDoctor/Actions/OwnFolder.h"
#include "AgentDoctor/Launchd/Launchd.h"
#include "AgentDoctor/Text/JsonEdit.h"
#include "AgentDoctor/Text/PlistDocument.h"
#include "AgentDoctor/Text/PlistEdit.h"
#include "AgentDoctor/Text/Redact.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/PropertyListBounds.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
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

// The path with its links followed by their text, through the run's gate; it must be there. One
// that leads onto a share that is not answered is left alone.
std::string realPath(const DoctorEnvironment& env, const std::string& given) {
  if (!env.files->mayAsk(given))
    fail(tr("%1$@ is on a network share that is not answered; it is left alone", given));
  const std::optional<std::string> resolved = env.files->resolved(given);
  if (!resolved) failSystem(ELOOP);
  errno = 0;
  if (!env.files->status(*resolved)) failSystem(errno != 0 ? errno : ENOENT);
  return *resolved;
}

// The file an edit really changes. A settings file kept as a link (dotfiles in a repository) is
// edited where it lies, not replaced by a copy; the edit is allowed only when both the path given
// and the real path (links resolved) may be edited, so a link into a protected folder does not
// carry an edit there, and only when the user owns the file. A link that leads out of the home
// folder is left alone, and the refusal says so.
std::string editTarget(const DoctorEnvironment& env, const std::string& path) {
  requireEditable(env, path);
  const std::string target = realPath(env, path);
  const std::string home = realPath(env, env.home);
  if (!target.starts_with(home + "/"))
    fail(tr("%1$@ is a link to %2$@, outside the home folder; it is left alone", path, target));
  if (!EditGuard::allowed(target, home)) fail(tr("refusing to touch protected path %1$@", target));
  // The edit writes a file of the user's own; a file of someone else's (root's, linked to from
  // the home) would silently become the user's copy, so it is left alone.
  errno = 0;
  const std::optional<struct stat> info = env.files->status(target);
  if (!info) failSystem(errno != 0 ? errno : ENOENT);
  if (info->st_uid != ::geteuid()) fail(tr("%1$@ belongs to another user", target));
  return target;
}

void checkRemoval(const DoctorEnvironment& env, const std::string& path) {
  requireEditable(env, path);
  if (auto reason = Guard(env.home).refusal(path)) fail(tr("refusing to remove %1$@: %2$@", path, *reason));
}

// The file the step is about to change, read once, and only while it is as the check read it
// (or changed since by nothing but our own repairs).
CheckedFile::Read readAsChecked(const UserFiles& files, const std::string& shown, const std::string& target,
                                const std::optional<std::string>& asRead, std::size_t limit) {
  if (!asRead) fail(tr("the check did not record how %1$@ was when it read it; check again", shown));
  CheckedFile::Read read = CheckedFile::read(files, target, limit);
  if (!OwnEdits::unchangedButForUs(target, *asRead, Sha256::hex(read.bytes)))
    fail(tr("%1$@ changed since the check; check again", shown));
  return read;
}

// Puts the edited bytes in place (after the copy of the old ones) and remembers the change as
// our own.
void write(const UserFiles& files, const std::string& shown, const std::string& target,
           const CheckedFile::Read& read, const std::string& edited, const Backup& backup) {
  backup(shown, std::string_view(read.bytes));
  CheckedFile::replace(files, target, read, edited);
  OwnEdits::record(target, Sha256::hex(read.bytes), Sha256::hex(edited));
}

JsonEdit jsonObject(const CheckedFile::Read& read, const std::string& shown) {
  auto document = JsonEdit::parse(read.bytes);
  if (!document) fail(tr("%1$@ is not valid JSON", shown));
  if (document->root().kind != JsonEdit::Node::Kind::object) fail(tr("%1$@ is not a JSON object", shown));
  return std::move(*document);
}

using Note = std::optional<std::string>;

// A program is run by the full path the check found it at, never looked up again from a folder
// relative to where the repair runs.
Note performStep(const Step::Run& step, const DoctorEnvironment& env, const Backup&) {
  if (!step.tool.starts_with('/')) fail(tr("%1$@ is not a full path; check again", step.tool));
  const auto execution = env.execute(step.tool, step.args, step.cwd);
  if (execution.status != 0) fail(std::string(Strings::trimWhitespace(execution.output)));
  return std::nullopt;
}

// The link goes, and the line in the log says where it led, so that it can be made again (a
// skill folder on a drive that was not mounted).
Note performStep(const Step::Unlink& step, const DoctorEnvironment& env, const Backup&) {
  checkRemoval(env, step.path);
  errno = 0;
  const std::optional<struct stat> info = env.files->status(step.path, false);
  if (!info) failSystem(errno != 0 ? errno : ENOENT);
  if (!S_ISLNK(info->st_mode)) fail(tr("%1$@ is not a symlink", step.path));
  const std::optional<std::string> target = env.files->linkText(step.path);
  if (::unlink(step.path.c_str()) != 0) failSystem(errno);
  if (!target) return std::nullopt;
  return tr("(it led to %1$@)", *target);
}

Note performStep(const Step::Trash& step, const DoctorEnvironment& env, const Backup&) {
  checkRemoval(env, step.path);
  env.trash(step.path);
  return std::nullopt;
}

// Signals only the process the check listed: gone means nothing to do; a process that cannot be
// identified again, or that is now another one (a reused pid, a changed command line), is left
// alone.
Note performStep(const Step::Kill& step, const DoctorEnvironment& env, const Backup&) {
  const std::string pid = std::to_string(step.pid);
  const auto live = env.process(step.pid);
  if (!live) return std::nullopt;
  if (!step.identity || !live->identity) fail(tr("could not check pid %1$@ again; not killed", pid));
  if (*live->identity != *step.identity || Strings::trimWhitespace(live->args) != step.args) {
    fail(tr("pid %1$@ is now a different process; not killed", pid));
  }
  if (!env.signal(step.pid, SIGTERM)) fail(tr("could not signal pid %1$@", pid));
  return std::nullopt;
}

Note performStep(const Step::RemoveJSONKey& step, const DoctorEnvironment& env, const Backup& backup) {
  const std::string target = editTarget(env, step.file);
  const CheckedFile::Read read =
      readAsChecked(*env.files, step.file, target, step.asRead, FileContents::recordLimit);
  JsonEdit document = jsonObject(read, step.file);
  if (!document.remove(JsonEdit::Path(step.path.begin(), step.path.end()))) return std::nullopt;
  write(*env.files, step.file, target, read, document.text(), backup);
  return std::nullopt;
}

// Where the hook stands now: the entry of its event whose group has its matcher and whose command
// is its command. Where several entries have that content, the one at the place the check saw
// it; where that place now holds another, nothing.
std::optional<std::pair<std::size_t, std::size_t>> locateHook(const JsonEdit& document,
                                                              const Step::RemoveHook& step) {
  const JsonEdit::Node* groups = document.find({"hooks", step.event});
  if (document.find({"hooks"}) == nullptr || document.find({"hooks"})->kind != JsonEdit::Node::Kind::object ||
      groups == nullptr || groups->kind != JsonEdit::Node::Kind::array)
    return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t g = 0; g < groups->elements.size(); ++g) {
    const JsonEdit::Node& group = groups->elements[g];
    if (group.kind != JsonEdit::Node::Kind::object) continue;
    const JsonEdit::Node* matcher = document.find({"hooks", step.event, g, "matcher"});
    const auto written = matcher ? document.string(*matcher) : std::nullopt;
    if (written != step.matcher) continue;
    const JsonEdit::Node* entries = document.find({"hooks", step.event, g, "hooks"});
    if (entries == nullptr || entries->kind != JsonEdit::Node::Kind::array) continue;
    for (std::size_t h = 0; h < entries->elements.size(); ++h) {
      const JsonEdit::Node* command = document.find({"hooks", step.event, g, "hooks", h, "command"});
      if (command != nullptr && document.string(*command) == step.command) found.emplace_back(g, h);
    }
  }
  const std::pair<std::size_t, std::size_t> seen{static_cast<std::size_t>(std::max<int64_t>(step.group, 0)),
                                                 static_cast<std::size_t>(std::max<int64_t>(step.hook, 0))};
  if (step.group >= 0 && step.hook >= 0 && std::find(found.begin(), found.end(), seen) != found.end())
    return seen;
  if (found.size() == 1) return found.front();
  return std::nullopt;
}

// Removes the hook; a group, event or "hooks" object left empty goes too; every other byte stays.
Note performStep(const Step::RemoveHook& step, const DoctorEnvironment& env, const Backup& backup) {
  const std::string target = editTarget(env, step.file);
  const CheckedFile::Read read =
      readAsChecked(*env.files, step.file, target, step.asRead, FileContents::recordLimit);
  JsonEdit document = jsonObject(read, step.file);
  const auto place = locateHook(document, step);
  if (!place) fail(tr("the hook changed since the scan; rescan and try again"));
  const auto [g, h] = *place;
  const auto empty = [&](const JsonEdit::Path& path) {
    const JsonEdit::Node* node = document.find(path);
    return node != nullptr && node->members.empty() && node->elements.empty();
  };
  document.remove({"hooks", step.event, g, "hooks", h});
  if (empty({"hooks", step.event, g, "hooks"})) document.remove({"hooks", step.event, g});
  if (empty({"hooks", step.event})) document.remove({"hooks", step.event});
  if (empty({"hooks"})) document.remove({"hooks"});
  write(*env.files, step.file, target, read, document.text(), backup);
  return std::nullopt;
}

Note performStep(const Step::KeepAliveOnFailure& step, const DoctorEnvironment& env, const Backup& backup) {
  const std::string target = editTarget(env, step.plist);
  const CheckedFile::Read read =
      readAsChecked(*env.files, step.plist, target, step.asRead, PropertyListBounds::Limits{}.file);
  auto list = PlistDocument::parse(read.bytes);
  if (!list || !list->isDictionary()) fail(tr("%1$@ is not a property list", step.plist));
  // Only the KeepAlive value changes where the list is XML the edit can follow; otherwise the
  // list is written anew (the action said so).
  std::string edited;
  if (auto text = PlistEdit::keepAliveOnFailure(read.bytes)) {
    edited = std::move(*text);
  } else {
    plist_t keepAlive = plist_new_dict();
    plist_dict_set_item(keepAlive, "SuccessfulExit", plist_new_bool(0));
    plist_dict_set_item(list->root(), "KeepAlive", keepAlive);
    edited = list->xml();
  }
  write(*env.files, step.plist, target, read, edited, backup);
  env.execute(env.launchctl, {"bootout", serviceTarget(env, step.label)}, std::nullopt);
  const auto loaded = env.execute(env.launchctl, {"bootstrap", userDomain(env), step.plist}, std::nullopt);
  if (loaded.status != 0) fail(loaded.output);
  return std::nullopt;
}

Note performStep(const Step::Bootout& step, const DoctorEnvironment& env, const Backup&) {
  const auto result = env.execute(env.launchctl, {"bootout", serviceTarget(env, step.label)}, std::nullopt);
  if (result.status == 0 || result.status == 3 || result.output.find("No such process") != std::string::npos)
    return std::nullopt;
  fail(result.output);
}

// Empties a log, after copying it to the backup folder. The check is made on the file that is
// emptied: the folders on its way resolved (a folder "logs" that is a link to a project is the
// project), and both the path given and the file it leads to must be named as a log or kept in a
// log folder, inside the part of the home a repair may touch. A symbolic link (as the last
// component) is refused rather than followed, since a log path taken from another program's
// plist may point anywhere; so is a file with other names (hard links), which may be a document
// elsewhere too. The resolved folder is opened once, its descriptor must still be that folder
// (no link swapped in on the way since), and the file is opened inside it, so what was checked
// is what is copied and emptied.
Note performStep(const Step::Truncate& step, const DoctorEnvironment& env, const Backup& backup) {
  checkRemoval(env, step.path);
  const auto notLog = [](const std::string& path) {
    fail(tr("refusing to empty %1$@: it is neither named as a log nor kept in a log folder", path));
  };
  if (!Launchd::isLogPath(step.path, env.home)) notLog(step.path);
  const auto slash = step.path.rfind('/');
  if (slash == std::string::npos) fail(tr("refusing to touch protected path %1$@", step.path));
  const std::string name = step.path.substr(slash + 1);
  const std::string parent = realPath(env, slash == 0 ? "/" : step.path.substr(0, slash));
  const std::string location = (parent == "/" ? "" : parent) + "/" + name;
  if (location != step.path) {
    checkRemoval(env, location);
    if (!Launchd::isLogPath(location, realPath(env, env.home))) notLog(location);
  }
  FileDescriptor folder = env.files->openFile(parent, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (folder.get() < 0) failSystem(errno);
  std::error_code error;
  const auto opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder.get()), error);
  if (error || opened != parent)
    fail(tr("refusing to empty %1$@: the folders on its way changed while it was checked", step.path));
  FileDescriptor file(::openat(folder.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ELOOP) fail(tr("refusing to empty %1$@: it is a symbolic link", step.path));
    failSystem(errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) failSystem(errno);
  if (!S_ISREG(info.st_mode)) fail(tr("refusing to empty %1$@: it is not a regular file", step.path));
  if (info.st_nlink > 1)
    fail(tr("refusing to empty %1$@: it has other names (hard links), and one may be a document", step.path));
  backup(step.path, file.get());
  if (::ftruncate(file.get(), 0) != 0) failSystem(errno);
  return std::nullopt;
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

std::optional<std::string> perform(const Step& step, const DoctorEnvironment& env, const Backup& backup) {
  return std::visit([&](const auto& body) { return performStep(body, env, backup); }, step.value);
}

ActionResult perform(const Action& action, const DoctorEnvironment& env) {
  const std::string stamp = Strings::replaceAll(isoSeconds(env.now), ":", "");
  BackupFolder folder(env.backupRoot + "/" + stamp, env.home);
  ActionResult result{true, {}, {}};
  if (action.steps.empty()) return result;
  // A log that is a link or someone else's could send the record anywhere or hide it: the repair
  // is then not made. A log that merely cannot be written (a read-only or full disk) does not
  // hold the repair up, but each step's line says it is not in the log. The log's folder stays
  // open, so that a log this run made and could write nothing to is taken away again.
  const auto slash = env.logFile.rfind('/');
  const std::string logName = env.logFile.substr(slash + 1);
  FileDescriptor logFolder;
  FileDescriptor log;
  bool madeLog = false;
  std::optional<std::string> unlogged;  // why the steps are not in the log
  try {
    logFolder = OwnFolder::open(env.logFile.substr(0, slash), env.home);
    try {
      log = OwnFolder::openFile(logFolder.get(), logName, O_APPEND | O_CREAT | O_EXCL, env.logFile);
      madeLog = true;
    } catch (const std::system_error& error) {
      if (error.code().value() != EEXIST) throw;
      log = OwnFolder::openFile(logFolder.get(), logName, O_APPEND, env.logFile);
    }
  } catch (const OwnFolder::Refusal& refusal) {
    result.ok = false;
    result.log.push_back(
        "\u2717 " +
        Redact::text(tr("nothing was changed: the repair log cannot be kept (%1$@)", refusal.what())));
    return result;
  } catch (const std::system_error& error) {
    log.reset();
    unlogged = systemErrorText(error.code().value());
  }
  const Backup backup = [&](const std::string& path, const std::variant<std::string_view, int>& from) {
    try {
      result.backups.push_back(std::visit([&](auto source) { return folder.backup(path, source); }, from));
    } catch (const OwnFolder::Refusal& refusal) {
      fail(tr("no backup could be made, so the file was not changed (%1$@)", refusal.what()));
    } catch (const std::system_error& error) {
      fail(tr("no backup could be made, so the file was not changed (%1$@)", systemErrorText(error.code().value())));
    }
  };
  for (const Step& step : action.steps) {
    const std::string display = Redact::text(step.display());
    std::optional<std::string> reason;
    std::optional<std::string> note;
    try {
      note = perform(step, env, backup);
    } catch (const std::exception& error) {
      reason = reasonOf(error);
    }
    const std::string shown = note ? display + " " + Redact::text(*note) : display;
    if (const int error = record(log.get(), action, step, note, reason); error != 0 && !unlogged)
      unlogged = systemErrorText(error);
    const std::string unrecorded = unlogged ? " (" + tr("not in the repair log: %1$@", *unlogged) + ")" : "";
    if (!reason) {
      result.log.push_back("\u2713 " + shown + unrecorded);
      continue;
    }
    result.log.push_back("\u2717 " + shown + " \u2014 " + *reason + unrecorded);
    result.ok = false;
    break;
  }
  // A log this run made and could not write to goes again: an empty log says nothing.
  struct stat made {};
  struct stat named {};
  if (madeLog && ::fstat(log.get(), &made) == 0 && made.st_size == 0 &&
      ::fstatat(logFolder.get(), logName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == made.st_dev && named.st_ino == made.st_ino)
    ::unlinkat(logFolder.get(), logName.c_str(), 0);
  return result;
}

int record(int log, const Action& action, const Step& step, const std::optional<std::string>& note,
           const std::optional<std::string>& failure) {
  std::string body = isoSeconds(std::chrono::system_clock::now()) + " " + std::string(rawValue(action.kind)) +
                     " " + Redact::text(action.id) + " " + Redact::text(step.display());
  if (note) body += " " + Redact::text(*note);
  if (failure) body += " failed: " + Redact::text(*failure);
  // One entry, one line: a newline inside a command or a reason would start a false entry.
  body = Strings::replaceAll(Strings::replaceAll(body, "\r", " "), "\n", " ") + "\n";
  if (log < 0) return 0;
  // Appended, never rewritten; a line cut short (a full disk) is taken back, so that the log
  // never holds half an entry.
  struct stat before {};
  if (::fstat(log, &before) != 0) return errno;
  std::size_t written = 0;
  while (written < body.size()) {
    const ssize_t count = ::write(log, body.data() + written, body.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int error = count < 0 ? errno : EIO;
      if (written > 0) (void)::ftruncate(log, before.st_size);
      return error;
    }
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

}  // namespace ostrel::ActionRunner
