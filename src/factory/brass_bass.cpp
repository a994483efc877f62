// The brass and bass rows. A brass row's kind word picks its effect, its mood and its
// articulation; its detune, when above 0, splits the wave into a pair that far apart in cents.
// A bass row's voicing is one oscillator, a detuned pair or the wave with its octave below.
#include "factory/brass_bass.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "factory/recipe_rows.hpp"

namespace moravox {
namespace {

using recipe_rows::Envelope;

constexpr std::string_view kBrassWave = "wt:494";  // the SQ-80's BRASS
constexpr std::string_view kBassWave = "wt:459";   // the ESQ-1's BASS
constexpr std::string_view kBass2Wave = "wt:479";  // and its band-limited BASS 2

// The words here affect the sound: apply_closing_passes searches name and description together
// when it picks a chorus mode. "string", "ensemble", "solina" or "juno" added to this shared text
// would steer every brass row that has a chorus, not just one.
constexpr std::string_view kBrassDescription =
    "The SQ-80's own BRASS wave through the filter's envelope \u2014 the swell of a player blowing. The section "
    "detunes a pair, the stab is instant, the fall scoops the pitch down.";
constexpr std::string_view kBassDescription =
    "The ESQ-1's own BASS wave (or its band-limited BASS 2), mono with a little glide, through the ladder filter "
    "\u2014 the round, punchy or growling low end the ROM was built for.";

// Rows fill these fields by position, so the order must match the table's columns. Two
// neighbouring floats swapped still compile and only change the sound.
struct BrassRow {
  // kind is matched as plain text in build_sq80_brass. "stab" and "swell" match no branch there
  // and keep the defaults, no effect and a "Bright" mood; a misspelt word would do the same
  // without an error.
  std::string_view name, kind, reverb;
  Envelope amp;
  float cutoff, reso, env_amount, vibrato, detune, reverb_mix;
};

// clang-format off
constexpr std::array kBrassRows = {
  //        name              kind        reverb   envelope                   cutoff reso env  vibrato detune mix
  BrassRow{"Brass Section",  "section",  "hall",  {0.14f, 0.6f, 0.7f, 0.4f},    82,   8,  16,  0.04f,  9,    30},
  BrassRow{"Brass Stab",     "stab",     "room",  {0.002f, 0.3f, 0.42f, 0.3f},  96,   8,  22,  0,      0,    16},
  BrassRow{"Brass Swell",    "swell",    "hall",  {0.45f, 1, 0.6f, 0.6f},       70,   7,  26,  0.03f,  0,    34},
  BrassRow{"Muted Brass",    "muted",    "room",  {0.02f, 0.4f, 0.5f, 0.3f},    60,   5,  14,  0.06f,  0,    14},
  BrassRow{"French Horn",    "horn",     "hall",  {0.16f, 0.8f, 0.65f, 0.5f},   74,   7,  18,  0.05f,  7,    30},
  BrassRow{"Synth Brass",    "synth",    "plate", {0.01f, 0.35f, 0.55f, 0.35f}, 104,  12, 22,  0,      12,   22},
  BrassRow{"Brass Ensemble", "ensemble", "hall",  {0.18f, 0.7f, 0.7f, 0.5f},    88,   8,  18,  0.04f,  14,   32},
  BrassRow{"Brass Lead",     "lead",     "room",  {0.005f, 0.4f, 0.5f, 0.3f},   100,  10, 24,  0,      0,    14},
  BrassRow{"Brass Organ",    "organ",    "room",  {0.1f, 0.5f, 0.7f, 0.4f},     82,   8,  16,  0,      8,    18},
  BrassRow{"Brass Fall",     "fall",     "room",  {0.01f, 0.6f, 0.4f, 0.3f},    90,   9,  22,  0,      0,    14},
};
// clang-format on

struct BassRow {
  // Only "sub" and "pair" are tested for voicing; "single", like any other word, ends in the
  // one-oscillator branch.
  std::string_view name, source, voicing;
  Envelope amp;
  float cutoff, reso, env_amount, analog;
};

// clang-format off
constexpr std::array kBassRows = {
  //       name            source      voicing   envelope                      cutoff reso env analog
  BassRow{"Sub Bass",     kBassWave,  "single", {0.003f, 0.3f, 0.6f, 0.3f},    60,    4,   10, 0},
  BassRow{"Round Bass",   kBassWave,  "single", {0.004f, 0.35f, 0.65f, 0.35f}, 66,    6,   14, 0.1f},
  BassRow{"Deep Bass",    kBassWave,  "single", {0.005f, 0.4f, 0.7f, 0.4f},    54,    5,   12, 0},
  BassRow{"Punch Bass",   kBassWave,  "single", {0.002f, 0.2f, 0.4f, 0.25f},   72,    8,   20, 0.2f},
  BassRow{"Acid Bass",    kBassWave,  "single", {0.002f, 0.22f, 0.3f, 0.2f},   80,    18,  26, 0.3f},
  BassRow{"Reese Bass",   kBassWave,  "pair",   {0.01f, 0.4f, 0.6f, 0.35f},    70,    8,   18, 0.25f},
  BassRow{"Dirty Bass",   kBassWave,  "single", {0.003f, 0.3f, 0.5f, 0.3f},    76,    10,  22, 0.45f},
  BassRow{"Octave Bass",  kBassWave,  "sub",    {0.004f, 0.35f, 0.62f, 0.35f}, 62,    6,   14, 0.15f},
  BassRow{"Pluck Bass",   kBassWave,  "single", {0.001f, 0.15f, 0, 0.2f},      68,    7,   24, 0.2f},
  BassRow{"Growl Bass",   kBassWave,  "pair",   {0.005f, 0.35f, 0.5f, 0.3f},   74,    14,  24, 0.5f},
  BassRow{"Bass2 Sub",    kBass2Wave, "single", {0.003f, 0.32f, 0.62f, 0.32f}, 58,    4,   10, 0},
  BassRow{"Bass2 Punch",  kBass2Wave, "single", {0.002f, 0.2f, 0.4f, 0.25f},   70,    8,   20, 0.2f},
  BassRow{"Bass2 Acid",   kBass2Wave, "single", {0.002f, 0.22f, 0.3f, 0.2f},   82,    17,  26, 0.3f},
  BassRow{"Bass2 Reese",  kBass2Wave, "pair",   {0.01f, 0.4f, 0.6f, 0.35f},    72,    8,   18, 0.25f},
  BassRow{"Bass2 Dirty",  kBass2Wave, "single", {0.003f, 0.3f, 0.5f, 0.3f},    78,    10,  22, 0.45f},
  BassRow{"Bass2 Pluck",  kBass2Wave, "single", {0.001f, 0.15f, 0, 0.2f},      66,    7,   24, 0.2f},
  BassRow{"Bass2 Octave", kBass2Wave, "sub",    {0.004f, 0.35f, 0.62f, 0.35f}, 64,    6,   14, 0.15f},
  BassRow{"Bass2 Growl",  kBass2Wave, "pair",   {0.005f, 0.35f, 0.5f, 0.3f},   76,    14,  24, 0.5f},
  BassRow{"Bass2 Round",  kBass2Wave, "single", {0.004f, 0.35f, 0.65f, 0.35f}, 68,    6,   14, 0.1f},
  BassRow{"Bass2 Deep",   kBass2Wave, "single", {0.005f, 0.4f, 0.7f, 0.4f},    56,    5,   12, 0},
};
// clang-format on

// The fixed values every brass and bass record shares.
Recipe rom_wave_recipe(const Envelope& amp) {
  Recipe r;
  // Only a starting value: for entries whose effect is a chorus, apply_closing_passes overwrites
  // it.
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.arp_mode = "up";
  r.arp_division = 9;
  r.arp_octaves = 1;
  r.voices = 8;
  r.delay_taps = 1;
  r.afilter_cutoff = 100;
  r.base_level = 64;
  r.amp_attack = amp.attack;
  r.amp_decay = amp.decay;
  // The two pluck basses carry 0 here, so a held note dies away once its decay is over.
  r.amp_sustain = amp.sustain;
  r.amp_release = amp.release;
  return r;
}

// Compares one list with its published size and ends the process on a mismatch. The total checked
// in build_catalogue_phases can't replace this: 9 brass rows and 21 basses still add up to 30, yet
// every bass would move up one position.
void check_count(std::string_view list, std::size_t actual, std::size_t expected) {
  if (actual == expected) return;
  const std::string message = "moravox: the " + std::string(list) + " list must hold " + std::to_string(expected) +
                              " records, not " + std::to_string(actual) + "\n";
  std::fputs(message.c_str(), stderr);
  // No exception is thrown, so a caller can't catch this and carry on with a wrong list; the
  // message has to be written before it.
  std::abort();
}

}  // namespace

// Each row starts from rom_wave_recipe, gets its oscillators and the shared brass values, and then
// the extras of its kind. The table's order is kept and sets the catalogue positions: with the
// basses filling the last twenty of 2000-2379, the brass takes 2350-2359.
std::vector<InstrumentDef> build_sq80_brass() {
  std::vector<InstrumentDef> out;
  out.reserve(kBrassRows.size());
  for (const BrassRow& row : kBrassRows) {
    Recipe r = rom_wave_recipe(row.amp);
    if (row.detune > 0) {
      // The row's detune is the whole distance, half to each side: 9 gives -4.5 and +4.5, so the
      // pair stays centred on the played note. The second slot is quieter, 0.85 times the first.
      r.oscs = {plain_slot(kBrassWave, 0, -row.detune / 2, 0.9f), plain_slot(kBrassWave, 0, row.detune / 2, 0.765f)};
    } else {
      r.oscs = {plain_slot(kBrassWave, 0, 0, 0.9f)};
    }
    r.dfilter_kind = "lpStn12";
    r.reverb_type = row.reverb;
    // Just under the 2.5 from which apply_closing_passes counts a hall as long and turns every
    // third one into "moorer". Reaching 2.5 would add the hall rows to that count and shift the
    // turn for later entries too.
    r.reverb_time = 2.4f;
    r.reverb_mix = row.reverb_mix;
    r.velocity_amount = 66;
    r.analog_amount = 0.3f;
    r.cutoff = row.cutoff;
    r.reso = row.reso;
    r.filter_env_amount = row.env_amount;
    r.vibrato_depth = row.vibrato;

    std::string_view mood = "Bright";
    const std::string_view kind = row.kind;
    // Writes into r by reference, so it may only be called before r is moved into the list below.
    // What the three numbers mean depends on the effect kind.
    auto effect = [&r](RecipeFxKind k, float a, float b, float c) {
      r.fx_kind = k;
      r.fx_a = a;
      r.fx_b = b;
      r.fx_c = c;
    };
    if (kind == "section") {
      effect(RecipeFxKind::Chorus, 0.5f, 40, 35);
    } else if (kind == "synth") {
      effect(RecipeFxKind::Chorus, 0.7f, 50, 40);
    } else if (kind == "ensemble") {
      effect(RecipeFxKind::Chorus, 0.4f, 46, 38);
    } else if (kind == "organ") {
      // The name "Brass Organ" contains "organ", so the word search in apply_closing_passes
      // replaces the shared "cabinet" with "leslie122".
      effect(RecipeFxKind::Rotary, 64, 70, 55);
    } else if (kind == "lead") {
      effect(RecipeFxKind::Distortion, 40, 45, 0);  // a distortion reads no third number
      r.mono = true;
      r.glide = 0.04f;
    } else if (kind == "fall") {
      // With sustain 0 the bend is temporary: the pitch dips quickly by the amount and returns to
      // the played note during the decay.
      r.pitch_env = RecipePitchEnv{.amount = -7, .attack = 0.03f, .decay = 0.5f, .sustain = 0};
      mood = "Dark";
    } else if (kind == "muted" || kind == "horn") {
      mood = "Dark";
    }
    // The name is more than a label: lfo_onset_hash turns it into the choice and length of a slow
    // LFO start, so renaming a row can change its sound.
    out.push_back({.recipe = std::move(r), .name = row.name, .category = "Brass/SQ-80", .mood = mood,
                   .description = kBrassDescription});
  }
  // Adding or removing a row also means changing kSq80BrassCount and the catalogue's total, and it
  // shifts every later entry.
  check_count("SQ-80 brass", out.size(), kSq80BrassCount);
  return out;
}

// Same walk as the brass, but a row chooses only wave, voicing, envelope, filter numbers and
// analog amount; mono, glide, reverb and mood are the same for all twenty.
std::vector<InstrumentDef> build_esq1_bass() {
  std::vector<InstrumentDef> out;
  out.reserve(kBassRows.size());
  for (const BassRow& row : kBassRows) {
    Recipe r = rom_wave_recipe(row.amp);
    if (row.voicing == "sub") {
      // The octave below plays at half the level of the main oscillator, 0.45 against 0.9.
      r.oscs = {plain_slot(row.source, 0, 0, 0.9f), plain_slot(row.source, -1, 0, 0.45f)};
    } else if (row.voicing == "pair") {
      // Unlike the brass, the width isn't in the table: every pair is 10 cents wide, -5 and +5.
      r.oscs = {plain_slot(row.source, 0, -5, 0.9f), plain_slot(row.source, 0, 5, 0.765f)};
    } else {
      r.oscs = {plain_slot(row.source, 0, 0, 0.92f)};
    }
    // Spread 0, not absent: the low end stays in the middle.
    r.stereo_spread = 0.0f;
    r.dfilter_kind = "lpLdr24";
    // Not a hall, so the "moorer" replacement in the closing passes leaves the basses alone.
    r.reverb_type = "room";
    r.reverb_time = 0.8f;
    r.reverb_mix = 8;
    r.velocity_amount = 60;
    r.mono = true;
    r.glide = 0.05f;
    r.cutoff = row.cutoff;
    r.reso = row.reso;
    r.filter_env_amount = row.env_amount;
    r.analog_amount = row.analog;
    out.push_back({.recipe = std::move(r), .name = row.name, .category = "Bass/ESQ-1", .mood = "Dark",
                   .description = kBassDescription});
  }
  check_count("ESQ-1 bass", out.size(), kEsq1BassCount);
  return out;
}

}  // namespace moravox
