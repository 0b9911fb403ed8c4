#include "CleanKit/Space/SpaceOverview.h"

#include "../Scanners/FakeTool.h"
#include "../TempTree.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"
#include "Support/BuildPaths.h"
#include "Support/LanguageScope.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::TempTree;
using Volume = SpaceOverview::ContainerVolume;

// The caller supplies the complete value of the Containers key, so a value of the wrong kind can
// be passed in on purpose.
std::string plist(const std::string& containers) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Containers</key>" +
         containers + "</dict></plist>";
}

// The extra keys go in unchecked after the identifier; an empty text gives a volume with neither
// name, roles nor size.
std::string volume(const std::string& device, const std::string& extra) {
  return "<dict><key>DeviceIdentifier</key><string>" + device + "</string>" + extra + "</dict>";
}

// Two containers; the second holds the data volume disk3s5.
const std::string recorded = plist(
    "<array><dict><key>Volumes</key><array>" +
    volume("disk1s1", "<key>CapacityInUse</key><integer>5</integer>") +
    "</array></dict><dict><key>Volumes</key><array>" +
    volume(
        "disk3s1",
        "<key>Name</key><string>Macintosh HD</string><key>Roles</key><array><string>System</string></array>"
        "<key>CapacityInUse</key><integer>11000</integer>") +
    volume("disk3s5", "<key>Name</key><string>Data</string><key>CapacityInUse</key><integer>9</integer>") +
    volume("disk3s6",
           "<key>Name</key><string>VM</string><key>Roles</key><array><string>VM</string>"
           "<string>Data</string></array><key>CapacityInUse</key><integer>2000</integer>") +
    volume("disk3s2", "<key>Roles</key><array><string>Preboot</string></array>") +
    volume("disk3s7",
           "<key>Name</key><string>Projects</string><key>CapacityInUse</key><integer>300</integer>") +
    volume("disk3s8",
           "<key>Name</key><string>Scratch</string><key>CapacityInUse</key><integer>300</integer>"
           "<key>Roles</key><string>not a list</string>") +
    "<dict><key>Name</key><string>no device</string></dict></array></dict></array>");

TEST(SpaceOverviewVolumes, ParsesTheContainerOfTheDataVolume) {
  const auto volumes = SpaceOverview::parseVolumes(recorded, "disk3s5");
  ASSERT_TRUE(volumes);
  // Fields are name, roles, bytes and device. The volume asked for, disk3s5, is left out, as is
  // disk1s1 in the other container. disk3s2 has no name or size, so it takes its device as name
  // and 0 bytes. Roles that are not a list count as none, and the entry without a device is
  // dropped. The listed order is kept.
  EXPECT_EQ(*volumes, (std::vector<Volume>{{"Macintosh HD", {"System"}, 11000, "disk3s1"},
                                           {"VM", {"VM", "Data"}, 2000, "disk3s6"},
                                           {"disk3s2", {"Preboot"}, 0, "disk3s2"},
                                           {"Projects", {}, 300, "disk3s7"},
                                           {"Scratch", {}, 300, "disk3s8"}}));
  // The first case fails because of the device asked for, the others because of their text, so
  // only the first gets valid data.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"no such device", recorded},
      {"not a property list", "{\"Containers\": []}"},
      {"empty dictionary", plist("").substr(0, 0) + "<plist version=\"1.0\"><dict/></plist>"},
      {"no containers", plist("<array/>")},
      {"containers not a list", plist("<string>x</string>")},
  };
  for (const auto& [why, data] : refused) {
    EXPECT_FALSE(SpaceOverview::parseVolumes(data, why == "no such device" ? "disk9s9" : "disk3s5")) << why;
  }
  const auto alone = SpaceOverview::parseVolumes(
      plist("<array><dict><key>Volumes</key><array>" + volume("disk3s5", "") + "</array></dict></array>"),
      "disk3s5");
  // A container that was found but has no other volumes gives an empty list; no value at all means
  // the container could not be found.
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->empty()) << "a container holding only the data volume";
}

