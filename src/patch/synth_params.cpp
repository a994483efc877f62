/*
 * Defines the whole patch as a JSON record, builds the values of the initial patch, and reads and
 * writes complete patches. The patch table takes its fallback values from init_patch(), so a patch
 * text may leave out any key and still give a full SynthParams. Modulation routes have a table of
 * their own, in which no key is optional. The clone functions and make_noise_pair() return
 * independent values.
 */
#include "patch/synth_params.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace moravox {

// ---- The route record and the patch descriptor -------------------------------------------

const json::Record<ModDto>& json_record(std::type_identity<ModDto>) {
  using json::field;
  // A route lacking any of the three keys fails to read instead of getting a default, although the
  // `mods` list itself may be absent.
  static const json::Record<ModDto> record(
      "ModDto",
      field("source", &ModDto::source).required(),
      field("dest", &ModDto::dest).required(),
      field("amount", &ModDto::amount).required());
  return record;
}

// Every key is optional. Each list keeps its first `kPatchListKeep` elements; the others
// are read and checked, then dropped. Five of them (`solo`, `fmOn`, `ringOn`, `mpe`, `globalPitch`) have
// fixed absent values of their own; they are the initial patch's values, so the base
// covers them too.
const json::Record<SynthParams>& json_record(std::type_identity<SynthParams>) {
  using json::field;
  // init_patch is passed as a function and supplies the base for absent keys: a text of `{}` reads
  // as the initial patch. Editing that patch therefore also changes what sparse patches read as.
  static const json::Record<SynthParams> record(
      "SynthParams", &init_patch,
      field("mods", &SynthParams::mods).keep(json::kPatchListKeep),
      field("oscs", &SynthParams::oscs).keep(json::kPatchListKeep),
      field("noise", &SynthParams::noise).keep(json::kPatchListKeep),
      field("solo", &SynthParams::solo),
      field("algorithm", &SynthParams::algorithm),
      field("modIndex", &SynthParams::modIndex),
      field("ringAmount", &SynthParams::ringAmount),
      field("fmOn", &SynthParams::fmOn),
      field("ringOn", &SynthParams::ringOn),
      field("voices", &SynthParams::voices),
      field("mono", &SynthParams::mono),
      field("glide", &SynthParams::glide),
      field("midiChannel", &SynthParams::midiChannel),
      field("mpe", &SynthParams::mpe),
      field("bendRange", &SynthParams::bendRange),
      field("globalPitch", &SynthParams::globalPitch),
      field("tuning", &SynthParams::tuning),
      field("tuningRoot", &SynthParams::tuningRoot),
      field("tuningCents", &SynthParams::tuningCents).keep(json::kPatchListKeep),
      field("level", &SynthParams::level),
      field("pan", &SynthParams::pan),
      field("analog", &SynthParams::analog),
      field("analogOn", &SynthParams::analogOn),
      field("dfilter", &SynthParams::dfilter),
      field("afilter", &SynthParams::afilter),
      field("vca", &SynthParams::vca),
      field("fx", &SynthParams::fx),
      field("particle", &SynthParams::particle),
      field("finalGain", &SynthParams::finalGain),
      field("arp", &SynthParams::arp),
      field("seq", &SynthParams::seq),
      field("lfos", &SynthParams::lfos).keep(json::kPatchListKeep),
      field("envs", &SynthParams::envs).keep(json::kPatchListKeep));
  return record;
}

// ---- The initial patch -----------------------------------------------------------------

