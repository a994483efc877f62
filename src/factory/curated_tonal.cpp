// The 90 tonal instruments of the curated table, family by family after a first set that
// spans most of the categories. Each row is one instrument as a sound designer writes it:
// its slots (wave, octave, fine tune in cents, level; a position before a slot that does not
// follow on the one before), filter (kind, cutoff, resonance, envelope amount), amplitude
// envelope (attack, decay, sustain, release), first effect, space (reverb type, time, mix,
// then echo time, mix and feedback), and only the departures from the shared values below.
#include <optional>
#include <string_view>
#include <vector>

#include "factory/curated.hpp"

namespace moravox {

namespace {

// A slot with its position; 0 means straight after the slot before.
struct Placed {
  // A positive value is a one-based place in the recipe's slot list, so 4 means index 3. Places
  // must rise along a row, because `slot_list` cuts its list back to just below the place it is
  // given.
  int position = 0;
  // Built by one of the slot makers below, then altered by the wrappers. The position travels
  // beside it and is dropped once `slot_list` has used it.
  RecipeOsc slot;
};

// The four plain makers differ only in the wave name they hand to `plain_slot`. Each returns
// position 0, so consecutive calls in a row fill consecutive slots: the two saws and the triangle
// of Slow Strings land in slots 1, 2 and 3.
Placed saw(int octave, float tune, float level) { return {0, plain_slot("saw", octave, tune, level)}; }
// Octave and fine tune add up: sine(+2, 5, 0.4f) in Ice Field sounds two octaves and five cents
// above the played note, at level 0.4.
Placed sine(int octave, float tune, float level) { return {0, plain_slot("sine", octave, tune, level)}; }
// The level belongs to this one slot. The row's `base_level` is a separate figure that `recipe_of`
// copies on its own.
Placed triangle(int octave, float tune, float level) { return {0, plain_slot("triangle", octave, tune, level)}; }
// The pulse width stays as `plain_slot` sets it unless the call is wrapped in `width` or `placed`,
// as in Hollow Bass and Cowbell.
Placed square(int octave, float tune, float level) { return {0, plain_slot("square", octave, tune, level)}; }
// A detuned stack of saws: detune, then the mix of the side voices.
Placed super_saw(int octave, float tune, float level, float detune, float mix) {
  // The returned position is 0, so the maker alone would put the stack straight after the slot
  // before. The three rows that use it wrap it in `at(4, ...)`: Sub Pulse and Super Lead have it
  // as their only slot with three empty ones ahead, while Glass Pad fills slots 1 and 2 and leaves
  // only slot 3 empty.
  return {0, super_slot("saw", octave, tune, level, detune, mix)};
}
// A plucked string: exciter, then damping, brightness, decay and dispersion.
Placed plucked(std::string_view excite, int octave, float tune, float level, float damping, float brightness,
               float decay, float dispersion) {
  // Six of the arguments are neighbouring floats, so two swapped values compile without a word.
  // Wood Pluck reads as tune 0, level 0.9, damping 0.42, brightness 0.62, decay 0.7 and dispersion
  // 0.25. Every row that calls this wraps it in `at(7, ...)`.
  return {0, pluck_slot(excite, octave, tune, level, damping, brightness, decay, dispersion)};
}
// Six-operator FM: algorithm, then feedback, decay, the six ratios and the six levels.
Placed fm6(std::uint8_t algorithm, int octave, float tune, float level, float feedback, float decay,
           std::array<float, 6> ratios, std::array<float, 6> levels) {
  // The algorithm counts from zero: Bell Choir passes 4 and its description calls it algorithm 5,
  // Tubular passes 30 for algorithm 31. Ratios and levels pair up by index, so in Bell Choir the
  // second operator has ratio 2.76 at level 0.42. A list with fewer than six numbers would still
  // compile, with zeros for the rest.
  return {0, fm6_slot(algorithm, octave, tune, level, feedback, decay, ratios, levels)};
}
// Works on its own copy and returns it, as the wrappers below do, so calls can be nested inside a
// row. The one field it touches is the position, so it can stand outside or inside the other
// wrappers with the same result.
Placed at(int position, Placed p) {
  // Nothing is checked here; a value of 0 or below is later taken to mean straight after the slot
  // before.
  p.position = position;
  return p;
}
// Sets the mode and the ratio together. Sync Scream, the row that uses it, passes 7, which its
// description gives as seven semitones, while the 7.02 that FM Growl puts in the same field
// through `ratio` is described as a ratio just off seven.
Placed synced(Placed p, float ratio) {
  p.slot.mode = "sync";
  // Overwrites a ratio set before, so where `synced` and `ratio` are nested the outer call
  // decides.
  p.slot.ratio = ratio;
  return p;
}
// Leaves the mode as the slot maker set it. FM Growl is the row that uses it and it fills `.fm` as
// well; its description has the second sine modulate the first at this ratio.
Placed ratio(Placed p, float value) {
  p.slot.ratio = value;
  return p;
}
// Changes the width and leaves the pan alone. Hollow Bass passes 32 with a square, which its
// description calls a narrow pulse.
Placed width(Placed p, float value) {
  p.slot.width = value;
  return p;
}
// Sets width and pan in one call, for slots that are to sit apart in the stereo field. Cowbell
// gives both its squares width 40 and pans them to 0.38 and 0.62, each 0.12 away from 0.5.
Placed placed(Placed p, float width_value, float pan) {
  p.slot.width = width_value;
  p.slot.pan = pan;
  return p;
}

// The kind decides what the closing pass in curated_pass.cpp does with these figures. Kinds that
// start with `lp` or `sem` have cutoff and resonance redrawn there, unless the category is one
// that pass skips, such as Organ, Bells or Vocal. Band-pass and vowel kinds keep the row's values.
struct Filter {
  // Spelling and case count: the text goes into the recipe as written, and the closing pass
  // compares its first letters.
  std::string_view kind;
  // For a vowel row the cutoff is a place along the vowels rather than a brightness: the
  // descriptions put 'aah' at 13, 'ee' at 64 and 'ooh' at 108.
  float cutoff, reso, env_amount;
};
// Attack, decay and release are times, with Swell Up's attack of 4 described as four seconds;
// sustain is a level from 0 to 1. The rows give the four without names, so their order here is
// part of the table's format.
struct Envelope {
  // Sustain also steers the closing pass: below 0.3 an entry gets no added filter drift or slow
  // LFO routes, and at 0.2 or below its voice count is left alone. Bell Keys at 0.2 gets neither,
  // while String Machine at 0.85 qualifies for the drift.
  float attack, decay, sustain, release;
};
// The three numbers have no fixed meaning; the kind decides it. Chorus and rotary put their mix in
// `c`, distortion puts it in `b`, and tremolo passes none. Going through the makers below keeps
// each number in its right place.
struct Effect {
  RecipeFxKind kind = RecipeFxKind::None;
  float a = 0, b = 0, c = 0;
};
// Every member falls back to its default, so the recipe receives the kind None and three zeros.
Effect no_effect() { return {}; }
// The rate is a small number, from 0.07 in Long Water to 0.6 in String Machine, while depth and
// mix run on a far larger scale, 44 and 30 in the first of those rows and 60 and 48 in the second.
// Swapping rate and depth would still compile.
Effect chorus(float rate, float depth, float mix) { return {RecipeFxKind::Chorus, rate, depth, mix}; }
// Speed is not on the scale of the chorus rate: the rows go from 30 in Cello Section to 90 in
// Drawbar.
Effect rotary(float speed, float depth, float mix) { return {RecipeFxKind::Rotary, speed, depth, mix}; }
// The rate spans 0.8 in Tape Loop, a slow wobble, to 7 in Tremolo Strings. There is no mix to
// give, so the third number is fixed at 0.
Effect tremolo(float rate, float depth) { return {RecipeFxKind::Tremolo, rate, depth, 0}; }
// The mix is the second number here, so code that reads `fx_b` must look at `fx_kind` first: for
// Acid Line it is a mix of 55, for Slow Strings a chorus depth of 52.
Effect distortion(float drive, float mix) { return {RecipeFxKind::Distortion, drive, mix, 0}; }
// Takes no settings, so a row can switch the phaser on but not tune it.
Effect phaser() { return {RecipeFxKind::Phaser, 0, 0, 0}; }
// The echo part is optional. Church Organ gives only the type, 9 and 44, which leaves its echo
// time, mix and feedback at 0.
struct Space {
  // The rows use hall, shimmer, room, plate and, in Iron Room alone, chamber. The text is handed
  // on unchecked, so a misspelt type would go unnoticed here.
  std::string_view reverb;
  // Time is in seconds: the descriptions call 12 a twelve-second hall and 16 a sixteen-second
  // shimmer. A row with a mix of 0, such as Acid Line, still names a type and a time.
  float time, mix;
  // An echo time of 0 counts as no echo, and the closing pass then gives an arpeggio entry one of
  // its own. Sixteenth Engine writes 0.21, so it keeps that time together with its mix of 22 and
  // feedback of 30.
  float echo = 0, echo_mix = 0, echo_feedback = 0;
};
// The rows fill this by position, so one that wants filter movement alone still has to write the
// vibrato first: Breathing Room has {0, 14, 0}.
struct Motion {
  // A `filter_lfo` above 0 keeps the closing pass from drawing an amount and a rate of its own,
  // while 0 on a sustained entry lets it. Solo Saw has a vibrato but 0 here, so as a Bright lead
  // with sustain 0.75 it is given an amount from 10 up to just under 22.
  float vibrato = 0, filter_lfo = 0, pan_lfo = 0;
};
// Three rows name a model: Velvet Low and Drone Bed take `mini`, at 96 and 70, and Analog Bass
// takes `arp` at 90. This filter is separate from the row's `Filter`, and the closing pass does
// not redraw its cutoff.
struct Analog {
  std::string_view model;
  // The default goes into the recipe of every row that leaves `.analog` out.
  float cutoff = 100;
};
// A row that writes `.arp` turns the arpeggiator on without saying so, since `on` is true by
// default. A row that leaves `.arp` out gets the different default declared in `Row`, which sets
// `on` to false and keeps the other three values.
struct Arp {
  std::string_view mode = "up";
  // A code, not the note length itself: Sixteenth Engine writes 10 and is described as running at
  // 1/16, and Satellite writes 7 for what its description calls a slow division.
  std::uint64_t division = 9;
  // Satellite's 2 stays as written because its category is Ambient, and the closing pass adjusts
  // octaves for the Arp category alone.
  std::uint8_t octaves = 1;
  // Being last, it keeps its default when a row gives only mode, division and octaves, as both
  // arpeggiated rows do.
  bool on = true;
};

// Designated initialisers have to name members in the order declared here, so moving a member
// means reordering the rows that name it. Members with a default can be left out, and a row then
// shows only what is unusual about it.
struct Row {
  int number;
  // Category and mood do more than label: the closing pass picks the cutoff range, resonance
  // ceiling and analog amount from them by exact text. A misspelt word would silently take the
  // fallback values, for instance a range of 10 to 120 and an analog amount of 0.15. The name
  // feeds the hash behind the filter draws and is the key of the trim lists.
  std::string_view name, category, mood;
  // Order matters, since a slot without a position goes after the one before it. Tanpura's sine
  // comes first and takes slot 1, with the string at 7; written the other way round, the sine
  // would land in slot 8.
  std::vector<Placed> slots;
  Filter filter;
  Envelope amp;
  Effect effect;
  Space space;
  // Leaving it out means no vibrato, filter LFO or pan LFO from the row.
  Motion motion{};
  // Eight is above the limit of three at which the closing pass steps in, so rows that keep the
  // default keep their voices. The basses that write 2 are made mono there, and Heartbeat, which
  // also writes 2 but is no bass, is raised to 6.
  std::uint8_t voices = 8;
  // Independent of `voices`: Solo Saw is mono, yet its recipe still carries the default of 8
  // voices.
  bool mono = false;
  // Zero is a real setting, so an unset value has to stay distinct from it. The basses write 0.0f;
  // the other rows pass the empty optional on.
  std::optional<float> stereo_spread{};
  // Filled by the six rows whose descriptions speak of grains or a granulated sound, Deep
  // Cathedral the first and Tidal the last.
  std::optional<RecipeParticle> particle{};
  // Filled by FM Growl and Sync Scream only, both of them rows with exactly two slots.
  std::optional<RecipeFm> fm{};
  Analog analog{};
  // Lowered by three rows: Air Chorus to 36, Iron Room to 28 and Squelch 303 to 22. It is not the
  // `level_db` that the trims of the closing pass set, which `recipe_of` leaves alone.
  float base_level = 64;
  // Only Formant Sweep sets it, to 64, which its description calls half.
  float morph = 0;
  // Only Ice Hit sets it, at 0.35, for the ring modulation its description speaks of.
  float ring = 0;
  // Only Drone Bed sets it, 0.05 beside its filter LFO amount of 10. Rows with an amount but no
  // rate, such as Breathing Room, pass 0 on, and the closing pass then gives a new `lfo4` route
  // the depth 0.042 instead of 0.6 times the rate, which for Drone Bed would be 0.03.
  float filter_lfo_rate = 0;
  // This default stands over the one inside `Arp`, where `on` is true. Without it, each row that
  // says nothing about arpeggios would have its arpeggiator running.
  Arp arp{.on = false};
  std::string_view description;
};

// clang-format off
const std::vector<Row>& rows() {
  // Built once, on the first call, and kept until the program ends; the language makes a second
  // thread that arrives during the build wait for it. The texts are views of string literals,
  // which last just as long. The order of the rows is the order in which the instruments are
  // appended.
  static const std::vector<Row> table = {
    {.number = 1, .name = "Slow Strings", .category = "Pad", .mood = "Warm",
     .slots = {saw(0, 0, 0.7f), saw(0, 9, 0.65f), triangle(+1, -4, 0.35f)},
     .filter = {"lpFat24", 76, 16, 18},
     .amp = {1.2f, 2.5f, 0.85f, 3},
     .effect = chorus(0.28f, 52, 38),
     .space = {"hall", 6.5f, 34, 0.42f, 20, 32},
     .description = "Two saws a few cents apart, a triangle an octave up for sheen, just enough chorus to widen them. Chords bloom rather than hit."},
    {.number = 2, .name = "Choir Veil", .category = "Pad", .mood = "Dreamy",
     .slots = {saw(0, 0, 0.22f), saw(+1, 6, 0.07f)},
     .filter = {"vowel", 38, 4, 0},
     .amp = {1.1f, 2.6f, 0.9f, 4.2f},
     .effect = chorus(0.18f, 48, 4),
     .space = {"shimmer", 4.5f, 28, 0.52f, 5, 10},
     .description = "Two saws, one an octave up, through the vowel filter at position 38 with slow chorus and a long shimmer: a choir heard behind a string section, far off."},
    {.number = 3, .name = "Ensemble", .category = "Strings", .mood = "Warm",
     .slots = {saw(0, 0, 0.7f), saw(0, 7, 0.6f), saw(-1, -6, 0.5f)},
     .filter = {"lpFat12", 78, 8, 12},
     .amp = {0.35f, 1.2f, 0.8f, 1.4f},
     .effect = rotary(40, 50, 45),
     .space = {"hall", 3.6f, 26, 0.5f, 14, 24},
     .description = "Three saws, the third an octave down, spread a few cents apart and sent through a slow rotary speaker. A warm section sound for held chords."},
    {.number = 4, .name = "Glass Pad", .category = "Pad", .mood = "Bright",
     .slots = {saw(0, 0, 0.55f), sine(+1, 0, 0.45f), at(4, super_saw(0, 0, 0.6f, 28, 0.5f))},
     .filter = {"lpStn12", 96, 6, 14},
     .amp = {1.1f, 2.2f, 0.85f, 3.6f},
     .effect = chorus(0.22f, 40, 30),
     .space = {"shimmer", 8, 38, 0.5f, 20, 34},
     .description = "A saw and a sine an octave up over a detuned super saw, an open filter, gentle chorus and a shimmer tail that glints above every chord."},
    {.number = 5, .name = "Deep Cathedral", .category = "Drone", .mood = "Evolving",
     .slots = {saw(-1, 0, 0.7f), saw(-1, -7, 0.6f), saw(0, 5, 0.45f)},
     .filter = {"lpLdr24", 58, 22, 10},
     .amp = {2.5f, 4, 0.9f, 7},
     .effect = chorus(0.12f, 56, 36),
     .space = {"hall", 12, 46},
     .particle = RecipeParticle{0.3f, 0.6f, 0.5f, 0.8f, 0.5f},
     .description = "Three saws, two of them an octave down, through a slow ladder filter, a grain cloud and a twelve-second hall. A drone to stand inside, not to play."},
    {.number = 6, .name = "Basement Air", .category = "Drone", .mood = "Dark",
     .slots = {sine(-2, 0, 0.8f), triangle(-1, 3, 0.5f)},
     .filter = {"lpFat24", 48, 12, 0},
     .amp = {3, 5, 0.95f, 8},
     .effect = no_effect(),
     .space = {"shimmer", 13, 44},
     .particle = RecipeParticle{0.35f, 0.45f, 0.4f, 0.9f, 0.45f},
     .description = "A sine two octaves down with a triangle above it, darkened and granulated, a cold shimmer far behind. Air moving in a room below the floor."},
    {.number = 7, .name = "Sub Floor", .category = "Bass", .mood = "Dark",
     .slots = {sine(-1, 0, 0.85f), triangle(-1, 0, 0.4f)},
     .filter = {"lpLdr24", 46, 10, 14},
     .amp = {0.002f, 0.35f, 0.8f, 0.14f},
     .effect = no_effect(),
     .space = {"room", 0.6f, 2},
     .voices = 2, .stereo_spread = 0.0f,
     .description = "A sine and a triangle an octave down, the ladder filter almost closed, barely any room. Weight under the mix rather than a note you hear."},
    {.number = 8, .name = "Acid Line", .category = "Bass", .mood = "Aggressive",
     .slots = {saw(-1, 0, 0.85f)},
     .filter = {"lpLdr24", 40, 88, 46},
     .amp = {0.003f, 0.28f, 0.55f, 0.12f},
     .effect = distortion(34, 55),
     .space = {"room", 0.8f, 0},
     .mono = true, .stereo_spread = 0.0f,
     .description = "One saw, resonance high, envelope on the cutoff with a short decay: the classic squelch. Mono and driven; the dirt is the point."},
    {.number = 9, .name = "Solo Saw", .category = "Lead", .mood = "Bright",
     .slots = {saw(0, 0, 0.75f), saw(0, 8, 0.65f)},
     .filter = {"lp3Ler", 92, 28, 30},
     .amp = {0.005f, 0.5f, 0.75f, 0.3f},
     .effect = no_effect(),
     .space = {"plate", 2.4f, 18, 0.34f, 18, 28},
     .motion = {0.15f, 0, 0},
     .mono = true,
     .description = "Two saws eight cents apart through a three-pole filter with a little bite, mono with glide and a late vibrato. A plate and a short echo sit behind."},
    {.number = 10, .name = "Glass Keys", .category = "Keys", .mood = "Bright",
     .slots = {triangle(0, 0, 0.7f), sine(+1, 0, 0.5f)},
     .filter = {"lpStn12", 104, 6, 20},
     .amp = {0.001f, 1.2f, 0.2f, 0.6f},
     .effect = chorus(0.3f, 30, 24),
     .space = {"room", 1.6f, 16, 0.25f, 14, 20},
     .description = "A triangle and a sine an octave up, a fast decay to a low sustain, an open filter and a touch of chorus. Glassy keys that ring briefly."},
    {.number = 11, .name = "Soft Electric", .category = "Keys", .mood = "Warm",
     .slots = {sine(0, 0, 0.8f), square(0, 0, 0.3f)},
     .filter = {"lpLdr12", 70, 8, 24},
     .amp = {0.002f, 1.6f, 0.35f, 0.7f},
     .effect = chorus(0.4f, 46, 34),
     .space = {"room", 1.8f, 18, 0.3f, 16, 22},
     .description = "A sine with a little square for the bark, through a soft ladder filter and a slow chorus. The electric piano you play quietly late at night."},
    {.number = 12, .name = "Wood Pluck", .category = "Pluck", .mood = "Organic",
     .slots = {at(7, plucked("guitar", 0, 0, 0.9f, 0.42f, 0.62f, 0.7f, 0.25f))},
     .filter = {"lpStn12", 92, 8, 0},
     .amp = {0.001f, 0.6f, 0, 0.35f},
     .effect = no_effect(),
     .space = {"room", 2, 20, 0.42f, 18, 22},
     .description = "The Karplus string with woody damping and a little dispersion, decayed by its own envelope rather than a filter. A ping-pong echo does the rest."},
    {.number = 13, .name = "Bell Choir", .category = "Bells", .mood = "Bright",
     .slots = {at(8, fm6(4, 0, 0, 0.85f, 0.1f, 0.72f,
                  {1, 2.76f, 1, 5.4f, 1, 3.5f},
                  {0.9f, 0.42f, 0.55f, 0.24f, 0.3f, 0.18f}))},
     .filter = {"lpStn12", 110, 5, 0},
     .amp = {0.002f, 2.8f, 0, 2.2f},
     .effect = chorus(0.2f, 22, 16),
     .space = {"hall", 5, 34},
     .description = "DX7 algorithm 5 — three carrier/modulator pairs — tuned to a struck bell's own partials, 1 : 2.76 : 5.40, rather than to octaves. Long decay, no sustain, a wide room."},
    {.number = 14, .name = "Drawbar", .category = "Organ", .mood = "Bright",
     .slots = {sine(0, 0, 0.7f), sine(+1, 0, 0.6f), sine(+2, 0, 0.45f), square(-1, 0, 0.3f)},
     .filter = {"lpStn12", 110, 2, 0},
     .amp = {0.004f, 0.08f, 1, 0.08f},
     .effect = rotary(90, 60, 60),
     .space = {"room", 1.8f, 16},
     .description = "Four sine drawbars plus a low pulse for the pedal, flat envelope, rotary speaker. The Leslie is the sound."},
    {.number = 15, .name = "Section Brass", .category = "Brass", .mood = "Aggressive",
     .slots = {saw(0, 0, 0.75f), saw(0, 9, 0.7f)},
     .filter = {"lpLdr24", 62, 16, 40},
     .amp = {0.04f, 0.5f, 0.7f, 0.3f},
     .effect = distortion(22, 30),
     .space = {"plate", 2.2f, 20},
     .description = "Two saws nine cents apart, the ladder filter opened by its envelope on every note, a little distortion to harden the attack. Stabs and swells for a horn line."},
    {.number = 16, .name = "Aah Choir", .category = "Vocal", .mood = "Warm",
     .slots = {saw(0, 0, 0.18f), saw(0, 7, 0.15f)},
     .filter = {"vowel", 13, 44, 0},
     .amp = {0.5f, 1.6f, 0.9f, 2.4f},
     .effect = chorus(0.2f, 40, 6),
     .space = {"shimmer", 4, 24, 0.28f, 8, 15},
     .motion = {0.08f, 6, 0},
     .description = "Two saws through the vowel filter on the open 'aah' — knob 13 is the A formant set — with a slow drift that lets it shade towards 'eh'. A small choir at the back of a hall, not a synth."},
    {.number = 17, .name = "Long Water", .category = "Ambient", .mood = "Dreamy",
     .slots = {triangle(0, 0, 0.6f), sine(+1, 4, 0.35f)},
     .filter = {"semLpBpHp", 58, 30, 0},
     .amp = {3, 5, 0.95f, 7},
     .effect = chorus(0.07f, 44, 30),
     .space = {"shimmer", 16, 55},
     .motion = {0, 34, 0.5f},
     .particle = RecipeParticle{0.45f, 0.547f, 0.6f, 1, 0.55f},
     .description = "A triangle granulated into a cloud, its filter morphing over nine seconds, a sixteen-second shimmer behind. Play one note and wait."},
    {.number = 18, .name = "Sixteenth Engine", .category = "Arp", .mood = "Bright",
     .slots = {square(0, 0, 0.7f), saw(0, 0, 0.6f)},
     .filter = {"lpLdr12", 66, 34, 36},
     .amp = {0.002f, 0.18f, 0.2f, 0.1f},
     .effect = no_effect(),
     .space = {"plate", 2.4f, 20, 0.21f, 22, 30},
     .voices = 6, .arp = {"up", 10, 1},
     .description = "A pulse and a saw through a snappy filter, the arpeggiator at 1/16 with a 55 % gate. The delay is timed to the step."},
    {.number = 19, .name = "Pizzicato", .category = "Strings", .mood = "Bright",
     .slots = {at(7, plucked("guitar", 0, 0, 0.9f, 0.5f, 0.55f, 0.35f, 0.1f))},
     .filter = {"lpStn12", 88, 6, 10},
     .amp = {0.001f, 0.3f, 0, 0.2f},
     .effect = no_effect(),
     .space = {"room", 2, 20, 0.28f, 14, 18},
     .description = "A short plucked string, damped quickly so each note stops almost as soon as it speaks, with a small room and a quick echo. Pizzicato for fast figures."},
    {.number = 20, .name = "Warm Blanket", .category = "Pad", .mood = "Warm",
     .slots = {saw(0, 0, 0.7f), saw(0, 8, 0.6f), triangle(-1, 0, 0.4f)},
     .filter = {"lpFat24", 60, 10, 12},
     .amp = {1.4f, 2.8f, 0.9f, 4},
     .effect = chorus(0.25f, 50, 36),
     .space = {"hall", 7, 36, 0.38f, 16, 28},
     .description = "Two saws and a triangle an octave down under a soft, fat low-pass, with chorus and a long hall. A thick, warm pad that wraps the whole chord."},
    {.number = 21, .name = "Ice Field", .category = "Pad", .mood = "Cold",
     .slots = {triangle(+1, 0, 0.6f), sine(+2, 5, 0.4f), saw(+1, -6, 0.35f)},
     .filter = {"lpStn12", 100, 8, 10},
     .amp = {1.8f, 3, 0.85f, 4.6f},
     .effect = chorus(0.15f, 36, 28),
     .space = {"shimmer", 11, 44, 0.55f, 22, 38},
     .description = "A triangle and a saw an octave up with a sine two octaves up, all high and thin, chorus and a huge shimmer. A cold, glittering field."},
    {.number = 22, .name = "Breathing Room", .category = "Pad", .mood = "Evolving",
     .slots = {saw(0, 0, 0.7f), square(-1, 0, 0.5f)},
     .filter = {"lpLdr12", 64, 18, 16},
     .amp = {2, 2.8f, 0.85f, 4.4f},
     .effect = chorus(0.2f, 44, 32),
     .space = {"hall", 8.5f, 40, 0.6f, 18, 34},
     .motion = {0, 14, 0},
     .description = "A saw over a square an octave down, the ladder filter swept by a slow LFO so the pad breathes in and out. A long hall and an echo carry it."},
    {.number = 23, .name = "Velvet Low", .category = "Pad", .mood = "Dark",
     .slots = {saw(-1, 0, 0.7f), triangle(-1, 5, 0.6f)},
     .filter = {"lpFat12", 50, 12, 10},
     .amp = {1.6f, 3, 0.9f, 4.8f},
     .effect = no_effect(),
     .space = {"hall", 9, 38, 0.72f, 16, 30},
     .analog = {"mini", 96},
     .description = "A saw and a triangle an octave down through a fat low-pass and then the analog mini filter, with a slow echo. Dark, soft and wide, like velvet."},
    {.number = 24, .name = "Air Chorus", .category = "Pad", .mood = "Bright",
     .slots = {sine(0, 0, 0.7f), sine(+1, 0, 0.5f)},
     .filter = {"lpStn12", 108, 4, 0},
     .amp = {1.2f, 2, 0.8f, 3.2f},
     .effect = chorus(0.35f, 70, 60),
     .space = {"shimmer", 10, 48},
     .base_level = 36,
     .description = "Two pure sines an octave apart with nearly nothing but a deep chorus and a shimmer. A breath of air over a mix, kept quiet by design."},
    {.number = 25, .name = "Octave Bloom", .category = "Pad", .mood = "Warm",
     .slots = {saw(-1, 0, 0.6f), saw(0, 6, 0.7f), triangle(+1, 0, 0.4f)},
     .filter = {"lpLdr24", 70, 14, 30},
     .amp = {1, 2.4f, 0.85f, 3.8f},
     .effect = chorus(0.24f, 48, 34),
     .space = {"hall", 6.5f, 32, 0.46f, 16, 28},
     .description = "Three octaves stacked, a saw below, a saw in the middle and a triangle on top, with the ladder filter opening as the chord blooms."},
    {.number = 26, .name = "Phase Wash", .category = "Pad", .mood = "Evolving",
     .slots = {saw(0, 0, 0.7f), saw(0, 9, 0.65f)},
     .filter = {"lpStn12", 84, 12, 10},
     .amp = {1.5f, 2.6f, 0.9f, 4.2f},
     .effect = phaser(),
     .space = {"shimmer", 9.5f, 40, 0.54f, 18, 32},
     .description = "Two detuned saws through a deep six-stage phaser that never stops moving, into a shimmer and an echo. A pad that washes back and forth."},
    {.number = 27, .name = "Cello Section", .category = "Strings", .mood = "Warm",
     .slots = {saw(-1, 0, 0.75f), saw(-1, 7, 0.65f)},
     .filter = {"lpFat12", 66, 8, 14},
     .amp = {0.25f, 1, 0.85f, 1.2f},
     .effect = rotary(30, 40, 35),
     .space = {"hall", 3.2f, 26, 0.62f, 12, 22},
     .motion = {0.12f, 0, 0},
     .description = "Two saws an octave down, a few cents apart, with a slow bow attack, gentle vibrato and a slowly turning speaker cabinet. Low section lines in a warm hall."},
    {.number = 28, .name = "Tremolo Strings", .category = "Strings", .mood = "Cinematic",
     .slots = {saw(0, 0, 0.7f), saw(0, 6, 0.6f), saw(+1, -5, 0.4f)},
     .filter = {"lpStn12", 80, 6, 10},
     .amp = {0.08f, 0.8f, 0.8f, 0.9f},
     .effect = tremolo(7, 70),
     .space = {"hall", 3.8f, 28, 0.4f, 12, 22},
     .description = "Three saws under a fast, deep tremolo, the way a section shakes its bows on a held chord. Tension for film cues, with a hall and an echo."},
    {.number = 29, .name = "Sul Tasto", .category = "Strings", .mood = "Soft",
     .slots = {saw(0, 0, 0.6f), triangle(0, 0, 0.6f)},
     .filter = {"lpFat24", 56, 4, 6},
     .amp = {0.6f, 1.4f, 0.9f, 1.6f},
     .effect = chorus(0.2f, 30, 24),
     .space = {"hall", 4.4f, 30},
     .description = "A saw softened by a triangle, the fat filter kept low, a slow bow and a light chorus: playing over the fingerboard, hushed and round."},
    {.number = 30, .name = "Staccato Section", .category = "Strings", .mood = "Bright",
     .slots = {saw(0, 0, 0.75f), saw(0, 7, 0.65f)},
     .filter = {"lpStn12", 86, 10, 30},
     .amp = {0.005f, 0.3f, 0, 0.15f},
     .effect = no_effect(),
     .space = {"room", 2, 18, 0.25f, 16, 20},
     .description = "Two saws with a very short envelope and a filter snap on each note, in a small room with a quick echo. Short bowed notes for busy parts."},
    {.number = 31, .name = "Octave Fiddle", .category = "Strings", .mood = "Bright",
     .slots = {saw(0, 0, 0.75f), saw(+1, 0, 0.45f)},
     .filter = {"lp3Ler", 92, 16, 16},
     .amp = {0.06f, 0.6f, 0.8f, 0.4f},
     .effect = no_effect(),
     .space = {"hall", 2.6f, 22, 0.34f, 14, 24},
     .motion = {0.2f, 0, 0},
     .mono = true,
     .description = "A saw doubled an octave up through a three-pole filter, mono with glide and a singing vibrato. A solo fiddle line that carries over a band."},
    {.number = 32, .name = "String Machine", .category = "Strings", .mood = "Warm",
     .slots = {saw(0, 0, 0.7f), saw(0, 8, 0.65f), saw(0, -7, 0.6f)},
     .filter = {"lpStn12", 74, 6, 8},
     .amp = {0.12f, 1.2f, 0.85f, 1.1f},
     .effect = chorus(0.6f, 60, 48),
     .space = {"room", 2.4f, 24, 0.3f, 12, 20},
     .description = "Three saws spread apart into a heavy chorus, the old divide-down ensemble sound. Warm, buzzy and always slightly out of tune with itself."},
    {.number = 33, .name = "Tanpura", .category = "Drone", .mood = "Organic",
     .slots = {sine(-1, 0, 0.45f), at(7, plucked("guitar", 0, 0, 0.85f, 0.2f, 0.7f, 0.95f, 0.35f))},
     .filter = {"lpStn12", 80, 6, 0},
     .amp = {0.4f, 5, 0.8f, 6},
     .effect = no_effect(),
     .space = {"hall", 10, 40, 0.9f, 24, 50},
     .description = "A low sine hum under a plucked string that rings on and on, a long echo turning each pluck into a drone. Hold the tonic and let it buzz."},
    {.number = 34, .name = "Iron Room", .category = "Drone", .mood = "Cold",
     .slots = {square(-1, 0, 0.9f)},
     .filter = {"bpStn12", 60, 48, 0},
     .amp = {1.5f, 4, 0.9f, 6},
     .effect = no_effect(),
     .space = {"chamber", 9, 42},
     .base_level = 28,
     .description = "A single square an octave down through a narrow band-pass, in a hard chamber. A cold metallic hum, kept low so it sits under everything."},
    {.number = 35, .name = "Slow Train", .category = "Drone", .mood = "Evolving",
     .slots = {saw(-1, 0, 0.7f), triangle(-1, 6, 0.5f)},
     .filter = {"lpLdr12", 62, 30, 8},
     .amp = {3.5f, 5, 0.85f, 7},
     .effect = no_effect(),
     .space = {"hall", 11, 46, 0.62f, 20, 40},
     .motion = {0, 18, 0},
     .description = "A saw and a triangle an octave down, the ladder filter swept by a slow LFO so the drone rolls like a distant train. An echo lengthens it."},
    {.number = 36, .name = "Bell Drone", .category = "Drone", .mood = "Dark",
     .slots = {sine(0, 0, 0.7f), sine(+2, 0, 0.35f)},
     .filter = {"lpStn12", 90, 4, 0},
     .amp = {2, 6, 0.8f, 8},
     .effect = no_effect(),
     .space = {"shimmer", 14, 52},
     .particle = RecipeParticle{0.4f, 0.3f, 0.5f, 1, 0.6f},
     .description = "A sine with a sine two octaves above, grains scattered from both and a long shimmer, so the drone keeps a bell's ring without its strike."},
    {.number = 37, .name = "Round Bass", .category = "Bass", .mood = "Warm",
     .slots = {triangle(-1, 0, 0.9f)},
     .filter = {"lpLdr12", 52, 12, 20},
     .amp = {0.003f, 0.3f, 0.7f, 0.12f},
     .effect = no_effect(),
     .space = {"room", 0.6f, 2},
     .voices = 2, .stereo_spread = 0.0f,
     .description = "One triangle an octave down, the ladder filter rounding off its edges, a dab of envelope on each note. A round, friendly bass for any groove."},
    {.number = 38, .name = "FM Growl", .category = "Bass", .mood = "Aggressive",
     .slots = {sine(-1, 0, 0.8f), ratio(sine(-1, 0, 0.6f), 7.02f)},
     .filter = {"lpLdr24", 64, 30, 40},
     .amp = {0.002f, 0.4f, 0.6f, 0.15f},
     .effect = distortion(40, 45),
     .space = {"room", 0.5f, 0},
     .voices = 2, .stereo_spread = 0.0f, .fm = RecipeFm{1, 2.2f},
     .description = "Two sines an octave down, the second at a ratio just off seven modulating the first, then a ladder filter and distortion. A bass that growls."},
    {.number = 39, .name = "Plucked Bass", .category = "Bass", .mood = "Bright",
     .slots = {at(7, plucked("guitar", -1, 0, 0.9f, 0.35f, 0.65f, 0.6f, 0.2f))},
     .filter = {"lpStn12", 70, 10, 20},
     .amp = {0.001f, 0.45f, 0.3f, 0.2f},
     .effect = no_effect(),
     .space = {"room", 0.6f, 3},
     .voices = 2, .stereo_spread = 0.0f,
     .description = "A plucked string an octave down with a bright pick and a quick fade, clean in a tiny room. A picked electric bass that cuts through the mix."},
    {.number = 40, .name = "Reese", .category = "Bass", .mood = "Dark",
     .slots = {saw(-1, 0, 0.75f), saw(-1, 14, 0.75f)},
     .filter = {"lpFat24", 50, 18, 10},
     .amp = {0.004f, 0.5f, 0.9f, 0.2f},
     .effect = no_effect(),
     .space = {"room", 0.6f, 0},
     .voices = 2, .stereo_spread = 0.0f,
     .description = "Two saws an octave down, fourteen cents apart so they beat slowly against each other, through a fat low-pass. The dark, rolling bass of jungle."},
    {.number = 41, .name = "Squelch 303", .category = "Bass", .mood = "Aggressive",
     .slots = {square(-1, 0, 0.85f)},
     .filter = {"lpMs20", 36, 90, 60},
     .amp = {0.002f, 0.22f, 0.4f, 0.1f},
     .effect = distortion(50, 60),
     .space = {"room", 0.5f, 0},
     .mono = true, .stereo_spread = 0.0f, .base_level = 22,
     .description = "A square an octave down through a screaming MS-20 style filter, resonance near the edge and a snappy envelope, then distortion. Mono and squelching."},
    {.number = 42, .name = "Hollow Bass", .category = "Bass", .mood = "Cold",
     .slots = {width(square(-1, 0, 0.85f), 32)},
     .filter = {"bp3Ler", 60, 40, 20},
     .amp = {0.003f, 0.35f, 0.6f, 0.14f},
     .effect = no_effect(),
     .space = {"room", 0.6f, 2},
     .voices = 2, .stereo_spread = 0.0f,
     .description = "A narrow pulse an octave down through a three-pole band-pass: no lows to speak of, just a hollow, knocking tone that sits in its own space."},
    {.number = 43, .name = "Sub Pulse", .category = "Bass", .mood = "Dark",
     .slots = {at(4, super_saw(-2, 0, 0.85f, 20, 0.4f))},
     .filter = {"lpLdr24", 40, 20, 24},
     .amp = {0.002f, 0.5f, 0.8f, 0.18f},
     .effect = no_effect(),
     .space = {"room", 0.5f, 0},
     .voices = 2, .stereo_spread = 0.0f,
     .description = "A super saw two octaves down behind a ladder filter kept nearly shut, so only a pulsing, detuned sub remains. Felt in the chest more than heard."},
    {.number = 44, .name = "Analog Bass", .category = "Bass", .mood = "Warm",
     .slots = {saw(-1, 0, 0.85f)},
     .filter = {"lpStn12", 60, 14, 30},
     .amp = {0.003f, 0.3f, 0.7f, 0.15f},
     .effect = no_effect(),
     .space = {"room", 0.6f, 3},
     .voices = 2, .stereo_spread = 0.0f, .analog = {"arp", 90},
     .description = "One saw an octave down, a state-variable low-pass and then the analog arp filter for colour, with a short envelope sweep. A warm, simple synth bass."},
    {.number = 45, .name = "Reed Lead", .category = "Lead", .mood = "Bright",
     .slots = {square(0, 0, 0.85f)},
     .filter = {"bpStn12", 84, 20, 12},
     .amp = {0.03f, 0.5f, 0.8f, 0.3f},
     .effect = no_effect(),
     .space = {"plate", 2.2f, 18, 0.28f, 14, 22},
     .motion = {0.15f, 0, 0},
     .mono = true,
     .description = "A square through a band-pass filter that leaves only the reedy middle, mono with a gentle vibrato. An oboe-like line with a plate and a short echo."},
    {.number = 46, .name = "Sync Scream", .category = "Lead", .mood = "Aggressive",
     .slots = {square(0, 0, 0.6f), synced(saw(0, 0, 0.8f), 7)},
     .filter = {"lpLdr24", 100, 30, 30},
     .amp = {0.002f, 0.4f, 0.8f, 0.3f},
     .effect = distortion(45, 50),
     .space = {"plate", 2, 16, 0.3f, 16, 26},
     .mono = true, .fm = RecipeFm{1, 1},
     .description = "A saw hard-synced to a square, pitched seven semitones up, with a ladder filter and distortion on top: the tearing sync lead. Mono, with a plate and an echo."},
    {.number = 47, .name = "Soft Flute", .category = "Lead", .mood = "Soft",
     .slots = {sine(0, 0, 0.8f), triangle(+1, 0, 0.25f)},
     .filter = {"lpStn12", 76, 4, 6},
     .amp = {0.09f, 0.6f, 0.85f, 0.35f},
     .effect = no_effect(),
     .space = {"hall", 3, 24},
     .motion = {0.18f, 0, 0},
     .mono = true,
     .description = "A sine with a faint triangle an octave up, a slow breathy attack and a delayed vibrato, mono in a hall. A soft flute for simple melodies."},
    {.number = 48, .name = "Whistle", .category = "Lead", .mood = "Bright",
     .slots = {sine(+1, 0, 0.8f)},
     .filter = {"lpStn12", 110, 2, 0},
     .amp = {0.04f, 0.4f, 0.9f, 0.25f},
     .effect = no_effect(),
     .space = {"hall", 2.8f, 22},
     .motion = {0.25f, 0, 0},
     .mono = true,
     .description = "One sine an octave up with a quick vibrato, mono and gliding between notes, in a bright hall. Someone whistling a tune while they walk."},
    {.number = 49, .name = "Super Lead", .category = "Lead", .mood = "Bright",
     .slots = {at(4, super_saw(0, 0, 0.85f, 50, 0.65f))},
     .filter = {"lpStn12", 104, 10, 16},
     .amp = {0.003f, 0.6f, 0.85f, 0.4f},
     .effect = no_effect(),
     .space = {"plate", 2.4f, 18, 0.32f, 18, 30},
     .motion = {0.1f, 0, 0},
     .mono = true,
     .description = "A single super saw, its detuned voices spread wide, mono with glide, through an open filter, a plate and an echo. The big trance lead."},
    {.number = 50, .name = "Nasal Lead", .category = "Lead", .mood = "Cold",
     .slots = {square(0, 0, 0.85f)},
     .filter = {"bp3Ler", 90, 44, 10},
     .amp = {0.01f, 0.4f, 0.7f, 0.2f},
     .effect = no_effect(),
     .space = {"room", 1.8f, 14, 0.24f, 12, 18},
     .mono = true,
     .description = "A square through a resonant three-pole band-pass, pinched and nasal, mono, in a small room with a short echo. It cuts through any mix."},
    {.number = 51, .name = "Karplus Lead", .category = "Lead", .mood = "Organic",
     .slots = {at(7, plucked("glass", 0, 0, 0.9f, 0.15f, 0.7f, 0.85f, 0.3f))},
     .filter = {"lpStn12", 96, 8, 0},
     .amp = {0.001f, 0.8f, 0.6f, 0.5f},
     .effect = no_effect(),
     .space = {"hall", 3.2f, 24, 0.46f, 18, 30},
     .motion = {0.12f, 0, 0},
     .mono = true,
     .description = "A plucked string with a glass exciter that keeps ringing, played mono so each note takes over from the last, in a hall with a long echo."},
    {.number = 52, .name = "Two Hand Lead", .category = "Lead", .mood = "Warm",
     .slots = {saw(0, 0, 0.7f), sine(-1, 0, 0.5f)},
     .filter = {"lp3Ler", 70, 12, 20},
     .amp = {0.02f, 0.5f, 0.8f, 0.3f},
     .effect = no_effect(),
     .space = {"plate", 2.6f, 20},
     .motion = {0.1f, 0, 0},
     .mono = true,
     .description = "A saw doubled by a sine an octave below, as if played with both hands, through a warm three-pole filter. Mono, with glide and a plate."},
    {.number = 53, .name = "Wurly", .category = "Keys", .mood = "Warm",
     .slots = {square(0, 0, 0.4f), sine(0, 0, 0.8f)},
     .filter = {"lpLdr12", 72, 10, 22},
     .amp = {0.002f, 1, 0.3f, 0.4f},
     .effect = tremolo(5.5f, 44),
     .space = {"room", 1.4f, 14},
     .description = "A sine with a square mixed under it for the reedy bark, a ladder filter and a steady tremolo. The small electric piano of the sixties."},
    {.number = 54, .name = "Clav", .category = "Keys", .mood = "Bright",
     .slots = {square(0, 0, 0.85f)},
     .filter = {"bp3Ler", 96, 24, 30},
     .amp = {0.001f, 0.4f, 0.1f, 0.15f},
     .effect = no_effect(),
     .space = {"room", 1.2f, 10},
     .description = "A square through a resonant band-pass that snaps open on every key, short and funky, with almost no room around it. Play it in sixteenths."},
    {.number = 55, .name = "Toy Piano", .category = "Keys", .mood = "Bright",
     .slots = {triangle(+1, 0, 0.7f), sine(+1, 12, 0.5f)},
     .filter = {"lpStn12", 110, 4, 0},
     .amp = {0.001f, 0.5f, 0, 0.3f},
     .effect = no_effect(),
     .space = {"room", 1.4f, 16, 0.22f, 14, 18},
     .description = "A triangle and a sine an octave up and slightly apart, short and bright, with a quick echo. A little tin piano from a nursery."},
    {.number = 56, .name = "Drawbar Keys", .category = "Keys", .mood = "Warm",
     .slots = {sine(0, 0, 0.7f), sine(+1, 0, 0.5f), triangle(+2, 0, 0.3f)},
     .filter = {"lpStn12", 100, 2, 0},
     .amp = {0.003f, 1.2f, 0.6f, 0.3f},
     .effect = chorus(0.5f, 40, 30),
     .space = {"room", 1.8f, 18},
     .description = "Three drawbar footages, two sines and a triangle, on a piano envelope with a touch of chorus: organ tone that decays like keys."},
    {.number = 57, .name = "Bell Keys", .category = "Keys", .mood = "Bright",
     .slots = {at(8, fm6(4, 0, 0, 0.85f, 0.15f, 0.6f,
                  {1, 3.5f, 1, 7, 1, 14},
                  {0.9f, 0.35f, 0.6f, 0.2f, 0.3f, 0.1f}))},
     .filter = {"lpStn12", 112, 4, 0},
     .amp = {0.001f, 1.8f, 0.2f, 1},
     .effect = no_effect(),
     .space = {"plate", 2.6f, 22, 0.42f, 16, 24},
     .description = "Six-operator FM on algorithm 5, carriers paired with bright modulators, decaying to a faint sustain: bell-like keys with a plate and an echo."},
    {.number = 58, .name = "Studio Piano", .category = "Keys", .mood = "Bright",
     .slots = {triangle(0, 0, 0.7f), saw(+1, 0, 0.35f), sine(-1, 0, 0.5f)},
     .filter = {"lpFat12", 90, 6, 30},
     .amp = {0.001f, 1.6f, 0.2f, 0.8f},
     .effect = chorus(0.3f, 24, 18),
     .space = {"plate", 2.2f, 18, 0.28f, 10, 16},
     .description = "A triangle body, a saw an octave up for the hammer and a sine below for weight, decaying under a fat filter. A bright piano with a plate."},
    {.number = 59, .name = "Digital Piano", .category = "Keys", .mood = "Bright",
     .slots = {sine(0, 0, 0.75f), sine(+2, 0, 0.3f), triangle(+1, 0, 0.45f)},
     .filter = {"lpStn12", 106, 4, 16},
     .amp = {0.001f, 1.4f, 0.25f, 0.7f},
     .effect = chorus(0.45f, 36, 28),
     .space = {"room", 1.8f, 16, 0.33f, 12, 18},
     .description = "A sine with a sine two octaves up and a triangle between them, the clean tine sound of a digital piano, with chorus and a short echo."},
    {.number = 60, .name = "Nylon Pluck", .category = "Pluck", .mood = "Warm",
     .slots = {at(7, plucked("guitar", 0, 0, 0.9f, 0.55f, 0.4f, 0.75f, 0.15f))},
     .filter = {"lpFat12", 80, 4, 0},
     .amp = {0.001f, 1.2f, 0, 0.6f},
     .effect = no_effect(),
     .space = {"room", 1.8f, 20},
     .description = "A plucked string with soft damping and a dark exciter under a fat low-pass: a nylon guitar played close in a small room."},
    {.number = 61, .name = "Glass Pluck", .category = "Pluck", .mood = "Cold",
     .slots = {square(+1, 0, 0.6f), sine(+2, 0, 0.5f)},
     .filter = {"bpStn12", 96, 20, 30},
     .amp = {0.001f, 0.6f, 0, 0.5f},
     .effect = no_effect(),
     .space = {"plate", 2.6f, 26, 0.5f, 20, 32},
     .description = "A square and a sine high up through a band-pass, struck and gone, with a plate and a long echo. Cold glass shards for sparse patterns."},
    {.number = 62, .name = "Marimba", .category = "Pluck", .mood = "Warm",
     .slots = {sine(0, 0, 0.85f), sine(+2, 0, 0.3f)},
     .filter = {"lpStn12", 90, 4, 10},
     .amp = {0.001f, 0.5f, 0, 0.4f},
     .effect = no_effect(),
     .space = {"room", 1.6f, 18},
     .description = "A sine with a quieter sine two octaves up, a fast decay and nothing to sustain: the wooden bar and its overtone. A warm marimba."},
    {.number = 63, .name = "Kalimba", .category = "Pluck", .mood = "Bright",
     .slots = {sine(+1, 0, 0.85f), sine(+3, 0, 0.2f)},
     .filter = {"lpStn12", 100, 6, 0},
     .amp = {0.001f, 0.8f, 0, 0.5f},
     .effect = no_effect(),
     .space = {"room", 2, 20, 0.26f, 16, 22},
     .description = "A sine an octave up with a faint partial far above it, plucked and quickly gone, with a small room and an echo. A thumb piano for ostinatos."},
    {.number = 64, .name = "Harp", .category = "Pluck", .mood = "Warm",
     .slots = {triangle(0, 0, 0.75f), sine(+1, 0, 0.4f)},
     .filter = {"lpStn12", 86, 4, 14},
     .amp = {0.001f, 1.8f, 0, 1.2f},
     .effect = no_effect(),
     .space = {"hall", 4.4f, 30, 0.44f, 16, 26},
     .description = "A triangle and a sine an octave up, a soft pluck and a long natural decay, in a hall with an echo. A concert harp for arpeggios and glissandi."},
    {.number = 65, .name = "Steel Pluck", .category = "Pluck", .mood = "Bright",
     .slots = {at(7, plucked("piano", 0, 0, 0.9f, 0.25f, 0.85f, 0.7f, 0.4f))},
     .filter = {"lpStn12", 104, 10, 0},
     .amp = {0.001f, 1, 0, 0.5f},
     .effect = no_effect(),
     .space = {"room", 2, 22, 0.38f, 18, 24},
     .description = "A plucked string struck with a hard piano exciter and bright, metallic dispersion: a steel-strung pluck with a room and an echo."},
    {.number = 66, .name = "Tubular", .category = "Bells", .mood = "Bright",
     .slots = {at(8, fm6(30, 0, 0, 0.85f, 0.2f, 0.85f,
                  {1, 3.5f, 1, 2.76f, 1, 5.4f},
                  {0.9f, 0.3f, 0.6f, 0.25f, 0.4f, 0.15f}))},
     .filter = {"lpStn12", 110, 4, 0},
     .amp = {0.001f, 4, 0, 3.5f},
     .effect = no_effect(),
     .space = {"hall", 6, 36},
     .description = "Six-operator FM on algorithm 31, tuned to the inharmonic partials of a long metal tube, struck and left to decay in a tall hall. Tubular bells."},
    {.number = 67, .name = "Music Box", .category = "Bells", .mood = "Soft",
     .slots = {at(7, plucked("metal", +1, 0, 0.9f, 0.3f, 0.8f, 0.6f, 0.5f))},
     .filter = {"bpStn12", 100, 16, 0},
     .amp = {0.001f, 1.2f, 0, 0.8f},
     .effect = no_effect(),
     .space = {"room", 1.6f, 20},
     .description = "A plucked string with a metal exciter, an octave up, through a band-pass: small and tinkling like the comb of a music box."},
    {.number = 68, .name = "Cowbell", .category = "Bells", .mood = "Cold",
     .slots = {placed(square(+1, 0, 0.7f), 40, 0.38f), placed(square(+1, -30, 0.7f), 40, 0.62f)},
     .filter = {"bp3Ler", 94, 30, 0},
     .amp = {0.001f, 0.12f, 0, 0.08f},
     .effect = no_effect(),
     .space = {"room", 0.8f, 8},
     .description = "Two narrow pulses an octave up, panned apart and a little detuned, through a three-pole band-pass with a very short decay. More cowbell."},
    {.number = 69, .name = "Chime Wash", .category = "Bells", .mood = "Evolving",
     .slots = {at(7, plucked("glass", +1, 0, 0.9f, 0.15f, 0.75f, 0.9f, 0.3f))},
     .filter = {"lpStn12", 96, 10, 0},
     .amp = {0.035f, 3, 0.2f, 3},
     .effect = no_effect(),
     .space = {"shimmer", 9, 46},
     .particle = RecipeParticle{0.4f, 0.35f, 0.6f, 1, 0.7f},
     .description = "A plucked string with a glass exciter, an octave up, scattered into grains and sent into a nine-second shimmer: chimes that wash into a haze."},
    {.number = 70, .name = "Church Organ", .category = "Organ", .mood = "Dark",
     .slots = {sine(0, 0, 0.7f), sine(+1, 0, 0.5f), sine(+2, 0, 0.35f), sine(-1, 0, 0.6f)},
     .filter = {"lpStn12", 96, 2, 0},
     .amp = {0.05f, 0.1f, 1, 0.3f},
     .effect = no_effect(),
     .space = {"hall", 9, 44},
     .description = "Four sine ranks from sixteen-foot to two-foot, like pulled drawbars, at full sustain in a nine-second hall. A church organ for slow chords."},
    {.number = 71, .name = "Combo Organ", .category = "Organ", .mood = "Bright",
     .slots = {square(+1, 0, 0.6f), sine(+1, 0, 0.6f)},
     .filter = {"lpStn12", 118, 4, 0},
     .amp = {0.003f, 0.05f, 1, 0.05f},
     .effect = tremolo(6.5f, 40),
     .space = {"room", 1.6f, 14},
     .description = "A square and a sine an octave up, on and off like a switch, with a fast tremolo: the thin, buzzy combo organ of sixties garage bands."},
    {.number = 72, .name = "Reed Organ", .category = "Organ", .mood = "Warm",
     .slots = {saw(0, 0, 0.6f), sine(-1, 0, 0.6f)},
     .filter = {"lpFat12", 76, 4, 0},
     .amp = {0.03f, 0.08f, 1, 0.2f},
     .effect = rotary(50, 50, 50),
     .space = {"room", 2.2f, 20},
     .description = "A saw and a sine an octave down through a fat low-pass, reedy rather than a hammond's clean sines, with a slow rotary speaker. A warm pump organ."},
    {.number = 73, .name = "Solo Trumpet", .category = "Brass", .mood = "Bright",
     .slots = {saw(0, 0, 0.85f)},
     .filter = {"lpLdr12", 72, 12, 36},
     .amp = {0.04f, 0.4f, 0.75f, 0.2f},
     .effect = no_effect(),
     .space = {"plate", 2, 18},
     .motion = {0.15f, 0, 0},
     .mono = true,
     .description = "One saw with the ladder filter opening on each note like a player's breath, mono with a late vibrato and a plate. A solo trumpet line."},
    {.number = 74, .name = "Fanfare", .category = "Brass", .mood = "Bright",
     .slots = {saw(0, 0, 0.7f), saw(0, 8, 0.65f), saw(+1, -6, 0.4f)},
     .filter = {"lpLdr24", 74, 14, 34},
     .amp = {0.03f, 0.6f, 0.8f, 0.4f},
     .effect = distortion(16, 25),
     .space = {"plate", 2.8f, 22, 0.33f, 14, 24},
     .description = "Three saws, one an octave up, the filter swelling on each chord and a little grit from the distortion, with a plate and an echo. Announce something."},
    {.number = 75, .name = "French Horn", .category = "Brass", .mood = "Warm",
     .slots = {saw(-1, 0, 0.7f), triangle(-1, 0, 0.5f)},
     .filter = {"lpFat24", 50, 10, 18},
     .amp = {0.12f, 0.7f, 0.85f, 0.5f},
     .effect = no_effect(),
     .space = {"hall", 4.2f, 28},
     .description = "A saw and a triangle an octave down behind a fat, mostly closed low-pass, a slow breathy onset and a big hall. A mellow French horn."},
    {.number = 76, .name = "Brass Stab", .category = "Brass", .mood = "Aggressive",
     .slots = {saw(0, 0, 0.7f), saw(0, 9, 0.65f), saw(+1, -7, 0.45f)},
     .filter = {"lpLdr24", 66, 20, 50},
     .amp = {0.006f, 0.22f, 0.2f, 0.12f},
     .effect = distortion(28, 35),
     .space = {"room", 1.6f, 16},
     .description = "Three saws with a fast filter blip and a heavy envelope, short and punchy, pushed into distortion. A brass stab for the offbeat."},
    {.number = 77, .name = "Ooh Choir", .category = "Vocal", .mood = "Soft",
     .slots = {saw(0, 0, 0.3f), saw(0, 7, 0.25f)},
     .filter = {"vowel", 108, 44, 0},
     .amp = {0.8f, 2, 0.9f, 2.8f},
     .effect = chorus(0.2f, 44, 8),
     .space = {"hall", 5.5f, 28, 0.46f, 10, 18},
     .description = "Two saws through the vowel filter on 'ooh' at position 108, a slow onset and chorus, in a soft hall. A rounded choir that never sings words."},
    {.number = 78, .name = "Vowel Solo", .category = "Vocal", .mood = "Bright",
     .slots = {saw(0, 0, 0.3f)},
     .filter = {"vowel", 64, 44, 0},
     .amp = {0.08f, 0.6f, 0.9f, 0.5f},
     .effect = chorus(0.3f, 30, 6),
     .space = {"plate", 2.8f, 24, 0.32f, 8, 15},
     .motion = {0.2f, 0, 0},
     .mono = true,
     .description = "One saw through the vowel filter set to 'ee' at position 64, mono with vibrato and glide, chorus and a plate: one voice singing a line."},
    {.number = 79, .name = "Formant Sweep", .category = "Vocal", .mood = "Evolving",
     .slots = {saw(0, 0, 0.2f), saw(+1, 0, 0.16f)},
     .filter = {"vowel", 38, 44, 0},
     .amp = {1.2f, 2.4f, 0.9f, 3.4f},
     .effect = chorus(0.18f, 40, 6),
     .space = {"shimmer", 5, 24, 0.62f, 8, 15},
     .motion = {0, 20, 0},
     .morph = 64,
     .description = "Two saws through the vowel filter from position 38, a slow LFO sweeping the formants with the morph drive at half, into a shimmer. It speaks by itself."},
    {.number = 80, .name = "Vowel Tide", .category = "Vocal", .mood = "Evolving",
     .slots = {saw(0, 0, 0.2f), saw(+1, 0, 0.07f)},
     .filter = {"vowel", 13, 44, 0},
     .amp = {1.6f, 2.2f, 0.9f, 3.2f},
     .effect = chorus(0.22f, 44, 4),
     .space = {"shimmer", 4, 24, 0.58f, 8, 15},
     .motion = {0, 12, 0},
     .description = "Two saws on the vowel filter at position 13, the 'aah' end, rolling slowly towards the other vowels and back like a tide, into a shimmer."},
    {.number = 81, .name = "Frost Halo", .category = "Ambient", .mood = "Cold",
     .slots = {sine(+1, 0, 0.7f), triangle(+2, 0, 0.4f)},
     .filter = {"lpStn12", 92, 10, 0},
     .amp = {2.5f, 4, 0.8f, 7},
     .effect = no_effect(),
     .space = {"shimmer", 15, 54, 1.1f, 26, 44},
     .description = "A sine an octave up and a triangle above it, slow to arrive, into a fifteen-second shimmer and a long echo. A frozen halo over the mix."},
    {.number = 82, .name = "Tape Loop", .category = "Ambient", .mood = "Warm",
     .slots = {triangle(0, 0, 0.7f), sine(+1, 0, 0.5f)},
     .filter = {"lpFat12", 68, 14, 0},
     .amp = {0.6f, 3, 0.75f, 4},
     .effect = tremolo(0.8f, 30),
     .space = {"hall", 9, 44, 0.55f, 28, 50},
     .motion = {0, 6, 0},
     .description = "A triangle and a sine through a warm filter, a slow tremolo wobbling the level like worn tape, and a long echo feeding back on itself."},
    {.number = 83, .name = "Tidal", .category = "Ambient", .mood = "Evolving",
     .slots = {saw(-1, 0, 0.6f), triangle(0, 0, 0.6f), sine(+1, 0, 0.4f)},
     .filter = {"lpFat24", 70, 22, 0},
     .amp = {3.5f, 5, 0.9f, 9},
     .effect = chorus(0.1f, 50, 36),
     .space = {"shimmer", 16, 56, 0.66f, 24, 44},
     .motion = {0, 16, 0},
     .particle = RecipeParticle{0.35f, 0.5f, 0.55f, 1, 0.5f},
     .description = "A saw, a triangle and a sine across three octaves, granulated, the filter drifting like a tide, in a sixteen-second shimmer. Slow waves of sound."},
    {.number = 84, .name = "Satellite", .category = "Ambient", .mood = "Evolving",
     .slots = {triangle(0, 0, 0.7f), sine(+2, 0, 0.4f)},
     .filter = {"lpStn12", 96, 12, 10},
     .amp = {0.4f, 1.5f, 0.5f, 2},
     .effect = no_effect(),
     .space = {"shimmer", 12, 48, 0.84f, 30, 46},
     .arp = {"updn", 7, 2},
     .description = "A triangle and a high sine arpeggiated up and down over two octaves at a slow division, into a long shimmer and an echo. Signals from orbit."},
    {.number = 85, .name = "Low Impact", .category = "Cinematic", .mood = "Dark",
     .slots = {sine(-2, 0, 0.85f), triangle(-1, 0, 0.5f)},
     .filter = {"lpLdr24", 40, 16, 40},
     .amp = {0.001f, 2.5f, 0, 3},
     .effect = no_effect(),
     .space = {"hall", 8, 40, 0.9f, 20, 30},
     .description = "A sine two octaves down and a triangle above it, struck hard with the ladder filter snapping open and dying away in a hall. The hit under a trailer cut."},
    {.number = 86, .name = "Tension Bed", .category = "Cinematic", .mood = "Cold",
     .slots = {saw(0, 0, 0.65f), saw(0, 17, 0.6f), saw(+1, -17, 0.5f)},
     .filter = {"lpStn12", 72, 12, 0},
     .amp = {2, 3, 1, 5},
     .effect = tremolo(3, 40),
     .space = {"shimmer", 10, 40},
     .description = "A sustained, uneasy stack under tremolo: three saws detuned a sixth of a semitone apart beat against each other and never settle — tension from microtuning, so every key still plays one note."},
    {.number = 87, .name = "Swell Up", .category = "Cinematic", .mood = "Evolving",
     .slots = {saw(0, 0, 0.7f), saw(0, 8, 0.6f), saw(+1, -8, 0.45f)},
     .filter = {"lpLdr24", 50, 28, 60},
     .amp = {4, 3, 1, 6},
     .effect = no_effect(),
     .space = {"shimmer", 12, 48, 0.75f, 20, 36},
     .description = "Three saws under a ladder filter whose envelope takes four seconds to open, into a shimmer and an echo. A swell that builds towards the cut."},
    {.number = 88, .name = "Ice Hit", .category = "Cinematic", .mood = "Bright",
     .slots = {square(+1, 0, 0.7f), sine(+2, 0, 0.5f)},
     .filter = {"bp3Ler", 92, 36, 30},
     .amp = {0.001f, 0.8f, 0, 1.2f},
     .effect = no_effect(),
     .space = {"plate", 5, 36, 0.4f, 18, 30},
     .ring = 0.35f,
     .description = "A square and a sine high up, ring-modulated into a clangorous strike through a band-pass, with a plate and an echo. Ice breaking in the dark."},
    {.number = 89, .name = "Drone Bed", .category = "Cinematic", .mood = "Dark",
     .slots = {saw(-1, 0, 0.7f), saw(0, 6, 0.5f)},
     .filter = {"lpFat24", 46, 20, 0},
     .amp = {3, 3, 1, 6},
     .effect = no_effect(),
     .space = {"shimmer", 11, 44},
     .motion = {0, 10, 0},
     .analog = {"mini", 70}, .filter_lfo_rate = 0.05f,
     .description = "A saw an octave down under a saw at pitch, a fat low-pass and the analog mini filter, swept by a very slow LFO. A dark bed to score over."},
    {.number = 90, .name = "Heartbeat", .category = "Cinematic", .mood = "Dark",
     .slots = {sine(-1, 0, 0.9f)},
     .filter = {"lpLdr12", 52, 10, 0},
     .amp = {0.01f, 1, 0.8f, 0.4f},
     .effect = tremolo(1.1f, 90),
     .space = {"hall", 6, 34, 0.62f, 14, 20},
     .voices = 2,
     .description = "A soft low pulse on a slow tremolo: a pulse you feel more than hear, for a slow scene."},
  };
  // Hands out a reference to the one table, not a copy. It is const, so a caller cannot alter a
  // row for the callers after it.
  return table;
}
// clang-format on

// The slot list holds as many slots as the highest position used, empty slots between.
std::vector<RecipeOsc> slot_list(const std::vector<Placed>& slots) {
  // After each step the size equals the last place filled, which is what lets a slot without a
  // position find its own. A row without slots gives an empty list.
  std::vector<RecipeOsc> out;
  for (const Placed& p : slots) {
    // Position 0 becomes the next free place. In Glass Pad the list has size 0 when the saw comes,
    // which gets place 1, then size 1 for the sine, which gets place 2, and the super saw brings
    // its own 4.
    const auto position = p.position > 0 ? static_cast<std::size_t>(p.position) : out.size() + 1;
    // Makes the list exactly one shorter than the place wanted, adding default slots where there
    // is a gap: for the 4 in Glass Pad it grows from two slots to three, so slot 3 is an empty
    // one. A place no higher than the current size would shrink the list and lose slots; with
    // three present, a 2 would leave only the first.
    out.resize(position - 1);
    // The resize has left position - 1 as the next index, so the slot ends up where it was asked
    // for. Tanpura's string at 7 follows the sine and five empty slots and closes a list of seven.
    out.push_back(p.slot);
  }
  // A row with its one slot at 8, such as Tubular, returns eight slots, the first seven of them
  // empty.
  return out;
}

// Flattens one row into a recipe, field by field, with some names changing on the way:
// `space.echo` becomes `delay_time`, for instance. It applies no limits and checks no text, so
// what the row says goes out as it stands, along with a few values shared by all rows.
Recipe recipe_of(const Row& row) {
  // Fields not assigned below keep what `Recipe` itself gives them. Among them are `level_db`,
  // `analog_amount`, `lfo4` and `lfo5`, which the closing pass handles by its own rules.
  Recipe r;
  // Positions are resolved here, and from now on a slot's index is its place. Removing the empty
  // slots later would shift the ones behind them.
  r.oscs = slot_list(row.slots);
  // An empty optional is passed on as it is, here and for the stereo spread and the FM setup, so a
  // value the row leaves unset is still unset in the recipe.
  r.particle_layer = row.particle;
  r.stereo_spread = row.stereo_spread;
  // The kind and its three numbers have to travel together, because the numbers cannot be read
  // without it.
  r.fx_kind = row.effect.kind;
  // A rate for chorus and tremolo, a speed for rotary, a drive for distortion.
  r.fx_a = row.effect.a;
  // The depth for chorus, rotary and tremolo, but the mix for distortion: Section Brass puts its
  // 30 here.
  r.fx_b = row.effect.b;
  // The mix for chorus and rotary; the other makers leave it at 0.
  r.fx_c = row.effect.c;
  // This text chooses between a redraw and the row's own cutoff in the closing pass: `lpFat24` in
  // Slow Strings is redrawn, `bpStn12` in Iron Room is not.
  r.dfilter_kind = row.filter.kind;
  // The chorus and rotary modes are the same for all rows and are written whichever effect the row
  // names, so they say nothing about which one is in use.
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.reverb_type = row.space.reverb;
  r.reverb_time = row.space.time;
  r.reverb_mix = row.space.mix;
  // The closing pass tests this field alone to tell whether an arpeggio entry has an echo; a mix
  // or feedback given without a time would be overwritten.
  r.delay_time = row.space.echo;
  r.delay_mix = row.space.echo_mix;
  r.delay_feedback = row.space.echo_feedback;
  // The same for every row. The closing pass raises it to 3 for an entry of the Arp category whose
  // arpeggiator is on, so Sixteenth Engine ends with three taps and Satellite, an Ambient entry,
  // keeps one.
  r.delay_taps = 1;
  // Written even when the arpeggiator is off: a row that says nothing about it carries `up`,
  // division 9 and one octave, with `arp_on` false.
  r.arp_mode = row.arp.mode;
  r.amp_attack = row.amp.attack;
  r.amp_decay = row.amp.decay;
  // The closing pass compares this with 0.3f and 0.2f, so values right on the border matter:
  // Plucked Bass at 0.3f is not below 0.3f and does get the added filter drift.
  r.amp_sustain = row.amp.sustain;
  r.amp_release = row.amp.release;
  // The analog amount is not set here. An entry that has none takes its category's in the closing
  // pass, 0.4 for Analog Bass and 0.2 for Drone Bed.
  r.afilter_model = row.analog.model;
  r.arp_division = row.arp.division;
  r.fm_setup = row.fm;
  // A starting value where the closing pass redraws the filter: Slow Strings writes 76, but as a
  // Warm pad its final cutoff is drawn from 18 up to just under 84. Church Organ stays at 96,
  // since its category is skipped.
  r.cutoff = row.filter.cutoff;
  // Goes the way of the cutoff: the 16 of Slow Strings gives way to a drawn value below 80, the
  // ceiling for pads.
  r.reso = row.filter.reso;
  // Kept through the closing pass unless it is below 24 and the new cutoff is below 26. Acid
  // Line's 46 stays under any draw, while Velvet Low's 10 may be lifted to somewhere from 24 to
  // just under 64.
  r.filter_env_amount = row.filter.env_amount;
  r.vibrato_depth = row.motion.vibrato;
  // Breathing Room's 14 outlasts the closing pass; the 0 of Warm Blanket is replaced by a drawn
  // amount of 10 or more.
  r.filter_lfo_amount = row.motion.filter_lfo;
  // Long Water is the one row that gives something other than 0 here, 0.5.
  r.pan_lfo_amount = row.motion.pan_lfo;
  // When the closing pass draws an amount it overwrites this rate as well, with a value from 0.05
  // to just under 0.35, so a sustained row that wants its own rate must give an amount too.
  r.filter_lfo_rate = row.filter_lfo_rate;
  r.afilter_cutoff = row.analog.cutoff;
  r.ring_amount = row.ring;
  // Separate from the slot levels: Iron Room has a slot at 0.9 and a base level of 28.
  r.base_level = row.base_level;
  r.dfilter_morph = row.morph;
  // Shared by every row and not a column of the table, so a change here reaches all the tonal
  // instruments at once.
  r.velocity_amount = 40;
  // The closing pass asks for this twice: an Arp entry gets its echo and octaves only when it is
  // true, and no entry with it on has its voices changed.
  r.arp_on = row.arp.on;
  r.mono = row.mono;
  r.voices = row.voices;
  // For an Arp entry with the arpeggiator on, the closing pass turns 1 into 2 and would leave 3 or
  // more as they are.
  r.arp_octaves = row.arp.octaves;
  // Returned by value with its own slot list, so later changes to the recipe, such as those of the
  // closing pass, do not reach back into the table's rows.
  return r;
}

}  // namespace

// Adds the rows to the end of the caller's list in table order and leaves what is already there.
// Nothing checks for earlier calls, so a second call on the same list would add all the
// instruments again. The closing pass works on entries already in a list, so it has to run after
// this to reach them.
void append_tonal_instruments(std::vector<InstrumentDef>& out) {
  // The four texts have one type in the row and are passed by position, so swapping two would
  // still compile; a mood in the place of the category would send the closing pass to its fallback
  // values.
  for (const Row& row : rows())
    out.push_back(InstrumentDef{recipe_of(row), row.name, row.category, row.mood, row.description});
}

}  // namespace moravox