// libplist keeps a NUL byte inside a text but aborts when asked for it; such a name is none.
TEST(SpaceOverviewVolumes, ANameHoldingANulByteCountsAsNone) {
  using namespace std::string_literals;
  // The s suffix makes a string that keeps its full length. As a plain literal the text would end
  // at the NUL, cutting off the rest of the element and leaving malformed XML instead of an odd
  // name.
  const auto volumes = SpaceOverview::parseVolumes(
      plist("<array><dict><key>Volumes</key><array>" + volume("disk3s5", "") +
            volume(
                "disk3s7",
                "<key>Name</key><string>Pro\0jects</string><key>CapacityInUse</key><integer>300</integer>"s) +
            "</array></dict></array>"),
      "disk3s5");
  ASSERT_TRUE(volumes);
  // With its name discarded, the volume falls back to its device, just like one that never had a
  // name.
  EXPECT_EQ(*volumes, (std::vector<Volume>{{"disk3s7", {}, 300, "disk3s7"}}));
}

TEST(SpaceOverviewVolumes, RowsGroupSystemSwapAndOtherVolumes) {
  testing::LanguageScope english(Language::english);
  const auto rows = SpaceOverview::volumeEntries(*SpaceOverview::parseVolumes(recorded, "disk3s5"));
  // Five volumes become three rows: the System and Preboot volumes share macos, the VM volume is
  // swap, and the two without roles share volumes.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "macos");
  EXPECT_EQ(rows[0].bytes, 11000);
  ASSERT_EQ(rows[0].children.size(), 1u) << "a system volume of 0 bytes has no sub-row";
  EXPECT_EQ(rows[0].children[0].title, "Macintosh HD (System)");
  EXPECT_EQ(rows[0].children[0].id, "volume/disk3s1");
  EXPECT_EQ(rows[0].action, "cannot be removed");
  EXPECT_EQ(rows[1].id, "swap") << "a VM volume is swap whatever other roles it has";
  EXPECT_EQ(rows[1].bytes, 2000);
  EXPECT_EQ(rows[1].path, "/System/Volumes/VM");
  EXPECT_TRUE(rows[1].children.empty());
  EXPECT_EQ(rows[2].id, "volumes");
  // Projects and Scratch, 300 each.
  EXPECT_EQ(rows[2].bytes, 600);
  EXPECT_EQ(rows[2].children[0].title, "Projects") << "equal sizes keep the listed order";
  EXPECT_EQ(rows[2].children[1].title, "Scratch");
}

TEST(SpaceOverviewVolumes, SwapComesFromTheKernelsCounters) {
  TempTree proc;
  SystemPaths::Scope scope({.proc = proc.root()});
  // There is no swaps table in this tree, so the total has to come from here: 2048 kB is 2,097,152
  // bytes, and the free half is not subtracted.
  proc.file("meminfo", "MemTotal: 100 kB\nSwapTotal:     2048 kB\nSwapFree:      1024 kB\n");
  const auto row = SpaceOverview::swap();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->bytes, 2048 * 1024) << "the size of the swap space, not the part in use";
  // The volume has no VM role, so volumeEntries asks the counters itself and puts their row ahead
  // of the others. With a VM volume in the list, as in the recorded container, there is still just
  // one swap row.
  const auto rows = SpaceOverview::volumeEntries({{"Data2", {}, 5, "vdb1"}});
  ASSERT_EQ(rows.size(), 2u) << "no swap volume: the counters' row takes its place";
  EXPECT_EQ(rows[0].id, "swap");
  proc.file("meminfo", "SwapTotal:  0 kB\nSwapFree: 0 kB\n");
  EXPECT_FALSE(SpaceOverview::swap());
  EXPECT_EQ(SpaceOverview::volumeEntries({}).size(), 0u);
}

