/*
 * Turns a disk-space summary into JSON, keeps it in a cache file and hands it back while it is
 * still usable. Saving and reading share the same gates: a cancelled or badly formed record is
 * refused, and so is one measured before the time held in a marker file beside the cache.
 * Invalidation writes that marker first and then removes the record, so the marker outlives the
 * record and also stops a late save of older figures. A record made in another language can be
 * re-worded on reading, by tracing its fixed texts back to their English keys through the tables
 * here; one text that cannot be traced rejects the whole record.
 */
#include "CleanKit/Space/SpaceOverview.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Space/ReferenceDate.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Stored with a record when it is re-worded and compared with the record's language when it is
// read, so both sides must use this same form.
std::string languageCode() {
  return std::string(rawValue(L10n::current()));
}

// The suffix is appended to the whole file name, not put in place of the extension:
// space-overview.json gives space-overview.json.invalidated in the same folder.
fs::path markerOf(const fs::path& cacheFile) {
  fs::path marker = cacheFile;
  marker += ".invalidated";
  return marker;
}

// Whether the cache's file or its marker may be asked: not when it leads onto a network or FUSE
// share (~/.cache a link to a NAS), whose server may never answer; the record is then neither
// read nor written, and the marker taken as absent.
bool mayAskOverviewFile(const fs::path& file) {
  return UserFiles::ofRun(SystemPaths::home().string()).mayAsk(file.native());
}

// The titles, notes and actions of fixed top-level rows (English, as the code words them). A row
// whose texts differ between the other desktop's layout and Linux, or whose measurement chooses
// between texts, lists each of them.
using Texts = std::map<std::string, std::vector<std::string>>;

// Keyed by the id of a top-level row. An id missing here makes localizedForCurrentLanguage give up
// on the whole record, so a new top-level row needs its title listed. No title has a placeholder,
// so a row with one title takes the current wording whatever it held, while a row with two must
// match one of them.
const Texts& fixedTitles() {
  static const Texts titles = {
      {"apps", {"Applications"}},
      {"app-data",
       {"App data (Application Support, Containers)",
        "App data (~/.config, ~/.local/share, ~/.var/app, ~/snap)"}},
      {"projects", {"Projects and source folders"}},
      {"caches", {"Caches"}},
      {"developer", {otherDesktopOnly("Xcode and simulators")}},
      {"trash", {"Trash"}},
      {"temp", {"Temporary files"}},
      {"homebrew", {"Homebrew"}},
      {"simulator-runtimes", {"Simulator runtimes"}},
      {"swap", {"Swap (memory moved to disk)"}},
      {"other", {"Not attributed to a folder"}},
      {"home-tools", {"Tool and agent folders in your home (~/.codex, ~/.cache …)"}},
      {"home-other", {"Other folders in your home"}},
      {"documents", {"Documents, Desktop and media"}},
      {"downloads", {"Downloads"}},
      {"library-other", {"Other Library folders (Mail, Messages, …)"}},
      {"apple-assets",
       {otherDesktopOnly(
           "Apple downloads (Siri, dictation, translation, Xcode and Apple Intelligence models)")}},
      {"system-data",
       {"System-wide data (/Library, /private/var, other users)",
        "System-wide data (/var, /etc, /opt, other users)"}},
      {"macos", {"macOS (system volumes)"}},
      {"volumes", {"Other volumes on this disk"}},
      {"system", {"Operating system and programs (/usr)"}},
      {"logs", {"System logs and the journal (/var/log)"}},
      {"system-caches", {"System caches and downloaded packages (/var/cache)"}},
      {"flatpak", {"Flatpak apps and runtimes"}},
      {"snap", {"Snap packages (/var/lib/snapd)"}},
  };
  return titles;
}

