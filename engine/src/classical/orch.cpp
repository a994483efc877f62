/*
 * Synthesises orchestral instruments with a fixed pool of voices, each running one of several
 * physical or subtractive models. start_builtin_voice claims a slot, draws the note's random
 * details and lets setup_model prepare filters, strings or resonators. render_builtin_voices then
 * walks the active voices in short chunks: it works out dynamics and envelope, has render_chunk
 * fill two side buffers, and adds them, panned, to the front or back bus and the reverb-style
 * send. What must survive between chunks lives in the voice, and its age in frames drives the
 * timing. Voices free themselves when their release or ringing is over.
 */
#include "classical/orch.hpp"

#include <algorithm>
#include <cmath>

#include "classical/compose.hpp"
#include "dsp/dsp_common.hpp"
#include "filters/cookbook.hpp"

namespace moravox::classical {

namespace {

constexpr double kSqrt2 = 1.41;  // the mono models' pan gain lift
// Filter and resonator states smaller than this are set to zero after each block, so a dying sound
// reaches exact silence instead of shrinking on and on.
constexpr double kStateFloor = 1e-20;
constexpr double kPianoSilence = 1e-5;  // -100 dB of full scale
// Key 21 is 27.5 Hz, the pitch that sizes the string lines in the constructor. A longer period is
// held to the line's length in setup_plucked.
constexpr int kLowestPluckKey = 21;
constexpr double kPluckSpreadCents = 3.0;

enum Shape : int { kLp = 0, kHp = 1, kBp = 2, kPk = 3 };

// This table and the two after it are indexed by instrument number, so their entries must stay in
// one order. An entry left out at the end would silently become zero.
constexpr std::array<std::uint8_t, kInstrumentCount> kParts = {
    0, 0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3, 3, 5, 6, 6, 7, 8, 5, 9, 4, 8, 5};

constexpr std::array<double, kInstrumentCount> kLevelDb = {
    0, -1, -0.5, 0.5, 0, -6, -8.5, -7.5, -8, -3, -7, -6, -4, -2, -3, -14, -1, -10, -17, -10, -2, -12, -11};

constexpr std::array<Seat, kInstrumentCount> kSeats = {{
    {0.05f, -0.42f, -0.46f, 0.26f, 0},     {0.12f, 0.36f, -0.18f, 0.24f, 0},
    {0.15f, 0.12f, 0.12f, 0.22f, 0},       {0.12f, -0.06f, 0.34f, 0.22f, 0},
    {0.35f, 0, 0, 0.14f, -1},              {0.45f, -0.10f, -0.10f, 0.05f, -1.5f},
    {0.45f, -0.16f, 0.08f, 0.05f, -1.5f},  {0.55f, -0.14f, -0.14f, 0.05f, -1.5f},
    {0.55f, 0.04f, 0.12f, 0.05f, -1.5f},   {0.72f, -0.34f, -0.34f, 0.14f, -2},
    {0.82f, 0.18f, 0.12f, 0.08f, -5},      {0.82f, 0.18f, 0.18f, 0.12f, -3},
    {0.82f, 0.14f, 0.14f, 0.05f, -3},      {0.92f, 0.24f, -0.30f, 0.08f, 2},
    {0.30f, -0.50f, -0.50f, 0.08f, -10},   {0.20f, 0, 0, 0.16f, -7},
    {1.00f, 0, 0, 0.60f, -2},              {0.50f, -0.50f, -0.50f, 0.05f, -8},
    {0.95f, -0.16f, -0.16f, 0.08f, -2},    {0.95f, -0.18f, -0.18f, 0.14f, -7},
    {0, 0, 0, 0.50f, 0},                   {0.62f, -0.44f, -0.44f, 0.05f, -9},
    {0.66f, -0.32f, -0.32f, 0.12f, -7},
}};

// These families hold their tone until the release point and get their attack and release from the
// envelope in render_builtin_voices. The others are struck or plucked and mostly decay inside
// their own model.
bool sustained(ModelFamily f) {
  return f == ModelFamily::kBowed || f == ModelFamily::kFlute || f == ModelFamily::kReeds ||
         f == ModelFamily::kBrass || f == ModelFamily::kChoir;
}

// Scales the 32-bit state to the range -1 to 1. A zero state would stay zero for good, which is
// why voices seed it with an odd number.
double white(std::uint32_t& state) {
  state = xorshift32(state);
  return 2.0 * static_cast<double>(state) * 0x1p-32 - 1.0;
}

// The shaped parabolic sine of a phase in cycles.
double shaped_sine(double x) {
  // Removing the floor also brings negative phases into 0 to 1.
  const double f = x - std::floor(x);
  double y;
  if (f < 0.5) {
    y = 8 * f - 16 * f * f;
  } else {
    const double g = f - 0.5;
    y = -(8 * g - 16 * g * g);
  }
  // Bends the parabola towards a true sine while keeping its peak at 1. At an eighth of a cycle y
  // is 0.75 and the result is 0.7078, against 0.7071 for the sine.
  return y * (0.225 * std::fabs(y) + 0.775);
}

// Polynomial band-limited step correction at phase t (cycles) with increment dt.
double blep(double t, double dt) {
  // A phase that stands still has no step to smooth, and dt could not be divided by.
  if (dt <= 0) return 0;
  if (t < dt) {
    // Just after the wrap the correction runs from -1 at t = 0 to 0 at t = dt; the branch below
    // runs from 0 up to 1 just before the wrap.
    const double x = t / dt;
    return x + x - x * x - 1.0;
  }
  if (t > 1.0 - dt) {
    const double x = (t - 1.0) / dt;
    return x * x + x + x + 1.0;
  }
  return 0;
}

// The naive ramp jumps from 1 to -1 at the wrap. Subtracting the correction makes both ends meet
// at 0, which reduces aliasing.
double saw(double t, double dt) { return 2.0 * t - 1.0 - blep(t, dt); }

double pulse(double t, double dt, double duty) {
  double t2 = t + 1.0 - duty;
  t2 -= std::floor(t2);
  const double naive = t < duty ? 1.0 : -1.0;
  return naive + blep(t, dt) - blep(t2, dt) - (2.0 * duty - 1.0);
}

// Copes with several cycles at once, which advance does not; phases here only move forwards.
double wrap(double p) { return p >= 1.0 ? p - std::floor(p) : p; }

// A phase advanced by less than one cycle: at most one wrap.
double advance(double p, double inc) {
  p += inc;
  return p >= 1.0 ? p - 1.0 : p;
}

// The unison's band-limited sawtooth members summed by side over a chunk: l and r are
// overwritten (r stays zero for a single member).
void sum_saws(BuiltinVoice& v, double* l, double* r, int frames, double gain) {
  for (int i = 0; i < frames; ++i) l[i] = r[i] = 0;
  for (std::size_t m = 0; m < v.member_count; ++m) {
    UnisonMember& mb = v.members[m];
    // A zero increment marks a member whose onset has not come yet: it stays silent and its phase
    // waits.
    if (mb.increment <= 0) continue;
    double* out = mb.right ? r : l;
    double phase = mb.phase;
    const double inc = mb.increment;
    for (int i = 0; i < frames; ++i) {
      out[i] += saw(phase, inc) * gain;
      phase = advance(phase, inc);
    }
    mb.phase = phase;
  }
}


double db_gain(double db) { return std::pow(10.0, db / 20.0); }

// The phase delay (samples) at w of the string's damping filter a x[n] + (1 - a) x[n - 1].
double damping_delay(double a, double w) {
  // im is the negated imaginary part, so the angle comes out as a positive lag. Dividing by w
  // turns it into samples; as w goes to 0 the result tends to 1 - a, half a sample for a = 0.5.
  const double im = (1.0 - a) * std::sin(w);
  const double re = a + (1.0 - a) * std::cos(w);
  return w > 0 ? std::atan2(im, re) / w : 1.0 - a;
}

// Each peak is stored as centre frequency, gain in decibels and sharpness, whereas design takes
// the sharpness before the gain. Passing them straight through in stored order would swap the two.
struct BodyPeaks {
  double f1, g1, p1, f2, g2, p2, f3, g3, p3;
};

const BodyPeaks& bowed_body(std::uint8_t instrument) {
  static constexpr BodyPeaks violins{280, 3.5, 3.2, 2700, 2.5, 2.2, 4800, -5, 2};
  static constexpr BodyPeaks violas{230, 3.5, 2.8, 2200, 3.5, 2.0, 4500, -4, 2};
  static constexpr BodyPeaks cellos{180, 3.0, 2.6, 1500, 3.0, 2.0, 3800, -5, 2};
  static constexpr BodyPeaks basses{95, 3, 2.4, 900, 2, 2, 2600, -6, 2};
  switch (instrument) {
    case kViolas: return violas;
    case kCellos: return cellos;
    case kBasses: return basses;
    default: return violins;
  }
}

}  // namespace

// Relies on the strings having the lowest instrument numbers, ending at kBasses. Pizzicato moves
// them to the plucked model; for other instruments the articulation does not change the family.
// Numbers not listed end up as marimba.
ModelFamily model_family(std::uint8_t instrument, std::uint8_t articulation) {
  if (instrument <= kBasses) return articulation == kPizzicato ? ModelFamily::kPlucked : ModelFamily::kBowed;
  switch (instrument) {
    case kFlutes: return ModelFamily::kFlute;
    case kOboes:
    case kClarinets:
    case kBassoons: return ModelFamily::kReeds;
    case kHorns:
    case kTrumpets:
    case kTrombones:
    case kTuba: return ModelFamily::kBrass;
    case kHarp:
    case kHarpsichord: return ModelFamily::kPlucked;
    case kTimpani: return ModelFamily::kTimpani;
    case kGranCassa: return ModelFamily::kBassDrum;
    case kCymbals: return ModelFamily::kCymbals;
    case kChoir: return ModelFamily::kChoir;
    case kCelesta:
    case kGlockenspiel: return ModelFamily::kBells;
    case kPiano: return ModelFamily::kPiano;
    default: return ModelFamily::kMarimba;
  }
}

std::uint8_t instrument_part(std::uint8_t instrument) {
  return instrument < kInstrumentCount ? kParts[instrument] : 0;
}

double instrument_level(std::uint8_t instrument) {
  return instrument < kInstrumentCount ? db_gain(kLevelDb[instrument]) : 1.0;
}

const Seat& seat(std::uint8_t instrument) { return kSeats[instrument < kInstrumentCount ? instrument : 0]; }

// One pan serves all cymbal keys here, while start_builtin_voice places each key separately.
float bank_seat_pan(std::uint8_t instrument, bool baroque) {
  if (instrument == kCymbals) return -0.22f;
  const Seat& s = seat(instrument);
  return baroque ? s.pan_baroque : s.pan_other;
}

void OrchBiquad::flush() {
  for (double* s : {x1, x2, y1, y2})
    for (int ch = 0; ch < 2; ++ch)
      if (std::fabs(s[ch]) < kStateFloor) s[ch] = 0;
}

BuiltinOrchestra::BuiltinOrchestra(double sample_rate) : rate_(std::max(sample_rate, 8000.0)) {
  // Each voice's two string lines hold the lowest pluck at this rate (at least 4,096
  // samples, the size that serves every rate up to about 110 kHz).
  const double lowest_hz = 440.0 * std::pow(2.0, (kLowestPluckKey - 69) / 12.0) *
                           std::pow(2.0, -0.5 * kPluckSpreadCents / 1200.0);
  // At 48 kHz this needs 1,751 samples, so the minimum of 4,096 applies; at 192 kHz it needs
  // 6,992. The extra four leave room for the interpolated read and the initial fill.
  const auto needed = static_cast<std::size_t>(std::ceil(rate_ / lowest_hz)) + 4;
  line_length_ = std::max<std::size_t>(4096, needed);
  voices_.resize(kBuiltinVoiceCount);
  line_table_.assign(kBuiltinVoiceCount * 2 * line_length_, 0.0f);
  // Voices point into one shared table, two lines each, one per unison member. The table must not
  // be resized afterwards, or these pointers would dangle.
  for (std::size_t i = 0; i < kBuiltinVoiceCount; ++i) voices_[i].lines = line_table_.data() + i * 2 * line_length_;
}

// Only notes started afterwards take up the new seating and width, because a voice fixes its pan
// centre and spread when it starts.
void BuiltinOrchestra::set_style(std::uint8_t style) {
  baroque_ = style == 0;
  width_scale_ = baroque_ ? 0.75 : 1.0;
}

std::size_t BuiltinOrchestra::active_count() const {
  std::size_t n = 0;
  for (const auto& v : voices_) n += v.active ? 1 : 0;
  return n;
}

// Replaces the coefficients but leaves the filter's history alone, so the render functions can
// redesign a filter in every chunk while it is running. The frequency is held between 10 Hz and
// 0.45 of the sample rate, and the highest one used is recorded.
void BuiltinOrchestra::design(OrchBiquad& f, int shape, double hz, double p, double gain_db) {
  hz = std::clamp(hz, 10.0, 0.45 * rate_);
  highest_filter_hz_ = std::max(highest_filter_hz_, hz);
  const double w = kTwoPi * hz / rate_;
  // p is twice the usual Q, as the cookbook divides by 2Q: the frequent 1.4 stands for Q = 0.7, a
  // response without a noticeable peak.
  const double alpha = std::sin(w) / p;
  const CookbookShape s = shape == kLp   ? CookbookShape::kLowPass
                          : shape == kHp ? CookbookShape::kHighPass
                          : shape == kBp ? CookbookShape::kBandPass
                                         : CookbookShape::kPeak;
  // The cookbook's peak filter applies this amplitude twice, hence 40 rather than 20: 6 dB gives
  // about 1.41, which squared is about 2.
  const auto c = cookbook_normalised(cookbook_section<double>(s, std::cos(w), alpha, std::pow(10.0, gain_db / 40.0)));
  f.b0 = c.b0;
  f.b1 = c.b1;
  f.b2 = c.b2;
  f.a1 = c.a1;
  f.a2 = c.a2;
}

void BuiltinOrchestra::set_resonator(ResonatorBank& b, std::size_t k, double hz, double t60, double amp) const {
  const double w = kTwoPi * hz / rate_;
  // 6.9078 is the natural logarithm of 1,000, so the ringing falls by 60 dB in t60 seconds.
  const double radius = std::exp(-6.9078 / (t60 * rate_));
  b.c1[k] = 2.0 * radius * std::cos(w);
  b.c2[k] = -radius * radius;
  // A two-pole resonator struck by an impulse rings with an amplitude of about 1 / sin w.
  // Multiplying by sin w evens out the loudness across frequencies, with a floor near 0 Hz.
  b.amp[k] = amp * std::max(std::sin(w), 0.0001);
  // Frequency and decay are kept because apply_damper later rebuilds the coefficients from them.
  b.freq[k] = hz;
  b.decay[k] = t60;
  b.size = std::max(b.size, k + 1);
}

double ResonatorBank::tick(double e) {
  // The order of the sums is the lane form's: per group of eight, even and odd entries
  // gather apart and the group's two sums are added to the frame's total.
  const std::size_t n = (size + 7) & ~std::size_t{7};
  double out = 0;
  // Works in whole groups of eight, so four drum modes still compute eight entries. The arrays
  // must reach to the end of the group, and unused entries stay silent only while their amp is 0.
  for (std::size_t k = 0; k < n; k += 8) {
    double acc[2] = {0, 0};
    for (std::size_t j = 0; j < 8; ++j) {
      const double r = c1[k + j] * y1[k + j] + c2[k + j] * y2[k + j] + e;
      y2[k + j] = y1[k + j];
      y1[k + j] = r;
      acc[j & 1] += amp[k + j] * r;
    }
    out += acc[0] + acc[1];
  }
  return out;
}

// Returns the first free slot. If all are busy it picks the voice with the lowest score, which
// start_builtin_voice then overwrites without a fade.
std::size_t BuiltinOrchestra::allocate() {
  for (std::size_t i = 0; i < voices_.size(); ++i)
    if (!voices_[i].active) return i;
  std::size_t best = 0;
  double best_score = 0;
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    const BuiltinVoice& v = voices_[i];
    // A released voice counts at a tenth of its level, so one releasing at 0.5 scores about 0.05
    // and goes before a held one at 0.2. The age term is small, 0.0048 for a second at 48 kHz, and
    // mainly breaks ties in favour of the oldest.
    const double level = v.age > v.release_point ? v.level * 0.1 : v.level;
    const double score = level - static_cast<double>(v.age) * 0.0000001;
    if (i == 0 || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

// Returns the index of the voice it set up. The length is in frames. Unknown instruments and
// articulations fall back to defaults instead of failing. Random values come from one shared
// stream in a fixed order, so adding, removing or moving a draw changes the sound of this note and
// those after it.
std::size_t BuiltinOrchestra::start_builtin_voice(int key, float start_velocity, float end_velocity,
                                                  std::uint8_t instrument, std::uint8_t articulation,
                                                  std::uint64_t sounding_length, bool connected) {
  if (instrument >= kInstrumentCount) instrument = kViolins1;
  if (articulation > kTremolo) articulation = kNormal;
  key = std::clamp(key, 0, 127);
  const std::size_t index = allocate();
  BuiltinVoice& v = voices_[index];
  // The reset below wipes the whole voice, so its pointer into the shared string table has to be
  // saved and put back.
  float* lines = v.lines;
  v = BuiltinVoice{};
  v.lines = lines;
  v.instrument = instrument;
  v.articulation = articulation;
  v.family = model_family(instrument, articulation);
  v.active = true;
  v.connected = connected;
  v.key = key;
  v.f0 = 440.0 * std::pow(2.0, (key - 69) / 12.0);
  // Finiteness is checked before clamping because a NaN would pass through the clamp; it counts as
  // velocity 0.
  v.start_velocity = std::clamp(std::isfinite(start_velocity) ? start_velocity : 0.0f, 0.0f, 1.0f);
  v.end_velocity = std::clamp(std::isfinite(end_velocity) ? end_velocity : 0.0f, 0.0f, 1.0f);
  v.release_point = std::max<std::uint64_t>(sounding_length, 1);

  const ModelFamily fam = v.family;
  const double sr = rate_;
  auto u = [this] { return rng_.next_f64(); };

  // Unison.
  std::size_t count = 1;
  double spread_cents = 0;
  switch (fam) {
    case ModelFamily::kBowed:
      // A connected bowed note uses a single, almost undetuned member instead of a section of
      // three to five.
      count = connected ? 1 : instrument <= kViolins2 ? 5 : instrument <= kCellos ? 4 : 3;
      spread_cents = connected ? 2 : 14;
      break;
    case ModelFamily::kBrass:
      count = instrument == kTuba ? 1 : 2;
      spread_cents = 6;
      break;
    case ModelFamily::kPlucked:
      count = instrument == kHarp ? 1 : 2;
      spread_cents = kPluckSpreadCents;
      break;
    case ModelFamily::kChoir:
      count = 3;
      spread_cents = 16;
      break;
    default: break;
  }
  v.member_count = count;
  for (std::size_t m = 0; m < count; ++m) {
    UnisonMember& mb = v.members[m];
    // Splits the members by position: of five, 0 and 1 go left and 2 to 4 go right; of three, one
    // goes left and two right. A single member stays on the left side buffer.
    mb.right = count > 1 && static_cast<double>(m) / static_cast<double>(count - 1) >= 0.5;
    // The detuning lies within half the spread either way, so 14 cents means -7 to +7.
    mb.ratio = std::pow(2.0, (u() - 0.5) * spread_cents / 1200.0);
    // Drawn for each member even where the family ignores them, so that each member consumes the
    // same number of random values.
    const double ur = u();
    const double ud = u();
    const double uo = u();
    switch (fam) {
      case ModelFamily::kBowed: mb.vib_rate = 4.9 + 1.3 * ur; break;
      case ModelFamily::kFlute:
      case ModelFamily::kReeds: mb.vib_rate = 5 + 0.6 * ur; break;
      case ModelFamily::kChoir: mb.vib_rate = 4.8 + ur; break;
      default: mb.vib_rate = 5; break;
    }
    switch (fam) {
      case ModelFamily::kBowed: mb.vib_depth = instrument == kBasses ? 6 : 9 + 9 * ud; break;
      case ModelFamily::kFlute: mb.vib_depth = 11; break;
      case ModelFamily::kReeds: mb.vib_depth = instrument == kClarinets ? 0 : 9; break;
      case ModelFamily::kBrass: mb.vib_depth = instrument == kTrumpets ? 4 : 0; break;
      case ModelFamily::kChoir: mb.vib_depth = 14 + 8 * ud; break;
      default: mb.vib_depth = 0; break;
    }
    double onset_s = 0;
    // Staggers the players of a section by up to 28 ms, or 1,344 frames at 48 kHz. Connected notes
    // skip this so that the line has no gap.
    if ((fam == ModelFamily::kBowed || fam == ModelFamily::kChoir) && !connected) onset_s = uo * 0.028;
    if (fam == ModelFamily::kBrass) onset_s = uo * 0.012;
    mb.onset = static_cast<std::uint64_t>(onset_s * sr);
    mb.phase = u();
    mb.vib_phase = u();
    mb.drift_phase = u();
    mb.spare_phase = u();
  }

  // Seating.
  const Seat& s = seat(instrument);
  double seat_pan = baroque_ ? s.pan_baroque : s.pan_other;
  // Bass drum and cymbal models serve several percussion keys, and each key gets its own place
  // instead of the instrument's seat.
  if (instrument == kGranCassa) {
    seat_pan = key == 36 || key == 38 ? 0.0 : key == 41 ? -0.30 : key == 43 ? -0.14 : key == 45 ? -0.22 : -0.16;
  } else if (instrument == kCymbals) {
    seat_pan = key == 49 ? -0.18 : key == 52 ? -0.26 : key == 55 ? -0.42 : key == 57 ? -0.06 : -0.18;
  }
  const double jitter = (u() - 0.5) * s.width;
  // A section already spreads its members over half the seat's width on each side, so its centre
  // moves by only 0.3 of the jitter. A single player moves by the full amount.
  if (count > 1) {
    v.pan_centre = width_scale_ * (0.3 * jitter + seat_pan);
    v.spread = width_scale_ * s.width * 0.5;
  } else {
    v.pan_centre = width_scale_ * (jitter + seat_pan);
    v.spread = 0;
  }
  v.pan_limit = instrument == kCymbals ? 0.75 : 0.8;
  if (fam == ModelFamily::kPiano) {
    // The piano ignores seat and jitter and pans by key: 64 is in the middle and 108 at 0.38, or
    // at 0.285 in the Baroque style.
    v.pan_centre = std::clamp((key - 64) / 44.0, -1.0, 1.0) * 0.38 * std::max(width_scale_, 0.6);
    v.pan_centre = std::clamp(v.pan_centre, -0.8, 0.8);
    v.spread = 0;
  }
  // The lowest bit is forced on because the generator behind white cannot leave a zero state.
  v.noise = rng_.next_u32() | 1u;

  // Must follow the member and noise set-up: a plucked string reads each member's detuning and
  // fills its line from the voice's noise.
  setup_model(v);

  // Release and sounding lengths.
  double release_s = 0.16;
  switch (fam) {
    case ModelFamily::kBowed: release_s = articulation == kLegato ? 0.22 : articulation == kShort ? 0.08 : 0.16; break;
    case ModelFamily::kFlute:
    case ModelFamily::kReeds: release_s = 0.09; break;
    case ModelFamily::kBrass: release_s = 0.14; break;
    case ModelFamily::kPlucked:
      release_s = instrument == kHarp ? 1.6 : instrument == kHarpsichord ? 0.08 : 0.25;
      break;
    case ModelFamily::kTimpani: release_s = 2.5; break;
    case ModelFamily::kBassDrum: release_s = 1.6; break;
    case ModelFamily::kCymbals: release_s = 2.5; break;
    case ModelFamily::kChoir: release_s = 0.35; break;
    case ModelFamily::kBells: release_s = 1.2; break;
    // The piano has no timed release; its resonators are damped and the voice ends when they have
    // died away.
    case ModelFamily::kPiano: release_s = 0; break;
    case ModelFamily::kMarimba: release_s = 0.25; break;
  }
  v.release_length = static_cast<std::uint64_t>(release_s * sr);
  // A harp string rings for at least 0.6 s, however short the written note; the marimba gets 0.35
  // s in the same way.
  if (instrument == kHarp) v.release_point = std::max(v.release_point, static_cast<std::uint64_t>(0.6 * sr));
  if (fam == ModelFamily::kMarimba) v.release_point = std::max(v.release_point, static_cast<std::uint64_t>(0.35 * sr));
  // A single stroke enters its release after 50 ms whatever the note's length. The envelope does
  // not fade drums, so the release length only sets how long the voice lives: about 2.55 s for
  // timpani.
  if ((fam == ModelFamily::kTimpani || fam == ModelFamily::kBassDrum) && articulation != kTremolo)
    v.release_point = std::max<std::uint64_t>(static_cast<std::uint64_t>(0.05 * sr), 1);
  return index;
}

// Filters and decays of the models that need no more than a few designs.
void BuiltinOrchestra::setup_filters(BuiltinVoice& v) {
  const double sr = rate_;
  const double f0 = v.f0;
  const double vel = v.start_velocity;
  auto& f = v.filters;
  switch (v.family) {
    case ModelFamily::kBowed: {
      const BodyPeaks& b = bowed_body(v.instrument);
      design(f[0], kPk, b.f1, b.p1, b.g1);
      design(f[1], kPk, b.f2, b.p2, b.g2);
      design(f[2], kPk, b.f3, b.p3, b.g3);
      // Clears what lies below the fundamental: the corner is 264 Hz for a 440 Hz note, and 30 Hz
      // at the lowest. Filter 4 shapes the bow noise only, while 5 and 6 are designed in each
      // chunk by render_bowed.
      design(f[3], kHp, std::max(0.6 * f0, 30.0), 1.4);
      design(f[4], kBp, std::clamp(6 * f0, 1500.0, 6000.0), 2.4);
      break;
    }
    case ModelFamily::kFlute:
      design(f[0], kBp, std::max(2 * f0, 10.0), 5);
      design(f[1], kHp, 2500, 1.4);
      break;
    case ModelFamily::kReeds:
      if (v.instrument == kOboes) {
        design(f[0], kPk, 1150, 6, 9);
        design(f[1], kPk, 2900, 5, 6);
      } else if (v.instrument == kClarinets) {
        design(f[0], kPk, 1500, 3, 3);
        design(f[1], kPk, 3200, 4, 2);
      } else {
        design(f[0], kPk, 480, 4, 7);
        design(f[1], kPk, 1250, 4, 4);
      }
      // Filter 3 is left for render_reed, which moves it with the dynamics.
      design(f[2], kHp, std::max(0.7 * f0, 40.0), 1.4);
      break;
    case ModelFamily::kBrass:
      switch (v.instrument) {
        case kHorns: design(f[0], kPk, 520, 2.0, 3); break;
        case kTrumpets: design(f[0], kPk, 1350, 2.8, 5); break;
        case kTrombones: design(f[0], kPk, 600, 2.4, 4); break;
        default: design(f[0], kPk, 300, 2.0, 3); break;
      }
      // Filters 2 and 3 belong to render_brass, which redesigns them in each chunk.
      design(f[1], kHp, std::max(0.6 * f0, 25.0), 1.4);
      break;
    case ModelFamily::kCymbals:
      design(f[0], kHp, 3200, 1.4);
      design(f[1], kPk, 5200, 4, 6);
      design(f[2], kPk, 8400, 4, 5);
      // A factor applied once per frame: after 0.9 s the envelope is down to 1/e, about 37%. The
      // second one does the same in 80 ms.
      v.k_a = std::exp(-1.0 / (0.9 * sr));
      v.k_b = std::exp(-1.0 / (0.08 * sr));
      break;
    case ModelFamily::kChoir: {
      const int k = v.key;
      const double (*hz)[4];
      static constexpr double high[4] = {800, 1150, 2900, 3900};
      static constexpr double mid[4] = {780, 1100, 2650, 3500};
      static constexpr double low[4] = {650, 1050, 2450, 3200};
      // The formants follow the register: keys from 64 up, from 55 to 63, and below 55. The tables
      // are static, so the pointer stays valid.
      hz = k >= 64 ? &high : k >= 55 ? &mid : &low;
      design(f[0], kBp, (*hz)[0], 16);
      design(f[1], kBp, (*hz)[1], 18);
      design(f[2], kBp, (*hz)[2], k < 55 ? 22 : 24);
      design(f[3], kBp, (*hz)[3], k < 55 ? 24 : 28);
      break;
    }
    case ModelFamily::kBells: {
      const double decay = v.instrument == kCelesta ? 1.4 : 2.6;
      v.k_a = std::exp(-1.0 / (decay * sr));
      // The modulation envelope falls with a time constant of a quarter of a second, much faster
      // than the tone, so a bell starts bright and turns mellow.
      v.k_b = std::exp(-4.0 / sr);
      break;
    }
    case ModelFamily::kMarimba:
      design(f[0], kPk, 900, 2.8, 3);
      design(f[1], kLp, vel * 2000 + 6000, 1.4);
      v.k_a = std::exp(-1.0 / (0.55 * sr));
      break;
    default:
      break;
  }
}

// A plucked string: the loop delay of each member, the noise burst it starts from and the
// loop gain for its decay.
void BuiltinOrchestra::setup_plucked(BuiltinVoice& v) {
  const double sr = rate_;
  const double f0 = v.f0;
  const double vel = v.start_velocity;
  auto& f = v.filters;
  const bool harp = v.instrument == kHarp;
  const bool harpsichord = v.instrument == kHarpsichord;
  const double smoothing = harp ? vel * 0.3 + 0.35 : harpsichord ? 0.6 : 0.3;
  const double a = harp ? 3.6 : harpsichord ? 2.0 : 0.9;
  const double b = harp ? 0.03 : harpsichord ? 0.012 : 0.008;
  // Higher strings die sooner, down to a floor of 0.25 s. A harp at key 60 gets 3.6 - 0.03 × 20 =
  // 3.0 s.
  const double t60 = std::max(a - b * (v.key - 40), 0.25);
  v.damping = harp ? 0.8 + 0.15 * vel : harpsichord ? 0.78 : 0.5;
  const double max_delay = static_cast<double>(line_length_) - 2.0;
  for (std::size_t m = 0; m < v.member_count; ++m) {
    UnisonMember& mb = v.members[m];
    const double hz = f0 * mb.ratio;
    // The loop's length is the read delay plus the damping filter's own delay at the
    // fundamental; a fixed half sample is right only for the plain two-point average.
    const double w = kTwoPi * hz / sr;
    // For 440 Hz at 48 kHz the period is 109.09 samples; with a damping of 0.5 the filter accounts
    // for 0.5 of them, leaving 108.59 for the line. Omitting that share would make the string
    // flat. The clamp keeps the read inside the line.
    mb.delay = std::clamp(sr / hz - damping_delay(v.damping, w), 2.0, max_delay);
    float* line = v.lines + m * line_length_;
    // The line may still hold samples of an earlier voice. Filling a little more than the delay is
    // enough, because later reads find what the loop itself has written.
    const std::size_t fill = std::min(line_length_, static_cast<std::size_t>(mb.delay) + 3);
    // The loop reads the samples just behind the write position (0): fill those.
    double y = 0, sum = 0;
    for (std::size_t i = 0; i < fill; ++i) {
      y = smoothing * y + (1.0 - smoothing) * white(v.noise);
      line[line_length_ - 1 - i] = static_cast<float>(y);
      sum += y;
    }
    // The damping filter passes a constant offset unchanged, so any mean left in the burst would
    // circulate with the note.
    const auto mean = static_cast<float>(sum / static_cast<double>(fill));
    for (std::size_t i = 0; i < fill; ++i) line[line_length_ - 1 - i] -= mean;
    mb.write = 0;
    mb.last = 0;
  }
  const double period = sr / f0;
  // Applied once per pass, this loses 60 dB over t60: for 440 Hz and 3 s it is about 0.9948.
  // Higher notes make more passes per second, so each one has to lose less.
  v.loop_gain = std::pow(10.0, -3.0 * period / (t60 * sr));
  if (harpsichord) {
    design(f[0], kPk, 2200, 2, 5);
    design(f[1], kPk, 600, 2.4, 4);
  } else {
    design(f[0], kPk, 300, 2, 3);
    design(f[1], kPk, harp ? 180 : 280, 2.4, 4);
  }
}

// Timpani and bass drum: the resonator bank, the stroke filter and the first stroke.
void BuiltinOrchestra::setup_drum(BuiltinVoice& v) {
  const double sr = rate_;
  const double f0 = v.f0;
  const double vel = v.start_velocity;
  auto& f = v.filters;
  if (v.family == ModelFamily::kTimpani) {
    static constexpr double ratios[8] = {1, 1.504, 1.742, 2, 2.245, 2.494, 2.8, 2.98};
    static constexpr double amps[8] = {1, 0.55, 0.25, 0.35, 0.18, 0.15, 0.08, 0.06};
    static constexpr double decays[8] = {2.4, 1.4, 0.8, 1.0, 0.7, 0.6, 0.45, 0.4};
    // Softer strokes ring longer: the factor is 0.7 at full velocity and 1.2 at zero, which takes
    // the lowest mode's 2.4 s to 1.68 s or 2.88 s.
    const double t = (1.0 - vel) * 0.5 + 0.7;
    for (std::size_t i = 0; i < 8; ++i) set_resonator(v.bank, i, f0 * ratios[i], t * decays[i], amps[i]);
    design(f[0], kLp, vel * 2500 + 900, 1.4);
  } else {
    // The bass drum's modes are fixed frequencies, so its key affects the pan but not the pitch.
    static constexpr double hz[4] = {52, 83, 118, 160};
    static constexpr double amps[4] = {1, 0.5, 0.3, 0.2};
    static constexpr double decays[4] = {1.6, 0.9, 0.6, 0.4};
    for (std::size_t i = 0; i < 4; ++i) set_resonator(v.bank, i, hz[i], decays[i], amps[i]);
    design(f[0], kLp, 700, 1.4);
  }
    // One stroke at full strength; a roll starts with the first of its softer strokes.
    v.stroke_start = 0;
    v.stroke_gain = 1;
    if (v.articulation == kTremolo) {
      v.stroke_gain = 0.35 + 0.25 * std::fabs(white(v.noise));
      // The next stroke of a roll falls 58 to 78 ms later, 2,784 to 3,744 frames at 48 kHz. It is
      // kept as a fraction.
      v.next_stroke = (0.058 + 0.02 * rng_.next_f64()) * sr;
    }
}

// The piano string: stretched partials with doubled, detuned low ones, all struck at once.
void BuiltinOrchestra::setup_piano(BuiltinVoice& v) {
  const double sr = rate_;
  const double f0 = v.f0;
  const double vel = v.start_velocity;
  auto& f = v.filters;
  const int key = v.key;
  // The inharmonicity that stretches the partials: 0.00025 at key 40, doubling every 16 keys up to
  // a ceiling of 0.012. Below key 40 it rises gently again, to 0.00018 at key 21.
  const double b = key >= 40 ? std::min(0.00025 * std::pow(2.0, (key - 40) / 16.0), 0.012)
                             : 0.00012 + (40 - key) * 0.00006 / 19.0;
  // Harder strikes move the rolloff upwards: at 440 Hz it lies at 846 Hz for velocity 0 and 6,046
  // Hz for velocity 1.
  const double fc = vel * vel * 5200 + 450 + 0.9 * f0;
  // The basic decay is 22 s at key 33 and halves every 17 keys, so key 50 gets 11 s.
  const double t_base = std::clamp(22.0 * std::pow(2.0, -(key - 33) / 17.0), 1.1, 26.0);
  const double top = std::min(0.45 * sr, 14000.0);
  const int doubled = key >= 45 ? 12 : 6;
  std::size_t count = 0;
  for (int n = 1; count < kMaxResonators; ++n) {
    // With b = 0.0005 the tenth partial is about 2.5% sharp of ten times the fundamental.
    const double fn = n * f0 * std::sqrt(1.0 + b * n * n);
    // Partials rise with n, so the first one above the limit ends the series.
    if (fn > top) break;
    // The sine models the striking point, which weakens some partials. The floor keeps them from
    // vanishing: the eighth would be 0.075 and is raised to 0.08.
    double amp = std::max(std::fabs(std::sin(0.122 * kPi * n)), 0.08);
    amp = amp / (1.0 + (fn / fc) * (fn / fc)) / std::pow(static_cast<double>(n), 0.55);
    const double t = t_base / (1.0 + fn / 1800.0 + 0.012 * n * n);
    if (n <= doubled && count + 2 <= kMaxResonators) {
      // The pair is 0.25 to 1.15 cents apart and beats slowly. The sign alternates so that the
      // second strings do not all pull the pitch the same way.
      const double cents = (0.25 + 0.9 * rng_.next_f64()) * (n % 2 == 0 ? -1.0 : 1.0);
      // The stronger resonator fades fast and its weaker twin slowly, giving a quick initial drop
      // followed by a long singing tail.
      set_resonator(v.bank, count++, fn, 0.32 * t, 0.68 * amp);
      const double f2 = std::min(fn * std::pow(2.0, cents / 1200.0), top);
      set_resonator(v.bank, count++, f2, 1.25 * t, 0.32 * amp);
    } else if (n <= doubled) {
      // Only one slot is left for a partial that needs two, so the series stops here.
      break;
    } else {
      set_resonator(v.bank, count++, fn, 0.6 * t, amp);
    }
  }
  // One strike: every resonator starts as if it had just taken a unit impulse.
  for (std::size_t i = 0; i < count; ++i) v.bank.y1[i] = 1.0;
  design(f[0], kPk, 110, 2.2, 3);
  design(f[1], kPk, 420, 2.8, 2);
  design(f[2], kHp, 28, 1.4);
  design(f[3], kBp, std::clamp(3 * f0, 400.0, 3000.0), 1.8);
}

void BuiltinOrchestra::setup_model(BuiltinVoice& v) {
  switch (v.family) {
    case ModelFamily::kPlucked: setup_plucked(v); break;
    case ModelFamily::kTimpani:
    case ModelFamily::kBassDrum: setup_drum(v); break;
    case ModelFamily::kPiano: setup_piano(v); break;
    default: setup_filters(v); break;
  }
}


void BuiltinOrchestra::apply_damper(BuiltinVoice& v) const {
  // Set even for the undamped keys from 90 up, because the silence check in render_builtin_voices
  // waits for this flag before it can free a voice.
  v.damper_applied = true;
  if (v.key >= 90) return;
  // Low strings take longer to stop: 0.18 s from key 60 upwards, 0.68 s at key 24.
  const double damper = std::max(60 - v.key, 0) / 36.0 * 0.5 + 0.18;
  ResonatorBank& b = v.bank;
  const double n_total = static_cast<double>(std::max<std::size_t>(b.size, 1));
  for (std::size_t i = 0; i < b.size; ++i) {
    // The damper can shorten a decay but not lengthen it, and later resonators stop up to twice as
    // fast. Only coefficients change; the ringing state is kept, so the sound carries on without a
    // jump.
    const double t = std::max(std::min(b.decay[i], damper) * (1.0 - 0.5 * static_cast<double>(i) / n_total), 0.01);
    const double w = kTwoPi * b.freq[i] / rate_;
    const double radius = std::exp(-6.9078 / (t * rate_));
    b.c1[i] = 2.0 * radius * std::cos(w);
    b.c2[i] = -radius * radius;
    b.decay[i] = t;
  }
}

void BuiltinOrchestra::release_all() {
  // Moves the release point back to the present. The minimum leaves voices that are already
  // releasing where they are, so their fade does not restart.
  for (auto& v : voices_)
    if (v.active) v.release_point = std::min(v.release_point, v.age);
}

// Recomputed for each block, so moving a part's pan also shifts notes already sounding. The gains
// keep the total power constant: the centre gives 0.707 on both channels. The limit keeps voices
// from sitting entirely in one channel.
void BuiltinOrchestra::update_pans(BuiltinVoice& v, const OrchMix& mix) const {
  const double part_pan = mix.part_pan[instrument_part(v.instrument)];
  auto gains = [](double p, double* g) {
    g[0] = std::cos((p + 1.0) * kPi / 4.0);
    g[1] = std::sin((p + 1.0) * kPi / 4.0);
  };
  gains(std::clamp(v.pan_centre - v.spread + part_pan, -v.pan_limit, v.pan_limit), v.gain_left_side);
  gains(std::clamp(v.pan_centre + v.spread + part_pan, -v.pan_limit, v.pan_limit), v.gain_right_side);
}

// Pitch, vibrato, drift and scoop of a sustained model for one chunk: each member's
// increment; returns the members' gain (trills and the bowing variant shape it).
double BuiltinOrchestra::sustained_pitch(BuiltinVoice& v, int frames, double d, double t) {
  const double sr = rate_;
  // The trill waits 0.12 s, then alternates 13 times a second, spending the second half of each
  // cycle on the upper note. The factor 1.1225 used below is two semitones.
  const bool trill_up = v.articulation == kTrill && t >= 0.12 && std::fmod((t - 0.12) * 13.0, 1.0) >= 0.5;
  double member_gain = trill_up ? 0.95 : 1.0;
  if (v.family == ModelFamily::kBowed && v.articulation == kBowingVariant) {
    // Repeated bowing, 12.5 strokes a second: each 80 ms stroke starts at full gain and falls
    // towards 0.35.
    const double x = std::fmod(t * 12.5, 1.0);
    member_gain *= 0.35 + 0.65 * (1.0 - x) * (1.0 - x);
  }
  // Vibrato is absent for the first 0.18 s and fully in at 0.53 s; louder playing widens it from
  // 0.6 to 1.1 times the member's depth.
  const double vib_ramp = std::clamp((t - 0.18) / 0.35, 0.0, 1.0) * (0.6 + 0.5 * d);
  double scoop = 0;
  if (v.family == ModelFamily::kBrass && !v.connected) {
    // The attack starts flat and slides up to pitch: 30 cents over 50 ms for trumpets, 15 cents
    // over 70 ms for horns. Connected notes skip it.
    if (v.instrument == kTrumpets) scoop = (1.0 - std::min(t / 0.05, 1.0)) * 30;
    if (v.instrument == kHorns) scoop = (1.0 - std::min(t / 0.07, 1.0)) * 15;
  }
  for (std::size_t m = 0; m < v.member_count; ++m) {
    UnisonMember& mb = v.members[m];
    const double cents = mb.vib_depth * vib_ramp * shaped_sine(mb.vib_phase) +
                         3.0 * shaped_sine(mb.drift_phase) + 1.5 * shaped_sine(2.7 * mb.drift_phase + 0.3) -
                         scoop;
    // Held below half a cycle per frame, so a phase wraps at most once per frame.
    mb.increment =
        std::min(v.f0 * mb.ratio * std::exp2(cents / 1200.0) / sr * (trill_up ? 1.1225 : 1.0), 0.49);
    // Silences a member until its staggered onset. The test uses the chunk's first frame, so the
    // member enters at a chunk boundary.
    if (v.age < mb.onset) mb.increment = 0;
    // These slow phases move once per chunk, by the whole chunk's length, so they have to advance
    // before the next call.
    mb.vib_phase = wrap(mb.vib_phase + mb.vib_rate * frames / sr);
    mb.drift_phase = wrap(mb.drift_phase + 0.13 * frames / sr);
  }
  return member_gain;
}

// Bowed strings: saws with bow noise, the brightness filters and the body.
void BuiltinOrchestra::render_bowed(BuiltinVoice& v, double* sl, double* sr_out, int frames, double d,
                                    double t, double member_gain) {
  const double sr = rate_;
  auto& f = v.filters;
  const double nyq = 0.42 * sr;
  double fc;
  const double d15 = std::pow(d, 1.5);
  switch (v.instrument) {
    case kViolas:
      fc = d15 * 4000 + 1000;
      break;
    case kCellos:
      fc = d15 * 3400 + 800;
      break;
    case kBasses:
      fc = d * 2200 + 600;
      break;
    default:
      fc = d15 * 5200 + 1300;
      break;
  }
  // Adding 1.5 times the fundamental keeps some overtones on high notes. For violins the part
  // before it is 1,950 Hz at d = 0.25 and 6,500 Hz at d = 1.
  fc = std::min(fc + 1.5 * v.f0, nyq);
  design(f[5], kLp, fc, 1.2);
  design(f[6], kLp, 1.3 * fc, 1.4);
  // The bow's scratch starts at 0.17 and settles to 0.05 within 0.15 s.
  const double noise_level = 0.05 + 0.12 * std::max(1.0 - t / 0.15, 0.0);
  const bool stereo = v.member_count > 1;
  sum_saws(v, sl, sr_out, frames, member_gain);
  double bow_l[kOrchChunk], bow_r[kOrchChunk];
  for (int i = 0; i < frames; ++i) {
    bow_l[i] = white(v.noise) * noise_level;
    bow_r[i] = stereo ? white(v.noise) * noise_level : 0.0;
  }
  f[4].run(bow_l, bow_r, frames, stereo);
  for (int i = 0; i < frames; ++i) {
    sl[i] += bow_l[i];
    sr_out[i] += bow_r[i];
  }
  // The order is the signal path: both low-passes, the three body peaks, then the high-pass. The
  // bow noise was added before it, so it takes on the body's colour too.
  for (int k : {5, 6, 0, 1, 2, 3}) f[k].run(sl, sr_out, frames, stereo);
}

// Brass: saws through a brightness that opens with the attack.
void BuiltinOrchestra::render_brass(BuiltinVoice& v, double* sl, double* sr_out, int frames, double d,
                                    double t, double member_gain) {
  auto& f = v.filters;
  static constexpr double ab[4][2] = {{2.2, 6}, {4, 12}, {3, 9}, {2.5, 5}};
  // Needs horns, trumpets, trombones and tuba to be numbered in a row. Each pair is a base and a
  // dynamic multiple of the fundamental.
  const auto& c = ab[std::clamp(v.instrument - kHorns, 0, 3)];
  // A trumpet at full strength starts at 0.55 × 16 = 8.8 times its fundamental and opens to 16
  // times within 90 ms. Low notes never go below 250 Hz.
  const double fc = std::max(v.f0 * (c[0] + c[1] * d) * (0.55 + 0.45 * std::min(t / 0.09, 1.0)), 250.0);
  design(f[2], kLp, fc, 1.4);
  design(f[3], kLp, 1.2 * fc, 1.2);
  const bool stereo = v.member_count > 1;
  sum_saws(v, sl, sr_out, frames, member_gain);
  for (int k : {2, 3, 0, 1}) f[k].run(sl, sr_out, frames, stereo);
}

// Choir: saws through four formants.
void BuiltinOrchestra::render_choir(BuiltinVoice& v, double* sl, double* sr_out, int frames, double d,
                                    double member_gain) {
  auto& f = v.filters;
  design(f[4], kLp, 3000 + 3000 * d, 1.4);
  sum_saws(v, sl, sr_out, frames, member_gain);
  double formant[kOrchChunk * 2];
  double* fl = formant;
  double* fr = formant + kOrchChunk;
  static constexpr double weights[4] = {1, 0.5, 0.1, 0.05};
  double mix_l[kOrchChunk] = {}, mix_r[kOrchChunk] = {};
  // The formants run in parallel, so each works on a fresh copy of the saws; filtering in place
  // would chain them and remove nearly everything.
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < frames; ++i) {
      fl[i] = sl[i];
      fr[i] = sr_out[i];
    }
    f[k].run(fl, fr, frames, true);
    for (int i = 0; i < frames; ++i) {
      mix_l[i] += weights[k] * fl[i];
      mix_r[i] += weights[k] * fr[i];
    }
  }
  f[4].run(mix_l, mix_r, frames, true);
  for (int i = 0; i < frames; ++i) {
    sl[i] = mix_l[i];
    sr_out[i] = mix_r[i];
  }
}

// Reeds: one pulse wave through the reed's formants.
void BuiltinOrchestra::render_reed(BuiltinVoice& v, double* sl, double* sr_out, int frames, double d,
                                   double member_gain) {
  auto& f = v.filters;
  static constexpr double ab[3][2] = {{2400, 3200}, {1800, 3500}, {900, 1500}};
  static constexpr double duty[3] = {0.16, 0.5, 0.28};
  // Counts on oboes, clarinets and bassoons being numbered in that order. The clarinets' duty of
  // 0.5 gives a square wave, which has odd harmonics only.
  const int k = std::clamp(v.instrument - kOboes, 0, 2);
  // The cutoff stays at or above 2.5 times the fundamental, so high notes do not lose their second
  // harmonic.
  design(f[3], kLp, std::max(ab[k][0] + ab[k][1] * d, 2.5 * v.f0), 1.4);
  UnisonMember& mb = v.members[0];
  for (int i = 0; i < frames; ++i) {
    const double s = mb.increment > 0 ? pulse(mb.phase, mb.increment, duty[k]) * member_gain : 0.0;
    mb.phase = wrap(mb.phase + mb.increment);
    sl[i] = f[2].tick(f[1].tick(f[0].tick(f[3].tick(s, 0), 0), 0), 0);
    sr_out[i] = 0;
  }
}

// Flute: a sine with a little breath.
void BuiltinOrchestra::render_flute(BuiltinVoice& v, double* sl, double* sr_out, int frames, double d,
                                    double t, double member_gain) {
  const double sr = rate_;
  auto& f = v.filters;
  UnisonMember& mb = v.members[0];
  const double bp_level = 0.015 + 0.01 * d;
  for (int i = 0; i < frames; ++i) {
    const double ti = t + i / sr;
    const double s1 = std::sin(kTwoPi * mb.phase);
    const double c1 = std::cos(kTwoPi * mb.phase);
    // The products give the second and third harmonics, sin 2x = 2 sin x cos x and sin 3x = sin x
    // (3 - 4 sin² x), without further sine calls. Both grow with the dynamics.
    const double tone =
        (s1 + 0.08 * d * 2.0 * s1 * c1 + 0.04 * d * s1 * (3.0 - 4.0 * s1 * s1)) * 1.4 * member_gain;
    mb.phase = wrap(mb.phase + mb.increment);
    const double n = white(v.noise);
    // One noise value feeds two filters: a steady breath around the second harmonic, and a high
    // chiff that falls from 0.033 to 0.003 in 40 ms.
    const double breath =
        f[0].tick(n, 0) * bp_level + f[1].tick(n, 1) * (0.003 + 0.03 * std::max(1.0 - ti / 0.04, 0.0));
    sl[i] = (breath + tone * 0.42) * 0.8;
    sr_out[i] = 0;
  }
}

// Plucked strings: each member's delay loop with its damping; a released string loses
// more per pass.
void BuiltinOrchestra::render_plucked(BuiltinVoice& v, double* sl, double* sr_out, int frames, double r) {
  const double sr = rate_;
  auto& f = v.filters;
  const bool released = v.age > v.release_point;
  // While releasing, each pass loses up to 1.5% more: the extra factor goes from 1 at r = 0 to
  // 0.985 at r = 1.
  const double g = released ? v.loop_gain * (0.985 + 0.015 * (1.0 - r)) : v.loop_gain;
  const double a = v.damping;
  const std::size_t len = line_length_;
  const auto noise_frames = static_cast<std::uint64_t>(std::floor(0.006 * sr));
  const bool harpsichord = v.instrument == kHarpsichord;
  for (int i = 0; i < frames; ++i) {
    double side[2] = {0, 0};
    for (std::size_t m = 0; m < v.member_count; ++m) {
      UnisonMember& mb = v.members[m];
      float* line = v.lines + m * len;
      // The delay is shorter than the line, so adding the length once is enough to bring the
      // position back into range.
      double pos = static_cast<double>(mb.write) - mb.delay;
      if (pos < 0) pos += static_cast<double>(len);
      const auto i0 = static_cast<std::size_t>(pos);
      const double frac = pos - static_cast<double>(i0);
      const std::size_t i1 = i0 + 1 == len ? 0 : i0 + 1;
      // Reading behind the write point: i0 is the older sample, i1 one newer.
      const double y = line[i0] + (line[i1] - line[i0]) * frac;
      // The gain applies to what is written back, not to mb.last, which must hold the unscaled
      // previous read for the two-point filter.
      const double fed = g * (a * y + (1.0 - a) * mb.last);
      mb.last = y;
      line[mb.write] = static_cast<float>(fed);
      mb.write = mb.write + 1 == len ? 0 : mb.write + 1;
      side[mb.right ? 1 : 0] += y;
    }
    // A short noise in the first 6 ms imitates the mechanism; both sides get the same value.
    if (harpsichord && v.age + static_cast<std::uint64_t>(i) < noise_frames) {
      const double n = white(v.noise) * 0.03;
      side[0] += n;
      side[1] += n;
    }
    sl[i] = f[1].tick(f[0].tick(side[0], 0), 0);
    sr_out[i] = v.member_count > 1 ? f[1].tick(f[0].tick(side[1], 1), 1) : 0.0;
  }
}

// Timpani and bass drum: strokes (a roll restrikes) exciting the resonator bank.
void BuiltinOrchestra::render_drum(BuiltinVoice& v, double* sl, double* sr_out, int frames) {
  const double sr = rate_;
  auto& f = v.filters;
  // Each stroke lasts 4 ms, 192 frames at 48 kHz; the minimum of one avoids dividing by zero.
  const double p = std::max(std::floor(0.004 * sr), 1.0);
  const bool roll = v.articulation == kTremolo;
  double excite[kOrchChunk];
  for (int i = 0; i < frames; ++i) {
    const std::uint64_t now = v.age + static_cast<std::uint64_t>(i);
    // A roll stops restriking at the release point, after which the head just rings on.
    if (roll && now < v.release_point && static_cast<double>(now) >= v.next_stroke) {
      v.stroke_start = now;
      v.stroke_gain = 0.35 + 0.25 * std::fabs(white(v.noise));
      // Counted from the planned time rather than from now, so rounding to whole frames does not
      // accumulate.
      v.next_stroke += (0.058 + 0.02 * (0.5 * white(v.noise) + 0.5)) * sr;
    }
    double e = 0;
    const double ts = static_cast<double>(now - v.stroke_start);
    if (ts < p) {
      const double m = f[0].tick(white(v.noise), 0);
      e = v.stroke_gain * std::sin(kPi * ts / p) * (0.02 + 0.01 * m);
    }
    excite[i] = e;
    sr_out[i] = 0;
  }
  v.bank.run(excite, sl, frames);
}

// Cymbals: two noises through the cymbal's filters under a two-stage decay.
void BuiltinOrchestra::render_cymbals(BuiltinVoice& v, double* sl, double* sr_out, int frames) {
  auto& f = v.filters;
  for (int i = 0; i < frames; ++i) {
    // Once the fast envelope has died away, 30% of the slow one remains: a splash followed by a
    // long shimmer.
    const double shape = v.env_a * (0.3 + 0.7 * v.env_b);
    v.env_a *= v.k_a;
    v.env_b *= v.k_b;
    sl[i] = f[2].tick(f[1].tick(f[0].tick(white(v.noise), 0), 0), 0) * shape;
    // The second channel draws its own noise, which makes the sound wide. Each channel has its own
    // filter history.
    sr_out[i] = f[2].tick(f[1].tick(f[0].tick(white(v.noise), 1), 1), 1) * shape;
  }
}

// Glockenspiel and celesta: a decaying two-operator FM bell.
void BuiltinOrchestra::render_bells(BuiltinVoice& v, double* sl, double* sr_out, int frames, double d) {
  const double sr = rate_;
  const double ratio = v.instrument == kCelesta ? 4.0 : 3.0;
  const double index = (v.instrument == kCelesta ? 1.4 : 2.2) * d;
  const double inc_c = v.f0 / sr;
  const double inc_m = v.f0 * ratio / sr;
  for (int i = 0; i < frames; ++i) {
    // The modulation depth falls with env_b towards 0.2, so the tail is close to a pure sine.
    // Louder notes start with a larger index and therefore more overtones.
    const double y = std::sin(kTwoPi * v.phase_a + (v.env_b * index + 0.2) * std::sin(kTwoPi * v.phase_b));
    sl[i] = y * v.env_a * 0.35;
    sr_out[i] = 0;
    v.env_a *= v.k_a;
    v.env_b *= v.k_b;
    v.phase_a = wrap(v.phase_a + inc_c);
    v.phase_b = wrap(v.phase_b + inc_m);
  }
}

// Piano: the ringing partials with the hammer's noise at the start.
void BuiltinOrchestra::render_piano(BuiltinVoice& v, double* sl, double* sr_out, int frames, double d) {
  const double sr = rate_;
  auto& f = v.filters;
  const double hammer_len = 0.012 * sr;
  double strings[kOrchChunk];
  // No excitation is passed: the strings keep ringing from the state that setup_piano gave them.
  v.bank.run(nullptr, strings, frames);
  for (int i = 0; i < frames; ++i) {
    double sum = strings[i];
    const double th = static_cast<double>(v.age + static_cast<std::uint64_t>(i));
    if (th < hammer_len) {
      // The hammer noise fades with the square of the time left in its 12 ms, 576 frames at 48
      // kHz.
      const double x = 1.0 - th / hammer_len;
      sum += f[3].tick(white(v.noise), 0) * 0.05 * d * x * x;
    }
    sl[i] = f[2].tick(f[1].tick(f[0].tick(sum, 0), 0), 0);
    sr_out[i] = 0;
  }
}

// Marimba: two decaying partials and a mallet click.
void BuiltinOrchestra::render_marimba(BuiltinVoice& v, double* sl, double* sr_out, int frames) {
  const double sr = rate_;
  auto& f = v.filters;
  const double inc1 = v.f0 / sr;
  const double inc2 = 3.93 * v.f0 / sr;
  const double noise_len = 0.006 * sr;
  for (int i = 0; i < frames; ++i) {
    // Both partials share one envelope, and the upper one sits at 3.93 times the fundamental.
    double y = (0.8 * std::sin(kTwoPi * v.phase_a) + 0.22 * std::sin(kTwoPi * v.phase_b)) * v.env_a * 0.34;
    v.env_a *= v.k_a;
    v.phase_a = wrap(v.phase_a + inc1);
    v.phase_b = wrap(v.phase_b + inc2);
    const double th = static_cast<double>(v.age + static_cast<std::uint64_t>(i));
    if (th < noise_len) {
      const double x = 1.0 - th / noise_len;
      y += white(v.noise) * 0.18 * x * x;
    }
    sl[i] = f[1].tick(f[0].tick(y, 0), 0);
    sr_out[i] = 0;
  }
}

void BuiltinOrchestra::render_chunk(BuiltinVoice& v, double* sl, double* sr_out, int frames, double d,
                                    double t, double r) {
  switch (v.family) {
    case ModelFamily::kBowed:
    case ModelFamily::kBrass:
    case ModelFamily::kChoir:
    case ModelFamily::kReeds:
    case ModelFamily::kFlute: {
      // Must run before the model, because it sets the increments that the oscillators read for
      // this chunk.
      const double member_gain = sustained_pitch(v, frames, d, t);
      if (v.family == ModelFamily::kBowed)
        render_bowed(v, sl, sr_out, frames, d, t, member_gain);
      else if (v.family == ModelFamily::kBrass)
        render_brass(v, sl, sr_out, frames, d, t, member_gain);
      else if (v.family == ModelFamily::kChoir)
        render_choir(v, sl, sr_out, frames, d, member_gain);
      else if (v.family == ModelFamily::kReeds)
        render_reed(v, sl, sr_out, frames, d, member_gain);
      else
        render_flute(v, sl, sr_out, frames, d, t, member_gain);
      break;
    }
    case ModelFamily::kPlucked:
      render_plucked(v, sl, sr_out, frames, r);
      break;
    case ModelFamily::kTimpani:
    case ModelFamily::kBassDrum:
      render_drum(v, sl, sr_out, frames);
      break;
    case ModelFamily::kCymbals:
      render_cymbals(v, sl, sr_out, frames);
      break;
    case ModelFamily::kBells:
      render_bells(v, sl, sr_out, frames, d);
      break;
    case ModelFamily::kPiano:
      render_piano(v, sl, sr_out, frames, d);
      break;
    case ModelFamily::kMarimba:
      render_marimba(v, sl, sr_out, frames);
      break;
  }
}

// Adds to the buses and raises the peaks without clearing either, so both have to be prepared by
// the caller. Frames beyond one sub-block are not rendered.
void BuiltinOrchestra::render_builtin_voices(const OrchMix& mix, const OrchBuses& buses, int frames,
                                             std::array<float, kPartCount>& part_peak) {
  frames = std::clamp(frames, 0, kOrchSubBlock);
  const double sr = rate_;
  double side_l[kOrchChunk];
  double side_r[kOrchChunk];
  for (BuiltinVoice& v : voices_) {
    if (!v.active) continue;
    update_pans(v, mix);
    const std::uint8_t part = instrument_part(v.instrument);
    const double part_gain = mix.part_gain[part];
    const double inst_level = instrument_level(v.instrument);
    const Seat& st = seat(v.instrument);
    // Instruments seated at a depth of 0.5 or more go to the back bus. The send also grows with
    // depth, from 0.16 at the front to 0.58 at depth 1.
    float* out_l = st.depth >= 0.5f ? buses.back_left : buses.front_left;
    float* out_r = st.depth >= 0.5f ? buses.back_right : buses.front_right;
    const double send = st.depth * 0.42 + 0.16;
    const ModelFamily fam = v.family;
    const bool sus = sustained(fam);
    const bool stereo = v.member_count > 1 || fam == ModelFamily::kCymbals;
    const double n_members = static_cast<double>(v.member_count);
    double model_scale = 1.0;
    switch (fam) {
      // Detuned members add up by power rather than amplitude, so dividing by the square root
      // keeps sections of different size equally loud: four members get 0.17 each.
      case ModelFamily::kBowed: model_scale = 0.34 / std::sqrt(n_members); break;
      case ModelFamily::kReeds: model_scale = 0.32; break;
      case ModelFamily::kBrass: model_scale = 0.42 / std::sqrt(n_members); break;
      case ModelFamily::kChoir: model_scale = 0.9; break;
      case ModelFamily::kPlucked:
        model_scale = v.instrument == kHarp ? 0.9 : v.instrument == kHarpsichord ? 0.72 : 1.25;
        break;
      case ModelFamily::kTimpani: model_scale = 0.9; break;
      case ModelFamily::kBassDrum: model_scale = 1.6; break;
      case ModelFamily::kCymbals: model_scale = 0.5; break;
      case ModelFamily::kPiano: model_scale = 0.3; break;
      default: break;
    }
    // Unison sides pan by their own pairs; a single member uses its pair lifted by 1.41;
    // the cymbals' two noises keep to their own channels, through the pair lifted likewise.
    const double lift = stereo ? 1.0 : kSqrt2;
    double gll = v.gain_left_side[0] * lift, glr = v.gain_left_side[1] * lift;
    double grl = v.gain_right_side[0], grr = v.gain_right_side[1];
    if (fam == ModelFamily::kCymbals) {
      gll = v.gain_left_side[0] * kSqrt2;
      glr = 0;
      grl = 0;
      grr = v.gain_left_side[1] * kSqrt2;
    }
    double peak = 0;

    for (int start = 0; start < frames && v.active; start += kOrchChunk) {
      const int n = std::min(kOrchChunk, frames - start);
      const double t = static_cast<double>(v.age) / sr;
      // Dynamics: the swell moves across the whole note.
      const double progress = static_cast<double>(v.age) / std::max(static_cast<double>(v.release_point), 0.001 * sr);
      // Halfway to the release point, a note going from 0.4 to 0.8 plays at 0.6; past that point
      // it stays at the end velocity.
      const double d = std::clamp(v.start_velocity + std::clamp(progress, 0.0, 1.0) * (v.end_velocity - v.start_velocity), 0.0, 1.0);
      // Maps the dynamics onto a 30 dB range: 1 gives full level, 0.5 gives -15 dB or 0.178, and 0
      // gives -30 dB or 0.032.
      const double amp = std::exp((30.0 * d - 30.0) / 20.0 * 2.302585092994046);
      double r = 0;
      if (v.age > v.release_point)
        r = std::min(static_cast<double>(v.age - v.release_point) / static_cast<double>(std::max<std::uint64_t>(v.release_length, 1)), 1.0);
      bool last_chunk = false;
      if (fam == ModelFamily::kPiano) {
        // The flag makes this happen once. The piano skips the r test below, which would otherwise
        // end it almost at once because its release length is 0.
        if (v.age >= v.release_point && !v.damper_applied) apply_damper(v);
      } else if (r >= 1.0) {
        // A sustained envelope is zero at r = 1, so the voice stops without rendering. Others get
        // one more chunk, in which plucked strings, bells and marimba ramp down to zero.
        if (sus) {
          v.active = false;
          break;
        }
        last_chunk = true;
      }
      double env = 1.0;
      if (sus) {
        double a;
        const bool bowed = fam == ModelFamily::kBowed;
        if (v.articulation == kShort) {
          a = 0.012;
        } else if (bowed) {
          // An unconnected legato note swells in over 90 ms at full dynamics and 210 ms at the
          // softest, while a connected one takes 50 ms.
          if (v.articulation == kLegato) a = v.connected ? 0.05 : (1 - d) * 0.12 + 0.09;
          else if (v.articulation == kAccent) a = 0.02;
          else a = (1 - d) * 0.06 + 0.05;
        } else if (fam == ModelFamily::kReeds) {
          a = v.connected ? 0.02 : 0.035;
        } else if (fam == ModelFamily::kBrass) {
          a = v.connected ? 0.03 : (1 - d) * 0.05 + 0.035;
        } else if (fam == ModelFamily::kChoir) {
          a = (1 - d) * 0.15 + 0.18;
        } else {
          a = 0.05;
        }
        const double x = std::min(t / a, 1.0);
        // Starts and ends with zero slope, so the attack has no corner; halfway through it is at
        // 0.5.
        env = x * x * (3 - 2 * x);
        if (bowed && v.articulation == kShort) env *= std::exp(-std::max(t - a, 0.0) / 0.07);
        // An accent is 1.5 times as loud until the attack ends, then settles back with a time
        // constant of 0.12 s.
        if (v.articulation == kAccent) env *= 1 + 0.5 * std::exp(-std::max(t - a, 0.0) / 0.12);
        env *= (1 - r) * (1 - r);
      } else if (fam == ModelFamily::kPlucked || fam == ModelFamily::kBells || fam == ModelFamily::kMarimba) {
        // A linear fade. Drums, cymbals and piano keep an envelope of 1 and fade through their own
        // decays.
        env = 1 - r;
      }
      // allocate compares this value when it looks for a voice to replace; mixer and instrument
      // levels are left out of it.
      v.level = amp * env;
      const double target = v.level * model_scale * inst_level * part_gain;
      // Struck and plucked models start at full gain so their attack is not smeared.
      const double from = (v.age == 0 && !sus) ? target : v.chunk_gain;
      v.chunk_gain = target;

      render_chunk(v, side_l, side_r, n, d, t, r);

      const double step = (target - from) / n;
      for (int i = 0; i < n; ++i) {
        // Reaches the target exactly on the chunk's last frame, so the next chunk continues
        // without a step even though envelope and part gain are worked out once per chunk or
        // block.
        const double g = from + step * (i + 1);
        const double a = side_l[i] * g, b = side_r[i] * g;
        const double l = a * gll + b * grl;
        const double rr = a * glr + b * grr;
        const auto fl = static_cast<float>(l), fr = static_cast<float>(rr);
        out_l[start + i] += fl;
        out_r[start + i] += fr;
        buses.send_left[start + i] += static_cast<float>(l * send);
        buses.send_right[start + i] += static_cast<float>(rr * send);
        peak = std::max({peak, std::fabs(l), std::fabs(rr)});
      }
      // Advanced after rendering, because the models read the age as the chunk's first frame.
      v.age += static_cast<std::uint64_t>(n);
      if (last_chunk) v.active = false;
    }
    v.peak = peak;
    part_peak[part] = std::max(part_peak[part], static_cast<float>(peak));

    for (auto& f : v.filters) f.flush();
    for (std::size_t k = 0; k < v.bank.size; ++k) {
      if (std::fabs(v.bank.y1[k]) < kStateFloor) v.bank.y1[k] = 0;
      if (std::fabs(v.bank.y2[k]) < kStateFloor) v.bank.y2[k] = 0;
    }
    // A piano voice past its dampers frees itself once every resonator has fallen below
    // -100 dB of full scale: the amplitude of a decaying resonator is about
    // sqrt(y1^2 + y2^2 - 2 y1 y2 cos w) / sin w, times its own amplitude.
    if (v.active && fam == ModelFamily::kPiano && v.damper_applied) {
      // One audible resonator is enough to keep the voice. set_resonator scaled amp by sin w, so
      // the division here cancels that factor and gives the real ringing amplitude.
      bool audible = false;
      const ResonatorBank& b = v.bank;
      for (std::size_t k = 0; k < b.size && !audible; ++k) {
        const double w = kTwoPi * b.freq[k] / sr;
        const double e2 = b.y1[k] * b.y1[k] + b.y2[k] * b.y2[k] - 2.0 * b.y1[k] * b.y2[k] * std::cos(w);
        const double mag = std::sqrt(std::max(e2, 0.0)) / std::max(std::sin(w), 0.0001);
        audible = b.amp[k] * mag >= kPianoSilence;
      }
      if (!audible) v.active = false;
    }
  }
}

}  // namespace moravox::classical
