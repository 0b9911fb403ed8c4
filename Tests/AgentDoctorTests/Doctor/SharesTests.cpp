/*
 * Runs the whole diagnosis, and then single repairs, against a network share that accepts no
 * answerable request, and checks that neither hangs, asks the share anything or draws conclusions
 * about it. Each case builds a DoctorHome, makes one path lead onto the share, and runs the code
 * under a ten second limit. The body given to inHangingShare returns its failures as text, which
 * expectOutcome judges. Both tests repeat their table for two mount places, with a new home each
 * time.
 */
#include "AgentDoctor/Actions/ActionRunner.h"
#include "AgentDoctor/Doctor/AgentDoctor.h"

#include "Support/DoctorHome.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Every place a diagnosis reads, met on a share that does not answer: through a link into a share
// outside the home, and on the share mounted at ~/nas. The diagnosis ends, asks the share nothing,
// says once that the share was left out, and takes nothing on it for missing, deleted or broken.
struct Place {
  // Shown in the test's trace together with the share's name, so a failure says which place and
  // mount it belongs to.
  std::string name;
  // Makes the place lead onto `away` (a folder on the share) in the home; may change the
  // environment (the search path).
  std::function<void(testing::DoctorHome& home, const std::string& away, DoctorEnvironment& env)> lead;
};

// Creates the parent folders first, because create_symlink does not. It throws if something
// already exists at the link's path, so a place must be linked before anything is written there.
// Making the link does not look at the target, so the share is not asked.
void linkTo(const testing::DoctorHome& home, const std::string& relative, const std::string& target) {
  std::filesystem::create_directories(std::filesystem::path(home.path(relative)).parent_path());
  std::filesystem::create_symlink(target, home.path(relative));
}

std::vector<Place> places() {
  // The inner lambda holds its own copy of relative, since the parameter is gone by the time the
  // place is used.
  const auto linked = [](const std::string& relative) {
    return [relative](testing::DoctorHome& home, const std::string& away, DoctorEnvironment&) {
      linkTo(home, relative, away);
    };
  };
  return {
      {"~/.claude", linked(".claude")},
      {"~/.claude.json", linked(".claude.json")},
      {"~/.claude/plugins", [](testing::DoctorHome& home, const std::string& away, DoctorEnvironment&) {
         // Written first, which also creates .claude as a real folder. Only plugins inside it then
         // leads onto the share, and the settings naming an enabled plugin can be read.
         home.write(".claude/settings.json", R"({"enabledPlugins": {"fmt@tools": true}})");
         linkTo(home, ".claude/plugins", away);
       }},
      {"~/.codex", linked(".codex")},
      {"~/.cursor", linked(".cursor")},
      {"~/.gemini", linked(".gemini")},
      {"the launch agents' folder", linked("Library/LaunchAgents")},
      {"the crash reports' folder", linked("Library/Logs/DiagnosticReports")},
      {"a skill in the skills folder", linked(".claude/skills/review")},
      {"a skills folder", linked(".agents/skills")},
      {"a PATH entry", [](testing::DoctorHome& home, const std::string& away, DoctorEnvironment& env) {
         // The hook names its program without a path, so it has to be looked up along the search
         // path.
         home.write(".claude/settings.json",
                    R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "notify-tool"}]}]}})");
         // Put in front, so a lookup of notify-tool meets the share before any local folder.
         env.path.insert(env.path.begin(), away);
       }},
      {"a program named by its path", [](testing::DoctorHome& home, const std::string& away, DoctorEnvironment&) {
         // No link is made here: the raw strings are joined around the share's path, giving a
         // status line command of <away>/line.sh.
         home.write(".claude/settings.json", R"({"statusLine": {"type": "command", "command": ")" + away +
                                                 R"(/line.sh"}})");
       }},
      {"a project folder named in ~/.claude.json",
       [](testing::DoctorHome& home, const std::string& away, DoctorEnvironment&) {
         // The server's program is local and exists, so the project folder, used as a key in the
         // file, is the one thing on the share.
         home.program("server");
         home.write(".claude.json", R"({"projects": {")" + away + R"(": {"mcpServers": {"files": {"command": ")" +
                                        home.bin + R"(/server"}}}}})");
       }},
  };
}

