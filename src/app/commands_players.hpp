// The commands of the two composing players. Each keeps what the output restart must send
// again in the application state (the last settings record as read, the play flags) and
// reaches the player only through engine commands, so every one answers null whether or
// not an output runs.
#pragma once

#include <cstdint>

#include "app/dispatch.hpp"

namespace moravox {

// The generator's settings from the page: the layer patches that changed are loaded and
// sent first (kind 29), then the record is stored as read (not clamped) unless its lock is
// poisoned, then the settings block goes out (kind 21).
void apply_gen_settings(AppState& state, GenDto dto);

// The composer's settings from the page: the part patches (a six-name list from older
// settings widened to eight slots) are loaded and sent first (kind 30), the sound set is
// asked for, the record is stored as read (its `patches` unwidened, nothing clamped) unless
// its lock is poisoned, then the settings block goes out (kind 25).
void apply_cls_settings(AppState& state, ClsDto dto);

// The most bars one seek moves, either way.
inline constexpr std::int32_t kMaxSeekBars = 64;

namespace commands {

CommandAnswer gen_set(AppState& state, CommandArgs& args, const CommandEntry& entry);
CommandAnswer gen_play(AppState& state, CommandArgs& args, const CommandEntry& entry);
CommandAnswer gen_audition(AppState& state, CommandArgs& args, const CommandEntry& entry);
CommandAnswer cls_set(AppState& state, CommandArgs& args, const CommandEntry& entry);
CommandAnswer cls_play(AppState& state, CommandArgs& args, const CommandEntry& entry);
CommandAnswer cls_seek(AppState& state, CommandArgs& args, const CommandEntry& entry);
CommandAnswer cls_stop(AppState& state, CommandArgs& args, const CommandEntry& entry);

}  // namespace commands
}  // namespace moravox
