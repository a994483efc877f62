/*
 * Lists the banks of a resource folder as JSON in two shapes: one flat row per patch, and one
 * object per bank holding its patch names. Each test fills Info/patches below a temporary app
 * folder, finds it through the resource search and compares the complete reply. Both listings read
 * the banks in byte order of their file names, and one unreadable bank turns the whole reply into
 * an error that starts with its path.
 */
#include "packs/hydra_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

#include "hydra_test_support.hpp"
#include "store/data_dir.hpp"
#include "temp_dir.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using test::make_bank;
using test::patch_bytes;

class HydraListingTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Not created by the fixture itself, so a test that makes no bank has no resource folder to
  // find.
  fs::path banks = dir.path() / "app" / "Info" / "patches";

  // The resource folder as the commands find it, searched from the fixture's app folder.
  std::optional<fs::path> resource() const {
    const std::array<fs::path, 1> starts{dir.path() / "app"};
    return find_resource_dir_from(starts);
  }

  void make_listing_fixture() {
    // Sorting puts a.patch in slot 0 and b.patch in slot 1, so the list's id 1 replaces "Warm
    // Keys" and leaves "Deep Pad JK" alone.
    make_bank(banks / "a_small.hydra", {{"b.patch", patch_bytes("Warm Keys", 7)},
                                        {"a.patch", patch_bytes("Deep Pad JK", 3)},
                                        {"list.xml", "<patch id=\"1\" name=\"Listed &amp; Named\"/>\n"}});
    // Category 40 lies past the named categories and is listed as "Other".
    make_bank(banks / "B_Big_Bank.hydra", {{"x.patch", patch_bytes("Bass Line", 40)}});
    make_bank(banks / "Empty.hydra", {{"readme.txt", "no patches here"}});
    // Not banks: each would fail the listing if it were read.
    for (const char* name : {"Caps.HYDRA", ".hydra", "notes.txt", "c.hydra.bak"})
      std::ofstream(banks / name) << "not a zip";
  }
};

TEST_F(HydraListingTest, ListPatchesGivesEveryPatchOfEveryBankInOrder) {
  make_listing_fixture();
  auto reply = list_patches_json(resource());
  ASSERT_TRUE(reply) << reply.error();
  // "B Big Bank" precedes "a small" because capitals sort first in bytes. Empty.hydra has no
  // patches and so leaves no row. The renamed patch still takes its category, Keys, from its own
  // entry.
  EXPECT_EQ(*reply,
            "[{\"bank\":\"B Big Bank\",\"slot\":0,\"name\":\"Bass Line\",\"category\":\"Other\",\"mood\":\"\","
            "\"designer\":\"\"},"
            "{\"bank\":\"a small\",\"slot\":0,\"name\":\"Deep Pad JK\",\"category\":\"Bass\",\"mood\":\"\","
            "\"designer\":\"JK\"},"
            "{\"bank\":\"a small\",\"slot\":1,\"name\":\"Listed & Named\",\"category\":\"Keys\",\"mood\":\"\","
            "\"designer\":\"\"}]");
}

TEST_F(HydraListingTest, ListPatchBanksGivesTheBanksWithTheirPatchNames) {
  make_listing_fixture();
  auto reply = list_patch_banks_json(resource());
  ASSERT_TRUE(reply) << reply.error();
  // Unlike the flat list, an empty bank does appear here, with an empty array.
  EXPECT_EQ(*reply,
            "[{\"name\":\"B Big Bank\",\"patches\":[{\"index\":0,\"name\":\"Bass Line\"}]},"
            "{\"name\":\"Empty\",\"patches\":[]},"
            "{\"name\":\"a small\",\"patches\":[{\"index\":0,\"name\":\"Deep Pad JK\"},"
            "{\"index\":1,\"name\":\"Listed & Named\"}]}]");
}

TEST_F(HydraListingTest, OneDamagedBankFailsBothListingsWithItsPath) {
  make_listing_fixture();
  // C_broken sorts after B_Big_Bank, so a good bank has already been read when the failure comes,
  // and its rows must not be returned.
  make_bank(banks / "C_broken.hydra", {{"a.patch", patch_bytes("One")}, {"b.patch", patch_bytes("Two")}},
            json::Json{{"damage", "truncate"}});
  const std::string prefix = (banks / "C_broken.hydra").string() + ": zip error: invalid Zip archive: ";
  for (const auto& reply : {list_patches_json(resource()), list_patch_banks_json(resource())}) {
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(prefix)) << reply.error();
  }
}

// x.hydra has a valid bank file name, so it passes the name filter and has to be refused by its
// file type. Waiting for a writer would hang the test.
TEST_F(HydraListingTest, AFifoNamedLikeABankFailsWithoutWaiting) {
  make_bank(banks / "a.hydra", {{"a.patch", patch_bytes("One")}});
  ASSERT_EQ(::mkfifo((banks / "x.hydra").c_str(), 0600), 0);
  auto reply = list_patch_banks_json(resource());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), (banks / "x.hydra").string() + ": I/O error: not a regular file");
}

TEST_F(HydraListingTest, WithoutAResourceFolderBothListingsSaySo) {
  EXPECT_EQ(resource(), std::nullopt);
  for (const auto& reply : {list_patches_json(resource()), list_patch_banks_json(resource())}) {
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "patch banks not found (looked for Info/patches next to the app)");
  }
  // Passing a path directly skips the search. A folder that was given but cannot be read gets its
  // own message with the system's reason.
  const fs::path gone = dir.path() / "gone";
  auto unreadable = list_patches_json(gone);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "cannot read " + gone.string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace moravox
