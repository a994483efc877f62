// The handlers of the sound-source commands: the SoundFont listing and patch bank, the
// wavetable commands and the impulse-response loader.
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer soundfont_list(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer soundfont_build(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
