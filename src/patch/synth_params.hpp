// The patch: one record that holds every parameter of a sound, from the oscillators to the
// effects rack, with its modulation routes, its initial values and its JSON forms.
//
// `SynthParams{}` (or `init_patch()`) is the initial patch, the system's one definition of
// a new sound: every reader gives an absent key its value from it, never from the patch a
// caller currently holds. The record owns all its texts, lists and sections, so a copy is
// always deep. Values only: nothing is clamped, no word is checked, no list length is
// enforced below a bound that nothing reaches; that is the business of the parameter setters and the instrument builder.
//
// JSON: one compact object of the 33 keys in declaration order (`write_synth_params_json`),
// read back from text (`read_synth_params_json`) or from a parsed value
// (`synth_params_from_arg`), each in object or array form. The descriptor
// `json::record_of<SynthParams>()` reaches single fields by key for the parameter commands.
//
// Floats that are not finite: JSON has no number for them and no reader accepts null, so
// the float writer of every saved text (json_number.hpp) writes an infinity as the largest
// float of its sign (3.4028235e+38) and NaN as 0.0; the text always reads back, and reads
// back as the same text. The readers are unchanged: null is still refused, and a number
// beyond the float range (1e39) still reads as an infinity.
//
// Lists: each keeps its first `json::kPatchListKeep` elements (more than anything reads);
// the others are read and checked, then dropped, so a hostile file costs little memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "moravox_engine.hpp"
#include "json/record.hpp"
#include "patch/arp_dto.hpp"
#include "patch/env.hpp"
#include "patch/filters.hpp"
#include "patch/fx_dto.hpp"
#include "patch/lfo.hpp"
#include "patch/noise.hpp"
#include "patch/osc.hpp"
#include "patch/particle.hpp"
#include "patch/seq.hpp"

namespace moravox {

// One modulation route. Any number of routes, in any order, the same source or destination
// more than once; the words are not checked here.
struct ModDto {
  std::string source;
  std::string dest;
  float amount = 0.0f;

  bool operator==(const ModDto&) const = default;
};

// The descriptor: `source`, `dest`, `amount`, all three required.
const json::Record<ModDto>& json_record(std::type_identity<ModDto>);

namespace patch_init {
// The initial patch's lists, for the member initialisers below.
std::vector<ModDto> initial_mods();
std::vector<OscDto> initial_oscs();
std::vector<NoiseDto> initial_noise();
std::vector<LfoDto> initial_lfos();
std::vector<EnvDto> initial_envs();
}  // namespace patch_init


struct SynthParams {
  std::vector<ModDto> mods = patch_init::initial_mods();
  std::vector<OscDto> oscs = patch_init::initial_oscs();
  std::vector<NoiseDto> noise = patch_init::initial_noise();
  std::int32_t solo = -1;  // 0..7 oscillators, 8 and 9 the noise sources, -1 no solo
  std::uint8_t algorithm = 1;
  float modIndex = 1.0f;
  float ringAmount = 0.0f;
  bool fmOn = true;
  bool ringOn = true;
  std::uint8_t voices = 8;
  bool mono = false;
  float glide = 0.0f;
  std::string midiChannel = "omni";
  bool mpe = false;
  float bendRange = 2.0f;
  float globalPitch = 0.0f;
  std::string tuning = "equal";
  std::uint8_t tuningRoot = 0;
  std::vector<float> tuningCents = std::vector<float>(kTuningDegrees, 0.0f);
  float level = 64.0f;
  float pan = 0.5f;
  float analog = 0.0f;
  bool analogOn = true;
  DFilterDto dfilter;
  AFilterDto afilter;
  VcaDto vca;
  FxDto fx = default_fx();
  ParticleDto particle;
  float finalGain = 1.0f;
  ArpDto arp;
  SeqDto seq = default_seq();
  std::vector<LfoDto> lfos = patch_init::initial_lfos();
  std::vector<EnvDto> envs = patch_init::initial_envs();

  bool operator==(const SynthParams&) const = default;
};

// The descriptor: the 33 keys in declaration order, every one optional; an absent key takes
// the initial patch's value.
const json::Record<SynthParams>& json_record(std::type_identity<SynthParams>);

// A new, independent initial patch.
SynthParams init_patch();

// Deep copies. The records own everything they hold, so these are plain copies; they are
// named so that the places where a patch leaves the parameters lock stand out.
SynthParams clone_synth_params(const SynthParams& params);
OscDto clone_osc_dto(const OscDto& osc);
NoiseDto clone_noise_dto(const NoiseDto& noise);
LfoDto clone_lfo_dto(const LfoDto& lfo);
SeqDto clone_seq_dto(const SeqDto& seq);

// Two noise sources: a copy of `noise` first, `noise` itself second.
std::vector<NoiseDto> make_noise_pair(NoiseDto noise);

// The route list from JSON text at the reader's position (the value of `mods`): an array
// of routes, each an object or a three-element array; errors carry the position.
json::Result<std::vector<ModDto>> read_mods_json(json::JsonReader& in);
// The same from a parsed value (the `mods` of a parsed patch, the `set_mods` argument);
// errors carry no position, a route array of more than three elements fails with
// "invalid length <n>, expected fewer elements in array".
json::Result<std::vector<ModDto>> mod_dto_from_arg(const json::Json& value);

// The patch as compact JSON text, the 33 keys in declaration order. Never fails in practice
// (writing into memory); non-finite floats are written as described at the top.
json::Result<std::string> write_synth_params_json(const SynthParams& params);
// The same for the patch generators: "{}" should the writer ever fail.
std::string params_to_json_text(const SynthParams& params);

// A whole patch from JSON text: one value (object or array form) and nothing after it but
// whitespace. Returns a complete record or the first error, with its line and column.
json::Result<SynthParams> read_synth_params_json(std::string_view text);
// A whole patch from a parsed value (the `set_all` argument); only read, never changed.
json::Result<SynthParams> synth_params_from_arg(const json::Json& value);

}  // namespace moravox