// A row missing here keeps its note as it was stored. Where several texts are listed, a stored
// note that matches none of them rejects the record, so an added or changed wording belongs in
// this list too.
const Texts& fixedNotes() {
  static const Texts notes = {
      {"projects",
       {"source files and build output together; scan build artifacts to find what can be regenerated"}},
      {"temp", {"the system clears most of this itself; agents and build tools leave the rest"}},
      {"simulator-runtimes",
       {otherDesktopOnly("separate disk images; remove unused ones with xcrun simctl runtime delete")}},
      // The swap volume's own note, and the one of a swap measured from the kernel's counters.
      {"swap",
       {"swap files and the sleep image; swap grows when memory runs short and shrinks after a restart",
        "the swap partitions and files set up on this system; memory moves there when it runs short, and "
        "deleting files does not make it smaller"}},
      {"app-data",
       {"chat history, app databases and caches; clear them inside each app, or remove what an uninstalled "
        "app "
        "left behind"}},
      {"home-tools", {"AI agent sessions, toolchains and package caches; ostrel clean ai lists what can go"}},
      {"apple-assets",
       {otherDesktopOnly("macOS downloads these when a feature needs them; turning the feature off in System "
                         "Settings removes them")}},
      {"system-data",
       {"shared by every user; installers, system databases and logs live here",
        "shared by every user; system settings, services' data and other users' folders live here"}},
      {"system",
       {"programs and libraries the package manager installed; uninstall what you no longer use with it"}},
      {"logs",
       {"the system's logs and the systemd journal (/var/log/journal); the journal can be trimmed to a size "
        "of your choosing"}},
      {"system-caches",
       {"packages the package manager downloaded and the system's caches; they are fetched or rebuilt again "
        "when needed"}},
      {"flatpak",
       {"apps installed with Flatpak and the runtimes they share; runtimes no app uses any more can go"}},
      {"snap", {"installed snaps and the older revisions snap keeps of each"}},
      {"macos", {"the sealed system, its boot files and recovery; macOS manages these"}},
      {"volumes", {"volumes added in Disk Utility; they share this disk's free space"}},
      {"other",
       {"APFS metadata and folders only macOS can read (Spotlight index, file versions); not measured one by "
        "one",
        otherDesktopOnly("%1$@ local snapshot, APFS metadata and folders only macOS can read; Time Machine "
                         "snapshots go away on their own as space is needed"),
        otherDesktopOnly("%1$@ local snapshots, APFS metadata and folders only macOS can read; Time Machine "
                         "snapshots go away on their own as space is needed")}},
  };
  return notes;
}

// Each row has one text without a placeholder, so a stored action for these ids is replaced by the
// current wording and cannot fail to match. Other ids keep the action they had.
const Texts& fixedActions() {
  static const Texts actions = {
      {"trash", {"Empty the Trash in Finder"}},
      {"macos", {"cannot be removed"}},
      {"swap", {"close idle apps and agent sessions, or restart"}},
  };
  return actions;
}

// `text` as `key` worded in `from` would give it, with the argument the key's one placeholder
// ("%1$@") took; nothing when it is not.
std::optional<std::vector<std::string>> wordedAs(const std::string& text, const std::string& key,
                                                 Language from) {
  const std::string pattern = L10n::textIn(from, key);
  if (key.find("%1$@") == std::string::npos) {
    // An empty list means a match without an argument, which the caller must tell apart from no
    // match at all. The bare key is accepted as well, for a text that was stored untranslated.
    if (text == pattern || text == key) return std::vector<std::string>{};
    return std::nullopt;
  }
  // The pattern with the argument marked, "%%" made "%" as filling it does.
  const std::string_view marker = "\x01";
  const std::array<std::string_view, 1> marked{marker};
  const std::string filled = detail::formatPositional(pattern, marked);
  const std::size_t at = filled.find(marker);
  // The marker must appear exactly once. A translation that drops or repeats the placeholder gives
  // no single place to cut the argument from, so it counts as no match.
  if (at == std::string::npos || filled.find(marker, at + 1) != std::string::npos) return std::nullopt;
  const std::string_view prefix = std::string_view(filled).substr(0, at);
  const std::string_view suffix = std::string_view(filled).substr(at + 1);
  // The text must be longer than both ends together: the argument has at least one character, and
  // prefix and suffix cannot overlap in a short text. With the pattern "%1$@ local snapshots, …"
  // the prefix is empty, and a text starting "3 local snapshots, …" yields "3".
  if (text.size() <= prefix.size() + suffix.size() || !text.starts_with(prefix) || !text.ends_with(suffix))
    return std::nullopt;
  return std::vector<std::string>{text.substr(prefix.size(), text.size() - prefix.size() - suffix.size())};
}

