// The hundred wavetable-family recipes, one row each, as a sound designer reads them:
//
//   slots    {source, octave, tune in cents, level, pan (0.5 unless given)}, slot 1 first
//   filter   {digital kind, cutoff, resonance, envelope amount}, then the morph amount
//   amp      attack / decay / sustain / release
//   effect   the first effect and its numbers; reverb {type, time, mix}; echo {time, mix,
//            feedback, taps} or {} for none
//   more     what only some recipes carry (voice, modulation, layers), by name
//
// Each category's rows are in variant order, 01 to 10. What a row leaves out has the value
// all hundred share (wavetable_family.cpp).
#include "factory/wavetable_family_rows.hpp"

namespace moravox::wavetable_rows {

using namespace recipe_rows;

namespace {

// Frequently used layers and modulators, named once.
RecipeParticle grains(float mix, float size, float density, float spread, float pitch) {
  // The five values reach `RecipeParticle` purely by position, and since all are floats, two
  // swapped arguments still compile and only change the sound. Keep the parameter order in step
  // with the member order of that struct. In Pad 02, grains(.2f, .5f, .4f, .7f, .6f) therefore
  // means mix .2, size .5, density .4, spread .7, pitch .6. The result lands in the optional
  // `More::particle`, so a row that never calls this has an empty optional, which is different
  // from a particle layer whose mix is 0.
  return {mix, size, density, spread, pitch};
}
// Builds one modulator by position: in Pad 05, lfo("scan", .06f, 90) is destination "scan", rate
// .06, amount 90. Rate and amount are both floats, so swapping them compiles and gives a very
// different modulation. The helper does not know which modulator it fills; the designator in the
// row decides that, as in Evolving 04, where one call goes to `.lfo4` and another to `.lfo5`.
// Every call in the table passes a string literal as `dest`, so the text stays valid for the whole
// program even where only a view of it is kept.
RecipeLfo lfo(std::string_view dest, float rate, float amount) { return {dest, rate, amount}; }

}  // namespace

// clang-format off
const std::array<std::array<Row, 10>, 10>& rows() {
  // Position is the only key: a row names neither its category nor its variant, so moving one
  // gives its recipe to another entry. Bass 02 is table[1][1], the single slot "wt:479" at octave
  // -1 and level .9. An eleventh row in a category fails to compile, but a missing one does not:
  // later rows move up and the last becomes an empty row without slots. In each row the braces
  // open the `Row`, its slot vector, then the first `Slot`. Designators in the last group must
  // follow the declaration order of `More`, so `.analog` comes before `.vibrato`.
  static const std::array<std::array<Row, 10>, 10> table = {{
    // Pad
    {{
      {{{"wt:533", 0, 0, .8f}, {"wt:468", -1, 7, .45f}, {"wt:453", 1, -4, .2f, .68f}}, {"lpFat12", 74, 6, 20}, 0, {.9f, 1.8f, .84f, 1.6f}, chorus(.22f, 38, 34), {"hall", 4.2f, 30}, {}, {.filter_lfo = 12, .pan_lfo = .28f}},
      {{{"wt:555", 0, 0, .75f}, {"wt:504", 1, 5, .35f, .3f}, {"wt:538", -1, -6, .3f, .7f}}, {"lpFat24", 80, 10, 16}, 0, {1.2f, 2.6f, .86f, 2.4f}, phaser(), {"shimmer", 6.5f, 34}, {}, {.filter_lfo = 14, .particle = grains(.2f, .5f, .4f, .7f, .6f)}},
      {{{"wt:500", 0, 0, .7f}, {"wt:501", 0, 6, .45f, .35f}, {"wt:462", -1, -5, .3f, .65f}}, {"vowel", 70, 12, 10}, 40, {1.4f, 2.4f, .88f, 2.2f}, chorus(.18f, 42, 30), {"chamber", 3.4f, 28}, {}, {.filter_lfo = 18, .pan_lfo = .3f}},
      {{{"wt:470", 0, 0, .7f}, {"wt:472", 0, 5, .4f, .3f}, {"wt:473", 0, -7, .35f, .72f}}, {"vowel", 72, 14, 12}, 80, {.8f, 2, .85f, 1.8f}, chorus(.3f, 34, 32), {"hall", 3.6f, 24}, {}, {.filter_lfo = 10, .pan_lfo = .22f, .lfo4 = lfo("dMorph", .17f, 52)}},
      {{{"wt:532", 0, 0, .8f}, {"wt:451", -1, 4, .4f, .6f}}, {"lpLdr24", 76, 16, 18}, 0, {1.6f, 3.2f, .82f, 2.8f}, flanger(.12f, 40, 30), {"plate", 4.8f, 32}, {}, {.filter_lfo = 20, .particle = grains(.18f, .4f, .5f, .6f, .5f), .lfo4 = lfo("scan", .06f, 90)}},
      {{{"wt:459", -1, 0, .85f}, {"wt:526", 0, 5, .35f, .3f}, {"wt:537", 0, -6, .3f, .7f}}, {"lpFat12", 68, 8, 14}, 0, {1, 2.8f, .85f, 2.6f}, rotary(40, 30, 28), {"room", 2.6f, 24}, {}, {.analog = .2f, .filter_lfo = 16}},
      {{{"wt:529", 0, 0, .75f}, {"wt:495", 0, 7, .4f, .28f}, {"wt:469", 1, -4, .25f, .7f}}, {"lpFat24", 82, 8, 12}, 0, {1.8f, 3, .9f, 3}, chorus(.25f, 46, 36), {"hall", 5.5f, 34}, {}, {.filter_lfo = 22, .pan_lfo = .35f}},
      {{{"wt:535", 0, 0, .8f}, {"wt:503", -1, 6, .4f}}, {"lp8Pole", 70, 18, 24}, 0, {.4f, 1.2f, .8f, 1}, distortion(18, 22), {"room", 2.8f, 26}, {}, {}},
      {{{"wt:537", 0, 0, .7f}, {"wt:538", 0, 8, .4f, .25f}, {"wt:471", -1, -5, .3f, .75f}}, {"lpFat12", 78, 10, 16}, 0, {2.2f, 3.6f, .84f, 3.2f}, phaser(), {"shimmer", 8, 40}, {}, {.vibrato = .05f, .filter_lfo = 40, .pan_lfo = .4f, .particle = grains(.24f, .55f, .35f, .75f, .6f)}},
      {{{"wt:505", 0, 0, .75f}, {"wt:553", 0, 5, .4f, .32f}, {"wt:463", 1, -6, .22f, .68f}}, {"lpFat24", 76, 12, 14}, 0, {1.1f, 2.2f, .86f, 2}, chorus(.2f, 40, 32), {"chamber", 3.8f, 28}, {}, {.filter_lfo = 26, .pan_lfo = .25f}},
    }},
    // Bass
    {{
      {{{"wt:459", -2, 0, .95f}, {"wt:453", -2, 4, .35f}}, {"lpLdr24", 58, 8, 20}, 0, {.002f, .34f, .62f, .28f}, no_effect(), {"room", .8f, 6}, {}, {.mono = true, .centred = true, .glide = .05f, .analog = .3f}},
      {{{"wt:479", -1, 0, .9f}}, {"lpFat24", 62, 14, 30}, 0, {.001f, .3f, .5f, .2f}, no_effect(), {"room", .7f, 5}, {}, {.mono = true, .centred = true, .glide = .03f, .analog = .4f}},
      {{{"wt:488", -1, 0, .85f}, {"wt:468", -2, 5, .4f}}, {"lpLdr24", 66, 18, 26}, 0, {.002f, .28f, .55f, .22f}, distortion(24, 30), {"room", .6f, 4}, {}, {.mono = true, .centred = true, .glide = .02f, .analog = .5f}},
      {{{"wt:515", -1, 0, .85f}, {"wt:459", -2, 0, .45f}}, {"lpFat12", 56, 6, 34}, 0, {.001f, .22f, .4f, .16f}, no_effect(), {"room", .7f, 5}, {}, {.mono = true, .centred = true, .glide = .04f, .analog = .35f}},
      {{{"wt:503", -1, 0, .8f}, {"wt:479", -1, -5, .35f}}, {"lpMs20", 64, 16, 22}, 0, {.003f, .36f, .58f, .26f}, no_effect(), {"room", .8f, 5}, {}, {.mono = true, .centred = true, .glide = .03f, .analog = .45f, .ring = .12f}},
      {{{"wt:516", -1, 0, .85f}, {"wt:479", -2, 0, .4f}}, {"lpLdr12", 60, 10, 28}, 0, {.001f, .26f, .45f, .2f}, no_effect(), {"room", .6f, 4}, {}, {.mono = true, .centred = true, .glide = .02f, .analog = .3f}},
      {{{"wt:478", -1, 0, .85f}, {"wt:453", -2, 0, .45f}}, {"lpFat12", 55, 4, 16}, 0, {.004f, .42f, .7f, .32f}, no_effect(), {"room", .9f, 6}, {}, {.mono = true, .centred = true, .glide = .06f, .analog = .25f}},
      {{{"wt:483", -1, 0, .85f}, {"wt:489", -1, 7, .4f}}, {"lpLdr24", 72, 24, 30}, 0, {.002f, .32f, .6f, .24f}, distortion(30, 34), {"room", .7f, 5}, {}, {.mono = true, .centred = true, .glide = .04f, .analog = .55f}},
      {{{"wt:465", -1, 0, .8f}, {"wt:459", -2, 6, .4f}}, {"lp3Ler", 62, 12, 20}, 0, {.004f, .45f, .66f, .35f}, no_effect(), {"room", .8f, 6}, {}, {.mono = true, .centred = true, .glide = .05f, .analog = .4f}},
      {{{"wt:496", -2, 0, .85f}, {"wt:479", -1, -4, .35f}}, {"lpStn12", 68, 14, 24}, 0, {.001f, .24f, .38f, .18f}, no_effect(), {"room", .6f, 4}, {}, {.mono = true, .centred = true, .glide = .03f, .analog = .35f}},
    }},
    // Lead
    {{
      {{{"wt:483", 0, 0, .85f}, {"wt:451", 0, 7, .4f}}, {"lpFat24", 86, 20, 30}, 0, {.002f, .4f, .65f, .25f}, distortion(20, 28), {"plate", 1.6f, 16}, {}, {.mono = true, .glide = .03f, .analog = .5f}},
      {{{"wt:559", 0, 0, .8f}, {"wt:454", -1, -5, .35f}}, {"lpLdr24", 82, 28, 24}, 0, {.005f, .5f, .6f, .3f}, flanger(.3f, 36, 28), {"chamber", 2.2f, 20}, {.28f, 22, 32, 2}, {.mono = true, .glide = .02f, .lfo4 = lfo("scan", .22f, 48)}},
      {{{"wt:487", 0, 0, .85f}, {"wt:489", 0, 6, .4f}}, {"lpMs20", 78, 44, 28}, 0, {.001f, .3f, .7f, .2f}, phaser(), {"room", 1.2f, 14}, {}, {.mono = true, .glide = .01f, .analog = .6f, .ring = .2f}},
      {{{"wt:556", 0, 0, .8f}, {"wt:455", -1, 5, .4f}}, {"lpFat12", 84, 16, 20}, 0, {.003f, .45f, .55f, .28f}, chorus(.4f, 30, 26), {"plate", 2, 18}, {}, {.mono = true, .glide = .04f, .vibrato = .06f}},
      {{{"wt:561", 0, 0, .8f}, {"wt:482", 0, -6, .35f}}, {"lpLdr12", 80, 22, 22}, 0, {.01f, .6f, .7f, .36f}, no_effect(), {"chamber", 2.4f, 20}, {}, {.mono = true, .glide = .05f, .vibrato = .08f, .lfo4 = lfo("osc1Width", .5f, 40)}},
      {{{"wt:490", 0, 0, .8f}, {"wt:530", 1, 4, .3f}}, {"lpStn12", 88, 18, 18}, 0, {.004f, .55f, .5f, .34f}, no_effect(), {"plate", 2.8f, 24}, {.33f, 26, 38, 3}, {.mono = true, .glide = .03f}},
      {{{"wt:467", 0, 0, .85f}, {"wt:469", -1, 0, .4f}}, {"lpLdr24", 90, 30, 34}, 0, {.001f, .2f, .35f, .18f}, distortion(28, 36), {"room", 1.4f, 16}, {}, {.mono = true, .glide = .02f, .analog = .4f}},
      {{{"wt:554", 0, 0, .8f}, {"wt:484", 0, 9, .35f}}, {"lp3Ler", 80, 34, 26}, 0, {.002f, .35f, .6f, .24f}, rotary(60, 40, 30), {"room", 1.6f, 18}, {}, {.mono = true, .glide = .06f}},
      {{{"wt:499", 0, 0, .8f}, {"wt:534", 0, -8, .35f}}, {"semLpNoHp", 76, 26, 20}, 50, {.006f, .7f, .75f, .4f}, no_effect(), {"chamber", 2.6f, 22}, {.25f, 20, 30, 2}, {.mono = true, .glide = .04f, .lfo4 = lfo("dMorph", .4f, 60)}},
      {{{"wt:466", 0, 0, .85f}, {"wt:485", 1, 3, .3f}}, {"lpFat12", 84, 12, 16}, 0, {.008f, .3f, .72f, .22f}, rotary(80, 50, 36), {"plate", 1.8f, 18}, {}, {.mono = true, .glide = .01f}},
    }},
    // Keys
    {{
      {{{"wt:574", 0, 0, .85f}, {"wt:460", 0, 0, .35f, .4f}}, {"lpFat12", 96, 6, 24}, 0, {.002f, 1.4f, .3f, .6f}, chorus(.2f, 24, 20), {"hall", 2.4f, 20}, {}, {}},
      {{{"wt:461", 0, 0, .8f}, {"wt:576", 1, 5, .3f, .6f}}, {"lpFat24", 94, 8, 26}, 0, {.001f, 1.2f, .4f, .5f}, tremolo(4.5f, 30), {"room", 1.4f, 16}, {}, {}},
      {{{"wt:493", 0, 0, .85f}, {"wt:475", 0, -6, .35f}}, {"lpStn12", 100, 14, 30}, 0, {.001f, .3f, .15f, .12f}, phaser(), {"room", 1, 12}, {}, {.analog = .3f}},
      {{{"wt:571", -1, 0, .85f}, {"wt:460", -1, 0, .35f, .42f}}, {"lpFat12", 88, 4, 18}, 0, {.002f, 1.6f, .25f, .7f}, chorus(.16f, 20, 18), {"chamber", 1.8f, 18}, {}, {}},
      {{{"wt:575", 0, 0, .8f}, {"wt:466", 1, 4, .3f, .6f}}, {"lpFat24", 104, 4, 8}, 0, {.004f, .6f, .85f, .2f}, rotary(70, 50, 34), {"room", 1.2f, 14}, {}, {}},
      {{{"wt:508", 0, 0, .85f}, {"wt:504", 1, 7, .3f, .35f}}, {"lpLdr12", 98, 10, 26}, 0, {.001f, .8f, .2f, .45f}, no_effect(), {"plate", 2, 18}, {}, {}},
      {{{"wt:468", 0, 0, .8f}, {"wt:498", 0, -5, .35f, .65f}}, {"lpFat12", 92, 8, 22}, 0, {.002f, 1, .5f, .4f}, chorus(.3f, 30, 24), {"hall", 2.8f, 24}, {}, {}},
      {{{"wt:528", 0, 0, .85f}, {"wt:491", 1, 6, .25f}}, {"lpStn12", 90, 8, 20}, 0, {.001f, .4f, .2f, .3f}, no_effect(), {"room", 1.1f, 12}, {}, {}},
      {{{"wt:507", 0, 0, .85f}, {"wt:481", 0, 5, .3f, .4f}}, {"lp3Ler", 86, 12, 26}, 0, {.001f, .5f, .35f, .35f}, flanger(.25f, 30, 22), {"plate", 1.6f, 16}, {}, {}},
      {{{"wt:469", 0, 0, .8f}, {"wt:526", 0, 4, .3f, .3f}, {"wt:453", 1, -4, .22f, .7f}}, {"lpFat12", 88, 6, 20}, 0, {.01f, 1.2f, .6f, .6f}, chorus(.22f, 32, 26), {"chamber", 2.2f, 22}, {}, {}},
    }},
    // Pluck
    {{
      {{{"wt:564", 0, 0, .85f}}, {"lpFat12", 88, 6, 26}, 0, {.001f, .45f, .02f, .35f}, chorus(.2f, 24, 18), {"room", 1.2f, 14}, {}, {}},
      {{{"wt:511", 0, 0, .8f}, {"wt:484", 1, 7, .3f}}, {"lpFat24", 104, 12, 36}, 0, {.001f, .3f, 0, .25f}, no_effect(), {"plate", 1.6f, 18}, {}, {.analog = .2f}},
      {{{"wt:510", 0, 0, .8f}, {"wt:491", 0, 5, .35f}}, {"lpStn12", 96, 10, 30}, 0, {.001f, .22f, 0, .22f}, tremolo(6, 24), {"room", .9f, 10}, {.24f, 24, 34, 2}, {}},
      {{{"wt:509", 0, 0, .85f}, {"wt:459", -1, -5, .35f}}, {"lpLdr24", 84, 18, 34}, 0, {.002f, .25f, .03f, .2f}, distortion(16, 22), {"room", 1, 12}, {}, {.analog = .35f}},
      {{{"wt:465", 0, 0, .8f}, {"wt:506", 1, 6, .3f}}, {"lpFat12", 92, 14, 28}, 0, {.001f, .35f, 0, .3f}, phaser(), {"chamber", 1.8f, 20}, {}, {}},
      {{{"wt:508", 0, 0, .85f}, {"wt:528", 1, 0, .3f}}, {"lp3Ler", 100, 8, 24}, 0, {.001f, .4f, 0, .4f}, no_effect(), {"hall", 2.4f, 22}, {}, {}},
      {{{"wt:566", 0, 0, .8f}, {"wt:451", -1, 4, .3f}}, {"lpLdr12", 90, 16, 30}, 0, {.002f, .5f, .05f, .45f}, flanger(.4f, 34, 24), {"shimmer", 3.2f, 30}, {}, {.lfo4 = lfo("scan", .8f, 60)}},
      {{{"wt:512", 0, 0, .85f}, {"wt:481", -1, -7, .4f}}, {"lpFat24", 78, 10, 32}, 0, {.001f, .6f, .04f, .5f}, no_effect(), {"room", 1.1f, 12}, {}, {.analog = .15f}},
      {{{"wt:490", 0, 0, .8f}, {"wt:555", 1, 8, .3f}}, {"lpFat12", 108, 6, 22}, 0, {.001f, .55f, 0, .5f}, chorus(.3f, 30, 24), {"hall", 2.8f, 26}, {}, {}},
      {{{"wt:514", 0, 0, .8f}, {"wt:483", 0, -4, .35f}}, {"lpStn12", 94, 12, 30}, 0, {.001f, .18f, 0, .2f}, distortion(12, 18), {"plate", 1.4f, 16}, {.19f, 18, 26, 2}, {}},
    }},
    // Bells
    {{
      {{{"wt:571", -2, 0, .85f}, {"wt:504", -1, 5, .35f}}, {"lpFat12", 84, 6, 20}, 0, {.002f, 9, 0, 6}, no_effect(), {"hall", 9, 40}, {}, {}},
      {{{"wt:452", -1, 0, .8f}, {"wt:528", 0, -6, .3f}}, {"lpFat24", 80, 8, 16}, 0, {.005f, 6, 0, 4.5f}, no_effect(), {"shimmer", 7, 36}, {}, {}},
      {{{"wt:503", 0, 0, .8f}, {"wt:526", 1, 7, .3f}}, {"lpStn12", 92, 10, 20}, 0, {.001f, 2.4f, 0, 1.6f}, distortion(10, 14), {"plate", 2.4f, 24}, {}, {.analog = .2f, .ring = .18f}},
      {{{"wt:576", -1, 0, .85f}, {"wt:453", 0, 4, .3f}}, {"lpFat12", 88, 4, 14}, 0, {.001f, 3.2f, 0, 2.2f}, tremolo(5, 36), {"room", 1.8f, 18}, {}, {}},
      {{{"wt:503", -2, 0, .85f}, {"wt:502", -1, -5, .4f}}, {"lpLdr24", 76, 14, 18}, 0, {.01f, 8, 0, 5.5f}, phaser(), {"hall", 8, 38}, {}, {}},
      {{{"wt:555", 0, 0, .8f}, {"wt:508", 1, 0, .3f}}, {"lp3Ler", 96, 6, 24}, 0, {.001f, 1.2f, 0, .7f}, chorus(.25f, 30, 22), {"room", 2, 20}, {}, {}},
      {{{"wt:452", -1, 0, .85f}, {"wt:498", 0, 3, .3f}}, {"lpFat24", 86, 8, 18}, 0, {.002f, 5, 0, 3.6f}, no_effect(), {"hall", 6, 32}, {}, {}},
      {{{"wt:504", -1, 0, .8f}, {"wt:508", 0, -4, .35f}}, {"lpStn12", 90, 8, 22}, 0, {.001f, 1.8f, 0, 1.2f}, no_effect(), {"plate", 2.6f, 22}, {}, {}},
      {{{"wt:503", -2, 0, .9f}, {"wt:459", -2, 6, .35f}}, {"lpLdr12", 74, 12, 20}, 0, {.001f, 4, 0, 2.8f}, no_effect(), {"room", 2.2f, 24}, {}, {.analog = .15f, .ring = .12f}},
      {{{"wt:573", 0, 0, .8f}, {"wt:555", 1, -6, .3f}}, {"lpFat12", 98, 8, 16}, 0, {.004f, 7, 0, 5}, no_effect(), {"shimmer", 8.5f, 40}, {}, {.particle = grains(.2f, .35f, .4f, .7f, .65f)}},
    }},
    // Strings
    {{
      {{{"wt:495", 0, 0, .75f}, {"wt:451", 0, 6, .4f, .3f}, {"wt:532", -1, -5, .3f, .7f}}, {"lpFat24", 76, 8, 10}, 0, {.6f, 1.6f, .85f, 1.4f}, chorus(.2f, 44, 32), {"hall", 3.6f, 30}, {}, {.filter_lfo = 12, .pan_lfo = .26f}},
      {{{"wt:505", 0, 0, .75f}, {"wt:462", 0, 5, .4f, .68f}}, {"lpFat12", 74, 10, 12}, 0, {.8f, 1.8f, .86f, 1.6f}, chorus(.18f, 40, 30), {"chamber", 3.2f, 28}, {}, {.filter_lfo = 10}},
      {{{"wt:495", 0, 0, .8f}, {"wt:483", 0, 7, .4f, .35f}}, {"lpFat24", 80, 6, 14}, 0, {.4f, 1.4f, .84f, 1.2f}, no_effect(), {"hall", 3, 28}, {}, {.filter_lfo = 14, .pan_lfo = .24f, .analog_filter = {"sem", 92}}},
      {{{"wt:553", 0, 0, .6f}, {"wt:463", 0, -6, .3f, .65f}}, {"vowel", 72, 8, 10}, 80, {.9f, 2, .88f, 1.8f}, chorus(.22f, 42, 32), {"hall", 3.6f, 26}, {}, {.filter_lfo = 16}},
      {{{"wt:495", 0, 0, .8f}, {"wt:495", 1, 0, .3f, .62f}}, {"lpStn12", 84, 8, 12}, 0, {.3f, 1.2f, .8f, 1}, phaser(), {"chamber", 2.6f, 26}, {}, {}},
      {{{"wt:538", 0, 0, .75f}, {"wt:495", 1, 5, .35f, .3f}}, {"lpFat12", 86, 6, 12}, 0, {.5f, 1.5f, .82f, 1.3f}, chorus(.25f, 38, 30), {"hall", 3.8f, 30}, {}, {.vibrato = .05f, .filter_lfo = 8, .pan_lfo = .28f}},
      {{{"wt:505", 1, 0, .85f}, {"wt:451", 0, 4, .3f}}, {"lpLdr12", 82, 14, 16}, 0, {.12f, .9f, .78f, .6f}, no_effect(), {"chamber", 2.8f, 26}, {}, {.mono = true, .glide = .04f, .vibrato = .1f}},
      {{{"wt:542", 0, 0, .75f}, {"wt:501", 0, 5, .4f, .7f}}, {"vowel", 70, 14, 12}, 36, {.7f, 1.6f, .84f, 1.4f}, tremolo(3, 20), {"hall", 4, 30}, {}, {.filter_lfo = 10}},
      {{{"wt:451", 0, 0, .7f}, {"wt:451", 0, 7, .45f, .25f}, {"wt:451", 0, -6, .45f, .75f}}, {"lpFat24", 72, 8, 10}, 0, {1, 1.8f, .86f, 1.6f}, chorus(.3f, 46, 32), {"hall", 4.2f, 32}, {}, {.pan_lfo = .3f}},
      {{{"wt:483", 0, 0, .75f}, {"wt:533", -1, 4, .4f, .35f}}, {"lpFat12", 66, 10, 24}, 0, {1.2f, 1.9f, .85f, 1.8f}, chorus(.2f, 40, 28), {"shimmer", 4, 30}, {}, {.filter_lfo = 12, .invert = true}},
    }},
    // Brass
    {{
      {{{"wt:494", 0, 0, .8f}, {"wt:483", 0, 5, .4f}}, {"lpFat24", 78, 10, 36}, 0, {.04f, .8f, .7f, .4f}, chorus(.2f, 30, 24), {"hall", 2.8f, 24}, {}, {.analog = .3f, .vibrato = .05f}},
      {{{"wt:494", 0, 0, .85f}, {"wt:482", 0, -5, .35f}}, {"lpLdr24", 84, 14, 40}, 0, {.001f, .22f, .2f, .12f}, distortion(14, 20), {"room", 1.4f, 18}, {}, {.analog = .35f}},
      {{{"wt:494", 0, 0, .8f}, {"wt:465", -1, 4, .35f}}, {"lpFat12", 70, 6, 20}, 0, {.9f, 1.4f, .8f, .9f}, no_effect(), {"hall", 3.4f, 28}, {}, {.vibrato = .04f}},
      {{{"wt:470", 0, 0, .75f}, {"wt:471", 0, 6, .4f}, {"wt:472", 0, -5, .3f}}, {"vowel", 74, 12, 24}, 44, {.08f, .9f, .72f, .5f}, chorus(.25f, 28, 22), {"plate", 2.2f, 22}, {}, {}},
      {{{"wt:485", 0, 0, .8f}, {"wt:494", 0, 3, .3f}}, {"lpStn12", 72, 16, 30}, 0, {.03f, .6f, .6f, .3f}, no_effect(), {"room", 1.6f, 20}, {}, {.mono = true, .glide = .02f, .vibrato = .07f}},
      {{{"wt:494", 0, 0, .85f}, {"wt:509", 0, -7, .35f}}, {"lpFat24", 80, 10, 40}, 0, {.01f, 1, .5f, .6f}, no_effect(), {"plate", 2, 22}, {}, {.invert = true}},
      {{{"wt:494", 0, 0, .8f}, {"wt:494", 1, 0, .35f}, {"wt:466", 0, 5, .3f}}, {"lpFat24", 86, 8, 34}, 0, {.02f, .7f, .75f, .45f}, chorus(.3f, 26, 20), {"hall", 3, 26}, {}, {.analog = .25f}},
      {{{"wt:465", -1, 0, .85f}, {"wt:494", -1, 0, .4f}}, {"lpLdr12", 62, 8, 26}, 0, {.05f, .9f, .7f, .4f}, no_effect(), {"room", 1.8f, 20}, {}, {.mono = true, .centred = true, .glide = .03f, .noise = RecipeNoise{"pink", .06f, .5f}, .noise_decay = .25f}},
      {{{"wt:494", 0, 0, .85f}, {"wt:453", 1, 4, .25f}}, {"lpMs20", 82, 20, 38}, 0, {.02f, .5f, .55f, .25f}, distortion(20, 26), {"plate", 1.8f, 20}, {}, {.analog = .4f, .ring = .28f}},
      {{{"wt:494", -1, 0, .85f}, {"wt:535", 0, 6, .35f}}, {"lpFat12", 76, 8, 28}, 0, {.12f, 1.2f, .8f, .8f}, no_effect(), {"moorer", 3.2f, 28}, {}, {}},
    }},
    // Arp
    {{
      {{{"wt:559", 0, 0, .8f}, {"wt:561", 0, 7, .35f}}, {"lpLdr24", 88, 22, 30}, 0, {.001f, .2f, .3f, .15f}, chorus(.4f, 30, 24), {"room", 1.2f, 14}, {}, {.analog = .4f}},
      {{{"wt:490", 0, 0, .8f}, {"wt:491", 1, 6, .3f}}, {"bpStn12", 96, 26, 20}, 0, {.001f, .14f, .2f, .12f}, phaser(), {"plate", 1.8f, 20}, {.24f, 24, 36, 3}, {}},
      {{{"wt:499", 0, 0, .8f}, {"wt:467", -1, -5, .35f}}, {"lpMs20", 84, 30, 28}, 0, {.002f, .18f, .1f, .14f}, no_effect(), {"chamber", 1.4f, 16}, {.19f, 20, 30, 2}, {.ring = .3f}},
      {{{"wt:511", 0, 0, .85f}, {"wt:508", 1, 4, .3f}}, {"lpFat12", 92, 10, 26}, 0, {.001f, .16f, 0, .12f}, no_effect(), {"room", 1, 12}, {}, {}},
      {{{"wt:529", 0, 0, .8f}, {"wt:455", -1, 5, .35f}}, {"lpFat24", 86, 18, 24}, 0, {.001f, .28f, .5f, .2f}, flanger(.5f, 34, 26), {"plate", 1.6f, 18}, {}, {.lfo4 = lfo("scan", 1.1f, 50)}},
      {{{"wt:466", 0, 0, .8f}, {"wt:575", 1, -4, .3f}}, {"lpStn12", 98, 8, 16}, 0, {.002f, .24f, .45f, .16f}, rotary(80, 40, 30), {"room", 1.2f, 14}, {}, {}},
      {{{"wt:487", 0, 0, .85f}, {"wt:489", 0, 6, .35f}}, {"lpLdr12", 80, 24, 32}, 0, {.001f, .2f, .25f, .14f}, distortion(22, 28), {"room", 1.1f, 14}, {}, {.analog = .5f}},
      {{{"wt:568", 0, 0, .8f}, {"wt:504", 1, 8, .3f}}, {"lp3Ler", 90, 16, 24}, 0, {.001f, .22f, .2f, .16f}, no_effect(), {"chamber", 1.6f, 18}, {}, {}},
      {{{"wt:468", 0, 0, .8f}, {"wt:481", 0, -6, .35f}}, {"lpGate", 88, 20, 30}, 0, {.001f, .15f, .4f, .12f}, tremolo(8, 40), {"plate", 1.4f, 16}, {}, {}},
      {{{"wt:512", 0, 0, .85f}, {"wt:554", 0, 5, .35f}}, {"lpFat12", 90, 14, 28}, 0, {.002f, .26f, .35f, .18f}, no_effect(), {"room", 1.3f, 16}, {.21f, 22, 34, 3}, {.pitch_env = RecipePitchEnv{12, .001f, .03f, 0}}},
    }},
    // Evolving
    {{
      {{{"wt:526", 0, 0, .75f}, {"wt:537", 0, 5, .4f}, {"wt:470", -1, -6, .3f}}, {"lpFat24", 72, 20, 18}, 0, {2, 4, .88f, 4}, chorus(.15f, 44, 34), {"shimmer", 9, 38}, {}, {.filter_lfo = 24, .filter_lfo_rate = .02f, .pan_lfo = .35f, .particle = grains(.22f, .5f, .4f, .7f, .55f), .lfo4 = lfo("scan", .05f, 110)}},
      {{{"wt:469", 0, 0, .75f}, {"wt:535", 0, -5, .4f}}, {"semLpNoHp", 70, 24, 16}, 52, {1.5f, 3.5f, .86f, 3.6f}, no_effect(), {"hall", 7, 36}, {}, {.filter_lfo = 20, .particle = grains(.2f, .4f, .45f, .6f, .5f), .lfo4 = lfo("dMorph", .07f, 70)}},
      {{{"wt:500", 0, 0, .75f}, {"wt:552", 0, 6, .4f}, {"wt:501", -1, -4, .3f}}, {"semLpNoHp", 72, 16, 12}, 50, {1.8f, 3.2f, .88f, 3.8f}, chorus(.2f, 40, 32), {"chamber", 6, 34}, {}, {.filter_lfo = 18, .filter_lfo_rate = .03f, .pan_lfo = .3f, .lfo4 = lfo("dMorph", .11f, 80)}},
      {{{"wt:534", 0, 0, .6f}, {"wt:499", -1, 5, .35f}}, {"semLpBpHp", 76, 34, 24}, 60, {.9f, 3, .85f, 3.5f}, no_effect(), {"shimmer", 8, 38}, {}, {.filter_lfo = 34, .filter_lfo_rate = .04f, .particle = grains(.26f, .45f, .45f, .65f, .55f), .lfo4 = lfo("dMorph", .13f, 90), .lfo5 = lfo("dReso", .05f, 24)}},
      {{{"wt:505", 0, 0, .75f}, {"wt:538", 0, 4, .4f}}, {"lpFat12", 68, 10, 20}, 0, {2.4f, 4.4f, .9f, 4.4f}, no_effect(), {"moorer", 8, 36}, {}, {.vibrato = .03f, .filter_lfo = 26, .filter_lfo_rate = .015f, .pan_lfo = .32f, .invert = true}},
      {{{"wt:566", 0, 0, .7f}, {"wt:473", 0, 7, .4f}, {"wt:453", 1, -5, .25f}}, {"lpLdr12", 74, 18, 14}, 0, {1.2f, 3.6f, .86f, 3.4f}, flanger(.1f, 38, 30), {"shimmer", 10, 40}, {}, {.pan_lfo = .4f, .particle = grains(.28f, .55f, .5f, .8f, .6f), .lfo4 = lfo("scan", .08f, 120)}},
      {{{"wt:502", 0, 0, .75f}, {"wt:503", -1, 5, .35f}, {"wt:571", 0, 0, .25f}}, {"lpFat24", 78, 12, 12}, 0, {2.6f, 4.8f, .88f, 4.6f}, phaser(), {"shimmer", 9.5f, 38}, {}, {.particle = grains(.24f, .4f, .55f, .7f, .6f)}},
      {{{"wt:462", -1, 0, .8f}, {"wt:570", 0, 5, .4f}}, {"semLpBpHp", 70, 14, 10}, 40, {3, 5, .9f, 5}, chorus(.18f, 42, 34), {"hall", 8.5f, 36}, {}, {.filter_lfo = 22, .filter_lfo_rate = .025f, .lfo4 = lfo("dMorph", .045f, 60)}},
      {{{"wt:572", 0, 0, .75f}, {"wt:491", 0, -6, .4f}}, {"lpLdr24", 66, 30, 18}, 0, {1.6f, 3.8f, .86f, 4.2f}, no_effect(), {"chamber", 7.5f, 36}, {}, {.filter_lfo = 40, .filter_lfo_rate = .03f, .pan_lfo = .36f, .particle = grains(.2f, .45f, .4f, .6f, .5f), .lfo4 = lfo("scan", .035f, 100), .lfo5 = lfo("dCutoff", .06f, 22)}},
      {{{"wt:501", 0, 0, .75f}, {"wt:553", 0, 4, .4f}, {"wt:471", -1, -7, .3f}}, {"lpFat12", 70, 12, 14}, 0, {2.2f, 4.2f, .88f, 4.8f}, chorus(.2f, 46, 36), {"moorer", 9, 40}, {}, {.filter_lfo = 30, .lfo4 = lfo("lfo5Rate", .03f, 4)}},
    }},
  }};
  // The table is a function-local static: the first call builds all hundred rows, slot vectors
  // included, and later calls only hand back the same object. The language makes that first
  // construction happen once even when several threads arrive together, and nothing writes to the
  // rows afterwards, so reading needs no lock. The reference stays valid until static objects are
  // destroyed at program exit, so code running in other static destructors should not rely on it.
  // Bind the result or a row by reference; copying a `Row` also copies its slot vector.
  return table;
}
// clang-format on

}  // namespace moravox::wavetable_rows
