// Once against the real program under a virtual display, driven through WebKitWebDriver by
// web/test/real/save-and-list.mjs: the page's Save patch dialog writes the file under
// Users/My Patches, and the library listing then holds it with the chosen mood.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
namespace fs = std::filesystem;

bool have_program(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(LibraryRealProgram, SaveWritesUnderMyPatchesAndTheListingShowsItsMood) {
  for (const char* needed : {"xvfb-run", "dbus-run-session", "WebKitWebDriver", "node"})
    if (!have_program(needed)) GTEST_SKIP() << needed << " missing";
  char templ[] = "/tmp/moravox-library-real-XXXXXX";
  const fs::path data = mkdtemp(templ);
  const std::string script = std::string(MORAVOX_SOURCE_DIR) + "/web/test/real/save-and-list.mjs";
  const std::string command = "timeout 120 node '" + script + "' '" + MORAVOX_PROGRAM + "' '" + data.string() + "'";
  std::string out;
  int status = -1;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  EXPECT_EQ(status, 0) << out;
  bool written = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data / "patches" / "Users" / "My Patches", ec))
    written = written || e.path().extension() == ".moravox";
  EXPECT_TRUE(written) << out;
  fs::remove_all(data, ec);
}

}  // namespace
