// The SQ-80 and WAVE volume commands: generate (answering a build report) and remove
// (answering the count of patch files the folder held).
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer generate_sq80_volume(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer generate_wave_volume(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer remove_sq80_volume(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer remove_wave_volume(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
