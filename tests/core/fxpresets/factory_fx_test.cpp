/*
 * Checks the built-in effects presets against tables written out by hand here. Two views of the
 * same data are tested: the rows, which hold the settings as written, and the presets built from
 * them, whose effect records are read field by field through the JSON record description of FxDto.
 * Small helpers turn rows, settings and records into sets, words and Json values so that the tests
 * can compare them. The expected tables overlap on purpose, so a deliberate change to one preset
 * usually means updating several of them together. The tests share one read-only preset list and
 * otherwise keep their own state, so they can run in any order.
 */
#include "fxpresets/factory_fx.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace moravox {
namespace {

using json::Json;

// Builds the list on the first call and hands the same one to later callers. Tests that keep
// references or string_views into it rely on that lifetime. It is const because it is shared: a
// test that wants to alter a preset must call factory_fx_presets() for a copy of its own, as
// TwoBuildsAreEqualAndIndependent does.
const std::vector<FxPreset>& presets() {
  static const std::vector<FxPreset> list = factory_fx_presets();
  return list;
}

// The unit words of the preset list, with the key prefix and on-switch of each unit.
struct Unit {
  // The name used in the unit lists of kIndex and in the rules of
  // UnitCountsAndTheFieldsEachUnitSets; all three must spell it alike.
  std::string_view word;
  // How the unit's field keys begin. It is the same as the word except for the rig, whose keys
  // start with "amp".
  std::string_view prefix;
  // The boolean field that decides whether the unit counts as used. flag_of looks it up by this
  // name, so it has to be an existing FxDto key.
  std::string_view on;
};
// No prefix here begins another one, so a key can match at most one unit and the order does not
// affect unit_of_key. Keep that true when adding a unit, because the first match wins. The order
// does set the order in which units_on reports. The bbd entry stays although its expected row
// count is zero: it is what lets the tests notice a row that turns it on.
constexpr Unit kUnits[] = {
    {"chorus", "chorus", "chorusOn"}, {"flanger", "flanger", "flangerOn"}, {"phaser", "phaser", "phaserOn"},
    {"dist", "dist", "distOn"},       {"lofi", "lofi", "lofiOn"},          {"wah", "wah", "wahOn"},
    {"rotary", "rotary", "rotaryOn"}, {"tremolo", "tremolo", "tremoloOn"}, {"vibrato", "vibrato", "vibratoOn"},
    {"eq", "eq", "eqOn"},             {"delay", "delay", "delayOn"},       {"bbd", "bbd", "bbdOn"},
    {"reverb", "reverb", "reverbOn"}, {"rig", "amp", "ampOn"},
};

// Goes by the prefix alone and does not ask whether the key exists: "ampCascade" gives "rig", and
// so would any made-up key starting with "amp". Callers check the key against the record
// separately.
std::string_view unit_of_key(std::string_view key) {
  for (const Unit& u : kUnits)
    if (key.starts_with(u.prefix)) return u.word;
  // An empty view means the key belongs to no unit, as with "order" or "drumboxEnabled". The unit
  // test treats that as a failure, since rows may write unit fields only.
  return {};
}

// Reads a switch by name through the record description instead of a member access, which lets
// kUnits drive it as plain data. The key must name a boolean field of FxDto: the lookup result is
// dereferenced without a test, and the value is then read as bool.
bool flag_of(const FxDto& fx, std::string_view key) {
  const auto& rec = json::record_of<FxDto>();
  return rec.field_value(*rec.index_of(key), fx).get<bool>();
}

// The units a record switches on, in the order of kUnits.
std::vector<std::string> units_on(const FxDto& fx) {
  // Only the on-switch is consulted. A row that writes a unit's switch as false therefore does not
  // count as using that unit, which matters for "String Ensemble" and its vibratoOn.
  std::vector<std::string> on;
  for (const Unit& u : kUnits)
    if (flag_of(fx, u.on)) on.emplace_back(u.word);
  return on;
}

// Duplicates collapse in the set, so comparing its size with the number of settings shows whether
// a row sets some field twice.
std::set<std::string> keys_of(const FactoryFxRow& row) {
  std::set<std::string> keys;
  for (const FxSetting& s : row.settings) keys.emplace(s.key);
  return keys;
}

// Matches the exact spelling, case included, and gives nullptr when there is no such row. The
// pointer refers into what factory_fx_rows() returns, so it depends on that table outliving the
// call. The tests dereference it at once, so a preset renamed in the table must be renamed in
// those calls too.
const FactoryFxRow* row_named(std::string_view name) {
  for (const FactoryFxRow& r : factory_fx_rows())
    if (r.name == name) return &r;
  return nullptr;
}

// Finds the setting a row writes for a key, or nullptr when the row does not mention it. That null
// is meaningful to the callers: it says the field has to stay at its default. If a key were
// written twice the first would be returned; the unit test rules that case out.
const FxSetting* setting(const FactoryFxRow& row, std::string_view key) {
  for (const FxSetting& s : row.settings)
    if (s.key == key) return &s;
  return nullptr;
}

// The same value, numbers compared as the 32-bit floats the record holds.
bool same_value(const Json& want, const Json& got) {
  // The expected tables hold doubles while the record holds floats. 0.28 as a double and 0.28f
  // widened back to double are different numbers, so comparing them directly would fail; narrowed
  // to float, both are the same value. If either side is not a number the strict comparison below
  // decides, so a flag never passes for a number.
  if (want.is_number() && got.is_number())
    return static_cast<float>(want.get<double>()) == static_cast<float>(got.get<double>());
  return json::strict_equal(want, got);
}

// A setting carries a number, a flag and a word side by side, and its kind says which one counts.
// The value is wrapped as Json so that it can be compared with what the record reports for the
// same field.
Json value_of(const FxSetting& s) {
  switch (s.kind) {
    case FxSetting::Kind::Number: return Json(static_cast<double>(s.number));
    case FxSetting::Kind::Flag: return Json(s.flag);
    case FxSetting::Kind::Word: return Json(std::string(s.word));
  }
  // Reached only if kind holds none of the three enumerators. The switch has no default branch, so
  // compilers that warn about unhandled enumerators can point here when a kind is added.
  return Json();
}

// Splits on whitespace of any length, so extra spaces produce no empty words and an empty text
// gives an empty list. The words are copied out and do not refer to the text.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The whole index: position, name, category, mood and the units each row switches on
// ("particle" marks a row with its own particle block).
struct IndexRow {
  // Counts from 1, so the row for position p sits at index p - 1 of both kIndex and the preset
  // list.
  int position;
  // The units are words from kUnits separated by spaces. Their order within the string is free,
  // because the test sorts both sides before comparing.
  std::string_view name, category, mood, units;
};
// Must have exactly as many entries as the preset list, in list order. The word "particle" is not
// in kUnits: the test adds it itself when the preset's particle mix is above zero. Row 49, "chorus
// reverb particle", therefore means two effect units and a particle block.
const IndexRow kIndex[] = {
    {1, "Lush Long Hall", "Reverbs", "Spaces", "reverb"},
    {2, "Bright Plate", "Reverbs", "Bright", "reverb"},
    {3, "Dark Room", "Reverbs", "Dark", "reverb"},
    {4, "Moorer Cathedral", "Reverbs", "Spaces", "reverb"},
    {5, "Shimmer Glass", "Reverbs", "Bright", "reverb"},
    {6, "Church Nave", "Reverbs", "Spaces", "reverb"},
    {7, "Ambient Freeze", "Reverbs", "Weird", "reverb"},
    {8, "Small Chamber", "Reverbs", "Warm", "reverb"},
    {9, "Gated Snare Room", "Reverbs", "Bright", "reverb"},
    {10, "Lush Swell", "Reverbs", "Evolving", "reverb"},
    {11, "Tank Plate", "Reverbs", "Warm", "delay reverb"},
    {12, "Plate and Chorus", "Reverbs", "Warm", "chorus reverb"},
    {13, "Ducked Hall", "Reverbs", "Warm", "eq reverb"},
    {14, "Catacomb", "Reverbs", "Dark", "reverb"},
    {15, "Marble Foyer", "Spaces", "Bright", "reverb"},
    {16, "Studio B", "Spaces", "Warm", "eq reverb"},
    {17, "Canyon Trails", "Spaces", "Weird", "delay reverb"},
    {18, "Forest Path", "Spaces", "Evolving", "reverb"},
    {19, "Deep Chamber", "Spaces", "Spaces", "reverb"},
    {20, "Concert Hall", "Spaces", "Spaces", "eq reverb"},
    {21, "Dream Hall", "Spaces", "Evolving", "tremolo reverb"},
    {22, "Tape Corridor", "Spaces", "Warm", "lofi delay reverb"},
    {23, "Wind Tunnel", "Spaces", "Weird", "eq reverb"},
    {24, "Tiled Bathroom", "Spaces", "Bright", "reverb"},
    {25, "Infinite Stairwell", "Spaces", "Evolving", "reverb"},
    {26, "Small Wood Room", "Spaces", "Dark", "eq reverb"},
    {27, "Tweed Blues", "Guitars", "Warm", "reverb rig"},
    {28, "Plexi Crunch", "Guitars", "Aggressive", "reverb rig"},
    {29, "JCM Lead", "Guitars", "Aggressive", "delay rig"},
    {30, "Recto Wall", "Guitars", "Aggressive", "rig"},
    {31, "5150 High Gain", "Guitars", "Aggressive", "rig"},
    {32, "Big Muff Doom", "Guitars", "Dark", "reverb rig"},
    {33, "Fuzz Face Spit", "Guitars", "Aggressive", "rig"},
    {34, "Octave Fuzz Solo", "Guitars", "Weird", "delay rig"},
    {35, "Klon Clean", "Guitars", "Bright", "reverb rig"},
    {36, "Rat Grind", "Guitars", "Aggressive", "delay rig"},
    {37, "Metal Zone Tight", "Guitars", "Dark", "rig"},
    {38, "AC30 Chime", "Guitars", "Bright", "reverb rig"},
    {39, "Rotary Folk", "Vibrate", "Warm", "rotary"},
    {40, "Leslie Tremolo", "Vibrate", "Bright", "rotary"},
    {41, "Slow Rotor", "Vibrate", "Evolving", "rotary"},
    {42, "Deep Tremolo", "Vibrate", "Warm", "tremolo"},
    {43, "Fast Shallow", "Vibrate", "Bright", "tremolo"},
    {44, "Violin Vibrato", "Vibrate", "Warm", "vibrato"},
    {45, "Tape Wow", "Vibrate", "Dark", "vibrato eq"},
    {46, "Rotary and Reverb", "Vibrate", "Spaces", "rotary reverb"},
    {47, "Chorus and Tremolo", "Vibrate", "Warm", "chorus tremolo"},
    {48, "Stutter Gate", "Vibrate", "Weird", "tremolo"},
    {49, "Granular Cloud", "Weird", "Evolving", "chorus reverb particle"},
    {50, "Shimmer Drizzle", "Weird", "Bright", "reverb particle"},
    {51, "Broken Radio", "Weird", "Dark", "phaser lofi eq"},
    {52, "Ring Modulator Buzz", "Weird", "Aggressive", "phaser eq"},
    {53, "Underwater", "Weird", "Dark", "flanger eq reverb"},
    {54, "Broken Speaker", "Weird", "Aggressive", "dist lofi"},
    {55, "Ghost Choir", "Weird", "Evolving", "vibrato reverb"},
    {56, "Typewriter", "Weird", "Bright", "lofi tremolo"},
    {57, "Slow Swell to Nowhere", "Weird", "Evolving", "eq reverb"},
    {58, "Pitch-Wobble Echo", "Weird", "Weird", "vibrato delay"},
    {59, "Slapback", "Delays", "Bright", "delay"},
    {60, "Quarter Note", "Delays", "Warm", "delay"},
    {61, "Dotted Eighths", "Delays", "Bright", "delay"},
    {62, "Bouncing Four", "Delays", "Weird", "delay"},
    {63, "Long Feedback", "Delays", "Evolving", "delay"},
    {64, "Tape Echo Warm", "Delays", "Dark", "lofi delay"},
    {65, "Ping-Pong Wide", "Delays", "Bright", "delay"},
    {66, "Triplet Triplets", "Delays", "Weird", "delay"},
    {67, "Echo and Plate", "Delays", "Warm", "delay reverb"},
    {68, "One Bar Canon", "Delays", "Evolving", "delay"},
    {69, "Juno I", "Chorus", "Warm", "chorus"},
    {70, "Juno II", "Chorus", "Bright", "chorus"},
    {71, "Juno I+II", "Chorus", "Spaces", "chorus"},
    {72, "Solina Ensemble", "Chorus", "Warm", "chorus"},
    {73, "String Ensemble", "Chorus", "Spaces", "chorus"},
    {74, "Wide Chorus", "Chorus", "Bright", "chorus"},
    {75, "Subtle Thickener", "Chorus", "Warm", "chorus"},
    {76, "Chorus into Hall", "Chorus", "Spaces", "chorus reverb"},
    {77, "Classic Six", "Phaser", "Bright", "phaser"},
    {78, "Slow Deep", "Phaser", "Evolving", "phaser"},
    {79, "Two Stage Wobble", "Phaser", "Warm", "phaser"},
    {80, "Twelve Stage", "Phaser", "Weird", "phaser"},
    {81, "Jet Flanger", "Phaser", "Aggressive", "flanger"},
    {82, "Chorus Flange", "Phaser", "Warm", "flanger"},
    {83, "Phaser and Echo", "Phaser", "Spaces", "phaser delay"},
    {84, "Notch Choir", "Phaser", "Evolving", "phaser reverb"},
    {85, "Soft Overdrive", "Distortion", "Warm", "dist"},
    {86, "Asymmetric Tube", "Distortion", "Warm", "dist"},
    {87, "Hard Clip", "Distortion", "Aggressive", "dist"},
    {88, "Fuzz", "Distortion", "Aggressive", "dist"},
    {89, "Crunch and Room", "Distortion", "Bright", "dist reverb"},
    {90, "Bitcrush Drive", "Distortion", "Weird", "dist lofi"},
    {91, "Diode Spit", "Distortion", "Aggressive", "dist eq"},
    {92, "Distortion and Echo", "Distortion", "Spaces", "dist delay"},
    {93, "Eight Bit", "Lo-Fi", "Bright", "lofi"},
    {94, "Four Bit", "Lo-Fi", "Dark", "lofi"},
    {95, "Telephone", "Lo-Fi", "Dark", "lofi eq"},
    {96, "AM Radio", "Lo-Fi", "Warm", "dist eq"},
    {97, "Tape Saturation", "Lo-Fi", "Warm", "lofi"},
    {98, "Broken Sampler", "Lo-Fi", "Weird", "lofi tremolo"},
    {99, "Lo-Fi Room", "Lo-Fi", "Dark", "lofi reverb"},
    {100, "Lo-Fi Echo", "Lo-Fi", "Spaces", "lofi delay"},
    {101, "Studio Plate", "Reverbs", "Bright", "reverb"},
    {102, "Stone Hall", "Reverbs", "Dark", "eq reverb"},
    {103, "Chamber Choir", "Reverbs", "Spaces", "chorus reverb"},
    {104, "Infinite Ice", "Reverbs", "Bright", "reverb"},
    {105, "Vocal Booth", "Reverbs", "Warm", "eq reverb"},
    {106, "Parking Garage", "Spaces", "Aggressive", "dist reverb"},
    {107, "Rain on Glass", "Spaces", "Bright", "tremolo reverb"},
    {108, "Concrete Stairwell", "Spaces", "Dark", "reverb"},
    {109, "Site in the Woods", "Spaces", "Evolving", "vibrato eq reverb"},
    {110, "Under the Bridge", "Spaces", "Weird", "delay reverb"},
    {111, "Bassman Clean", "Guitars", "Warm", "reverb rig"},
    {112, "Dumble Smooth", "Guitars", "Warm", "delay rig"},
    {113, "Jazz Chorus Clean", "Guitars", "Bright", "chorus rig"},
    {114, "Sagging Tweed", "Guitars", "Dark", "reverb rig"},
    {115, "Wah into Plexi", "Guitars", "Aggressive", "wah delay rig"},
    {116, "Leslie Slow Ballad", "Vibrate", "Warm", "rotary"},
    {117, "Rotary Rock Organ", "Vibrate", "Bright", "dist rotary"},
    {118, "Wide Tremolo Pan", "Vibrate", "Spaces", "tremolo delay reverb"},
    {119, "Nervous Vibrato", "Vibrate", "Weird", "vibrato"},
    {120, "Phased Rotary", "Vibrate", "Evolving", "phaser rotary"},
    {121, "Melting Clock", "Weird", "Evolving", "vibrato reverb"},
    {122, "Radio Drama", "Weird", "Dark", "dist eq reverb"},
    {123, "Insect Swarm", "Weird", "Weird", "tremolo reverb particle"},
    {124, "Ascending Doom", "Weird", "Dark", "reverb"},
    {125, "Machine Shop", "Weird", "Aggressive", "lofi tremolo delay"},
    {126, "Sixteenth Bounce", "Delays", "Bright", "delay"},
    {127, "Dark Repeats", "Delays", "Dark", "delay"},
    {128, "Bright Slap Plate", "Delays", "Bright", "delay reverb"},
    {129, "Dub Sirens", "Delays", "Weird", "wah delay"},
    {130, "Tap Ribbon", "Delays", "Warm", "delay reverb"},
    {131, "Juno I Shallow", "Chorus", "Warm", "chorus"},
    {132, "Juno II Deep", "Chorus", "Bright", "chorus"},
    {133, "Ensemble and Plate", "Chorus", "Spaces", "chorus reverb"},
    {134, "Chorus Flange Combo", "Chorus", "Weird", "chorus flanger"},
    {135, "Triple Voice", "Chorus", "Evolving", "chorus tremolo"},
    {136, "Four Stage Sweep", "Phaser", "Warm", "phaser"},
    {137, "Ten Stage Drift", "Phaser", "Evolving", "phaser"},
    {138, "Slow Wide Flange", "Phaser", "Spaces", "flanger"},
    {139, "Resonant Teeth", "Phaser", "Aggressive", "phaser eq"},
    {140, "Phased Strings", "Phaser", "Warm", "chorus phaser"},
    {141, "Germanium Warm", "Distortion", "Warm", "dist"},
    {142, "Sliced Fuzz", "Distortion", "Aggressive", "dist eq"},
    {143, "Warm Valve Pre", "Distortion", "Warm", "dist"},
    {144, "Broken Amp Sim", "Distortion", "Weird", "dist tremolo eq"},
    {145, "Crunch Compressor", "Distortion", "Bright", "dist reverb"},
    {146, "Three Bit", "Lo-Fi", "Weird", "lofi"},
    {147, "Shortwave", "Lo-Fi", "Dark", "lofi tremolo eq"},
    {148, "Dat Machine", "Lo-Fi", "Bright", "chorus lofi"},
    {149, "Crushed Room", "Lo-Fi", "Dark", "lofi reverb"},
    {150, "Sampler Grit", "Lo-Fi", "Aggressive", "dist lofi"},
    {151, "Amp in a Hall", "Ambience", "Spaces", "reverb rig"},
    {152, "Distant Rig", "Ambience", "Dark", "eq reverb rig"},
    {153, "Guitar in a Church", "Ambience", "Spaces", "reverb rig"},
    {154, "Chorus Amp Room", "Ambience", "Warm", "chorus reverb rig"},
    {155, "Fuzz in a Basement", "Ambience", "Aggressive", "reverb rig"},
    {156, "Octave Haze", "Pitch", "Bright", "chorus reverb"},
    {157, "Fifth Drone", "Pitch", "Spaces", "vibrato reverb"},
    {158, "Detune Thicken", "Pitch", "Warm", "chorus vibrato"},
    {159, "Siren Rise", "Pitch", "Weird", "vibrato reverb"},
    {160, "Falling Bells", "Pitch", "Evolving", "vibrato reverb"},
    {161, "Studio Tape", "Tape", "Warm", "lofi eq"},
    {162, "Cassette Deck", "Tape", "Dark", "lofi vibrato eq"},
    {163, "Tape Echo Slap", "Tape", "Warm", "lofi delay"},
    {164, "Worn Reel", "Tape", "Dark", "lofi vibrato eq"},
    {165, "Tape Stop Room", "Tape", "Weird", "lofi vibrato reverb"},
    {166, "Grain Wash", "Texture", "Evolving", "eq reverb particle"},
    {167, "Shard Field", "Texture", "Bright", "eq reverb particle"},
    {168, "Air Bed", "Texture", "Spaces", "tremolo eq reverb"},
    {169, "Rubber Band", "Texture", "Weird", "vibrato eq"},
    {170, "Metal Sheet", "Texture", "Aggressive", "phaser dist eq"},
    {171, "Random Hall", "Reverbs", "Spaces", "reverb"},
    {172, "Small Plate Combo", "Reverbs", "Warm", "eq reverb"},
    {173, "Plate and Delay", "Reverbs", "Bright", "delay reverb"},
    {174, "Long Dark FDN", "Reverbs", "Dark", "reverb"},
    {175, "Bright Room Short", "Reverbs", "Bright", "reverb"},
    {176, "Old Theatre", "Spaces", "Warm", "reverb"},
    {177, "Open Field", "Spaces", "Evolving", "reverb"},
    {178, "Choir Loft", "Spaces", "Spaces", "chorus reverb"},
    {179, "Drain Pipe", "Spaces", "Weird", "eq reverb"},
    {180, "Frozen Lake", "Spaces", "Bright", "reverb"},
    {181, "Hot Rod British", "Guitars", "Aggressive", "reverb rig"},
    {182, "Modern Tight", "Guitars", "Dark", "rig"},
    {183, "Pedal Platform", "Guitars", "Warm", "reverb rig"},
    {184, "Room Mic Distant", "Guitars", "Dark", "reverb rig"},
    {185, "Octave Down Riff", "Guitars", "Dark", "rig"},
    {186, "Class A Sparkle", "Guitars", "Bright", "reverb rig"},
    {187, "Vibrato on the Bridge", "Vibrate", "Bright", "vibrato reverb"},
    {188, "Rotary Slow Wide", "Vibrate", "Spaces", "rotary"},
    {189, "Tremolo and Echo", "Vibrate", "Warm", "tremolo delay"},
    {190, "Two-Speed Cabinet", "Vibrate", "Weird", "rotary tremolo"},
    {191, "Narrow Shimmer Vibrato", "Vibrate", "Evolving", "vibrato reverb"},
    {192, "Metal Zones", "Weird", "Aggressive", "dist eq"},
    {193, "Tape Flutter Hall", "Weird", "Evolving", "vibrato reverb"},
    {194, "Empty Hall Noise", "Weird", "Dark", "tremolo eq reverb"},
    {195, "Shimmer Ghost", "Weird", "Evolving", "reverb"},
    {196, "Stuck Gate", "Weird", "Aggressive", "tremolo eq"},
    {197, "Eighth Note Echo", "Delays", "Warm", "delay"},
    {198, "Double Tap Stagger", "Delays", "Bright", "delay"},
    {199, "Feedback Sweep", "Delays", "Evolving", "wah delay"},
    {200, "Chorus Echo", "Delays", "Warm", "chorus delay"},
};

// The rows given whole: every field they set, and their notes.
struct FullRow {
  // Position in the preset list counted from 1; the test subtracts 1 to index the rows and the
  // presets.
  int position;
  // Compared with the row's note exactly, so a changed comma in the table has to be changed here
  // as well.
  std::string_view note;
  // Holds the settings the row writes and none of the defaults it leaves alone. The order matters:
  // the test walks this list and the row's settings in step, so entry i must have the same key on
  // both sides.
  std::vector<std::pair<std::string_view, Json>> fields;
};
// A sample of 16 rows that touches all 14 categories. Rows 49 and 167 also have a particle block,
// which is not listed here because it is not part of the effect settings; ParticleBlocks checks
// it. The list is built on first use and then kept.
const std::vector<FullRow>& full_rows() {
  static const std::vector<FullRow> rows = {
      {1,
     "Tolvane Lush's long hall: the figure-8 tank with its tail modulated slowly, so a held chord never rings on one pitch.",
       {{"reverbOn", Json(true)}, {"reverbType", Json(std::string("lx224"))}, {"reverbPredelay", Json(28.0)}, {"reverbTime", Json(7.5)}, {"reverbSize", Json(92.0)}, {"reverbDiffusion", Json(74.0)}, {"reverbDensity", Json(70.0)}, {"reverbErLevel", Json(40.0)}, {"reverbModDepth", Json(56.0)}, {"reverbModRate", Json(0.5)}, {"reverbWidth", Json(116.0)}, {"reverbTone", Json(-6.0)}, {"reverbHiDamp", Json(74.0)}, {"reverbLoDamp", Json(40.0)}, {"reverbMix", Json(38.0)}}},
      {22,
     "A narrow corridor with a cassette delay in it: everything sounds like it was recorded down the hall.",
       {{"lofiOn", Json(true)}, {"lofiBits", Json(11.0)}, {"lofiRate", Json(22050.0)}, {"lofiTone", Json(5200.0)}, {"lofiMix", Json(60.0)}, {"delayOn", Json(true)}, {"delayTime", Json(0.28)}, {"delayFeedback", Json(46.0)}, {"delayTaps", Json(2.0)}, {"delayMix", Json(26.0)}, {"reverbOn", Json(true)}, {"reverbType", Json(std::string("room"))}, {"reverbTime", Json(1.2)}, {"reverbMix", Json(16.0)}}},
      {29,
     "A JCM800 pushed with a boost and very little room: a lead that cuts through a dense mix.",
       {{"delayOn", Json(true)}, {"delayTime", Json(0.34)}, {"delayFeedback", Json(30.0)}, {"delayTaps", Json(1.0)}, {"delayMix", Json(14.0)}, {"ampOn", Json(true)}, {"ampPedal", Json(std::string("boost"))}, {"ampModel", Json(std::string("jcm800"))}, {"ampCab", Json(std::string("v30"))}, {"ampDrive", Json(78.0)}, {"ampPedalDrive", Json(30.0)}, {"ampPedalTone", Json(6.0)}, {"ampBass", Json(0.0)}, {"ampMid", Json(2.0)}, {"ampTreble", Json(6.0)}, {"ampPresence", Json(8.0)}, {"ampDepth", Json(44.0)}, {"ampMaster", Json(76.0)}, {"ampSag", Json(48.0)}, {"ampSpeaker", Json(58.0)}, {"ampGate", Json(18.0)}, {"ampOut", Json(-4.0)}, {"ampMix", Json(100.0)}}},
      {39,
     "A Leslie 122 on its chorale setting: slow, narrow and warm, the way a jazz organist leaves it.",
       {{"rotaryOn", Json(true)}, {"rotaryMode", Json(std::string("leslie122"))}, {"rotarySpeed", Json(34.0)}, {"rotaryCrossover", Json(800.0)}, {"rotaryDepth", Json(54.0)}, {"rotaryInertia", Json(70.0)}, {"rotarySpread", Json(84.0)}, {"rotaryMix", Json(74.0)}}},
      {49,
     "The Particle stage at a long grain size over a wide plate: the note becomes a cloud that keeps its pitch.",
       {{"chorusOn", Json(true)}, {"chorusMode", Json(std::string("junoboth"))}, {"chorusMix", Json(30.0)}, {"reverbOn", Json(true)}, {"reverbType", Json(std::string("plate"))}, {"reverbTime", Json(4.0)}, {"reverbWidth", Json(120.0)}, {"reverbMix", Json(26.0)}}},
      {61,
     "Dotted eighths, panned hard, with the feedback darkened: the wide delay a lead sits in.",
       {{"delayOn", Json(true)}, {"delaySync", Json(true)}, {"delayDiv", Json(11.0)}, {"delayFeedback", Json(52.0)}, {"delayWetTone", Json(-12.0)}, {"delayFeedbackTone", Json(42.0)}, {"delayTaps", Json(1.0)}, {"delayMix", Json(28.0)}, {"delayPan", Json(std::string("pan"))}, {"delayPanSpeed", Json(26.0)}}},
      {74,
     "The instrument's own chorus with the depth and stereo offset pushed: the widest it goes without a phaser.",
       {{"chorusOn", Json(true)}, {"chorusMode", Json(std::string("classic"))}, {"chorusRate", Json(0.32)}, {"chorusDepth", Json(110.0)}, {"chorusOffset", Json(170.0)}, {"chorusFeedback", Json(18.0)}, {"chorusMix", Json(62.0)}}},
      {77,
     "Six all-pass stages at 50 %: the deepest notches a phaser makes, and the classic setting.",
       {{"phaserOn", Json(true)}, {"phaserRate", Json(0.34)}, {"phaserDepth", Json(84.0)}, {"phaserOffset", Json(90.0)}, {"phaserFeedback", Json(30.0)}, {"phaserStages", Json(6.0)}, {"phaserMix", Json(50.0)}}},
      {81,
     "A flanger with the feedback high and the rate slow: the jet-plane sweep.",
       {{"flangerOn", Json(true)}, {"flangerRate", Json(0.06)}, {"flangerDepth", Json(120.0)}, {"flangerOffset", Json(40.0)}, {"flangerFeedback", Json(96.0)}, {"flangerMix", Json(54.0)}}},
      {86,
     "Asymmetric clipping with a rounded curve: even harmonics, which is why it sounds like a valve rather than a diode.",
       {{"distOn", Json(true)}, {"distDrive", Json(62.0)}, {"distTone", Json(2.0)}, {"distAsym", Json(76.0)}, {"distCurve", Json(30.0)}, {"distOutput", Json(-2.0)}, {"distMix", Json(100.0)}}},
      {95,
     "A band between 300 Hz and 3 kHz: a voice on a bad line.",
       {{"lofiOn", Json(true)}, {"lofiBits", Json(10.0)}, {"lofiRate", Json(16000.0)}, {"lofiTone", Json(3400.0)}, {"lofiMix", Json(60.0)}, {"eqOn", Json(true)}, {"eqLowGain", Json(-24.0)}, {"eqLowFreq", Json(300.0)}, {"eqP2Gain", Json(8.0)}, {"eqP2Freq", Json(1100.0)}, {"eqP2Q", Json(2.0)}, {"eqHighGain", Json(-24.0)}, {"eqHighFreq", Json(3000.0)}, {"eqMix", Json(100.0)}}},
      {115,
     "A parked wah in front of a plexi: the mid peak and the amp's own breakup fight, which is the whole point of the pairing.",
       {{"delayOn", Json(true)}, {"delayTime", Json(0.42)}, {"delayFeedback", Json(28.0)}, {"delayTaps", Json(1.0)}, {"delayMix", Json(12.0)}, {"wahOn", Json(true)}, {"wahMode", Json(std::string("manual"))}, {"wahCutoff", Json(1100.0)}, {"wahQ", Json(6.5)}, {"wahMix", Json(100.0)}, {"ampOn", Json(true)}, {"ampPedal", Json(std::string("off"))}, {"ampModel", Json(std::string("plexi"))}, {"ampCab", Json(std::string("greenback"))}, {"ampDrive", Json(74.0)}, {"ampBass", Json(-2.0)}, {"ampMid", Json(2.0)}, {"ampTreble", Json(6.0)}, {"ampPresence", Json(6.0)}, {"ampDepth", Json(46.0)}, {"ampMaster", Json(74.0)}, {"ampSag", Json(58.0)}, {"ampSpeaker", Json(50.0)}, {"ampOut", Json(-4.0)}, {"ampMix", Json(100.0)}}},
      {151,
     "A clean blackface two rooms away: the rig is close, the hall is not, and the pre-delay is what separates them.",
       {{"reverbOn", Json(true)}, {"reverbType", Json(std::string("hall"))}, {"reverbPredelay", Json(64.0)}, {"reverbTime", Json(6.0)}, {"reverbSize", Json(96.0)}, {"reverbDiffusion", Json(62.0)}, {"reverbDensity", Json(48.0)}, {"reverbErLevel", Json(26.0)}, {"reverbModDepth", Json(22.0)}, {"reverbModRate", Json(0.3)}, {"reverbWidth", Json(120.0)}, {"reverbTone", Json(-4.0)}, {"reverbMix", Json(34.0)}, {"ampOn", Json(true)}, {"ampPedal", Json(std::string("off"))}, {"ampModel", Json(std::string("blackface"))}, {"ampCab", Json(std::string("combo112"))}, {"ampDrive", Json(24.0)}, {"ampBass", Json(0.0)}, {"ampMid", Json(2.0)}, {"ampTreble", Json(4.0)}, {"ampMaster", Json(90.0)}, {"ampSag", Json(30.0)}, {"ampSpeaker", Json(26.0)}, {"ampOut", Json(-2.0)}, {"ampMix", Json(100.0)}}},
      {157,
     "A shimmer under a slow vibrato, mixed high: the octave-up tail sits a fifth from the melody often enough to sound intentional.",
       {{"reverbOn", Json(true)}, {"reverbType", Json(std::string("shimmer"))}, {"reverbPredelay", Json(120.0)}, {"reverbTime", Json(10.0)}, {"reverbSize", Json(104.0)}, {"reverbDiffusion", Json(86.0)}, {"reverbDensity", Json(92.0)}, {"reverbModDepth", Json(56.0)}, {"reverbModRate", Json(0.18)}, {"reverbWidth", Json(126.0)}, {"reverbMix", Json(40.0)}, {"vibratoOn", Json(true)}, {"vibratoRate", Json(4.4)}, {"vibratoDepth", Json(12.0)}, {"vibratoMix", Json(100.0)}}},
      {163,
     "A warm slapback whose repeats darken as they go, because the tape in the loop is doing the darkening.",
       {{"lofiOn", Json(true)}, {"lofiBits", Json(12.0)}, {"lofiRate", Json(26000.0)}, {"lofiTone", Json(8000.0)}, {"lofiMix", Json(40.0)}, {"delayOn", Json(true)}, {"delayTime", Json(0.16)}, {"delayFeedback", Json(34.0)}, {"delayWetTone", Json(-18.0)}, {"delayFeedbackTone", Json(28.0)}, {"delayTaps", Json(1.0)}, {"delayMix", Json(30.0)}}},
      {167,
     "Very short, very sparse grains with the top lifted: sparks rather than a wash.",
       {{"reverbOn", Json(true)}, {"reverbType", Json(std::string("shimmer"))}, {"reverbTime", Json(4.0)}, {"reverbHiDamp", Json(116.0)}, {"reverbMix", Json(26.0)}, {"eqOn", Json(true)}, {"eqHighGain", Json(6.0)}, {"eqHighFreq", Json(6000.0)}, {"eqMix", Json(100.0)}}},
  };
  return rows;
}

// Pins the size of the list, a few fixed positions, and the header that all presets share.
TEST(FactoryFx, ListShapeAndLandmarks) {
  const auto& list = presets();
  // The size checks are ASSERTs because the loops below index by position: landmark 200 reads
  // list[199], which would be out of range in a shorter list.
  ASSERT_EQ(list.size(), 200u);
  ASSERT_EQ(factory_fx_rows().size(), 200u);
  struct Mark {
    // Counted from 1, as in the rows.
    std::size_t position;
    std::string_view name, category;
  };
  // Positions 1, 101 and 171 open the three passes that PassOrderAndCategoryCounts describes, and
  // 200 closes the last one. A preset inserted or removed in between shifts at least the later
  // landmarks, so the failure shows roughly where it happened.
  for (const Mark& m : {Mark{1, "Lush Long Hall", "Reverbs"}, Mark{101, "Studio Plate", "Reverbs"},
                        Mark{171, "Random Hall", "Reverbs"}, Mark{200, "Chorus Echo", "Delays"}}) {
    EXPECT_EQ(list[m.position - 1].name, m.name);
    EXPECT_EQ(list[m.position - 1].category, m.category);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The position is stored in the row and is also implied by its place in the table. The two
    // must agree, so index 0 holds position 1 and index 199 holds position 200.
    EXPECT_EQ(factory_fx_rows()[i].position, static_cast<int>(i + 1));
    EXPECT_EQ(list[i].format, "moravox-fxpreset");
    EXPECT_EQ(list[i].version, 1u);
  }
}

// Guards against builds that share state. Two builds must be equal, and changing one of them must
// not show up in a later build.
TEST(FactoryFx, TwoBuildsAreEqualAndIndependent) {
  auto a = factory_fx_presets();
  const auto b = factory_fx_presets();
  EXPECT_EQ(a, b);
  // Row 1 writes 7.5 for this field, so 99 is a real change. If the builder handed out shared
  // data, the third build below would carry 99 and the name "changed" and would differ from b.
  a[0].fx.reverbTime = 99.0f;
  a[0].name = "changed";
  EXPECT_EQ(factory_fx_presets(), b);
}

TEST(FactoryFx, EveryRowMatchesTheIndex) {
  const auto& list = presets();
  // Both tables are read with the same index below, so a length mismatch has to stop the test
  // here.
  ASSERT_EQ(std::size(kIndex), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const IndexRow& want = kIndex[i];
    const FxPreset& p = list[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(want.position, static_cast<int>(i + 1));
    EXPECT_EQ(p.name, want.name);
    EXPECT_EQ(p.category, want.category);
    EXPECT_EQ(p.mood, want.mood);
    auto units = units_on(p.fx);
    // The particle layer has no on-switch in kUnits, so its use is judged by the mix.
    // ParticleBlocks expects its switch to be on in every preset, which makes the switch useless
    // for telling the rows apart.
    if (p.particle.mix > 0.0f) units.emplace_back("particle");
    std::vector<std::string> want_units = split_words(want.units);
    // units_on reports in kUnits order with "particle" appended, while the index may list its
    // words in another order. Sorting both sides removes that difference: row 45, "vibrato eq",
    // becomes eq, vibrato on each side. A repeated or missing word still fails, because the lists
    // are compared whole.
    std::ranges::sort(units);
    std::ranges::sort(want_units);
    EXPECT_EQ(units, want_units);
  }
}

// Checks that the list is laid out in three passes, each going through its categories in one
// unbroken block apiece, and then counts categories and moods over the whole list.
TEST(FactoryFx, PassOrderAndCategoryCounts) {
  // The order of categories in the middle pass. Its 14 entries at 5 presets each fill positions
  // 101 to 170, which is 70 presets.
  const std::vector<std::string_view> cycle = {"Reverbs", "Spaces",  "Guitars",    "Vibrate", "Weird",
                                               "Delays",  "Chorus",  "Phaser",     "Distortion", "Lo-Fi",
                                               "Ambience", "Pitch",  "Tape",       "Texture"};
  using Runs = std::vector<std::pair<std::string_view, int>>;
  const struct {
    // Both ends are positions counted from 1 and both are included.
    std::size_t first, last;
    // Category and length of each block, in order. An empty list stands for the regular pass, five
    // of each category in cycle. The written-out lengths must add up to the span: 100 for the
    // first pass, and 5 + 5 + 6 + 5 + 5 + 4 = 30 for the last.
    Runs runs;
  } passes[] = {
      {1, 100, {{"Reverbs", 14}, {"Spaces", 12}, {"Guitars", 12}, {"Vibrate", 10}, {"Weird", 10}, {"Delays", 10},
                {"Chorus", 8}, {"Phaser", 8}, {"Distortion", 8}, {"Lo-Fi", 8}}},
      {101, 170, {}},
      {171, 200, {{"Reverbs", 5}, {"Spaces", 5}, {"Guitars", 6}, {"Vibrate", 5}, {"Weird", 5}, {"Delays", 4}}},
  };
  const auto& list = presets();
  for (const auto& pass : passes) {
    // Works on a copy, since the passes table is const and the regular pass is filled in here.
    Runs want = pass.runs;
    if (want.empty())
      for (std::string_view c : cycle) want.emplace_back(c, 5);
    Runs got;
    for (std::size_t pos = pass.first; pos <= pass.last; ++pos) {
      const std::string_view cat = list[pos - 1].category;
      // Run-length counting: a change of category opens a new run at 0, and the next line counts
      // the current preset into it. A category that comes back later in the same pass opens a
      // second run, so a misplaced preset fails even when the totals are right. With Reverbs,
      // Reverbs, Spaces the runs are Reverbs 2, Spaces 1.
      if (got.empty() || got.back().first != cat) got.emplace_back(cat, 0);
      ++got.back().second;
    }
    EXPECT_EQ(got, want) << "pass from " << pass.first;
  }
  // Sums of the three passes. Reverbs, for example, is 14 + 5 + 5 = 24, and Ambience appears in
  // the middle pass only, hence 5. These counts and the moods below each add up to 200.
  const std::map<std::string, int> totals = {
      {"Reverbs", 24}, {"Spaces", 22}, {"Guitars", 23}, {"Vibrate", 20},  {"Weird", 20}, {"Delays", 19}, {"Chorus", 13},
      {"Phaser", 13},  {"Distortion", 13}, {"Lo-Fi", 13}, {"Ambience", 5}, {"Pitch", 5}, {"Tape", 5},     {"Texture", 5}};
  const std::map<std::string, int> moods = {{"Warm", 42},   {"Bright", 37}, {"Dark", 28},      {"Evolving", 24},
                                            {"Spaces", 23}, {"Weird", 23},  {"Aggressive", 23}};
  std::map<std::string, int> got_totals, got_moods;
  for (const FxPreset& p : list) {
    // Indexing creates an entry for a category not seen before. A misspelled category or mood
    // therefore appears as an extra key and makes the map comparison fail.
    ++got_totals[p.category];
    ++got_moods[p.mood];
  }
  EXPECT_EQ(got_totals, totals);
  EXPECT_EQ(got_moods, moods);
}

// Checks both directions between units and fields: a unit that is on must have its required fields
// written, and a field that is written must belong to a unit that is on. It also counts how often
// the units are used.
TEST(FactoryFx, UnitCountsAndTheFieldsEachUnitSets) {
  struct UnitRule {
    std::string_view unit;
    // How many rows switch the unit on, whether alone or together with others.
    int rows;
    // Keys that a row using the unit has to write itself, even if the value happens to equal the
    // default.
    std::vector<std::string_view> always;
  };
  // Only fields common to all users of a unit are listed. The delay rule leaves out delayTime
  // because a row may set a synced division instead, which DelayRowsAndCountedFields checks. The
  // eq rule names only the switch and the mix, since rows differ in the bands they touch: row 167
  // sets just the high band, row 95 three bands.
  const std::vector<UnitRule> rules = {
      {"chorus", 25, {"chorusOn", "chorusMode", "chorusMix"}},
      {"flanger", 5, {"flangerOn", "flangerRate", "flangerDepth", "flangerFeedback", "flangerMix"}},
      {"phaser", 14, {"phaserOn", "phaserRate", "phaserDepth", "phaserStages", "phaserMix"}},
      {"dist", 21, {"distOn", "distDrive", "distCurve", "distMix"}},
      {"lofi", 24, {"lofiOn", "lofiBits", "lofiRate", "lofiTone", "lofiMix"}},
      {"wah", 3, {"wahOn", "wahMode", "wahCutoff", "wahQ", "wahMix"}},
      {"rotary", 9, {"rotaryOn", "rotaryMode", "rotarySpeed", "rotaryCrossover", "rotaryDepth", "rotaryInertia",
                     "rotarySpread", "rotaryMix"}},
      {"tremolo", 19, {"tremoloOn", "tremoloRate", "tremoloDepth", "tremoloMix"}},
      {"vibrato", 18, {"vibratoOn", "vibratoRate", "vibratoDepth", "vibratoMix"}},
      {"eq", 35, {"eqOn", "eqMix"}},
      {"delay", 37, {"delayOn", "delayFeedback", "delayTaps", "delayMix"}},
      {"bbd", 0, {}},
      {"reverb", 96, {"reverbOn", "reverbType", "reverbTime", "reverbMix"}},
      {"rig", 28, {"ampOn", "ampPedal", "ampModel", "ampCab", "ampDrive", "ampBass", "ampTreble", "ampMaster",
                   "ampSag", "ampSpeaker", "ampOut", "ampMix"}},
  };
  // Fields that belong to a unit but that no row may set.
  const std::set<std::string_view> never = {"delayMidiTempo", "delayPattern", "delayLeftCount", "delayRightCount",
                                            "delayPingPong",  "delayLeftDiv", "delayRightDiv",  "delayFirst",
                                            "reverbShimmerFat", "ampIrPath"};
  std::map<std::string, int> rows_per_unit;
  // Maps a number of effect units to the number of rows that use that many. The particle block is
  // not included, so row 49 counts as two.
  std::map<std::size_t, int> by_unit_count;
  const auto& rec = json::record_of<FxDto>();
  for (const FactoryFxRow& row : factory_fx_rows()) {
    SCOPED_TRACE(row.name);
    const auto keys = keys_of(row);
    // The set drops repeated keys, so a smaller size than the settings list means that one setting
    // would override another.
    EXPECT_EQ(keys.size(), row.settings.size()) << "a field set twice";
    const FxDto fx = factory_fx_settings(row);
    const auto on = units_on(fx);
    ++by_unit_count[on.size()];
    for (const std::string& u : on) ++rows_per_unit[u];
    for (const UnitRule& rule : rules) {
      // A rule applies only to rows that have the unit on; the others are covered by the check on
      // stray keys below.
      const bool uses = std::ranges::find(on, rule.unit) != on.end();
      if (!uses) continue;
      for (std::string_view k : rule.always) EXPECT_TRUE(keys.contains(std::string(k))) << "missing " << k;
    }
    for (const std::string& k : keys) {
      // A mistyped key such as "reverbtime" would still match the reverb prefix, so existence is
      // checked against the record and not through unit_of_key.
      EXPECT_TRUE(rec.index_of(k).has_value()) << "unknown key " << k;
      EXPECT_FALSE(never.contains(k)) << k;
      const std::string_view unit = unit_of_key(k);
      ASSERT_FALSE(unit.empty()) << "no unit field: " << k;  // order, drum box
      // Settings for a unit that is off would have no use in the row, so they are refused. The one
      // exception is "String Ensemble", which writes vibratoOn as false; the condition accepts
      // that key in that row and only while the value really is false.
      const bool allowed = std::ranges::find(on, unit) != on.end() ||
                           (row.name == "String Ensemble" && k == "vibratoOn" && !fx.vibratoOn);
      EXPECT_TRUE(allowed) << k << " set on a unit the row leaves off";
    }
  }
  // Indexing gives 0 for a unit no row used, which is what the bbd rule compares with.
  for (const UnitRule& rule : rules) EXPECT_EQ(rows_per_unit[std::string(rule.unit)], rule.rows) << rule.unit;
  // Ties in with the rules above: 84 + 98 + 18 = 200 rows, and 84 * 1 + 98 * 2 + 18 * 3 = 334, the
  // sum of the row counts in the rules. There is no entry for 0, so a row without an effect unit
  // fails here.
  EXPECT_EQ(by_unit_count, (std::map<std::size_t, int>{{1, 84}, {2, 98}, {3, 18}}));
  // Keeps the exception above honest: if the row stopped writing vibratoOn, this fails and the
  // special case can go.
  EXPECT_TRUE(keys_of(*row_named("String Ensemble")).contains("vibratoOn"));
}

// Compares every preset with a default record over all fields, which catches a builder that drops
// a setting, writes it to the wrong field or carries a value over from the row before.
TEST(FactoryFx, RowsWriteTheirValuesAndLeaveEverythingElseAtDefault) {
  const auto& rec = json::record_of<FxDto>();
  const FxDto fresh = default_fx();
  const auto& rows = factory_fx_rows();
  const auto& list = presets();
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const auto keys = keys_of(rows[i]);
    // Walks the record description and not a list of names, so a field added to FxDto is covered
    // without changing this test.
    for (std::size_t f = 0; f < rec.size(); ++f) {
      const std::string key(rec.key(f));
      // A field the row writes must hold the row's value, compared as floats. A field it leaves
      // out must equal the default, and since both sides then come from records, the strict
      // comparison is enough.
      if (const FxSetting* s = setting(rows[i], key)) {
        EXPECT_TRUE(same_value(value_of(*s), rec.field_value(f, list[i].fx))) << key;
      } else {
        EXPECT_TRUE(json::strict_equal(rec.field_value(f, fresh), rec.field_value(f, list[i].fx))) << key;
      }
    }
    // The order is compared with the default because no row can write it. The drum box and bbd
    // switches are checked against false outright: comparing with the default would not notice if
    // the default itself were switched on.
    EXPECT_EQ(list[i].fx.order, fresh.order);
    EXPECT_EQ(list[i].fx.ampIrPath, "");
    EXPECT_FALSE(list[i].fx.drumboxEnabled);
    EXPECT_FALSE(list[i].fx.bbdOn);
  }
}

// Checks rules that link fields to each other, the ranges of fields that hold whole numbers in a
// float, and how many rows use certain options.
TEST(FactoryFx, DelayRowsAndCountedFields) {
  int with_time = 0, synced = 0, panned = 0, pan_speed = 0, cascade = 0;
  for (const FactoryFxRow& row : factory_fx_rows()) {
    SCOPED_TRACE(row.name);
    const FxDto fx = factory_fx_settings(row);
    const auto keys = keys_of(row);
    const bool time = keys.contains("delayTime"), sync = keys.contains("delaySync");
    // A bool adds as 0 or 1, so these lines count the rows that write each key, whatever value
    // they give it.
    with_time += time;
    synced += sync;
    panned += keys.contains("delayPan");
    pan_speed += keys.contains("delayPanSpeed");
    if (fx.delayOn) {
      // With two bools, "not equal" means exactly one is set, so a delay row with neither also
      // fails. The totals below agree: 29 timed and 8 synced rows make the 37 delay rows of the
      // unit test.
      EXPECT_NE(time, sync) << "a delay row sets its time or its sync, never both";
    }
    // Sync and division come as a pair: a division without sync, or sync without a division,
    // fails.
    EXPECT_EQ(sync, keys.contains("delayDiv"));
    if (sync) {
      EXPECT_TRUE(fx.delaySync);
      // The division is a float that has to hold a whole number from 9 to 19. Row 61, the dotted
      // eighths, uses 11.
      EXPECT_EQ(fx.delayDiv, std::round(fx.delayDiv));
      EXPECT_GE(fx.delayDiv, 9.0f);
      EXPECT_LE(fx.delayDiv, 19.0f);
    }
    if (keys.contains("delayPanSpeed")) {
      // A pan speed needs a pan mode beside it. The reverse is not required: a row may set the
      // mode alone, as Slapback does.
      EXPECT_TRUE(keys.contains("delayPan"));
    }
    // True for a whole number between lo and hi, both included. NaN fails because it does not
    // equal itself, and 2.5 fails because it rounds to a different number.
    const auto whole_in = [](float v, float lo, float hi) { return v == std::round(v) && v >= lo && v <= hi; };
    if (keys.contains("delayTaps")) {
      EXPECT_TRUE(whole_in(fx.delayTaps, 1, 4)) << fx.delayTaps;
    }
    if (keys.contains("lofiBits")) {
      EXPECT_TRUE(whole_in(fx.lofiBits, 3, 13)) << fx.lofiBits;
    }
    if (keys.contains("phaserStages")) {
      // Stages must also be even, so 2, 4, 6, 8, 10 and 12 pass. Row 77 uses 6, whose remainder by
      // 2 is 0; 7 would leave 1 and fail.
      EXPECT_TRUE(whole_in(fx.phaserStages, 2, 12) && std::fmod(fx.phaserStages, 2.0f) == 0.0f) << fx.phaserStages;
    }
    for (std::string_view k : {"eqMix", "ampMix", "vibratoMix"}) {
      // Rows without the key are skipped. Where one of these three mixes is written it must be
      // fully wet; other units may blend, as the chorus in row 74 does at 62.
      if (const FxSetting* s = setting(row, k)) {
        EXPECT_EQ(s->number, 100.0f) << k;
      }
    }
    if (keys.contains("ampCascade")) {
      // The key may only be written to turn the option on, so the count is also the number of rows
      // that use it.
      EXPECT_TRUE(fx.ampCascade);
      ++cascade;
    }
    // The only flags the table writes besides the on-switches.
    for (const FxSetting& s : row.settings) {
      // The on-switches are recognised by their ending, which also covers vibratoOn written as
      // false. A new flag that does not end in "On" has to be added to the line below.
      if (s.kind == FxSetting::Kind::Flag && !s.key.ends_with("On")) {
        EXPECT_TRUE(s.key == "delaySync" || s.key == "ampCascade") << s.key;
      }
    }
  }
  EXPECT_EQ(with_time, 29);
  EXPECT_EQ(synced, 8);
  EXPECT_EQ(panned, 14);
  EXPECT_EQ(pan_speed, 13);
  EXPECT_EQ(cascade, 1);
  // Explains why 14 rows write a pan mode but only 13 a pan speed. Slapback sets the mode to
  // "off", so a speed would mean nothing there, and the test insists that it has none.
  const FactoryFxRow& slap = *row_named("Slapback");
  ASSERT_NE(setting(slap, "delayPan"), nullptr);
  // Dereferenced without a further test because the ASSERT above has already ended the test if the
  // setting were absent.
  EXPECT_EQ(setting(slap, "delayPan")->word, "off");
  EXPECT_EQ(setting(slap, "delayPanSpeed"), nullptr);
}

TEST(FactoryFx, WordCountsOfTheTextFields) {
  // Each group adds up to the number of rows using its unit. The reverb types give 23 + 20 + 20 +
  // 14 + 9 + 6 + 4 = 96, and the pedals, models and cabinets give 28 each. The delay pan is
  // different: only 14 of the 37 delay rows write it. A preset moved from one type to another
  // changes two numbers here.
  const std::map<std::string_view, std::map<std::string, int>> want = {
      {"reverbType", {{"room", 23}, {"plate", 20}, {"hall", 20}, {"shimmer", 14}, {"chamber", 9}, {"moorer", 6},
                      {"lx224", 4}}},
      {"chorusMode", {{"classic", 5}, {"junoii", 5}, {"ensemble", 4}, {"junoboth", 4}, {"solina", 4}, {"junoi", 3}}},
      {"delayPan", {{"bounce", 7}, {"pan", 6}, {"off", 1}}},
      {"rotaryMode", {{"cabinet", 5}, {"leslie122", 4}}},
      {"wahMode", {{"auto", 2}, {"manual", 1}}},
      {"ampPedal", {{"off", 16}, {"boost", 2}, {"bigmuff", 2}, {"octavefuzz", 2}, {"klon", 2}, {"tubescreamer", 1},
                    {"fuzzface", 1}, {"rat", 1}, {"metalzone", 1}}},
      {"ampModel", {{"bassman", 4}, {"blackface", 4}, {"plexi", 3}, {"jc120", 3}, {"ac30", 3}, {"tweed", 2},
                    {"jcm800", 2}, {"hotrod", 2}, {"modern", 2}, {"recto", 1}, {"5150", 1}, {"dumble", 1}}},
      {"ampCab", {{"combo112", 7}, {"greenback", 6}, {"v30", 6}, {"closed212", 4}, {"jc120", 3}, {"g12t75", 1},
                  {"bass810", 1}}},
  };
  // Filled from whatever word settings the rows contain and not from the keys expected above. A
  // row that starts writing another text field, or a misspelled word, adds an entry and fails the
  // comparison. The outer keys are views into the rows' settings, so they rely on that table
  // staying alive.
  std::map<std::string_view, std::map<std::string, int>> got;
  for (const FactoryFxRow& row : factory_fx_rows())
    for (const FxSetting& s : row.settings)
      if (s.kind == FxSetting::Kind::Word) ++got[s.key][std::string(s.word)];
  EXPECT_EQ(got, want);
}

// Limits the length and characters of names, keeps them unique, and holds each note to a single
// sentence of bounded length.
TEST(FactoryFx, NamesAndNotes) {
  std::set<std::string> folded;
  int em_dashes = 0;
  for (const FxPreset& p : presets()) {
    SCOPED_TRACE(p.name);
    // Both limits are reached: "Fuzz" has 4 characters and "Narrow Shimmer Vibrato" has 22.
    EXPECT_GE(p.name.size(), 4u);
    EXPECT_LE(p.name.size(), 22u);
    for (char c : p.name) {
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold for bytes outside ASCII. Besides letters and digits, the list needs the space, the
      // hyphen for "Lo-Fi Room" and the plus for "Juno I+II".
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '+') << c;
    }
    std::string low = p.name;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // insert reports false when the lowered name is already in the set, so "Fuzz" and "fuzz" would
    // clash. The set lives outside the loop because names are compared across the whole list.
    EXPECT_TRUE(folded.insert(low).second) << "name taken ignoring case";
    // Lengths are in bytes, not visible characters. In UTF-8 an em dash takes three, so a note
    // containing one measures longer than it looks.
    EXPECT_GE(p.note.size(), 51u);
    EXPECT_LE(p.note.size(), 200u);
    // One sentence: it ends with its only full stop, question or exclamation mark.
    EXPECT_TRUE(p.note.ends_with('.'));
    // Looks for a mark followed by a space, which is how a second sentence would begin. The
    // closing full stop has nothing after it and so does not match.
    for (std::string_view stop : {". ", "! ", "? "}) EXPECT_EQ(p.note.find(stop), std::string::npos) << p.note;
    // Counts notes that contain a dash, not the dashes: a note with two of them adds 1.
    if (p.note.find("\u2014") != std::string::npos) ++em_dashes;
  }
  EXPECT_EQ(em_dashes, 6);
}

