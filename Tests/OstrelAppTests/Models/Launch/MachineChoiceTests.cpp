#include "OstrelApp/Models/Launch/MachineChoice.h"

#include "Platform/SystemPaths.h"

#include "Support/LanguageScope.h"
#include "Support/TemporaryFolder.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ostrel {
namespace {

// What the application says before it starts when the machine the settings choose cannot be had:
// the profiles there are, or the device file that lets this user run the machine chosen.
TEST(MachineChoice, SaysWhichProfilesThereAreOrHowToRunTheOneChosen) {
  testing::LanguageScope english(Language::english);
  testing::TemporaryFolder root;
  ::chmod(root.path().c_str(), 0755);
  SystemPaths::Scope scope({.root = root.path(), .home = root / "home"});
  const auto device = root / "var/db/ostrel/AppleSMC.device";
  SimulatedMachine(
      {.device = device, .profile = MachineProfile::load(MachineProfile::locate("apple-silicon"))});
  const auto chosen = [&](const std::string& profile) {
    return SimulatedMachine::Settings{
        .device = device, .profile = profile, .profileChosen = true, .profileSource = "OSTREL_SMC_PROFILE"};
  };
  EXPECT_EQ(MachineChoice::problem(chosen("bogus")),
            "unknown machine profile “bogus” in OSTREL_SMC_PROFILE (the profiles are apple-silicon, fanless, "
            "intel, "
            "or the path of a profile file)");
  EXPECT_FALSE(MachineChoice::problem(chosen("fanless")));

  const std::string asUser =
      testing::unprivileged([&] { return MachineChoice::problem(chosen("intel")).value_or(""); });
  EXPECT_EQ(asUser,
            "the simulated machine " + device.string() +
                " was made from the apple-silicon profile and only its owner can make it the intel machine; "
                "to run that machine, give it a device file of your own: OSTREL_SMC_DEVICE=" +
                (root / "home/.cache/ostrel/AppleSMC-intel.device").string());
}

}  // namespace
}  // namespace ostrel
