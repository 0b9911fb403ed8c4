/*
 * Turns the session groups gathered by the scanners into at most one cleanup item each. Every
 * session of a group is judged in use, removable or kept; the removable ones supply the item's
 * paths, size, parts and date, while the others appear only in its note. A group with nothing
 * removable gives no item. The scan's context supplies the clock, the age limit, the live sessions
 * and the folders where agents work.
 */
#include "CleanKit/Scanners/AISessions.h"

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Scanners/Folders.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>

namespace ostrel::AISessions {
namespace {

enum class Fate { inUse, removable, kept };

std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
  std::string text;
  for (const std::string& piece : texts) text += (text.empty() ? "" : separator) + piece;
  return text;
}

// The keep text of the kept sessions: their count, with their size when all were measured, and
// how many of them are in use.
std::string keepText(const std::vector<const SessionFile*>& kept, size_t inUse) {
  // items() measures only removable sessions, so a kept one has a size only if its scanner
  // supplied it. A single unsized session drops the size from the text, which would otherwise
  // understate the total.
  const bool measured =
      std::none_of(kept.begin(), kept.end(), [](const SessionFile* s) { return s->needsSize; });
  // The count includes the sessions in use: three kept, one of them busy, reads "keeping 3 recent
  // sessions, 1 in use".
  const auto count = static_cast<long long>(kept.size());
  const std::string busy = std::to_string(inUse);
  if (!measured) {
    if (inUse == 0) return trCount(count, "keeping %1$@ recent session", "keeping %1$@ recent sessions");
    return trCount(count, "keeping %1$@ recent session, %2$@ in use",
                   "keeping %1$@ recent sessions, %2$@ in use", {busy});
  }
  std::int64_t bytes = 0;
  for (const SessionFile* session : kept) bytes += session->size.bytes;
  const std::string size = ByteFormat::string(bytes);
  if (inUse == 0) {
    return trCount(count, "keeping %1$@ recent session (%2$@)", "keeping %1$@ recent sessions (%2$@)",
                   {size});
  }
  return trCount(count, "keeping %1$@ recent session (%2$@), %3$@ in use",
                 "keeping %1$@ recent sessions (%2$@), %3$@ in use", {size, busy});
}

}  // namespace

