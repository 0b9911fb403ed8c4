/*
 * Words the refusal that SimulatedMachine::refusal reports as one translated message, chosen by
 * its kind. The settings supply the profile, its source and the device; the refusal supplies the
 * reason or the two profile names.
 */
#include "OstrelApp/Models/Launch/MachineChoice.h"

#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

namespace ostrel::MachineChoice {

std::optional<std::string> problem(const SimulatedMachine::Settings& settings) {
  const auto refusal = SimulatedMachine::refusal(settings);
  if (!refusal) return std::nullopt;
  using Kind = SimulatedMachine::Refusal::Kind;
  switch (refusal->kind) {
    case Kind::unknownProfile:
      return tr(
          "unknown machine profile “%1$@” in %2$@ (the profiles are %3$@, or the path of a profile file)",
          settings.profile, settings.profileSource, Strings::join(MachineProfile::names(), ", "));
    case Kind::unreadableProfile:
      return tr("%1$@ in %2$@ is no machine profile: %3$@", settings.profile, settings.profileSource,
                refusal->reason);
    case Kind::otherProfilesDevice: {
      // A device file of this user's own, named after the profile, takes any profile.
      const auto own =
          SystemPaths::own(SystemPaths::Base::cache) / ("AppleSMC-" + refusal->wanted + ".device");
      // For a wanted profile "abc" the suggested device is AppleSMC-abc.device under the user's
      // own cache base, so the message ends in a setting ready to copy.
      return tr(
          "the simulated machine %1$@ was made from the %2$@ profile and only its owner can make it the %3$@ "
          "machine; to run that machine, give it a device file of your own: OSTREL_SMC_DEVICE=%4$@",
          settings.device.string(), refusal->deviceProfile, refusal->wanted, own.string());
    }
  }
  // Reached only by a kind without a case above, which then counts as no refusal.
  return std::nullopt;
}

}  // namespace ostrel::MachineChoice
