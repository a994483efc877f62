/*
 * Decides whether a path may be dragged and passes it to the registered starter. The check
 * compares path components first and asks the file system last. The starter sits in a global
 * behind a mutex, so it may be registered on one thread and used on another.
 */
#include "players/midi_drag.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "players/midi_export.hpp"
#include "util/path_components.hpp"

namespace moravox {

namespace {

std::mutex g_starter_mutex;
MidiDragStarter g_starter;

// The last dot decides and a leading one does not count: "a.mid" passes, ".mid" and "a.mid.txt" do
// not.
bool has_mid_extension(std::string_view name) {
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "mid";
}

}  // namespace

std::expected<void, std::string> check_midi_drag_path(std::string_view path) {
  const auto refuse = [&] { return std::unexpected("not a Moravox MIDI file: " + std::string(path)); };
  // lstat below takes a C string and would stop at an embedded NUL, looking at another name than
  // the one compared here.
  if (path.find('\0') != std::string_view::npos) return refuse();
  const std::string folder = midi_export_folder_path();
  const PathComponents file = path_components(path);
  const PathComponents dir = path_components(folder);
  // Exactly one name more than the folder: against /tmp/x with 2 names, /tmp/x/a.mid has 3.
  if (file.names.empty() || file.absolute != dir.absolute || file.names.size() != dir.names.size() + 1) return refuse();
  if (!std::equal(dir.names.begin(), dir.names.end(), file.names.begin())) return refuse();
  if (!has_mid_extension(file.names.back())) return refuse();
  struct stat st{};
  const std::string text(path);
  if (::lstat(text.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return refuse();
  return {};
}

void set_midi_drag_starter(MidiDragStarter starter) {
  std::lock_guard<std::mutex> held(g_starter_mutex);
  g_starter = std::move(starter);
}

std::expected<void, std::string> start_midi_drag(std::string_view path) {
  if (auto ok = check_midi_drag_path(path); !ok) return ok;
  MidiDragStarter starter;
  {
    // Copied under the lock and called after its release, so a starter that calls
    // set_midi_drag_starter does not deadlock.
    std::lock_guard<std::mutex> held(g_starter_mutex);
    starter = g_starter;
  }
  if (!starter) return std::unexpected(std::string(kNoDragWindowText));
  return starter(std::string(path));
}

}  // namespace moravox
