// The handlers of the sound-source commands: the SoundFont listing and patch bank, the
// wavetable commands and the impulse-response loader.
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer soundfont_list(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer soundfont_build(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer list_wavetables(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer load_wavetable(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer random_wavetable(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer catalog_count(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer load_amp_ir(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
