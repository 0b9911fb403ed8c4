/*
 * Turns the outcome of a bounded file read into a reason for the scan's report, treating an absent
 * file as nothing to report.
 */
#include "CleanKit/Scanners/ScanContext.h"

#include "AgentCore/Files/FileContents.h"
#include "CleanKit/FileSystem/FS.h"

namespace ostrel {

std::optional<std::string> ScanContext::whyUnread(const SmallFile::Outcome& outcome,
                                                  const std::string& path) const {
  if (outcome.problem == SmallFile::Problem::missing) return std::nullopt;
  return FileContents::why(outcome, FS::tilde(path, options.home));
}

}  // namespace ostrel
