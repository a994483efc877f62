// The generative player as the output set-up builds it into a new stack.
#pragma once

#include "audio/player_parts.hpp"
#include "moravox_engine.hpp"

namespace moravox {

// Makes sure the shared band-limited and sine tables exist, builds the player (its reverb
// finished) at the parts' rate with their random state and installs it in the stack.
void install_generative_player(EngineStack& stack, const AmbientPlayerParts& parts);

}  // namespace moravox
