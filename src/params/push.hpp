// Pushing the current patch to the live engine. After every edit of the parameters the
// running output must play the new sound: the push builds a fresh instrument from a private
// copy of the parameters at the stream's rate, with no lock held, and sends it to the audio
// callback as an ApplyPatch followed by a FinalGain.
//
// Pushes may run on several threads at once (page commands, the output restart). Each copy
// of the parameters is stamped under the parameters lock, and a build that finishes after a
// newer one has already been sent is dropped: whatever order the builds finish in, the last
// instrument the callback receives is made from the newest parameters.
//
// Lock order: the audio slot is released before anything else is locked; the parameters and
// the wavetable cache are never held together; the parameters lock is held around the
// FinalGain send (parameters before the engine link).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/app_state.hpp"
#include "params/build_instrument.hpp"
#include "patch/synth_params.hpp"
#include "sources/wavetables.hpp"

namespace moravox {

// The rate of the running output, or none when no output runs or the audio slot's lock is
// broken. The output start and restart keep `AppState::sample_rate` at the stream's rate.
std::optional<std::uint32_t> running_output_rate(AppState& state);

// The wavetable id of every oscillator whose source is a "wt:" reference, in oscillator
// order; an id named twice appears twice.
std::vector<std::uint64_t> collect_wavetable_ids(std::span<const OscDto> oscs);

// Builds the tables the current patch names that the cache lacks, each with no lock held,
// and inserts them (the patch's ids count as in use, so eviction never drops one it needs).
// A table that fails to build is left out without a word; a broken parameters lock ends the
// step.
void load_needed_wavetables(AppState& state);

// The cached tables that `params` names, as the builder takes them.
WavetableMap wavetables_for(const WavetableCache& cache, const SynthParams& params);

// Sends a freshly built instrument and the patch's final gain when an output runs; does
// nothing otherwise. Reports nothing.
void push_params_to_engine(AppState& state);

// Matches each "wt:<index>" oscillator with the wavetable catalogue: an empty `wtName` takes
// the name at the index; a `wtName` that is not the name at the index moves the source to the
// first catalogue entry of that name, when there is one. Anything else is left alone.
void resolve_wavetable_refs(std::vector<OscDto>& oscs);
void resolve_wavetable_refs(std::vector<OscDto>& oscs, std::span<const WavetableEntry> catalogue);

}  // namespace moravox
