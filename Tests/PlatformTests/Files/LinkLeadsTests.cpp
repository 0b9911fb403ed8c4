#include "Platform/Files/LinkLeads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A home beside a folder the mount table calls an sshfs mount, one inside the home the table calls
// a bindfs, and an NFS mount the home itself lies on: where each path leads is told from the links'
// text and the table alone.
class LinkLeadsTest : public ::testing::Test {
 protected:
  LinkLeadsTest() : base(fs::canonical(folder.path()).string()), home(base + "/home") {
    folder.mkdir("home/.cache");
    folder.mkdir("home/work");
    folder.mkdir("home/fused");
    folder.mkdir("nas");
    folder.mkdir("disk");
    const std::string table =
        "20 1 0:40 / " + base + " rw - nfs server:/homes rw\n" +
        "21 20 0:41 / " + base + "/nas rw - fuse.sshfs server:/export rw\n" +
        "22 20 0:42 / " + home + "/fused rw - fuse.bindfs /elsewhere rw\n" +
        "23 20 0:43 / " + base + "/disk rw - ext4 /dev/sdb1 rw\n";
    leads = LinkLeads(MountTable::parse(table), home);
  }

  void link(const std::string& at, const std::string& text) { fs::create_symlink(text, base + "/" + at); }

  testing::TemporaryFolder folder;
  const std::string base;
  const std::string home;
  LinkLeads leads;
};

TEST_F(LinkLeadsTest, TellsAPathThatALinkLeadsOntoANetworkOrFuseMount) {
  link("home/.cache/huggingface", base + "/nas/hf");               // absolute
  link("home/.cache/torch", "../../nas/torch");                    // relative to its folder
  link("home/.cache/chain", "huggingface");                        // a link to a link
  link("home/.cache/inner", "../fused/data");                      // onto the mount in the home
  link("home/.cache/local", base + "/disk/cache");                 // onto a local disk
  link("home/.cache/dots", "./../work/./../.cache/../../nas/x");   // dots resolved lexically
  link("home/.cache/loop", "loop");                                // never ends: the kernel refuses it
  link("home/Projects", "work");

  struct Case {
    std::string path;
    bool followLast;
    std::string type;  // "" when not elsewhere
  };
  const std::vector<Case> cases = {
      {home + "/.cache/huggingface", true, "fuse.sshfs"},
      {home + "/.cache/huggingface", false, ""},  // the link itself lies in the home
      {home + "/.cache/huggingface/hub/models", false, "fuse.sshfs"},
      {home + "/.cache/torch/hub", true, "fuse.sshfs"},
      {home + "/.cache/chain/CACHEDIR.TAG", false, "fuse.sshfs"},
      {home + "/.cache/inner/x", false, "fuse.bindfs"},
      {home + "/.cache/local/x", true, ""},
      {home + "/.cache/dots", true, "fuse.sshfs"},
      {home + "/.cache/loop", true, ""},
      {home + "/Projects/app", true, ""},
      {base + "/nas/written", true, ""},  // written onto the mount: the caller's own choice
      {home + "/fused/written", true, ""},
      {"relative/path", true, ""},
  };
  // Twice: the second time the folders on the way are answered from what the first remembered,
  // and a copy shares that memory.
  const LinkLeads copy = leads;
  for (const LinkLeads* asked : {static_cast<const LinkLeads*>(&leads), &copy}) {
    for (const Case& each : cases) {
      SCOPED_TRACE(each.path + (each.followLast ? " (end followed)" : ""));
      const MountTable::Mount* away = asked->elsewhere(each.path, each.followLast);
      EXPECT_EQ(away != nullptr ? away->type : std::string(), each.type);
    }
    EXPECT_EQ(asked->lead(home + "/.cache/chain/hub", true), base + "/nas/hf/hub");
    EXPECT_EQ(asked->lead(home + "/Projects/app", true), home + "/work/app");
    EXPECT_EQ(asked->lead(home + "//Projects/./../.cache/torch/", true), base + "/nas/torch");
    EXPECT_EQ(asked->lead(home + "/.cache/torch", false), home + "/.cache/torch");
    EXPECT_EQ(asked->lead(home + "/.cache/loop", true), std::nullopt);
  }
}

// With no network or FUSE mount but those the home lies on, nothing is elsewhere, whatever the
// links say.
TEST_F(LinkLeadsTest, NothingIsElsewhereWithoutSuchAMount) {
  link("home/.cache/huggingface", base + "/nas/hf");
  const LinkLeads local(MountTable::parse("20 1 0:40 / " + base + " rw - nfs server:/homes rw\n"), home);
  EXPECT_TRUE(local.none());
  EXPECT_EQ(local.elsewhere(home + "/.cache/huggingface/hub", true), nullptr);
  EXPECT_FALSE(leads.none());
}

}  // namespace
}  // namespace ostrel
