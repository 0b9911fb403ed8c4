/*
 * Keeps one mutex-guarded list of file changes for the whole process, each as the digests before
 * and after. A file counts as unchanged when its present digest equals the one read or can be
 * reached from it through listed changes.
 */
#include "AgentDoctor/Actions/OwnEdits.h"

#include <deque>
#include <mutex>
#include <set>

namespace ostrel::OwnEdits {
namespace {

struct Change {
  std::string file;
  std::string before;
  std::string after;
};

constexpr std::size_t kept = 512;

std::mutex& guard() {
  static std::mutex mutex;
  return mutex;
}

std::deque<Change>& changes() {
  static std::deque<Change> list;
  return list;
}

}  // namespace

void record(const std::string& file, const std::string& before, const std::string& after) {
  const std::lock_guard lock(guard());
  auto& list = changes();
  list.push_back({file, before, after});
  while (list.size() > kept) list.pop_front();
}

bool unchangedButForUs(const std::string& file, const std::string& asRead, const std::string& now) {
  if (asRead == now) return true;
  const std::lock_guard lock(guard());
  // Every state our own changes lead to from the one the check read.
  std::set<std::string> reached{asRead};
  // Passes repeat until one adds nothing, because links may be listed out of order: with B->C
  // before A->B, the first pass from A reaches B, the second C.
  for (bool grew = true; grew;) {
    grew = false;
    for (const Change& change : changes()) {
      if (change.file == file && reached.contains(change.before) && reached.insert(change.after).second)
        grew = true;
    }
  }
  return reached.contains(now);
}

}  // namespace ostrel::OwnEdits
