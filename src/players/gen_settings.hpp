// The ambient generator's settings block from the page's record: percentages become
// fractions, the per-layer lists fill the eleven layers (a layer past a list's end takes
// its default level, unmuted, with reverb), and the result is clamped.
#pragma once

#include "app/player_settings.hpp"
#include "moravox_engine.hpp"

namespace moravox {

GenMusicSettings genmusic_settings_from_dto(const GenDto& dto);

}  // namespace moravox