TEST(AgentDoctorShares, NothingOnAShareThatDoesNotAnswerIsAskedOrJudged) {
  for (const Place& place : places()) {
    // Thirteen places times two mounts give 26 runs. Each needs its own home, as a link left by
    // one run would lead the next one astray.
    for (const std::size_t where : {0, 1}) {
      testing::DoctorHome home;
      const testing::SharePlace share = testing::sharePlaces(home.folder.mkdir("mnt/nas"), home.home).at(where);
      SCOPED_TRACE(place.name + " on " + share.name);
      testing::expectOutcome(testing::inHangingShare(share.point, testing::ShareKind::Silent,
                                                     [&](testing::HangingShare& mounted) -> std::string {
        // Taken before lead runs, because lead may change it: the PATH case adds its entry to this
        // copy.
        DoctorEnvironment env = home.environment();
        place.lead(home, mounted.path("agents"), env);
        DoctorReport report;
        // Returns an empty text when the diagnosis ended in time. Otherwise the body leaves at
        // once, as the report was not finished and must not be read.
        const std::string ended =
            mounted.endsWithin(std::chrono::seconds(10), [&] { report = AgentDoctor::run(env); });
        if (!ended.empty()) return ended;
        std::string failures;
        // Ending in time is not enough: a request that was sent and then given up would still show
        // here.
        if (!mounted.asked().empty()) failures += "the share was asked; ";
        int said = 0;
        for (const Finding& finding : report.findings) {
          const std::string& text = finding.message;
          if (text.find("on a network share that is not answered") != std::string::npos) {
            ++said;
            // Both mount points end in nas, so the finding has to name the share itself and not
            // merely the file that leads to it.
            if (finding.subject.find("nas") == std::string::npos)
              failures += "the share is named " + finding.subject + "; ";
          }
          // Words from the findings about missing or broken things. None may appear, since a share
          // that is silent says nothing about what is on it.
          for (const char* verdict : {"no longer exists", "does not exist", "broken symlink", "is missing",
                                      "not installed", "crashed"}) {
            if (text.find(verdict) != std::string::npos) failures += "judged: " + text + "; ";
          }
        }
        // Several checks may meet the same share in one run, so this catches repeated findings as
        // well as a share left out in silence.
        if (said != 1) failures += "the share was said " + std::to_string(said) + " times; ";
        return failures;
      }));
    }
  }
}

// A repair whose file has come to lead onto such a share since the check: the repair ends, asks
// the share nothing and changes nothing, saying why.
TEST(AgentDoctorShares, ARepairLeavesWhatLeadsOntoAShareAlone) {
  struct Repair {
    std::string name;
    std::string linked;  // what leads onto the share, below the home
    std::function<Step(const testing::DoctorHome& home)> step;
    bool saysShare = false;  // an edit says the share; a removal is refused by the guard's words
  };
  // Declared before the table because two of its lambdas hold it by reference and are called
  // later, in the loop.
  const std::string read(64, '0');
  // Five steps that change files, each with a different way to act on its path. In some the link
  // is the target itself, in others a folder above it: .claude/skills/review, for instance, lies
  // behind the link .claude/skills.
  const std::vector<Repair> repairs = {
      {"an edit of ~/.claude.json", ".claude.json",
       [&](const testing::DoctorHome& home) {
         return Step{Step::RemoveJSONKey{home.path(".claude.json"), {"mcpServers", "files"}, read}};
       },
       true},
      {"a launch agent's list made to restart on failure", "Library/LaunchAgents",
       [&](const testing::DoctorHome& home) {
         return Step{
             Step::KeepAliveOnFailure{home.path("Library/LaunchAgents/com.agent.plist"), "com.agent", read}};
       },
       true},
      {"a job's log emptied", "Library/Logs",
       [](const testing::DoctorHome& home) { return Step{Step::Truncate{home.path("Library/Logs/agent.log")}}; }},
      {"a skill's link removed", ".claude/skills",
       [](const testing::DoctorHome& home) { return Step{Step::Unlink{home.path(".claude/skills/review")}}; }},
      {"a skill moved to the Trash", ".agents/skills",
       [](const testing::DoctorHome& home) { return Step{Step::Trash{home.path(".agents/skills/review")}}; }},
  };
  for (const Repair& repair : repairs) {
    for (const std::size_t where : {0, 1}) {
      testing::DoctorHome home;
      const testing::SharePlace share = testing::sharePlaces(home.folder.mkdir("mnt/nas"), home.home).at(where);
      SCOPED_TRACE(repair.name + " on " + share.name);
      testing::expectOutcome(testing::inHangingShare(share.point, testing::ShareKind::Silent,
                                                     [&](testing::HangingShare& mounted) -> std::string {
        // The link is made before the step is performed, as if the path had moved onto the share
        // after the diagnosis offered the repair.
        linkTo(home, repair.linked, mounted.path("agents"));
        const DoctorEnvironment env = home.environment();
        ActionResult result;
        // The action is put together by hand with one step, so the runner meets the path without
        // any earlier diagnosis that could have left it out.
        const Action action{"item|fix|0", ActionKind::fix, "t", "s", {repair.step(home)}, false};
        const std::string ended =
            mounted.endsWithin(std::chrono::seconds(10), [&] { result = ActionRunner::perform(action, env); });
        if (!ended.empty()) return ended;
        std::string failures;
        if (!mounted.asked().empty()) failures += "the share was asked; ";
        // Giving up in time must count as a failed repair; a result of ok would tell the user that
        // the change was made.
        if (result.ok) failures += "the repair went ahead; ";
        if (!home.trashCan.moved().empty()) failures += "something went to the Trash; ";
        // The log may be empty, so its first line is read only when there is one. The wording is
        // compared just for the edits, whose saysShare is true.
        const std::string said = result.log.empty() ? "" : result.log.front();
        if (repair.saysShare && said.find("on a network share that is not answered") == std::string::npos)
          failures += "it said: " + said;
        return failures;
      }));
    }
  }
}

}  // namespace
}  // namespace ostrel
