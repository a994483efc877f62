/*
 * Prepares both shared tables before the player is made, then gives the stack a player with the
 * parts' rate and random state.
 */
#include "audio/gen_player_setup.hpp"

#include "genmusic/dsp/wave_tables.hpp"
#include "genmusic/mod.hpp"

namespace moravox {

void install_generative_player(EngineStack& stack, const AmbientPlayerParts& parts) {
  genmusic::init_bandlimited_tables();
  genmusic::init_sine_table();
  stack.install_generative(genmusic::GenMusic::make(parts.rate, parts.random_state));
}

}  // namespace moravox
