// Building the classical player for a new output stream, and its status as the meters show it.
#pragma once

#include <memory>
#include <optional>

#include "app/commands_audio.hpp"
#include "app/player_settings.hpp"
#include "guarded.hpp"
#include "stack.hpp"

namespace moravox {

// The player at the stream's rate (at least 8,000 Hz) with its hall complete, its slots and
// the composer thread "moravox-compose"; without the thread it composes every section itself.
std::unique_ptr<ClassicalStackPlayer> make_classical_player(double sample_rate);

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
