// Once against the real program under a virtual display, driven through WebKitWebDriver by
// web/test/real/browse-and-edit.mjs on a data folder holding a small factory-like tree and
// two patches of the user's own: a click in the patch browser changes the synthesizer's
// parameters, and its rename, move and delete change the files on disk.
#include <gtest/gtest.h>

#include <fstream>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "store/maintenance.hpp"
#include "real_program.hpp"
#include "store/patch_file.hpp"

namespace {
namespace fs = std::filesystem;

// Each patch has a level of its own, so the synthesizer's parameters tell which is loaded.
void write_patch(const fs::path& file, const std::string& name, const std::string& category, const std::string& bank,
                 std::uint64_t slot, int level, const std::string& folder_of_user = "") {
  moravox::PatchFile patch = moravox::new_patch_file(name, "{\"level\":" + std::to_string(level) + "}");
  patch.category = folder_of_user.empty() ? category : folder_of_user;
  patch.bank = bank;
  patch.slot = slot;
  patch.mood = "Warm";
  patch.designer = "Test";
  auto saved = moravox::save_patch_file(file, patch);
  ASSERT_TRUE(saved.has_value()) << saved.error();
}

TEST(LibraryRealProgram, BrowserAuditionsAndItsRenameMoveAndDeleteChangeTheFiles) {
  if (const char* missing = moravox::test::missing_real_program_tool()) GTEST_SKIP() << missing << " missing";
  char templ[] = "/tmp/moravox-browser-real-XXXXXX";
  const fs::path data = mkdtemp(templ);
  const fs::path factory = data / "patches" / "factory";
  const char* categories[] = {"Bass", "Pad", "Keys"};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i)
      write_patch(factory / categories[c] / (std::string(categories[c]) + std::to_string(i) + ".moravox"),
                  std::string(categories[c]) + " Real " + std::to_string(i), categories[c],
                  std::string("Factory ") + categories[c], static_cast<std::uint64_t>(i), 20 + c * 4 + i);
  // Stamped as the current factory bank, so that the start keeps this tree instead of
  // installing the real bank over it.
  std::ofstream(factory / moravox::kFactoryBankStamp) << moravox::kFactoryBankVersion << "\n";
  // The extra volume marked as built (and since removed), so that the start does not spend
  // its bank lock on 1,200 auditions while the browser asks for the SQ-80 volume.
  std::ofstream(data / "patches" / ".extra-volume-built") << "1";
  const fs::path users = data / "patches" / "Users";
  write_patch(users / "Live" / "Mine_A.moravox", "Mine A", "", "Users/Live", 0, 40, "Live");
  write_patch(users / "Live" / "Mine_B.moravox", "Mine B", "", "Users/Live", 1, 41, "Live");

  const auto [status, out] = moravox::test::run_real_program_script("browse-and-edit.mjs", data, 420);
  EXPECT_EQ(status, 0) << out;
  // Mine A was renamed and moved out of Live, Mine B deleted: Live holds no patch any more.
  std::size_t left_in_live = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(users / "Live", ec)) left_in_live += e.path().extension() == ".moravox";
  EXPECT_EQ(left_in_live, 0u) << out;
  EXPECT_FALSE(fs::exists(users / "Live" / "Mine_A.moravox")) << out;
  EXPECT_FALSE(fs::exists(users / "Live" / "Mine_B.moravox")) << out;
  fs::remove_all(data, ec);
}

}  // namespace
