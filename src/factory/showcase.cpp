// The nineteen showcase instruments. Each row reads as a sound designer writes it: the
// slots (wave, octave, detune in cents, semitones, level, width), the digital filter (kind,
// cutoff, resonance, envelope amount), the analog model and its cutoff, ring, FM, voice, the
// amplitude envelope, the modulation effect, reverb, echo (time, mix, feedback, taps), LFO 4
// and 5 (target, rate, amount), the filter LFO (amount, rate), vibrato, the particle layer
// (mix, size, density, spread, pitch) and noise (colour, level, pan). What a row leaves out
// is empty, 0 or off, beside the values all nineteen share.
#include "factory/showcase.hpp"
#include "factory/recipe_rows.hpp"

#include <optional>
#include <string_view>

namespace moravox {

namespace {

using namespace recipe_rows;

// Builds one slot for a table row. The fourth argument lands in the `ratio` field: `osc("sine", 0,
// 0, 7, 0.6f)` in FM Screamer gives `ratio` 7 and, with no sixth argument, `width` 64. Phaser
// Clav's square passes 30 to replace that default.
RecipeOsc osc(std::string_view wave, int octave, float detune, float semitones, float level, float width = 64) {
  RecipeOsc o = plain_slot(wave, octave, detune, level);
  // These two writes come after `plain_slot` so that the row's values replace whatever it put in
  // `ratio` and `width`.
  o.ratio = semitones;
  o.width = width;
  return o;
}

// The pair is written amount first, so `{50, 3}` in Wobble Monster is amount 50 at rate 3. The
// `RecipeLfo` values in the same rows put the rate before the amount, which is easy to mix up when
// copying numbers across.
struct FilterLfo {
  float amount = 0, rate = 0;
};

// One table line, filled by designated initialisers. C++ requires designators in declaration
// order, so a member moved here stops rows from compiling if they name it in the old order.
// Members with an initialiser may be left out of a row. The others (`name`, `category`, `mood`,
// `oscs`, `filter`, `amp`, `reverb`, `description`) are given by every row; a row that forgot one
// would still be valid C++ and get an empty or zero value.
struct Row {
  // The rows fill these views from string literals, which last as long as the program, so a view
  // copied out of a row does not dangle.
  std::string_view name, category, mood;
  // Slot order carries meaning in the rows that set `fm`: `is_fm_modulator_slot` looks at
  // positions 1 to 3 and takes their roles from the algorithm's layout, so swapping two slots can
  // swap carrier and modulator.
  std::vector<RecipeOsc> oscs;
  // Written as kind, cutoff, resonance, envelope amount: Acid Squelch's `{"lpLdr24", 32, 80, 78}`
  // has cutoff 32, resonance 80 and envelope amount 78.
  Filter filter;
  // A row without this member passes on an empty model text and the struct's default cutoff of
  // 100, not 0.
  Analog analog{};
  float ring = 0;
  // When this is absent, `is_fm_modulator_slot` answers false for every slot of the recipe, so
  // `spread_unison_detune` treats all of its sounding slots alike.
  std::optional<RecipeFm> fm{};
  bool mono = false;
  float glide = 0;
  // Absent and 0 are different values here. The three Bass rows set 0 and hand over a present
  // spread of zero, while the other rows hand over no value at all.
  std::optional<float> stereo_spread{};
  // Attack, decay, sustain, release. Particle Pluck's `{0.001f, 0.35f, 0, 0.3f}` has sustain 0, so
  // its third number is a level and not a time.
  Envelope amp;
  // The helper functions decide which parameter goes where: `distortion(22, 34)` puts the drive in
  // `a`, the mix in `b` and 0 in `c`, while `chorus(0.2f, 40, 30)` uses all three. Calling a
  // helper keeps a row from depending on that layout.
  Effect effect{};
  Reverb reverb;
  // Time, mix, feedback, taps. Left out, it gives a time, mix and feedback of 0 but still one tap.
  Echo echo{};
  // The useful size of the amount depends on the target: the rows use 0.3 for "ring", 16 to 24 for
  // "cutoff" and 120 for "scan". Changing a target therefore means choosing a new amount too.
  std::optional<RecipeLfo> lfo4{}, lfo5{};
  FilterLfo filter_lfo{};
  float vibrato = 0;
  std::optional<RecipeParticle> particle{};
  // Lands in `noise1`; `recipe_of` does not set `noise2`, so a row can describe one noise source.
  std::optional<RecipeNoise> noise{};
  // The starting point of the filter morph. The two rows that set it, both to 20, are also the two
  // whose `lfo4` targets "dMorph".
  float morph = 0;
  std::string_view description;
};

// clang-format off
const std::vector<Row>& rows() {
  // Built on the first call and kept until the program ends, so references to rows stay valid; the
  // language makes concurrent first callers wait for the one construction. The order of the rows
  // is the order of the finished instruments.
  static const std::vector<Row> table = {
    {.name = "Ring Siren Lead",
     .category = "Lead",
     .mood = "Aggressive",
     .oscs = {osc("saw", 0, 0, 0, 0.7f), osc("sine", 1, 5, 0, 0.4f)},
     .filter = {"lpLdr24", 70, 40, 30},
     .analog = {"acid", 90},
     .ring = 0.45f,
     .mono = true,
     .amp = {0.005f, 0.4f, 0.8f, 0.3f},
     .effect = distortion(22, 34),
     .reverb = {"plate", 2, 18},
     .echo = {0.375f, 22, 34, 2},
     .vibrato = 0.2f,
     .description = "A saw ring-modulated against a sine an octave up, through the digital ladder and then the 303 circuit: a lead that screams with metal in it. Mono, gliding."},
    {.name = "FM Screamer",
     .category = "Lead",
     .mood = "Aggressive",
     .oscs = {osc("saw", 0, 0, 0, 0.7f), osc("sine", 0, 0, 7, 0.6f), osc("square", 0, -6, 0, 0.3f)},
     .filter = {"lpFat24", 88, 30, 30},
     .analog = {"mini", 96},
     .fm = RecipeFm{1, 3.5f},
     .mono = true,
     .amp = {0.005f, 0.5f, 0.8f, 0.25f},
     .effect = distortion(28, 40),
     .reverb = {"room", 1.6f, 14},
     .echo = {0.375f, 20, 30, 1},
     .lfo4 = RecipeLfo{"cutoff", 0.6f, 16},
     .description = "A saw carrier under a sine modulator at 7:1, the index high and the analog ladder after the digital one: harmonics nobody owns, held on a mono lead."},
    {.name = "Particle Flute",
     .category = "Lead",
     .mood = "Dreamy",
     .oscs = {osc("triangle", 0, 0, 0, 0.7f), osc("sine", 1, 5, 0, 0.35f)},
     .filter = {"lp1Pole", 96, 6, 0},
     .mono = true,
     .amp = {0.05f, 0.4f, 0.85f, 0.4f},
     .reverb = {"hall", 3.5f, 26},
     .echo = {0.5f, 18, 30, 1},
     .vibrato = 0.18f,
     .particle = RecipeParticle{0.35f, 0.42387992f, 0.6f, 0.6f, 0.5f},
     .noise = RecipeNoise{"pink", 0.1f, 0.5f},
     .description = "A breathy triangle lead whose every note is grained by the Particle stage — a flute made of dust. Mono, gliding."},
    {.name = "Wobble Monster",
     .category = "Bass",
     .mood = "Aggressive",
     .oscs = {osc("saw", -1, 0, 0, 0.6f), osc("square", -1, 8, 0, 0.4f)},
     .filter = {"lpLdr24", 38, 56, 0},
     .analog = {"mini", 64},
     .mono = true,
     .stereo_spread = 0,
     .amp = {0.005f, 0.3f, 0.9f, 0.15f},
     .effect = distortion(30, 44),
     .reverb = {"room", 0.8f, 8},
     .filter_lfo = {50, 3},
     .description = "Two saws through the digital ladder and the Moog circuit, the cutoff wobbled at 3 Hz by an LFO and driven hard. Centred, mono."},
    {.name = "Ring Growl",
     .category = "Bass",
     .mood = "Dark",
     .oscs = {osc("saw", -1, 0, 0, 0.7f), osc("square", 0, 0, 7.02f, 0.5f), osc("sine", 0, 0, 0, 0.35f)},
     .filter = {"lpFat24", 50, 30, 40},
     .ring = 0.4f,
     .fm = RecipeFm{1, 2},
     .mono = true,
     .stereo_spread = 0,
     .amp = {0.002f, 0.35f, 0.6f, 0.15f},
     .reverb = {"room", 0.8f, 8},
     .description = "A saw frequency-modulated by a square at 7.02 and ring-modulated by a sine: a growl with a metallic edge, the filter snapping open on every note."},
    {.name = "Acid Squelch",
     .category = "Bass",
     .mood = "Aggressive",
     .oscs = {osc("saw", -1, 0, 0, 0.8f)},
     .filter = {"lpLdr24", 32, 80, 78},
     .analog = {"acid", 72},
     .mono = true,
     .glide = 0.06f,
     .stereo_spread = 0,
     .amp = {0.001f, 0.25f, 0.25f, 0.1f},
     .effect = distortion(20, 30),
     .reverb = {"room", 1, 10},
     .echo = {0.1875f, 16, 26, 1},
     .description = "The classic: one saw through the digital ladder into the TB-303 circuit, resonance near self-oscillation and the envelope slamming the cutoff. Slides between notes."},
    {.name = "Prism Sweep",
     .category = "Pad",
     .mood = "Evolving",
     .oscs = {osc("wt:210", 0, 0, 0, 0.5f), osc("saw", 0, 7, 0, 0.4f), osc("wt:280", 1, -5, 0, 0.3f)},
     .filter = {"semLpBpHp", 70, 30, 0},
     .amp = {1.5f, 2, 0.9f, 3.5f},
     .effect = phaser(),
     .reverb = {"shimmer", 10, 42},
     .lfo4 = RecipeLfo{"dMorph", 0.07f, 60},
     .lfo5 = RecipeLfo{"cutoff", 0.03f, 24},
     .morph = 20,
     .description = "Two wavetables and a saw through the SEM filter, its morph sweeping low-pass → band → high-pass on one LFO and the cutoff on another, phased, into a shimmer: a pad that turns like light through glass."},
    {.name = "Granular Choir",
     .category = "Pad",
     .mood = "Dreamy",
     .oscs = {osc("saw", 0, 0, 0, 0.6f), osc("saw", 1, 6, 0, 0.35f)},
     .filter = {"vowel", 44, 36, 0},
     .amp = {2, 2, 0.9f, 4},
     .effect = chorus(0.2f, 40, 30),
     .reverb = {"hall", 8, 40},
     .echo = {0.6f, 20, 36, 1},
     .lfo4 = RecipeLfo{"dMorph", 0.05f, 40},
     .particle = RecipeParticle{0.55f, 0.49741784f, 0.7f, 1, 0.5f},
     .morph = 20,
     .description = "Saws through the vowel filter, the vowel drifting on a slow LFO, and the whole choir broken into grains by the Particle stage: voices heard through falling snow."},
    {.name = "Ring Halo",
     .category = "Pad",
     .mood = "Cold",
     .oscs = {osc("sine", 0, 0, 0, 0.6f), osc("triangle", 1, 5, 0, 0.4f)},
     .filter = {"lpStn12", 92, 16, 0},
     .analog = {"sem", 84},
     .ring = 0.5f,
     .amp = {2, 2, 0.85f, 5},
     .effect = flanger(0.06f, 50, 30),
     .reverb = {"shimmer", 12, 46},
     .echo = {0.75f, 22, 40, 3},
     .lfo4 = RecipeLfo{"ring", 0.04f, 0.3f},
     .description = "A sine and a triangle ring-modulated, the ring depth breathing on an LFO, through the SEM circuit and a slow flanger into a multitap shimmer: a halo of bells that never quite strike."},
    {.name = "FM Glass Piano",
     .category = "Keys",
     .mood = "Bright",
     .oscs = {osc("sine", 0, 0, 0, 0.7f), osc("sine", 0, 0, 24, 0.5f), osc("triangle", 1, 4, 0, 0.3f)},
     .filter = {"lp3Ler", 100, 8, 0},
     .fm = RecipeFm{1, 2.5f},
     .amp = {0.001f, 1.2f, 0.2f, 0.8f},
     .effect = chorus(0.5f, 36, 30),
     .reverb = {"plate", 2.6f, 22},
     .echo = {0.375f, 16, 26, 1},
     .description = "A DX-style electric piano: a sine carrier struck by a sine modulator two octaves up, the index dying with the note, a triangle for body, chorus and a plate."},
    {.name = "Phaser Clav",
     .category = "Keys",
     .mood = "Bright",
     .oscs = {osc("square", 0, 0, 0, 0.6f, 30), osc("saw", 0, 6, 0, 0.4f)},
     .filter = {"lpLdr12", 64, 30, 50},
     .amp = {0.001f, 0.4f, 0.3f, 0.2f},
     .effect = phaser(),
     .reverb = {"room", 1.2f, 12},
     .description = "A narrow pulse and a saw through a band-pass that snaps with every note, run through the phaser: funk with the light on."},
    {.name = "Particle Pluck",
     .category = "Pluck",
     .mood = "Dreamy",
     .oscs = {osc("triangle", 0, 0, 0, 0.6f), osc("square", 1, 5, 0, 0.35f)},
     .filter = {"lpLdr12", 66, 20, 60},
     .amp = {0.001f, 0.35f, 0, 0.3f},
     .reverb = {"plate", 3, 26},
     .echo = {0.375f, 28, 40, 3},
     .particle = RecipeParticle{0.45f, 0.20729177f, 0.85f, 1, 0.5f},
     .description = "A pluck that shatters: the filter closes fast while the Particle stage scatters the attack into grains that ring on through a three-tap echo."},
    {.name = "Ring Koto",
     .category = "Pluck",
     .mood = "Cold",
     .oscs = {osc("sine", 0, 0, 0, 0.6f), osc("square", 1, 4, 0, 0.4f)},
     .filter = {"bp3Ler", 90, 36, 20},
     .ring = 0.4f,
     .amp = {0.001f, 0.6f, 0, 0.6f},
     .reverb = {"plate", 2.4f, 22},
     .echo = {0.25f, 18, 30, 1},
     .description = "A sine and a pulse ring-modulated through a resonant band-pass: a plucked string with metal in the wood."},
    {.name = "Ring Abyss",
     .category = "Drone",
     .mood = "Dark",
     .oscs = {osc("saw", -1, 0, 0, 0.6f), osc("sine", 0, 5, 0, 0.4f)},
     .filter = {"lpFat24", 56, 30, 0},
     .analog = {"mini", 58},
     .ring = 0.55f,
     .amp = {3, 3, 1, 6},
     .reverb = {"shimmer", 12, 44},
     .lfo4 = RecipeLfo{"ring", 0.05f, 0.3f},
     .lfo5 = RecipeLfo{"aCutoff", 0.03f, 25},
     .filter_lfo = {10, 0.02f},
     .description = "A saw ring-modulated by a sine, through the digital filter and then the Moog circuit; the ring depth and the analog cutoff drift on two slow LFOs, so the abyss keeps opening."},
    {.name = "Particle Storm",
     .category = "Drone",
     .mood = "Evolving",
     .oscs = {osc("wt:250", 0, 0, 0, 0.6f), osc("saw", -1, 6, 0, 0.3f)},
     .filter = {"lpLdr24", 62, 30, 0},
     .amp = {2.5f, 3, 0.9f, 6},
     .effect = rotary(20, 50, 40),
     .reverb = {"hall", 9, 40},
     .lfo4 = RecipeLfo{"scan", 0.08f, 120},
     .filter_lfo = {18, 0.06f},
     .particle = RecipeParticle{0.7f, 0.46844855f, 0.9f, 1, 0.5f},
     .noise = RecipeNoise{"pink", 0.3f, 0.5f},
     .description = "A wavetable whose position is scanned by an LFO, pink noise behind it, the whole thing torn into grains and spun by the rotary speaker: weather made of sound."},
    {.name = "Frozen Particles",
     .category = "Ambient",
     .mood = "Dreamy",
     .oscs = {osc("triangle", 1, 0, 0, 0.6f), osc("wt:40", 0, 5, 0, 0.4f)},
     .filter = {"lpStn12", 90, 12, 0},
     .amp = {3, 3, 0.8f, 8},
     .reverb = {"shimmer", 14, 50},
     .particle = RecipeParticle{0.8f, 0.9730675f, 0.4f, 1, 0.5f},
     .description = "A triangle and a bent wavetable frozen into long grains and thrown into a fourteen-second shimmer: time standing still."},
    {.name = "Sweep Brass",
     .category = "Brass",
     .mood = "Bright",
     .oscs = {osc("saw", 0, 0, 0, 0.6f), osc("saw", 0, 8, 0, 0.5f), osc("saw", -1, -5, 0, 0.4f)},
     .filter = {"lpFat24", 40, 20, 70},
     .analog = {"sem", 92},
     .amp = {0.08f, 0.6f, 0.7f, 0.4f},
     .reverb = {"hall", 2.6f, 20},
     .echo = {0.375f, 14, 24, 1},
     .description = "Three saws through the digital ladder and the SEM circuit, the envelope sweeping both filters open on every chord: the stab from an 80s film score."},
    {.name = "Phase Strings",
     .category = "Strings",
     .mood = "Evolving",
     .oscs = {osc("saw", 0, 0, 0, 0.6f), osc("saw", 0, 9, 0, 0.5f), osc("saw", 1, -6, 0, 0.3f)},
     .filter = {"lpFat24", 74, 14, 0},
     .amp = {0.6f, 2, 0.9f, 2.5f},
     .effect = phaser(),
     .reverb = {"hall", 5, 32},
     .echo = {0.5f, 16, 30, 1},
     .filter_lfo = {16, 0.09f},
     .description = "A string machine through the phaser, the cutoff breathing on a slow LFO: the Solina sound, alive."},
    {.name = "Ring Rotor Organ",
     .category = "Organ",
     .mood = "Warm",
     .oscs = {osc("sine", 0, 0, 0, 0.6f), osc("sine", 1, 0, 0, 0.4f), osc("sine", 2, 0, 0, 0.25f)},
     .filter = {"lpStn12", 100, 6, 0},
     .ring = 0.2f,
     .amp = {0.005f, 0.1f, 1, 0.1f},
     .effect = rotary(90, 60, 50),
     .reverb = {"room", 1.4f, 14},
     .description = "Three sine drawbars, a touch of ring modulation for a percussive edge, through a fast rotary speaker: a tonewheel organ with a wire loose."},
  };
  return table;
}
// clang-format on

Recipe recipe_of(const Row& row) {
  // Starts from a default record, so whatever is not assigned below, such as `routes`, `amp_rig`
  // or `pitch_env`, keeps the record's default. A new member of `Row` has no effect until it is
  // copied here.
  Recipe r;
  // Copies the slots, so later changes to the recipe, such as `spread_unison_detune` makes, do not
  // reach the shared table.
  r.oscs = row.oscs;
  r.particle_layer = row.particle;
  r.stereo_spread = row.stereo_spread;
  // For Ring Siren Lead this sets `cutoff` 70, `reso` 40, `filter_env_amount` 30, `afilter_cutoff`
  // 90, `fx_a` 22 and `fx_b` 34. It also writes the chorus and rotary modes and a velocity amount
  // of 40, whichever effect the row has.
  set_common_parts(r, row.filter, row.analog, row.amp, row.effect);
  set_space(r, row.reverb, row.echo);
  // The arpeggio's mode, division and octaves are filled in, but `arp_on` is left at the record's
  // default. These three, with `base_level` 64 and `voices` 8, repeat the values in
  // `set_generated_parts`; changing them in one place makes the showcase and the generated
  // families differ.
  r.arp_mode = "up";
  r.noise1 = row.noise;
  r.lfo4 = row.lfo4;
  r.lfo5 = row.lfo5;
  r.arp_division = 9;
  r.fm_setup = row.fm;
  r.vibrato_depth = row.vibrato;
  r.filter_lfo_amount = row.filter_lfo.amount;
  r.filter_lfo_rate = row.filter_lfo.rate;
  r.ring_amount = row.ring;
  r.base_level = 64;
  r.dfilter_morph = row.morph;
  r.glide = row.glide;
  r.mono = row.mono;
  r.voices = 8;
  r.arp_octaves = 1;
  return r;
}

}  // namespace

// Makes a fresh list on each call, with one instrument per row in table order. The recipes are the
// caller's own copies and can be changed freely.
std::vector<InstrumentDef> build_showcase_recipes() {
  std::vector<InstrumentDef> out;
  // Room for all rows is taken at once, so the recipes already built are not moved while the list
  // grows.
  out.reserve(rows().size());
  for (const Row& row : rows())
    out.push_back(InstrumentDef{recipe_of(row), row.name, row.category, row.mood, row.description});
  return out;
}

}  // namespace moravox
