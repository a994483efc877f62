// The 39 hand-set entries after the sound effects: 5 arpeggios, 10 drums and hits and 10
// slowly moving textures, then the 14 arpeggio pieces, each built around the arpeggiator
// and an echo of two to four taps. Each row reads as a sound designer writes it: the slots
// with their positions, filter (kind, cutoff, resonance, envelope amount) and the analog
// model with its cutoff, amplitude envelope, first effect, reverb (type, time, mix), echo
// (time, mix, feedback, taps), arpeggiator (mode, division, octaves), then only the
// departures from the values all 39 share: noise sources (kind, level, pan) and their own
// decays, particles (mix, size, density, spread, pitch), LFO 2 on the cutoff and LFO 3 on
// the pan (amount, rate), LFO 4 and 5 (destination, rate, amount), and the rest.
#include <optional>
#include <string_view>
#include <vector>

#include "factory/curated.hpp"
#include "factory/recipe_rows.hpp"

namespace moravox {

namespace {

using namespace recipe_rows;

// An oscillator together with the place it takes in the recipe. A row may skip places, and the
// ones it skips stay empty. In this table plain slots sit at 1 to 3, super slots at 4 and 5, pluck
// slots at 7 and the one `fm6_slot` at 8.
struct Slot {
  // Counts from 1 and must never be lower, because slot_list stores the oscillator at index
  // position - 1. LFO destinations that name an oscillator use the same numbers: "Long Orbit" aims
  // LFO 4 at osc5Ratio and LFO 5 at osc4Detune, its super slots at 5 and 4. Moving an oscillator
  // to another place means changing such a destination with it.
  int position;
  RecipeOsc osc;
};
// Takes the oscillator by value, changes that copy and returns it, so this helper and the next two
// can wrap a slot builder's result, or each other, inside a braced row. The ratio replaces the one
// the builder set and is not added to it. It may be negative or fractional: "Kick Thump" passes
// -12 and "FM Bell Run" 7.02.
RecipeOsc with_ratio(RecipeOsc o, float ratio) {
  o.ratio = ratio;
  return o;
}
// Replaces the width in the same wrapping way. The table uses it on square slots, with values from
// 20 in "Tremor Pulse" to 84 in "Pulse Garden"; a square without the wrapper keeps the width that
// plain_slot gives it.
RecipeOsc with_width(RecipeOsc o, float width) {
  o.width = width;
  return o;
}
// Changes the mode and nothing else, so it can be nested with with_ratio in either order. "Sync
// Stairs" wraps its second saw in both, with ratio 7, and aims LFO 4 at osc2Ratio, so the sweep
// moves the ratio of the synced slot.
RecipeOsc synced(RecipeOsc o) {
  o.mode = "sync";
  return o;
}

// Writing the braces is what switches the arpeggiator on. A row with {"up", 9, 2} builds a fresh
// Arp whose `on` keeps the default of true given here, while a row that leaves the field out gets
// the value Row declares for it, where `on` is false. That is why the rows never mention `on`
// themselves.
struct Arp {
  // The table uses up, down, updn, upanddn, random, randonce and chord. The name is plain text
  // handed on as written, so the compiler cannot catch a misspelt one.
  std::string_view mode = "up";
  // A position in a list of note lengths, not a denominator. Going by the rows' descriptions, 8 is
  // 1/4, 9 is 1/8, 10 is 1/16 and 11 is 1/32, while 15 and 16 are the triplets of 1/8 and 1/16.
  // From the default of 9, one step up halves the note length.
  std::uint64_t division = 9;
  // How many octaves the pattern covers, 1 to 4 in this table; "Sync Stairs" and "Glass Ladder"
  // use all four.
  std::uint8_t octaves = 1;
  bool on = true;
};
// Amount first and rate second, the reverse of the RecipeLfo values in the same rows, which read
// destination, rate, amount. Both are floats, so swapped numbers still compile. The rate is in
// cycles per second: "Slow Machine" has {30, 0.125f} on the filter, and 1 / 0.125 gives the 8 s
// breath its description speaks of.
struct Lfo {
  // A row that leaves the LFO out carries these zeros into its recipe; there is no separate switch
  // for it.
  float amount = 0, rate = 0;
};

// An aggregate filled with designated initialisers, so the rows must name the fields in the order
// declared here, and a new field has to be written at its own place in every row that sets it. A
// field left out takes the default below. The ones declared without a default are spelled out by
// every row: number, name, category, mood, slots, filter, amp, reverb and description.
struct Row {
  // The entry's place in the curated table, counted from 1. append_rows picks its range by it, and
  // it goes no further: neither the recipe nor the InstrumentDef receives it. Nothing works it out
  // from the row's place in the list, so inserting a row means renumbering by hand.
  int number;
  // Views of string literals, which live as long as the program, so the static table can refer to
  // the text without owning it. A view of a temporary std::string would be left dangling here.
  std::string_view name, category, mood;
  // May be listed in any order, since slot_list places each oscillator by its position. If two
  // share a position, the later one replaces the earlier.
  std::vector<Slot> slots;
  Filter filter;
  // Given by "Acid Spiral" and "Dual Filter Chase"; the other rows pass the default on to
  // set_common_parts. In "Dual Filter Chase" it belongs together with LFO 4, which is aimed at
  // aCutoff, the cutoff of this second filter.
  Analog analog{};
  // Attack, decay, sustain level and release, with the times in seconds: the 6 ms attack in the
  // text of "Shaker" is its 0.006f. Every percussion row has a sustain of 0, so the sound dies
  // away even while the key is held; the evolving rows hold at 0.72 to 0.95.
  Envelope amp;
  // One effect per row, made by a helper such as chorus or distortion so that the row gives just
  // that effect's own settings. Rows without one pass a default Effect to set_common_parts.
  Effect effect{};
  Reverb reverb;
  // The last value is the number of taps. The rows up to 143 that have an echo use a single tap,
  // and the arpeggio pieces from 144 on use 2 to 4.
  Echo echo{};
  // Off here, against Arp's own default, so that rows 124 to 143 have no arpeggiator simply by not
  // naming it. Mode, division and octaves still hold "up", 9 and 1 and reach the recipe with the
  // switch off.
  Arp arp{.on = false};
  // An empty optional means the row has no such source. Where a row has both, their pans mirror
  // each other around 0.5, as with 0.42 and 0.58 in "Snare Crack" or 0.3 and 0.7 in "Ash Cloud".
  // Moving one without the other tips the noise to one side.
  std::optional<RecipeNoise> noise1{}, noise2{};
  // The first value belongs to noise1 and the second to noise2. "Kick Thump" and "Snare Crack" set
  // them; every other row hands on two zeros, including the rows that do have noise.
  std::array<float, 2> noise_decay{};
  // All five values lie between 0 and 1, so the size is not a time: "Grain Clave" speaks of a 15
  // ms grain and writes 0.12800929f.
  std::optional<RecipeParticle> particle{};
  // These two have fixed targets, so they need no destination. They can be targets themselves:
  // "Slow Machine" runs the filter LFO at 0.125 and aims LFO 5 at lfo2Rate with an amount of 0.05,
  // which keeps changing the speed of the sweep.
  Lfo filter_lfo{}, pan_lfo{};
  // The two LFOs with a free destination. Both may share one: "Drift Choir" sends them to dMorph
  // at 0.037 and 0.013, periods of about 27 s and 77 s, so the sum takes very long to repeat. One
  // may also drive the other, as in "Prism", where LFO 5 is aimed at lfo4Rate and so relies on
  // lfo4 being set.
  std::optional<RecipeLfo> lfo4{}, lfo5{};
  // Named by "Fast Sequence" ("pulse") and "Grain Clave" ("repeat"). It does not depend on the
  // arpeggiator: the second of these rows has it switched off.
  std::string_view pattern{};
  // The resting amount, which an LFO can move: "Event Horizon" starts from 0.18 and aims LFO 5 at
  // "ring" with an amount of 0.22, so the two numbers have to be tuned together.
  float ring = 0;
  // Set by "FM Bell Run" and "Sync Stairs". It works together with the ratios of the slots: the
  // struck-bar sound of the first comes from the 7.02 on its second oscillator, so changing either
  // one changes the timbre.
  std::optional<RecipeFm> fm{};
  std::optional<RecipePitchEnv> pitch_env{};
  // Copied separately from the voice count. "Kick Thump", for one, is mono and still carries the
  // default of 8 voices into its recipe.
  bool mono = false;
  // Lowered to 6 in "Glass Arp" and to 4 in "Down Arp" and "Fast Sequence".
  std::uint8_t voices = 8;
  // Optional so that a deliberate 0 can be told from a value not given. "Kick Thump" and "Sub
  // Drop" ask for exactly 0, "Acid Spiral" for 0.4, and the other rows leave it empty.
  std::optional<float> stereo_spread{};
  // Four rows depart from 64: "Tuned Tom" goes up to 80, while "Closed Hat", "Shaker" and "Glass
  // Ladder" go down to 52, 44 and 26.
  float base_level = 64;
  // Where the filter's morph rests before an LFO aimed at dMorph moves it. "Morph Glitter" rests
  // at 30 with an LFO amount of 60; "Melt" stays at the default of 0 and lets LFO 4 move it by 30.
  float morph = 0;
  // Many of these texts quote the row's own settings, such as the division, the octaves, the
  // number of taps or an LFO period. After changing a value, read the text again: "Wobble Steps",
  // for example, names the 4 Hz of its filter LFO, its 1/8 steps, two octaves and two taps.
  std::string_view description;
};

// clang-format off
const std::vector<Row>& rows() {
  // Built once, on the first call, and constant from then on; the language makes that first
  // initialisation safe when several threads arrive together. The rows stand in ascending order of
  // number, and append_rows keeps the order it finds here, so moving a row moves its entry in the
  // curated table, from which the catalogue picks by position.
  static const std::vector<Row> table = {
    {.number = 119,
     .name = "Glass Arp",
     .category = "Arp",
     .mood = "Bright",
     .slots = {{1, plain_slot("triangle", 1, 0, 0.6f)}, {2, plain_slot("sine", 2, 0, 0.25f)}},
     .filter = {"lpStn12", 96, 10, 0},
     .amp = {0.002f, 0.3f, 0, 0.2f},
     .reverb = {"plate", 3.2f, 26},
     .echo = {0.375f, 24, 40, 1},
     .arp = {"up", 9, 2},
     .voices = 6,
     .description = "A bright pluck arpeggiated at 1/8 with a long delay: the pattern repeats into a melody."},
    {.number = 120,
     .name = "Down Arp",
     .category = "Arp",
     .mood = "Dark",
     .slots = {{1, plain_slot("saw", 0, 0, 0.65f)}},
     .filter = {"lpLdr12", 56, 40, 26},
     .amp = {0.002f, 0.2f, 0.1f, 0.12f},
     .reverb = {"room", 1.8f, 16},
     .arp = {"down", 9, 1},
     .voices = 4,
     .description = "A descending arpeggio on a filtered saw: the pattern falls away instead of climbing. No vibrato — an arpeggio with a wobble is a trill."},
    {.number = 121,
     .name = "Chord Arp",
     .category = "Arp",
     .mood = "Warm",
     .slots = {{1, plain_slot("square", 0, 0, 0.55f)}, {2, plain_slot("saw", 0, 0, 0.3f)}},
     .filter = {"lpFat12", 66, 20, 0},
     .amp = {0.01f, 0.5f, 0.4f, 0.3f},
     .effect = chorus(0.3f, 24, 18),
     .reverb = {"hall", 3, 22},
     .arp = {"chord", 9, 1},
     .description = "Chords rather than single notes: the arpeggiator plays the held notes as blocks, and the room softens the edges."},
    {.number = 122,
     .name = "Fast Sequence",
     .category = "Arp",
     .mood = "Aggressive",
     .slots = {{1, plain_slot("saw", 0, 0, 0.7f)}},
     .filter = {"lpLdr24", 48, 50, 36},
     .amp = {0.001f, 0.14f, 0, 0.08f},
     .effect = distortion(24, 34),
     .reverb = {"room", 1.4f, 12},
     .echo = {0.1875f, 18, 26, 1},
     .arp = {"up", 10, 1},
     .pattern = "pulse",
     .mono = true,
     .voices = 4,
     .description = "A 1/16 sequence with a very short gate, driven: for a rhythmic part rather than a melody."},
    {.number = 123,
     .name = "Bell Arp",
     .category = "Arp",
     .mood = "Evolving",
     .slots = {{8, fm6_slot(4, 1, 0, 0.8f, 0.15f, 0.65f, {1, 2.76f, 1, 5.4f, 1, 1}, {0.85f, 0.4f, 0.5f, 0.2f, 0.15f, 0.1f})}},
     .filter = {"lpStn12", 100, 6, 0},
     .amp = {0.002f, 1.2f, 0, 1},
     .reverb = {"hall", 9, 44},
     .arp = {"up", 8, 2},
     .description = "A DX7 bell arpeggiated slowly into a long hall — 1/4, not 1/16 — so each strike is still ringing when the next arrives and it stops sounding like a pattern."},
    {.number = 124,
     .name = "Kick Thump",
     .category = "Perc",
     .mood = "Dark",
     .slots = {{1, plain_slot("sine", -2, 0, 0.9f)}, {2, with_ratio(plain_slot("sine", -1, 0, 0.25f), -12)}},
     .filter = {"lpLdr24", 46, 24, 52},
     .amp = {0.001f, 0.16f, 0, 0.06f},
     .effect = distortion(26, 40),
     .reverb = {"room", 0.6f, 8},
     .noise1 = RecipeNoise{"velvet", 0.16f, 0.5f},
     .noise2 = RecipeNoise{"white", 0.05f, 0.5f},
     .noise_decay = {0.015f, 0.02f},
     .mono = true,
     .stereo_spread = 0,
     .description = "A sine dropped two octaves with a 20 ms drop, plus a velvet noise tick for the beater. The pitch envelope is the kick; the noise is the skin."},
    {.number = 125,
     .name = "Snare Crack",
     .category = "Perc",
     .mood = "Bright",
     .slots = {{1, plain_slot("triangle", 0, 0, 0.45f)}},
     .filter = {"bpStn12", 74, 44, 26},
     .amp = {0.001f, 0.13f, 0, 0.05f},
     .effect = distortion(12, 22),
     .reverb = {"room", 0.9f, 14},
     .noise1 = RecipeNoise{"white", 0.62f, 0.42f},
     .noise2 = RecipeNoise{"blue", 0.22f, 0.58f},
     .noise_decay = {0.09f, 0.05f},
     .description = "White noise through a band-pass for the wires, a triangle body under it, and a 60 ms decay. The snap is the filter, the rattle is the noise."},
    {.number = 126,
     .name = "Closed Hat",
     .category = "Perc",
     .mood = "Cold",
     .slots = {{1, plain_slot("triangle", 3, 0, 0.1f)}},
     .filter = {"hpStn12", 92, 18, 0},
     .amp = {0.001f, 0.045f, 0, 0.02f},
     .reverb = {"room", 0.5f, 6},
     .noise1 = RecipeNoise{"white", 0.45f, 0.44f},
     .noise2 = RecipeNoise{"violet", 0.3f, 0.56f},
     .base_level = 52,
     .description = "White and violet noise, high-passed hard at ~3 kHz, 45 ms, with a trace of a high triangle for the stick: a hat is a filter and a noise source."},
    {.number = 127,
     .name = "Rim Knock",
     .category = "Perc",
     .mood = "Cold",
     .slots = {{1, plain_slot("square", 1, 0, 0.6f)}, {2, with_ratio(plain_slot("sine", 2, 0, 0.3f), 7)}},
     .filter = {"bpStn12", 88, 52, 0},
     .amp = {0.001f, 0.07f, 0, 0.03f},
     .reverb = {"room", 0.6f, 10},
     .noise1 = RecipeNoise{"crackle", 0.12f, 0.6f},
     .ring = 0.6f,
     .mono = true,
     .description = "A ring-modulated pulse: two sidebands and no fundamental, which reads as a struck shell rather than a drum."},
    {.number = 128,
     .name = "Tuned Tom",
     .category = "Perc",
     .mood = "Warm",
     .slots = {{1, plain_slot("triangle", -1, 0, 0.8f)}},
     .filter = {"lpLdr12", 54, 20, 34},
     .amp = {0.001f, 0.22f, 0, 0.08f},
     .effect = distortion(8, 14),
     .reverb = {"room", 1, 14},
     .noise1 = RecipeNoise{"pink", 0.14f, 0.5f},
     .base_level = 80,
     .description = "A triangle with a fast downward filter and a pink-noise breath: a tom that keeps a pitch for the first 80 ms and then forgets it."},
    {.number = 129,
     .name = "Shaker",
     .category = "Perc",
     .mood = "Soft",
     .slots = {{1, plain_slot("triangle", 2, 4, 0.08f)}},
     .filter = {"hpStn12", 96, 8, 0},
     .amp = {0.006f, 0.14f, 0, 0.06f},
     .reverb = {"room", 0.7f, 10},
     .noise1 = RecipeNoise{"white", 0.5f, 0.38f},
     .noise2 = RecipeNoise{"blue", 0.3f, 0.62f},
     .particle = RecipeParticle{0.2f, 0.20729177f, 0.9f, 0.9f, 0.5f},
     .base_level = 44,
     .description = "White and blue noise high-passed at ~3.6 kHz with a soft 6 ms attack for a shaker — the grain density does the rattle — and a light granular layer smearing it into a seed pod."},
    {.number = 130,
     .name = "Metal Anvil",
     .category = "Perc",
     .mood = "Aggressive",
     .slots = {{1, plain_slot("square", 1, 0, 0.55f)}, {2, with_ratio(plain_slot("sine", 2, 6, 0.4f), 11)}},
     .filter = {"lpStn12", 96, 40, 0},
     .amp = {0.001f, 0.1f, 0, 0.04f},
     .effect = distortion(22, 30),
     .reverb = {"chamber", 1.4f, 20},
     .noise1 = RecipeNoise{"crackle", 0.2f, 0.5f},
     .ring = 0.9f,
     .mono = true,
     .description = "Ring modulation at full depth on a square an octave up, with a crackle bed: inharmonic, hard, and over in a tenth of a second."},
    {.number = 131,
     .name = "Wood Block",
     .category = "Perc",
     .mood = "Organic",
     .slots = {{7, pluck_slot("metal", 2, 0, 0.9f, 0.9f, 0.55f, 0.12f, 0.6f)}},
     .filter = {"bp3Ler", 82, 34, 0},
     .amp = {0.001f, 0.08f, 0, 0.03f},
     .reverb = {"room", 0.6f, 10},
     .description = "The Karplus string with the shortest decay it has, damped hard: a hollow block, all attack."},
    {.number = 132,
     .name = "Sub Drop",
     .category = "Perc",
     .mood = "Dark",
     .slots = {{1, plain_slot("sine", -1, 0, 0.85f)}, {2, with_ratio(plain_slot("sine", -2, 0, 0.45f), -12)}},
     .filter = {"lpFat24", 38, 12, 40},
     .amp = {0.002f, 0.5f, 0, 0.2f},
     .effect = distortion(18, 26),
     .reverb = {"hall", 2, 22},
     .noise1 = RecipeNoise{"grey", 0.12f, 0.5f},
     .mono = true,
     .stereo_spread = 0,
     .description = "A transition hit: a sine dropping from the note to two octaves below in 200 ms, with a grey-noise wash behind it."},
    {.number = 133,
     .name = "Grain Clave",
     .category = "Perc",
     .mood = "Bright",
     .slots = {{1, plain_slot("square", 2, 0, 0.5f)}},
     .filter = {"bpStn12", 98, 48, 0},
     .amp = {0.001f, 0.06f, 0, 0.03f},
     .reverb = {"room", 0.7f, 12},
     .noise1 = RecipeNoise{"velvet", 0.25f, 0.5f},
     .particle = RecipeParticle{0.55f, 0.12800929f, 0.95f, 0.6f, 0.7f},
     .pattern = "repeat",
     .description = "A clave built from the granular stage: a 15 ms grain repeated, band-passed, so the strike is made of particles rather than a waveform."},
    {.number = 134,
     .name = "Slow Machine",
     .category = "Evolving",
     .mood = "Evolving",
     .slots = {{1, plain_slot("saw", 0, 0, 0.55f)}, {2, plain_slot("triangle", 1, 7, 0.35f)}, {3, plain_slot("saw", -1, -6, 0.3f)}},
     .filter = {"lpLdr24", 62, 26, 0},
     .amp = {3.5f, 4, 0.95f, 8},
     .effect = chorus(0.08f, 44, 32),
     .reverb = {"shimmer", 14, 52},
     .echo = {0.88f, 18, 40, 1},
     .filter_lfo = {30, 0.125f},
     .pan_lfo = {0.55f, 0.083f},
     .lfo4 = RecipeLfo{"dReso", 0.031f, 14},
     .lfo5 = RecipeLfo{"lfo2Rate", 0.013f, 0.05f},
     .description = "Three oscillators, four slow LFOs at four rates: the filter breathes every 8 s, the pan every 12 s, the resonance swells over half a minute, and a fifth LFO keeps changing the filter's breathing speed — hold one chord and it never repeats."},
    {.number = 135,
     .name = "Melt",
     .category = "Evolving",
     .mood = "Dreamy",
     .slots = {{1, plain_slot("triangle", 0, 0, 0.6f)}, {2, plain_slot("sine", 2, 5, 0.3f)}},
     .filter = {"semLpBpHp", 70, 34, 0},
     .amp = {4, 5, 0.9f, 9},
     .effect = chorus(0.06f, 50, 36),
     .reverb = {"shimmer", 18, 58},
     .echo = {1.1f, 22, 44, 1},
     .particle = RecipeParticle{0.55f, 0.9f, 0.4f, 1, 0.42f},
     .filter_lfo = {44, 0.045f},
     .pan_lfo = {0.6f, 0.07f},
     .lfo4 = RecipeLfo{"dMorph", 0.033f, 30},
     .lfo5 = RecipeLfo{"osc2Ratio", 0.021f, 0.3f},
     .description = "The granular stage at half speed under an SEM filter that morphs slowly from low-pass to band-pass, while the upper sine slides a third of a semitone off and back: the notes turn into a slow liquid."},
    {.number = 136,
     .name = "Long Orbit",
     .category = "Evolving",
     .mood = "Cold",
     .slots = {{1, plain_slot("saw", 0, 0, 0.3f)}, {4, super_slot("saw", 0, 0, 0.7f, 0.7f, 0.55f)}, {5, super_slot("saw", 1, 4, 0.3f, 0.4f, 0.4f)}},
     .filter = {"lpStn12", 88, 14, 0},
     .amp = {5, 6, 0.92f, 10},
     .effect = chorus(0.05f, 40, 28),
     .reverb = {"shimmer", 16, 50},
     .echo = {0.92f, 16, 38, 1},
     .filter_lfo = {26, 0.06f},
     .pan_lfo = {0.7f, 0.017f},
     .lfo4 = RecipeLfo{"osc5Ratio", 0.011f, 0.15f},
     .lfo5 = RecipeLfo{"osc4Detune", 0.008f, 0.25f},
     .description = "A supersaw with the detune slowly widening and narrowing over two minutes, the upper copy drifting against it and the pan orbiting once a minute: the beat between the copies is the movement, and it takes a minute to come round."},
    {.number = 137,
     .name = "Tide Table",
     .category = "Evolving",
     .mood = "Warm",
     .slots = {{1, plain_slot("saw", 0, 0, 0.6f)}, {2, plain_slot("saw", 0, 11, 0.45f)}},
     .filter = {"lpFat12", 58, 30, 0},
     .amp = {4, 5, 0.9f, 8},
     .effect = tremolo(0.18f, 18),
     .reverb = {"hall", 12, 44},
     .echo = {0.72f, 20, 42, 1},
     .noise1 = RecipeNoise{"brown", 0.07f, 0.35f},
     .filter_lfo = {38, 0.05f},
     .pan_lfo = {0.45f, 0.09f},
     .lfo4 = RecipeLfo{"noise1Level", 0.017f, 0.07f},
     .lfo5 = RecipeLfo{"lfo2Rate", 0.008f, 0.02f},
     .description = "Two detuned saws with the filter opening and closing over 20 s, a brown-noise bed that rises and falls on its own minute-long tide, and the filter's tide itself changing speed. A pad with weather."},
    {.number = 138,
     .name = "Prism",
     .category = "Evolving",
     .mood = "Bright",
     .slots = {{1, plain_slot("wt:60", 0, 0, 0.6f)}, {2, plain_slot("wt:310", 1, 6, 0.35f)}, {3, plain_slot("triangle", 0, 0, 0.25f)}},
     .filter = {"lpStn12", 92, 18, 0},
     .amp = {3, 4, 0.9f, 7},
     .effect = chorus(0.12f, 36, 30),
     .reverb = {"shimmer", 12, 48},
     .echo = {0.8f, 20, 40, 1},
     .filter_lfo = {34, 0.08f},
     .pan_lfo = {0.5f, 0.1f},
     .lfo4 = RecipeLfo{"scan", 0.025f, 90},
     .lfo5 = RecipeLfo{"lfo4Rate", 0.009f, 0.015f},
     .description = "Two wavetables scanned slowly across most of their frames by an LFO whose own speed drifts: the waveform itself changes, which is the one kind of movement a filter sweep cannot fake."},
    {.number = 139,
     .name = "Ash Cloud",
     .category = "Evolving",
     .mood = "Dark",
     .slots = {{1, plain_slot("sine", -1, 0, 0.45f)}, {2, plain_slot("sine", 1, 3, 0.2f)}},
     .filter = {"lpFat24", 52, 28, 0},
     .amp = {5, 6, 0.9f, 10},
     .effect = phaser(),
     .reverb = {"shimmer", 15, 54},
     .echo = {0.95f, 18, 42, 1},
     .noise1 = RecipeNoise{"brown", 0.3f, 0.3f},
     .noise2 = RecipeNoise{"pink", 0.22f, 0.7f},
     .filter_lfo = {48, 0.071f},
     .pan_lfo = {0.6f, 0.05f},
     .lfo4 = RecipeLfo{"osc2Ratio", 0.027f, 0.5f},
     .lfo5 = RecipeLfo{"dReso", 0.019f, 16},
     .description = "Brown noise as the body rather than the garnish, under a sine whose upper partner wanders half a semitone — it rises and falls on a 14 s filter drift and never settles into a pitch."},
    {.number = 140,
     .name = "Glass Hours",
     .category = "Evolving",
     .mood = "Dreamy",
     .slots = {{1, plain_slot("triangle", 1, 4, 0.32f)}, {2, plain_slot("sine", 2, -3, 0.12f)}, {7, pluck_slot("glass", 1, 0, 0.7f, 0.25f, 0.8f, 0.9f, 0.45f)}},
     .filter = {"lpStn12", 84, 20, 0},
     .amp = {0.004f, 5, 0.72f, 8},
     .effect = chorus(0.09f, 42, 34),
     .reverb = {"shimmer", 16, 56},
     .echo = {0.86f, 24, 46, 1},
     .particle = RecipeParticle{0.45f, 0.75f, 0.45f, 1, 0.55f},
     .filter_lfo = {36, 0.125f},
     .pan_lfo = {0.5f, 0.07f},
     .lfo4 = RecipeLfo{"dReso", 0.03f, 12},
     .lfo5 = RecipeLfo{"lfo2Rate", 0.011f, 0.04f},
     .description = "A glass string struck over a soft triangle-and-sine bed, both granulated into a cloud under an 8 s filter drift and a slowly swelling resonance: the strike fades into a glassy halo that keeps moving, and bells keep arriving in the shimmer after you stopped playing."},
    {.number = 141,
     .name = "Drift Choir",
     .category = "Evolving",
     .mood = "Warm",
     .slots = {{1, plain_slot("saw", 0, 0, 0.65f)}, {2, plain_slot("saw", 1, 6, 0.35f)}},
     .filter = {"vowel", 38, 46, 0},
     .amp = {3.2f, 4, 0.9f, 7},
     .effect = chorus(0.1f, 34, 28),
     .reverb = {"shimmer", 12, 46},
     .echo = {0.7f, 18, 36, 1},
     .filter_lfo = {62, 0.06f},
     .pan_lfo = {0.4f, 0.08f},
     .lfo4 = RecipeLfo{"dMorph", 0.037f, 40},
     .lfo5 = RecipeLfo{"dMorph", 0.013f, 20},
     .morph = 48,
     .description = "A vowel choir whose vowel wanders on its own: two slow LFOs at unrelated rates move the formant order, so the choir changes word for as long as you hold it and never repeats a phrase."},
    {.number = 142,
     .name = "Event Horizon",
     .category = "Evolving",
     .mood = "Dark",
     .slots = {{1, plain_slot("saw", -2, 0, 0.55f)}, {2, plain_slot("saw", -1, 9, 0.35f)}, {3, plain_slot("sine", 0, 0, 0.2f)}},
     .filter = {"lpLdr24", 50, 34, 0},
     .amp = {6, 7, 0.95f, 12},
     .effect = chorus(0.04f, 46, 30),
     .reverb = {"shimmer", 20, 60},
     .echo = {1.3f, 24, 48, 1},
     .noise1 = RecipeNoise{"crackle", 0.06f, 0.6f},
     .filter_lfo = {22, 0.033f},
     .pan_lfo = {0.65f, 0.05f},
     .lfo4 = RecipeLfo{"osc3Ratio", 0.017f, 0.25f},
     .lfo5 = RecipeLfo{"ring", 0.019f, 0.22f},
     .ring = 0.18f,
     .description = "A deep drone with the ring modulator creeping in and out over a minute, the top sine sliding a quarter-tone off the root and back, a 20 s shimmer and noise at the edge of hearing. One note holds for a minute."},
    {.number = 143,
     .name = "Pulse Garden",
     .category = "Evolving",
     .mood = "Bright",
     .slots = {{1, with_width(plain_slot("square", 0, 0, 0.55f), 40)}, {2, with_width(plain_slot("square", 1, 8, 0.3f), 84)}},
     .filter = {"lpFat12", 72, 22, 0},
     .amp = {2.8f, 3.5f, 0.92f, 6},
     .effect = chorus(0.14f, 38, 30),
     .reverb = {"shimmer", 11, 46},
     .echo = {0.76f, 20, 38, 1},
     .particle = RecipeParticle{0.25f, 0.65f, 0.5f, 0.95f, 0.5f},
     .filter_lfo = {42, 0.09f},
     .pan_lfo = {0.55f, 0.06f},
     .lfo4 = RecipeLfo{"osc1Width", 0.05f, 0.25f},
     .lfo5 = RecipeLfo{"osc2Width", 0.031f, 0.2f},
     .description = "Two narrow pulses whose widths are swept slowly and out of step while a granular layer scatters them — the classic PWM pad, but three-dimensional."},
    {.number = 144,
     .name = "Crystal Cascade",
     .category = "Arp",
     .mood = "Bright",
     .slots = {{1, with_width(plain_slot("square", 1, 0, 0.6f), 40)}, {2, plain_slot("triangle", 2, 6, 0.3f)}},
     .filter = {"lpLdr12", 74, 30, 40},
     .amp = {0.001f, 0.25f, 0, 0.2f},
     .effect = chorus(0.4f, 40, 30),
     .reverb = {"plate", 3, 26},
     .echo = {0.375f, 34, 46, 3},
     .arp = {"updn", 10, 3},
     .filter_lfo = {30, 0.25f},
     .description = "A narrow pulse and a triangle two octaves up, running three octaves up and down at 1/16 into a three-tap plate echo, the filter sweeping slowly under it."},
    {.number = 145,
     .name = "Acid Spiral",
     .category = "Arp",
     .mood = "Aggressive",
     .slots = {{1, plain_slot("saw", -1, 0, 0.7f)}, {2, plain_slot("square", -1, 7, 0.35f)}},
     .filter = {"lpLdr24", 40, 70, 64},
     .analog = {"acid", 82},
     .amp = {0.001f, 0.18f, 0.1f, 0.1f},
     .effect = distortion(24, 40),
     .reverb = {"room", 1.4f, 16},
     .echo = {0.1875f, 28, 38, 2},
     .arp = {"up", 10, 2},
     .filter_lfo = {34, 0.11f},
     .stereo_spread = 0.4f,
     .description = "A saw through the digital ladder and then the TB-303 circuit, resonance high, the cutoff swept by an LFO while the arp climbs two octaves at 1/16 into a two-tap echo."},
    {.number = 146,
     .name = "Ring Sparks",
     .category = "Arp",
     .mood = "Cold",
     .slots = {{1, plain_slot("sine", 1, 0, 0.6f)}, {2, plain_slot("square", 2, 5, 0.4f)}},
     .filter = {"bpStn12", 88, 40, 0},
     .amp = {0.001f, 0.12f, 0, 0.1f},
     .effect = phaser(),
     .reverb = {"shimmer", 6, 34},
     .echo = {0.25f, 30, 50, 4},
     .arp = {"random", 10, 3},
     .ring = 0.7f,
     .description = "Sine and pulse rung through the ring modulator into a band-pass: inharmonic sparks, random over three octaves at 1/16, thrown into a four-tap shimmer."},
    {.number = 147,
     .name = "Particle Rain",
     .category = "Arp",
     .mood = "Dreamy",
     .slots = {{1, plain_slot("triangle", 1, 0, 0.6f)}, {2, plain_slot("wt:210", 2, 5, 0.35f)}},
     .filter = {"lpStn12", 96, 14, 0},
     .amp = {0.001f, 0.1f, 0, 0.15f},
     .reverb = {"plate", 3.5f, 30},
     .echo = {0.25f, 26, 40, 3},
     .arp = {"down", 11, 3},
     .particle = RecipeParticle{0.5f, 0.30129042f, 0.8f, 1, 0.5f},
     .description = "Notes falling at 1/32 over three octaves, each one shattered by the Particle stage into a spray of grains, with a plate echo catching the spray."},
    {.number = 148,
     .name = "FM Bell Run",
     .category = "Arp",
     .mood = "Bright",
     .slots = {{1, plain_slot("sine", 0, 0, 0.7f)}, {2, with_ratio(plain_slot("sine", 0, 0, 0.6f), 7.02f)}, {3, plain_slot("triangle", 1, 4, 0.3f)}},
     .filter = {"lp3Ler", 104, 10, 0},
     .amp = {0.001f, 0.6f, 0, 0.5f},
     .effect = chorus(0.3f, 30, 24),
     .reverb = {"hall", 4, 30},
     .echo = {0.5f, 30, 42, 3},
     .arp = {"upanddn", 15, 3},
     .fm = RecipeFm{1, 3},
     .description = "A sine modulated at an inharmonic 7.02 ratio rings like a struck bar; it runs up and down three octaves in 1/8 triplets through a three-tap hall echo."},
    {.number = 149,
     .name = "Vowel Walker",
     .category = "Arp",
     .mood = "Evolving",
     .slots = {{1, plain_slot("saw", 0, 0, 0.6f)}, {2, plain_slot("saw", 1, 6, 0.35f)}},
     .filter = {"vowel", 50, 40, 0},
     .amp = {0.001f, 0.22f, 0.2f, 0.15f},
     .effect = rotary(60, 50, 40),
     .reverb = {"room", 2, 20},
     .echo = {0.375f, 30, 40, 3},
     .arp = {"updn", 10, 2},
     .lfo4 = RecipeLfo{"dMorph", 0.5f, 50},
     .morph = 40,
     .description = "The arp talks: two saws through the vowel filter, an LFO walking the formants while the pattern climbs two octaves into a dotted echo and a rotary speaker."},
    {.number = 150,
     .name = "Sync Stairs",
     .category = "Arp",
     .mood = "Aggressive",
     .slots = {{1, plain_slot("saw", 0, 0, 0.7f)}, {2, synced(with_ratio(plain_slot("saw", 0, 0, 0.5f), 7))}},
     .filter = {"lpFat24", 74, 24, 30},
     .amp = {0.001f, 0.2f, 0.15f, 0.12f},
     .effect = flanger(0.2f, 50, 34),
     .reverb = {"room", 1.6f, 16},
     .echo = {0.1875f, 30, 40, 2},
     .arp = {"up", 10, 4},
     .lfo4 = RecipeLfo{"osc2Ratio", 0.2f, 5},
     .fm = RecipeFm{1, 1},
     .description = "Hard sync: the slave saw's ratio sweeps on an LFO, so every step of a four-octave climb tears differently. Flanged, into a two-tap echo."},
    {.number = 151,
     .name = "Wobble Steps",
     .category = "Arp",
     .mood = "Aggressive",
     .slots = {{1, plain_slot("saw", -1, 0, 0.6f)}, {2, plain_slot("square", 0, 6, 0.4f)}},
     .filter = {"lpLdr24", 46, 52, 0},
     .amp = {0.001f, 0.3f, 0.6f, 0.15f},
     .effect = distortion(26, 40),
     .reverb = {"room", 1.2f, 14},
     .echo = {0.25f, 26, 34, 2},
     .arp = {"up", 9, 2},
     .filter_lfo = {46, 4},
     .description = "A dubstep wobble on an arp: the filter LFO at 4 Hz chews every 1/8 step, two octaves, driven, into a two-tap bounce."},
    {.number = 152,
     .name = "Dual Filter Chase",
     .category = "Arp",
     .mood = "Cold",
     .slots = {{1, plain_slot("saw", 0, 0, 0.6f)}, {2, plain_slot("saw", 0, -7, 0.5f)}},
     .filter = {"hpStn12", 50, 30, 0},
     .analog = {"sem", 72},
     .amp = {0.001f, 0.2f, 0.2f, 0.15f},
     .reverb = {"plate", 2.4f, 22},
     .echo = {0.333f, 30, 44, 3},
     .arp = {"upanddn", 16, 3},
     .filter_lfo = {22, 0.4f},
     .lfo4 = RecipeLfo{"aCutoff", 0.15f, 30},
     .description = "Two filters in series chasing each other: the digital high-pass sweeps on one LFO, the SEM low-pass on another, so the band the notes pass through keeps moving over three octaves of 1/16 triplets."},
    {.number = 153,
     .name = "Glass Ladder",
     .category = "Arp",
     .mood = "Dreamy",
     .slots = {{1, plain_slot("wt:394", 0, 0, 0.6f)}, {2, plain_slot("sine", 2, 4, 0.3f)}},
     .filter = {"lp3Ler", 104, 12, 0},
     .amp = {0.001f, 0.4f, 0, 0.4f},
     .effect = chorus(0.25f, 40, 30),
     .reverb = {"shimmer", 8, 36},
     .echo = {0.375f, 32, 48, 4},
     .arp = {"up", 10, 4},
     .base_level = 26,
     .description = "A bell wavetable and a sine two octaves up climbing four octaves at 1/16 into a four-tap shimmer: a staircase of glass that keeps ringing."},
    {.number = 154,
     .name = "Tremor Pulse",
     .category = "Arp",
     .mood = "Aggressive",
     .slots = {{1, with_width(plain_slot("square", 0, 0, 0.6f), 20)}, {2, plain_slot("square", -1, 5, 0.4f)}},
     .filter = {"lpMs20", 58, 60, 50},
     .amp = {0.001f, 0.16f, 0.1f, 0.1f},
     .effect = tremolo(8, 60),
     .reverb = {"room", 1.4f, 16},
     .echo = {0.1875f, 30, 40, 3},
     .arp = {"randonce", 10, 2},
     .description = "A thin pulse through the MS-20's screaming low-pass, the filter snapping on every step, random-once over two octaves, chopped by a tremolo into a bouncing echo."},
    {.number = 155,
     .name = "Morph Glitter",
     .category = "Arp",
     .mood = "Bright",
     .slots = {{1, plain_slot("saw", 1, 0, 0.6f)}, {2, plain_slot("wt:150", 0, 5, 0.4f)}},
     .filter = {"semLpBpHp", 80, 46, 0},
     .amp = {0.001f, 0.15f, 0, 0.12f},
     .effect = flanger(0.3f, 60, 36),
     .reverb = {"plate", 2.8f, 24},
     .echo = {0.25f, 30, 44, 3},
     .arp = {"random", 10, 3},
     .lfo4 = RecipeLfo{"dMorph", 0.3f, 60},
     .morph = 30,
     .description = "The SEM filter morphing low-pass → band → high-pass on an LFO while a random arp sprays three octaves of 1/16 into a flanger and a three-tap echo."},
    {.number = 156,
     .name = "Gated Nebula",
     .category = "Arp",
     .mood = "Evolving",
     .slots = {{1, plain_slot("triangle", 1, 0, 0.3f)}, {4, super_slot("saw", 0, 0, 0.7f, 0.6f, 0.5f)}},
     .filter = {"lpFat24", 62, 26, 40},
     .amp = {0.005f, 0.3f, 0.3f, 0.3f},
     .reverb = {"shimmer", 9, 40},
     .echo = {0.375f, 30, 46, 4},
     .arp = {"chord", 9, 2},
     .filter_lfo = {30, 0.08f},
     .description = "Held chords cut into 1/8 gates: a Super saw under a slow filter sweep, two octaves, into a four-tap shimmer that turns the gates into a cloud."},
    {.number = 157,
     .name = "Pinball",
     .category = "Arp",
     .mood = "Bright",
     .slots = {{1, with_width(plain_slot("square", 1, 0, 0.6f), 32)}, {2, plain_slot("triangle", 0, 5, 0.4f)}},
     .filter = {"lpLdr12", 100, 16, 0},
     .amp = {0.001f, 0.09f, 0, 0.06f},
     .effect = phaser(),
     .reverb = {"room", 1.2f, 14},
     .echo = {0.125f, 26, 36, 3},
     .arp = {"updn", 11, 3},
     .pitch_env = RecipePitchEnv{12, 0.001f, 0.03f, 0},
     .description = "Square and triangle bouncing over three octaves at 1/32, a pitch blip on every note and a phaser, into a three-tap echo: an arcade machine in full tilt."},
  };
  // Returned by reference to the static table, so callers can walk it without copying and
  // references to its rows stay valid.
  return table;
}
// clang-format on

// The slot list is exactly as long as the highest position used, empty slots between.
std::vector<RecipeOsc> slot_list(const std::vector<Slot>& slots) {
  // Starts empty, so a row without slots would give an empty list.
  std::vector<RecipeOsc> out;
  for (const Slot& s : slots) {
    // Converted to an unsigned type for the comparison with size(). A negative position would turn
    // into a huge one here, which is one more reason for the lower limit of 1.
    const auto position = static_cast<std::size_t>(s.position);
    // Grows the list and never shrinks it. Without the test, a low position listed after a high
    // one would cut off the oscillator already stored. "Long Orbit" lists 1, 4 and 5: the size
    // goes from 1 to 4 to 5, and places 2 and 3 are left as default oscillators.
    if (out.size() < position) out.resize(position);
    // Positions count from 1 and the vector from 0. "Bell Arp" has a single slot at 8, so the list
    // is resized to 8 and the oscillator lands at index 7, after seven empty slots.
    out[position - 1] = s.osc;
  }
  return out;
}

// Turns a row into a recipe field by field. A field added to Row has no effect until it is copied
// here as well. The name, category, mood and description are left out, because append_rows puts
// them beside the recipe.
Recipe recipe_of(const Row& row) {
  // Whatever is neither assigned below nor written by the two helpers keeps the default that
  // Recipe gives it.
  Recipe r;
  r.oscs = slot_list(row.slots);
  r.particle_layer = row.particle;
  // The optional is handed on as it is, so the difference between a spread of 0 and no spread
  // given survives into the recipe.
  r.stereo_spread = row.stereo_spread;
  // The helpers take the grouped parts of the row and spread them over the recipe. The fields
  // assigned after the two calls end up with the row's value, whatever the helpers may have put
  // there.
  set_common_parts(r, row.filter, row.analog, row.amp, row.effect);
  set_space(r, row.reverb, row.echo);
  // Copied whether the arpeggiator is on or off, like the division and the octaves; arp_on alone
  // records the choice.
  r.arp_mode = row.arp.mode;
  r.noise1 = row.noise1;
  r.noise2 = row.noise2;
  r.noise_decay = row.noise_decay;
  r.lfo4 = row.lfo4;
  r.lfo5 = row.lfo5;
  r.arp_division = row.arp.division;
  r.seq_pattern = row.pattern;
  r.fm_setup = row.fm;
  r.pitch_env = row.pitch_env;
  // The recipe keeps amounts and rates as four separate floats, so the pairs are taken apart by
  // name here. This is the place to check when a filter or pan movement seems to have the wrong
  // speed or depth.
  r.filter_lfo_amount = row.filter_lfo.amount;
  r.pan_lfo_amount = row.pan_lfo.amount;
  r.filter_lfo_rate = row.filter_lfo.rate;
  r.pan_lfo_rate = row.pan_lfo.rate;
  r.ring_amount = row.ring;
  r.base_level = row.base_level;
  // The morph belongs to the first, digital filter, the one row.filter describes, and not to the
  // analog model.
  r.dfilter_morph = row.morph;
  r.arp_on = row.arp.on;
  r.mono = row.mono;
  r.voices = row.voices;
  r.arp_octaves = row.arp.octaves;
  return r;
}

// Appends the rows whose number lies in first to last, both ends included, after whatever `out`
// already holds. A range that matches no row appends nothing, and the numbers are not compared
// with the size of `out`, so calling the sections in the right order is up to the caller.
void append_rows(std::vector<InstrumentDef>& out, int first, int last) {
  // Goes through the whole table each time and keeps its order. Each recipe is built afresh from
  // its row, so a later change to an appended entry does not reach the table.
  for (const Row& row : rows())
    if (row.number >= first && row.number <= last)
      out.push_back(InstrumentDef{recipe_of(row), row.name, row.category, row.mood, row.description});
}

}  // namespace

// 25 entries. The tonal and sound effect sections before it hold 90 + 28 = 118, so in the full
// table row 119 lands at index 118 and the numbers match the places. Called on an empty list, it
// gives the same entries starting at index 0.
void append_hand_set_instruments(std::vector<InstrumentDef>& out) { append_rows(out, 119, 143); }

// 14 entries. The range begins right after the one above, so together the two calls take each of
// the 39 rows exactly once. If the border between the sections moves, both ranges have to change
// together, or rows would be dropped or appended twice.
void append_arpeggio_pieces(std::vector<InstrumentDef>& out) { append_rows(out, 144, 157); }

}  // namespace moravox
