/*
 * Turns a category and an index into a complete patch and passes that generator to the shared
 * table build. The lead wave follows from the index alone, while the varied settings come from one
 * draw state that runs through the envelope, filter, effects and oscillator steps and last to the
 * name. Some branches draw more than others, so a voice can only be reproduced by first running
 * the earlier ones of its category.
 */
#include "volumes/sq80_voices.hpp"


#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "params/patch_repair.hpp"
#include "patch/floors.hpp"
#include "wavetables/sq80.hpp"
#include "moravox_engine.hpp"

namespace moravox {

namespace {

constexpr std::array<std::string_view, kSq80WaveCount> kWaveNames = {
    "SAW",     "BELL",    "SINE",    "SQUARE",  "PULSE",   "NOISE 1", "NOISE 2", "NOISE 3", "BASS",
    "PIANO",   "EL PNO",  "VOICE 1", "VOICE 2", "KICK",    "REED",    "ORGAN",   "SYNTH 1", "SYNTH 2",
    "SYNTH 3", "FORMT 1", "FORMT 2", "FORMT 3", "FORMT 4", "FORMT 5", "PULSE 2", "SQR 2",   "4 OCTS",
    "PRIME",   "BASS 2",  "E PNO 2", "OCTAVE",  "OCT+5",   "SAW 2",   "TRIANG",  "REED 2",  "REED 3",
    "GRIT 1",  "GRIT 2",  "GRIT 3",  "GLINT 1", "GLINT 2", "GLINT 3", "CLAV",    "BRASS",   "STRING",
    "DIGIT 1", "DIGIT 2", "BELL 2",  "ALIEN",   "BREATH",  "VOICE 3", "STEAM",   "METAL",   "CHIME",
    "BOWING",  "PICK 1",  "PICK 2",  "MALLET",  "SLAP",    "PLINK",   "PLUCK",   "PLUNK",   "CLICK",
    "CHIFF",   "THUMP",   "LOGDRM",  "KICK 2",  "SNARE",   "TOMTOM",  "HI HAT",  "DRUMS 1", "DRUMS 2",
    "DRUMS 3", "DRUMS 4", "DRUMS 5"};

// 0..4, 8..12, 14..53: the three noises and KICK left out, nothing from BOWING on.
constexpr std::array<std::uint8_t, kSq80PickCount> kPickList = [] {
  // Five, five and forty indices fill the 50 slots exactly. One too many would stop compilation;
  // one too few would leave a trailing 0, which the assertion on slot 49 catches.
  std::array<std::uint8_t, kSq80PickCount> t{};
  std::size_t n = 0;
  for (std::uint8_t i = 0; i <= 53; ++i) {
    if ((i >= 5 && i <= 7) || i == 13) continue;
    t[n++] = i;
  }
  return t;
}();
static_assert(kPickList[4] == 4 && kPickList[5] == 8 && kPickList[10] == 14 && kPickList[49] == 53);

// Shifts the categories against each other on the pick list: with 5 · category added, voice 0
// leads with slots 0, 21 and 43, which are waves 0, 25 and 47.
constexpr std::array<std::uint64_t, kSq80Categories> kCategoryOffset = {0, 16, 33};
constexpr std::uint64_t kSeedSalt = 0x53513830564f4cull;  // "SQ80VOL"
constexpr std::uint64_t kSeedStep = 0x9e3779b9ull;

constexpr std::array<const char*, 12> kAnalogWords = {"Warm", "Bright", "Soft",  "Glass",  "Dark",  "Air",
                                                      "Silk", "Velvet", "Crystal", "Dusty", "Mellow", "Amber"};
constexpr std::array<const char*, 10> kSuperWords = {"Wide",   "Huge",  "Spread", "Neon",     "Hyper",
                                                     "Cosmic", "Turbo", "Silver", "Northern", "Endless"};
constexpr std::array<const char*, 10> kHybridWords = {"Hybrid", "Twin",  "Dual",  "Mosaic",  "Prism",
                                                      "Blend",  "Fusion", "Split", "Layered", "Tandem"};
constexpr std::array<const char*, 4> kBasicWaves = {"saw", "square", "triangle", "sine"};

std::string_view name_word(std::size_t category, std::uint64_t z) {
  switch (category) {
    case 0: return kAnalogWords[z % kAnalogWords.size()];
    case 1: return kSuperWords[z % kSuperWords.size()];
    default: return kHybridWords[z % kHybridWords.size()];
  }
}

// Wave index T[(multiplier·k + add) mod 50].
std::uint8_t pick_wave(std::size_t k, std::uint64_t multiplier, std::uint64_t add) {
  // A multiplier without a common factor with 50 reaches every slot; 48, 54 and 66 reach 25 slots
  // and 60 only five. With k = 1, multiplier 37 and add 0, slot 37 gives wave 41.
  return kPickList[(multiplier * k + add) % kSq80PickCount];
}

// The common settings of every oscillator the stage sets.
OscDto& stage_osc(SynthParams& params, std::size_t n) {
  // `n` counts from 1, and at() throws when the patch has fewer oscillators. Source, pan and level
  // are left to the caller.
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

// Wave 41 becomes source "wt:492" with the name "GLINT 3". The map is built with the same id
// offset, so the two must change together. to_chars writes no terminator, hence the cut at its end
// pointer.
void set_wave(OscDto& o, std::uint8_t wave) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, kSq80FirstWavetableId + wave).ptr;
  o.source = "wt:" + std::string(digits, end);
  o.wtName = std::string(kWaveNames[wave]);
}

void set_basic(OscDto& o, std::uint64_t z) {
  o.source = kBasicWaves[z & 3];
  o.wtName.clear();
}

// Takes 8 draws when oscillator 3 plays a table wave and 9 when it plays a basic one, so the later
// draws shift with the branch. Oscillators 1 and 2 are panned as mirror images, such as 0.4 and
// 0.6.
void analog_oscillators(SynthParams& params, std::uint64_t& state, std::size_t k, std::uint8_t first) {
  constexpr std::uint64_t b = kCategoryOffset[0];
  const float pan0 = draw_range(state, 0.34f, 0.46f);  // 1
  OscDto& o1 = stage_osc(params, 1);
  set_wave(o1, first);
  o1.level = 1.0f;
  o1.pan = pan0;
  OscDto& o2 = stage_osc(params, 2);
  set_basic(o2, next_draw(state));  // 2
  o2.pan = 1.0f - pan0;
  o2.level = draw_range(state, 0.35f, 0.7f);  // 3
  o2.tune = draw_range(state, -11.0f, 11.0f);  // 4
  OscDto& o3 = stage_osc(params, 3);
  o3.pan = 0.5f;
  if (draw_percent(next_draw(state)) < 50) {  // 5
    constexpr std::array<std::int32_t, 4> octaves = {0, 0, -1, 1};
    set_wave(o3, pick_wave(k, 48, b + 3));
    o3.octave = octaves[next_draw(state) & 3];  // 6a
    o3.level = draw_range(state, 0.25f, 0.5f);  // 7a
    o3.tune = draw_range(state, -9.0f, 9.0f);   // 8a
  } else {
    set_basic(o3, next_draw(state));                    // 6b
    o3.octave = (next_draw(state) & 1) == 0 ? 0 : -1;  // 7b
    o3.level = draw_range(state, 0.2f, 0.45f);          // 8b
    o3.tune = draw_range(state, -7.0f, 7.0f);           // 9b
  }
}

// Takes 4, 7, 10 or 13 draws: the lower octave layer adds three and the extra wave six. The tests
// use <=, so 34 and 19 mean 35 and 20 chances in 100.
void super_oscillators(SynthParams& params, std::uint64_t& state, std::size_t k, std::uint8_t first) {
  constexpr std::uint64_t b = kCategoryOffset[1];
  OscDto& o4 = stage_osc(params, 4);
  set_wave(o4, first);
  o4.level = 1.0f;
  o4.pan = 0.5f;
  o4.superMix = draw_range(state, 0.35f, 0.7f);     // 1
  o4.superDetune = draw_range(state, 0.25f, 0.72f);  // 2
  if (draw_percent(next_draw(state)) <= 34) {        // 3
    OscDto& o5 = stage_osc(params, 5);
    set_wave(o5, first);
    o5.octave = -1;
    o5.pan = 0.5f;
    o5.level = draw_range(state, 0.3f, 0.5f);        // 4
    o5.superDetune = draw_range(state, 0.1f, 0.4f);  // 5
    o5.superMix = draw_range(state, 0.2f, 0.45f);    // 6
  }
  if (draw_percent(next_draw(state)) <= 19) {  // second part, 1
    OscDto& o6 = stage_osc(params, 6);
    set_wave(o6, pick_wave(k, 60, b + 7));
    o6.pan = (next_draw(state) & 1) == 0 ? 0.3f : 0.7f;  // 2
    o6.level = draw_range(state, 0.22f, 0.4f);            // 3
    o6.octave = (next_draw(state) & 1) == 0 ? 0 : 1;      // 4
    o6.tune = draw_range(state, -6.0f, 6.0f);             // 5
    o6.superMix = draw_range(state, 0.2f, 0.4f);          // 6
    o6.superDetune = draw_range(state, 0.15f, 0.5f);      // 7
  }
}

// Takes 11 draws, or 14 with oscillator 5. The table waves step through the pick list at different
// paces; at k = 0 their slots are 43, 44 and 2.
void hybrid_oscillators(SynthParams& params, std::uint64_t& state, std::size_t k, std::uint8_t first) {
  constexpr std::uint64_t b = kCategoryOffset[2];
  const float pan0 = draw_range(state, 0.35f, 0.45f);  // 1
  OscDto& o1 = stage_osc(params, 1);
  set_wave(o1, first);
  o1.level = 0.85f;
  o1.pan = pan0;
  OscDto& o2 = stage_osc(params, 2);
  set_basic(o2, next_draw(state));  // 2
  o2.pan = 1.0f - pan0;
  o2.level = draw_range(state, 0.3f, 0.6f);    // 3
  o2.tune = draw_range(state, -10.0f, 10.0f);  // 4
  OscDto& o4 = stage_osc(params, 4);
  set_wave(o4, pick_wave(k, 54, b + 11));
  o4.pan = (next_draw(state) & 1) == 0 ? 0.32f : 0.68f;  // 5
  o4.level = draw_range(state, 0.5f, 0.8f);               // 6
  constexpr std::array<std::int32_t, 3> octaves = {0, 0, -1};
  o4.octave = octaves[next_draw(state) % 3];         // 7
  o4.tune = draw_range(state, -8.0f, 8.0f);          // 8
  o4.superMix = draw_range(state, 0.3f, 0.6f);       // 9
  o4.superDetune = draw_range(state, 0.2f, 0.6f);    // 10
  if (draw_percent(next_draw(state)) <= 39) {        // 11
    OscDto& o5 = stage_osc(params, 5);
    set_wave(o5, pick_wave(k, 66, b + 19));
    o5.octave = 1;
    o5.pan = 0.5f;
    o5.level = draw_range(state, 0.25f, 0.45f);      // 12
    o5.superMix = draw_range(state, 0.2f, 0.4f);     // 13
    o5.superDetune = draw_range(state, 0.1f, 0.35f);  // 14
  }
}

struct EnvelopeClass {
  float attack_low, attack_high, decay_low, decay_high, sustain_low, sustain_high, release_low, release_high;
};
constexpr EnvelopeClass kShortClass = {0.002f, 0.02f, 0.35f, 1.1f, 0.0f, 0.25f, 0.25f, 0.9f};
constexpr EnvelopeClass kMiddleClass = {0.02f, 0.25f, 0.3f, 1.0f, 0.45f, 0.85f, 0.4f, 1.4f};
constexpr EnvelopeClass kLongClass = {0.25f, 0.9f, 0.6f, 1.6f, 0.6f, 0.9f, 1.0f, 2.2f};

}  // namespace

