// The factory recipe: the compact, hand-writable description of one factory sound. Every
// factory sound (curated instruments, guitar and bass rigs, sound effects, the procedural
// families of the catalogue) is written as a `Recipe`; only `expand_authored_patch`
// (authored.hpp) turns one into a full patch.
//
// Texts are borrowed constant strings (`std::string_view` into the program's constant data);
// a recipe never owns them. An absent optional text is the empty view. Numbers are 32-bit
// floats on the patch's own scales: cutoffs, resonances, envelope amounts and the patch level
// on 0..128; oscillator and noise levels, sustain levels and pans on 0..1 (0.5 is the
// centre); effect and reverb mixes in percent; times in seconds, rates in hertz.
//
// A default-constructed `Recipe` has every field absent, off or 0; a default `RecipeOsc` is
// an empty slot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravox {

// Slot kinds.
inline constexpr std::uint8_t kSlotPlain = 0;
inline constexpr std::uint8_t kSlotSuper = 1;
inline constexpr std::uint8_t kSlotPluck = 2;
inline constexpr std::uint8_t kSlotFm6 = 3;
inline constexpr std::uint8_t kSlotEmpty = 255;

// One oscillator slot. The slot at position n (1..8) of a recipe feeds patch oscillator n.
// Of the kind-specific numbers only the set of the slot's `kind` means anything: super
// (`super_detune`, `super_mix`), plucked string (the `ks_` numbers and `ks_excite`),
// six-operator FM (the `dx7_` numbers). An empty slot carries nothing else.
struct RecipeOsc {
  std::uint8_t kind = kSlotEmpty;
  // super
  float super_detune = 0.0f;
  float super_mix = 0.0f;
  // plucked string
  float ks_damping = 0.0f;
  float ks_brightness = 0.0f;
  float ks_decay = 0.0f;
  float ks_dispersion = 0.0f;
  std::string_view ks_excite;
  // six-operator FM
  std::uint8_t dx7_algorithm = 0;
  float dx7_feedback = 0.0f;
  float dx7_decay = 0.0f;
  std::array<float, 6> dx7_ratios{};
  std::array<float, 6> dx7_levels{};
  // every kind
  std::string_view source;  // "saw", "sine", "triangle", "square" or "wt:" and an index
  std::string_view mode = "freq";
  std::int32_t octave = 0;
  float tune = 0.0f;   // cents
  float ratio = 0.0f;  // semitones, read by the patch according to `mode`
  float level = 0.0f;
  float width = 64.0f;
  float pan = 0.5f;

  bool empty() const { return kind == kSlotEmpty; }
  bool operator==(const RecipeOsc&) const = default;
};

// Slots as the tables write them.
inline RecipeOsc plain_slot(std::string_view source, std::int32_t octave, float tune, float level) {
  RecipeOsc o;
  o.kind = kSlotPlain;
  o.source = source;
  o.octave = octave;
  o.tune = tune;
  o.level = level;
  return o;
}
inline RecipeOsc super_slot(std::string_view source, std::int32_t octave, float tune, float level, float detune,
                            float mix) {
  RecipeOsc o = plain_slot(source, octave, tune, level);
  o.kind = kSlotSuper;
  o.super_detune = detune;
  o.super_mix = mix;
  return o;
}
inline RecipeOsc pluck_slot(std::string_view excite, std::int32_t octave, float tune, float level, float damping,
                            float brightness, float decay, float dispersion) {
  RecipeOsc o = plain_slot("saw", octave, tune, level);
  o.kind = kSlotPluck;
  o.ks_excite = excite;
  o.ks_damping = damping;
  o.ks_brightness = brightness;
  o.ks_decay = decay;
  o.ks_dispersion = dispersion;
  return o;
}
inline RecipeOsc fm6_slot(std::uint8_t algorithm, std::int32_t octave, float tune, float level, float feedback,
                          float decay, std::array<float, 6> ratios, std::array<float, 6> levels) {
  RecipeOsc o = plain_slot("sine", octave, tune, level);
  o.kind = kSlotFm6;
  o.dx7_algorithm = algorithm;
  o.dx7_feedback = feedback;
  o.dx7_decay = decay;
  o.dx7_ratios = ratios;
  o.dx7_levels = levels;
  return o;
}

struct RecipeParticle {
  float mix = 0.0f;
  float size = 0.0f;
  float density = 0.0f;
  float spread = 0.0f;
  float pitch = 0.0f;
  bool operator==(const RecipeParticle&) const = default;
};

// A noise source; an empty kind leaves it off.
struct RecipeNoise {
  std::string_view kind;
  float level = 0.0f;
  float pan = 0.5f;
  bool operator==(const RecipeNoise&) const = default;
};

// An extra LFO route (LFO 4 or 5); an empty destination makes no route.
struct RecipeLfo {
  std::string_view dest;
  float rate = 0.0f;
  float amount = 0.0f;
  bool operator==(const RecipeLfo&) const = default;
};

// LFO 1 as a pitch modulator.
struct RecipeVibrato {
  std::string_view wave;
  float rate = 0.0f;
  float amount = 0.0f;
  bool operator==(const RecipeVibrato&) const = default;
};

// An extra modulation route; an empty source makes no route.
struct RecipeRoute {
  std::string_view source;
  std::string_view dest;
  float amount = 0.0f;
  bool operator==(const RecipeRoute&) const = default;
};