// zram's swap is compressed memory: it takes no disk space, and a machine with only zram has no
// swap row; the partitions and files on disks count at their size.
TEST(SpaceOverviewVolumes, SwapOnDisksOnlyNotZram) {
  TempTree proc;
  SystemPaths::Scope scope({.proc = proc.root()});
  // This total covers both areas, 8,388,604 kB of zram and 2,097,152 kB of swap file. It stays the
  // same in both halves of the test, so only the swaps table can tell them apart.
  proc.file("meminfo", "MemTotal: 100 kB\nSwapTotal:  10485756 kB\nSwapFree:  10485756 kB\n");
  proc.file("swaps",
            "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
            "/dev/zram0                              partition\t8388604\t\t0\t\t100\n");
  EXPECT_FALSE(SpaceOverview::swap()) << "zram alone";
  proc.file("swaps",
            "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
            "/dev/zram0                              partition\t8388604\t\t0\t\t100\n"
            "/swapfile                               file\t\t2097152\t\t0\t\t-2\n");
  const auto row = SpaceOverview::swap();
  ASSERT_TRUE(row);
  // The product is 2,147,483,648, one more than a 32-bit int can hold, so the ll suffix is needed.
  EXPECT_EQ(row->bytes, 2097152ll * 1024);
  testing::LanguageScope english(Language::english);
  // A missing note is replaced by the very word searched for, so the check fails for a row without
  // a note as well as for one that says it grows.
  EXPECT_EQ(SpaceOverview::swap()->note.value_or("grows").find("grows"), std::string::npos)
      << "swap here does not grow by itself";
}

TEST(SpaceOverviewVolumes, SnapshotsAreCountedFromTheBackupTool) {
  testing::FakeTools tools;
  // The script fails unless it is called with exactly these two arguments, which would turn the
  // count into 0. Of its output only the two Time Machine names count; the heading, the blank line
  // and the update snapshot do not.
  tools.add("tmutil",
            "[ \"$1 $2\" = 'listlocalsnapshots /' ] || exit 3\n"
            "echo 'Snapshots for disk /:'; echo\n"
            "echo com.apple.TimeMachine.2026-01-05-101010.local\n"
            "echo com.apple.os.update-1234\n"
            "echo com.apple.TimeMachine.2026-01-06-101010.local");
  EXPECT_EQ(SpaceOverview::localSnapshots(), 2);
  // A failing tool gives 0, the same answer as a tool that finds no snapshots.
  tools.add("tmutil", "exit 1");
  EXPECT_EQ(SpaceOverview::localSnapshots(), 0);
}

TEST(SpaceOverviewVolumes, OurBackupToolStandInReportsNoSnapshots) {
  testing::FakeTools tools;
  tools.real("tmutil", OSTREL_TMUTIL);
  EXPECT_EQ(SpaceOverview::localSnapshots(), 0);

  // Asked of a place that is no folder, it says so and fails rather than list nothing.
  testing::TempTree tree;
  const std::string file = tree.file("plain");
  struct Case {
    std::string place;
    int status;
    std::string output;
    std::string error;
  };
  // Since localSnapshots returns 0 for a failing tool too, the program is also run directly, where
  // status, output and error text show which of the two happened.
  for (const Case& c : std::vector<Case>{
           {"/", 0, "Snapshots for disk /:\n", ""},
           {"/nonexistent", 1, "", "tmutil: /nonexistent: No such file or directory\n"},
           {file, 1, "", "tmutil: " + file + ": not a folder\n"},
       }) {
    SCOPED_TRACE(c.place);
    const auto result = ChildProcess::run({OSTREL_TMUTIL, "listlocalsnapshots", c.place});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errorOutput, c.error);
  }
}

// A machine laid out in fixtures: the home folder's own file system mounted at "/" from
// /dev/fake1, /boot from /dev/fake2 and a swap partition /dev/fake3 on the same disk "fake", and
// /srv from another disk.
class VolumeMachine : public ::testing::Test {
 protected:
  VolumeMachine() {
    // The root entry has to carry the real device number of the file system holding the temporary
    // home. The home is looked up by that number, and a made-up one would not lead to /dev/fake1.
    struct stat status {};
    ::stat(home.c_str(), &status);
    const unsigned major = ::major(status.st_dev);
    const unsigned minor = ::minor(status.st_dev);
    // The mount table writes a space as \040, so the /srv entry stands for the folder "srv data".
    // That entry also has an optional field, shared:1, before the dash, so the type and device
    // cannot be read at a fixed position.
    world.file("proc/self/mountinfo", "20 1 " + std::to_string(major) + ":" + std::to_string(minor) +
                                          " / / rw - ext4 /dev/fake1 rw\n" +
                                          "21 20 259:77 / /boot rw - ext4 /dev/fake2 rw\n" +
                                          "22 20 259:78 / /srv\\040data rw shared:1 - xfs /dev/other1 rw\n" +
                                          "23 20 0:5 / /proc rw - proc proc rw\n");
    world.file("proc/swaps", "Filename Type Size Used Priority\n/dev/fake3 partition 1048576 0 -2\n");
    // As in the real sysfs, a partition's folder sits inside its disk's folder and the class entry
    // is a link to it. Following the link and going one level up shows that all three belong to
    // the disk fake; other1 has no entry here.
    for (const std::string part : {"fake1", "fake2", "fake3"}) {
      world.file("sys/devices/virtual/fake/" + part + "/partition", "1");
      world.link("sys/class/block/" + part, world.path("sys/devices/virtual/fake/" + part));
    }
    world.file("sys/devices/virtual/fake/size", "2048");
    world.link("sys/class/block/fake", world.path("sys/devices/virtual/fake"));
    world.folder("root/boot");
    world.folder("root/srv data");
  }