std::span<const std::string_view> sq80_wave_names() { return kWaveNames; }
std::span<const std::uint8_t> sq80_pick_list() { return kPickList; }

// Adding 1 keeps category 0 from starting at the bare salt, since its product would be 0.
std::uint64_t sq80_seed(std::size_t category) {
  return (static_cast<std::uint64_t>(category + 1) * kSeedStep) ^ kSeedSalt;
}

// The category must be below 3, because it indexes kCategoryOffset unchecked. A voice takes 39 to
// 52 draws: nine here, ten for the filter, 15 or 18 for the effects, the oscillators' share and
// one for the name.
GeneratedVoice sq80_unlevelled_voice(std::size_t category, std::size_t k, std::uint64_t& state) {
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
  p.analog = draw_range(state, 0.0f, 0.35f);  // draw 1
  for (OscDto& o : p.oscs) {
    o.on = false;
    o.level = 0.0f;
  }
  // Uses no draw. As 37 and 50 share no factor, the 100 voices of a category lead with each picked
  // wave exactly twice, at k and k + 50.
  const std::uint8_t first = pick_wave(k, 37, 5 * category + kCategoryOffset[category]);

  const std::uint64_t envelope_class = draw_percent(next_draw(state));  // draw 2
  // Out of 100 draw values, 35 give short, 40 middle and 25 long. A 37 gives middle; u = 0.5 then
  // makes the attack 0.02 + 0.23 · 0.5 = 0.135.
  const EnvelopeClass& e = envelope_class < 35 ? kShortClass : envelope_class < 75 ? kMiddleClass : kLongClass;
  const float attack = draw_range(state, e.attack_low, e.attack_high);      // 3
  const float decay = draw_range(state, e.decay_low, e.decay_high);         // 4
  const float sustain = draw_range(state, e.sustain_low, e.sustain_high);   // 5
  const float release = draw_range(state, e.release_low, e.release_high);   // 6
  set_voice_envelopes(p, attack, decay, sustain, release);
  const float cutoff = draw_range(state, 52.0f, 108.0f);  // 7
  const float reso = draw_range(state, 6.0f, 46.0f);      // 8
  const float env_amount = draw_range(state, 16.0f, 46.0f);  // 9

  // Swapping these stages would still compile, but each would receive different draws and the
  // voices would change.
  voice_filter_stage(p, state, k, cutoff, reso, env_amount);
  voice_effects_stage(p, state);
  switch (category) {
    case 0: analog_oscillators(p, state, k, first); break;
    case 1: super_oscillators(p, state, k, first); break;
    default: hybrid_oscillators(p, state, k, first); break;
  }
  // Both run after the last oscillator is written, so they see the finished settings. Neither
  // receives the draw state, so the name's draw stays in place.
  floor_patch_params(p);
  fix_fm_algorithm(p);

  // Voices 0 and 50 of category 0 both lead with SAW, so both can come out as "Warm Saw"; the
  // table build then renames the second.
  voice.name = std::string(name_word(category, next_draw(state)));
  voice.name += ' ';
  voice.name += title_case_words(kWaveNames[first]);
  return voice;
}

