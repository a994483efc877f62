// The ensemble patch loader: the page names one library patch per slot of a player (the
// ambient generator's 11 layers, the classical composer's 10 parts), and the loader turns
// the names that changed into engines and hands them to the audio callback.
//
// It runs on the thread of the command that changed the settings, or on the output
// restart's. A slot whose name equals the one last handed over costs a text comparison and
// nothing else, so the page may send the whole list on every settings change.
//
// Lock order: the loaded names are held for the whole run (two loads for one player never
// interleave); under them the wavetable cache is taken once per lookup, per insertion and
// for the copy handed to the builder, never while a table is built; and the engine link is
// taken for each send. The audio slot is looked at once, at the start, and let go before
// anything else is locked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"

namespace moravox {

inline constexpr std::size_t kGeneratorSlots = 11;
inline constexpr std::size_t kComposerSlots = 10;
// The loader's polyphony floor: a player's notes overlap far more than one hand's.
inline constexpr int kEnsembleMinVoices = 24;

// `player` is kGeneratorPlayer (slots sent as kind 29) or kComposerPlayer (kind 30); any
// other number does nothing. Slots past the end of `names` count as empty. With no output
// running nothing is built or recorded. A patch that cannot be loaded writes one line
// "generator patch {name}: {error}" to standard error, and its slot is sent empty.
void load_ensemble_patches(AppState& state, std::size_t player, const std::vector<std::string>& names);

// Writes `line` (a line feed is added) to standard error. A failed write, a closed
// descriptor or a reader that went away is ignored: the process never ends over it, and no
// SIGPIPE is left pending.
void write_stderr_line(std::string_view line);

}  // namespace moravox
