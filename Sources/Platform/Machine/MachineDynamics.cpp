/*
 * Turns elapsed wall-clock time into new temperatures and fan speeds inside a DeviceImage, which
 * carries all the state from call to call. The CPU load is sampled first, then the time since the
 * last step is cut into slices, each run through step. Within a slice temperatures move before
 * fans, so the airflow that cools them comes from the fan speeds the slice before left.
 */
#include "Platform/Machine/MachineDynamics.h"

#include <algorithm>
#include <cmath>

namespace ostrel::MachineDynamics {
namespace {

void sampleLoad(DeviceImage::Header& header, double now,
                const std::function<std::optional<CPUTimes>()>& cpuTimes) {
  if (header.lastLoadSample > 0 && now - header.lastLoadSample < 0.5 && now >= header.lastLoadSample) return;
  std::optional<CPUTimes> times = cpuTimes();
  if (!times) return;
  // Load is the busy share of the growth since the last sample: busy from 1000 to 1300 and total
  // from 4000 to 5000 gives 0.3. A first sample, or counters that went back, keeps the old cpuLoad
  // and only sets a new baseline.
  if (header.cpuTotal > 0 && times->total > header.cpuTotal && times->busy >= header.cpuBusy) {
    double busy = static_cast<double>(times->busy - header.cpuBusy);
    double total = static_cast<double>(times->total - header.cpuTotal);
    header.cpuLoad = std::clamp(busy / total, 0.0, 1.0);
  }
  header.cpuBusy = times->busy;
  header.cpuTotal = times->total;
  header.lastLoadSample = now;
}

}  // namespace

void advance(DeviceImage& image, double now, const std::function<std::optional<CPUTimes>()>& cpuTimes) {
  DeviceImage::Header& header = image.header;
  sampleLoad(header, now, cpuTimes);
  if (!(header.lastStep > 0) || now < header.lastStep) header.lastStep = now;
  double elapsed = std::min(now - header.lastStep, 120.0);
  // Returning before lastStep takes `now` lets the gaps of rapid calls add up until they are worth
  // a step.
  if (elapsed < 0.05) return;
  header.lastStep = now;
  while (elapsed > 1e-9) {
    double slice = std::min(elapsed, 0.25);
    step(image, slice);
    elapsed -= slice;
  }
}

void step(DeviceImage& image, double seconds) {
  DeviceImage::Header& header = image.header;
  double load = std::isfinite(header.cpuLoad) ? std::clamp(header.cpuLoad, 0.0, 1.0) : 0.0;

  double airflow = 0;
  for (const DeviceImage::FanState& fan : image.fans) {
    if (fan.max > fan.min) airflow += std::clamp((fan.actual - fan.min) / (fan.max - fan.min), 0.0, 1.0);
  }
  if (!image.fans.empty()) airflow /= static_cast<double>(image.fans.size());

  auto follow = [&](DeviceImage::Dynamics& d) {
    double target = d.idle + (d.load - d.idle) * load - d.cooling * airflow;
    // The exponential form never overshoots, whatever the slice: with lag 10, a slice of 0.25 s
    // closes about 2.5 % of the gap to the target. A lag of 0 jumps straight there.
    d.value = d.lag > 0 ? d.value + (target - d.value) * (1 - std::exp(-seconds / d.lag)) : target;
    if (!std::isfinite(d.value)) d.value = d.idle;
  };
  for (DeviceImage::KeyRecord& key : image.keys) {
    if (key.role == DeviceImage::sensor) follow(key.dynamics);
  }
  for (DeviceImage::HIDRecord& service : image.hid) follow(service.dynamics);

  double hottest = MachineDynamics::hottest(image).value_or(-1e9);
  double span = header.autoFull - header.autoStart;
  double demand = span > 0 ? std::clamp((hottest - header.autoStart) / span, 0.0, 1.0) : 0.0;
  double rate = std::isfinite(header.fanRate) && header.fanRate > 0 ? header.fanRate : 1200;
  for (std::size_t i = 0; i < image.fans.size(); ++i) {
    DeviceImage::FanState& fan = image.fans[i];
    bool forced = i < 64 && ((header.forceMask >> i) & 1) != 0;
    bool manual = fan.mode == 1 || forced;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    double goal = manual ? std::clamp(fan.target, fan.min, std::max(fan.min, fan.max))
                         : fan.min + (fan.max - fan.min) * demand;
    if (!std::isfinite(goal)) goal = fan.min;
    // Automatic control records its goal as the target, so a fan switched to manual holds that
    // speed until a new target is set.
    if (!manual) fan.target = goal;
    double limit = rate * seconds;
    fan.actual += std::clamp(goal - fan.actual, -limit, limit);
    if (!std::isfinite(fan.actual)) fan.actual = fan.min;
  }
}

std::optional<double> hottest(const DeviceImage& image) {
  std::optional<double> hottest;
  auto take = [&](double value) {
    if (!hottest || value > *hottest) hottest = value;
  };
  for (const DeviceImage::KeyRecord& key : image.keys) {
    // The first character of a key sits in the top byte of its 32-bit code.
    if (key.role == DeviceImage::sensor && (key.key >> 24) == 'T') take(key.dynamics.value);
  }
  for (const DeviceImage::HIDRecord& service : image.hid) take(service.dynamics.value);
  return hottest;
}

}  // namespace ostrel::MachineDynamics
