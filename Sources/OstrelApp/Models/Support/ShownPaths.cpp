#include "OstrelApp/Models/Support/ShownPaths.h"

#include "AgentDoctor/Environment/DoctorEnvironment.h"
#include "AgentDoctor/Text/Strings.h"
#include "CleanKit/Removal/Cleaner.h"

namespace ostrel::ShownPaths {
namespace {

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

}  // namespace ostrel::ShownPaths
