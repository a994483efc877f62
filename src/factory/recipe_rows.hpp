// The parts the curated tables' rows are written in (filter, analog model, envelope, effect
// unit, reverb, echo) and where each lands in a recipe, shared by the tables' sections.
#pragma once

#include <string_view>

#include "factory/recipe.hpp"

namespace moravox::recipe_rows {

struct Filter {
  std::string_view kind;
  float cutoff, reso, env_amount;
};
struct Analog {
  std::string_view model;
  float cutoff = 100;
};
struct Envelope {
  float attack, decay, sustain, release;
};
struct Effect {
  RecipeFxKind kind = RecipeFxKind::None;
  float a = 0, b = 0, c = 0;
};
inline Effect no_effect() { return {}; }
inline Effect chorus(float rate, float depth, float mix) { return {RecipeFxKind::Chorus, rate, depth, mix}; }
inline Effect rotary(float speed, float depth, float mix) { return {RecipeFxKind::Rotary, speed, depth, mix}; }
inline Effect flanger(float rate, float depth, float mix) { return {RecipeFxKind::Flanger, rate, depth, mix}; }
inline Effect tremolo(float rate, float depth) { return {RecipeFxKind::Tremolo, rate, depth, 0}; }
inline Effect distortion(float drive, float mix) { return {RecipeFxKind::Distortion, drive, mix, 0}; }
inline Effect phaser() { return {RecipeFxKind::Phaser, 0, 0, 0}; }
struct Reverb {
  std::string_view type;
  float time, mix;
};
struct Echo {
  float time = 0, mix = 0, feedback = 0, taps = 1;
};

// What every row sets alike: the digital filter, the analog model, the amplifier envelope,
// the effect unit with the chorus and rotary modes, and the velocity amount.
inline void set_common_parts(Recipe& r, const Filter& filter, const Analog& analog, const Envelope& amp,
                             const Effect& effect) {
  r.fx_kind = effect.kind;
  r.fx_a = effect.a;
  r.fx_b = effect.b;
  r.fx_c = effect.c;
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.dfilter_kind = filter.kind;
  r.cutoff = filter.cutoff;
  r.reso = filter.reso;
  r.filter_env_amount = filter.env_amount;
  r.afilter_model = analog.model;
  r.afilter_cutoff = analog.cutoff;
  r.amp_attack = amp.attack;
  r.amp_decay = amp.decay;
  r.amp_sustain = amp.sustain;
  r.amp_release = amp.release;
  r.velocity_amount = 40;
}

inline void set_space(Recipe& r, const Reverb& reverb, const Echo& echo) {
  r.reverb_type = reverb.type;
  r.reverb_time = reverb.time;
  r.reverb_mix = reverb.mix;
  r.delay_time = echo.time;
  r.delay_mix = echo.mix;
  r.delay_feedback = echo.feedback;
  r.delay_taps = echo.taps;
}

// The row fields the generated families (wavetable, hybrid) share, and the settings all
// their recipes have in common: no arpeggio, eight voices, the family's base level.
template <class More>
void set_generated_parts(Recipe& r, const More& m) {
  r.particle_layer = m.particle;
  if (m.centred) r.stereo_spread = 0.0f;
  r.lfo4 = m.lfo4;
  r.lfo5 = m.lfo5;
  r.pitch_env = m.pitch_env;
  r.vibrato_depth = m.vibrato;
  r.filter_lfo_amount = m.filter_lfo;
  r.filter_lfo_rate = m.filter_lfo_rate;
  r.pan_lfo_amount = m.pan_lfo;
  r.ring_amount = m.ring;
  r.glide = m.glide;
  r.analog_amount = m.analog;
  r.mono = m.mono;
  r.invert_envs = m.invert;
  r.arp_on = false;
  r.arp_mode = "up";
  r.arp_division = 9;
  r.arp_octaves = 1;
  r.base_level = 64;
  r.voices = 8;
}

}  // namespace moravox::recipe_rows