// The meter is called from several worker threads, so it must allow concurrent calls.
std::vector<GeneratedVoice> build_sq80_voices(const VoiceLevelMeter& meter) {
  return build_generated_table(kSq80Categories, kSq80VoicesPerCategory, sq80_seed, sq80_unlevelled_voice,
                               meter);
}

// The map is fetched before the workers start, so none of them triggers its build, and the
// captured reference stays valid because the map is a static.
std::vector<GeneratedVoice> build_sq80_voices() {
  const WavetableMap& map = sq80_wavetable_map();
  return build_sq80_voices(
      [&map](const SynthParams& p, float seconds) { return measure_voice_level(p, map, seconds); });
}

WavetableMap build_sq80_wavetable_map() {
  return build_generated_wavetable_map(kSq80WaveCount, kSq80FirstWavetableId,
                                       [](std::size_t i) { return build_sq80_wavetables(i); });
}

const WavetableMap& sq80_wavetable_map() {
  static const WavetableMap map = build_sq80_wavetable_map();
  return map;
}

// Nothing that the build runs may call this function: the static is still being initialised, so a
// worker would wait for it while the build waits for that worker.
const std::vector<GeneratedVoice>& sq80_voices() {
  // The map first: the voices' levelling plays through it.
  static const std::vector<GeneratedVoice> voices = (sq80_wavetable_map(), build_sq80_voices());
  return voices;
}

}  // namespace moravox
