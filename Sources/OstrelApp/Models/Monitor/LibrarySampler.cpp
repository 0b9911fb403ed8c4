#include "OstrelApp/Models/Monitor/LibrarySampler.h"

#include "OstrelKit/Sensors/Sampler.h"

namespace ostrel {

LibrarySampler::LibrarySampler(std::stop_token stop)
    : sampler_(std::make_unique<Sampler>(nullptr, SamplerScope::essential, true, Sampler::Clock{},
                                         std::move(stop))) {}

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

SamplerFactory LibrarySampler::factory() {
  return [](std::stop_token stop) -> std::unique_ptr<SamplerSource> {
    return std::make_unique<LibrarySampler>(std::move(stop));
  };
}

}  // namespace ostrel
