// The program's window: one GTK window holding one web view that shows the built-in page
// from the program's own scheme. The page's commands arrive through the web view's script
// message handler and go to the command dispatcher; events from any thread reach the page
// through the main loop, their payload passed to the page's receiver as an argument.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "app/dispatch.hpp"
#include "params/event_sink.hpp"

namespace moravox {

struct ShellOptions {
  std::shared_ptr<AppState> state;
  TaskPool* pool = nullptr;
  // Called once on the main thread when the event loop starts, with the shell's handle.
  std::function<void(std::shared_ptr<EventSink>)> setup_hook;
  // Where the web view keeps its local storage between runs.
  std::filesystem::path storage_dir;
  // Lets a WebDriver session drive the window (started for tests only).
  bool automation = false;
  // Runs the shell's own check once the page has loaded, prints its findings as one line
  // "shell-check: {…}" on standard output and closes the window (for tests).
  bool self_check = false;
  std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
};

// Builds the window and runs the event loop until the window has closed; answers the
// loop's exit status, or the reason the shell could not be built (no display, say).
std::expected<int, std::string> run_shell(ShellOptions options);

}  // namespace moravox
