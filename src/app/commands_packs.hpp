// The soundbank pack commands (commands_packs.cpp).
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer inspect_mor(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer import_mor(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer export_mor(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