  // Counts blocks that are not free, including in the free ones those reserved for root. With 1000
  // blocks, 400 of them free, and a size of 4096 the result is 600 × 4096 = 2,457,600. The struct
  // starts zeroed, so a failed call gives 0.
  static std::int64_t inUse(const std::string& path) {
    struct statfs volume {};
    ::statfs(path.c_str(), &volume);
    return static_cast<std::int64_t>(volume.f_blocks - volume.f_bfree) *
           static_cast<std::int64_t>(volume.f_frsize);
  }

  // Declared first because the members below take their paths from it; being destroyed in reverse
  // order, the variables are put back before the tree goes away.
  TempTree world;
  std::string home = world.folder("home/ann");
  testing::FakeTools tools;
  // Read by this process and by the tools it starts.
  testing::ScopedVariable proc{"OSTREL_PROC_ROOT", world.path("proc")};
  testing::ScopedVariable sys{"OSTREL_SYS_ROOT", world.path("sys")};
  testing::ScopedVariable system{"OSTREL_SYSTEM_ROOT", world.path("root")};
  testing::ScopedVariable homeFolder{"OSTREL_HOME", home};
};

TEST_F(VolumeMachine, OurVolumeToolStandInListsThisMachinesDisk) {
  tools.real("diskutil", OSTREL_DISKUTIL);
  // What statfs reports in use, read while the disk is live: other programs write meanwhile, so the
  // tool's figure must lie between a reading just before it and one just after, in one of a few
  // tries (a busy disk can move both ways during one).
  std::optional<std::vector<Volume>> volumes;
  std::int64_t before = 0;
  std::int64_t after = 0;
  // False until a list has been read, so the loop below runs at least once. Usage can fall as well
  // as rise between the readings, hence min and max: with 500 before and 480 after, a figure from
  // 480 to 500 passes.
  const auto between = [&] {
    return volumes && !volumes->empty() && volumes->at(0).bytes >= std::min(before, after) &&
           volumes->at(0).bytes <= std::max(before, after);
  };
  // The order of reading, tool, reading is what encloses the tool's figure. All three values keep
  // the last attempt, which is the one the checks below judge and report.
  for (int attempt = 0; attempt < 20 && !between(); ++attempt) {
    before = inUse(world.path("root/boot"));
    volumes = SpaceOverview::containerVolumes(home);
    after = inUse(world.path("root/boot"));
  }
  ASSERT_TRUE(volumes);
  // The home's own volume is left out, the other disk's volume is in another container.
  ASSERT_EQ(volumes->size(), 2u);
  const Volume& boot = volumes->at(0);
  EXPECT_EQ(boot.name, "/boot");
  // The Preboot role is what places /boot in the macos row further down.
  EXPECT_EQ(boot.roles, std::vector<std::string>{"Preboot"});
  EXPECT_EQ(boot.device, "fake2");
  EXPECT_TRUE(between()) << boot.bytes << " in use, statfs read " << before << " before and " << after
                         << " after";
  // The swaps table gives the size in KiB, so 1,048,576 becomes 1,073,741,824 bytes. The size
  // counts, not the use, which is 0 there.
  EXPECT_EQ(volumes->at(1), (Volume{"swap", {"VM"}, 1024LL * 1048576, "fake3"}));
  const auto rows = SpaceOverview::volumeEntries(*volumes);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "macos");
  EXPECT_EQ(rows[1].id, "swap");
}