// A fixed row's note or action re-worded into the language in force: the one of `keys` it was
// worded from (in `from`, or as the key itself), with the same argument. A row with one text
// takes it whatever it held; nothing when the text is none of several. A counted text lists its
// singular form right before its plural: worded in a language without plural forms, a text reads
// as both, and its count picks the form as trCount does.
std::optional<std::string> reworded(const std::string& text, const std::vector<std::string>& keys,
                                    Language from) {
  // The first key that matches decides, so the order of the list matters wherever two keys read
  // the same in the stored language.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto arguments = wordedAs(text, keys[i], from);
    if (!arguments) continue;
    if (arguments->empty()) return tr(keys[i]);
    // Singular and plural gave the same argument, so the wording alone cannot tell them apart and
    // the count decides: "3" moves on to the plural key, "1" stays with the singular. When the
    // stored language does tell them apart, just one of the two matches and this test fails.
    if (i + 1 < keys.size() && wordedAs(text, keys[i + 1], from) == arguments && arguments->front() != "1")
      return tr(keys[i + 1], arguments->front());
    return tr(keys[i], arguments->front());
  }
  // A lone text with a placeholder is left out, because no argument was recovered to fill it.
  if (keys.size() == 1 && keys.front().find("%1$@") == std::string::npos) return tr(keys.front());
  return std::nullopt;
}

// Rows in order: none unfinished, none negative, no id twice among siblings, children alike.
bool validEntries(const std::vector<SpaceOverview::Entry>& entries) {
  // The set is made anew for each list, so an id may recur at another level or under another
  // parent, just not among siblings.
  std::set<std::string> ids;
  for (const SpaceOverview::Entry& entry : entries) {
    // An unset complete passes; an explicit false is what rejects the row. One bad row at any
    // depth rejects the whole list, and an empty list is valid.
    if (entry.complete == false || entry.bytes < 0 || !ids.insert(entry.id).second) return false;
    if (!validEntries(entry.children)) return false;
  }
  return true;
}

// The marker's text: the shortest decimal that reads back to the same number, with a fraction.
std::string markerText(Date now) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970(now), std::chars_format::fixed);
  // Whole seconds print without a point in this format, so 1700000000 becomes "1700000000.0",
  // while 1700000000.25 stays as it is.
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// An unset value leaves its key out rather than writing null, which is how from_json finds the
// field unset again.
template <class T>
void put(nlohmann::json& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}

}  // namespace

// Children go through this same function by way of the JSON library, so the nesting of the rows is
// kept to any depth.
void to_json(nlohmann::json& json, const SpaceOverview::Entry& entry) {
  json = nlohmann::json{
      {"id", entry.id}, {"title", entry.title}, {"bytes", entry.bytes}, {"children", entry.children}};
  put(json, "path", entry.path);
  put(json, "note", entry.note);
  put(json, "complete", entry.complete);
  put(json, "measuredLocations", entry.measuredLocations);
  put(json, "totalLocations", entry.totalLocations);
  put(json, "action", entry.action);
}

void from_json(const nlohmann::json& json, SpaceOverview::Entry& entry) {
  using namespace JsonRead;
  // Cleared first, so optional fields missing from the JSON cannot keep values from an earlier use
  // of the object.
  entry = {};
  entry.id = string(required(json, "id"), "id");
  entry.title = string(required(json, "title"), "title");
  entry.bytes = int64(required(json, "bytes"), "bytes");
  const nlohmann::json& children = required(json, "children");
  if (!children.is_array()) throw CleanKitError("children is not a list");
  entry.children = children.get<std::vector<SpaceOverview::Entry>>();
  if (const auto* value = optional(json, "path")) entry.path = string(*value, "path");
  if (const auto* value = optional(json, "note")) entry.note = string(*value, "note");
  if (const auto* value = optional(json, "complete")) entry.complete = boolean(*value, "complete");
  if (const auto* value = optional(json, "measuredLocations"))
    entry.measuredLocations = int64(*value, "measuredLocations");
  if (const auto* value = optional(json, "totalLocations"))
    entry.totalLocations = int64(*value, "totalLocations");
  if (const auto* value = optional(json, "action")) entry.action = string(*value, "action");
}

