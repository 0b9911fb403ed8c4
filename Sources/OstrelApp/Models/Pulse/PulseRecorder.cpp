#include "OstrelApp/Models/Pulse/PulseRecorder.h"

#include "OstrelApp/Models/Settings/Settings.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <algorithm>
#include <iterator>

namespace ostrel {
namespace {

constexpr double firstTickDelay = 5;
constexpr double leeway = 5;

double age(const PulseRecord& record, Date now) {
  return secondsSince1970(now) - secondsSince1970(record.t);
}

}  // namespace

PulseRecorder::PulseRecorder(Parts parts)
    : parts_(std::move(parts)),
      history_(parts_.historyURL),
      programHistory_(parts_.programHistoryURL),
      queue_(parts_.makeQueue("dev.ostrel.app.pulse-history")),
      source_(parts_.makeSource()) {}

PulseRecorder::~PulseRecorder() {
  life_.reset();
  timer_.reset();
  queue_.reset();  // ends its thread before the sampler and the histories it uses go
}

Date PulseRecorder::now() const {
  return Date(parts_.main.now());
}

double PulseRecorder::interval(const std::optional<BatteryInfo>& battery) {
  return !battery || battery->externalPower ? 60 : 300;
}

bool PulseRecorder::alertsOn(const UserDefaults& defaults) {
  const auto value = defaults.object(Settings::slowdownAlerts);
  const bool* flag = value ? std::get_if<bool>(&*value) : nullptr;
  return flag == nullptr || *flag;
}

void PulseRecorder::setHighlighted(std::optional<std::string> program) {
  highlighted_ = std::move(program);
  observers_.notify();
}

void PulseRecorder::notificationClicked(const Notifier::UserInfo& userInfo) {
  const auto program = userInfo.find("program");
  setHighlighted(program == userInfo.end() || program->second.empty() ? std::nullopt
                                                                      : std::optional(program->second));
}

void PulseRecorder::start() {
  std::weak_ptr<int> alive = life_;
  queue_->async([this, alive] {
    if (!alive.lock()) return;
    memory_ = history_.records(dateFromSeconds(secondsSince1970(now()) - window));
    handOver();
    reschedule();
  });
}

void PulseRecorder::handOver() {
  std::weak_ptr<int> alive = life_;
  parts_.main.onMain([this, alive, records = memory_]() mutable {
    if (!alive.lock()) return;
    recent_ = std::move(records);
    observers_.notify();
  });
}

// A change of the power source counts at the end of the next tick: a new timer whose first tick
// comes 5 s later.
void PulseRecorder::reschedule() {
  const double wanted = interval(parts_.battery ? parts_.battery() : std::nullopt);
  if (wanted == interval_) return;
  interval_ = wanted;
  std::weak_ptr<int> alive = life_;
  timer_ = queue_->repeat(firstTickDelay, interval_, leeway, [this, alive] {
    if (alive.lock()) tick();
  });
}

void PulseRecorder::tick() {
  // One gate for the tick: the sample's readers and both histories' writes ask it, so a share
  // that failed is asked once.
  const UserFiles gate = UserFiles::ofRun(SystemPaths::home().native());
  const UserFiles::Binding binding(&gate);
  const MachinePulse pulse = source_->sample();
  const PulseRecord record(pulse, parts_.memory());
  history_.append(record, now());

  const Date current = now();
  memory_.push_back(record);
  std::erase_if(memory_, [&](const PulseRecord& kept) { return age(kept, current) > window; });
  handOver();

  if (!lastProgramRecord_ ||
      secondsSince1970(current) - secondsSince1970(*lastProgramRecord_) >= programSpacing) {
    lastProgramRecord_ = current;
    // The processes as the reading above just listed them, with the working folders of only those
    // that can change a program the record keeps: no second walk, and no folder of every process.
    const auto programs =
        MachinePulse::group(parts_.processes.programsTable(ProgramMemoryRecord::smallestKB).entries, true,
                            parts_.processes.me, std::nullopt);
    programHistory_.append(ProgramMemoryRecord(programs, current), current);
  }

  const bool on = alertsOn(parts_.defaults);
  std::vector<PulseRecord> recent;
  std::copy_if(memory_.begin(), memory_.end(), std::back_inserter(recent),
               [&](const PulseRecord& kept) { return age(kept, current) <= alertWindow; });
  // Judged also while switched off, so that a suppressed alert still counts for its cooldown.
  const auto alerts = alerts_.evaluate(recent, pulse, current);
  if (on && !alerts.empty() && parts_.bundleIdentifier) {
    // Posted from the main thread, which also receives the clicks.
    std::weak_ptr<int> alive = life_;
    parts_.main.onMain([this, alive, alerts] {
      if (!alive.lock()) return;
      for (const auto& alert : alerts) {
        parts_.notifier.post(identifierPrefix + alert.key, alert.title, alert.body,
                             {{"program", alert.program.value_or("")}});
      }
    });
  }
  reschedule();
}

}  // namespace ostrel
