/*
 * Adapts the sensor library's sampler to the monitor: each tick's plan is written into the one
 * long-lived sampler before it reads, and its discovery supplies the model, the limits and the
 * baseline for noticing another machine.
 */
#include "OstrelApp/Models/Monitor/LibrarySampler.h"

#include "OstrelKit/SMC/SMC.h"
#include "OstrelKit/SMC/SMCError.h"
#include "OstrelKit/Sensors/Discovery.h"
#include "OstrelKit/Sensors/Sampler.h"

#include <string>

namespace ostrel {

LibrarySampler::LibrarySampler(std::stop_token stop)
    : sampler_(std::make_unique<Sampler>(nullptr, SamplerScope::essential, true, Sampler::Clock{},
                                         std::move(stop))) {}

// Defined here because the header only declares Sampler, and deleting it through the unique_ptr
// needs the complete type.
LibrarySampler::~LibrarySampler() = default;

Snapshot LibrarySampler::sample(const SamplingPlan& plan) {
  sampler_->scope = plan.scope;
  sampler_->parts = plan.parts;
  sampler_->groups = plan.groups;
  return sampler_->sample();
}

std::string LibrarySampler::model() const {
  return sampler_->discovery().model;
}

SafetyLimits LibrarySampler::safetyLimits() const {
  return SafetyLimits::forHardware(sampler_->discovery().fanTestKey);
}

bool LibrarySampler::machineChanged() {
  const Discovery& discovery = sampler_->discovery();
  try {
    if (sampler_->smc()->keyCount() != discovery.keyCount) return true;
  } catch (const SMCError&) {
    return false;
  }
  const std::string model = Sampler::machineModel();
  // An empty model name counts as unknown, not as a different machine.
  return !model.empty() && model != discovery.model;
}

SamplerFactory LibrarySampler::factory() {
  // Nothing is opened until the returned function is called, so the opening happens on its
  // caller's thread.
  return [](std::stop_token stop) -> std::unique_ptr<SamplerSource> {
    return std::make_unique<LibrarySampler>(std::move(stop));
  };
}

}  // namespace ostrel