// The amplifier rig of the effects rack; an empty pedal word means no rig.
struct RecipeAmpRig {
  std::string_view pedal;
  std::string_view amp;
  std::string_view cabinet;
  float drive = 0.0f;
  float bass = 0.0f;
  float mid = 0.0f;
  float treble = 0.0f;
  float presence = 0.0f;
  float depth = 0.0f;
  float master = 0.0f;
  float sag = 0.0f;
  float speaker = 0.0f;
  float gate = 0.0f;
  float pedal_drive = 0.0f;
  float pedal_tone = 0.0f;
  bool operator==(const RecipeAmpRig&) const = default;
};

struct RecipeFm {
  std::uint8_t algorithm = 0;
  float index = 0.0f;
  bool operator==(const RecipeFm&) const = default;
};

// Envelope 3 routed to pitch by `amount`.
struct RecipePitchEnv {
  float amount = 0.0f;
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 0.0f;
  bool operator==(const RecipePitchEnv&) const = default;
};

struct RecipeFilterEnv {
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 0.0f;
  float release = 0.0f;
  bool operator==(const RecipeFilterEnv&) const = default;
};

// First effect.
enum class RecipeFxKind : std::uint32_t { None = 0, Chorus = 1, Rotary = 2, Tremolo = 3, Flanger = 4, Distortion = 5, Phaser = 6 };
// Second effect.
enum class RecipeFx2Kind : std::uint32_t { None = 0, Wah = 1, Lofi = 2, Vibrato = 3, Equaliser = 4 };

struct Recipe {
  std::vector<RecipeOsc> oscs;  // positions from 1; beyond the eighth they only count in level sums
  std::optional<RecipeParticle> particle_layer;
  std::optional<float> stereo_spread;  // absent counts as 1
  RecipeFx2Kind fx2_kind = RecipeFx2Kind::None;
  std::array<float, 5> fx2_params{};
  RecipeFxKind fx_kind = RecipeFxKind::None;
  float fx_a = 0.0f;  // rate (speed) or drive
  float fx_b = 0.0f;  // depth or mix
  float fx_c = 0.0f;  // mix of chorus, rotary and flanger
  std::string_view dfilter_kind;
  std::string_view chorus_mode;
  std::string_view rotary_mode;
  std::string_view reverb_type;
  float reverb_time = 0.0f;
  float reverb_mix = 0.0f;
  float delay_time = 0.0f;  // 0: no echo
  float delay_mix = 0.0f;
  float delay_feedback = 0.0f;
  float delay_taps = 0.0f;
  std::string_view arp_mode;
  std::optional<RecipeNoise> noise1;
  std::optional<RecipeNoise> noise2;
  std::array<float, 2> noise_decay{};  // 0: the noise follows the amplitude envelope
  float amp_attack = 0.0f;
  float amp_decay = 0.0f;
  float amp_sustain = 0.0f;
  float amp_release = 0.0f;
  std::optional<RecipeLfo> lfo4;
  std::optional<RecipeLfo> lfo5;
  std::string_view afilter_model;  // empty: analog filter off
  std::uint64_t arp_division = 0;  // above 17 counts as 17
  std::string_view seq_pattern;    // empty: sequencer untouched
  std::optional<RecipeVibrato> vibrato_lfo;
  std::array<std::optional<RecipeRoute>, 3> routes;
  std::optional<RecipeAmpRig> amp_rig;
  std::optional<RecipeFm> fm_setup;
  std::optional<RecipePitchEnv> pitch_env;
  std::optional<RecipeFilterEnv> filter_env;
  float cutoff = 0.0f;
  float reso = 0.0f;
  float filter_env_amount = 0.0f;
  float vibrato_depth = 0.0f;
  float filter_lfo_amount = 0.0f;
  float pan_lfo_amount = 0.0f;
  float filter_lfo_rate = 0.0f;  // 0: 0.07 Hz
  float pan_lfo_rate = 0.0f;     // 0: 0.11 Hz
  float afilter_cutoff = 0.0f;
  float ring_amount = 0.0f;
  float base_level = 0.0f;
  float dfilter_morph = 0.0f;
  float velocity_amount = 0.0f;
  float glide = 0.0f;
  float analog_amount = 0.0f;
  float afilter_reso = 0.0f;  // 0: 10
  float level_db = 0.0f;
  float lfo_onset = 0.0f;
  bool arp_on = false;
  bool mono = false;
  bool analog_only = false;
  bool invert_envs = false;
  bool dry = false;
  bool no_reverb = false;
  std::uint8_t voices = 0;       // 0 counts as 1
  std::uint8_t arp_octaves = 0;  // 0 counts as 1, at most 6

  bool operator==(const Recipe&) const = default;
};

// A curated instrument: a recipe and four constant texts.
struct InstrumentDef {
  Recipe recipe;
  std::string_view name;
  std::string_view category;
  std::string_view mood;
  std::string_view description;
  bool operator==(const InstrumentDef&) const = default;
};

// One entry of the factory catalogue: it owns its texts; its recipe's texts stay constant
// references. `osc_count` is recorded with the entry and read by nothing downstream.
struct CatalogueEntry {
  std::string name;
  std::string category;
  std::string mood;
  std::string description;
  Recipe recipe;
  std::uint64_t osc_count = 0;
  bool operator==(const CatalogueEntry&) const = default;
};

}  // namespace moravox
