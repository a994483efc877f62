// The 28 sound effects as four tables, one row per kind in kind order: A the sources, B the
// envelopes and voicing, C the filter and modulation, D the effects and level. A number
// that grows with the amount is written {base, slope} and is base + slope × a.
#include "factory/sound_effects.hpp"

#include <optional>
#include <string>

namespace moravox {

// Row k must describe the kind whose enum value is k, because build_gfx_family picks a row by kind
// number alone; swapping two rows would swap names and moods without a compile error. The texts
// stay fixed while the recipe's numbers move with the amount: Blaster's three octaves are its
// pitch amount at a = 1 (20 + 16 = 36), against 28 at a = 0.5.
const std::array<SoundEffectText, kSoundEffectKinds> SOUND_EFFECT_TEXTS = {{
    {"Explosion", "Dark", "A sub boom that drops in pitch under a brown-noise blast and a white-noise crack, driven and in a hall. Low keys are bigger."},
    {"Distant Blast", "Dark", "An explosion heard from far off: no crack, just the low thud and a long hall."},
    {"Gunshot", "Bright", "A white-noise crack on a 0.1 s envelope over a pitch-dropping body, driven, in a small room."},
    {"Shotgun", "Dark", "A wider, longer blast than the gunshot: pink and white noise, a heavy body, a short hall."},
    {"Machine Gun", "Bright", "Hold the key to fire: the tremolo chops a noise burst into rounds."},
    {"Blaster", "Bright", "The classic pew: a pulse that starts three octaves up and falls in a fifth of a second."},
    {"Laser Beam", "Cold", "A held beam: ring-modulated buzz with a fast warble and a flanger."},
    {"Ray Gun", "Bright", "A sci-fi warble — a triangle LFO swinging the pitch while it sinks an octave."},
    {"Riser", "Evolving", "Tension: noise and a super saw climbing two octaves while the filter opens."},
    {"Downlifter", "Dark", "The reverse of the riser: it starts bright and falls, darkening, into the next scene."},
    {"Falling Whistle", "Cold", "A bomb dropping: a high whistle sliding down for two seconds."},
    {"Cartoon Fall", "Bright", "Something falls off a cliff: a pulse sliding down three octaves with a wobble."},
    {"Jump", "Bright", "A platform-game jump: a short pulse that leaps up an octave."},
    {"Coin", "Bright", "A pick-up: a bright pulse that jumps up an octave and rings out with a short echo."},
    {"Power Up", "Bright", "A rising trill: up two octaves, the square LFO flicking the pitch as it goes."},
    {"Power Down", "Dark", "A machine winding down: the pitch falls two octaves as the filter closes."},
    {"Hit", "Dark", "Taking damage: a noise slap and a buzz that drops."},
    {"Punch", "Dark", "A body blow: a sine thump that drops an octave in 60 ms, with a brown-noise slap."},
    {"Siren", "Cold", "A police siren: a slow triangle LFO swinging the pitch up and down."},
    {"Alarm", "Cold", "A two-tone alarm: a square LFO flipping between two pitches."},
    {"Teleport", "Evolving", "Rising, shimmering, gone: a three-octave sweep with a fast warble into a shimmer."},
    {"Zap", "Cold", "Electricity: ring-modulated buzz jumping at random through sample-and-hold."},
    {"Engine", "Dark", "A motor: low saw and brown noise chopped by a fast tremolo. Higher keys rev it."},
    {"Clang", "Cold", "Metal on metal: a ring-modulated strike still ringing in a plate."},
    {"Glass", "Cold", "Breaking glass: a shower of bright noise and inharmonic ringing."},
    {"Whoosh", "Cold", "Something passing fast: band-passed noise swelling and falling while it pans."},
    {"Thunder", "Dark", "A long rumble: brown noise that rolls, through a slow tremolo, into a big hall."},
    {"Bubble", "Bright", "A bubble popping: a sine that leaps up in 50 ms."},
}};

namespace {

// base + slope × a, in single precision, the product first.
struct Lin {
  // A plain number leaves the slope at 0, so the amount has no effect on it. A negative slope
  // deepens a fall: Downlifter's pitch {-12, -12} gives -12 at a = 0, -18 at 0.5 and -24 at 1.
  float base = 0.0f;
  float slope = 0.0f;
  constexpr Lin() = default;
  // Implicit so that a table cell can be a bare constant next to {base, slope} pairs; an explicit
  // constructor would stop cells such as 0 or 0.06f from compiling.
  constexpr Lin(float b) : base(b) {}  // NOLINT: a constant reads as itself
  constexpr Lin(float b, float s) : base(b), slope(s) {}
  // Does no clamping of its own. build_sound_effect_recipe limits a to 0..1 first, which keeps the
  // result between base and base + slope.
  float at(float a) const { return base + slope * a; }
};

// Table A. A slot's position is 1 or 2, except Riser's super saw in position 4.
struct Source {
  // Counts from 1 and also sets the length of the recipe's oscillator list: position 4 makes the
  // list four slots long, and slots that no source fills stay default-built.
  int position = 0;  // 0: no slot
  std::string_view wave;
  int octave = 0;
  float tune = 0.0f;
  float level = 0.0f;
  float width = 64.0f;
  // Selects super_slot instead of plain_slot in slot_of. Riser's second source is the one that
  // sets it.
  bool super = false;
};
struct NoiseUse {
  std::string_view kind;  // empty: unused
  float level = 0.0f;
};
struct Sources {
  // When both are used, osc2 needs the higher position: the builder resizes the list to the
  // position and writes its last slot, so a lower or equal one would overwrite or cut off osc1.
  Source osc1, osc2;
  NoiseUse noise1, noise2;
  // decay1 goes with noise1 and decay2 with noise2. Both are copied into the recipe even where the
  // noise itself is unused.
  Lin decay1, decay2;
};

// The arguments skip the tune, which sits between octave and level in Source; it starts at 0 and
// the width at 64. Rows that need other values wrap the result in tuned() or wide().
Source s1(std::string_view wave, int octave, float level) { return {1, wave, octave, 0, level}; }
Source s2(std::string_view wave, int octave, float level) { return {2, wave, octave, 0, level}; }
// Changes its own copy, so it can wrap a temporary inside a table row: tuned(s2("saw", 0, 0.4f),
// 8) is slot 2 with tune 8 and everything else as s2 made it.
Source tuned(Source s, float tune) {
  s.tune = tune;
  return s;
}
Source wide(Source s, float width) {
  s.width = width;
  return s;
}
// Position 0 makes the builder skip the source, so a row with kNone as its second source ends up
// with a one-slot oscillator list.
constexpr Source kNone{};
// The empty kind becomes std::nullopt in noise_of, so the recipe carries no noise in that place.
constexpr NoiseUse kQuiet{};

// clang-format off
const std::array<Sources, kSoundEffectKinds>& table_a() {
  // Built on the first call, because s1, s2, tuned and wide are not constexpr. As a function-local
  // static it is initialized once even under concurrent first calls, and it is ready for a caller
  // that runs during static initialization. Rows count by position and their labels are not
  // checked: an extra row fails to compile, but a forgotten one shifts the kinds after it and
  // leaves a default row, without oscillators, at the end.
  static const std::array<Sources, kSoundEffectKinds> t = {{
    /* Explosion */       {s1("sine", -2, 0.55f), s2("triangle", -1, 0.25f), {"brown", 0.95f}, {"white", 0.5f}, {1.2f, 1.8f}, {0.15f, 0.25f}},
    /* Distant Blast */   {s1("sine", -2, 0.7f), kNone, {"brown", 1}, kQuiet, {2, 1.5f}, 0},
    /* Gunshot */         {s1("square", 0, 0.4f), s2("sine", -1, 0.4f), {"white", 0.9f}, {"pink", 0.6f}, {0.06f, 0.08f}, {0.2f, 0.25f}},
    /* Shotgun */         {s1("sine", -1, 0.6f), s2("square", -1, 0.3f), {"pink", 1}, {"white", 0.7f}, {0.4f, 0.4f}, {0.12f, 0.13f}},
    /* Machine Gun */     {s1("square", 0, 0.4f), s2("sine", -1, 0.4f), {"white", 0.9f}, {"pink", 0.5f}, 0, 0},
    /* Blaster */         {s1("square", 1, 0.6f), tuned(s2("saw", 0, 0.4f), 8), kQuiet, kQuiet, 0, 0},
    /* Laser Beam */      {s1("saw", 1, 0.6f), tuned(s2("square", 0, 0.4f), 14), kQuiet, kQuiet, 0, 0},
    /* Ray Gun */         {s1("sine", 1, 0.6f), s2("square", 0, 0.3f), kQuiet, kQuiet, 0, 0},
    /* Riser */           {s1("saw", 0, 0.4f), {4, "saw", 0, 0, 0.8f, 64, true}, {"white", 0.5f}, kQuiet, 0, 0},
    /* Downlifter */      {s1("saw", 0, 0.5f), tuned(s2("square", 0, 0.4f), 9), {"white", 0.7f}, kQuiet, 0, 0},
    /* Falling Whistle */ {s1("sine", 2, 0.8f), tuned(s2("triangle", 2, 0.3f), 6), {"white", 0.15f}, kQuiet, 0, 0},
    /* Cartoon Fall */    {s1("square", 1, 0.6f), s2("triangle", 0, 0.4f), kQuiet, kQuiet, 0, 0},
    /* Jump */            {wide(s1("square", 0, 0.7f), 40), kNone, kQuiet, kQuiet, 0, 0},
    /* Coin */            {wide(s1("square", 1, 0.6f), 32), s2("triangle", 1, 0.3f), kQuiet, kQuiet, 0, 0},
    /* Power Up */        {s1("square", 0, 0.5f), s2("triangle", 1, 0.4f), kQuiet, kQuiet, 0, 0},
    /* Power Down */      {s1("square", 0, 0.5f), tuned(s2("saw", 0, 0.4f), 7), kQuiet, kQuiet, 0, 0},
    /* Hit */             {s1("square", -1, 0.6f), s2("saw", 0, 0.3f), {"white", 0.6f}, kQuiet, 0.06f, 0},
    /* Punch */           {s1("sine", -1, 0.8f), kNone, {"brown", 0.7f}, {"white", 0.3f}, 0.08f, 0.02f},
    /* Siren */           {s1("saw", 0, 0.5f), tuned(s2("square", 0, 0.4f), 6), kQuiet, kQuiet, 0, 0},
    /* Alarm */           {s1("square", 0, 0.7f), kNone, kQuiet, kQuiet, 0, 0},
    /* Teleport */        {s1("saw", 0, 0.5f), s2("sine", 1, 0.4f), kQuiet, kQuiet, 0, 0},
    /* Zap */             {s1("square", 0, 0.6f), s2("saw", 1, 0.3f), {"white", 0.5f}, kQuiet, 0.2f, 0},
    /* Engine */          {s1("saw", -2, 0.6f), tuned(s2("square", -1, 0.4f), 12), {"brown", 0.6f}, kQuiet, 0, 0},
    /* Clang */           {s1("square", 0, 0.6f), s2("sine", 3, 0.25f), {"white", 0.3f}, kQuiet, 0.03f, 0},
    /* Glass */           {s1("triangle", 3, 0.5f), tuned(s2("sine", 2, 0.4f), 30), {"white", 0.6f}, {"blue", 0.4f}, {0.2f, 0.3f}, 0.1f},
    /* Whoosh */          {s1("saw", 0, 0.15f), kNone, {"pink", 0.9f}, {"white", 0.4f}, 0, 0},
    /* Thunder */         {s1("sine", -2, 0.3f), kNone, {"brown", 1}, {"pink", 0.5f}, 0, 1},
    /* Bubble */          {s1("sine", 1, 0.8f), kNone, kQuiet, kQuiet, 0, 0},
  }};
  return t;
}

// Table B: the amplitude envelope, the pitch envelope (amount, attack, decay, sustain) and
// the mono flag. Attack 0.001 with sustain 0 is a drop; sustain 1 is a sweep that stays.
struct Envelope4 {
  // The same four fields are read in two ways. For the amplitude they are attack, decay, sustain,
  // release; for the pitch they are amount, attack, decay, sustain. So b is a decay in one and an
  // attack in the other, and values cannot be copied across field by field.
  Lin a, b, c, d;
};
struct Voicing {
  Envelope4 amp;
  // Empty for kinds whose pitch has no envelope; the builder then leaves the recipe's pitch_env as
  // Recipe sets it. Filled cells name Envelope4 because an optional cannot be built from four bare
  // values.
  std::optional<Envelope4> pitch;
  bool mono = false;
};
constexpr bool kMono = true;
constexpr bool kPoly = false;

const std::array<Voicing, kSoundEffectKinds>& table_b() {
  // The seven kinds with a non-zero amp sustain (Machine Gun, Laser Beam, Riser, Falling Whistle,
  // Siren, Alarm, Engine) hold while the key is down, and those seven are mono; the others have
  // sustain 0 and die away by themselves. Riser's amp attack and pitch attack are both {3, 3}, 4.5
  // at a = 0.5, so loudness and pitch reach their top together; change them as a pair. Gunshot
  // shows a drop: at a = 0.5 its pitch amount is 30 and its decay 0.05.
  static const std::array<Voicing, kSoundEffectKinds> t = {{
    /* Explosion */       {{0.001f, {1.5f, 2}, 0, {1, 1.5f}}, Envelope4{{12, 12}, 0.001f, {0.3f, 0.5f}, 0}, kPoly},
    /* Distant Blast */   {{{0.005f, 0.025f}, {2.5f, 1.5f}, 0, 2}, Envelope4{{7, 5}, 0.001f, 0.6f, 0}, kPoly},
    /* Gunshot */         {{0.001f, {0.25f, 0.25f}, 0, {0.25f, 0.35f}}, Envelope4{{24, 12}, 0.001f, {0.03f, 0.04f}, 0}, kPoly},
    /* Shotgun */         {{0.001f, {0.5f, 0.4f}, 0, 0.8f}, Envelope4{24, 0.001f, {0.08f, 0.06f}, 0}, kPoly},
    /* Machine Gun */     {{0.001f, 0.1f, 1, 0.25f}, std::nullopt, kMono},
    /* Blaster */         {{0.001f, {0.15f, 0.15f}, 0, 0.1f}, Envelope4{{20, 16}, 0.001f, {0.12f, 0.13f}, 0}, kPoly},
    /* Laser Beam */      {{0.02f, 0.1f, 0.9f, 0.3f}, std::nullopt, kMono},
    /* Ray Gun */         {{0.001f, {0.5f, 0.4f}, 0, 0.15f}, Envelope4{-12, {0.4f, 0.4f}, 1, 1}, kPoly},
    /* Riser */           {{{3, 3}, 1, 0.9f, 1.5f}, Envelope4{{12, 12}, {3, 3}, 1, 1}, kMono},
    /* Downlifter */      {{0.005f, {2.5f, 2}, 0, 1}, Envelope4{{-12, -12}, {2, 2}, 1, 1}, kMono},
    /* Falling Whistle */ {{0.2f, 0.1f, 1, 0.3f}, Envelope4{{-12, -12}, {1.5f, 1.5f}, 1, 1}, kMono},
    /* Cartoon Fall */    {{0.001f, {0.7f, 0.6f}, 0, 0.1f}, Envelope4{{-24, -12}, {0.6f, 0.6f}, 1, 1}, kMono},
    /* Jump */            {{0.001f, {0.15f, 0.15f}, 0, 0.05f}, Envelope4{12, {0.08f, 0.08f}, 1, 1}, kMono},
    /* Coin */            {{0.001f, {0.3f, 0.3f}, 0, 0.2f}, Envelope4{12, 0.06f, 1, 1}, kPoly},
    /* Power Up */        {{0.001f, {0.8f, 0.6f}, 0, 0.2f}, Envelope4{{12, 12}, {0.6f, 0.6f}, 1, 1}, kMono},
    /* Power Down */      {{0.001f, {1, 0.6f}, 0, 0.2f}, Envelope4{{-12, -12}, {0.8f, 0.6f}, 1, 1}, kMono},
    /* Hit */             {{0.001f, {0.2f, 0.15f}, 0, 0.08f}, Envelope4{-12, {0.1f, 0.1f}, 1, 1}, kPoly},
    /* Punch */           {{0.001f, {0.18f, 0.12f}, 0, 0.15f}, Envelope4{12, 0.001f, {0.05f, 0.03f}, 0}, kPoly},
    /* Siren */           {{0.1f, 0.1f, 1, 0.6f}, std::nullopt, kMono},
    /* Alarm */           {{0.005f, 0.1f, 1, 0.1f}, std::nullopt, kMono},
    /* Teleport */        {{0.01f, {0.8f, 0.5f}, 0, 1.2f}, Envelope4{{24, 12}, {0.5f, 0.4f}, 1, 1}, kPoly},
    /* Zap */             {{0.001f, {0.25f, 0.25f}, 0, 0.1f}, std::nullopt, kPoly},
    /* Engine */          {{0.2f, 0.2f, 1, 0.6f}, std::nullopt, kMono},
    /* Clang */           {{0.001f, {0.5f, 0.5f}, 0, 0.9f}, std::nullopt, kMono},
    /* Glass */           {{0.001f, 0.6f, 0, 0.6f}, std::nullopt, kPoly},
    /* Whoosh */          {{{0.15f, 0.25f}, {0.4f, 0.4f}, 0, 0.3f}, std::nullopt, kPoly},
    /* Thunder */         {{0.02f, {3, 2}, 0, 3}, std::nullopt, kPoly},
    /* Bubble */          {{0.001f, 0.12f, 0, 0.05f}, Envelope4{{12, 12}, {0.03f, 0.05f}, 1, 1}, kPoly},
  }};
  return t;
}

// Table C: the digital filter (kind, cutoff, resonance, envelope amount), the ring amount and
// LFO 1 on the pitch (wave, rate, amount).
struct Vibrato {
  std::string_view wave;
  // Either may grow with the amount: Zap at a = 0.5 gets rate 30 + 30 × 0.5 = 45 and amount 8 + 6
  // × 0.5 = 11.
  Lin rate, amount;
};
struct Tone {
  std::string_view filter;
  Lin cutoff;
  // A plain float, so unlike the cutoff and envelope amount around it, the resonance is the same
  // at every size.
  float reso;
  Lin env_amount;
  // Stands before the vibrato, so a row that wants a vibrato without ring modulation still has to
  // write 0 here.
  float ring = 0.0f;
  std::optional<Vibrato> vibrato{};
};

const std::array<Tone, kSoundEffectKinds>& table_c() {
  // Explosion at a = 0.5 gets cutoff 36 + 14 × 0.5 = 43 and envelope amount 55 + 20 × 0.5 = 65. A
  // row may be constant throughout: Jump's filter does not react to the amount, which there works
  // through table B alone.
  static const std::array<Tone, kSoundEffectKinds> t = {{
    /* Explosion */       {"lpLdr24", {36, 14}, 8, {55, 20}},
    /* Distant Blast */   {"lpLdr24", {28, 8}, 6, {35, 10}},
    /* Gunshot */         {"lpLdr24", {60, 16}, 12, 50},
    /* Shotgun */         {"lpLdr24", {52, 10}, 10, 55},
    /* Machine Gun */     {"lpLdr24", {62, 12}, 12, 20},
    /* Blaster */         {"lpLdr24", 96, 30, 20},
    /* Laser Beam */      {"lpStn12", 90, 40, 0, 0.5f, Vibrato{"sine", {14, 14}, 0.8f}},
    /* Ray Gun */         {"lpLdr12", 100, 20, 0, 0, Vibrato{"triangle", {7, 7}, {5, 4}}},
    /* Riser */           {"lpLdr24", 30, 40, 78},
    /* Downlifter */      {"lpLdr24", 40, 30, 70},
    /* Falling Whistle */ {"lpStn12", 110, 10, 0},
    /* Cartoon Fall */    {"lpLdr12", 96, 16, 0, 0, Vibrato{"sine", 6, 0.6f}},
    /* Jump */            {"lpLdr12", 110, 10, 0},
    /* Coin */            {"lpLdr12", 112, 8, 0},
    /* Power Up */        {"lpLdr12", 104, 12, 0, 0, Vibrato{"square", {12, 8}, 1}},
    /* Power Down */      {"lpLdr24", 70, 18, 34, 0, Vibrato{"triangle", 9, 0.8f}},
    /* Hit */             {"lpLdr24", 72, 14, 30},
    /* Punch */           {"lpLdr24", 60, 8, 40},
    /* Siren */           {"lpStn12", 92, 20, 0, 0, Vibrato{"triangle", {0.3f, 0.5f}, {5, 2}}},
    /* Alarm */           {"lpStn12", 96, 12, 0, 0, Vibrato{"square", {1.5f, 2.5f}, {3, 3}}},
    /* Teleport */        {"lpLdr12", 96, 24, 0, 0, Vibrato{"sine", 24, 1.5f}},
    /* Zap */             {"lpLdr24", 96, 30, 0, 0.8f, Vibrato{"s&h", {30, 30}, {8, 6}}},
    /* Engine */          {"lpLdr24", {50, 12}, 30, 0},
    /* Clang */           {"lpStn12", 90, 40, 0, 0.85f},
    /* Glass */           {"hpStn12", 80, 20, 0, 0.6f},
    /* Whoosh */          {"bpStn12", 46, 40, {50, 20}},
    /* Thunder */         {"lpLdr24", 32, 6, 60},
    /* Bubble */          {"lpStn12", 110, 8, 0},
  }};
  return t;
}

// Table D: the first effect (distortion drive and mix; tremolo rate and depth; flanger rate,
// depth and mix), the reverb (type, time, mix), the echo (time, mix, feedback) and the other
// departures from the shared values.
struct FirstEffect {
  RecipeFxKind kind = RecipeFxKind::None;
  // The one effect setting that scales with the amount; b and c are fixed. What it means follows
  // the kind: a drive for distortion, a rate for tremolo and flanger.
  Lin a;
  float b = 0.0f, c = 0.0f;
};
struct Reverb {
  std::string_view type;
  Lin time;
  float mix;
};
struct Echo {
  // The zero defaults give a delay mix of 0, which is how kinds without an echo are written.
  float time = 0.0f, mix = 0.0f, feedback = 0.0f;
};
struct Other {
  // Rows set these by designated initializers, which must keep the declaration order; fields left
  // out keep the defaults here. Alarm names only level_db, so its base_level stays 64.
  float level_db = 0.0f;
  float base_level = 64.0f;
  float pan_lfo_amount = 0.0f, pan_lfo_rate = 0.0f;
};
struct Space {
  FirstEffect effect;
  Reverb reverb;
  // Both trailing members have defaults, so a row can stop after the reverb. A row that changes
  // only the last one still writes {} for the echo, as Alarm, Glass and Whoosh do.
  Echo echo{};
  Other other{};
};

// Distortion has two settings and tremolo likewise, so their third value is passed as 0; flanger
// uses all three.
FirstEffect distortion(Lin drive, float mix) { return {RecipeFxKind::Distortion, drive, mix, 0}; }
FirstEffect tremolo(Lin rate, float depth) { return {RecipeFxKind::Tremolo, rate, depth, 0}; }
FirstEffect flanger(float rate, float depth, float mix) { return {RecipeFxKind::Flanger, rate, depth, mix}; }
constexpr FirstEffect kDry{};

const std::array<Space, kSoundEffectKinds>& table_d() {
  // Some effects rely on several tables at once. Machine Gun's rounds come from this tremolo, at
  // rate 9 + 6 × 0.5 = 12 for a = 0.5, cutting a sound that table B holds at sustain 1; with a
  // sustain of 0 there the firing would fade out while the key is still down.
  static const std::array<Space, kSoundEffectKinds> t = {{
    /* Explosion */       {distortion({20, 14}, 40), {"hall", {2.5f, 2.5f}, 24}},
    /* Distant Blast */   {kDry, {"hall", {5, 3}, 40}},
    /* Gunshot */         {distortion(30, 50), {"room", {0.8f, 1.2f}, 22}},
    /* Shotgun */         {distortion(34, 55), {"hall", {1.5f, 1}, 22}},
    /* Machine Gun */     {tremolo({9, 6}, 128), {"room", 1.2f, 18}},
    /* Blaster */         {kDry, {"room", 1, 14}, {0.11f, 18, 24}},
    /* Laser Beam */      {flanger(0.6f, 60, 40), {"plate", 2, 18}},
    /* Ray Gun */         {kDry, {"room", 1.2f, 16}, {0.14f, 22, 30}},
    /* Riser */           {kDry, {"shimmer", 8, 40}},
    /* Downlifter */      {kDry, {"hall", 6, 36}},
    /* Falling Whistle */ {kDry, {"hall", 2.5f, 20}},
    /* Cartoon Fall */    {kDry, {"room", 1, 12}},
    /* Jump */            {kDry, {"room", 0.6f, 8}},
    /* Coin */            {kDry, {"room", 1, 12}, {0.09f, 20, 30}},
    /* Power Up */        {kDry, {"room", 1.2f, 14}},
    /* Power Down */      {kDry, {"room", 1.4f, 16}},
    /* Hit */             {distortion(24, 40), {"room", 0.8f, 12}},
    /* Punch */           {distortion(18, 30), {"room", 0.6f, 10}},
    /* Siren */           {kDry, {"hall", 2.5f, 20}},
    /* Alarm */           {kDry, {"room", 1, 12}, {}, {.level_db = -6}},
    /* Teleport */        {flanger(1.2f, 80, 50), {"shimmer", 6, 40}},
    /* Zap */             {distortion(22, 36), {"room", 1, 14}},
    /* Engine */          {tremolo({14, 12}, 90), {"room", 1, 10}},
    /* Clang */           {kDry, {"plate", 6, 44}},
    /* Glass */           {kDry, {"plate", 2.5f, 24}, {}, {.base_level = 96}},
    /* Whoosh */          {kDry, {"hall", 1.5f, 20}, {}, {.level_db = 7, .pan_lfo_amount = 0.8f, .pan_lfo_rate = 1.5f}},
    /* Thunder */         {tremolo(5, 50), {"hall", 6, 40}},
    /* Bubble */          {kDry, {"room", 0.8f, 14}},
  }};
  return t;
}
// clang-format on

RecipeOsc slot_of(const Source& s) {
  // The last two super_slot arguments are the same for any super source, so Source has no fields
  // for them.
  RecipeOsc o = s.super ? super_slot(s.wave, s.octave, s.tune, s.level, 0.8f, 0.6f)
                        : plain_slot(s.wave, s.octave, s.tune, s.level);
  // Set afterwards because neither slot helper is given a width; this replaces whatever width the
  // helper left in the slot.
  o.width = s.width;
  return o;
}

std::optional<RecipeNoise> noise_of(const NoiseUse& n) {
  // An empty kind means no noise at all, rather than a noise at level 0.
  if (n.kind.empty()) return std::nullopt;
  return RecipeNoise{n.kind, n.level, 0.5f};
}

}  // namespace

// Looks up row k in the four tables, evaluates each Lin at the clamped amount and copies the
// results into a fresh Recipe, so equal arguments give equal recipes. The order of the blocks
// follows the tables A to D.
Recipe build_sound_effect_recipe(SoundEffectKind kind, float amount) {
  // Written so that a NaN amount counts as 0 rather than spreading through every formula.
  const float a = amount > 0.0f ? (amount < 1.0f ? amount : 1.0f) : 0.0f;
  // The remainder keeps the index inside the tables even for a value cast from outside the enum:
  // 28 wraps to Explosion and 30 to Gunshot.
  const auto k = static_cast<std::size_t>(kind) % kSoundEffectKinds;
  const Sources& src = table_a()[k];
  const Voicing& voice = table_b()[k];
  const Tone& tone = table_c()[k];
  const Space& space = table_d()[k];

  // Fields not assigned below keep Recipe's own defaults, so a change to those defaults also
  // reaches the sound effects.
  Recipe r;
  // Shared by every kind.
  r.fx2_kind = RecipeFx2Kind::None;
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.arp_mode = "up";
  // The arpeggiator settings are filled in, but arp_on is not touched here, unlike in
  // generate_wavetable_recipe.
  r.arp_division = 9;
  r.arp_octaves = 1;
  r.afilter_cutoff = 100;
  r.velocity_amount = 40;
  // Set for mono kinds too; monophony is carried by the separate mono flag.
  r.voices = 8;
  // One tap whether or not the kind has an echo; for the others the delay mix is 0.
  r.delay_taps = 1;

  for (const Source* s : {&src.osc1, &src.osc2}) {
    if (s->position == 0) continue;
    // Grows the list to the source's position so that back() is that very slot. Riser shows it:
    // position 1 gives one slot, then position 4 gives four, with the super saw in the last and
    // slots 2 and 3 default-built.
    r.oscs.resize(static_cast<std::size_t>(s->position));
    r.oscs.back() = slot_of(*s);
  }
  r.noise1 = noise_of(src.noise1);
  r.noise2 = noise_of(src.noise2);
  // Filled for both noises regardless of whether they exist. Explosion at a = 0.5 gets 1.2 + 1.8 ×
  // 0.5 = 2.1 and 0.15 + 0.25 × 0.5 = 0.275.
  r.noise_decay = {src.decay1.at(a), src.decay2.at(a)};

  r.amp_attack = voice.amp.a.at(a);
  r.amp_decay = voice.amp.b.at(a);
  r.amp_sustain = voice.amp.c.at(a);
  r.amp_release = voice.amp.d.at(a);
  // The four values are passed by position, so their order here has to match the members of
  // RecipePitchEnv: amount, attack, decay, sustain.
  if (voice.pitch)
    r.pitch_env = RecipePitchEnv{voice.pitch->a.at(a), voice.pitch->b.at(a), voice.pitch->c.at(a), voice.pitch->d.at(a)};
  r.mono = voice.mono;

  r.dfilter_kind = tone.filter;
  r.cutoff = tone.cutoff.at(a);
  r.reso = tone.reso;
  r.filter_env_amount = tone.env_amount.at(a);
  r.ring_amount = tone.ring;
  // Kinds without a vibrato leave the field as Recipe sets it, instead of storing an LFO with
  // amount 0.
  if (tone.vibrato) r.vibrato_lfo = RecipeVibrato{tone.vibrato->wave, tone.vibrato->rate.at(a), tone.vibrato->amount.at(a)};

  r.fx_kind = space.effect.kind;
  // For kDry this is 0 + 0 × a = 0, so no check of the effect kind is needed.
  r.fx_a = space.effect.a.at(a);
  r.fx_b = space.effect.b;
  r.fx_c = space.effect.c;
  r.reverb_type = space.reverb.type;
  r.reverb_time = space.reverb.time.at(a);
  r.reverb_mix = space.reverb.mix;
  r.delay_time = space.echo.time;
  r.delay_mix = space.echo.mix;
  r.delay_feedback = space.echo.feedback;
  r.level_db = space.other.level_db;
  r.base_level = space.other.base_level;
  r.pan_lfo_amount = space.other.pan_lfo_amount;
  r.pan_lfo_rate = space.other.pan_lfo_rate;
  return r;
}

// Runs through all kinds at one size before moving to the next. 200 is 7 × 28 + 4, so sizes XS to
// Huge cover the 28 kinds and Max exists only for Explosion, Distant Blast, Gunshot and Shotgun.
std::vector<CatalogueEntry> build_gfx_family() {
  constexpr std::size_t kEntries = 200;
  std::vector<CatalogueEntry> out;
  out.reserve(kEntries);
  for (std::size_t i = 0; i < kEntries; ++i) {
    const std::size_t kind = i % kSoundEffectKinds;
    // Reaches 7 at the last entry, 199, which is the last size word. More than 8 × 28 = 224
    // entries would read past GFX_SIZE_WORDS.
    const std::size_t size = i / kSoundEffectKinds;
    // Takes the middle of one of eight equal bands, so the sizes run from 0.0625 for XS to 0.9375
    // for Max and stay inside the clamp. The 8 has to follow the number of size words. Entry 30 is
    // kind 2 at size 1: "GFX Gunshot S" at 0.1875.
    const float amount = (static_cast<float>(size) + 0.5f) / 8.0f;
    const SoundEffectText& text = SOUND_EFFECT_TEXTS[kind];
    CatalogueEntry e;
    e.name = "GFX ";
    e.name += text.name;
    e.name += ' ';
    e.name += GFX_SIZE_WORDS[size];
    e.category = "SoundFX";
    e.mood = text.mood;
    e.description = text.description;
    e.recipe = build_sound_effect_recipe(static_cast<SoundEffectKind>(kind), amount);
    // Set on the finished recipe, because build_sound_effect_recipe does not assign it; recipes
    // obtained directly from that function keep Recipe's default.
    e.recipe.analog_amount = 0.35f;
    // A fixed number, not a count of the recipe's slots as in build_generated_family: Distant
    // Blast has one oscillator and is still listed with 2.
    e.osc_count = 2;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace moravox
