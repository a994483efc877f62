// The extra volume command: builds (or rebuilds) "Users/Moravox Extra Volume 01" on request.
#pragma once

#include "app/dispatch.hpp"

namespace moravox::commands {

CommandAnswer generate_extra_volume(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands
