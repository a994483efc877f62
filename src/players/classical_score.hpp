// The classical score for the page and the classical status while no output runs: both
// are worked out from the settings alone, note for note what the player would perform.
#pragma once

#include <cstdint>
#include <string>

#include "app/commands_audio.hpp"
#include "app/dispatch.hpp"
#include "app/player_settings.hpp"

namespace moravox {

// One whole movement as the score command answers it: {"notes":[{t,dur,inst,pitch,vel}…],
// "barTicks","totalTicks","bars","beats","groups"}. A composer of its own per call.
std::string classical_score_json(std::uint32_t seed, std::uint32_t style, std::uint32_t ensemble,
                                 std::uint32_t movement);

// The status the meters show for stored settings while no output runs: the first
// movement's key, title and tempo, level -99, nothing playing.
ClsMeterStatus idle_classical_status(const ClsDto& dto);

namespace commands {

// `cls_score` (seed, style, ensemble, movement), run on the blocking pool.
CommandAnswer cls_score(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace commands
}  // namespace moravox