// Compares each sample row twice: the settings as written in the table, and the values that ended
// up in the built preset. If only the second check fails, the table is right and the step that
// applies it is not.
TEST(FactoryFx, RowsGivenWholeMatchFieldByField) {
  const auto& list = presets();
  const auto& rows = factory_fx_rows();
  const auto& rec = json::record_of<FxDto>();
  for (const FullRow& want : full_rows()) {
    const FactoryFxRow& row = rows[static_cast<std::size_t>(want.position - 1)];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.note, want.note);
    // The loop indexes want.fields by i while walking the row's settings, so equal lengths have to
    // be certain first.
    ASSERT_EQ(row.settings.size(), want.fields.size());
    std::size_t i = 0;
    for (const FxSetting& s : row.settings) {
      // Pairs entries by place, so settings listed in a different order fail here even if their
      // values are the same.
      EXPECT_EQ(s.key, want.fields[i].first);
      EXPECT_TRUE(same_value(want.fields[i].second, value_of(s))) << s.key;
      const auto f = rec.index_of(want.fields[i].first);
      // Stops before the lookup result is dereferenced for a key the record does not know.
      ASSERT_TRUE(f.has_value());
      EXPECT_TRUE(same_value(want.fields[i].second, rec.field_value(*f, list[static_cast<std::size_t>(want.position - 1)].fx)));
      ++i;
    }
  }
}

