// The commands over the ".hydra" banks of the resource folder (commands_hydra.cpp).
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer list_patches(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer list_patch_banks(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer import_hydra(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
