#pragma once

#include "AgentCore/Processes/AgentProcess.h"
#include "AgentCore/Processes/ProcessDetails.h"
#include "AgentCore/Processes/ProcessIdentity.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Time/Date.h"
#include "CleanKit/Browser/BrowserSession.h"
#include "CleanKit/Pulse/MachineFigures.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// One reading of why the machine may be slow: load against the cores, thermal state, memory
// pressure, swap, free disk of the home volume and the few programs that use the most CPU or
// memory. A plain value; the sentences derived from it are computed on each call, in the current
// language.
//
// Units: CPU in percent of one core (100 per fully busy core, summed over a program's processes),
// memory in KiB where a name ends in KB, swap in MiB where it ends in MB, disk in bytes, times in
// seconds.
struct MachinePulse {
  enum class Memory { normal, warning, critical };
  enum class Thermal { nominal, fair, serious, critical };
  enum class Verdict { hot, disk, overloaded, memory, busy, ok };

  // One process of a program.
  struct Part {
    std::int32_t pid = 0;
    std::string role;  // "GPU", "renderer", "extension", "network", "utility", "helper" or "main"
    std::int64_t memoryKB = 0;
    std::optional<std::int64_t> residentKB = std::nullopt;
    double cpu = 0;
    std::optional<double> uptime = std::nullopt;
    bool operator==(const Part&) const = default;
  };

  // Restart advice for a program.
  struct Advice {
    std::string kind;  // "restart"
    std::string text;  // in the current language
    std::int64_t freesKB = 0;
    std::optional<BrowserSession::Windows> windows = std::nullopt;
    bool operator==(const Advice&) const = default;
  };

  // The step suggested for a reading.
  struct NextStep {
    std::string kind;  // "freeDisk", "pauseWork", "inspectBrowser" or "reviewApp"
    std::optional<std::string> program = std::nullopt;
    std::string text;
    bool operator==(const NextStep&) const = default;
  };

  // One program: the processes of one application bundle, or of one command in one folder.
  // `id` identifies it in lists and in the quit and restart flows.
  struct Hog {
    std::string id;  // the application folder, or "cmd:" + program name + "|" + working folder
    std::string name;
    double cpu = 0;
    std::int64_t memoryKB = 0;
    std::vector<std::int32_t> pids;
    std::optional<std::string> app = std::nullopt;      // Workspace::applicationOf's folder
    bool quittable = false;                             // every process may be quit from the app
    std::optional<std::string> project = std::nullopt;  // working folder, home shown as "~"
    std::optional<std::string> owner = std::nullopt;    // the agent or app that started it
    std::optional<std::int64_t> residentKB = std::nullopt;
    std::optional<double> uptime = std::nullopt;             // of its longest-running process
    std::optional<std::int64_t> pagesOpened = std::nullopt;  // highest renderer client number
    std::optional<std::vector<Part>> parts = std::nullopt;   // up to four, largest first
    std::optional<Advice> advice = std::nullopt;
    std::optional<std::vector<ProcessIdentity>> processIdentities = std::nullopt;
    std::optional<ProcessIdentity> applicationIdentity = std::nullopt;
    // The arguments the main process (applicationIdentity) was started with, after its program,
    // read with its identity: a restart starts the application with them again. Never encoded
    // (arguments may hold a secret, and readings are recorded).
    std::optional<std::vector<std::string>> applicationArguments = std::nullopt;
    // The application folder as the file system names it, byte for byte, read with the main
    // process: `app` is shown text, repaired where the name is no valid UTF-8. Never encoded.
    std::optional<std::string> applicationFolder = std::nullopt;
    bool operator==(const Hog&) const = default;
  };

  // One process as the grouping receives it. Not encoded.
  struct Candidate {
    std::int32_t pid = 0;
    std::uint32_t uid = 0;
    std::string name;
    double cpu = 0;
    // Its footprint (ProcessTable::footprintKB), as every list of programs counts a process: the
    // memory charged to it alone. Its resident size would count the libraries and the shared
    // memory it maps, which every other process mapping them counts again; summed over a
    // browser's processes that is three or four times what they hold.
    std::int64_t memoryKB = 0;
    ProcessDetails details;
    std::optional<std::string> owner = std::nullopt;
    std::optional<std::int64_t> residentKB = std::nullopt;
    std::optional<double> uptime = std::nullopt;
    bool operator==(const Candidate&) const = default;
  };

