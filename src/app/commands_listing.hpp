// The patch library listing command (commands_listing.cpp).
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

// Brings the generated banks up to date, then answers the whole library as a JSON array,
// reporting progress through the state's application handle.
CommandAnswer list_morpatches(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
