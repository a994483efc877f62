// Building the classical player for a new output stream, and its status as the meters show it.
#pragma once

#include <memory>
#include <optional>

#include "app/commands_audio.hpp"
#include "app/player_settings.hpp"
#include "audio/player_parts.hpp"
#include "moravox_engine.hpp"

namespace moravox {

// Builds the player from its parts (the players' rate, its humanising state) with its hall
// complete, its slots and the composer thread "moravox-compose", and installs it in the
// stack; without the thread it composes every section itself. Dropping the stack stops and
// joins the thread.
void install_classical_player(EngineStack& stack, const ClassicalPlayerParts& parts);

// The published record in the meters' form: the movement title and chord as text, the ten
// part levels (the load counters are the caller's).
ClsMeterStatus cls_meter_status(const ClsStatus& status);

// The "cls" status from the callback's published record (none: nothing published or no
// output) and the stored settings: a playing record as it is; a stopped one (seed not 0) as
// the settings' idle status with the record's level and part levels; otherwise the idle
// status of the settings, all zero when their lock is broken. The load counters are the
// caller's.
ClsMeterStatus classical_meter_status(const std::optional<ClsStatus>& published, Guarded<ClsDto>& settings);

}  // namespace moravox
