// Flat parameter names: every control of the page and every MIDI assignment addresses one
// parameter of a patch by a single name such as "osc3Ratio", "env2Attack", "fxReverbMix"
// or "seqStep2_5Note". `set_param_value` resolves the name to a field of the record,
// converts the number by that field's rule (clamp, round, on/off) and stores it.
//
// Grammar, first match wins:
//   env<N><Field>   envelope N of `envs`
//   lfo<N><Field>   LFO N of `lfos`
//   osc<N><Field>   oscillator N of `oscs`; osc9 and osc10 are the two noise sources
//   noise<N><Field> noise source N (1 or 2)
//   exact names     top level, amplifier, filters, particle, arpeggiator, sequencer,
//                   effects, and the patterns seqTrack<T><Field>, seqStep<T>_<S><Field>,
//                   tuningCent<D>
// N is the run of ASCII digits right after the prefix; a prefix without digits, or with a
// digit run that does not fit 64 bits, does not take its rule.
//
// The setters change only the record they are given and keep no state; the caller holds
// the record exclusively. Text parameters (words, on/off words) are in param_text.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "patch/synth_params.hpp"

namespace moravox {

// Sets the named parameter from a number. A refused name or index leaves the record as it
// was, except for list padding that the name had already caused (the two noise sources,
// the eight sequencer tracks and the addressed track's 64 steps).
json::Status set_param_value(SynthParams& params, std::string_view name, float value);

// Pieces of the grammar that the text setter shares.
namespace flat_name {

// A name split after its section prefix: the index N and the field behind it.
struct Indexed {
  std::uint64_t index = 0;
  std::string_view field;
};

// `name` = prefix + digits + field; nullopt when the prefix differs, no digit follows, or
// the digits overflow 64 bits.
std::optional<Indexed> split_indexed(std::string_view name, std::string_view prefix);

// An unsigned decimal number filling the whole text, one leading '+' allowed; nullopt for
// anything else (empty, other characters, overflow).
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// The index checks of the list prefixes, with their messages.
json::Status check_env_index(const SynthParams& params, std::uint64_t n);
json::Status check_lfo_index(const SynthParams& params, std::uint64_t n);
// Oscillator numbers other than 9 and 10 (those are the noise sources).
json::Status check_osc_index(const SynthParams& params, std::uint64_t n);
json::Status check_noise_index(std::uint64_t n);

// The `noise` list padded to two default noise sources; longer lists are kept.
void pad_noise(SynthParams& params);

// "unknown parameter: " + name.
std::string unknown_parameter(std::string_view name);

}  // namespace flat_name

}  // namespace moravox
