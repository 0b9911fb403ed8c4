#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"

#include <memory>
#include <stop_token>

namespace ostrel {

class Sampler;

// The monitor's sampler over the sensor library: essential scope at first, the per-user discovery
// cache reused, re-tuned to each tick's plan.
class LibrarySampler : public SamplerSource {
 public:
  // Opens the SMC and loads the discovery; throws the library's error (its what() is the text to
  // show) when it cannot, Sampler::Stopped when `stop` ends the discovery walk.
  explicit LibrarySampler(std::stop_token stop);
  ~LibrarySampler() override;
  Snapshot sample(const SamplingPlan& plan) override;
  std::string model() const override;
  SafetyLimits safetyLimits() const override;
  // The machine's model or SMC key count is no longer the discovery's (what its cache is keyed
  // by too). An SMC that cannot be read now is no change: the sample shows what it can.
  bool machineChanged() override;

  static SamplerFactory factory();

 private:
  std::unique_ptr<Sampler> sampler_;
};

}  // namespace ostrel
