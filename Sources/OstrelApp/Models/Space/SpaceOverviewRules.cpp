/*
 * Derives the page's texts, figures and choices from the model's state on each call and stores
 * nothing, so a caller has to ask again after the model notifies its observers. The capacity
 * figures feed the bar's fraction, that fraction picks its colour, and the same figures fill the
 * caption. The row bars go a parallel way, from one scale shared by the rows to a width for each.
 * Both ways prefer the live reading to the finished overview, which keeps the capacity bar and the
 * rows on the same used figure. Absent optionals mean that the page leaves that element out.
 */
#include "OstrelApp/Models/Space/SpaceOverviewRules.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>

namespace ostrel::SpaceOverviewRules {

std::string subtitle(const SpaceOverviewModel& model, const std::function<std::string(Date)>& formatDate) {
  if (model.measuring()) {
    std::int64_t places = 0;
    // Streamed rows with counts 3, none and 5 give 3 + 1 + 5 = 9 places. While the cache is still
    // being read there are no rows yet, and the text says 0.
    for (const auto& entry : model.partial()) places += entry.measuredLocations.value_or(1);
    return trCount(places, "measuring… %1$@ place so far", "measuring… %1$@ places so far");
  }
  if (model.measuredAt()) return tr("measured %1$@", formatDate(*model.measuredAt()));
  return "";
}

std::optional<Capacity> capacity(const SpaceOverviewModel& model) {
  // The 0 for purgeable makes capacityCaption() leave out its last part whenever a live reading is
  // used.
  if (const auto& reading = model.diskSpace())
    return Capacity{reading->capacityBytes, reading->availableBytes, 0, reading->usedBytes};
  if (const auto& overview = model.overview())
    return Capacity{overview->capacity, overview->free, overview->purgeable, overview->used};
  return std::nullopt;
}

double usedFraction(const Capacity& capacity) {
  // Negative figures count as 0, so the sum can't fall below 0 and the test for 0 guards the
  // division. The total capacity plays no part: with 380 used, 95 free and a capacity of 500 the
  // result is 380 / 475 = 0.8, not 0.76.
  const double used = static_cast<double>(std::max<std::int64_t>(capacity.used, 0));
  const double whole = used + static_cast<double>(std::max<std::int64_t>(capacity.free, 0));
  if (whole <= 0) return 0;
  return std::clamp(used / whole, 0.0, 1.0);
}

Rgba usedColor(double fraction) {
  // The higher limit has to be tested first, as 0.97 passes both. The limits themselves fall to
  // the milder colour: exactly 0.95 is orange and exactly 0.85 is the accent.
  if (fraction > 0.95) return Palette::red;
  if (fraction > 0.85) return Palette::orange;
  return Palette::accent;
}

std::string capacityCaption(const Capacity& capacity) {
  const std::int64_t used = std::max<std::int64_t>(capacity.used, 0);
  std::string caption = tr("%1$@ used of %2$@ · %3$@ free", ByteFormat::string(used),
                           ByteFormat::string(capacity.capacity), ByteFormat::string(capacity.free));
  // Exactly 1,000,000,000 bytes still adds nothing; the part appears from one byte more.
  if (capacity.purgeable > 1'000'000'000)
    caption += " · " + tr(otherDesktopOnly("%1$@ more can be freed by macOS on demand"),
                          ByteFormat::string(capacity.purgeable));
  return caption;
}

std::int64_t rowScale(const SpaceOverviewModel& model) {
  std::int64_t scale = 0;
  if (const auto& reading = model.diskSpace()) {
    scale = reading->usedBytes;
  } else if (const auto& overview = model.overview()) {
    scale = overview->used;
  } else {
    // Without an overview the rows are the streamed ones, so the scale can grow during a run and
    // bars already on show get shorter.
    for (const auto& entry : model.entries()) scale += entry.bytes;
  }
  return std::max<std::int64_t>(scale, 1);
}

double rowBarWidth(std::int64_t bytes, std::int64_t scale, double width) {
  // At a width of 80, 25 bytes of a scale of 200 give 10 points, and 1 byte of 1000 gives 0.08,
  // raised to 2. The cap comes last, so a width under 2 wins over the minimum.
  const double share =
      width * static_cast<double>(bytes) / static_cast<double>(std::max<std::int64_t>(scale, 1));
  return std::min(std::max(share, 2.0), width);
}

Size size(const SpaceOverview::Entry& entry) {
  // It takes an explicit false to make the size a lower bound; locationsCaption() applies the same
  // test, so the two agree on a row.
  if (entry.complete == false) return {tr("at least %1$@", ByteFormat::string(entry.bytes)), true};
  return {ByteFormat::string(entry.bytes), false};
}

std::optional<std::string> locationsCaption(const SpaceOverview::Entry& entry) {
  if (entry.complete != false || !entry.measuredLocations || !entry.totalLocations) return std::nullopt;
  // The total is the first argument and picks the singular or plural, while the measured count
  // fills the second place: 3 measured of 8 reads "3 of 8 locations measured".
  return trCount(*entry.totalLocations, "%2$@ of %1$@ location measured", "%2$@ of %1$@ locations measured",
                 {std::to_string(*entry.measuredLocations)});
}

std::string chevron(const SpaceOverview::Entry& entry, bool expanded) {
  if (entry.children.empty()) return "circle.fill";
  return expanded ? "chevron.down" : "chevron.right";
}

std::string actionText(const std::string& action) {
  return "→ " + action;
}

bool isCommand(const std::string& action) {
  // The other desktop's tools, and the commands the overview suggests on Linux.
  for (const char* command : {"xcrun ", "brew ", "ostrel ", "sudo ", "flatpak "}) {
    // The space that ends each prefix makes the whole first word count: "brew cleanup" matches,
    // "brewery" and a bare "brew" don't.
    if (action.starts_with(command)) return true;
  }
  return false;
}

std::optional<Route> cleanupRoute(const std::string& id) {
  using C = CleanCategory;
  if (id == "projects") return Route{tr("Scan build artifacts"), C::projects};
  if (id == "home-tools") return Route{tr("Find cleanup candidates"), C::aiSessions};
  if (id == "developer" || id == "simulator-runtimes")
    return Route{tr(otherDesktopOnly("Review Xcode cleanup")), C::xcode};
  if (id == "homebrew") return Route{tr("Scan developer caches"), C::devCaches};
  if (id == "temp") return Route{tr("Scan temporary files and leftovers"), C::system};
  if (id == "caches" || id == "other") return Route{tr("Find cleanup candidates"), std::nullopt};
  // An id without a route gives no value at all, which differs from a Route without a category:
  // that one still has a label and leads somewhere.
  return std::nullopt;
}

std::optional<std::string> refreshNote(const SpaceOverviewModel& model) {
  if (!model.measuring() || !model.overview()) return std::nullopt;
  return tr("Categories update as folders finish; unfinished totals are lower bounds.");
}

std::optional<std::string> unreadableNote(const SpaceOverviewModel& model) {
  const auto& overview = model.overview();
  // A missing list and an empty one are treated alike.
  if (!overview || !overview->unreadable || overview->unreadable->empty()) return std::nullopt;
  return trCount(static_cast<long long>(overview->unreadable->size()),
                 "%1$@ location could not be read. Results may be incomplete.",
                 "%1$@ locations could not be read. Results may be incomplete.");
}

std::optional<std::string> overcountNote(const SpaceOverviewModel& model) {
  const auto& overview = model.overview();
  // The figure belongs to the finished overview, while the rows shown during a run already have
  // streamed ones laid over them, so the two wouldn't match.
  if (model.measuring() || !overview || !overview->overcounted) return std::nullopt;
  return tr(
      "The headings add up to %1$@ more than the disk uses: hard links (pnpm), APFS clones and files written "
      "while measuring count in each place.",
      ByteFormat::string(*overview->overcounted));
}

std::optional<std::string> stoppedNote(const SpaceOverviewModel& model) {
  if (!model.stopped()) return std::nullopt;
  if (model.overview())
    return tr(
        "Measurement stopped. Unchanged categories keep previous results; updated categories count only "
        "completed folders.");
  return tr(
      "Measurement stopped. Only completed folders are counted; unfinished categories show a lower bound.");
}

Placeholder placeholder(const SpaceOverviewModel& model) {
  // entries() already includes streamed rows, so a stopped run that finished at least one row
  // shows the list and not the placeholder.
  if (!model.entries().empty()) return Placeholder::none;
  return model.stopped() ? Placeholder::nothingFinished : Placeholder::measuring;
}

}  // namespace ostrel::SpaceOverviewRules