  double load1 = 0;
  double load5 = 0;
  std::int64_t cores = 0;
  Thermal thermal = Thermal::nominal;
  Memory memory = Memory::normal;
  std::int64_t swapUsedMB = 0;
  std::int64_t swapTotalMB = 0;
  std::vector<Hog> hogs;  // in the order the grouping produced
  // What the processes of other accounts (the system's among them) used since the previous
  // reading, in percent of one core: `hogs` holds only the user's own programs. Absent where it was
  // not measured (a one-shot reading).
  std::optional<double> othersCPU = std::nullopt;
  Date sampled;
  std::optional<std::int64_t> diskFreeBytes = std::nullopt;       // the home volume's available capacity
  std::optional<std::int64_t> diskAvailableBytes = std::nullopt;  // its capacity for important use

  bool operator==(const MachinePulse&) const = default;

  // ---- Reading ------------------------------------------------------------------------------

  // The kernel's pressure value mapped: below 2 normal, 2 and 3 warning, 4 and above critical; a
  // value that cannot be read counts as 0 (normal).
  static Memory memoryLevel(const MachineFigures& figures = {});
  static Memory memoryLevel(std::int32_t raw);

  // Reads the machine-wide figures now around `hogs`, kept in their order. Under normal memory
  // pressure every program loses its advice (restart advice is given only under pressure). A
  // figure that cannot be read takes its neutral value: loads 0, memory normal, swap 0, thermal
  // nominal, disk fields absent. Never fails; never call it on the UI thread.
  static MachinePulse measure(std::vector<Hog> hogs, const MachineFigures& figures = {});

  // One-shot reading. With a process table: its processes (their CPU figures as the table gives
  // them) grouped with a limit of 4, the two largest by memory added as `listsLargest` says,
  // without identities or owners. Without one: a fresh sampler's first reading, which waits 0.4 s.
  static MachinePulse sample(const std::optional<ProcessTable>& processes = std::nullopt,
                             const MachineFigures& figures = {});

  // ---- Grouping -----------------------------------------------------------------------------

  // The smallest program the memory page lists; what the pulse may name for its memory is at least
  // as large, unless every program is smaller.
  static constexpr std::int64_t smallestListedKB = 51'200;
  // The least CPU of a program a limited list keeps.
  static constexpr double busiestPercent = 5.0;

  // Whether a limited list also holds the two largest programs by memory: in the readings whose
  // sentences name the program that uses the most memory, under memory pressure or with 4 GiB of
  // swap or more in use.
  static bool listsLargest(Memory level, std::int64_t swapUsedMB);

  // Programs whose command line names the real program (and any name starting with "python").
  static const std::set<std::string, std::less<>>& interpreters();

  // Processes into programs. CPU is taken as the candidates carry it: the share since the previous
  // reading from a sampler, the process table's lifetime average from `group(processes)` (0 when
  // the table did not measure it). Every candidate counts with its program, so a program's figures
  // are the same in a limited list as in the whole one. With a `limit`, the `limit` busiest
  // programs at 5 % CPU or more are kept and, with `byMemory`, the two largest by memory are added
  // when not yet listed; without one every program comes back, busiest first. `me` is the calling
  // app's own pid (never quittable). A process of an application (Workspace::applicationOf) joins
  // the program of that application's folder and gives it its name; any other joins the program
  // of its command and working folder. Reads the home folder and the current user id; never fails.
  static std::vector<Hog> group(const std::vector<Candidate>& candidates, bool byMemory, std::int32_t me,
                                std::optional<int> limit);
  // The table's entries as candidates: memory their footprint, no owner, an uptime only when
  // above 0.
  static std::vector<Hog> group(const std::vector<AgentProcess>& processes, bool byMemory, std::int32_t me,
                                std::optional<int> limit);
  static Candidate candidate(const AgentProcess& process);
  // The processes whose working folder the grouping needs to find the programs of at least
  // `smallestKB` or of `busiest` % CPU: those of a program that is not an application's and whose
  // processes, in any folders, hold that much or use that much together. A program below both is
  // below them in every folder, and an application's processes join by their executable, so the
  // other processes' folders change no such program. Their folders need not be read.
  static std::set<std::int32_t> needingFolders(const std::vector<Candidate>& candidates, std::int64_t smallestKB,
                                               double busiest);
  static std::set<std::int32_t> needingFolders(const std::vector<AgentProcess>& processes, std::int64_t smallestKB);

