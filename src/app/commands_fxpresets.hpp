// The effect-preset commands (commands_fxpresets.cpp): listing, loading, saving, renaming,
// moving and deleting presets, the user folders and the factory set. Each body works on the
// preset store as it is at the call and keeps no state.
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer list_fxpresets(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer list_fx_folders(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer load_fxpreset(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer rebuild_factory_fx(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer save_fxpreset(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer rename_fxpreset(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer move_fxpreset(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer delete_fxpreset(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer create_fx_folder(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer rename_fx_folder(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer delete_fx_folder(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
