// Building the classical player for a new output stream, and its status as the meters show it.
#pragma once

#include <memory>

#include "app/commands_audio.hpp"
#include "stack.hpp"

namespace moravox {

// The player at the stream's rate (at least 8,000 Hz) with its hall complete, its slots and
// the composer thread "moravox-compose"; without the thread it composes every section itself.
std::unique_ptr<ClassicalStackPlayer> make_classical_player(double sample_rate);

// The published record in the meters' form: the movement title and chord as text, the ten
// part levels (the load counters are the caller's).
ClsMeterStatus cls_meter_status(const ClsStatus& status);

}  // namespace moravox
