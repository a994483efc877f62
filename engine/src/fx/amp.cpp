/*
 * Runs a stereo signal through a guitar rig: a gate and smoothed output gain shared by both
 * channels, then for each channel a pedal, preamp, tone and power stage at one or four times the
 * sample rate, followed by speaker filters and a cabinet convolution at the base rate. Settings
 * are first sanitised and compared with the ones in force; a difference makes configure derive the
 * coefficients and gains that the per-sample code reads. Cabinets are either synthesised from a
 * table row or resampled from a user's samples, then normalised and copied into both convolvers.
 * Filter memories, sag and convolution history belong to each channel, so one channel can be
 * cleared while the other runs on.
 */
#include "fx/amp.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"
#include "filters/cookbook.hpp"
#include "fx/delay_line.hpp"

namespace moravox {
namespace {

// ---- Word tables ----------------------------------------------------------------------
constexpr std::array<std::string_view, kAmpPedalCount> kPedalWords = {
    "off", "boost", "tubescreamer", "rat", "bigmuff", "fuzzface", "metalzone", "octavefuzz", "klon"};
// A word's position is its stored number, and kModels is indexed by that same number, so a word
// and its row must be added or moved together. The pedal and cabinet words are tied to their
// tables in the same way.
constexpr std::array<std::string_view, kAmpModelCount> kModelWords = {
    "tweed", "blackface", "bassman", "plexi", "jcm800", "hotrod",
    "recto", "5150",      "ac30",    "dumble", "jc120", "modern"};
constexpr std::array<std::string_view, kAmpCabCount> kCabWords = {
    "off", "combo112", "closed212", "v30", "greenback", "g12t75", "bass810", "jc120", "user"};

// Folds just A to Z, without the locale, so other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <std::size_t N>
std::uint8_t find_word(const std::array<std::string_view, N>& table, std::string_view word) {
  for (std::size_t i = 0; i < N; ++i) {
    if (ascii_iequal(table[i], word)) return static_cast<std::uint8_t>(i);
  }
  return kAmpWordUnknown;
}

// A number past the end gives the last word rather than reading outside the table: 200 among the
// models gives "modern".
template <std::size_t N>
std::string_view word_of(const std::array<std::string_view, N>& table, std::uint8_t v) {
  return table[std::min<std::size_t>(v, N - 1)];
}

// ---- Models and pedals ----------------------------------------------------------------
struct Model {
  // Number of clipping stages used when the preamp cascades; configure splits the total gain over
  // them.
  int stages;
  // gain is the linear preamp gain at zero drive. knee, slope and bias shape a preamp stage;
  // power_b and power_k are the knee and slope of the power stage; sag scales how far the supply
  // drops.
  float gain, knee, slope, bias, power_k, power_b, sag;
  // f_a is the corner of the high-passes between stages, f_b that of the one before the first
  // stage, and lp the cutoff of the low-pass ahead of the clipping.
  double f_a, f_b, lp, voice_hz, voice_db, bright_db, bass_hz, mid_hz, treble_hz;
  // Added to the output level in dB, alongside the master and output settings.
  float trim_db;
};

constexpr std::array<Model, kAmpModelCount> kModels = {{
    {2, 4, 0.5f, 2, 0.1f, 2, 0.7f, 0.7f, 90, 75, 7000, 500, 1, 0, 110, 600, 2800, 0.7f},
    {2, 3, 0.55f, 1.8f, 0.05f, 1.5f, 0.8f, 0.2f, 80, 60, 11000, 700, -2, 4, 85, 700, 3200, 3.1f},
    {2, 4, 0.5f, 2, 0.08f, 1.8f, 0.75f, 0.35f, 90, 55, 12000, 450, -1, 6, 70, 550, 3600, 0.7f},
    {3, 6, 0.4f, 2.5f, 0.1f, 2.5f, 0.6f, 0.55f, 160, 100, 9000, 700, 1, 6, 110, 700, 3000, 0.7f},
    {3, 8, 0.32f, 3, 0.08f, 2.5f, 0.6f, 0.3f, 200, 110, 8500, 800, 2, 6, 120, 800, 3600, -1.2f},
    {4, 10, 0.3f, 3.2f, 0.07f, 2.5f, 0.55f, 0.28f, 250, 130, 8000, 750, 2, 6, 130, 750, 3700, -0.8f},
    {4, 9, 0.28f, 3, 0.1f, 3, 0.5f, 0.65f, 150, 70, 7000, 500, -2, 3, 75, 550, 3800, -0.8f},
    {4, 12, 0.25f, 3.5f, 0.06f, 3, 0.55f, 0.35f, 300, 150, 6500, 1000, 4, -4, 130, 850, 4000, -2.2f},
    {2, 5, 0.45f, 2.2f, 0.09f, 2.2f, 0.6f, 0.5f, 100, 100, 10000, 1000, 1, 8, 105, 1000, 3200, -0.4f},
    {3, 5, 0.45f, 2, 0.1f, 2, 0.65f, 0.3f, 90, 80, 8000, 600, 1, 2, 90, 650, 2600, -0.2f},
    {1, 2, 0.7f, 1.5f, 0.02f, 1, 0.9f, 0.05f, 60, 50, 14000, 700, 0, 2, 80, 700, 3000, 4.8f},
    {4, 14, 0.22f, 4, 0.05f, 3.5f, 0.5f, 0.2f, 350, 160, 6500, 900, 3, 2, 150, 900, 4300, -2.3f},
}};

struct PedalFilters {
  double hp_hz, hp_q, mid_hz, mid_db, lp_hz, lp_q;  // hp_hz 0: the pedal has no filters
};

constexpr std::array<PedalFilters, kAmpPedalCount> kPedalFilters = {{
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
    {720, 0.7, 720, 2.5, 6800, 0.7},
    {70, 0.7, 0, 0, 4800, 0.8},
    {110, 0.7, 520, -5, 5200, 0.7},
    {180, 0.9, 0, 0, 6000, 0.7},
    {250, 0.7, 800, -9, 4200, 0.9},
    {140, 0.8, 0, 0, 5000, 0.7},
    {90, 0.7, 0, 0, 7500, 0.7},
}};

// The rational clipper shared by the pedals and the speaker.
float clip3(float u) {
  // The clamp meets the curve smoothly: at v = 3 the rational is 3 * 36 / 108 = 1 with zero slope,
  // while near 0 its gain is 1. Beyond 3 the rational would climb past 1 again, so the clamp is
  // what bounds the output.
  const float v = std::clamp(u, -3.0f, 3.0f);
  return v * (v * v + 27.0f) / (9.0f * v * v + 27.0f);
}

// ---- Biquad design --------------------------------------------------------------------
enum class Shape { LowPass, HighPass, Peak, LowShelf, HighShelf };

// The defaults pass the signal through unchanged, which is what the "identity" sections in
// configure rely on.
struct Coefs {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// RBJ cookbook sections with alpha = sin(w) / divisor (divisor = 2Q).
Coefs design(Shape shape, double f, double rate, double divisor, double db = 0.0) {
  // Held below half the rate so that sin(w) stays positive; a table frequency above what the rate
  // can carry then still gives a usable section.
  const double w = kTwoPi * std::clamp(f / std::max(rate, 1.0), 0.000001, 0.499);
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / divisor;
  // The square root of the linear gain, as the cookbook's peak and shelf formulas take it: 6 dB
  // gives about 1.41.
  const double A = std::pow(10.0, db / 40.0);
  // Indexed by Shape's numeric value, so the order here must match the enum.
  constexpr CookbookShape kCookbook[] = {CookbookShape::kLowPass, CookbookShape::kHighPass, CookbookShape::kPeak,
                                         CookbookShape::kLowShelf, CookbookShape::kHighShelf};
  const CookbookSection<double> s = cookbook_section(kCookbook[static_cast<int>(shape)], cw, alpha, A);
  if (std::fabs(s.a0) < 1e-12) return Coefs{};
  const CookbookCoefs<double> n = cookbook_normalised(s);
  return Coefs{n.b0, n.b1, n.b2, n.a1, n.a2};
}

constexpr double kShelfDivisor = 2.0 * 0.70710677;
constexpr double kButterDivisorA = 1.0823922;
constexpr double kButterDivisorB = 2.6131260;

// A 64-bit section run in transposed direct form II; the output is rounded to float.
struct Section64 {
  Coefs c;
  double z1 = 0, z2 = 0;
  float run(float x) {
    const double xd = x;
    const double y = c.b0 * xd + z1;
    // z1 takes the old z2, so it must be updated before z2 is overwritten.
    z1 = c.b1 * xd - c.a1 * y + z2;
    z2 = c.b2 * xd - c.a2 * y;
    return static_cast<float>(y);
  }
};

double one_pole_coef(double f, double rate) { return std::min(1.0, 1.0 - std::exp(-kTwoPi * f / rate)); }

// The rig never sees a non-finite setting: such a value is replaced by the rig's default so
// that it cannot make the rig reconfigure on every block.
AmpParams sanitize(const AmpParams& in) {
  static const AmpParams defaults{};
  AmpParams p = in;
  // Paired by index with def below; both lists must name the settings in the same order, and a new
  // float setting belongs in both.
  float* fields[] = {&p.ampDrive, &p.ampPedalDrive, &p.ampPedalTone, &p.ampPedalLevel, &p.ampBass,
                     &p.ampMid,   &p.ampTreble,     &p.ampPresence,  &p.ampDepth,      &p.ampMaster,
                     &p.ampSag,   &p.ampSpeaker,    &p.ampGate,      &p.ampOut};
  const float* def[] = {&defaults.ampDrive,  &defaults.ampPedalDrive, &defaults.ampPedalTone,
                        &defaults.ampPedalLevel, &defaults.ampBass,   &defaults.ampMid,
                        &defaults.ampTreble, &defaults.ampPresence,   &defaults.ampDepth,
                        &defaults.ampMaster, &defaults.ampSag,        &defaults.ampSpeaker,
                        &defaults.ampGate,   &defaults.ampOut};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (!std::isfinite(*fields[i])) *fields[i] = *def[i];
  }
  // configure indexes the model and pedal tables without a check, so a number out of range is
  // turned into entry 0 here.
  if (p.model >= kAmpModelCount) p.model = 0;
  if (p.pedal >= kAmpPedalCount) p.pedal = 0;
  if (p.cabinet >= kAmpCabCount) p.cabinet = 0;
  return p;
}

// ---- Cabinet rows ---------------------------------------------------------------------
struct CabRow {
  // The p1, p2 and p3 groups are peak filters: centre, gain in dB and the divisor that design
  // takes, where a larger divisor means a narrower peak.
  double shelf_hz, shelf_db, hp_hz;
  double p1_hz, p1_db;
  float p1_d;
  double p2_hz, p2_db;
  float p2_d;
  double p3_hz, p3_db;
  float p3_d;
  // distance is in metres and sets the reflection delays, decay is in seconds and noise is a
  // linear gain.
  double lp_hz, distance, decay, noise;
  // Fixes the noise tail, so a cabinet gives the same taps whenever it is built at the same rate.
  // It must not be 0, from which a xorshift generator cannot move.
  std::uint32_t seed;
};

// One row for each cabinet word but the last, "user", whose taps come from outside. Row 0 serves
// "off", which is therefore still a convolution with a mild response, not a bypass.
constexpr std::array<CabRow, 8> kCabRows = {{
    {90, 0, 40, 90, 1, 1.4f, 900, 0, 1.6f, 3000, 1, 1.4f, 12000, 0, 0.001, 0.05, 0x11111111u},
    {110, 6, 55, 115, 4, 2.8f, 320, -3, 2.4f, 2200, 3.5, 2.0f, 5500, 0.06, 0.014, 0.32, 0x9e3779b9u},
    {105, 9, 45, 105, 5, 2.6f, 380, -2.5, 2.0f, 2750, 4, 2.2f, 6500, 0.04, 0.008, 0.18, 0x85ebca6bu},
    {100, 8, 45, 100, 5, 2.4f, 700, -6.5, 1.8f, 2400, 6.5, 2.8f, 5600, 0.035, 0.007, 0.14, 0xc2b2ae35u},
    {105, 10, 48, 112, 4, 3.0f, 480, -4, 2.0f, 3200, 5, 2.2f, 6000, 0.045, 0.009, 0.22, 0x27d4eb2fu},
    {95, 9, 42, 92, 5, 2.2f, 800, -7, 1.7f, 3500, 6, 3.0f, 7000, 0.03, 0.007, 0.15, 0x165667b1u},
    {70, 14, 30, 62, 6, 2.0f, 240, -3, 1.8f, 1200, 2, 1.8f, 4000, 0.07, 0.018, 0.26, 0x7f4a7c15u},
    {90, 4, 40, 75, 2, 1.8f, 500, -0.5, 1.6f, 3000, 2.5, 1.8f, 8000, 0.02, 0.005, 0.1, 0x2545f491u},
}};

void normalise(CabinetIr& taps) {
  double sum = 0.0;
  for (float t : taps) sum += static_cast<double>(t) * t;
  const double norm = std::sqrt(sum);
  // Scales the taps to a root sum of squares of 0.92, so cabinets of different length and colour
  // have comparable level. A norm of 2 gives a scale of 0.46; an almost silent response is left as
  // it is, since dividing by its norm would blow up.
  if (norm > 1e-9) {
    const float scale = static_cast<float>(0.92 / norm);
    for (float& t : taps) t *= scale;
  }
}

}  // namespace

std::uint8_t parse_amp_pedal(std::string_view w) { return find_word(kPedalWords, w); }
std::uint8_t parse_amp_model(std::string_view w) { return find_word(kModelWords, w); }
std::uint8_t parse_amp_cab(std::string_view w) { return find_word(kCabWords, w); }
std::string_view amp_pedal_name(std::uint8_t v) { return word_of(kPedalWords, v); }
std::string_view amp_model_name(std::uint8_t v) { return word_of(kModelWords, v); }
std::string_view amp_cab_name(std::uint8_t v) { return word_of(kCabWords, v); }

// ---- ButterworthLp4 -------------------------------------------------------------------
void ButterworthLp4::retune(float sample_rate, float cutoff) {
  // Redesigns once the cutoff has moved more than a twelfth of an octave from the last design:
  // from 1000 Hz, 1059 keeps the sections and 1060 replaces them. Slow drift adds up, because
  // last_cutoff_ changes in design alone. The negated test also skips a NaN ratio, and a new
  // sample rate by itself causes no redesign.
  if (!(std::fabs(std::log2(cutoff / last_cutoff_)) > 1.0f / 12.0f)) return;
  design(sample_rate, cutoff);
}

void ButterworthLp4::design(float sample_rate, float cutoff) {
  // Stores the request before clamping, so retune compares like with like. The sections' memories
  // are left alone here, which lets the sound continue across a retune.
  last_cutoff_ = cutoff;
  const float f = std::min(std::max(cutoff, 20.0f), 0.45f * sample_rate);
  const float w = static_cast<float>(kTwoPi) * f / sample_rate;
  const float cw = std::cos(w);
  const float sw = std::sin(w);
  const float divisors[2] = {1.0823922f, 2.6131260f};
  for (int i = 0; i < 2; ++i) {
    const float alpha = sw / divisors[i];
    const CookbookSection<float> c = cookbook_section(CookbookShape::kLowPass, cw, alpha);
    Section& s = sections_[static_cast<std::size_t>(i)];
    if (std::fabs(c.a0) < 1e-12f) {
      s.b0 = 1, s.b1 = s.b2 = s.a1 = s.a2 = 0;
      continue;
    }
    const CookbookCoefs<float> n = cookbook_normalised(c);
    s.b0 = n.b0;
    s.b1 = n.b1;
    s.b2 = n.b2;
    s.a1 = n.a1;
    s.a2 = n.a2;
  }
}

float ButterworthLp4::process(float x) {
  for (Section& s : sections_) {
    const float y = s.b0 * x + s.z1;
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    x = y;
  }
  return x;
}

void ButterworthLp4::reset() {
  for (Section& s : sections_) s.z1 = s.z2 = 0.0f;
}

// ---- Cabinets -------------------------------------------------------------------------
CabinetIr synth_cabinet_ir(int row_index, double sample_rate) {
  const CabRow& row = kCabRows[static_cast<std::size_t>(std::clamp(row_index, 0, 7))];
  const double fs = std::max(sample_rate, 1.0);
  std::array<Section64, 7> chain = {{
      {design(Shape::LowShelf, row.shelf_hz, fs, kShelfDivisor, row.shelf_db)},
      {design(Shape::HighPass, row.hp_hz, fs, 1.5)},
      {design(Shape::Peak, row.p1_hz, fs, static_cast<double>(row.p1_d), row.p1_db)},
      {design(Shape::Peak, row.p2_hz, fs, static_cast<double>(row.p2_d), row.p2_db)},
      {design(Shape::Peak, row.p3_hz, fs, static_cast<double>(row.p3_d), row.p3_db)},
      {design(Shape::LowPass, row.lp_hz, fs, 1.6)},
      {design(Shape::LowPass, 1.6 * row.lp_hz, fs, 1.2)},
  }};
  CabinetIr taps{};
  // The unit impulse enters at tap 2, so the filter chain leaves taps 0 and 1 at zero; running the
  // seven sections over it writes their combined impulse response.
  for (int k = 2; k < kCabinetTaps; ++k) {
    float x = k == 2 ? 1.0f : 0.0f;
    for (Section64& s : chain) x = s.run(x);
    taps[static_cast<std::size_t>(k)] = x;
  }

  // Samples sound takes to cover the distance at 343 m/s. For 0.06 m at 48000 Hz this is about
  // 8.4, which puts the three reflections at taps 21, 41 and 71; one that falls past the last tap
  // is dropped.
  const double reflect = row.distance / 343.0 * fs;
  const struct {
    double scale, offset;
    float gain;
  } reflections[] = {{1.8, 6, 0.34f}, {2.9, 17, -0.22f}, {4.6, 33, 0.13f}};
  for (const auto& r : reflections) {
    const double at = std::floor(r.scale * reflect + r.offset);
    if (at >= 0.0 && at < kCabinetTaps) taps[static_cast<std::size_t>(at)] += r.gain;
  }

  Section64 noise_hp{design(Shape::HighPass, 1.4 * row.hp_hz, fs, 1.4)};
  Section64 noise_lp{design(Shape::LowPass, 0.9 * row.lp_hz, fs, 1.4)};
  // Time constant of the noise envelope in taps, held to at least 4: 0.001 s at 48000 Hz gives 48,
  // after which the noise has fallen to 1/e.
  const double a = std::max(fs * row.decay, 4.0);
  std::uint32_t x = row.seed;
  for (int k = 1; k < kCabinetTaps; ++k) {
    x = xorshift32(x);
    // 2.328e-10 is 2^-32, so the 32-bit integer is mapped onto -1..1.
    const float value = static_cast<float>(x) * 2.3283064365386963e-10f * 2.0f - 1.0f;
    const float shaped = noise_lp.run(noise_hp.run(value));
    const float env = static_cast<float>(std::exp(-static_cast<double>(k) / a));
    taps[static_cast<std::size_t>(k)] += shaped * env * static_cast<float>(row.noise);
  }
  // Comes last, so that the reflections and noise count towards the norm too.
  normalise(taps);
  return taps;
}

UserCabinetIr prepare_user_cab_ir(std::span<const float> s, double ir_rate, double rig_rate) {
  UserCabinetIr out;
  // present stays false for empty input, and load_cabinet then substitutes a built-in cabinet.
  if (s.empty()) return out;
  const double from = ir_rate >= 1.0 ? ir_rate : 1.0;  // also catches NaN
  const double to = rig_rate >= 1.0 ? rig_rate : 1.0;
  // Input samples per output tap. A 600-sample response at 96000 Hz for a 48000 Hz rig has ratio 2
  // and becomes 300 taps; longer results are cut at kCabinetTaps. The lower bound keeps the
  // division below from exploding.
  const double ratio = std::max(from / to, 0.0001);
  const double wanted = std::ceil(static_cast<double>(s.size()) / ratio);
  const std::size_t n = wanted >= kCabinetTaps ? kCabinetTaps : static_cast<std::size_t>(wanted);
  // A damaged file may carry non-finite samples; they count as silence.
  auto at = [&](std::size_t i) {
    const float v = s[i];
    return std::isfinite(v) ? v : 0.0f;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double p = static_cast<double>(i) * ratio;
    const std::size_t k = static_cast<std::size_t>(p);
    const float frac = static_cast<float>(p - static_cast<double>(k));
    float tap = 0.0f;
    // Linear interpolation between neighbours; the last sample has no successor and is taken
    // alone, and a position past it gives silence.
    if (k + 1 < s.size()) {
      tap = frac * at(k + 1) + (1.0f - frac) * at(k);
    } else if (k < s.size()) {
      tap = at(k);
    }
    out.taps[i] = tap;
  }
  normalise(out.taps);
  out.present = true;
  return out;
}

// Clears the history as well, so the old cabinet's input does not ring on through the new taps.
void CabinetConvolver::load(const CabinetIr& ir) {
  ir_ = ir;
  clear();
}

void CabinetConvolver::clear() {
  history_.fill(0.0f);
  index_ = 0;
}

float CabinetConvolver::step(float x) {
  // Each sample is stored twice, one length apart, so the newest 512 can be read backwards without
  // wrapping. With index_ 0 the window runs from slot 512 down to slot 1.
  history_[static_cast<std::size_t>(index_)] = x;
  history_[static_cast<std::size_t>(index_ + kCabinetTaps)] = x;
  // history_[index_ + 512 - k] is history[(index - k) mod 512] for k = 0..511.
  const float* h = history_.data() + index_ + kCabinetTaps;
  // Eight interleaved partial sums let the compiler vectorise the 512-tap sum; the order
  // is fixed, so the result is still the same on every run.
  float part[8] = {};
  for (int k = 0; k < kCabinetTaps; k += 8) {
    for (int j = 0; j < 8; ++j) part[j] += ir_[static_cast<std::size_t>(k + j)] * h[-(k + j)];
  }
  const float sum = ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
  // The mask wraps correctly only for a power-of-two length, and the loop above also needs a
  // multiple of 8. Advancing comes after the sum, as h is based on the slot just written.
  index_ = (index_ + 1) & (kCabinetTaps - 1);
  return sum;
}

// ---- The rig --------------------------------------------------------------------------
AmpRig::AmpRig(double sample_rate, int oversample)
    : fs_(sample_rate), factor_(oversample == 1 ? 1 : 4) {
  osr_ = fs_ * factor_;
  // Pole of the DC blockers, with a corner near 12 Hz at the oversampled rate.
  const double r = std::exp(-kTwoPi * 12.0 / osr_);
  // The same fourth-order low-pass just under the base rate's half serves both directions: it
  // removes the images after zero stuffing and the content that would alias when samples are
  // dropped.
  const Coefs ia = design(Shape::LowPass, 0.45 * fs_, osr_, kButterDivisorA);
  const Coefs ib = design(Shape::LowPass, 0.45 * fs_, osr_, kButterDivisorB);
  for (Channel& ch : ch_) {
    ch.dc1.r = ch.dc2.r = r;
    for (auto* pair : {&ch.interp, &ch.decim}) {
      (*pair)[0].b0 = ia.b0, (*pair)[0].b1 = ia.b1, (*pair)[0].b2 = ia.b2;
      (*pair)[0].a1 = ia.a1, (*pair)[0].a2 = ia.a2;
      (*pair)[1].b0 = ib.b0, (*pair)[1].b1 = ib.b1, (*pair)[1].b2 = ib.b2;
      (*pair)[1].a1 = ib.a1, (*pair)[1].a2 = ib.a2;
    }
  }
  // Loading first sets loaded_cab_, which configure compares with the wanted cabinet.
  load_cabinet(kAmpCabV30);
  configure(AmpParams{});
}

void AmpRig::load_cabinet(std::uint8_t value) {
  if (value >= kAmpCabCount) value = 0;
  CabinetIr ir;
  if (value < kAmpCabUser) {
    ir = synth_cabinet_ir(value, fs_);
  } else if (user_.present) {
    ir = user_.taps;
  } else {
    ir = synth_cabinet_ir(kAmpCabV30, fs_);
  }
  for (CabinetConvolver& c : conv_) c.load(ir);
  // Records the value asked for even when the user cabinet was absent and a built-in one took its
  // place; otherwise configure would see a mismatch and reload on each change of settings.
  loaded_cab_ = value;
}

void AmpRig::set_user_cabinet(const UserCabinetIr& ir) {
  user_ = ir;
  if (!user_.present) user_.taps.fill(0.0f);
  // A user response that is not selected now is just kept; configure loads it when the cabinet
  // setting changes to it.
  if (params_.cabinet == kAmpCabUser) load_cabinet(kAmpCabUser);
}

// Expects settings that went through sanitize. It restarts the tone, pedal and post filters from
// zero on any change, while the resampling filters, DC blockers, sag and the smoothed gains keep
// their state.
void AmpRig::configure(const AmpParams& p) {
  const Model& m = kModels[p.model];
  const PedalFilters& pf = kPedalFilters[p.pedal];
  // Pedals 0 and 1 have all-zero filter rows. The test is on the number, so a later row must hold
  // real values: a zero hp_q would make the divisor 0.
  const bool pedal_filtered = p.pedal >= 2;
  auto set = [](Biquad& b, const Coefs& c) {
    b.b0 = c.b0, b.b1 = c.b1, b.b2 = c.b2, b.a1 = c.a1, b.a2 = c.a2;
    b.clear();
  };
  // -63..63 maps to -12..12 dB, so 31.5 gives 6 dB.
  const double tone_bass = 12.0 * std::clamp(p.ampBass / 63.0, -1.0, 1.0);
  const double tone_mid = 12.0 * std::clamp(p.ampMid / 63.0, -1.0, 1.0);
  const double tone_treble = 12.0 * std::clamp(p.ampTreble / 63.0, -1.0, 1.0);
  const double presence_db = 9.0 * std::clamp(p.ampPresence / 63.0, -1.0, 1.0);
  const double depth_db = 6.0 * std::clamp(p.ampDepth / 128.0, 0.0, 1.0);
  const Coefs identity{};

  const Coefs pedal_hp = pedal_filtered ? design(Shape::HighPass, pf.hp_hz, osr_, 2 * pf.hp_q) : identity;
  const Coefs pedal_mid = std::fabs(pf.mid_db) > 0.05 ? design(Shape::Peak, pf.mid_hz, osr_, 2.0, pf.mid_db)
                                                      : identity;
  const Coefs pedal_lp = pedal_filtered && pf.lp_hz < 0.45 * osr_
                             ? design(Shape::LowPass, pf.lp_hz, osr_, 2 * pf.lp_q)
                             : identity;
  const Coefs bright = std::fabs(m.bright_db) > 0.1
                           ? design(Shape::HighShelf, 4000.0, osr_, kShelfDivisor, m.bright_db)
                           : identity;
  const Coefs voice = std::fabs(m.voice_db) > 0.05 ? design(Shape::Peak, m.voice_hz, osr_, 2.0, m.voice_db)
                                                   : identity;
  const Coefs pre_lp = design(Shape::LowPass, std::min(m.lp, 0.45 * osr_), osr_, 1.4);
  const Coefs bass = design(Shape::Peak, m.bass_hz, osr_, 1.4, tone_bass);
  const Coefs mid = design(Shape::Peak, m.mid_hz, osr_, 1.6, tone_mid);
  const Coefs treble = design(Shape::Peak, m.treble_hz, osr_, 1.4, tone_treble);
  const Coefs post_lp = design(Shape::LowPass, 12500.0, fs_, 1.4);
  const Coefs presence = std::fabs(presence_db) > 0.05
                             ? design(Shape::HighShelf, 4200.0, fs_, kShelfDivisor, presence_db)
                             : identity;
  const Coefs depth = depth_db > 0.05 ? design(Shape::LowShelf, 110.0, fs_, kShelfDivisor, depth_db) : identity;
  const double input_c = one_pole_coef(m.f_b, osr_);
  const double stage_c = one_pole_coef(m.f_a, osr_);
  const double post_c = std::clamp(1.0 - std::exp(-kTwoPi * 30.0 / fs_), 0.0, 1.0);

  for (Channel& ch : ch_) {
    set(ch.pedal_hp, pedal_hp);
    set(ch.pedal_mid, pedal_mid);
    set(ch.pedal_lp, pedal_lp);
    set(ch.bright, bright);
    set(ch.voice, voice);
    set(ch.pre_lp, pre_lp);
    set(ch.bass, bass);
    set(ch.mid, mid);
    set(ch.treble, treble);
    set(ch.post_lp, post_lp);
    set(ch.presence, presence);
    set(ch.depth, depth);
    ch.input_hp = OnePoleHp{0.0, input_c};
    for (OnePoleHp& h : ch.stage_hp) h = OnePoleHp{0.0, stage_c};
    ch.post_hp = OnePoleHp{0.0, post_c};
  }

  // Preamp gain, split over the model's stages when cascading (the jc120 always has one).
  const float drive_gain = std::pow(10.0f, 12.0f * std::clamp(p.ampDrive / 128.0f, 0.0f, 1.0f) / 20.0f);
  const float total = m.gain * drive_gain;
  if (p.ampCascade && p.model != kAmpModelJc120) {
    stage_count_ = m.stages;
    // Each stage gets the n-th root, so the product over the stages is still total. Three stages
    // with gain 6 at full drive (12 dB, about 3.98) have a total of 23.9 and 2.88 each.
    stage_gain_ = std::pow(total, 1.0f / static_cast<float>(m.stages));
  } else {
    stage_count_ = 1;
    stage_gain_ = total;
  }
  stage_t_ = m.knee;
  stage_k_ = m.slope;
  stage_bias_ = m.bias;
  power_k_ = m.power_k;
  power_b_ = m.power_b;

  pedal_d_ = std::clamp(p.ampPedalDrive / 128.0f, 0.0f, 1.0f);
  pedal_t_ = std::clamp(p.ampPedalTone / 63.0f, -1.0f, 1.0f);
  // The level is in dB, limited to -60..30.
  pedal_level_ = std::pow(10.0f, std::clamp(p.ampPedalLevel / 20.0f, -3.0f, 1.5f));

  sag_amount_ = m.sag * std::clamp(p.ampSag / 128.0f, 0.0f, 1.0f) * 1.5f;
  // The sag follower reacts in about 8 ms and recovers in about 120 ms, counted in oversampled
  // steps because it runs inside the oversampled chain.
  sag_attack_ = static_cast<float>(std::exp(-1.0 / (0.008 * osr_)));
  sag_release_ = static_cast<float>(std::exp(-1.0 / (0.12 * osr_)));

  // A higher ampGate gives a lower threshold: 128 gives 0.0002 and 1 gives about 0.0022. Below 0.5
  // the gate is bypassed.
  gate_threshold_ = ((128.0f - p.ampGate) * 0.08f + 1.0f) * 0.0002f;
  gate_coef_ = p.ampGate > 0.5f ? static_cast<float>(std::exp(-1.0 / (0.002 * fs_))) : 0.0f;
  gate_bypass_ = p.ampGate < 0.5f;

  speaker_s_ = std::clamp(p.ampSpeaker / 128.0f, 0.0f, 1.0f);
  speaker_d_ = 1.4f - 0.9f * speaker_s_;

  params_ = p;
  // Measures the curve's output at silence and subtracts it from then on. params_ and the pedal
  // values must be set first, since pedal_shape reads them, and the offset must be 0 while
  // measuring. Pedal 5 at zero drive gives about -0.021, which would otherwise be a constant input
  // to the amp.
  pedal_offset_ = 0.0f;
  pedal_offset_ = pedal_shape(0.0f);

  // The master sweeps 54 dB: before trim and ampOut, 0 gives -33 dB and 128 gives 21 dB. This sets
  // a target that run_sample glides to.
  const double out_db = std::clamp(static_cast<double>(p.ampOut), -36.0, 24.0) + m.trim_db +
                        54.0 * std::clamp(p.ampMaster / 128.0, 0.0, 1.0) - 42.0 + 9.0;
  out_target_ = static_cast<float>(std::pow(10.0, out_db / 20.0));

  // Reloading rebuilds the taps and empties the history, so it is done just when the cabinet
  // differs.
  if (p.cabinet != loaded_cab_) load_cabinet(p.cabinet);
  configured_once_ = true;
}

// d is the drive in 0..1 and t the tone in -1..1. Most curves divide by a term that grows with d,
// which holds back the rise in level as the drive goes up.
float AmpRig::pedal_shape(float x) const {
  const float d = pedal_d_;
  const float t = pedal_t_;
  float y;
  switch (params_.pedal) {
    case 0:
      y = x;
      break;
    case 1:
      y = 0.35f * (6.0f * d + 1.0f) * x;
      break;
    case 2:
      y = 0.12f * x + (0.25f * t + 1.0f) * clip3((30.0f * d + 1.0f) * x) / (0.4f * d + 1.0f);
      break;
    case 3: {
      float b = (60.0f * d + 1.0f) * x;
      // Unequal gains for the two polarities clip the halves differently and so add even
      // harmonics; pedal 5 does the same after shifting its input.
      b *= b > 0.0f ? 0.8f : 1.25f;
      y = clip3(b) / (1.6f * d + 1.0f);
      break;
    }
    case 4: {
      const float l = clip3((24.0f * d + 1.0f) * x);
      y = (0.3f * l + 0.7f * clip3((0.3f * t + 1.0f) * (14.0f * d + 1.0f) * l)) / (0.9f * d + 1.0f);
      break;
    }
    case 5: {
      float l = 0.18f * (1.0f - 0.4f * d) + (40.0f * d + 1.0f) * x;
      l *= l > 0.0f ? 0.55f : 1.9f;
      y = (clip3(l) - 0.12f) / (1.2f * d + 1.0f);
      break;
    }
    case 6:
      y = clip3(2.2f * std::clamp((80.0f * d + 1.0f) * x, -1.0f, 1.0f)) / (2.0f * d + 1.0f);
      break;
    case 7: {
      const float g = clip3((30.0f * d + 1.0f) * x);
      // The absolute value folds the negative half up, which doubles the frequency; its share
      // grows with the drive.
      y = ((std::fabs(g) - 0.35f) * 0.45f * d + 0.55f * g) / (0.7f * d + 1.0f);
      break;
    }
    // Pedal 8, the one number left after sanitize.
    default: {
      const float e = (34.0f * d + 1.0f) * x;
      const float k = x >= 0.0f ? clip3(0.9f * e) : 0.9f * clip3(1.5f * e);
      y = (0.55f * k + 0.25f * 0.45f * e) / (0.8f * d + 1.0f);
      break;
    }
  }
  return y - pedal_offset_;
}

float AmpRig::oversampled_chain(Channel& ch, float x) {
  x = ch.pedal_hp.run(x);
  x = pedal_shape(x);
  x = ch.pedal_mid.run(x);
  x = ch.pedal_lp.run(x);
  // Asymmetric clipping leaves an offset that varies with the signal; it is removed before the
  // level gain and preamp can turn it into a shifted bias.
  x = ch.dc1.run(x);
  x *= pedal_level_;
  x = ch.input_hp.run(x);
  x = ch.bright.run(x);
  x = ch.voice.run(x);
  x = ch.pre_lp.run(x);
  for (int s = 0; s < stage_count_; ++s) {
    // The first stage has had input_hp already, so stage s uses filter s - 1.
    if (s > 0) x = ch.stage_hp[static_cast<std::size_t>(s - 1)].run(x);
    const float u = stage_gain_ * x;
    // Up to the knee a is 1 and the stage is linear. Above it the output is knee + (u - knee) * a
    // + bias, which approaches knee + 1/slope + bias. With knee 0.32, slope 3 and bias 0.08, u =
    // 1.32 gives 0.65 and the limit is about 0.73; the negative side is cut hard at -knee.
    const float a = 1.0f / (1.0f + std::max(0.0f, (u - stage_t_) * stage_k_));
    x = std::max(u * a + stage_t_ * (1.0f - a) + stage_bias_, -stage_t_);
  }
  x = ch.dc2.run(x);
  x = ch.bass.run(x);
  x = ch.mid.run(x);
  x = ch.treble.run(x);

  // Power stage with supply sag.
  const float xp = x / std::max(ch.sag, 1.0f);
  // A louder signal raises the divisor and so lowers the gain of the samples after it. With
  // sag_amount_ 0.975 the divisor tends to at most 1.975.
  const float target = 1.0f + std::min(std::fabs(xp), 1.0f) * sag_amount_;
  const float c = target > ch.sag ? sag_attack_ : sag_release_;
  ch.sag = ch.sag + (1.0f - c) * (target - ch.sag);
  const float pk = 1.0f / (1.0f + std::max(0.0f, (xp - power_b_) * power_k_));
  const float nk = 1.0f / (1.0f + std::max(0.0f, (-xp - power_b_) * power_k_));
  // Each polarity has its own term and the other is zero, so the curve is symmetric: linear up to
  // power_b_, then approaching power_b_ + 1/power_k_. For 0.7 and 2 that limit is 1.2.
  return std::max(0.0f, xp * pk + (1.0f - pk) * power_b_) - std::max(0.0f, (1.0f - nk) * power_b_ - nk * xp);
}

// Sanitises and compares the settings for each sample; process does so once per block.
void AmpRig::process_sample(float& left, float& right, const AmpParams& params, float mix_percent) {
  const AmpParams p = sanitize(params);
  if (!configured_once_ || !(p == params_)) configure(p);
  run_sample(left, right, mix_percent);
}

// Drops the signal memory but keeps the coefficients. The gate and output gain are left alone
// because the other channel uses them too.
void AmpRig::clear_channel(int c) {
  Channel& ch = ch_[static_cast<std::size_t>(c)];
  for (auto* pair : {&ch.interp, &ch.decim}) {
    for (Biquad& b : *pair) b.clear();
  }
  for (Biquad* b : {&ch.pedal_hp, &ch.pedal_mid, &ch.pedal_lp, &ch.bright, &ch.voice, &ch.pre_lp, &ch.bass,
                    &ch.mid, &ch.treble, &ch.post_lp, &ch.presence, &ch.depth}) {
    b->clear();
  }
  ch.input_hp.lp = 0.0;
  for (OnePoleHp& h : ch.stage_hp) h.lp = 0.0;
  ch.post_hp.lp = 0.0;
  ch.dc1.x1 = ch.dc1.y1 = 0.0;
  ch.dc2.x1 = ch.dc2.y1 = 0.0;
  ch.sag = 1.0f;
  conv_[static_cast<std::size_t>(c)].clear();
}

void AmpRig::run_sample(float& left, float& right, float mix_percent) {
  // A non-finite input would stay in the gate follower and the filters for good.
  left = finite_or_zero(left);
  right = finite_or_zero(right);
  // Gate on the mid signal.
  const float m = std::fabs((left + right) * 0.5f);
  // The follower jumps up to a peak at once and falls with gate_coef_, so the gate does not
  // chatter within a waveform's cycle.
  if (m > gate_level_) {
    gate_level_ = m;
  } else {
    gate_level_ = gate_coef_ * gate_level_ + (1.0f - gate_coef_) * m;
  }
  const float gate_target = (gate_level_ > gate_threshold_ || gate_bypass_) ? 1.0f : 0.0f;
  // Opens with a time constant of about 200 samples and closes over about 5000; both are per
  // sample, so the times shrink at higher rates.
  gate_gain_ += (gate_target - gate_gain_) * (gate_target > gate_gain_ ? 0.005f : 0.0002f);

  out_gain_ += 0.0015f * (out_target_ - out_gain_);
  // A negative or NaN mix fails the test and gives the dry signal.
  const float w = mix_percent >= 0.0f ? std::min(mix_percent / 100.0f, 1.0f) : 0.0f;

  float* io[2] = {&left, &right};
  for (int c = 0; c < 2; ++c) {
    Channel& ch = ch_[static_cast<std::size_t>(c)];
    // Kept for the dry part of the mix, which bypasses the gate and the output gain.
    const float in = *io[c];
    const float x = gate_gain_ * 0.12f * in;
    float y;
    if (factor_ == 1) {
      y = oversampled_chain(ch, x);
    } else {
      float last = 0.0f;
      for (int i = 0; i < 4; ++i) {
        float up = i == 0 ? x : 0.0f;
        // One real sample and three zeros spread the energy over four steps, and the factor 4
        // restores the level.
        up = ch.interp[1].run(ch.interp[0].run(up)) * 4.0f;
        const float v = oversampled_chain(ch, up);
        // All four results must pass through the decimation filter to advance its memory, though
        // just the last is kept.
        last = ch.decim[1].run(ch.decim[0].run(v));
      }
      y = last;
    }
    y = ch.post_hp.run(y);
    y = ch.post_lp.run(y);
    y = ch.presence.run(y);
    y = ch.depth.run(y);
    if (speaker_s_ > 0.01f) {
      // Small signals keep unit gain, as the two shares add up to 1; large ones keep the linear
      // share while the clipped share levels off at speaker_d_. A higher setting lowers that
      // ceiling from 1.4 towards 0.5.
      y = y * (speaker_s_ / 2.0f) + speaker_d_ * clip3(y / speaker_d_) * (1.0f - speaker_s_ / 2.0f);
    }
    const float sum = conv_[static_cast<std::size_t>(c)].step(y);
    float wet = out_gain_ * sum;
    // A non-finite value in the recursive filters would feed itself for good, so this channel's
    // memories are emptied and it gives silence for one sample.
    if (!std::isfinite(wet)) {
      clear_channel(c);
      wet = 0.0f;
    }
    wet = std::clamp(wet, -8.0f, 8.0f);
    *io[c] = in * (1.0f - w) + wet * w;
  }
}

void AmpRig::process(float* left, float* right, int frames, const AmpParams& params, float mix_percent) {
  // An empty block returns before configure, so its settings take effect with the next block that
  // has frames.
  if (frames <= 0) return;
  const AmpParams p = sanitize(params);
  if (!configured_once_ || !(p == params_)) configure(p);
  for (int i = 0; i < frames; ++i) run_sample(left[i], right[i], mix_percent);
}

}  // namespace moravox
