// The guitar family, group by group. A group's sheet is its shared recipe, written as the
// columns a guitarist would set: filter, room, envelope, the string model of slot 7 and the
// rig; `row` marks a value that each row of the group's table gives. The rows follow, one
// line each, in the columns of their group. One loop lays every row over its group.
#include "factory/guitar_family.hpp"

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "factory/recipe_rows.hpp"

namespace moravox {

namespace {

using namespace recipe_rows;

// In a group's sheet: given by each row of the group.
constexpr float row = std::numeric_limits<float>::quiet_NaN();
// The word columns have no NaN, so an empty view plays the part of `row` for them. from_row hands
// back the sheet's value when a row gives none, so a marker whose column no row fills would end up
// in the finished recipe, as NaN for a number or as an empty word here. A sheet may use a marker
// only where its column function sets that field.
constexpr std::string_view row_word{};

// The plucked string of slot 7.
struct StringModel {
  // The first three can vary by row, through GuitarRow's fields of the same names; dispersion has
  // no such field, so it is fixed for a whole group. The sheets and tables keep all four between 0
  // and 1. They are positional neighbours of one type, so the sheets name them.
  float damping, brightness, decay, dispersion;
  // Only the acoustic group leaves this to its rows, which choose "guitar" or "nylon"; the other
  // sheets fix it at "guitar" or, for the bass group, "bass".
  std::string_view excite;
};

// The amplifier rig; depth, speaker and pedal tone are the same for every guitar. The master
// is 96 where the amplifier stays clean; a group driven past break-up plays at a lower
// master, since a saturated amplifier's output stage alone sets its level (a quieter string
// only drives it less) and at 96 it puts up to +12 dBFS into the limiter.
struct Rig {
  // The sheets fill a Rig by position, so moving a member silently shifts the numbers after it.
  // "off" is a real word and not a missing one: it overrides or stands like any other, while an
  // empty view means the row supplies the word.
  std::string_view pedal, amp, cabinet;
  float drive;
  // Signed settings that no row can change. The funk sheet's -4, 4, 10, 0 reads here as bass -4,
  // mid 4, treble 10 and presence 0.
  float bass, mid, treble, presence;
  // Also the group's alone. In the metal sheet the 44, 84, 62 after the four tone values are sag
  // 44, gate 84 and pedal_drive 62; the last is passed on even for a row whose pedal is "off", as
  // with "E Bow".
  float sag, gate, pedal_drive;
  // Being last and having a default, it can be left off a sheet: the clean and funk rigs stop
  // after pedal_drive and get 96, while metal's twelfth value sets 76.
  float master = 96;
};

// One row: its name and its group's columns; what a row leaves unset is the group's.
struct GuitarRow {
  std::string_view name;
  // The defaults let a column function name just the fields its table has. Empty means unset, so a
  // row cannot blank a word of its group; to switch a part off it must say "off", as "Piezo" does
  // for its cabinet.
  std::string_view pedal{}, amp{}, cabinet{}, excite{};
  // Optional rather than a plain float with a reserved number, so that 0 remains a value a row can
  // give and "unset" is a separate state.
  std::optional<float> drive{}, damping{}, brightness{}, decay{};
  std::optional<float> brightness_offset{};  // added to the group's brightness
  std::optional<float> vibrato{};            // the amount of the group's pitch LFO (lfo4)
};

// The columns of each group's table, in the order they are written.
constexpr GuitarRow clean(std::string_view name, std::string_view amp, std::string_view cabinet, float drive,
                          float brightness, float decay) {
  // Designated initializers must follow the order in which GuitarRow declares its fields, here and
  // in the functions below. Reordering the struct means reordering them too, or the build stops.
  return {
      .name = name, .amp = amp, .cabinet = cabinet, .drive = drive, .brightness = brightness, .decay = decay};
}
// The last column goes to brightness_offset and not to brightness, unlike the similar last-but-one
// column of clean. A number copied from one table to the other would therefore change its meaning.
constexpr GuitarRow crunch(std::string_view name, std::string_view amp, std::string_view cabinet, float drive,
                           float brightness_offset) {
  return {
      .name = name, .amp = amp, .cabinet = cabinet, .drive = drive, .brightness_offset = brightness_offset};
}
constexpr GuitarRow metal(std::string_view name, std::string_view pedal, std::string_view amp,
                          std::string_view cabinet, float drive) {
  return {.name = name, .pedal = pedal, .amp = amp, .cabinet = cabinet, .drive = drive};
}
// The only table with a vibrato column, which the lead sheet needs because its lfo4 amount is
// `row`.
constexpr GuitarRow lead(std::string_view name, std::string_view pedal, std::string_view amp,
                         std::string_view cabinet, float drive, float vibrato) {
  return {.name = name, .pedal = pedal, .amp = amp, .cabinet = cabinet, .drive = drive, .vibrato = vibrato};
}
// Three floats in a row: swapping damping, brightness and decay in a table line still compiles and
// just gives another sound, so the column heading is the guide to their order.
constexpr GuitarRow acoustic(std::string_view name, std::string_view excite, float damping, float brightness,
                             float decay) {
  return {.name = name, .excite = excite, .damping = damping, .brightness = brightness, .decay = decay};
}
constexpr GuitarRow funk(std::string_view name, std::string_view amp, float damping) {
  return {.name = name, .amp = amp, .damping = damping};
}
// The number at the end is the string's decay, not the drive that ends the metal and bass lines.
// Drive and cabinet come from the sheet here, 70 and "v30".
constexpr GuitarRow ambient(std::string_view name, std::string_view pedal, std::string_view amp,
                            float decay) {
  return {.name = name, .pedal = pedal, .amp = amp, .decay = decay};
}
// There is no cabinet column, since the group's sheet sets "bass810" for all its rows.
constexpr GuitarRow bass(std::string_view name, std::string_view pedal, std::string_view amp, float drive) {
  return {.name = name, .pedal = pedal, .amp = amp, .drive = drive};
}
// Same columns as funk, so either function would compile in either table; what tells the sounds
// apart is the sheet whose rows span points at the table.
constexpr GuitarRow slide(std::string_view name, std::string_view amp, float damping) {
  return {.name = name, .amp = amp, .damping = damping};
}

// clang-format off
constexpr std::array kCleanRows = {
  //     name           amp          cabinet      drive brightness decay
  clean("Sparkle",     "blackface", "combo112",  34,   0.62f,     0.55f),
  clean("Twang",       "bassman",   "closed212", 40,   0.72f,     0.42f),
  clean("Jangle",      "ac30",      "combo112",  38,   0.66f,     0.6f),
  clean("Glass",       "jc120",     "jc120",     28,   0.78f,     0.7f),
  clean("Warm Clean",  "tweed",     "combo112",  30,   0.46f,     0.72f),
  clean("Edges",       "blackface", "closed212", 52,   0.7f,      0.38f),
  clean("Studio",      "jc120",     "jc120",     22,   0.84f,     0.66f),
  clean("Wide Chorus", "ac30",      "combo112",  36,   0.6f,      0.58f),
  clean("Piezo",       "jc120",     "off",       18,   0.88f,     0.8f),
  clean("Nashville",   "tweed",     "combo112",  26,   0.54f,     0.74f),
};

// The last column is added to the sheet's 0.3, so "Plexi Edge" plays at 0.3 + 0.36 = 0.66.
// Changing the sheet's brightness moves all twelve sounds together and keeps their distances.
constexpr std::array kCrunchRows = {
  //      name            amp        cabinet      drive brightness over 0.3
  crunch("Plexi Rhythm",  "plexi",   "greenback", 58,   0.34f),
  crunch("Plexi Edge",    "plexi",   "greenback", 72,   0.36f),
  crunch("Rock Rhythm",   "plexi",   "greenback", 66,   0.3f),
  crunch("Blues Edge",    "plexi",   "greenback", 50,   0.42f),
  crunch("Dark Crunch",   "plexi",   "greenback", 62,   0.28f),
  crunch("Tweed Breakup", "tweed",   "combo112",  54,   0.5f),
  crunch("Bluesbreaker",  "bassman", "closed212", 60,   0.4f),
  crunch("JTM 45",        "plexi",   "greenback", 55,   0.38f),
  crunch("Funk Crunch",   "plexi",   "greenback", 46,   0.24f),
  crunch("Hot Plexi",     "plexi",   "greenback", 78,   0.32f),
  crunch("Pub Rock",      "plexi",   "greenback", 48,   0.44f),
  crunch("Tweed Grit",    "tweed",   "combo112",  44,   0.52f),
};

// Drive runs from 88 to 120 here, all of it into the sheet's lower master of 76. Gate, tone and
// the string are shared, so pedal, amplifier, cabinet and drive are all that set these rows apart.
constexpr std::array kMetalRows = {
  //     name            pedal          amp       cabinet   drive
  metal("Metal Rhythm", "tubescreamer", "jcm800", "v30",    96),
  metal("Thrash",       "tubescreamer", "hotrod", "v30",    108),
  metal("Recto Rhythm", "tubescreamer", "recto",  "v30",    104),
  metal("Recto Lead",   "tubescreamer", "recto",  "v30",    112),
  metal("5150 Rhythm",  "tubescreamer", "5150",   "v30",    102),
  metal("5150 Lead",    "tubescreamer", "5150",   "v30",    116),
  metal("Modern Chug",  "metalzone",    "modern", "v30",    110),
  metal("Djent",        "tubescreamer", "modern", "v30",    118),
  metal("Doom",         "bigmuff",      "recto",  "g12t75", 92),
  metal("Sludge",       "bigmuff",      "hotrod", "g12t75", 88),
  metal("Death Metal",  "metalzone",    "hotrod", "v30",    120),
  metal("Black Metal",  "metalzone",    "jcm800", "v30",    114),
  metal("Nu Metal",     "metalzone",    "recto",  "v30",    106),
  metal("Melodeath",    "tubescreamer", "hotrod", "v30",    112),
};

// Vibrato replaces the NaN amount in the sheet's lfo4, so a line without it would leave the pitch
// LFO with no usable depth. "E Bow" uses "off" because an empty pedal would fall back to the
// sheet's own empty marker.
constexpr std::array kLeadRows = {
  //    name            pedal           amp       cabinet      drive vibrato
  lead("Singing Lead", "tubescreamer", "jcm800", "v30",       98,   0.06f),
  lead("Tweed Lead",   "tubescreamer", "tweed",  "combo112",  84,   0.1f),
  lead("Fusion",       "tubescreamer", "dumble", "closed212", 74,   0.04f),
  lead("Smooth",       "tubescreamer", "dumble", "closed212", 66,   0.05f),
  lead("Screaming",    "tubescreamer", "5150",   "v30",       112,  0.09f),
  lead("Violin",       "tubescreamer", "ac30",   "combo112",  88,   0.12f),
  lead("Slide",        "tubescreamer", "plexi",  "greenback", 76,   0.07f),
  lead("E Bow",        "off",          "jcm800", "v30",       90,   0.03f),
  lead("Octave Lead",  "octavefuzz",   "jcm800", "v30",       86,   0.05f),
  lead("Fuzz Lead",    "fuzzface",     "plexi",  "greenback", 94,   0.11f),
  lead("Klon Lead",    "klon",         "dumble", "closed212", 72,   0.04f),
  lead("Wide Lead",    "tubescreamer", "recto",  "v30",       100,  0.08f),
};

// No amplifier columns, because the group has no rig for them to override. Excite, damping,
// brightness and decay are all markers in the sheet, so a line has to give the four of them.
constexpr std::array kAcousticRows = {
  //        name             excite    damping brightness decay
  acoustic("Steel String",  "guitar", 0.56f,  0.7f,      0.72f),
  acoustic("Dreadnought",   "guitar", 0.46f,  0.66f,     0.8f),
  acoustic("Fingerpick",    "guitar", 0.62f,  0.58f,     0.76f),
  acoustic("Strummed",      "guitar", 0.5f,   0.74f,     0.68f),
  acoustic("Classical",     "nylon",  0.64f,  0.52f,     0.7f),
  acoustic("Nylon Soft",    "nylon",  0.7f,   0.46f,     0.74f),
  acoustic("Twelve String", "guitar", 0.42f,  0.8f,      0.66f),
  acoustic("Body Knock",    "guitar", 0.38f,  0.62f,     0.5f),
  acoustic("Muted Pick",    "guitar", 0.74f,  0.54f,     0.44f),
  acoustic("Open Tuning",   "guitar", 0.48f,  0.72f,     0.82f),
};

// Damping is the one number that varies; drive 42 and the "combo112" cabinet are the sheet's, as
// are the string's brightness 0.74 and decay 0.3.
constexpr std::array kFunkRows = {
  //    name               amp          damping
  funk("Wah Rhythm",      "blackface", 0.42f),
  funk("Chicken Scratch", "blackface", 0.34f),
  funk("Envelope",        "jc120",     0.3f),
  funk("Ghost Notes",     "jcm800",    0.38f),
  funk("Percussive",      "bassman",   0.32f),
  funk("Clean Rhythm",    "blackface", 0.4f),
  funk("Reggae Skank",    "tweed",     0.28f),
  funk("Upstroke",        "ac30",      0.36f),
  funk("Tight Funk",      "jc120",     0.3f),
  funk("Disco",           "blackface", 0.44f),
};

// The decay column fills the sheet's marker and lies between 0.78 and 0.96, longer than the
// strings of most other groups. Pitch LFO depth is not a column, so these rows keep the sheet's
// 0.05.
constexpr std::array kAmbientRows = {
  //       name             pedal           amp       decay
  ambient("Ambient Swell", "tubescreamer", "dumble", 0.86f),
  ambient("Echo Wash",     "off",          "jcm800", 0.92f),
  ambient("Glacial",       "tubescreamer", "ac30",   0.88f),
  ambient("Cathedral",     "klon",         "tweed",  0.94f),
  ambient("Tremolo Arm",   "tubescreamer", "plexi",  0.8f),
  ambient("Wide Sky",      "tubescreamer", "ac30",   0.9f),
  ambient("Slow Bloom",    "klon",         "dumble", 0.84f),
  ambient("Drone String",  "bigmuff",      "recto",  0.96f),
  ambient("Rain",          "off",          "jc120",  0.78f),
  ambient("Night",         "tubescreamer", "jcm800", 0.9f),
};

// Drive spans 24 to 78 against a master fixed at 64. The string itself does not vary: damping
// 0.66, brightness 0.4 and decay 0.6 hold for the whole table.
constexpr std::array kBassRows = {
  //    name          pedal           amp        drive
  bass("P Bass",     "off",          "bassman", 30),
  bass("Jazz Bass",  "off",          "bassman", 34),
  bass("Fingered",   "off",          "jcm800",  38),
  bass("Picked",     "tubescreamer", "jcm800",  46),
  bass("Funk Bass",  "off",          "bassman", 28),
  bass("Slap",       "off",          "jcm800",  40),
  bass("Fretless",   "off",          "tweed",   26),
  bass("Overdriven", "tubescreamer", "plexi",   62),
  bass("Fuzz Bass",  "bigmuff",      "plexi",   70),
  bass("Synth Bass", "tubescreamer", "modern",  58),
  bass("Muted Bass", "off",          "bassman", 24),
  bass("Doom Bass",  "bigmuff",      "recto",   78),
};

// Only amplifier and damping vary; the sheet gives drive 50, master 84 and a vibrato depth of
// 0.14, which stands because slide rows set no vibrato.
constexpr std::array kSlideRows = {
  //     name            amp          damping
  slide("Bottleneck",   "tweed",     0.5f),
  slide("Lap Steel",    "blackface", 0.44f),
  slide("Pedal Steel",  "bassman",   0.4f),
  slide("Dobro",        "blackface", 0.56f),
  slide("Rock Slide",   "plexi",     0.48f),
  slide("Delta Blues",  "tweed",     0.52f),
  slide("Hawaiian",     "ac30",      0.42f),
  slide("Crying Steel", "bassman",   0.38f),
  slide("Bowed Slide",  "ac30",      0.62f),
  slide("Glass Slide",  "jc120",     0.46f),
};
// clang-format on

struct GuitarGroup {
  // Not a key for a group: "Bright", "Warm" and "Dark" are each used by two of them, such as
  // crunch and lead for "Warm".
  std::string_view mood;
  Filter filter;  // kind, cutoff, resonance, envelope amount
  Reverb reverb;
  // The loudness envelope, despite sharing its name with the amplifier in Rig and GuitarRow. No
  // row can change it.
  Envelope amp;
  float velocity;
  float level;  // of the string in slot 7
  StringModel string;
  // An empty optional means no amplifier at all, which differs from a Rig whose parts are "off".
  // Amplifier columns in the rows of such a group would be ignored.
  std::optional<Rig> rig;
  // Unset means the group has no such LFO. Rows reach only the amount of lfo4; they can neither
  // switch it on nor touch lfo5.
  std::optional<RecipeLfo> lfo4{}, lfo5{};
  // The bass sheet alone sets this and glide; the other groups leave both at their defaults.
  bool mono = false;
  float glide = 0;
  std::string_view description;
  // A view, not a copy: the tables differ in length, so they differ in type, and the span gives
  // them one. It stays valid because the tables are namespace-scope constants that live as long as
  // the program.
  std::span<const GuitarRow> rows;
};

// The pitch LFO of the lead, ambient and slide groups is a vibrato arm, the cutoff LFO a
// slow breath of the tone.
constexpr float kArmRate = 5.4f;
// Shared by the lead, ambient and slide sheets, which differ only in how far they move the cutoff:
// 3, 6 and 2.
constexpr float kToneRate = 0.13f;

// clang-format off
const std::array<GuitarGroup, 9> kGroups = {{
  {.mood = "Bright",
   .filter = {"lpStn12", 96, 6, 18}, .reverb = {"room", 1.6f, 18}, .amp = {0.002f, 0.5f, 0, 0.42f},
   .velocity = 82, .level = 0.9f,
   .string = {.damping = 0.52f, .brightness = row, .decay = row, .dispersion = 0.22f, .excite = "guitar"},
   .rig = Rig{"off", row_word, row_word, row, 0, 0, 8, 0, 64, 0, 40},
   .description = "A single-coil into a clean, high-headroom amplifier: the string model carries it, so the "
                  "pick attack and the way the note dies are the sound. A little room after the cab.",
   .rows = kCleanRows},
  {.mood = "Warm",
   .filter = {"lpStn12", 104, 8, 24}, .reverb = {"room", 2.2f, 22}, .amp = {0.001f, 0.42f, 0.14f, 0.36f},
   .velocity = 78, .level = 0.92f,
   .string = {.damping = 0.44f, .brightness = 0.3f, .decay = 0.58f, .dispersion = 0.26f, .excite = "guitar"},
   .rig = Rig{"off", row_word, row_word, row, 4, -2, 6, 0, 76, 0, 40, 80},
   .description = "A British amplifier just past the edge of break-up, on a Greenback 4x12. The string "
                  "model's own decay is short so the chord is the amp's, not the string's.",
   .rows = kCrunchRows},
  {.mood = "Dark",
   .filter = {"lpStn12", 110, 10, 26}, .reverb = {"plate", 1.4f, 16}, .amp = {0.001f, 0.32f, 0.3f, 0.3f},
   .velocity = 78, .level = 0.95f,
   .string = {.damping = 0.36f, .brightness = 0.78f, .decay = 0.52f, .dispersion = 0.14f, .excite = "guitar"},
   .rig = Rig{row_word, row_word, row_word, row, 2, -4, 5, 0, 44, 84, 62, 76},
   .description = "A mid-focused overdrive in front of a hot amplifier, with the gate doing its job: the "
                  "pedal tightens the low end so the amp distorts the note rather than the mud.",
   .rows = kMetalRows},
  {.mood = "Warm",
   .filter = {"lpStn12", 108, 9, 22}, .reverb = {"plate", 2.6f, 26}, .amp = {0.004f, 0.7f, 0.62f, 0.34f},
   .velocity = 78, .level = 0.92f,
   .string = {.damping = 0.4f, .brightness = 0.7f, .decay = 0.86f, .dispersion = 0.18f, .excite = "guitar"},
   .rig = Rig{row_word, row_word, row_word, row, 0, 2, 6, 0, 52, 40, 58, 56},
   .lfo4 = RecipeLfo{"pitch", kArmRate, row}, .lfo5 = RecipeLfo{"cutoff", kToneRate, 3},
   .description = "A sustaining lead: a long string decay under an overdriven amp, with a slow tremolo arm "
                  "and a plate behind it. The gate is low so the note rings out.",
   .rows = kLeadRows},
  {.mood = "Organic",
   .filter = {"lpStn12", 100, 4, 16}, .reverb = {"room", 1.9f, 20}, .amp = {0.001f, 0.6f, 0, 0.4f},
   .velocity = 86, .level = 0.95f,
   .string = {.damping = row, .brightness = row, .decay = row, .dispersion = 0.3f, .excite = row_word},
   .rig = std::nullopt,
   .description = "The body is the amplifier: no rig at all, a long string decay with the wood's own "
                  "damping, and a room. The pick attack is left bright by a low resonance.",
   .rows = kAcousticRows},
  {.mood = "Playful",
   .filter = {"hpStn12", 88, 7, 20}, .reverb = {"room", 1.2f, 14}, .amp = {0.001f, 0.2f, 0, 0.24f},
   .velocity = 78, .level = 0.92f,
   .string = {.damping = row, .brightness = 0.74f, .decay = 0.3f, .dispersion = 0.2f, .excite = "guitar"},
   .rig = Rig{"off", row_word, "combo112", 42, -4, 4, 10, 0, 64, 0, 40},
   .description = "A short, percussive pluck through a bright amp with the phase-inverted pickup's own "
                  "thinness. The string's envelope is cut off early so it reads as rhythm, not as a note.",
   .rows = kFunkRows},
  {.mood = "Evolving",
   .filter = {"lpStn12", 92, 8, 18}, .reverb = {"shimmer", 6, 52}, .amp = {0.02f, 1.4f, 0.7f, 0.46f},
   .velocity = 78, .level = 0.88f,
   .string = {.damping = 0.3f, .brightness = 0.56f, .decay = row, .dispersion = 0.34f, .excite = "guitar"},
   .rig = Rig{row_word, row_word, "v30", 70, 0, 0, 0, 0, 60, 20, 40, 76},
   .lfo4 = RecipeLfo{"pitch", kArmRate, 0.05f}, .lfo5 = RecipeLfo{"cutoff", kToneRate, 6},
   .description = "A slow swell into a long shimmer: the string decays under the amp while the reverb tail "
                  "outlives it. The gate is low so nothing chops the bloom.",
   .rows = kAmbientRows},
  {.mood = "Dark",
   .filter = {"lpLdr24", 84, 6, 22}, .reverb = {"room", 1, 10}, .amp = {0.002f, 0.4f, 0.55f, 0.3f},
   .velocity = 78, .level = 0.96f,
   .string = {.damping = 0.66f, .brightness = 0.4f, .decay = 0.6f, .dispersion = 0.12f, .excite = "bass"},
   .rig = Rig{row_word, row_word, "bass810", row, 6, 0, -2, 0, 40, 30, 44, 64},
   .mono = true, .glide = 0.05f,
   .description = "The Karplus string at bass scale, mono with a little glide, into a bass cabinet: heavy "
                  "damping keeps the notes separate instead of blooming into mud.",
   .rows = kBassRows},
  {.mood = "Bright",
   .filter = {"lpStn12", 106, 8, 20}, .reverb = {"room", 2, 24}, .amp = {0.003f, 0.6f, 0.4f, 0.4f},
   .velocity = 78, .level = 0.92f,
   .string = {.damping = row, .brightness = 0.82f, .decay = 0.66f, .dispersion = 0.44f, .excite = "guitar"},
   .rig = Rig{"off", row_word, "combo112", 50, 0, 0, 12, 8, 64, 0, 40, 84},
   .lfo4 = RecipeLfo{"pitch", kArmRate, 0.14f}, .lfo5 = RecipeLfo{"cutoff", kToneRate, 2},
   .description = "A glass slide: high dispersion so the string is inharmonic and fretless-sounding, a wide "
                  "slow vibrato, and a bright amp. Echo because every steel player uses it.",
   .rows = kSlideRows},
}};
// clang-format on

constexpr std::size_t kRowCount = kCleanRows.size() + kCrunchRows.size() + kMetalRows.size() +
                                  kLeadRows.size() + kAcousticRows.size() + kFunkRows.size() +
                                  kAmbientRows.size() + kBassRows.size() + kSlideRows.size();
// 10 + 12 + 14 + 12 + 10 + 10 + 10 + 12 + 10 = 100, so adding or dropping a row stops the build
// until kGuitarFamilySize follows. The sum runs over the tables and not over kGroups, so a new
// table has to be entered in both places.
static_assert(kRowCount == kGuitarFamilySize, "the nine groups hold the whole family");

// Tests for presence and not for zero, so a row's 0 would win over the group. "Glacial" gives
// decay 0.88 and gets it; it gives no brightness, so it gets the ambient sheet's 0.56.
float from_row(std::optional<float> given, float group) { return given ? *given : group; }
// The same rule for words, with empty as the unset state. "Doom" turns the metal sheet's marker
// into "bigmuff", while a clean row leaves its pedal empty and keeps the sheet's "off".
std::string_view from_row(std::string_view given, std::string_view group) {
  return given.empty() ? group : given;
}

// Builds one sound from scratch and only reads the group and the row, so rows cannot affect one
// another. Values no row can change are taken straight from the group; the others pass through
// from_row.
Recipe guitar_recipe(const GuitarGroup& g, const GuitarRow& r) {
  Recipe out;
  // The shared helpers run first and the assignments below come after them, so where both write a
  // field, the value given here is the one that stays.
  set_common_parts(out, g.filter, Analog{}, g.amp, no_effect());
  set_space(out, g.reverb, Echo{});
  out.velocity_amount = g.velocity;
  out.arp_mode = "up";
  out.arp_division = 9;
  out.arp_octaves = 1;
  out.voices = 8;
  out.base_level = 64;

  float brightness = from_row(r.brightness, g.string.brightness);
  // The offset counts from the group's brightness, not from the result of the line above, and
  // replaces that result. For "Tweed Grit" the line above yields 0.3 and this one 0.3 + 0.52 =
  // 0.82. A row that gave both would lose its own brightness.
  if (r.brightness_offset) brightness = g.string.brightness + *r.brightness_offset;
  // Six default slots come first so that the string lands at index 6, which is slot 7. assign also
  // discards anything already in the list, so the position holds whatever the helpers did; running
  // it after the push_back would erase the string.
  out.oscs.assign(6, RecipeOsc{});
  out.oscs.push_back(pluck_slot(from_row(r.excite, g.string.excite), 0, 0, g.level,
                                from_row(r.damping, g.string.damping), brightness,
                                from_row(r.decay, g.string.decay), g.string.dispersion));

  // Skipped for the acoustic group, whose recipe then keeps the amp_rig it had before this point.
  // The check must come before the dereference, as g.rig is empty there.
  if (g.rig) {
    const Rig& rig = *g.rig;
    // Pedal, amplifier, cabinet and drive are the four settings a row can override. "Fuzz Bass"
    // gives "bigmuff", "plexi" and 70 and takes "bass810" from its sheet, along with tone, sag,
    // gate and master.
    out.amp_rig = RecipeAmpRig{.pedal = from_row(r.pedal, rig.pedal),
                               .amp = from_row(r.amp, rig.amp),
                               .cabinet = from_row(r.cabinet, rig.cabinet),
                               .drive = from_row(r.drive, rig.drive),
                               .bass = rig.bass,
                               .mid = rig.mid,
                               .treble = rig.treble,
                               .presence = rig.presence,
                               .depth = 40,
                               .master = rig.master,
                               .sag = rig.sag,
                               .speaker = 40,
                               .gate = rig.gate,
                               .pedal_drive = rig.pedal_drive,
                               .pedal_tone = 0};
  }
  // Copied before the amount is changed, so the group's sheet stays as written for the next row.
  out.lfo4 = g.lfo4;
  // The guard is needed because a group without lfo4 has no amount to read or write; a vibrato in
  // its rows would have no effect. "Violin" replaces the lead marker with 0.12, whereas an ambient
  // row gives none and keeps 0.05.
  if (out.lfo4) out.lfo4->amount = from_row(r.vibrato, out.lfo4->amount);
  out.lfo5 = g.lfo5;
  out.mono = g.mono;
  out.glide = g.glide;
  return out;
}

}  // namespace

// The result follows the order of kGroups and, within a group, of its table, which is what gives
// the numbering promised in the header: "Plexi Rhythm", first of the second group, is number 11.
// Inserting a row or moving a group renumbers the sounds after it.
std::vector<InstrumentDef> build_guitar_family() {
  std::vector<InstrumentDef> family;
  family.reserve(kGuitarFamilySize);
  for (const GuitarGroup& group : kGroups) {
    for (const GuitarRow& r : group.rows) {
      // The name comes from the row, while mood and description are the group's and repeat for all
      // its sounds. These texts are views of string literals, so they outlive both the loop and
      // the call.
      family.push_back({.recipe = guitar_recipe(group, r),
                        .name = r.name,
                        .category = "Guitar",
                        .mood = group.mood,
                        .description = group.description});
    }
  }
  return family;
}

}  // namespace moravox
