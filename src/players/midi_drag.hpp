// Dragging an exported MIDI file out of the window. The command side checks that the path
// names a file the export wrote, then hands the drag to the window's main thread through
// the starter the shell registers; without a window there is no starter and the call fails.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace moravox {

// Accepts a path whose parent folder is the export folder (compared component by
// component: repeated separators and "." do not matter, ".." is not resolved), whose file
// name ends in exactly ".mid" after a first character, and which names a regular file of
// ours. A symbolic link is refused rather than followed: a link in the folder could offer
// any file. Else "not a Moravox MIDI file: {path}" with the path as given.
std::expected<void, std::string> check_midi_drag_path(std::string_view path);

// Starts (or queues for the main thread) the drag of one checked file; fails only when the
// job cannot be handed over.
using MidiDragStarter = std::function<std::expected<void, std::string>(const std::string& path)>;

// Registered by the shell once its window exists; an empty function removes it.
void set_midi_drag_starter(MidiDragStarter starter);

inline constexpr std::string_view kNoDragWindowText = "a drag needs the program's window";

// The command's work: the check, then the starter (kNoDragWindowText without one).
std::expected<void, std::string> start_midi_drag(std::string_view path);

}  // namespace moravox
