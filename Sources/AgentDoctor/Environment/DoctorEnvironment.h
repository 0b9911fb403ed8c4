#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AgentCore/Processes/ProcessIdentity.h"
#include "AgentCore/Time/Date.h"
#include "AgentDoctor/Processes/ProcessRow.h"
#include "Platform/Files/UserFiles.h"

namespace ostrel {

// Everything a diagnosis or a repair touches outside its own memory. Every field is a value or a
// function that can be replaced on its own, so tests swap any outside effect; the app builds one
// per diagnosis or repair with the real services. Copies share the functions, which hold no state
// of their own.
struct DoctorEnvironment {
  using Runner = std::function<std::optional<std::string>(const std::string& tool,
                                                          const std::vector<std::string>& args)>;
  struct Execution {
    int32_t status = -1;
    std::string output;  // standard output and standard error together
  };
  // A process as it is now, for the check a repair makes right before it signals it.
  struct LiveProcess {
    // None when the process's identity cannot be read (another user's process, a race).
    std::optional<ProcessIdentity> identity;
    std::string args;  // the command line as the process list shows it
  };

  struct Options {
    std::string home;
    uint32_t uid = 0;
    // The search path; none builds the default one (see defaultPath).
    std::optional<std::vector<std::string>> path = std::nullopt;
    // The read-only tool runner the `run` wrapper calls; none uses runTool.
    std::optional<Runner> run = std::nullopt;
    std::function<std::optional<std::string>(int32_t pid)> executablePath = procPath;
    Date now;
    std::function<bool()> cancelled = [] { return false; };
  };

  explicit DoctorEnvironment(Options options);

  std::string home;  // the home folder examined, without a trailing "/"
  uint32_t uid = 0;
  std::vector<std::string> path;  // folders searched for programs, in order
  // The way to the user's files for this diagnosis or repair, shared by its copies and checks:
  // what leads onto a network or FUSE mount (a share that may never answer) is left alone, and a
  // share that failed once is asked nothing more.
  std::shared_ptr<const UserFiles> files;
  // Runs a read-only tool (a full path) and returns its standard output; none when it failed,
  // exited non-zero, timed out, printed more than 1 MiB, or the diagnosis was stopped (before
  // or during the run).
  Runner run;
  std::function<std::optional<std::string>(int32_t pid)> executablePath;
  Date now;
  // Runs a repair command: exit status and output (standard output and error).
  std::function<Execution(const std::string& tool, const std::vector<std::string>& args,
                          const std::optional<std::string>& cwd)>
      execute;
  // Moves a file or folder to the user's Trash; throws DoctorError with the system's text.
  std::function<void(const std::string& path)> trash;
  // Sends a signal; true when it was delivered.
  std::function<bool(int32_t pid, int signal)> signal;
  std::string backupRoot;  // defaultBackupRoot(home)
  std::string logFile;     // defaultLogFile(home)

  // The launchctl program, the stand-in for "/bin/launchctl" (launchctlTool()).
  std::string launchctl;
  // The machine's process list (every user's processes, each with its user and arguments); none
  // when it cannot be read. Stands in for `ps -axo pid=,ppid=,pcpu=,rss=,etime=,args=` and reads
  // the process table.
  std::function<std::optional<std::vector<ProcessRow>>()> processes;
  // One process as it is now; none when no process has that pid.
  std::function<std::optional<LiveProcess>(int32_t pid)> process;

  bool cancelled() const { return cancelled_(); }

  // `text` with a leading "~" (alone or before "/") replaced by the home folder, then every
  // "${NAME}" and "$NAME" of `vars` (and of HOME, always the home folder) replaced by its value.
  // "$NAME" counts only as a whole name ("$HOMEBREW_PREFIX" is not HOME followed by text);
  // unknown names stay as written.
  std::string expand(const std::string& text, const std::map<std::string, std::string>& vars) const;
  // The executable a shell would run for `name`: a name with "/" is checked as it is (relative
  // to the working folder), a bare name is searched in the absolute folders of `path` (so what is
  // found is a full path, which a repair runs as it is). None when there is no executable file;
  // a folder on a share that is not answered is passed over (`files`).
  std::optional<std::string> resolve(const std::string& name) const;
  // Whether resolve() could not tell that `name` is missing: a name with "/" that leads onto a
  // share that is not answered, or a bare name while a folder of `path` does. Such a program is
  // not said to be missing.
  bool unanswered(const std::string& name) const;

  // $PATH (empty and relative pieces dropped; for a home that is not the login's, none inside the login's
  // home unless also inside `home`), then the home folder's .local/bin, .cargo/bin, .bun/bin,
  // .npm-global/bin, .deno/bin and go/bin, then /opt/homebrew/bin, /usr/local/bin, /usr/bin,
  // /bin, /usr/sbin, /sbin; repeats dropped, first kept.
  static std::vector<std::string> defaultPath(const std::string& home);
  // Where the repairs of a home keep their backups and their log: "ostrel/Backups" in its data
  // folder and "ostrel/fix.log" in its state folder (~/.local/share/ostrel/Backups,
  // ~/.local/state/ostrel/fix.log; SystemPaths::base).
  static std::string defaultBackupRoot(const std::string& home);
  static std::string defaultLogFile(const std::string& home);
  static std::optional<std::string> procPath(int32_t pid);
  // The default repair runner: 120 s, 1 MiB, standard error captured; a time-out gives status -1
  // and "timed out" on a line of its own after the output.
  static Execution executeTool(const std::string& tool, const std::vector<std::string>& args,
                               const std::optional<std::string>& cwd);
  // The default read-only runner: 15 s, 1 MiB, standard error dropped; output only for a
  // complete run that exited 0.
  static std::optional<std::string> runTool(const std::string& tool, const std::vector<std::string>& args,
                                            const std::function<bool()>& cancelled);
  // The process table as process rows (every user's processes).
  static std::optional<std::vector<ProcessRow>> listProcesses();
  static std::optional<LiveProcess> liveProcess(int32_t pid);

 private:
  std::function<bool()> cancelled_;
};

}  // namespace ostrel
