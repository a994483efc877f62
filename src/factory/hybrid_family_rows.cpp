// The hundred hybrid-family recipes, one row each, as a sound designer reads them:
//
//   slots    the plain slots {source, octave, tune, level, ratio, pan, mode}, slot 1 first;
//            ratio 0, pan 0.5 and mode "freq" unless given
//   special  the special oscillator after the one plain slot, or {} for none:
//            super(level, detune, mix), plucked(excite, level, damping, brightness, decay,
//            dispersion) or dx(algorithm, level, feedback, decay, ratios, levels)
//   filter   {digital kind, cutoff, resonance, envelope amount}, then the morph amount
//   amp      attack / decay / sustain / release
//   effect   the first effect and its numbers; reverb {type, time, mix}; echo {time, mix,
//            feedback, taps} or {} for none
//   more     what only some recipes carry (voice, modulation, layers), by name
//
// Each category's rows are in variant order, 01 to 10. What a row leaves out has the value
// all hundred share (hybrid_family.cpp).
#include "factory/hybrid_family_rows.hpp"

namespace moravox::hybrid_rows {

using namespace recipe_rows;

namespace {

// The special oscillators: always at the root pitch, centred, at the full width.
RecipeOsc super(float level, float detune, float mix) { return super_slot("saw", 0, 0, level, detune, mix); }
// The exciter is a name; the five numbers after it share one type, so two of them swapped still
// compile and only the sound changes. Level comes first, then damping, brightness, decay and
// dispersion. The fourteen rows that use it keep to level .4 to .6, damping .2 to .72, brightness
// .3 to .8, decay .45 to 3 and dispersion .05 to .6. The extremes show the use: the clamped bass
// string has the highest damping and the shortest decay, while the glass strings have the longest
// decay, 3.
RecipeOsc plucked(std::string_view excite, float level, float damping, float brightness, float decay,
                  float dispersion) {
  // The two zeros are octave and tune, so the string stays at the root pitch whatever the row's
  // plain slot does. In the first Bass row the wavetable sits at octave -1 while the string stays
  // at 0; lowering the one does not lower the other. The kind that marks the slot as plucked later
  // decides its place: slots_of puts it seventh, behind the plain slot and five empty ones, so
  // nothing in the row states a position.
  return pluck_slot(excite, 0, 0, level, damping, brightness, decay, dispersion);
}
// Ratios and levels are matched by place, the second ratio with the second level and so on. Both
// lists have the same type, so exchanging them compiles. A list with fewer than six numbers
// compiles too and fills the rest with 0, which is why the unused operators are written out with
// ratio 1 and level 0. In the eleven rows that use it, the sixth level is 0 throughout and the
// fifth is above 0 only in the Glass Tine row, at .1. For that voice the lists read {1, 3, 1, 5,
// 1, 1} and {.9, .3, .5, .2, .1, 0}.
RecipeOsc dx(std::uint8_t algorithm, float level, float feedback, float decay, std::array<float, 6> ratios,
             std::array<float, 6> levels) {
  // Here the algorithm comes first and the octave and tune zeros second, where the plucked slot
  // has its exciter name first. The voice stays at the root even where the wavetable is far below
  // it: in the Digital Sub row the wavetable is at octave -2 and this voice at 0. To move the
  // pitch of one operator, change its ratio, since there is no octave to give here. In the
  // finished list the voice is the eighth slot, with six empty ones between it and the plain slot.
  return fm6_slot(algorithm, 0, 0, level, feedback, decay, ratios, levels);
}

// Particle layer for the ten rows that have one; a row that leaves out .particle keeps the default
// of that field. The numbers stay in narrow bands: mix .2 to .3, size .3 to .7, density .4 to .55,
// spread .6 to .85 and pitch .4 to .7. Size and pitch pull against each other at the ends: the
// smallest particles, .3 in the Prepared Piano row, have the highest pitch, .7, and the largest,
// .7 in the Wind Floor row, have the lowest, .4.
RecipeParticle grains(float mix, float size, float density, float spread, float pitch) {
  // Filled by position, so the order here must stay that of the members of RecipeParticle. All
  // five are plain numbers, and the compiler would not notice if two changed places.
  return {mix, size, density, spread, pitch};
}
// The destination must suit the rest of the row. The two rows that move "osc2Width" have a square
// wave in slot 2, and the four that move "dMorph" have a vowel or semLpBpHp filter with a morph
// amount above 0, from which the movement starts. Rate and amount are both numbers and easy to
// swap: rates here run from .03 to 1.2, amounts from 18 to 100. The Evolving rows use the slowest
// rates, .03 to .05, and the Gate-like movement of the Sweep Flange row the fastest, 1.2.
// Destinations are string literals, which live as long as the program.
RecipeLfo lfo(std::string_view dest, float rate, float amount) { return {dest, rate, amount}; }
// Only the index varies, from 1 in the Sync Tear row to 3.6 in the FM Struck Bar row; the first
// number is the same for the eight rows that use this. Each of those rows also gives its second
// slot a ratio of 7 or 7.02, and none has a special oscillator, since a special would leave slot 2
// empty. When adding FM to a row, set both the index here and the ratio in the slot.
RecipeFm fm(float index) { return {1, index}; }

}  // namespace

// clang-format off
const std::array<std::array<Row, 10>, 10>& rows() {
  // Built once, on the first call; the language makes concurrent first callers wait until it is
  // finished, and a call during start-up finds it complete. Fields are given by position up to the
  // last, so {} must stand where a row has no special or no echo. The names in the last braces
  // must follow the order in which More declares them. An eleventh row in a category does not
  // compile, but a missing one does: later rows move up a variant and an empty one ends the set.
  // Pluck and Bells rows have sustain 0, so a held note still dies away over its decay.
  static const std::array<std::array<Row, 10>, 10> table = {{
    // Pad
    {{
      {{{"wt:532", 0, 0, .6f}}, super(.55f, .62f, .5f), {"lpFat24", 76, 10, 22}, 0, {1.1f, 2.2f, .86f, 2}, chorus(.19f, 44, 38), {"hall", 4.8f, 32}, {}, {.filter_lfo = 16, .pan_lfo = .32f}},
      {{{"wt:555", 0, 0, .7f}, {"saw", 0, 7, .35f}, {"triangle", 1, 0, .3f, 0, .75f}}, {}, {"lpFat12", 78, 8, 14}, 0, {.8f, 2, .85f, 1.8f}, chorus(.24f, 40, 32), {"plate", 4.2f, 30}, {}, {.filter_lfo = 12, .pan_lfo = .26f, .particle = grains(.22f, .5f, .4f, .7f, .6f)}},
      {{{"wt:494", 0, 0, .7f}, {"saw", -1, 5, .35f}, {"square", 0, -5, .25f}}, {}, {"lpFat24", 72, 12, 18}, 0, {.6f, 1.6f, .82f, 1.4f}, chorus(.2f, 38, 30), {"chamber", 3.6f, 28}, {}, {.vibrato = .035f, .filter_lfo = 10}},
      {{{"wt:553", 0, 0, .65f}}, plucked("nylon", .5f, .4f, .55f, 2.4f, .2f), {"lpFat12", 80, 8, 12}, 0, {.5f, 2.4f, .88f, 2.2f}, chorus(.22f, 42, 34), {"shimmer", 5.6f, 34}, {}, {.filter_lfo = 14}},
      {{{"wt:526", 0, 0, .7f}, {"saw", 0, 4, .35f}, {"square", -1, 0, .3f}}, {}, {"lpLdr24", 74, 14, 20}, 0, {.9f, 2, .84f, 1.6f}, flanger(.15f, 40, 30), {"hall", 4.4f, 30}, {}, {.analog = .25f, .filter_lfo = 18}},
      {{{"wt:530", 0, 0, .7f}, {"sine", 0, 7.02f, .4f}}, {}, {"lpFat24", 82, 8, 16}, 0, {1.4f, 2.6f, .9f, 2.4f}, phaser(), {"shimmer", 6.4f, 36}, {}, {.ring = .34f}},
      {{{"sine", 0, 0, .6f}, {"wt:559", 0, 0, .45f, 7.02f}}, {}, {"lpFat12", 76, 6, 12}, 0, {1.2f, 2.4f, .86f, 2.2f}, chorus(.18f, 46, 36), {"hall", 5.8f, 34}, {}, {.fm = fm(2.4f)}},
      {{{"wt:531", 0, 0, .7f}, {"square", 0, -4, .35f}, {"triangle", 1, 0, .25f}}, {}, {"lpFat24", 78, 10, 14}, 0, {.7f, 1.8f, .85f, 1.6f}, rotary(40, 30, 30), {"plate", 3.4f, 28}, {}, {.filter_lfo = 12, .lfo4 = lfo("osc2Width", .3f, 30)}},
      {{{"wt:540", 0, 0, .7f}, {"sine", -1, 0, .4f}, {"sine", 1, 0, .3f}, {"sine", 1, 7, .22f}}, {}, {"lpFat12", 88, 4, 8}, 0, {.02f, .4f, .9f, .2f}, rotary(60, 40, 34), {"chamber", 2.6f, 24}, {}, {}},
      {{{"wt:451", 0, 0, .7f}, {"saw", -1, 5, .35f}}, {}, {"lpLdr12", 72, 12, 16}, 0, {1.3f, 2.6f, .88f, 2.4f}, chorus(.16f, 44, 36), {"shimmer", 6.2f, 36}, {}, {.filter_lfo = 16, .pan_lfo = .3f, .particle = grains(.3f, .6f, .45f, .8f, .5f)}},
    }},
    // Bass
    {{
      {{{"wt:479", -1, 0, .5f}}, plucked("bass", .55f, .5f, .45f, .55f, .12f), {"lpLdr24", 62, 8, 20}, 0, {.002f, .4f, .55f, .25f}, no_effect(), {"room", .8f, 6}, {}, {.mono = true, .centred = true, .glide = .03f, .analog = .3f}},
      {{{"wt:459", -1, 0, .7f}, {"saw", -1, 0, .35f}, {"square", -2, 0, .3f}}, {}, {"lpLdr24", 64, 10, 24}, 0, {.001f, .3f, .5f, .2f}, no_effect(), {"room", .7f, 5}, {}, {.mono = true, .centred = true, .glide = .04f, .analog = .35f}},
      {{{"sine", -1, 0, .6f}, {"wt:468", -1, 0, .45f, 7}}, {}, {"lpFat24", 66, 14, 26}, 0, {.001f, .28f, .55f, .2f}, no_effect(), {"room", .6f, 4}, {}, {.mono = true, .centred = true, .glide = .02f, .analog = .4f, .fm = fm(3.2f)}},
      {{{"wt:487", -1, 0, .7f}, {"sine", -2, 0, .4f}}, {}, {"lpMs20", 62, 16, 28}, 0, {.002f, .26f, .45f, .18f}, no_effect(), {"room", .7f, 5}, {}, {.mono = true, .centred = true, .glide = .03f, .analog = .45f, .ring = .3f}},
      {{{"wt:455", -1, 0, .7f}, {"square", -1, 0, .35f}}, {}, {"lpLdr24", 60, 18, 30}, 0, {.001f, .22f, .4f, .16f}, no_effect(), {"room", .6f, 4}, {}, {.mono = true, .centred = true, .glide = .06f, .analog = .5f, .analog_filter = {"acid", 88}}},
      {{{"wt:479", -2, 0, .6f}}, dx(1, .6f, .1f, .4f, {1, 1, 2, 1, 1, 1}, {.9f, .5f, .3f, 0, 0, 0}), {"lpFat12", 58, 6, 18}, 0, {.002f, .35f, .6f, .22f}, no_effect(), {"room", .8f, 5}, {}, {.mono = true, .centred = true, .glide = .02f}},
      {{{"triangle", -1, 0, .6f}, {"saw", -2, 0, .3f}, {"wt:459", -1, 5, .35f}}, {}, {"lpFat12", 60, 8, 16}, 0, {.003f, .45f, .62f, .3f}, no_effect(), {"room", .9f, 6}, {}, {.mono = true, .centred = true, .glide = .05f, .analog = .22f, .noise1 = RecipeNoise{"pink", .05f, .5f}, .noise1_decay = .2f}},
      {{{"wt:459", -1, 0, .55f}}, super(.5f, .22f, .4f), {"lpLdr24", 68, 12, 24}, 0, {.001f, .32f, .58f, .22f}, no_effect(), {"room", .7f, 5}, {}, {.mono = true, .centred = true, .glide = .01f, .analog = .3f}},
      {{{"wt:459", -1, 0, .5f}}, plucked("bass", .6f, .72f, .3f, .45f, .05f), {"lpFat24", 58, 6, 20}, 0, {.001f, .5f, .45f, .2f}, no_effect(), {"room", .6f, 5}, {}, {.mono = true, .centred = true, .glide = .03f, .analog = .28f}},
      {{{"wt:526", -1, 0, .7f}, {"saw", -2, 0, .35f}}, {}, {"lpLdr24", 70, 26, 32}, 0, {.001f, .4f, .5f, .24f}, distortion(22, 30), {"room", .8f, 6}, {}, {.mono = true, .centred = true, .glide = .04f, .analog = .42f}},
    }},
    // Lead
    {{
      {{{"wt:483", 0, 0, .6f}}, super(.6f, .35f, .45f), {"lpFat24", 84, 18, 28}, 0, {.003f, .45f, .65f, .28f}, chorus(.35f, 30, 26), {"plate", 1.8f, 18}, {.31f, 22, 30, 3}, {.mono = true, .glide = .03f, .vibrato = .05f}},
      {{{"wt:555", 0, 0, .55f}}, dx(8, .6f, .35f, .6f, {1, 2, 1, 3, 1, 1}, {.9f, .45f, .6f, .3f, 0, 0}), {"lpLdr24", 88, 16, 24}, 0, {.002f, .4f, .6f, .26f}, no_effect(), {"room", 1.4f, 16}, {}, {.mono = true, .glide = .02f}},
      {{{"wt:556", 0, 0, .7f}, {"saw", 0, -5, .35f}}, {}, {"semLpBpHp", 78, 24, 26}, 48, {.004f, .5f, .6f, .3f}, no_effect(), {"chamber", 2.2f, 20}, {}, {.mono = true, .glide = .03f, .lfo4 = lfo("dMorph", .3f, 50)}},
      {{{"wt:451", 0, 0, .7f}, {"wt:483", 0, 0, .45f, 7, .5f, "sync"}}, {}, {"lpFat12", 86, 20, 30}, 0, {.001f, .3f, .55f, .22f}, no_effect(), {"room", 1.3f, 16}, {}, {.mono = true, .glide = .01f, .fm = fm(1)}},
      {{{"wt:454", 0, 0, .7f}, {"square", -1, 0, .35f}}, {}, {"lpLdr12", 80, 14, 22}, 0, {.005f, .55f, .6f, .32f}, tremolo(5.5f, 30), {"plate", 2, 20}, {}, {.mono = true, .glide = .04f, .analog = .4f, .lfo4 = lfo("osc2Width", .45f, 36)}},
      {{{"wt:534", 0, 0, .7f}, {"sine", 1, 0, .35f}}, {}, {"lpMs20", 82, 22, 30}, 0, {.001f, .26f, .45f, .2f}, no_effect(), {"room", 1.5f, 18}, {}, {.mono = true, .glide = .02f, .ring = .36f, .analog_filter = {"acid", 92}}},
      {{{"wt:505", 0, 0, .6f}}, plucked("glass", .45f, .3f, .6f, 3, .3f), {"lpFat12", 82, 10, 16}, 0, {.02f, .7f, .7f, .4f}, chorus(.25f, 34, 26), {"hall", 2.8f, 26}, {}, {.mono = true, .glide = .04f, .vibrato = .06f}},
      {{{"wt:471", 0, 0, .7f}, {"saw", 0, 7, .3f}}, {}, {"vowel", 76, 16, 20}, 56, {.006f, .6f, .65f, .34f}, no_effect(), {"chamber", 2.4f, 22}, {}, {.mono = true, .glide = .03f, .lfo4 = lfo("dMorph", .6f, 60)}},
      {{{"wt:541", 0, 0, .7f}, {"saw", 1, 0, .3f}}, {}, {"lpLdr24", 90, 30, 32}, 0, {.002f, .35f, .7f, .3f}, distortion(26, 32), {"plate", 1.6f, 18}, {}, {.mono = true, .glide = .02f, .analog = .6f, .vibrato = .05f}},
      {{{"wt:555", 0, 0, .65f}, {"wt:453", 0, 0, .4f, 7.02f, .5f, "phase"}}, {}, {"lpStn12", 92, 8, 18}, 0, {.008f, .5f, .55f, .36f}, no_effect(), {"hall", 2.6f, 24}, {.26f, 20, 28, 2}, {.mono = true, .glide = .02f, .fm = fm(1.8f)}},
    }},
    // Keys
    {{
      {{{"wt:498", 0, 0, .5f}}, dx(6, .7f, .15f, .6f, {1, 14, 1, 1, 1, 1}, {1, .25f, .8f, .2f, 0, 0}), {"lpFat12", 94, 6, 20}, 0, {.002f, 1.8f, .3f, .6f}, tremolo(4.5f, 28), {"room", 1.4f, 16}, {}, {}},
      {{{"wt:571", 0, 0, .55f}}, plucked("piano", .6f, .35f, .6f, 2.6f, .15f), {"lpFat24", 96, 6, 22}, 0, {.001f, 2.4f, 0, 1.2f}, no_effect(), {"hall", 2.8f, 22}, {}, {}},
      {{{"wt:493", 0, 0, .65f}}, super(.45f, .18f, .35f), {"lpStn12", 100, 16, 32}, 0, {.001f, .3f, .2f, .15f}, distortion(14, 22), {"room", 1.1f, 12}, {}, {.analog = .35f}},
      {{{"wt:576", 0, 0, .65f}, {"sine", 1, 0, .3f}, {"triangle", 2, 0, .2f}}, {}, {"lpFat12", 92, 4, 14}, 0, {.001f, 2, 0, 1.4f}, tremolo(5.5f, 34), {"plate", 2.4f, 22}, {}, {}},
      {{{"wt:574", 0, 0, .6f}, {"sine", 0, 0, .45f, 7.02f}}, {}, {"lpStn12", 96, 6, 18}, 0, {.002f, 1.2f, .35f, .5f}, chorus(.28f, 26, 24), {"plate", 2, 20}, {}, {.fm = fm(2)}},
      {{{"wt:466", 0, 0, .6f}, {"sine", -1, 0, .35f}, {"sine", 1, 0, .3f}, {"sine", 2, 0, .22f}}, {}, {"lpFat24", 104, 4, 6}, 0, {.004f, .6f, .88f, .2f}, rotary(70, 45, 34), {"chamber", 1.8f, 18}, {}, {}},
      {{{"wt:508", 0, 0, .65f}, {"sine", 1, 4, .3f}}, {}, {"lp3Ler", 96, 8, 24}, 0, {.001f, .8f, 0, .6f}, no_effect(), {"room", 1.2f, 14}, {}, {.ring = .24f}},
      {{{"wt:468", 0, 0, .65f}, {"saw", -1, 0, .25f}}, {}, {"lpFat12", 90, 6, 22}, 0, {.002f, 1.4f, .4f, .7f}, chorus(.25f, 30, 24), {"shimmer", 3.4f, 26}, {}, {.lfo4 = lfo("scan", .2f, 40)}},
      {{{"wt:555", 0, 0, .55f}}, plucked("metal", .5f, .45f, .7f, 1.8f, .6f), {"lpLdr12", 88, 10, 20}, 0, {.001f, 1.6f, 0, 1}, no_effect(), {"hall", 3, 28}, {}, {.particle = grains(.2f, .3f, .4f, .6f, .7f)}},
      {{{"wt:461", 0, 0, .65f}, {"triangle", -1, 0, .3f}}, {}, {"lpFat12", 86, 6, 18}, 0, {.01f, 1.2f, .5f, .8f}, tremolo(4, 30), {"room", 1.6f, 16}, {}, {.analog_filter = {"mini", 88}}},
    }},
    // Pluck
    {{
      {{{"wt:506", 0, 0, .55f}}, plucked("guitar", .6f, .4f, .6f, 1.2f, .1f), {"lpFat12", 92, 8, 26}, 0, {.001f, .5f, 0, .4f}, chorus(.22f, 28, 22), {"room", 1.4f, 16}, {}, {}},
      {{{"wt:511", 0, 0, .6f}}, super(.5f, .4f, .45f), {"lpFat24", 90, 12, 34}, 0, {.001f, .35f, 0, .3f}, no_effect(), {"plate", 1.8f, 20}, {}, {}},
      {{{"wt:490", 0, 0, .65f}, {"sine", 1, 5, .3f}}, {}, {"lpStn12", 96, 10, 28}, 0, {.001f, .3f, 0, .26f}, no_effect(), {"room", 1.2f, 14}, {.26f, 22, 30, 2}, {.ring = .28f}},
      {{{"sine", 0, 0, .6f}, {"wt:508", 0, 0, .45f, 7.02f}}, {}, {"lp3Ler", 94, 6, 24}, 0, {.001f, .45f, 0, .35f}, no_effect(), {"chamber", 2, 20}, {}, {.fm = fm(3)}},
      {{{"wt:508", 0, 0, .5f}}, dx(16, .7f, .05f, .35f, {1, 4, 1, 10, 1, 1}, {1, .35f, .5f, .1f, 0, 0}), {"lpFat12", 96, 6, 20}, 0, {.001f, .4f, 0, .3f}, no_effect(), {"hall", 2.4f, 22}, {}, {}},
      {{{"wt:541", 0, 0, .65f}, {"saw", -1, 0, .3f}}, {}, {"lpLdr24", 84, 18, 34}, 0, {.001f, .28f, 0, .22f}, distortion(18, 26), {"room", 1.3f, 14}, {}, {.analog = .45f}},
      {{{"wt:529", 0, 0, .6f}}, super(.5f, .3f, .4f), {"lpFat24", 88, 14, 30}, 0, {.001f, .4f, 0, .35f}, flanger(.35f, 34, 24), {"plate", 2.2f, 22}, {}, {}},
      {{{"wt:538", 0, 0, .5f}}, plucked("nylon", .6f, .3f, .55f, 1.6f, .08f), {"lpFat12", 90, 6, 20}, 0, {.001f, .7f, 0, .5f}, no_effect(), {"shimmer", 2.8f, 26}, {}, {}},
      {{{"wt:465", 0, 0, .65f}, {"triangle", 1, 0, .3f}}, {}, {"lpStn12", 98, 10, 30}, 0, {.001f, .5f, 0, .4f}, no_effect(), {"chamber", 1.8f, 18}, {}, {.pitch_env = RecipePitchEnv{-5, .001f, .05f, 0}}},
      {{{"wt:510", 0, 0, .65f}, {"sine", 1, 0, .3f}}, {}, {"lpFat12", 92, 8, 24}, 0, {.001f, .6f, 0, .45f}, no_effect(), {"hall", 2.6f, 24}, {}, {.particle = grains(.24f, .35f, .5f, .7f, .6f)}},
    }},
    // Bells
    {{
      {{{"wt:571", -2, 0, .4f}}, dx(5, .85f, .02f, .7f, {1, 3.5f, 1, 7, 1, 1}, {1, .3f, 0, .15f, 0, 0}), {"lpStn12", 88, 6, 10}, 0, {.002f, 7.5f, 0, 5}, no_effect(), {"hall", 8.5f, 38}, {}, {}},
      {{{"wt:503", -2, 0, .45f}}, dx(2, .8f, .4f, .8f, {1, 1.41f, 1, 2.76f, 1, 1}, {1, .5f, .4f, .3f, 0, 0}), {"lpLdr24", 80, 8, 12}, 0, {.003f, 11, 0, 7}, no_effect(), {"moorer", 10, 40}, {}, {}},
      {{{"sine", -1, 0, .55f}, {"wt:504", -1, 0, .4f, 7.02f}}, {}, {"lpStn12", 90, 6, 14}, 0, {.001f, 3.2f, 0, 2.2f}, no_effect(), {"plate", 2.8f, 24}, {}, {.fm = fm(3.6f)}},
      {{{"wt:530", -1, 0, .5f}}, plucked("glass", .55f, .2f, .8f, 3, .4f), {"lpFat12", 92, 6, 12}, 0, {.001f, 4.5f, 0, 3}, no_effect(), {"shimmer", 6, 34}, {}, {}},
      {{{"wt:452", -1, 0, .6f}, {"sine", 0, 5, .35f}}, {}, {"lpLdr12", 84, 10, 14}, 0, {.002f, 6, 0, 4}, no_effect(), {"room", 2, 20}, {}, {.ring = .4f}},
      {{{"wt:555", -1, 0, .45f}}, dx(3, .75f, .1f, .55f, {1, 3, 1, 5, 1, 1}, {.9f, .3f, .5f, .2f, .1f, 0}), {"lpFat24", 94, 6, 12}, 0, {.001f, 2.4f, 0, 1.5f}, no_effect(), {"chamber", 3, 26}, {}, {}},
      {{{"wt:528", -1, 0, .6f}, {"triangle", 0, 0, .3f}}, {}, {"lp3Ler", 88, 8, 16}, 0, {.001f, 2.8f, 0, 1.8f}, tremolo(3.5f, 26), {"plate", 2.4f, 22}, {}, {}},
      {{{"wt:504", -1, 0, .55f}, {"wt:573", 0, 7, .3f}, {"sine", 1, 0, .22f}}, {}, {"lpFat12", 90, 6, 12}, 0, {.002f, 8, 0, 5.5f}, no_effect(), {"hall", 7.5f, 36}, {}, {.ring = .16f}},
      {{{"wt:504", -1, 0, .45f}}, dx(4, .8f, .2f, .75f, {1, 3.5f, 1, 2, 1, 1}, {.95f, .35f, .5f, .25f, 0, 0}), {"lpStn12", 88, 6, 10}, 0, {.004f, 6.5f, 0, 4.5f}, no_effect(), {"hall", 6.5f, 34}, {}, {}},
      {{{"wt:571", -2, 0, .6f}, {"wt:498", -1, 5, .3f}}, {}, {"lpFat24", 86, 8, 12}, 0, {.002f, 9, 0, 6}, no_effect(), {"shimmer", 9, 38}, {}, {.particle = grains(.22f, .4f, .45f, .75f, .65f)}},
    }},
    // Strings
    {{
      {{{"wt:495", 0, 0, .6f}}, super(.6f, .45f, .5f), {"lpFat24", 78, 8, 10}, 0, {.5f, 1.4f, .84f, 1.2f}, chorus(.2f, 44, 32), {"hall", 3.6f, 30}, {}, {.filter_lfo = 10, .pan_lfo = .28f}},
      {{{"wt:505", 0, 0, .65f}, {"saw", 0, 5, .35f}, {"saw", -1, -5, .3f}}, {}, {"lpFat12", 76, 10, 12}, 0, {.4f, 1.6f, .85f, 1.4f}, chorus(.24f, 46, 32), {"chamber", 3.2f, 28}, {}, {.analog = .35f, .filter_lfo = 12, .pan_lfo = .26f}},
      {{{"wt:451", 0, 0, .6f}}, plucked("piano", .45f, .25f, .5f, 2.8f, .2f), {"lpFat24", 80, 8, 12}, 0, {.3f, 1.2f, .82f, 1}, chorus(.22f, 40, 30), {"plate", 3, 28}, {}, {}},
      {{{"wt:553", 0, 0, .6f}, {"saw", 0, 4, .3f}, {"saw", -1, 0, .25f}}, {}, {"vowel", 72, 8, 10}, 44, {.8f, 1.8f, .86f, 1.6f}, chorus(.2f, 42, 32), {"hall", 4.2f, 32}, {}, {.filter_lfo = 8, .lfo4 = lfo("dMorph", .12f, 40)}},
      {{{"wt:483", 0, 0, .65f}, {"saw", 0, -5, .35f}}, {}, {"semLpBpHp", 78, 12, 12}, 36, {.35f, 1.2f, .8f, 1.1f}, no_effect(), {"chamber", 2.8f, 26}, {}, {.filter_lfo = 11}},
      {{{"wt:505", -1, 0, .6f}}, plucked("guitar", .4f, .3f, .45f, 2.2f, .15f), {"lpLdr12", 80, 12, 14}, 0, {.1f, .9f, .8f, .6f}, no_effect(), {"chamber", 3, 26}, {}, {.mono = true, .glide = .05f, .vibrato = .09f}},
      {{{"wt:451", 0, 0, .6f}, {"saw", 0, 7, .3f}, {"square", -1, 0, .25f}}, {}, {"lpLdr24", 74, 14, 16}, 0, {.2f, 1, .82f, .8f}, distortion(16, 24), {"plate", 3.2f, 28}, {}, {}},
      {{{"wt:495", 0, 0, .6f}, {"wt:495", 1, 0, .3f}, {"sine", -1, 0, .25f}}, {}, {"lpFat12", 82, 6, 10}, 0, {.45f, 1.5f, .84f, 1.3f}, rotary(30, 30, 28), {"chamber", 3.8f, 30}, {}, {}},
      {{{"wt:538", 0, 0, .6f}, {"saw", 0, 5, .3f}, {"saw", 0, -4, .3f}}, {}, {"lpFat24", 76, 8, 10}, 0, {.6f, 1.6f, .86f, 1.5f}, chorus(.28f, 46, 32), {"shimmer", 4, 32}, {}, {.filter_lfo = 9, .pan_lfo = .3f}},
      {{{"wt:542", 0, 0, .6f}, {"saw", 0, 0, .3f}, {"triangle", 1, 0, .25f}}, {}, {"lpFat12", 78, 8, 12}, 0, {.25f, 1.1f, .84f, .9f}, tremolo(6, 40), {"hall", 3.4f, 28}, {}, {.pan_lfo = .27f}},
    }},
    // Brass
    {{
      {{{"wt:494", 0, 0, .65f}, {"saw", 0, 5, .3f}, {"square", -1, 0, .25f}}, {}, {"lpFat24", 78, 10, 34}, 0, {.05f, .8f, .7f, .4f}, chorus(.2f, 30, 24), {"hall", 2.8f, 24}, {}, {.vibrato = .04f}},
      {{{"wt:494", 0, 0, .6f}}, super(.55f, .3f, .45f), {"lpLdr24", 80, 12, 38}, 0, {.02f, .6f, .65f, .3f}, no_effect(), {"plate", 2.2f, 22}, {}, {.analog = .3f}},
      {{{"wt:494", 0, 0, .5f}}, dx(13, .65f, .3f, .6f, {1, 1, 1, 1, 1, 1}, {.9f, .55f, .7f, .4f, 0, 0}), {"lpFat12", 82, 8, 30}, 0, {.04f, .9f, .6f, .35f}, no_effect(), {"chamber", 2.4f, 22}, {}, {}},
      {{{"wt:486", 0, 0, .65f}, {"saw", -1, 0, .3f}}, {}, {"lpLdr12", 72, 10, 28}, 0, {.06f, .7f, .7f, .3f}, no_effect(), {"room", 1.6f, 20}, {}, {.mono = true, .glide = .06f, .vibrato = .05f}},
      {{{"wt:494", 0, 0, .6f}, {"wt:470", 0, 5, .3f}}, {}, {"vowel", 74, 10, 22}, 50, {.08f, 1, .72f, .5f}, no_effect(), {"plate", 2.6f, 24}, {}, {}},
      {{{"wt:494", 0, 0, .65f}, {"sine", 1, 0, .3f}}, {}, {"lpFat24", 86, 14, 40}, 0, {.001f, .24f, .3f, .15f}, distortion(14, 20), {"room", 1.8f, 20}, {}, {.ring = .24f}},
      {{{"wt:494", 0, 0, .6f}}, plucked("metal", .4f, .6f, .35f, 1.2f, .1f), {"lpStn12", 70, 8, 26}, 0, {.03f, .7f, .6f, .35f}, no_effect(), {"chamber", 2, 22}, {}, {}},
      {{{"wt:494", 0, 0, .65f}, {"saw", 0, 0, .4f, 7.02f}}, {}, {"lpMs20", 80, 16, 34}, 0, {.03f, .6f, .62f, .3f}, no_effect(), {"plate", 1.8f, 20}, {}, {.analog = .4f, .fm = fm(1.6f)}},
      {{{"wt:494", -1, 0, .65f}, {"wt:465", -1, 0, .35f}}, {}, {"lpLdr24", 66, 8, 26}, 0, {.06f, 1.2f, .78f, .5f}, no_effect(), {"hall", 2.4f, 24}, {}, {.analog = .35f, .analog_filter = {"arp", 84}}},
      {{{"wt:535", 0, 0, .6f}, {"saw", 0, 4, .3f}, {"saw", 0, -5, .28f}}, {}, {"lpFat12", 74, 8, 24}, 0, {.35f, 1.2f, .75f, .7f}, no_effect(), {"moorer", 3.4f, 28}, {}, {.vibrato = .03f}},
    }},
    // Arp
    {{
      {{{"wt:559", 0, 0, .7f}, {"saw", 0, 7, .3f}}, {}, {"lpLdr24", 88, 20, 30}, 0, {.001f, .2f, .3f, .15f}, chorus(.4f, 30, 24), {"room", 1.2f, 14}, {}, {.analog = .4f}},
      {{{"wt:491", 0, 0, .6f}}, super(.5f, .35f, .4f), {"lpFat24", 92, 14, 26}, 0, {.001f, .18f, .2f, .14f}, phaser(), {"plate", 1.6f, 18}, {}, {}},
      {{{"wt:499", 0, 0, .65f}, {"square", -1, 5, .3f}}, {}, {"lpMs20", 84, 24, 28}, 0, {.002f, .16f, .1f, .12f}, no_effect(), {"chamber", 1.4f, 16}, {.19f, 20, 30, 2}, {.ring = .26f}},
      {{{"wt:511", 0, 0, .7f}, {"triangle", 1, 0, .3f}}, {}, {"lpFat12", 92, 10, 26}, 0, {.001f, .15f, 0, .12f}, no_effect(), {"room", 1, 12}, {.21f, 22, 32, 3}, {}},
      {{{"wt:529", 0, 0, .65f}, {"square", -1, 0, .3f}}, {}, {"lpFat24", 86, 16, 24}, 0, {.001f, .28f, .5f, .2f}, flanger(.5f, 34, 26), {"plate", 1.8f, 18}, {}, {.lfo4 = lfo("scan", 1.2f, 50)}},
      {{{"wt:575", 0, 0, .6f}, {"sine", -1, 0, .3f}, {"sine", 1, 0, .25f}}, {}, {"lpStn12", 98, 8, 16}, 0, {.002f, .24f, .45f, .16f}, rotary(80, 40, 30), {"room", 1.3f, 14}, {}, {}},
      {{{"wt:488", 0, 0, .7f}, {"saw", 0, -5, .3f}}, {}, {"lpLdr12", 80, 22, 32}, 0, {.001f, .2f, .25f, .14f}, distortion(20, 28), {"room", 1.1f, 14}, {}, {.analog = .5f}},
      {{{"wt:491", 0, 0, .5f}}, dx(1, .65f, .2f, .3f, {1, 2, 1, 4, 1, 1}, {.9f, .4f, .5f, .2f, 0, 0}), {"lpFat12", 94, 8, 22}, 0, {.001f, .22f, .2f, .16f}, no_effect(), {"chamber", 1.6f, 18}, {.23f, 22, 34, 2}, {}},
      {{{"wt:468", 0, 0, .7f}, {"square", 0, -4, .3f}}, {}, {"lpGate", 88, 18, 28}, 0, {.001f, .15f, .4f, .12f}, tremolo(8, 40), {"plate", 1.4f, 16}, {}, {}},
      {{{"wt:512", 0, 0, .6f}}, plucked("guitar", .5f, .45f, .65f, .8f, .2f), {"lpFat12", 90, 12, 26}, 0, {.002f, .3f, .35f, .2f}, no_effect(), {"chamber", 1.9f, 20}, {.2f, 22, 34, 3}, {.pitch_env = RecipePitchEnv{12, .001f, .03f, 0}}},
    }},
    // Evolving
    {{
      {{{"wt:526", 0, 0, .65f}, {"saw", -1, 5, .3f}}, {}, {"lpFat24", 70, 14, 16}, 0, {2, 4.2f, .9f, 4.4f}, chorus(.15f, 44, 36), {"shimmer", 9, 38}, {}, {.filter_lfo = 22, .filter_lfo_rate = .02f, .particle = grains(.3f, .55f, .5f, .8f, .55f), .lfo4 = lfo("scan", .04f, 90)}},
      {{{"wt:537", 0, 0, .6f}}, plucked("glass", .45f, .3f, .5f, 3, .35f), {"lpFat12", 72, 12, 14}, 0, {1.6f, 3.6f, .88f, 4}, phaser(), {"hall", 8, 36}, {}, {.filter_lfo = 18, .filter_lfo_rate = .025f}},
      {{{"wt:469", 0, 0, .55f}}, dx(20, .6f, .25f, .85f, {1, 2, 1, 3, 1, 1}, {.8f, .35f, .6f, .2f, 0, 0}), {"lpLdr24", 74, 10, 12}, 0, {2.4f, 4.8f, .9f, 5}, no_effect(), {"moorer", 8.5f, 38}, {}, {.filter_lfo = 24, .filter_lfo_rate = .015f}},
      {{{"wt:570", 0, 0, .6f}, {"saw", 0, -5, .3f}}, {}, {"vowel", 70, 10, 12}, 40, {1.8f, 4, .9f, 4.6f}, chorus(.2f, 40, 34), {"chamber", 7.5f, 36}, {}, {.filter_lfo = 16, .filter_lfo_rate = .03f, .lfo4 = lfo("dMorph", .05f, 60)}},
      {{{"wt:532", 0, 0, .6f}}, super(.55f, .8f, .55f), {"lpFat24", 68, 12, 14}, 0, {2.8f, 5, .9f, 5}, no_effect(), {"shimmer", 10, 40}, {}, {.filter_lfo = 26, .filter_lfo_rate = .02f, .particle = grains(.26f, .6f, .5f, .85f, .5f)}},
      {{{"wt:530", 0, 0, .6f}, {"sine", 0, 7.02f, .35f}}, {}, {"lpLdr12", 72, 16, 12}, 0, {2.2f, 4.4f, .88f, 4.8f}, phaser(), {"hall", 9.5f, 38}, {}, {.ring = .32f}},
      {{{"wt:459", -2, 0, .45f}, {"wt:537", -1, 4, .35f}}, {}, {"lpLdr24", 58, 18, 22}, 0, {3.2f, 5.5f, .92f, 5.5f}, no_effect(), {"shimmer", 11, 40}, {}, {.filter_lfo = 20, .filter_lfo_rate = .012f, .particle = grains(.3f, .7f, .5f, .8f, .4f), .noise1 = RecipeNoise{"velvet", .18f, .35f}, .noise2 = RecipeNoise{"brown", .12f, .65f}}},
      {{{"wt:500", 0, 0, .6f}, {"saw", -1, 4, .3f}}, {}, {"lpFat12", 66, 16, 20}, 0, {1.4f, 3.2f, .9f, 3.6f}, chorus(.18f, 42, 34), {"moorer", 7, 36}, {}, {.filter_lfo = 30, .filter_lfo_rate = .012f, .lfo4 = lfo("scan", .03f, 80), .lfo5 = lfo("dReso", .04f, 18), .invert = true}},
      {{{"wt:505", 0, 0, .6f}, {"wt:463", 0, 5, .3f}}, {}, {"lpFat24", 72, 10, 14}, 0, {2.6f, 4.6f, .9f, 5}, flanger(.1f, 38, 30), {"chamber", 8, 38}, {}, {.filter_lfo = 20, .filter_lfo_rate = .018f, .particle = grains(.28f, .5f, .45f, .75f, .6f)}},
      {{{"wt:559", 0, 0, .6f}, {"wt:538", -1, 0, .35f}}, {}, {"lpLdr24", 70, 14, 16}, 0, {3, 5.2f, .9f, 5.2f}, no_effect(), {"shimmer", 10.5f, 40}, {}, {.filter_lfo = 28, .filter_lfo_rate = .022f, .particle = grains(.3f, .6f, .55f, .8f, .5f), .lfo4 = lfo("scan", .035f, 100)}},
    }},
  }};
  // A reference to the one shared table, so a call copies nothing and the result stays valid while
  // the program runs. The first index is the category in the order Pad to Evolving, the second the
  // variant from 0 to 9, and neither is checked here. generate_hybrid_recipe keeps both in range:
  // its category search ends at 9 at the latest, and it limits the variant to the last row. For
  // example, [7][9] is the tenth Brass row, the one with the "moorer" reverb. The rows are const,
  // and recipe_of builds each recipe as a separate object.
  return table;
}
// clang-format on

}  // namespace moravox::hybrid_rows