  // A process's program name: its first argument's (else its executable's) last component; for an
  // interpreter the script, package or module it runs ("node /p/node_modules/.bin/vite" → "vite",
  // "python3 -m pytest" → "pytest"). Arguments a browser helper rewrote into one text are read
  // word by word (BrowserInstall::rewrittenWords), so the helper is named by its program.
  static std::string programName(const ProcessDetails& details, std::string_view fallback);
  // The path with the home folder written "~".
  static std::string tilde(std::string_view path);
  // The first "--renderer-client-id=<n>" argument whose rest is a decimal integer. Here and in
  // `role`, a command line that a browser helper rewrote into one text is read word by word
  // (BrowserInstall::rewrittenWords).
  static std::optional<std::int64_t> rendererID(const std::vector<std::string>& arguments);
  // The role of a browser process from its "--type=" argument.
  static std::string role(const std::vector<std::string>& arguments);
  // The role for display, in the current language ("renderer" → "page").
  static std::string roleName(std::string_view role);

  // ---- Verdict and advice -------------------------------------------------------------------

  static constexpr std::int64_t diskCriticalBytes = 2'000'000'000;
  static constexpr std::int64_t diskLowBytes = 5'000'000'000;

  double busy() const;  // load1 over the cores (at least 1)
  Verdict verdict() const;
  std::string verdictText() const;
  std::optional<std::string> culpritText() const;  // nothing when nothing stands out
  std::optional<NextStep> nextStep() const;
  std::optional<std::string> diskText() const;      // the low-disk sentence
  std::optional<std::string> swapDiskText() const;  // the disk space swap files take

  // Restart advice for an application that has run 12 hours or more and holds 2 GiB or more
  // (below 6 GiB, at least twice what it keeps resident). Reads the browsers' settings under the
  // home folder. Nothing otherwise.
  static std::optional<Advice> advice(const Hog& hog);
  static std::string restartNote(BrowserSession::Windows windows);
  // Two sentences joined by a blank, without one after "。"; an empty first gives the second.
  static std::string sentences(std::string_view first, std::string_view second);
  static std::string memoryName(Memory level);    // "normal", "tight", "running out"
  static std::string thermalName(Thermal state);  // "normal", "warm", "hot, slowing down", ...
};

std::string_view rawValue(MachinePulse::Memory level);
std::string_view rawValue(MachinePulse::Thermal state);
std::string_view rawValue(MachinePulse::Verdict verdict);

// JSON: the field names as keys; absent optionals are left out and may be missing when read;
// enumerations as their case names; `sampled` as seconds since 1970. Decoding throws CleanKitError
// on a missing required field or a value of the wrong kind. Candidates are not encoded.
void to_json(nlohmann::json& json, MachinePulse::Memory level);
void from_json(const nlohmann::json& json, MachinePulse::Memory& level);
void to_json(nlohmann::json& json, MachinePulse::Thermal state);
void from_json(const nlohmann::json& json, MachinePulse::Thermal& state);
void to_json(nlohmann::json& json, MachinePulse::Verdict verdict);
void from_json(const nlohmann::json& json, MachinePulse::Verdict& verdict);
void to_json(nlohmann::json& json, const MachinePulse::Part& part);
void from_json(const nlohmann::json& json, MachinePulse::Part& part);
void to_json(nlohmann::json& json, const MachinePulse::Advice& advice);
void from_json(const nlohmann::json& json, MachinePulse::Advice& advice);
void to_json(nlohmann::json& json, const MachinePulse::NextStep& step);
void from_json(const nlohmann::json& json, MachinePulse::NextStep& step);
void to_json(nlohmann::json& json, const MachinePulse::Hog& hog);
void from_json(const nlohmann::json& json, MachinePulse::Hog& hog);
void to_json(nlohmann::json& json, const MachinePulse& pulse);
void from_json(const nlohmann::json& json, MachinePulse& pulse);

}  // namespace ostrel
