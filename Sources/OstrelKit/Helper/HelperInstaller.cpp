#include "OstrelKit/Helper/HelperInstaller.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyStore.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "Platform/Bundle/OstrelInstall.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Launchd/LaunchctlTool.h"
#include "Platform/Process/AdministratorPrompt.h"
#include "Platform/Process/ShellQuote.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace ostrel::HelperInstaller {
namespace {

std::string escapeXml(std::string text) {
  std::string result;
  for (char c : text) {
    if (c == '&')
      result += "&amp;";
    else
      result += c;
  }
  text.swap(result);
  result.clear();
  for (char c : text) {
    if (c == '<')
      result += "&lt;";
    else
      result += c;
  }
  return result;
}

std::optional<std::filesystem::path> runningExecutable() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The simulated machine's settings (the system root and the rest of the OSTREL_ variables)
// travel into the root command, which pkexec would otherwise start with a clean environment.
std::string environmentPrefix() {
  std::string prefix;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    auto equals = variable.find('=');
    if (!variable.starts_with("OSTREL_") || equals == std::string_view::npos) continue;
    auto name = variable.substr(0, equals);
    bool plainName = std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    if (!plainName || name == "OSTREL_SYSTEM_ROOT") continue;
    prefix += std::string(name) + "=" + shellQuote(variable.substr(equals + 1)) + " ";
  }
  if (SystemPaths::root() != "/") {
    prefix += "OSTREL_SYSTEM_ROOT=" + shellQuote(SystemPaths::root().string()) + " ";
  }
  return prefix;
}

std::string bootoutStep() {
  return environmentPrefix() + shellQuote(launchctl().string()) + " bootout system/" +
         std::string(HelperConstants::label) + " 2>/dev/null";
}

}  // namespace

bool isInstalled() {
  std::error_code error;
  return std::filesystem::exists(SystemPaths::system(HelperConstants::installedBinary), error) &&
         std::filesystem::exists(SystemPaths::system(HelperConstants::launchdPlist), error);
}

std::optional<std::filesystem::path> locateHelperBinary() {
  std::vector<std::filesystem::path> candidates;
  if (auto app = OstrelInstall::installed(OstrelInstall::running())) {
    candidates.push_back(*app / "Contents/Helpers/ostrel-helper");
  }
  if (auto executable = runningExecutable()) {
    candidates.push_back(executable->parent_path() / "ostrel-helper");
    candidates.push_back(executable->parent_path().parent_path() / "Helpers" / "ostrel-helper");
  }
  for (const auto& candidate : candidates) {
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string plist(const std::string& binary, const std::optional<std::string>& source) {
  std::string arguments = "<string>" + escapeXml(binary) + "</string>";
  if (source) arguments += "<string>--source</string><string>" + escapeXml(*source) + "</string>";
  std::string label(HelperConstants::label);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "    <key>Label</key><string>" +
         label +
         "</string>\n"
         "    <key>ProgramArguments</key><array>" +
         arguments +
         "</array>\n"
         "    <key>MachServices</key><dict><key>" +
         std::string(HelperConstants::machService) +
         "</key><true/></dict>\n"
         "    <key>RunAtLoad</key><true/>\n"
         "    <key>KeepAlive</key><true/>\n"
         "    <key>StandardErrorPath</key><string>" +
         escapeXml(SystemPaths::system(HelperConstants::logPath).string()) +
         "</string>\n"
         "</dict>\n"
         "</plist>";
}

std::filesystem::path launchctl() {
  return launchctlTool();
}

std::string installCommand(const std::filesystem::path& helper, const std::filesystem::path& jobFile) {
  auto binary = SystemPaths::system(HelperConstants::installedBinary);
  auto job = SystemPaths::system(HelperConstants::launchdPlist);
  // The old job may not exist, so stopping it may fail; every later step must succeed, and the
  // command's status is that of the first one that does not.
  return bootoutStep() + "; " + "/bin/mkdir -p " + shellQuote(binary.parent_path().string()) + " " +
         shellQuote(job.parent_path().string()) + " && /usr/bin/install -o root -g root -m 755 " +
         shellQuote(helper.string()) + " " + shellQuote(binary.string()) +
         " && /usr/bin/install -o root -g root -m 644 " + shellQuote(jobFile.string()) + " " +
         shellQuote(job.string()) + " && " + environmentPrefix() + shellQuote(launchctl().string()) +
         " bootstrap system " + shellQuote(job.string());
}

std::string uninstallCommand() {
  return bootoutStep() + "; /bin/rm -f " +
         shellQuote(SystemPaths::system(HelperConstants::launchdPlist).string()) + " " +
         shellQuote(SystemPaths::system(HelperConstants::installedBinary).string()) + " " +
         shellQuote(PolicyStore::path().string()) + " " +
         // Our stand-in's socket: a daemon stopped the hard way leaves it behind.
         shellQuote(SystemPaths::system(HelperConstants::socketPath).string());
}

void install(const std::filesystem::path& helper) {
  // The daemon updates itself from the helper it was installed from only when that lies in an
  // installed application: a build folder's may be gone or rebuilt at any time.
  std::optional<std::string> source;
  std::error_code error;
  auto resolved = std::filesystem::canonical(helper, error);
  if (!error && OstrelInstall::inInstallFolder(resolved)) source = resolved.string();
  // The job file goes into a fresh private folder (0700, unpredictable name), so nobody can
  // swap it before root copies it into the system.
  TemporaryFolder folder("dev.ostrel.helper");
  auto jobFile = folder / (std::string(HelperConstants::label) + ".plist");
  AtomicFile::write(jobFile, plist(SystemPaths::system(HelperConstants::installedBinary).string(), source),
                    0644);
  runPrivileged(installCommand(helper, jobFile));
}

void uninstall() {
  runPrivileged(uninstallCommand());
}

void runPrivileged(const std::string& command) {
  auto result = AdministratorPrompt::run({"/bin/sh", "-c", command});
  if (result.status == 0) return;
  if (result.cancelled) throw FanControlError::helper("cancelled by user");
  if (result.noPrompt) throw FanControlError::helper(std::string(noPasswordPrompt));
  throw FanControlError::helper("privileged install failed: " + result.errorOutput);
}

}  // namespace ostrel::HelperInstaller