void to_json(nlohmann::json& json, const SpaceOverview& overview) {
  json = nlohmann::json{{"capacity", overview.capacity},
                        {"free", overview.free},
                        {"used", overview.used},
                        {"purgeable", overview.purgeable},
                        {"entries", overview.entries},
                        {"duration", overview.duration}};
  put(json, "cancelled", overview.cancelled);
  // Written in seconds since 2001, unlike the marker file, which holds seconds since 1970:
  // 1700000000 is stored here as 721692800. The two numbers must not be compared without
  // converting one of them.
  if (overview.measuredAt) json["measuredAt"] = ReferenceDate::seconds(*overview.measuredAt);
  put(json, "language", overview.language);
  put(json, "unreadable", overview.unreadable);
  put(json, "overcounted", overview.overcounted);
}

void from_json(const nlohmann::json& json, SpaceOverview& overview) {
  using namespace JsonRead;
  overview = {};
  overview.capacity = int64(required(json, "capacity"), "capacity");
  overview.free = int64(required(json, "free"), "free");
  // Stands in when the record has no used value: capacity 500 and free 200 give 300. A stored
  // value replaces it on the next line and may differ from that difference.
  overview.used = overview.capacity - overview.free;
  if (const auto* value = optional(json, "used")) overview.used = int64(*value, "used");
  overview.purgeable = int64(required(json, "purgeable"), "purgeable");
  const nlohmann::json& entries = required(json, "entries");
  if (!entries.is_array()) throw CleanKitError("entries is not a list");
  overview.entries = entries.get<std::vector<SpaceOverview::Entry>>();
  overview.duration = number(required(json, "duration"), "duration");
  if (const auto* value = optional(json, "cancelled")) overview.cancelled = boolean(*value, "cancelled");
  if (const auto* value = optional(json, "measuredAt"))
    overview.measuredAt = ReferenceDate::date(number(*value, "measuredAt"));
  if (const auto* value = optional(json, "language")) overview.language = string(*value, "language");
  if (const auto* value = optional(json, "unreadable")) overview.unreadable = strings(*value, "unreadable");
  if (const auto* value = optional(json, "overcounted")) overview.overcounted = int64(*value, "overcounted");
}

// The file name is spelled out again in invalidate, which builds its path from a given home; a
// change here must be made there too, or invalidation would act on a different file.
fs::path SpaceOverview::cacheURL() {
  return SystemPaths::own(SystemPaths::Base::cache) / "space-overview.json";
}

// Compares the time of measuring with the marker's time. A record without a date is never current,
// and equal times count as current: with a marker of 1000.5, a record measured at 1000.25 is stale
// and one at 1000.5 is not.
bool SpaceOverview::isCurrent(std::optional<Date> measuredAt, const fs::path& cacheFile) {
  if (!measuredAt) return false;
  if (!mayAskOverviewFile(markerOf(cacheFile))) return true;
  const std::optional<std::string> text = AtomicFile::read(markerOf(cacheFile));
  if (!text) return true;
  double marker = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), marker);
  // The whole text must be one finite number; an empty marker, trailing characters, "inf" or "nan"
  // make the record stale. A damaged marker thus costs a new measurement instead of letting old
  // figures through.
  if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(marker)) return false;
  return marker <= secondsSince1970(*measuredAt);
}

void SpaceOverview::invalidate(const std::string& home, Date now) {
  const fs::path cache = SystemPaths::base(SystemPaths::Base::cache, home) / "ostrel/space-overview.json";
  const UserFiles gate = UserFiles::ofRun(home);
  // Both paths are checked before anything is touched; if either is refused, neither the marker
  // nor the record changes.
  if (!gate.mayAsk(markerOf(cache).native()) || !gate.mayAsk(cache.native(), false)) return;
  std::error_code error;
  fs::create_directories(cache.parent_path(), error);
  try {
    // Written before the record is removed. If the run stops between the two steps, the record
    // left behind is already stale by its date, and a save of figures measured before now is
    // refused by isCurrent.
    AtomicFile::write(markerOf(cache), markerText(now));
  } catch (const std::system_error&) {
    // Without a marker the old record stays current; there is nothing more to do here.
  }
  // Attempted even when the marker could not be written, since removing the record also keeps it
  // from being read. A missing file or a failure is ignored.
  fs::remove(cache, error);
}

