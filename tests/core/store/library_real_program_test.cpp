// Once against the real program under a virtual display, driven through WebKitWebDriver by
// web/test/real/save-and-list.mjs: the page's Save patch dialog writes the file under
// Users/My Patches, and the library listing then holds it with the chosen mood.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "real_program.hpp"

namespace {
namespace fs = std::filesystem;

TEST(LibraryRealProgram, SaveWritesUnderMyPatchesAndTheListingShowsItsMood) {
  if (const char* missing = moravox::test::missing_real_program_tool()) GTEST_SKIP() << missing << " missing";
  char templ[] = "/tmp/moravox-library-real-XXXXXX";
  const fs::path data = mkdtemp(templ);
  const auto [status, out] = moravox::test::run_real_program_script("save-and-list.mjs", data, 120);
  EXPECT_EQ(status, 0) << out;
  bool written = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data / "patches" / "Users" / "My Patches", ec))
    written = written || e.path().extension() == ".moravox";
  EXPECT_TRUE(written) << out;
  fs::remove_all(data, ec);
}

}  // namespace
