// The real program under a virtual display with its own D-Bus session: the window opens, the
// page loads over the program's scheme and runs the shell's own check (commands, policy,
// an event from a background thread, refused navigation), local storage survives a second
// start with the same data folder, and closing the window ends the process with status 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

bool have_program(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

struct ProgramRun {
  int status = -1;
  std::string out;
};

ProgramRun run_program(const fs::path& data_dir) {
  const std::string command = "MORAVOX_DATA_DIR='" + data_dir.string() +
                              "' timeout 25 xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- '" +
                              std::string(MORAVOX_PROGRAM) + "' --self-check 2>/dev/null";
  ProgramRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// The findings object and the rest of the check's line.
struct Findings {
  nlohmann::json page;
  std::string window;
};

Findings findings_of(const std::string& out) {
  Findings f;
  const std::string tag = "shell-check: ";
  const std::size_t at = out.find(tag);
  if (at == std::string::npos) return f;
  const std::size_t end = out.find('\n', at);
  const std::string line = out.substr(at + tag.size(), end - at - tag.size());
  const std::size_t split = line.find("} window ");
  if (split == std::string::npos) return f;
  f.page = nlohmann::json::parse(line.substr(0, split + 1), nullptr, false);
  f.window = line.substr(split + 2);
  return f;
}

TEST(ProgramWindow, OpensThePageAndEndsCleanlyWhenClosed) {
  if (!have_program("xvfb-run") || !have_program("dbus-run-session")) GTEST_SKIP() << "xvfb-run or dbus-run-session missing";
  char templ[] = "/tmp/moravox-window-XXXXXX";
  const fs::path data = mkdtemp(templ);

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const ProgramRun run = run_program(data);
    EXPECT_EQ(run.status, 0);
    const Findings f = findings_of(run.out);
    ASSERT_TRUE(f.page.is_object()) << run.out;
    EXPECT_EQ(f.page.value("title", ""), "Moravox");
    EXPECT_EQ(f.page.value("genres", nlohmann::json()), 20);
    EXPECT_EQ(f.page.value("nope", ""), "Command nope not found");
    EXPECT_EQ(f.page.value("zoom", ""), "the web view's zoom is not available to the page");
    EXPECT_EQ(f.page.value("inlineBlocked", false), true);
    EXPECT_EQ(f.page.value("event", nlohmann::json()), (nlohmann::json{{"from", "thread"}}));
    EXPECT_EQ(f.page.value("stayed", false), true);
    EXPECT_EQ(f.page["stored"], start == 1 ? nlohmann::json() : nlohmann::json("kept"));
    EXPECT_TRUE(f.window.starts_with("window 1200x1000")) << f.window;
  }
  std::error_code ec;
  fs::remove_all(data, ec);
}

}  // namespace