namespace patch_init {

std::vector<ModDto> initial_mods() {
  // Each row fills source, destination and amount by position. The first two are both text, so
  // swapping them would still compile but reverse the route.
  return {
      {"env2", "cutoff", 40.0f},  {"modwheel", "lfo1Rate", 8.0f}, {"pitchbend", "pitch", 1.0f},
      {"polyat", "cutoff", 32.0f}, {"mpex", "cutoff", 32.0f},      {"mpey", "cutoff", 32.0f},
  };
}

std::vector<OscDto> initial_oscs() {
  constexpr std::size_t kOscillators = 8;
  // All eight start as default_osc(), which is on with level 0, so the two audible ones need a
  // level. Index 0 becomes a saw at 1.0; index 1 stays a sine, at octave 1 and level 0.5.
  std::vector<OscDto> oscs(kOscillators, default_osc());
  oscs[0].source = "saw";
  oscs[0].level = 1.0f;
  oscs[1].octave = 1;
  oscs[1].level = 0.5f;
  // Starts at 2 so that the first two stay on; indices 2 to 7 remain in the list as switched-off
  // entries.
  for (std::size_t i = 2; i < kOscillators; ++i) oscs[i].on = false;
  return oscs;
}

std::vector<NoiseDto> initial_noise() { return make_noise_pair(default_noise()); }

std::vector<LfoDto> initial_lfos() {
  // Five LFOs, of which only index 0 has a destination; the other four keep "off" and amount 0.
  std::vector<LfoDto> lfos(5, default_lfo());
  lfos[0].dest = "cutoff";
  lfos[0].amount = 800.0f;
  return lfos;
}

std::vector<EnvDto> initial_envs() {
  // Index 1 alone departs from default_env(), with a short decay and zero sustain.
  std::vector<EnvDto> envs(5, default_env());
  envs[1].attack = 0.005f;
  envs[1].decay = 0.15f;
  envs[1].sustain = 0.0f;
  return envs;
}

}  // namespace patch_init

SynthParams init_patch() { return SynthParams{}; }

SynthParams clone_synth_params(const SynthParams& params) { return params; }
OscDto clone_osc_dto(const OscDto& osc) { return osc; }
NoiseDto clone_noise_dto(const NoiseDto& noise) { return noise; }
LfoDto clone_lfo_dto(const LfoDto& lfo) { return lfo; }
SeqDto clone_seq_dto(const SeqDto& seq) { return seq; }

std::vector<NoiseDto> make_noise_pair(NoiseDto noise) {
  std::vector<NoiseDto> pair;
  pair.reserve(2);
  // The order matters: the first push copies and the second moves. Moving first would leave the
  // second entry to be copied from a moved-from object, whose strings have unspecified contents.
  pair.push_back(noise);
  pair.push_back(std::move(noise));
  return pair;
}

// ---- Routes ------------------------------------------------------------------------------

json::Result<std::vector<ModDto>> read_mods_json(json::JsonReader& in) { return json::record_of<ModDto>().read_list(in); }

// Despite the singular name, this reads a whole list of routes.
json::Result<std::vector<ModDto>> mod_dto_from_arg(const json::Json& value) {
  return json::record_of<ModDto>().list_from_value(value);
}

// ---- Writing -----------------------------------------------------------------------------

// A float that is not finite is written as its finite stand-in by the float writer itself
// (json_number.hpp), so the text always reads back.
json::Result<std::string> write_synth_params_json(const SynthParams& params) {
  std::string out;
  // A starting capacity, not a limit; the string grows as fields are appended.
  out.reserve(128);
  json::record_of<SynthParams>().write(out, params);
  return out;
}

std::string params_to_json_text(const SynthParams& params) {
  auto text = write_synth_params_json(params);
  // The fallback is still a readable patch: with every key optional, an empty object stands for
  // the initial patch.
  if (!text) return "{}";
  // The explicit move is needed because `*text` is not itself a local variable, so a plain return
  // would copy the string.
  return std::move(*text);
}

// ---- Reading -----------------------------------------------------------------------------

json::Result<SynthParams> read_synth_params_json(std::string_view text) {
  // Takes a complete text, whereas the section readers continue from a JsonReader's current
  // position.
  return json::record_of<SynthParams>().parse(text);
}

json::Result<SynthParams> synth_params_from_arg(const json::Json& value) {
  return json::record_of<SynthParams>().from_value(value);
}

}  // namespace moravox