// An unset cancelled counts as not cancelled. Because isCurrent refuses a record without a date,
// measuredAt must be set before saving, and a measurement overtaken by an invalidation is dropped
// here.
void SpaceOverview::save(const fs::path& file) const {
  if (cancelled == true || !validEntries(entries) || !mayAskOverviewFile(file) ||
      !isCurrent(measuredAt, file))
    return;
  // Not looked at afterwards: if the folder could not be made, the write below fails and is
  // caught.
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  std::string data;
  try {
    // Inside the try because dump throws on text that is not valid UTF-8, such as a file name in
    // another encoding; hence also the broad catch.
    data = nlohmann::json(*this).dump();
    AtomicFile::write(file, data);
  } catch (const std::exception&) {
    return;  // not encodable or not writable: the next measurement saves again
  }
}

// Works on a copy, so a failure part way leaves this record as it was. Nothing is returned when
// the record names no language or an unknown one, since its texts could not be traced back.
std::optional<SpaceOverview> SpaceOverview::localizedForCurrentLanguage() const {
  const std::optional<Language> from = language ? languageFromRawValue(*language) : std::nullopt;
  if (!from) return std::nullopt;
  SpaceOverview copy = *this;
  // Returns true when there is nothing to do, either because the text is unset or because the id
  // has no row in the table. On failure it empties the text it was given, which is why callers
  // drop the copy at once.
  const auto reword = [&](std::optional<std::string>& text, const Texts& table, const std::string& id) {
    const auto keys = table.find(id);
    if (!text || keys == table.end()) return true;
    text = reworded(*text, keys->second, *from);
    return text.has_value();
  };
  for (Entry& entry : copy.entries) {
    const auto titles = fixedTitles().find(entry.id);
    if (titles == fixedTitles().end()) return std::nullopt;
    // The title is a plain string, so it is wrapped to go through the same helper; it holds a
    // value again once the helper returns true.
    std::optional<std::string> title = entry.title;
    if (!reword(title, fixedTitles(), entry.id)) return std::nullopt;
    entry.title = *title;
    if (!reword(entry.note, fixedNotes(), entry.id) || !reword(entry.action, fixedActions(), entry.id))
      return std::nullopt;
    // Sub-rows of downloaded system assets are titled and advised from their folder's name.
    for (Entry& child : entry.children) {
      // A child whose id is not recognised keeps its title and action in the language they were
      // stored in, and child notes are not re-worded at all.
      if (const auto asset = assetName(child.id)) {
        child.title = *asset;
        child.action = assetAction(child.id);
      }
    }
  }
  copy.language = languageCode();
  return copy;
}

// Each check that fails gives nothing, so the caller has to measure again. The date is returned
// beside the record so that the caller need not unwrap the optional field.
std::optional<std::pair<SpaceOverview, Date>> SpaceOverview::cached(const fs::path& file, Date now,
                                                                    bool localize) {
  if (!mayAskOverviewFile(file)) return std::nullopt;
  const std::optional<std::string> text = AtomicFile::read(file);
  if (!text) return std::nullopt;
  SpaceOverview record;
  try {
    record = JsonText::parseOrThrow(*text).get<SpaceOverview>();
  } catch (const std::exception&) {
    return std::nullopt;  // not a record of ours
  }
  if (record.cancelled == true) return std::nullopt;
  const std::string code = languageCode();
  // A record without a language differs from the current code too: it is refused here, or later by
  // the re-wording when localize is set.
  if (record.language != code && !localize) return std::nullopt;
  // A date ahead of now, as after the clock was set back, is refused; otherwise the record could
  // outlast later invalidations stamped with smaller times.
  if (!record.measuredAt || *record.measuredAt > now) return std::nullopt;
  if (!isCurrent(record.measuredAt, file)) return std::nullopt;
  // The figures come from a file, so their ranges are checked before use. Used is held to the
  // capacity on its own and need not equal capacity minus free.
  if (record.capacity < 1 || record.free < 0 || record.free > record.capacity || record.used < 0 ||
      record.used > record.capacity || record.purgeable < 0 ||
      !std::isfinite(record.duration) || record.duration < 0 || !validEntries(record.entries))
    return std::nullopt;
  // Copied out first, because the record is moved from in the returns below.
  const Date measuredAt = *record.measuredAt;
  if (record.language == code) return std::make_pair(std::move(record), measuredAt);
  if (auto localized = record.localizedForCurrentLanguage())
    return std::make_pair(std::move(*localized), measuredAt);
  return std::nullopt;
}

}  // namespace ostrel
