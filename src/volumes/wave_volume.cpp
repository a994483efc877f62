/*
 * Turns two draw states, one per category, into the WAVE voices. wave_unlevelled_voice sets a
 * plain patch, then draws the envelope, filter, effects, oscillators and name from one running
 * state, so adding, dropping or moving a draw changes what follows it in that category.
 * build_wave_voices hands that function to the shared table builder together with a level meter,
 * which by default plays through the process's wavetable map. generate_wave_volume_files passes
 * the finished table and the layout to write_volume.
 */
#include "volumes/wave_volume.hpp"


#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <thread>
#include <utility>

#include "params/patch_repair.hpp"
#include "patch/floors.hpp"
#include "wavetables/factory_gen.hpp"
#include "wavetables/wallorf.hpp"
#include "moravox_engine.hpp"

namespace moravox {

namespace {

// Table indices are taken modulo kWaveTableCount and then used on wallorf_table_names(), so the
// two counts must agree.
static_assert(kWallorfTableCount == kWaveTableCount);

constexpr std::array<std::uint64_t, kWaveCategories> kCategoryOffset = {0, 26};
constexpr std::uint64_t kSeedSalt = 0x57415645564f4cull;  // "WAVEVOL"
constexpr std::uint64_t kSeedStep = 0x9e3779b9ull;

// One row per category, picked with a draw modulo 10. A row with fewer than ten words would still
// compile and leave null pointers at its end.
constexpr std::array<std::array<const char*, 10>, kWaveCategories> kFirstWords = {{
    {"Leading", "Cutting", "Bright", "Edge", "Focus", "Clear", "Sharp", "Forward", "Silver", "Neon"},
    {"Wide", "Huge", "Vast", "Endless", "Oceanic", "Towering", "Spreading", "Horizon", "Cinematic", "Boundless"},
}};
// Picked with "& 7", and kBasicWaves with "& 3", so these sizes must stay in step with the masks.
constexpr std::array<const char*, 8> kSecondWords = {"Wave", "Scan", "Morph", "Table", "Sweep", "Cycle", "Drift", "Glass"};
constexpr std::array<const char*, 4> kBasicWaves = {"saw", "square", "triangle", "sine"};

// The common settings of every oscillator the stage sets (oscillator n, from 1).
OscDto& stage_osc(SynthParams& params, std::size_t n) {
  // Level, pan and source are not set here; each caller fills them in.
  OscDto& o = params.oscs.at(n - 1);
  o.on = true;
  o.width = 64.0f;
  o.initialLevel = 128.0f;
  o.envLevel = 0.0f;
  o.octave = 0;
  o.tune = 0.0f;
  o.ratio = 0.0f;
  return o;
}

void set_table(OscDto& o, std::size_t table) {
  char digits[24];
  // to_chars writes no terminating zero, so the string is built from the two pointers. Any 64-bit
  // number has at most 20 digits and fits. Table 3 gives "wt:529".
  const auto end = std::to_chars(digits, digits + sizeof digits, kWaveFirstWavetableId + table).ptr;
  o.source = "wt:" + std::string(digits, end);
  // The index is not checked here: callers pass a value already reduced modulo kWaveTableCount.
  o.wtName = std::string(wallorf_table_names()[table]);
}

void set_basic(OscDto& o, std::uint64_t z) {
  // The low two bits choose the wave: z = 6 gives index 2, "triangle".
  o.source = kBasicWaves[z & 3];
  o.wtName.clear();
}

// The five draws both categories open their oscillator stage with.
struct SharedDraws {
  float u1, u2;
  std::uint64_t wave_z;
  float u4, u5;
};

// Each draw is its own statement, which fixes their order. The third stays a raw number because
// set_basic needs its bits.
SharedDraws shared_draws(std::uint64_t& state) {
  SharedDraws d{};
  d.u1 = draw_unit(next_draw(state));
  d.u2 = draw_unit(next_draw(state));
  d.wave_z = next_draw(state);
  d.u4 = draw_unit(next_draw(state));
  d.u5 = draw_unit(next_draw(state));
  return d;
}

void analog_lead_oscillators(SynthParams& params, std::uint64_t& state, std::size_t k, std::size_t first) {
  constexpr std::uint64_t b = kCategoryOffset[0];
  const SharedDraws d = shared_draws(state);  // 1 to 5
  OscDto& o1 = stage_osc(params, 1);
  set_basic(o1, d.wave_z);
  o1.level = draw_in(0.45f, 0.8f, d.u4);
  o1.tune = draw_in(-9.0f, 9.0f, d.u5);
  o1.pan = 0.42f;
  OscDto& o2 = stage_osc(params, 2);
  set_table(o2, (52 * k + b + 3) % kWaveTableCount);  // always table 3
  o2.octave = -1;
  o2.pan = 0.5f;
  o2.level = draw_range(state, 0.5f, 0.8f);   // 6
  o2.tune = draw_range(state, -6.0f, 6.0f);   // 7
  OscDto& o4 = stage_osc(params, 4);
  set_table(o4, first);
  o4.pan = 0.6f;
  // The first two shared draws are used only here, in reverse order: u2 for the detune, u1 for the
  // mix.
  o4.superDetune = draw_in(0.18f, 0.5f, d.u2);
  o4.superMix = draw_in(0.25f, 0.5f, d.u1);
  o4.level = draw_range(state, 0.35f, 0.6f);  // 8
  o4.tune = draw_range(state, -4.0f, 4.0f);   // 9
}

void super_wide_oscillators(SynthParams& params, std::uint64_t& state, std::size_t k, std::size_t first) {
  constexpr std::uint64_t b = kCategoryOffset[1];
  const SharedDraws d = shared_draws(state);  // 1 to 5
  OscDto& o1 = stage_osc(params, 1);
  set_basic(o1, d.wave_z);
  o1.level = draw_in(0.25f, 0.5f, d.u4);
  o1.tune = draw_in(-11.0f, 11.0f, d.u5);
  o1.pan = 0.34f;
  // Above 54 oscillator 2 is not set and draws 7 to 9 are not made, so the draws after this block
  // follow either draw 6 or draw 9. That is why their numbering starts again.
  if (draw_percent(next_draw(state)) <= 54) {  // 6
    OscDto& o2 = stage_osc(params, 2);
    set_basic(o2, next_draw(state));  // 7
    o2.octave = -1;
    o2.pan = 0.66f;
    o2.level = draw_range(state, 0.18f, 0.4f);  // 8
    o2.tune = draw_range(state, -9.0f, 9.0f);   // 9
  }
  OscDto& o4 = stage_osc(params, 4);
  set_table(o4, first);
  o4.level = draw_range(state, 0.6f, 0.9f);  // second part, 1
  o4.pan = 0.38f;
  o4.superDetune = draw_in(0.4f, 0.8f, d.u2);
  o4.superMix = draw_in(0.45f, 0.75f, d.u1);
  OscDto& o5 = stage_osc(params, 5);
  // 64 and 52 share the factor 4, so this walks through only 13 tables: k = 0, 1, 2 give 39, 51,
  // 11.
  set_table(o5, (64 * k + b + 13) % kWaveTableCount);
  o5.pan = 0.62f;
  o5.level = draw_range(state, 0.35f, 0.6f);             // 2
  o5.octave = (next_draw(state) & 1) == 0 ? 0 : 1;        // 3
  o5.tune = draw_range(state, -8.0f, 8.0f);               // 4
  o5.superDetune = draw_range(state, 0.2f, 0.55f);        // 5
  o5.superMix = draw_range(state, 0.3f, 0.55f);           // 6
}

struct EnvelopeRanges {
  float attack_low, attack_high, decay_low, decay_high, sustain_low, sustain_high, release_low, release_high;
};
// Rows follow the category and values follow the field order, low before high. The attack ranges
// do not overlap: the first category ends at 0.06, the second starts at 0.12.
constexpr std::array<EnvelopeRanges, kWaveCategories> kEnvelopes = {{
    {0.002f, 0.06f, 0.25f, 0.9f, 0.25f, 0.7f, 0.2f, 0.7f},
    {0.12f, 0.85f, 0.6f, 1.6f, 0.65f, 0.95f, 0.9f, 2.2f},
}};

// Covers the space and tab to carriage return, whatever the locale, and takes negative char
// values, which std::isspace does not.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::span<const std::string_view> wave_table_names() { return wallorf_table_names(); }

// The digits are dropped once, before the spaces, so a second number survives: "WW 26 2 Echoes"
// becomes "26 2 Echoes", then " 2 Echoes", then "2 Echoes".
std::string wave_short_name(std::string_view name) {
  while (name.starts_with("WW ")) name.remove_prefix(3);
  while (!name.empty() && name.front() >= '0' && name.front() <= '9') name.remove_prefix(1);
  while (!name.empty() && is_ascii_space(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_ascii_space(name.back())) name.remove_suffix(1);
  return title_case_words(name);
}

std::uint64_t wave_seed(std::size_t category) {
  // The + 1 keeps category 0 from having the bare salt as its seed.
  return (static_cast<std::uint64_t>(category + 1) * kSeedStep) ^ kSeedSalt;
}

GeneratedVoice wave_unlevelled_voice(std::size_t category, std::size_t k, std::uint64_t& state) {
  GeneratedVoice voice;
  voice.category = category;
  SynthParams& p = voice.params;
  p = init_patch();
  p.fmOn = false;
  p.ringOn = false;
  p.algorithm = 0;
  p.voices = 8;
  p.modIndex = 0.0f;
  p.ringAmount = 0.0f;
  p.finalGain = 1.0f;
  p.level = 64.0f;
  p.pan = 0.5f;
  p.analog = draw_range(state, 0.0f, 0.3f);  // draw 1
  // The oscillator stages switch on only what they use, so all start off and silent. Neither stage
  // sets oscillator 3.
  for (OscDto& o : p.oscs) {
    o.on = false;
    o.level = 0.0f;
  }
  // 41 and 52 share no factor, so 52 voices in a row use every table once before any repeats.
  // Category 0 starts 0, 41, 30; category 1 starts at 33.
  const std::size_t first = (41 * k + 7 * category + kCategoryOffset[category]) % kWaveTableCount;

  const EnvelopeRanges& e = kEnvelopes[category];
  // Drawn into locals because the order in which call arguments are evaluated is not fixed, and
  // the draws would then be able to swap.
  const float attack = draw_range(state, e.attack_low, e.attack_high);     // 2
  const float decay = draw_range(state, e.decay_low, e.decay_high);        // 3
  const float sustain = draw_range(state, e.sustain_low, e.sustain_high);  // 4
  const float release = draw_range(state, e.release_low, e.release_high);  // 5
  set_voice_envelopes(p, attack, decay, sustain, release);
  const float cutoff = draw_range(state, 54.0f, 104.0f);     // 6
  const float reso = draw_range(state, 6.0f, 42.0f);         // 7
  const float env_amount = draw_range(state, 14.0f, 44.0f);  // 8

  // These two stages advance the same state, so they must stay ahead of the oscillator stage.
  voice_filter_stage(p, state, k, cutoff, reso, env_amount);
  voice_effects_stage(p, state);
  if (category == 0) analog_lead_oscillators(p, state, k, first);
  else super_wide_oscillators(p, state, k, first);
  // Both run after the last stage, so they see the finished settings.
  floor_patch_params(p);
  fix_fm_algorithm(p);

  // The name takes the last two draws, and its ending is the table oscillator 4 plays. In category
  // 0, draws of 23 and 23 give "Edge Glass" and then the table's short name. Names may repeat at
  // this point.
  voice.name = kFirstWords[category][next_draw(state) % 10];
  voice.name += ' ';
  voice.name += kSecondWords[next_draw(state) & 7];
  voice.name += ' ';
  voice.name += wave_short_name(wallorf_table_names()[first]);
  return voice;
}

std::vector<GeneratedVoice> build_wave_voices(const VoiceLevelMeter& meter) {
  return build_generated_table(kWaveCategories, kWaveVoicesPerCategory, wave_seed, wave_unlevelled_voice,
                               meter);
}

std::vector<GeneratedVoice> build_wave_voices() {
  const WavetableMap& map = wave_wavetable_map();
  return build_wave_voices(
      [&map](const SynthParams& p, float seconds) { return measure_voice_level(p, map, seconds); });
}

WavetableMap build_wave_wavetable_map() {
  // The same numbering as in set_table, first id plus index; a change to one needs the other, or
  // voices would name ids the map lacks.
  return build_generated_wavetable_map(kWaveTableCount, kWaveFirstWavetableId,
                                       [](std::size_t i) { return build_wallorf_wavetable(i); });
}

const WavetableMap& wave_wavetable_map() {
  static const WavetableMap map = build_wave_wavetable_map();
  return map;
}

const std::vector<GeneratedVoice>& wave_voices() {
  // The map first: the voices' levelling plays through it.
  static const std::vector<GeneratedVoice> voices = (wave_wavetable_map(), build_wave_voices());
  return voices;
}

const VolumeLayout& wave_volume_layout() {
  // Four of the five fields are string views, so swapping two of them would still compile.
  static const VolumeLayout layout{kWaveVolumeTitle, kWaveCategoryNames, "wave", kWaveManifestName, kWaveMarkerName};
  return layout;
}

VolumeWriteResult generate_wave_volume_files(const std::filesystem::path& volume, const ParamsWriter& to_json,
                                             const ProgressReporter& progress) {
  // The first call may have to build and level the whole table before a file is written; through
  // generate_volume this happens with the bank store lock held.
  return write_volume(volume, wave_voices(), wave_volume_layout(), to_json, progress);
}

}  // namespace moravox
