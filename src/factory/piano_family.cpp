// The piano family, group by group. A group's sheet is its shared recipe: its oscillator
// slots, effect, room and filter, with `row` where each row of the group's table gives the
// value and with the rules that derive a value from the row's decay (a room or a string
// that rings for half as long as the note). The rows follow, one line each, in the columns
// of their group. One loop lays every row over its group. Every derived value is a
// single-precision product of the row's own number.
#include "factory/piano_family.hpp"

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "factory/recipe_rows.hpp"

namespace moravox {

namespace {

using namespace recipe_rows;

// In a group's sheet: given by each row of the group, or derived from it.
constexpr float row = std::numeric_limits<float>::quiet_NaN();
// Marks a word in a sheet that the rows must supply. from_row treats an empty word as not given,
// so a group that uses this marker needs a column function below that fills the matching field.
// With neither side filled, the blank word itself would end up in the recipe.
constexpr std::string_view row_word{};

// The waves of the built-in SQ-80 set that the pianos play.
constexpr std::string_view kPianoWave = "wt:460";     // PIANO
constexpr std::string_view kElectricWave = "wt:461";  // EL PNO
constexpr std::string_view kReedWave = "wt:480";      // E PNO 2
constexpr std::string_view kClavWave = "wt:493";      // CLAV

// One row: its name, its decay and its group's columns; what a row leaves unset is the group's.
struct PianoRow {
  // Slot 1 takes `source` only when a row names one. An empty word or an unset optional hands the
  // choice back to the group's sheet, so a real 0 can still be given in a numeric column.
  std::string_view name;
  // Has no default and no group value to fall back on. Half of it also drives the reverb time and
  // the string decay where a group asks for that.
  float decay;  // the amplitude envelope's decay, every row's own
  std::string_view reverb_type{}, source{};
  std::optional<float> reverb_mix{}, cutoff{}, env_amount{};
  std::optional<float> tremolo_depth{};
  std::optional<float> resonance{};  // a fraction: the filter's resonance is 100 times it
  std::optional<float> detune{};     // a fraction of a semitone: slot 2 is tuned 100 times it in cents
};

// The columns of each group's table, in the order they are written.
constexpr PianoRow grand(std::string_view name, std::string_view reverb, float decay, float reverb_mix,
                         float cutoff, float env_amount) {
  // Designated initialisers have to follow the declaration order of PianoRow, while the parameters
  // follow the printed table. That is why the two orders differ here and in the functions below.
  return {.name = name,
          .decay = decay,
          .reverb_type = reverb,
          .reverb_mix = reverb_mix,
          .cutoff = cutoff,
          .env_amount = env_amount};
}
// The tremolo depth comes before the decay, as in the table. All four numbers are floats, so two
// swapped columns would still compile.
constexpr PianoRow tine(std::string_view name, float tremolo_depth, float decay, float cutoff,
                        float env_amount) {
  return {.name = name,
          .decay = decay,
          .cutoff = cutoff,
          .env_amount = env_amount,
          .tremolo_depth = tremolo_depth};
}
// Carries the wave as a column because this group's sheet leaves the source of slot 1 to the rows.
constexpr PianoRow reed(std::string_view name, std::string_view source, float decay, float cutoff,
                        float env_amount) {
  return {.name = name, .decay = decay, .source = source, .cutoff = cutoff, .env_amount = env_amount};
}
// Sets only the decay. Cutoff, envelope amount and mix come from the sheet, while the reverb time,
// the string's decay and the choice of reverb type follow from this one number.
constexpr PianoRow layer(std::string_view name, float decay) { return {.name = name, .decay = decay}; }
// Resonance is written as a fraction and comes before the envelope amount in the table, though its
// field is declared after it.
constexpr PianoRow struck(std::string_view name, float decay, float cutoff, float resonance,
                          float env_amount) {
  return {.name = name, .decay = decay, .cutoff = cutoff, .env_amount = env_amount, .resonance = resonance};
}
// Leaves the envelope amount unset, so each upright takes the 24 of its group's sheet.
constexpr PianoRow upright(std::string_view name, float detune, float decay, float cutoff) {
  return {.name = name, .decay = decay, .cutoff = cutoff, .detune = detune};
}

// clang-format off
constexpr std::array kGrandRows = {
  //     name              reverb     decay mix  cutoff env
  grand("Concert Grand",  "hall",    3.2f, 30,  96,    34),
  grand("Studio Grand",   "room",    2.4f, 22,  88,    28),
  grand("Bright Grand",   "hall",    2.8f, 28,  104,   40),
  grand("Warm Grand",     "hall",    3.6f, 32,  78,    22),
  grand("Upright",        "room",    2,    18,  84,    30),
  grand("Honky Tonk",     "room",    1.6f, 16,  90,    44),
  grand("Saloon",         "room",    1.4f, 14,  92,    38),
  grand("Ballad",         "hall",    4,    34,  74,    18),
  grand("Jazz Trio",      "room",    2.6f, 24,  82,    24),
  grand("Classical",      "hall",    3.4f, 30,  94,    30),
  grand("Close Mic",      "plate",   2.2f, 12,  100,   46),
  grand("Distant Grand",  "hall",    3.8f, 44,  80,    20),
  grand("Baroque",        "chamber", 2.6f, 26,  90,    26),
  grand("Recital",        "hall",    3,    28,  92,    32),
  grand("Parlour",        "room",    2.2f, 20,  86,    28),
  grand("Half Pedal",     "hall",    3.4f, 26,  88,    30),
  grand("Una Corda",      "hall",    3.6f, 30,  76,    18),
  grand("Bright Upright", "room",    1.8f, 16,  98,    42),
  grand("Vintage Grand",  "chamber", 3,    30,  84,    24),
  grand("Session Grand",  "plate",   2.6f, 18,  96,    36),
};

// Row order is catalogue order: these twenty follow the twenty grands and so become instruments 21
// to 40. Inserting or moving a row shifts the position of the ones after it.
constexpr std::array kTineRows = {
  //    name                tremolo decay cutoff env
  tine("Rhodes",            10,     2.6f, 96,    14),
  tine("Rhodes Bark",       12,     2.2f, 110,   20),
  tine("Suitcase",          16,     2.8f, 94,    12),
  tine("Stage Rhodes",      6,      2.4f, 92,    11),
  tine("Soft Tines",        8,      3.2f, 86,    8),
  tine("Hard Tines",        14,     2,    114,   22),
  tine("Rhodes Chorus",     22,     2.8f, 96,    13),
  tine("Rhodes Phaser",     18,     2.6f, 98,    16),
  tine("Late Night",        12,     3.4f, 88,    9),
  tine("Bell Rhodes",       10,     2.2f, 118,   26),
  tine("Dyno",              14,     2.6f, 100,   18),
  tine("Ballad EP",         16,     3,    90,    10),
  tine("Wide EP",           20,     2.8f, 97,    15),
  tine("Mellow EP",         14,     3.6f, 84,    7),
  tine("Tine Bell",         12,     2.4f, 120,   28),
  tine("Rhodes Soft Pedal", 10,     3.4f, 88,    9),
  tine("Chorused EP",       24,     2.8f, 95,    13),
  tine("Dirty EP",          12,     2.2f, 102,   19),
  tine("Studio EP",         8,      2.6f, 96,    14),
  tine("Gospel EP",         18,     2.6f, 99,    17),
};

// The wave column replaces the blank source of slot 1. The first ten rows play the reed wave and
// the last four the clavinet wave; the tremolo and room are shared by both.
constexpr std::array kReedRows = {
  //    name             wave       decay cutoff env
  reed("Wurlitzer",     kReedWave, 2.2f, 96,    10),
  reed("Wurli Bark",    kReedWave, 1.8f, 108,   14),
  reed("Wurli Soft",    kReedWave, 2.6f, 88,    7),
  reed("Reed EP",       kReedWave, 2,    98,    11),
  reed("Wurli Tremolo", kReedWave, 2.2f, 94,    10),
  reed("Amped Wurli",   kReedWave, 2,    100,   12),
  reed("Hollow Reed",   kReedWave, 2.8f, 90,    8),
  reed("Wurli Hard",    kReedWave, 1.6f, 110,   16),
  reed("Wurli Ballad",  kReedWave, 3,    86,    6),
  reed("Reed Chorus",   kReedWave, 2.4f, 96,    10),
  reed("Clavinet",      kClavWave, 1.6f, 112,   16),
  reed("Funk Clav",     kClavWave, 1.4f, 116,   20),
  reed("Clav Wah",      kClavWave, 1.8f, 104,   14),
  reed("Clav Ballad",   kClavWave, 2.4f, 92,    9),
};

// The decay also picks the reverb here: above 3 the hall becomes a shimmer. Piano Pad and Piano
// Glass sit exactly on 3 and keep the hall, while Piano Choir at 3.2 crosses over, so a small edit
// near 3 can change the type of room.
constexpr std::array kLayerRows = {
  //     name                decay
  layer("Piano Pad",        3),
  layer("Piano Strings",    3.4f),
  layer("Piano Bell",       2.8f),
  layer("Piano Choir",      3.2f),
  layer("Prepared Piano",   1.4f),
  layer("Felt Piano",       3.6f),
  layer("Piano Atmosphere", 4.2f),
  layer("Detuned Piano",    2.6f),
  layer("Piano Glass",      3),
  layer("Cinematic Piano",  4),
  layer("Piano Drone",      4.6f),
  layer("Toy Piano",        1),
  layer("Piano Warmth",     3.8f),
  layer("Piano Air",        4.4f),
  layer("Piano Nebula",     4.8f),
  layer("Piano Dust",       3.4f),
  layer("Piano Ice",        3.2f),
  layer("Piano Velvet",     3.8f),
  layer("Piano Chime",      2.6f),
  layer("Piano Haze",       4),
};

// The resonance fractions run from 0.18 to 0.4 and reach the filter as 18 to 40, against the fixed
// 6 of the other groups. Entering 22 instead of 0.22 would give 2200.
constexpr std::array kStruckRows = {
  //      name              decay cutoff resonance env
  struck("Toy Piano High", 0.9f, 112,   0.22f,    52),
  struck("Music Box",      1.6f, 118,   0.3f,     60),
  struck("Kalimba",        1.2f, 106,   0.26f,    46),
  struck("Celesta",        2,    110,   0.24f,    54),
  struck("Glass Piano",    2.4f, 108,   0.34f,    50),
  struck("Prepared Metal", 1.8f, 116,   0.4f,     66),
  struck("Thumb Piano",    1,    104,   0.22f,    44),
  struck("Struck Wood",    0.9f, 98,    0.28f,    40),
  struck("Bell Piano",     2.6f, 114,   0.36f,    58),
  struck("Small Piano",    1.4f, 100,   0.2f,     42),
  struck("Glass Marimba",  1.6f, 112,   0.32f,    56),
  struck("Steel Drum",     1.2f, 106,   0.28f,    48),
  struck("Vibraphone",     2.8f, 110,   0.18f,    52),
  struck("Xylophone",      0.8f, 114,   0.24f,    62),
};

// Detune runs from 0.05 to 0.22 of a semitone, so slot 2 ends up 5 to 22 cents above slot 1, which
// stays at 0.
constexpr std::array kUprightRows = {
  //       name               detune decay cutoff
  upright("Barroom",         0.06f, 1.8f, 84),
  upright("Detuned Upright", 0.1f,  2.2f, 86),
  upright("Old Upright",     0.14f, 2,    80),
  upright("Honky Tonk II",   0.18f, 1.6f, 88),
  upright("Ragtime",         0.08f, 1.4f, 92),
  upright("Silent Film",     0.12f, 1.2f, 90),
  upright("Saloon II",       0.16f, 1.8f, 86),
  upright("Beat Upright",    0.09f, 1,    94),
  upright("Church Upright",  0.05f, 2.8f, 78),
  upright("Broken Upright",  0.22f, 2.4f, 82),
  upright("Worn Upright",    0.11f, 2.2f, 84),
  upright("Saloon Upright",  0.15f, 1.4f, 88),
};
// clang-format on

constexpr std::size_t kRowCount = kGrandRows.size() + kTineRows.size() + kReedRows.size() +
                                  kLayerRows.size() + kStruckRows.size() + kUprightRows.size();
// 20 + 20 + 14 + 20 + 14 + 12 = 100. Only the sum is checked: moving a row from one table to
// another still compiles, but shifts the number ranges given in the header.
static_assert(kRowCount == kPianoFamilySize, "the six groups hold the whole family");

// The sheet of one group. A field holding `row` or `row_word` is a promise that the group's rows,
// or one of the half-decay rules, replace it in piano_recipe; nothing checks this, and a forgotten
// `row` would travel into the recipe as a NaN.
struct PianoGroup {
  // Mood and description are the same for each instrument of the group; only the name comes from
  // the row.
  std::string_view mood;
  // A slot's place in the list is its number, so a sheet that wants slot 7 has to fill the places
  // before it.
  std::vector<RecipeOsc> slots;
  // Used as it stands, except that a row with a tremolo depth replaces the effect's `b`.
  Effect effect;
  Reverb reverb;
  // Each is a fallback for the row's column of the same meaning. The resonance here is already on
  // the filter's scale, whereas a row gives a fraction of it.
  float cutoff, reso, env_amount;
  // Values that follow the row's decay.
  bool reverb_time_half_decay = false;         // the room rings for half the note's decay
  bool string_decay_half_decay = false;        // so does the string of slot 7
  // Unset means the rule is off. The comparison is strict, so a decay equal to the limit keeps the
  // type it had.
  std::optional<float> shimmer_above_decay{};  // a longer decay turns the room into "shimmer"
  std::optional<RecipeLfo> lfo4{};
  std::string_view description;
  std::span<const PianoRow> rows;
};

// Holds a place in the slot list without naming a source. Six entries before the pluck put it at
// index 6, which is slot 7.
RecipeOsc empty_slot() { return RecipeOsc{}; }

// clang-format off
std::array<PianoGroup, 6> piano_groups() {
  // The order of the groups sets the order of the family. The array is built anew on each call,
  // but the row spans point at the constant tables above, which live as long as the program. Where
  // the reverb time reads `row`, the half-decay flag of the same sheet has to be set, since no row
  // has a time column.
  return {{
    {.mood = "Warm",
     .slots = {plain_slot(kPianoWave, 0, 0, 0.9f), plain_slot("triangle", 0, 6, 0.16f)},
     .effect = no_effect(), .reverb = {row_word, row, row},
     .cutoff = row, .reso = 6, .env_amount = row,
     .reverb_time_half_decay = true,
     .description = "The SQ-80's own sampled PIANO wave, a soft triangle a few cents under it, an instant "
                    "attack and the filter's envelope opening on the hammer. The room is half the sound.",
     .rows = kGrandRows},
    {.mood = "Warm",
     .slots = {plain_slot(kElectricWave, 0, 0, 0.94f)},
     .effect = tremolo(5.2f, row), .reverb = {"room", 1.8f, 20},
     .cutoff = row, .reso = 6, .env_amount = row,
     .description = "The SQ-80's EL PNO electric-piano wave through the amp's envelope, so a hard note barks "
                    "and a soft one is round. The tremolo is the suitcase amplifier's.",
     .rows = kTineRows},
    {.mood = "Bright",
     .slots = {plain_slot(row_word, 0, 0, 0.92f)},
     .effect = tremolo(6, 55), .reverb = {"room", 1.4f, 16},
     .cutoff = row, .reso = 6, .env_amount = row,
     .description = "The SQ-80's electric-piano waves \u2014 E PNO 2 for the Wurlitzer's reed, CLAV for the "
                    "clavinet \u2014 through the valve amp's tremolo. Harder and hollower than a Rhodes.",
     .rows = kReedRows},
    {.mood = "Evolving",
     .slots = {plain_slot("triangle", 0, -9, 0.2f), empty_slot(), empty_slot(), empty_slot(), empty_slot(),
               empty_slot(), pluck_slot("piano", 0, 0, 0.92f, 0.4f, 0.68f, row, 0.3f), empty_slot()},
     .effect = no_effect(), .reverb = {"hall", row, 30},
     .cutoff = 92, .reso = 6, .env_amount = 26,
     .reverb_time_half_decay = true, .string_decay_half_decay = true, .shimmer_above_decay = 3,
     .lfo4 = RecipeLfo{"cutoff", 0.13f, 4},
     .description = "A piano with a second colour under it \u2014 the struck string is the attack, the "
                    "colour is the tail \u2014 so it reads as a piano first and an atmosphere second.",
     .rows = kLayerRows},
    {.mood = "Bright",
     .slots = {plain_slot("sine", 1, 0, 0.14f), empty_slot(), empty_slot(), empty_slot(), empty_slot(),
               empty_slot(), pluck_slot("metal", 0, 0, 0.96f, 0.22f, 0.86f, row, 0.52f), empty_slot()},
     .effect = no_effect(), .reverb = {"plate", 1.2f, 18},
     .cutoff = row, .reso = row, .env_amount = row,
     .string_decay_half_decay = true,
     .description = "A small struck body with a sharp attack and a short decay: the resonance is high so the "
                    "box rings on one note, which is what makes a toy piano a toy.",
     .rows = kStruckRows},
    {.mood = "Organic",
     .slots = {plain_slot(kPianoWave, 0, 0, 0.9f), plain_slot(kPianoWave, 0, row, 0.34f)},
     .effect = no_effect(), .reverb = {"room", 1.6f, 22},
     .cutoff = row, .reso = 6, .env_amount = 24,
     .description = "Two copies of the SQ-80 PIANO wave detuned against each other: an old upright's unison "
                    "strings are never in tune, and the beating between them is the character.",
     .rows = kUprightRows},
  }};
}
// clang-format on

float from_row(std::optional<float> given, float group) { return given ? *given : group; }
// For words, empty stands for "not given", so no optional is needed; a row therefore cannot ask
// for an empty word over a group that has one.
std::string_view from_row(std::string_view given, std::string_view group) {
  return given.empty() ? group : given;
}

Recipe piano_recipe(const PianoGroup& g, const PianoRow& r) {
  const float half_decay = 0.5f * r.decay;

  std::string_view reverb_type = from_row(r.reverb_type, g.reverb.type);
  // Runs after the row and group have been merged, so it overrides either one's type. Only the
  // layers set a limit.
  if (g.shimmer_above_decay && r.decay > *g.shimmer_above_decay) reverb_type = "shimmer";
  // With the flag set, the sheet's time is never read, which is what lets the sheet hold `row`
  // there.
  Reverb reverb{reverb_type, g.reverb_time_half_decay ? half_decay : g.reverb.time,
                from_row(r.reverb_mix, g.reverb.mix)};
  // A copy, because the sheet is shared by the group's other rows and must not keep this row's
  // depth.
  Effect effect = g.effect;
  // Only tine rows carry a depth. The reed group keeps the 55 of its sheet.
  if (r.tremolo_depth) effect.b = *r.tremolo_depth;
  // Toy Piano High gives 0.22 and gets a resonance of 22. A row without the column takes the
  // group's number unscaled.
  const Filter filter{"lpStn24", from_row(r.cutoff, g.cutoff), r.resonance ? 100.0f * *r.resonance : g.reso,
                      from_row(r.env_amount, g.env_amount)};

  Recipe out;
  // Of the four envelope values only the decay varies; the other three are the same for the whole
  // family.
  set_common_parts(out, filter, Analog{}, Envelope{0.001f, r.decay, 0, 0.55f}, effect);
  set_space(out, reverb, Echo{});
  out.velocity_amount = 84;
  out.arp_mode = "up";
  out.arp_division = 9;
  out.arp_octaves = 1;
  out.voices = 8;
  out.base_level = 64;
  // Set by the layers alone; for the other groups this stays empty.
  out.lfo4 = g.lfo4;

  // Copies the sheet's slots first; the three adjustments below edit the copy, so they have to
  // come after this line.
  out.oscs = g.slots;
  // Fills the blank source of the reed sheet. Rows of the other groups leave it empty and keep the
  // sheet's wave.
  if (!r.source.empty() && !out.oscs.empty()) out.oscs[0].source = r.source;
  // Replaces the `row` in the upright sheet: Barroom's 0.06 becomes 6 cents. The size check guards
  // groups that have a single slot.
  if (r.detune && out.oscs.size() > 1) out.oscs[1].tune = 100.0f * *r.detune;
  // Finds the string by its kind, not by its index, so the rule still works if a sheet moves the
  // pluck to another slot. Kalimba, with a decay of 1.2, gets a string decay of 0.6.
  if (g.string_decay_half_decay) {
    for (RecipeOsc& slot : out.oscs) {
      if (slot.kind == kSlotPluck) slot.ks_decay = half_decay;
    }
  }
  return out;
}

}  // namespace

// Walks the groups and then their rows, so an instrument's position is the sizes of the groups
// before it plus its place in its own table. The first layer, for instance, comes after 20 + 20 +
// 14 = 54 others and is number 55.
std::vector<InstrumentDef> build_piano_family() {
  std::vector<InstrumentDef> family;
  family.reserve(kPianoFamilySize);
  for (const PianoGroup& group : piano_groups()) {
    for (const PianoRow& r : group.rows) {
      family.push_back({.recipe = piano_recipe(group, r),
                        .name = r.name,
                        .category = "Piano",
                        .mood = group.mood,
                        .description = group.description});
    }
  }
  return family;
}

}  // namespace moravox