TEST_F(VolumeMachine, TheVolumeToolsRecordedAnswerIsParsedForTheHomesDevice) {
  // The script answers only the exact arguments "apfs list -plist". Quoting the EOF word keeps the
  // shell from expanding anything in the property list.
  tools.add("diskutil", "[ \"$*\" = 'apfs list -plist' ] || exit 3\ncat <<'EOF'\n" +
                            plist("<array><dict><key>Volumes</key><array>" + volume("fake1", "") +
                                  volume("fake9", "<key>CapacityInUse</key><integer>42</integer>") +
                                  "</array></dict></array>") +
                            "\nEOF");
  // The home leads to fake1 through the fixture's mount table, so that volume is left out and only
  // its neighbour remains, named after its device.
  EXPECT_EQ(SpaceOverview::containerVolumes(home), (std::vector<Volume>{{"fake9", {}, 42, "fake9"}}));
  tools.add("diskutil", "sleep 0; exit 1");
  // A failing tool gives no value, unlike a container without other volumes, which gives an empty
  // list.
  EXPECT_FALSE(SpaceOverview::containerVolumes(home));
  EXPECT_FALSE(SpaceOverview::containerVolumes(world.path("no-such-home")));
}

TEST(SpaceOverviewAssets, NamesTitlesAndAdvice) {
  testing::LanguageScope english(Language::english);
  const std::string assets = "/System/Library/AssetsV2/";
  EXPECT_EQ(SpaceOverview::assetName(assets + "com_apple_MobileAsset_UAF_Siri_Understanding"),
            "Siri voices and language models (UAF_Siri_Understanding)");
  // The title is chosen by part of the name, since the trailing 7 does not prevent a match; the
  // full name follows in brackets.
  EXPECT_EQ(SpaceOverview::assetName(assets + "com_apple_MobileAsset_Font7"), "Downloadable fonts (Font7)");
  EXPECT_EQ(SpaceOverview::assetName(assets + "com_apple_MobileAsset_MacSplatSoftwareUpdate"),
            "Downloaded macOS update (MacSplatSoftwareUpdate)");
  // Without a known title only the name after the common prefix is shown, with no brackets.
  EXPECT_EQ(SpaceOverview::assetName(assets + "com_apple_MobileAsset_Unknown"), "Unknown");
  EXPECT_FALSE(SpaceOverview::assetName("/System/Library/Fonts"));

  // A known title does not imply advice: fonts have the one but not the other.
  EXPECT_FALSE(SpaceOverview::assetAction(assets + "com_apple_MobileAsset_Font7"));
  // The name also contains Siri, yet it gets the translation advice, so a looser match on Siri
  // must not come first.
  EXPECT_EQ(SpaceOverview::assetAction(assets + "com_apple_MobileAsset_SiriTranslation"),
            "System Settings → General → Language & Region → Translation Languages");
  EXPECT_EQ(SpaceOverview::assetAction(assets + "com_apple_MobileAsset_MacSplatSoftwareUpdate"),
            "install or skip the pending macOS update in Software Update");
  EXPECT_FALSE(SpaceOverview::assetAction("/Users/ann/Siri"));

  // Two steps: the data volume's prefix is dropped, leaving /Users/ann/Library, and then the home
  // folder becomes a tilde.
  EXPECT_EQ(SpaceOverview::displayTitle("/System/Volumes/Data/Users/ann/Library", "/Users/ann"), "~/Library");
  // The home has to match whole path parts; a plain prefix comparison would turn this into "~e".
  EXPECT_EQ(SpaceOverview::displayTitle("/Users/anne", "/Users/ann"), "/Users/anne");
  EXPECT_EQ(SpaceOverview::displayTitle("/Users/ann", "/Users/ann"), "~");
  EXPECT_EQ(SpaceOverview::displayTitle("/System/Volumes/Data", "/Users/ann"), "/System/Volumes/Data");
  // Adding or removing a known asset name changes this count, so the two have to be updated
  // together.
  EXPECT_EQ(SpaceOverview::assetNames().size(), 23u);
}

}  // namespace
}  // namespace ostrel
