// The native side of dragging an exported MIDI file out of a window: a GTK drag of one
// "text/uri-list" item for copying, begun at the pointer, with a 64 x 64 picture of a MIDI
// connector over the word MIDI.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "players/midi_drag.hpp"

namespace moravox {

// Starts the drag from the toplevel `window` (main thread only); false when it cannot.
bool begin_file_drag(GtkWidget* window, const std::string& path);

// A starter for set_midi_drag_starter: the drag as a job of the main thread, run at once
// when called there. A drag that cannot start writes one line to standard error.
MidiDragStarter main_thread_drag_starter(GtkWidget* window);

// The drag picture, drawn with cairo (the caller owns the surface).
cairo_surface_t* midi_drag_picture();

}  // namespace moravox
