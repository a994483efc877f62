// The page's MIDI learn and controller-map commands. Each runs on the pool for blocking
// work, takes the learn lock only for its own step and emits no event: the page takes the
// new state from the reply.
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer midi_targets(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer midi_learn_status(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer midi_learn_set(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer midi_learn_cancel(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer midi_learn_arm(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer midi_learn_commit(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer midi_learn_remove(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer midi_learn_retravel(AppState&, CommandArgs&, const CommandEntry&);

CommandAnswer list_midi_maps(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer load_midi_map(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer save_midi_map(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer rename_midi_map(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer delete_midi_map(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer rebuild_factory_maps(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
