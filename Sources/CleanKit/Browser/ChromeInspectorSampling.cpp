// One measuring round over a browser's DevTools connection.
#include "CleanKit/Browser/ChromeInspector.h"

#include "CleanKit/Browser/Counter.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ostrel::ChromeInspector {
namespace {

// Lists a browser's targets over one DevTools connection and measures their memory in parallel,
// giving one snapshot. sample opens the connection, targetRows turns the listing into rows, and
// worker threads pass each row that is not an internal page through measureOne, which attaches,
// reads and detaches. Unreadable metrics only leave gaps in a row, while an unreadable listing
// ends the round with Failure. The workers share the connection, so it is closed only after they
// have been joined.
constexpr std::size_t inFlight = 6;  // measurements at the same time over the one connection

// An empty array passes. One element of another type rejects the whole list, so callers can look
// up keys in each entry without checking it again.
bool isArrayOfObjects(const nlohmann::json& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_object(); });
}

std::optional<std::string> stringAt(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A row of the target list, or none for an entry that is not a page, a worker or a service worker.
std::optional<Target> row(const nlohmann::json& entry) {
  auto targetId = stringAt(entry, "targetId");
  auto type = stringAt(entry, "type");
  if (!targetId || !type || (*type != "page" && *type != "worker" && *type != "service_worker")) {
    return std::nullopt;
  }
  Target target;
  target.targetId = std::move(*targetId);
  target.type = std::move(*type);
  target.url = stringAt(entry, "url").value_or("");
  target.title = stringAt(entry, "title").value_or("");
  if (const auto attached = entry.find("attached"); attached != entry.end() && attached->is_boolean()) {
    target.attached = attached->get<bool>();
  }
  return target;
}

}  // namespace

// Fills in the fields whose metric is present and numeric; the rest keep what target held before,
// so a reply without a result changes nothing.
void readMetrics(const CDP::Reply& reply, Target& target) {
  if (!reply.result) return;
  const auto list = reply.result->find("metrics");
  if (list == reply.result->end() || !isArrayOfObjects(*list)) return;
  for (const auto& metric : *list) {
    const auto name = stringAt(metric, "name");
    const auto value = metric.find("value");
    if (!name || value == metric.end() || !value->is_number()) continue;
    const double number = value->get<double>();
    if (*name == "JSHeapUsedSize") target.heap = number;
    if (*name == "Nodes") target.nodes = number;
    if (*name == "JSEventListeners") target.listeners = number;
    if (*name == "Documents") target.documents = number;
    if (*name == "NavigationStart") target.navigationStart = number;
  }
}

std::optional<double> heapUsed(const CDP::Reply& usage) {
  if (!usage.result) return std::nullopt;
  const auto used = usage.result->find("usedSize");
  return used != usage.result->end() && used->is_number() ? std::optional(used->get<double>()) : std::nullopt;
}

// None means the listing could not be read, which makes sample throw; an empty vector is a valid
// listing with nothing to measure.
std::optional<std::vector<Target>> targetRows(const CDP::Reply& listing) {
  if (!listing.result) return std::nullopt;
  const auto found = listing.result->find("targetInfos");
  if (found == listing.result->end() || !isArrayOfObjects(*found)) return std::nullopt;
  std::vector<Target> rows;
  for (const auto& entry : *found) {
    if (auto target = row(entry)) rows.push_back(std::move(*target));
  }
  return rows;
}

Target measureOne(const Target& target, CDP& cdp) {
  Target measured = target;
  const bool page = target.type == "page";
  const bool blankPage = page && target.url.empty();

  // flatten lets the session use this same connection, with later calls naming it by the session
  // id passed as their last argument.
  const auto attach = cdp.call("Target.attachToTarget", {{"targetId", target.targetId}, {"flatten", true}});
  const auto session = attach.result ? stringAt(*attach.result, "sessionId") : std::nullopt;
  if (!session) {
    measured.error = "attach refused";
    if (blankPage) measured.ghost = true;
    return measured;
  }
  const auto detach = [&] { cdp.call("Target.detachFromTarget", {{"sessionId", *session}}); };

  // A page without an address may be a leftover that no longer runs script: ask it something.
  if (blankPage) {
    const auto probe = cdp.call("Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}}, session);
    if (probe.error) {
      detach();
      measured.error = *probe.error;
      measured.ghost = true;
      return measured;
    }
    measured.ghost = false;
  }

  if (page) {
    // The browser gathers these metrics only while the Performance domain is enabled for the
    // session, so the reading has to stand between enable and disable.
    cdp.call("Performance.enable", nlohmann::json::object(), session);
    readMetrics(cdp.call("Performance.getMetrics", nlohmann::json::object(), session), measured);
    cdp.call("Performance.disable", nlohmann::json::object(), session);
  } else {
    const auto usage = cdp.call("Runtime.getHeapUsage", nlohmann::json::object(), session);
    if (usage.result) measured.heap = heapUsed(usage);
  }
  detach();
  return measured;
}

Snapshot sample(const Url& url, const std::function<void(std::int64_t, std::int64_t)>& progress,
                const CDP::Options& options) {
  CDP cdp(url, options);
  auto listed = targetRows(cdp.call("Target.getTargets"));
  if (!listed) {
    cdp.close();
    throw Failure();
  }

  std::vector<Target> rows;
  std::vector<Target> toMeasure;
  // Internal pages go into the result unmeasured, ahead of the rest. An empty address is not
  // internal, so blank pages still reach the probe in measureOne.
  for (auto& target : *listed) (isInternal(target.url) ? rows : toMeasure).push_back(std::move(target));

  const auto total = static_cast<std::int64_t>(toMeasure.size());
  if (progress) progress(0, total);

  // A sliding window: each worker takes the next target as soon as its last one is done, so at
  // most `inFlight` measurements run at once. Finished rows come back through `finished` and only
  // this thread appends them to the snapshot.
  Counter counter;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Target> finished;
  std::size_t next = 0;
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < std::min(inFlight, toMeasure.size()); ++w) {
    workers.emplace_back([&] {
      for (;;) {
        std::size_t mine = 0;
        {
          std::lock_guard guard(lock);
          if (next == toMeasure.size()) return;
          mine = next++;
        }
        // Runs outside the lock so that measurements overlap; toMeasure no longer changes once the
        // workers start, so reading it here needs no lock.
        Target measured = measureOne(toMeasure[mine], cdp);
        const auto done = counter.next();
        // Called from the worker threads, possibly at the same time, so the callback must tolerate
        // that.
        if (progress) progress(done, total);
        std::lock_guard guard(lock);
        finished.push_back(std::move(measured));
        changed.notify_one();
      }
    });
  }
  // Expects one finished row per target: a worker that took an index without pushing a row would
  // leave this wait without end. Rows arrive in order of completion, not of the listing.
  for (std::size_t collected = 0; collected < toMeasure.size(); ++collected) {
    std::unique_lock wait(lock);
    changed.wait(wait, [&] { return !finished.empty(); });
    rows.push_back(std::move(finished.front()));
    finished.pop_front();
  }
  for (auto& worker : workers) worker.join();

  // Taken after the last measurement, in milliseconds: 1.5 s become 1500.
  const double at = secondsSince1970(std::chrono::system_clock::now()) * 1000.0;
  cdp.close();
  return Snapshot(at, std::move(rows));
}

}  // namespace ostrel::ChromeInspector
