#include "factory/pure_analog.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "factory/procedural_families.hpp"

namespace moravox {

namespace {

constexpr std::array<std::string_view, 24> kBassWords = {
    "Round", "Fat",    "Punch", "Rubber", "Taut",   "Deep",   "Snap", "Growl",
    "Thump", "Pluck",  "Wide",  "Dark",   "Bright", "Funk",   "Sub",  "Hollow",
    "Bite",  "Smooth", "Hard",  "Soft",   "Buzz",   "Velvet", "Iron", "Warm"};
constexpr std::array<std::string_view, 20> kLeadWords = {
    "Solo",   "Scream", "Glide", "Sharp", "Flute", "Sync",   "Sweet",  "Whistle", "Edge", "Cry",
    "Silver", "Brass",  "Thin",  "Fat",   "Saw",   "Square", "Hollow", "Bright",  "Dark", "Wild"};
constexpr std::array<std::string_view, 18> kBrassWords = {
    "Stab", "Swell", "Section", "Horn", "Fanfare", "Bold",  "Soft", "Mellow", "Bright",
    "Blat", "Rasp",  "Warm",    "Big",  "Low",     "Tight", "Slow", "Open",   "Inverse"};
constexpr std::array<std::string_view, 16> kStringsWords = {
    "Ensemble", "Section", "Slow", "Bright", "Dark", "Warm", "Thin", "Wide",
    "Soft",     "Lush",    "Cold", "Old",    "Silk", "High", "Low",  "Inverse"};
constexpr std::array<std::string_view, 18> kPadWords = {
    "Warm", "Glass", "Dust", "Velvet", "Slow", "Breath", "Cloud",   "Dark",  "Bright",
    "Soft", "Wide",  "Deep", "Night",  "Dawn", "Hollow", "Inverse", "Swell", "Haze"};
constexpr std::array<std::string_view, 16> kKeysWords = {
    "Clav", "Electric", "Tine",  "Reed",  "Bright", "Mellow", "Wood",  "Hard",
    "Soft", "Funk",     "Chime", "Glass", "Dark",   "Punch",  "Round", "Thin"};
constexpr std::array<std::string_view, 14> kOrganWords = {"Combo",  "Drawbar", "Church", "Reed", "Pipe",
                                                          "Bright", "Mellow",  "Full",   "Thin", "Hollow",
                                                          "Perc",   "Soft",    "Buzz",   "Flute"};
constexpr std::array<std::string_view, 16> kStabWords = {
    "Hit",  "Chord", "Rave",  "Brass", "Short", "Sharp", "Dark", "Bright",
    "Funk", "Disco", "Punch", "Snap",  "Tight", "Fat",   "Bite", "Inverse"};
constexpr std::array<std::string_view, 16> kPluckWords = {"Harp",  "Pizz", "Bell",  "Click", "Wood", "Glass",
                                                          "Soft",  "Hard", "Short", "Long",  "Dark", "Bright",
                                                          "Round", "Thin", "Koto",  "Drop"};
constexpr std::array<std::string_view, 18> kArpWords = {
    "Run",     "Climb", "Spiral", "Bounce", "Ripple", "Pulse", "Cascade", "Ladder", "Stream",
    "Sparkle", "Chase", "Wave",   "Rise",   "Fall",   "Swirl", "Step",    "Tick",   "Glint"};
constexpr std::array<std::string_view, 12> kSequenceWords = {"Berlin", "Motor",   "Pulse", "Drive",
                                                             "Acid",   "Loop",    "Train", "Engine",
                                                             "Night",  "Tension", "Gate",  "Machine"};
constexpr std::array<std::string_view, 12> kDrumsWords = {"Kick",    "Deep Kick", "Short Kick", "Tom Low",
                                                          "Tom Mid", "Tom High",  "Zap",        "Blip",
                                                          "Click",   "Thud",      "Boom",       "Laser Tom"};

// Which draw feeds which value. Nearly every value has a salt of its own; the two that feed
// more than one say so: slot 1's wave also sets the Lead's glide (so a Lead's glide follows
// its wave), and the kind gate picks the Bass's glide, the Lead's vibrato and the Drums'
// envelope amount, one per kind.
namespace salt {
// Oscillator slots.
constexpr std::uint32_t kOsc1Wave = 0x1BE653D7;  // slot 1 wave; also the Lead's glide
constexpr std::uint32_t kOsc1Width = 0x79B4D79C;
constexpr std::uint32_t kOsc1Narrow = 0xB4E901E1;  // below 0.5: slot 1 drawn narrow
constexpr std::uint32_t kOsc2Wave = 0xDCB1E182;
constexpr std::uint32_t kOsc2Tune = 0x43AE33F0;  // t; slot 3 is tuned -0.6 t
constexpr std::uint32_t kOsc2Level = 0xE964A8DE;
constexpr std::uint32_t kOsc2Width = 0xFF113B06;
constexpr std::uint32_t kOsc2Narrow = 0x3A46654B;
constexpr std::uint32_t kOsc3Present = 0xAA367E95;  // below 0.75: slot 3 sounds
constexpr std::uint32_t kOsc3Wave = 0xA17CB7B9;
constexpr std::uint32_t kOsc3Level = 0x6CC10C40;
constexpr std::uint32_t kOsc3Width = 0x826F9EE8;
constexpr std::uint32_t kOsc3Narrow = 0xC1DCC93D;
constexpr std::uint32_t kOctaveA = 0x620E4574;  // slot 2's octave
constexpr std::uint32_t kOctaveB = 0x24D91B23;  // slot 3's octave
// Oscillator link.
constexpr std::uint32_t kLink = 0x51ECF7F3;  // FM, hard sync, ring or none
constexpr std::uint32_t kFmRatio = 0x12BF85AE;
constexpr std::uint32_t kFmWave = 0xD7495B65;
constexpr std::uint32_t kFmIndex = 0x9814E910;
constexpr std::uint32_t kSyncRatio = 0x5AA7BECF;
constexpr std::uint32_t kSyncSweepRate = 0x1F714CFA;
constexpr std::uint32_t kSyncSweepAmount = 0xE03CE2B1;
constexpr std::uint32_t kRingAmount = 0xA2CFB06C;
// Analog filter and its modulation.
constexpr std::uint32_t kCutoff = 0x704C0977;
constexpr std::uint32_t kReso = 0xAF817BB8;
constexpr std::uint32_t kResoHigh = 0xEAF7A58D;  // below 0.33: near self-oscillation
constexpr std::uint32_t kEnvAmount = 0xF7A96CD9;
constexpr std::uint32_t kEnvNegative = 0x351FDF22;  // below 0.2: the envelope closes the filter
constexpr std::uint32_t kEnvAttack = 0x7D07D043;
constexpr std::uint32_t kEnvSlowAttack = 0xB8740294;  // below 0.4, sustained kinds: a slow attack
constexpr std::uint32_t kEnvDecay = 0x3FD1667E;       // d1
constexpr std::uint32_t kEnvDecayRange = 0x009C3435;
constexpr std::uint32_t kEnvNoSustain = 0xC52FC5E0;  // below 0.5: sustain 0
constexpr std::uint32_t kEnvSustain = 0x87FA9B9F;
constexpr std::uint32_t kEnvRelease = 0x4884294A;
constexpr std::uint32_t kResoRoute = 0x20FC49A9;  // below 0.45: envelope 2 moves the resonance
constexpr std::uint32_t kResoRouteAmount = 0xA65AAD13;
constexpr std::uint32_t kResoRouteUp = 0xE58F1F64;  // below 0.7: upwards
constexpr std::uint32_t kFilterLfo = 0x68E442CE;    // below 0.35: a filter LFO
constexpr std::uint32_t kFilterLfoFast = 0x2DB71085;
constexpr std::uint32_t kFilterLfoRate = 0xB30C746F;
constexpr std::uint32_t kFilterLfoAmount = 0xEE42A6B0;
constexpr std::uint32_t kResoLfo = 0x75DF0A1A;  // below 0.3: an LFO on the resonance
constexpr std::uint32_t kResoLfoRate = 0x366ADBD1;
constexpr std::uint32_t kResoLfoAmount = 0xFB34698C;
constexpr std::uint32_t kPwm = 0xBDC73FBB;  // below 0.3: slot 1's width modulated
constexpr std::uint32_t kPwmRate = 0x7E92CD76;
constexpr std::uint32_t kPwmAmount = 0x435C632D;
// Amplitude envelope: e1 to e4 of the per-kind table.
constexpr std::uint32_t kE1 = 0xD3FE5EB6;
constexpr std::uint32_t kE2 = 0x9489EC6D;
constexpr std::uint32_t kE3 = 0x59548218;
constexpr std::uint32_t kE4 = 0x112C88FB;
// Kind rules.
constexpr std::uint32_t kKindGate = 0x4C61FACC;  // Bass glide, Lead vibrato; the Drums' envelope amount
constexpr std::uint32_t kAnalog = 0x0479C1AF;
constexpr std::uint32_t kInvert = 0x0D57FF01;  // below 0.08: inverted envelopes
// Drums.
constexpr std::uint32_t kDrumCutoff = 0xC904975A;
constexpr std::uint32_t kDrumReso = 0x8BD62511;
}  // namespace salt

constexpr std::array<std::string_view, 3> kThreeWaves = {"saw", "square", "triangle"};
constexpr std::array<std::string_view, 4> kFourWaves = {"saw", "square", "triangle", "sine"};
constexpr std::array<std::string_view, 3> kFmWaves = {"sine", "triangle", "square"};

using Kind = PureAnalogKindId;

// The draws of one entry.
struct Draws {
  std::uint32_t k;
  std::uint32_t j;
  float operator()(std::uint32_t s) const { return pure_analog_draw(k, j, s); }
};

// Choice n of a draw: an index 0..n-1.
std::size_t choice(std::size_t n, float draw) {
  const float scaled = static_cast<float>(n) * draw;
  return std::min(static_cast<std::size_t>(std::floor(scaled)), n - 1);
}

// A slot's width: narrow and drawn when its gate draw is below 0.5, else square.
float drawn_width(const Draws& d, std::uint32_t gate, std::uint32_t value) {
  return d(gate) < 0.5f ? 8.0f + 32.0f * d(value) : 64.0f;
}

bool is_sustained(Kind k) {
  return k == Kind::Pad || k == Kind::Lead || k == Kind::Brass || k == Kind::Organ || k == Kind::Strings;
}

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}
bool kick_like(std::string_view a) { return contains(a, "Kick") || a == "Boom" || a == "Thud"; }
bool zap_like(std::string_view a) {
  return contains(a, "Zap") || contains(a, "Blip") || contains(a, "Laser");
}

// Slots 1 to 3 and their link, for every kind but Drums.
void tonal_oscillators(Recipe& r, const Draws& d, Kind kind) {
  RecipeOsc s1 = plain_slot(
      kind == Kind::Organ ? std::string_view("square") : kThreeWaves[choice(3, d(salt::kOsc1Wave))],
      kind == Kind::Bass || kind == Kind::Sequence ? -1 : 0, 0.0f, 0.7f);
  s1.width = drawn_width(d, salt::kOsc1Narrow, salt::kOsc1Width);

  const float t = 3.0f + 9.0f * d(salt::kOsc2Tune);
  RecipeOsc s2 =
      plain_slot(kFourWaves[choice(4, d(salt::kOsc2Wave))], 0, t, 0.3f + 0.3f * d(salt::kOsc2Level));
  s2.width = drawn_width(d, salt::kOsc2Narrow, salt::kOsc2Width);

  RecipeOsc s3;  // empty unless drawn
  const bool third = d(salt::kOsc3Present) < 0.75f;
  if (third) {
    s3 = plain_slot(kFourWaves[choice(4, d(salt::kOsc3Wave))], 0, -0.6f * t,
                    0.2f + 0.25f * d(salt::kOsc3Level));
    s3.width = drawn_width(d, salt::kOsc3Narrow, salt::kOsc3Width);
  }

  const float a = d(salt::kOctaveA);
  const float b = d(salt::kOctaveB);
  std::int32_t oct2 = 0, oct3 = 0;
  switch (kind) {
    case Kind::Organ:
      oct2 = 1;
      oct3 = a < 0.5f ? 2 : -1;
      break;
    case Kind::Sequence:
      oct2 = a < 0.5f ? -1 : 0;
      oct3 = b < 0.5f ? 0 : -2;
      break;
    case Kind::Bass:
      oct2 = std::array{-1, -2, 0}[choice(3, a)];
      oct3 = std::array{-2, -1, -1}[choice(3, b)];
      break;
    case Kind::Pad:
    case Kind::Strings:
      oct2 = std::array{0, 1, -1}[choice(3, a)];
      oct3 = std::array{1, 0, 2}[choice(3, b)];
      break;
    default:
      oct2 = std::array{0, 1, -1}[choice(3, a)];
      oct3 = std::array{1, -1, 2}[choice(3, b)];
      break;
  }
  s2.octave = oct2;
  if (third) s3.octave = oct3;

  if (kind != Kind::Organ) {
    const float link = d(salt::kLink);
    if (link < 0.14f) {
      s2.ratio = std::array{12.0f, 24.0f, 7.02f, 19.0f}[choice(4, d(salt::kFmRatio))];
      s2.source = kFmWaves[choice(3, d(salt::kFmWave))];
      r.fm_setup = RecipeFm{1, 0.6f + 2.9f * d(salt::kFmIndex)};
    } else if (link < 0.26f) {
      s2.source = "saw";
      s2.mode = "sync";
      s2.ratio = std::round(5.0f + 14.0f * d(salt::kSyncRatio));
      r.lfo4 = RecipeLfo{"osc2Ratio", 0.08f + 1.42f * d(salt::kSyncSweepRate),
                         3.0f + 6.0f * d(salt::kSyncSweepAmount)};
    } else if (link < 0.4f) {
      r.ring_amount = 0.25f + 0.5f * d(salt::kRingAmount);
    }
  }
  r.oscs = {s1, s2, s3};
}

// The Drums' two slots: a pitch-swept body, and a square on top of the zaps.
void drum_oscillators(Recipe& r, std::string_view adjective) {
  const bool kick = kick_like(adjective);
  RecipeOsc body = plain_slot(kick ? "sine" : "triangle", kick ? -2 : -1, 0.0f, 0.85f);
  RecipeOsc top;
  if (zap_like(adjective)) top = plain_slot("square", 0, 0.0f, 0.3f);
  r.oscs = {body, top};
}

// The analog filter, its envelopes and LFOs for every kind but Drums.
void tonal_filter(Recipe& r, const Draws& d, Kind kind) {
  const float cutoff = d(salt::kCutoff);
  if (kind == Kind::Organ)
    r.afilter_cutoff = 70.0f + 50.0f * cutoff;
  else if (kind == Kind::Pad || kind == Kind::Strings)
    r.afilter_cutoff = 24.0f + 86.0f * cutoff;
  else
    r.afilter_cutoff = 14.0f + 102.0f * cutoff;
  r.afilter_reso = d(salt::kResoHigh) < 0.33f ? 90.0f + 35.0f * d(salt::kReso) : 70.0f * d(salt::kReso);
  r.filter_env_amount = d(salt::kEnvNegative) < 0.2f ? -(20.0f + 50.0f * d(salt::kEnvAmount))
                                                     : 10.0f + 85.0f * d(salt::kEnvAmount);

  RecipeFilterEnv env;
  env.attack = is_sustained(kind) && d(salt::kEnvSlowAttack) < 0.4f ? 0.05f + 2.45f * d(salt::kEnvAttack)
                                                                    : 0.001f + 0.019f * d(salt::kEnvAttack);
  const float d1 = d(salt::kEnvDecay);
  switch (choice(3, d(salt::kEnvDecayRange))) {
    case 0:
      env.decay = 0.02f + 0.1f * d1;
      break;
    case 1:
      env.decay = 0.12f + 0.48f * d1;
      break;
    default:
      env.decay = 0.6f + 2.4f * d1;
      break;
  }
  env.sustain = d(salt::kEnvNoSustain) < 0.5f ? 0.0f : 0.2f + 0.7f * d(salt::kEnvSustain);
  env.release = 0.05f + 0.95f * d(salt::kEnvRelease);
  r.filter_env = env;
}

// Drums: a fixed short filter envelope; the zaps open bright and ring.
void drum_filter(Recipe& r, const Draws& d, std::string_view adjective, float e4) {
  const bool zap = zap_like(adjective);
  r.afilter_cutoff = zap ? 90.0f : 40.0f + 40.0f * d(salt::kDrumCutoff);
  r.afilter_reso = zap ? 60.0f + 50.0f * d(salt::kDrumReso) : 40.0f * d(salt::kDrumReso);
  r.filter_env_amount = 20.0f + 40.0f * d(salt::kKindGate);
  r.filter_env = RecipeFilterEnv{0.001f, 0.03f + 0.12f * e4, 0.0f, 0.08f};
}

// Envelope 2 on the resonance, for every kind.
void resonance_route(Recipe& r, const Draws& d) {
  if (!(d(salt::kResoRoute) < 0.45f)) return;
  const float amount = d(salt::kResoRouteUp) < 0.7f ? 20.0f + 40.0f * d(salt::kResoRouteAmount)
                                                    : -(20.0f + 30.0f * d(salt::kResoRouteAmount));
  r.routes[0] = RecipeRoute{"env2", "aReso", amount};
}

// The filter LFO's rate and amount (both 0 when none is drawn).
void filter_lfo(Recipe& r, const Draws& d) {
  if (!(d(salt::kFilterLfo) < 0.35f)) return;
  if (d(salt::kFilterLfoFast) < 0.4f) {
    r.filter_lfo_rate = 2.0f + 6.0f * d(salt::kFilterLfoRate);
    r.filter_lfo_amount = 20.0f + 25.0f * d(salt::kFilterLfoAmount);
  } else {
    r.filter_lfo_rate = 0.05f + 0.55f * d(salt::kFilterLfoRate);
    r.filter_lfo_amount = 12.0f + 23.0f * d(salt::kFilterLfoAmount);
  }
}

// The resonance LFO takes LFO 4 unless the sync sweep holds it; pulse-width modulation
// then needs LFO 5 still free.
void extra_lfos(Recipe& r, const Draws& d) {
  if (d(salt::kResoLfo) < 0.3f) {
    const RecipeLfo lfo{"aReso", 0.1f + 2.9f * d(salt::kResoLfoRate),
                        15.0f + 25.0f * d(salt::kResoLfoAmount)};
    if (r.lfo4)
      r.lfo5 = lfo;
    else
      r.lfo4 = lfo;
  }
  if (!r.lfo5 && d(salt::kPwm) < 0.3f) {
    r.oscs[0].source = "square";
    r.oscs[0].width = 40.0f;
    r.lfo5 = RecipeLfo{"osc1Width", 0.2f + 4.8f * d(salt::kPwmRate), 0.1f + 0.2f * d(salt::kPwmAmount)};
  }
}

void amp_envelope(Recipe& r, Kind kind, bool kick, float e1, float e2, float e3, float e4) {
  float a = 0.001f, dec = 0.0f, s = 0.0f, rel = 0.0f;
  switch (kind) {
    case Kind::Bass:
      dec = 0.2f + 0.6f * e2, s = 0.3f + 0.65f * e3, rel = 0.04f + 0.16f * e1;
      break;
    case Kind::Lead:
      a = 0.001f + 0.049f * e1, dec = 0.5f, s = 0.6f + 0.35f * e2, rel = 0.1f + 0.5f * e3;
      break;
    case Kind::Brass:
      a = 0.02f + 0.13f * e2, dec = 0.5f, s = 0.6f + 0.3f * e3, rel = 0.15f + 0.45f * e1;
      break;
    case Kind::Strings:
      a = 0.2f + 1.2f * e4, dec = 1.5f, s = 0.9f, rel = 1.2f + 1.8f * e1;
      break;
    case Kind::Pad:
      a = 0.5f + 2.5f * e1, dec = 2.0f, s = 0.6f + 0.35f * e3, rel = 2.0f + 3.0f * e2;
      break;
    case Kind::Keys:
      a = 0.002f, dec = 0.5f + 1.5f * e1, s = 0.5f * e3, rel = 0.2f + 0.4f * e2;
      break;
    case Kind::Organ:
      a = 0.005f, dec = 0.1f, s = 1.0f, rel = 0.05f + 0.25f * e1;
      break;
    case Kind::Stab:
      dec = 0.15f + 0.45f * e1, rel = 0.1f + 0.3f * e2;
      break;
    case Kind::Pluck:
      dec = 0.25f + 0.95f * e1, rel = 0.15f + 0.35f * e2;
      break;
    case Kind::Arp:
    case Kind::Sequence:
      dec = 0.1f + 0.3f * e1, s = 0.5f * e2, rel = 0.1f;
      break;
    case Kind::Drums:
      dec = kick ? 0.3f + 0.5f * e1 : 0.15f + 0.35f * e1, rel = 0.15f;
      break;
  }
  r.amp_attack = a;
  r.amp_decay = dec;
  r.amp_sustain = s;
  r.amp_release = rel;
}

// What every entry shares before its kind's rules.
Recipe pure_analog_base() {
  Recipe r;
  r.dfilter_kind = "lpLdr24";
  r.cutoff = 100.0f;
  r.reso = 10.0f;
  r.analog_only = true;
  r.dry = true;
  r.reverb_type = "room";
  r.reverb_time = 0.5f;
  r.delay_taps = 1.0f;
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.voices = 8;
  r.velocity_amount = 40.0f;
  r.base_level = 64.0f;
  r.arp_mode = "up";
  r.arp_division = 9;
  r.arp_octaves = 1;
  return r;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

CatalogueEntry pure_analog_entry(std::uint32_t k, std::uint32_t j) {
  const PureAnalogKind& row = PURE_ANALOG_KINDS[k];
  const Kind kind = static_cast<Kind>(k);
  const std::string_view adjective = row.adjectives[j % row.adjectives.size()];
  const AnalogFilterModel& model = ANALOG_FILTER_MODELS[j % ANALOG_FILTER_MODELS.size()];
  const bool acid = model.model == "acid";
  const Draws d{k, j};
  const float e1 = d(salt::kE1), e2 = d(salt::kE2), e3 = d(salt::kE3), e4 = d(salt::kE4);

  Recipe r = pure_analog_base();
  r.afilter_model = model.model;
  if (kind == Kind::Drums) {
    drum_oscillators(r, adjective);
    drum_filter(r, d, adjective, e4);
    resonance_route(r, d);
    filter_lfo(r, d);
    r.filter_lfo_amount = 0.0f;  // the drawn rate stays; a drum has no filter sweep
    const bool kick = kick_like(adjective);
    if (zap_like(adjective))
      r.pitch_env = RecipePitchEnv{24.0f + 24.0f * e2, 0.001f, 0.06f + 0.14f * e3, 0.0f};
    else if (kick)
      r.pitch_env = RecipePitchEnv{18.0f + 18.0f * e2, 0.001f, 0.02f + 0.08f * e3, 0.0f};
    else
      r.pitch_env = RecipePitchEnv{7.0f + 11.0f * e2, 0.001f, 0.02f + 0.08f * e3, 0.0f};
    amp_envelope(r, kind, kick, e1, e2, e3, e4);
  } else {
    tonal_oscillators(r, d, kind);
    tonal_filter(r, d, kind);
    resonance_route(r, d);
    filter_lfo(r, d);
    extra_lfos(r, d);
    amp_envelope(r, kind, false, e1, e2, e3, e4);
  }

  switch (kind) {
    case Kind::Bass:
      r.mono = true;
      r.stereo_spread = 0.0f;
      r.glide = d(salt::kKindGate) < 0.5f ? 0.02f + 0.08f * e4 : 0.0f;
      break;
    case Kind::Lead:
      r.mono = true;
      r.glide = 0.03f + 0.15f * d(salt::kOsc1Wave);
      r.vibrato_depth = d(salt::kKindGate) < 0.4f ? 0.1f + 0.2f * e4 : 0.0f;
      break;
    case Kind::Arp: {
      static constexpr std::array<std::string_view, 6> kModes = {"up",      "down",   "updn",
                                                                 "upanddn", "random", "randonce"};
      static constexpr std::array<std::uint64_t, 6> kDivisions = {10, 10, 9, 11, 15, 16};
      r.arp_on = true;
      r.arp_mode = kModes[j % 6];
      r.arp_division = kDivisions[j % 6];
      r.arp_octaves = static_cast<std::uint8_t>(2 + j % 3);
      break;
    }
    case Kind::Sequence: {
      static constexpr std::array<std::string_view, 4> kModes = {"order", "up", "updn", "order"};
      static constexpr std::array<std::uint64_t, 4> kDivisions = {10, 10, 16, 9};
      r.arp_on = true;
      r.arp_mode = kModes[j % 4];
      r.arp_division = kDivisions[j % 4];
      r.arp_octaves = static_cast<std::uint8_t>(1 + j % 2);
      break;
    }
    default:
      break;
  }
  // The acid circuit's squelch runs hot under a running arpeggio.
  if ((kind == Kind::Arp || kind == Kind::Sequence) && acid) r.base_level = 30.0f;
  r.analog_amount = kind == Kind::Bass ? 0.3f + 0.7f * d(salt::kAnalog) : 0.05f + 0.95f * d(salt::kAnalog);
  r.invert_envs = adjective == "Inverse" || d(salt::kInvert) < 0.08f;

  CatalogueEntry e;
  e.name = std::string(adjective) + " ";
  if (kind != Kind::Drums) e.name += std::string(row.kind) + " ";
  e.name += "(" + std::string(model.shown) + ")";
  e.category = "Pure Analog/" + std::string(row.kind);
  e.mood = row.mood;
  e.description = "Pure analog " + lower(row.kind) + ": three classic oscillators straight into the " +
                  std::string(model.shown) + " circuit, its own resonance and filter envelope";
  if (adjective == "Inverse") e.description += " (inverted)";
  e.description += ", the Analog drive on, no effects.";
  if (acid) e.description += " The 303 circuit's squelch.";
  e.recipe = std::move(r);
  e.osc_count = 3;
  return e;
}

}  // namespace

const std::array<PureAnalogKind, 12> PURE_ANALOG_KINDS = {{
    {"Bass", 24, "Aggressive", kBassWords},
    {"Lead", 20, "Bright", kLeadWords},
    {"Brass", 18, "Warm", kBrassWords},
    {"Strings", 16, "Warm", kStringsWords},
    {"Pad", 18, "Warm", kPadWords},
    {"Keys", 16, "Warm", kKeysWords},
    {"Organ", 14, "Warm", kOrganWords},
    {"Stab", 16, "Aggressive", kStabWords},
    {"Pluck", 16, "Warm", kPluckWords},
    {"Arp", 18, "Bright", kArpWords},
    {"Sequence", 12, "Bright", kSequenceWords},
    {"Drums", 12, "Aggressive", kDrumsWords},
}};

float pure_analog_draw(std::uint32_t k, std::uint32_t j, std::uint32_t salt) {
  const std::uint32_t e = (j * 0x85EBCA6Bu) ^ (k * 0x9E3779B9u);
  return static_cast<float>(mix32(e ^ salt) % 10000) / 10000.0f;
}

std::vector<CatalogueEntry> build_pure_analog_family() {
  std::vector<CatalogueEntry> out;
  out.reserve(200);
  for (std::uint32_t k = 0; k < PURE_ANALOG_KINDS.size(); ++k)
    for (std::uint32_t j = 0; j < PURE_ANALOG_KINDS[k].entries; ++j) out.push_back(pure_analog_entry(k, j));
  return out;
}

}  // namespace moravox
