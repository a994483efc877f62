// The sequence commands (commands_sequences.cpp): saving, renaming and deleting the user's
// sequence files. Each body works on the user sequence folder as it is at the call and
// keeps no state.
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer save_sequence(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer rename_sequence(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer delete_sequence(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
