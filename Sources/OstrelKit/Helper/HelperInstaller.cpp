#include "OstrelKit/Helper/HelperInstaller.h"

#include "OstrelKit/Fans/FailsafeStore.h"
#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyStore.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "Platform/Bundle/OstrelInstall.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/RootOwned.h"
#include "Platform/Launchd/SystemDomain.h"
#include "Platform/Process/AdministratorPrompt.h"
#include "Platform/Process/ShellQuote.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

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

std::string quoted(std::string_view systemPath) {
  return shellQuote(SystemPaths::system(systemPath).string());
}

// Copies a program into root's folder as root's, 0755.
std::string installProgram(const std::filesystem::path& program, std::string_view systemPath) {
  return "/usr/bin/install -o root -g root -m 755 " + shellQuote(program.string()) + " " + quoted(systemPath);
}

// The first steps of both commands: the umask, root's folder for the programs, and our launchd's
// launchctl copied there (when there is one to copy), then an old job stopped with that copy. The
// old job may not exist, so stopping it may fail; the steps before must succeed, and the command
// goes on with "&&".
std::string stopStep(const std::optional<std::filesystem::path>& launchctl) {
  const auto tools = SystemPaths::system(HelperConstants::installedBinary).parent_path();
  std::string step = "umask 022 && /bin/mkdir -p -m 755 " + shellQuote(tools.string());
  if (launchctl) step += " && " + installProgram(*launchctl, HelperConstants::installedLaunchctl);
  const std::string installed = quoted(HelperConstants::installedLaunchctl);
  return step + " && { [ ! -x " + installed + " ] || " + installed + " bootout system/" +
         std::string(HelperConstants::label) + " 2>/dev/null; true; }";
}

// Before root is asked: the folders root will run programs from must be root's alone (or not
// there yet, below one that is), else another account could swap what root runs.
void checkRootsFolders(const char* what) {
  for (std::string_view place : {HelperConstants::installedBinary, HelperConstants::launchdPlist}) {
    if (auto why = RootOwned::refusal(SystemPaths::system(place).parent_path(), true))
      throw FanControlError::helper(std::string(what) + *why);
  }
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

std::optional<std::filesystem::path> launchctlFor(const std::filesystem::path& helper) {
  // The helper's own install (root's), its links resolved where it exists.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(helper, error);
  const auto folder = (error ? helper.lexically_normal() : real).parent_path();
  for (const auto& candidate : {folder / "launchctl", folder.parent_path() / "MacOS" / "launchctl"}) {
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string installCommand(const std::filesystem::path& helper, const std::filesystem::path& launchctl,
                           const std::filesystem::path& jobFile) {
  const auto jobs = SystemPaths::system(HelperConstants::launchdPlist).parent_path();
  // The command's status is that of the first step that fails.
  return stopStep(launchctl) + " && /bin/mkdir -p -m 755 " + shellQuote(jobs.string()) + " && " +
         installProgram(helper, HelperConstants::installedBinary) + " && /usr/bin/install -o root -g root -m 644 " +
         shellQuote(jobFile.string()) + " " + quoted(HelperConstants::launchdPlist) + " && " +
         quoted(HelperConstants::installedLaunchctl) + " bootstrap system " + quoted(HelperConstants::launchdPlist);
}

std::string uninstallCommand(const std::optional<std::filesystem::path>& launchctl) {
  auto system = [](std::string_view path) { return SystemPaths::system(path); };
  auto log = system(HelperConstants::logPath);
  const auto policies = PolicyStore::path();
  const std::vector<std::filesystem::path> files = {
      system(HelperConstants::launchdPlist), system(HelperConstants::installedBinary),
      system(HelperConstants::installedLaunchctl), policies,
      // The failsafe's hold: a later install must not start held by an old one.
      FailsafeStore::path(),
      // Our stand-in's socket: a daemon stopped the hard way leaves it behind.
      system(HelperConstants::socketPath), system(HelperConstants::lockPath), log, log.string() + ".1"};
  // Innermost first, so that a folder emptied by the one before goes too.
  const std::vector<std::filesystem::path> folders = {
      policies.parent_path(), policies.parent_path().parent_path(), system(HelperConstants::launchdPlist).parent_path(),
      system(HelperConstants::installedBinary).parent_path(), system("/Library"), SystemDomain::stateFolder()};
  auto words = [](const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (const auto& path : paths) {
      text += ' ';
      text += shellQuote(path.string());
    }
    return text;
  };
  // Whatever stopping did, the files go; then each folder the install, our launchd and the daemon
  // made, only when nothing else is left in it.
  return "{ " + stopStep(launchctl) + "; }; /bin/rm -f" + words(files) + " && { /bin/rmdir" + words(folders) +
         " 2>/dev/null; true; }";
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
  auto launchctl = launchctlFor(helper);
  if (!launchctl) throw FanControlError::helper("cannot install the fan helper: no launchctl beside " + helper.string());
  checkRootsFolders("cannot install the fan helper: ");
  TemporaryFolder folder("dev.ostrel.helper");
  auto jobFile = folder / (std::string(HelperConstants::label) + ".plist");
  AtomicFile::write(jobFile, plist(SystemPaths::system(HelperConstants::installedBinary).string(), source),
                    0644);
  runPrivileged(installCommand(helper, *launchctl, jobFile));
}

void uninstall() {
  checkRootsFolders("cannot uninstall the fan helper: ");
  auto helper = locateHelperBinary();
  runPrivileged(uninstallCommand(helper ? launchctlFor(*helper) : std::nullopt));
}

void runPrivileged(const std::string& command) {
  auto result = AdministratorPrompt::run({"/bin/sh", "-c", command});
  if (result.status == 0) return;
  if (result.cancelled) throw FanControlError::helper("cancelled by user");
  if (result.notAuthorized) throw FanControlError::helper(std::string(passwordRefused));
  if (result.otherSystemRoot)
    throw FanControlError::helper(std::string(otherSystemRootPrompt) + SystemPaths::root().string());
  if (result.noPrompt) throw FanControlError::helper(std::string(noPasswordPrompt));
  throw FanControlError::helper("privileged install failed: " + result.errorOutput);
}

}  // namespace ostrel::HelperInstaller
