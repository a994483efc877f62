// The drag of an exported file between two real windows under Xvfb: the drag probe holds
// button 1 on its source window with xdotool, the program's drag starts, and the file's URI
// arrives in the second window, registered for "text/uri-list".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace moravox {
namespace {

namespace fs = std::filesystem;

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(MidiDragWindow, TheSecondWindowReceivesTheExportedFile) {
  const fs::path probe = fs::path(MORAVOX_PROGRAM).parent_path().parent_path() / "tools" / "midi_drag_probe";
  if (!fs::exists(probe)) GTEST_SKIP() << "the drag probe is not built";
  if (!have("xvfb-run") || !have("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  const std::string command = "timeout 40 xvfb-run -a -s '-screen 0 1024x768x24' '" + probe.string() + "' 2>&1";
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[1024];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = ::pclose(p);
  EXPECT_EQ(status, 0) << out;
  const auto expected = out.find("expected: ");
  ASSERT_NE(expected, std::string::npos) << out;
  const std::string uri = out.substr(expected + 10, out.find('\n', expected) - expected - 10);
  EXPECT_NE(uri.find("file:///"), std::string::npos);
  EXPECT_NE(out.find("received: " + uri + "\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace moravox