// Five presets bring their own particle block and the rest must carry the default one. The values
// in the table are given in the order ParticleDto declares its members, so reordering that struct
// changes what they mean.
TEST(FactoryFx, ParticleBlocks) {
  const std::map<std::string, ParticleDto> own = {
      {"Granular Cloud", {true, 0.62f, 0.68f, 0.58f, 0.7f, 0.5f}},
      {"Shimmer Drizzle", {true, 0.44f, 0.18f, 0.82f, 0.56f, 0.62f}},
      {"Insect Swarm", {true, 0.7f, 0.06f, 0.95f, 0.85f, 0.7f}},
      {"Grain Wash", {true, 0.8f, 0.8f, 0.7f, 0.75f, 0.5f}},
      {"Shard Field", {true, 0.55f, 0.08f, 0.3f, 0.9f, 0.68f}},
  };
  // Ties the names to places in the list, counted from 1. It needs the same names as the table
  // above, because positions.at throws for a missing one.
  const std::map<std::string, int> positions = {
      {"Granular Cloud", 49}, {"Shimmer Drizzle", 50}, {"Insect Swarm", 123}, {"Grain Wash", 166}, {"Shard Field", 167}};
  int standard = 0;
  const auto& list = presets();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const FxPreset& p = list[i];
    SCOPED_TRACE(p.name);
    // Holds for the default block too, since presets without their own are compared with
    // ParticleDto{} below. The default must therefore have the layer switched on.
    EXPECT_TRUE(p.particle.on);
    // Chosen by name, so a renamed preset falls into the other branch and is compared with the
    // default block.
    if (auto it = own.find(p.name); it != own.end()) {
      EXPECT_EQ(p.particle, it->second);
      EXPECT_EQ(static_cast<int>(i + 1), positions.at(p.name));
    } else {
      EXPECT_EQ(p.particle, ParticleDto{});
      ++standard;
    }
  }
  // 200 presets less the 5 in the table. This also shows that all five names were found: if one
  // matched nothing, the count would be 196.
  EXPECT_EQ(standard, 195);
}

}  // namespace
}  // namespace moravox
