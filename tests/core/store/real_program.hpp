// Runs a node script from web/test/real against the real program on a data folder, for the
// tests that drive the whole program under a virtual display.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace moravox::test {

// The first tool the real-program runs need that is not installed, or nullptr.
inline const char* missing_real_program_tool() {
  for (const char* needed : {"xvfb-run", "dbus-run-session", "WebKitWebDriver", "node"}) {
    const std::string command = std::string("command -v ") + needed + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return needed;
  }
  return nullptr;
}

struct ScriptRun {
  int status = -1;  // the exit status, -1 where the script could not start or was killed
  std::string out;
};

// Runs web/test/real/<script> with the program and `data` as its arguments, cut after
// `timeout_seconds`.
inline ScriptRun run_real_program_script(const std::string& script, const std::filesystem::path& data,
                                         int timeout_seconds) {
  const std::string path = std::string(MORAVOX_SOURCE_DIR) + "/web/test/real/" + script;
  const std::string command = "timeout " + std::to_string(timeout_seconds) + " node '" + path + "' '" +
                              MORAVOX_PROGRAM + "' '" + data.string() + "'";
  ScriptRun run;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return run;
}

}  // namespace moravox::test
