#include "OstrelApp/Models/LoginItem/LoginItemAccess.h"

#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace ostrel {
namespace {

std::filesystem::path entryPath() {
  return SystemPaths::user(".config/autostart/dev.ostrel.app.desktop");
}

// The entry is looked at, written and removed only where it does not lead onto a share that may
// not answer (~/.config a link onto a NAS): there, what is asked fails with the reason instead.
const UserFiles& gateOfEntry(std::optional<UserFiles>& gate) {
  gate.emplace(SystemPaths::home().string());
  if (!gate->mayAsk(entryPath().string())) throw std::runtime_error(tr("on a network share that is not answered"));
  return *gate;
}

void writeEntry(const std::filesystem::path& executable) {
  std::optional<UserFiles> gate;
  gateOfEntry(gate);
  std::error_code error;
  std::filesystem::create_directories(entryPath().parent_path(), error);
  if (error) throw std::runtime_error(systemErrorText(error));
  // Written aside and renamed into place; a failure throws std::system_error naming the entry.
  AtomicFile::write(entryPath(), "[Desktop Entry]\nType=Application\nName=Ostrel\nExec=" +
                                     LoginItemAccess::execLine({executable.string()}) +
                                     "\nX-GNOME-Autostart-enabled=true\n");
}

// The entry starts an Ostrel application folder's executable other than `executable`.
bool startsAnotherOstrel(const std::filesystem::path& executable) {
  auto entry = DesktopEntry::read(entryPath(), "");
  if (!entry) return false;
  auto program = entry->program();
  return program && std::string_view(*program).ends_with("/Ostrel.app/Contents/MacOS/Ostrel") &&
         *program != executable.string();
}

}  // namespace

std::string LoginItemAccess::execLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    bool reserved =
        argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") != std::string::npos;
    if (!reserved) {
      line += argument;
      continue;
    }
    line += '"';
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') line += '\\';
      line += c;
    }
    line += '"';
  }
  // Then the key file's own escapes, which its readers undo before the quoting above (GLib
  // refuses the whole value for a backslash they do not know, such as the one before "$"), and a
  // literal percent sign, written "%%" in the Exec key.
  std::string escaped;
  for (char c : line) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      case '%': escaped += "%%"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

LoginItemAccess::Operations LoginItemAccess::autostart(std::optional<std::filesystem::path> executable) {
  return autostart([executable] { return executable; });
}

LoginItemAccess::Operations LoginItemAccess::autostart(
    std::function<std::optional<std::filesystem::path>()> findExecutable) {
  // Finding the installed application looks at the disk: done once, by the first operation.
  struct Found {
    std::once_flag once;
    std::function<std::optional<std::filesystem::path>()> find;
    std::optional<std::filesystem::path> executable;
  };
  auto found = std::make_shared<Found>();
  found->find = std::move(findExecutable);
  const auto executableOf = [found]() -> const std::optional<std::filesystem::path>& {
    std::call_once(found->once, [&] { found->executable = found->find(); });
    return found->executable;
  };
  Operations operations;
  operations.status = [executableOf] {
    const auto& executable = executableOf();
    // An entry on a share is not looked at, and its absence is not concluded: the state is unknown.
    const UserFiles gate = UserFiles::ofRun(SystemPaths::home().string());
    if (!gate.mayAsk(entryPath().string())) return Status::other;
    if (!gate.status(entryPath().string())) return executable ? Status::notRegistered : Status::notFound;
    if (executable && startsAnotherOstrel(*executable)) {
      try {
        writeEntry(*executable);
      } catch (const std::exception&) {
        // The entry stays as it was; switching launch at login off and on again says why.
      }
    }
    return Status::enabled;
  };
  operations.registerItem = [executableOf] {
    const auto& executable = executableOf();
    if (!executable) throw std::runtime_error("the application's executable was not found");
    writeEntry(*executable);
  };
  operations.unregisterItem = [] {
    std::optional<UserFiles> gate;
    gateOfEntry(gate);
    std::error_code error;
    std::filesystem::remove(entryPath(), error);
    if (error) throw std::runtime_error(systemErrorText(error));
  };
  return operations;
}

LoginItemAccess::State LoginItemAccess::stateOf(Status status) {
  switch (status) {
    case Status::notRegistered:
      return State::off;
    case Status::enabled:
      return State::enabled;
    case Status::requiresApproval:
      return State::needsApproval;
    case Status::notFound:
      return State::unavailable;
    case Status::other:
      break;
  }
  return State::unknown;
}

bool LoginItemAccess::requested() const {
  if (wanted_) return *wanted_;
  if (writing_) return *writing_;
  return state_ == State::enabled || state_ == State::needsApproval;
}

LoginItemAccess::Answer LoginItemAccess::run(const Operations& operations, std::optional<bool> change) {
  Answer answer;
  answer.status = operations.status();
  if (!change) return answer;
  const State before = stateOf(answer.status);
  if (*change == (before == State::enabled || before == State::needsApproval)) return answer;
  answer.changed = true;
  try {
    if (*change)
      operations.registerItem();
    else
      operations.unregisterItem();
  } catch (const std::exception& failure) {
    answer.failure = failure.what();
  }
  answer.status = operations.status();
  return answer;
}

void LoginItemAccess::refresh() {
  readAgain_ = true;
  next();
}

void LoginItemAccess::setRequested(bool on) {
  wanted_ = on;
  next();
}

// Starts the next piece of work on a worker unless one runs: a change before a read, since a
// change reads the status after it.
void LoginItemAccess::next() {
  if (busy_ || (!wanted_ && !readAgain_)) return;
  busy_ = true;
  readAgain_ = false;
  writing_ = std::exchange(wanted_, std::nullopt);
  std::weak_ptr<LoginItemAccess*> life = life_;
  MonitorLoop& loop = loop_;
  loop_.onWorker([&loop, operations = operations_, change = writing_, life] {
    Answer answer = run(operations, change);
    loop.onMain([life, answer = std::move(answer)] {
      if (const auto alive = life.lock()) (*alive)->take(answer);
    });
  });
}

void LoginItemAccess::take(const Answer& answer) {
  busy_ = false;
  writing_.reset();
  if (answer.changed) {
    error_.reset();
    if (answer.failure) error_ = tr("Launch at login: %1$@", *answer.failure);
  }
  state_ = stateOf(answer.status);
  if (state_ == State::enabled) error_.reset();
  next();
  observers_.notify();
}

}  // namespace ostrel
