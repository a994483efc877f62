// The sequence commands (commands_sequences.cpp): listing and loading the factory and user
// sequences, and saving, renaming and deleting the user's sequence files. Each body works on the user sequence folder as it is at the call and
// keeps no state.
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer list_sequences(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer get_sequence(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer save_sequence(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer rename_sequence(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer delete_sequence(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
