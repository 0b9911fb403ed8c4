#include "OstrelApp/Models/LoginItem/LoginItemAccess.h"

#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/Applications/DesktopEntry.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/SystemPaths.h"

#include <stdexcept>
#include <string_view>

namespace ostrel {
namespace {

std::filesystem::path entryPath() {
  return SystemPaths::user(".config/autostart/dev.ostrel.app.desktop");
}

void writeEntry(const std::filesystem::path& executable) {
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
  // A literal percent sign is written "%%" in the Exec key.
  std::string escaped;
  for (char c : line) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

LoginItemAccess::Operations LoginItemAccess::autostart(std::optional<std::filesystem::path> executable) {
  Operations operations;
  operations.status = [executable] {
    std::error_code error;
    if (!std::filesystem::exists(entryPath(), error)) return executable ? Status::notRegistered : Status::notFound;
    if (executable && startsAnotherOstrel(*executable)) {
      try {
        writeEntry(*executable);
      } catch (const std::exception&) {
        // The entry stays as it was; switching launch at login off and on again says why.
      }
    }
    return Status::enabled;
  };
  operations.registerItem = [executable] {
    if (!executable) throw std::runtime_error("the application's executable was not found");
    writeEntry(*executable);
  };
  operations.unregisterItem = [] {
    std::error_code error;
    std::filesystem::remove(entryPath(), error);
    if (error) throw std::runtime_error(systemErrorText(error));
  };
  return operations;
}

void LoginItemAccess::refresh() {
  switch (operations_.status()) {
    case Status::notRegistered:
      state_ = State::off;
      break;
    case Status::enabled:
      state_ = State::enabled;
      break;
    case Status::requiresApproval:
      state_ = State::needsApproval;
      break;
    case Status::notFound:
      state_ = State::unavailable;
      break;
    case Status::other:
      state_ = State::unknown;
      break;
  }
  if (state_ == State::enabled) error_.reset();
}

void LoginItemAccess::setRequested(bool on) {
  refresh();
  if (on == requested()) return;
  error_.reset();
  try {
    if (on)
      operations_.registerItem();
    else
      operations_.unregisterItem();
  } catch (const std::exception& failure) {
    error_ = tr("Launch at login: %1$@", std::string(failure.what()));
  }
  refresh();
}

}  // namespace ostrel
