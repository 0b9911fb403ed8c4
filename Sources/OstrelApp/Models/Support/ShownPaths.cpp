/*
 * Prepares paths for showing to the user: the clean log, the repair log, the backup folder and
 * network shares that were left out. All of them go through relativeToHome, so they are written
 * alike; the results are display text.
 */
#include "OstrelApp/Models/Support/ShownPaths.h"

#include "AgentDoctor/Environment/DoctorEnvironment.h"
#include "AgentDoctor/Text/Strings.h"
#include "CleanKit/Removal/Cleaner.h"
#include "OstrelL10n/L10n.h"

namespace ostrel::ShownPaths {
namespace {

// home is taken by value because its trailing slashes are stripped here: "/home/a//" becomes
// "/home/a", while a bare "/" is kept.
std::string relativeToHome(const std::string& path, std::string home) {
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return Strings::display(path, home);
}

}  // namespace

std::string cleanLog(const std::string& home) {
  return relativeToHome(Cleaner::logURL(home), home);
}

std::string repairLog(const std::string& home) {
  return relativeToHome(DoctorEnvironment::defaultLogFile(home), home);
}

std::string backups(const std::string& home) {
  return relativeToHome(DoctorEnvironment::defaultBackupRoot(home), home);
}

std::vector<std::string> sharesLeftOut(const std::vector<std::string>& points, const std::string& home) {
  std::vector<std::string> sentences;
  // One sentence per point, in the given order; no points give an empty list.
  for (const std::string& point : points) {
    sentences.push_back(
        tr("%1$@ is on a network share that is not answered; it is left alone", relativeToHome(point, home)));
  }
  return sentences;
}

}  // namespace ostrel::ShownPaths
