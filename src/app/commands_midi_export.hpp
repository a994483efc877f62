// The MIDI tile's commands: `midi_prepare` writes the panel's piece as a MIDI file into
// the private export folder and answers its path; `midi_drag` drags such a file out of the
// window.
#pragma once

#include "app/dispatch.hpp"

namespace moravox {

// Minutes of a generative export from the command's length: 0.5..30, NaN 0.5.
float generative_export_minutes(float length);

namespace commands {

CommandAnswer midi_prepare(AppState& state, CommandArgs& args, const CommandEntry& entry);
CommandAnswer midi_drag(AppState& state, CommandArgs& args, const CommandEntry& entry);

}  // namespace commands
}  // namespace moravox
