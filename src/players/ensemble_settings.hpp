// The classical settings block the audio callback takes (kind 25), from the page's record.
// One conversion for `cls_set` and the output restart, so both send the player the same.
#pragma once

#include "app/player_settings.hpp"
#include "moravox_engine.hpp"

namespace moravox {

ClassicalSettings classical_settings_block(const ClsDto& dto);

}  // namespace moravox