std::vector<CleanItem> items(const std::string& tool, const std::string& idPrefix,
                             const std::vector<SessionGroup>& groups, const ScanContext& ctx,
                             const std::function<TreeSize(const std::vector<std::string>&)>& measure) {
  const auto measured =
      measure ? measure : [](const std::vector<std::string>& paths) { return FS::size(paths, false); };
  const Date busy = ctx.now - std::chrono::seconds(7200);
  const Date stale = ctx.now - std::chrono::duration<double>(ctx.options.olderThanDays * 86'400.0);
  const std::string& home = ctx.options.home;
  std::vector<CleanItem> made;
  for (const SessionGroup& original : groups) {
    if (ScanCancellation::currentIsCancelled()) return made;
    // A copy, because sizes are written into the sessions below and the caller's groups are const.
    // The pointer vectors point into it, so group.sessions must not grow or shrink while they are
    // used.
    SessionGroup group = original;
    const bool gone = group.cwd && Folders::gone(*group.cwd);
    const bool agentHere = group.cwd && ctx.agentDirs.contains(*group.cwd);
    std::optional<Date> newest;
    for (const SessionFile& session : group.sessions) {
      if (!newest || session.modified > *newest) newest = session.modified;
    }

    std::vector<SessionFile*> removable;
    std::vector<const SessionFile*> kept;
    size_t inUse = 0;
    for (SessionFile& session : group.sessions) {
      Fate fate = Fate::kept;
      // In use is decided first, so a session changed an hour ago stays even when its folder is
      // gone. Sessions sharing the newest date all count as the newest.
      if (session.modified > busy || (agentHere && session.modified == *newest) ||
          ctx.liveClaudeSessions.contains(session.id)) {
        fate = Fate::inUse;
      } else if (session.modified < stale || gone) {
        fate = Fate::removable;
      }
      if (fate == Fate::removable) {
        removable.push_back(&session);
      } else {
        kept.push_back(&session);
        if (fate == Fate::inUse) ++inUse;
      }
    }
    if (removable.empty()) continue;

    TreeSize total;
    for (SessionFile* session : removable) {
      if (session->needsSize) {
        // Returning here drops the group in progress, so no item carries a partial size.
        if (ScanCancellation::currentIsCancelled()) return made;
        session->size = measured(session->paths);
        session->needsSize = false;
      }
      total = total + session->size;
    }

    std::string location = group.cwd ? FS::tilde(*group.cwd, home) : group.label;
    if (gone) location += " · " + tr("project folder deleted");

    std::vector<SessionFile*> newestFirst = removable;
    // Stable, so sessions of equal date keep their group order. The parts follow this order, while
    // item.paths keeps the group's.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const SessionFile* a, const SessionFile* b) { return a->modified > b->modified; });
    std::vector<std::string> notes;
    if (!kept.empty()) notes.push_back(keepText(kept, inUse));
    std::optional<std::string> latest;
    // An untitled session gives way to the next newest one with a title; the group's own titles
    // serve only when none has one.
    for (const SessionFile* session : newestFirst) {
      if (session->title && !session->title->empty()) {
        latest = session->title;
        break;
      }
    }
    if (!latest && !group.titles.empty()) latest = group.titles.front();
    if (latest) notes.push_back(tr("latest: “%1$@”", characters(*latest, 60)));

    std::string key = group.label;
    if (group.cwd) {
      // With home "/Users/me", "/Users/me/work/app" gives "work/app", while "/Users/me2/app" keeps
      // its whole path because the slash is part of the test.
      key = group.cwd->starts_with(home + "/") ? group.cwd->substr(home.size() + 1) : *group.cwd;
    } else if (group.idKey) {
      key = *group.idKey;
    }

    CleanItem item;
    // Folders "a/b" and "a-b" share a slug, so ids can coincide here; claudeCode tells such items
    // apart afterwards by their detail.
    item.id = idPrefix + "/" + slug(key);
    item.category = CleanCategory::aiSessions;
    item.title = tool + " · " + group.label + " · " +
                 trCount(static_cast<long long>(removable.size()), "%1$@ session", "%1$@ sessions");
    item.detail = location;
    item.safety = Safety::review;
    item.bytes = total.bytes;
    item.files = total.files;
    std::vector<CleanPart> parts;
    for (const SessionFile* session : newestFirst) {
      if (!item.lastUsed || session->modified > *item.lastUsed) item.lastUsed = session->modified;
      const std::string title =
          session->title ? characters(*session->title, 80) : PathText::lastComponent(session->id);
      parts.push_back(CleanPart{session->id, title, session->size.bytes, session->modified, session->paths});
    }
    for (const SessionFile* session : removable) {
      item.paths.insert(item.paths.end(), session->paths.begin(), session->paths.end());
    }
    if (!notes.empty()) item.note = joined(notes, tr("; "));
    item.parts = std::move(parts);
    made.push_back(std::move(item));
  }
  return made;
}

std::string label(const std::optional<std::string>& cwd, const std::string& fallback) {
  if (!cwd || cwd->empty()) return fallback;
  const std::string last = PathText::lastComponent(*cwd);
  // The slash after "tmp" is part of the test: "/tmp/a/b" becomes "temp: b", but "/tmp" itself is
  // not marked as temporary.
  if (cwd->starts_with("/private/tmp/") || cwd->starts_with("/tmp/")) return tr("temp: %1$@", last);
  // A path without a last component stands for itself, so the label is not blank.
  return last.empty() ? *cwd : last;
}

}  // namespace ostrel::AISessions
