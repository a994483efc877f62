// The factory bank command: rebuilds the bank from the built-in tables on request.
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer generate_factory_bank(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
