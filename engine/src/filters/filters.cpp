#include "filters/filters.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace {

constexpr float kPiF = static_cast<float>(kPi);
constexpr float kTwoPiF = static_cast<float>(kTwoPi);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The engine never runs below this rate: the cutoff range 10 .. 0.49 rate must not be empty.
constexpr float kMinSampleRate = 20.5f;

float usable_rate(float rate) { return rate >= kMinSampleRate ? rate : kMinSampleRate; }

float max0(float v) { return v > 0.0f ? v : 0.0f; }

// ---- Digital filter tables ----
enum Vowel : std::uint8_t { kA, kE, kI, kO, kU };

constexpr float kFormantHz[5][3] = {
    {730.0f, 1090.0f, 2440.0f},  // A "aah"
    {530.0f, 1840.0f, 2480.0f},  // E "eh"
    {270.0f, 2290.0f, 3010.0f},  // I "ee"
    {570.0f, 840.0f, 2410.0f},   // O "oh"
    {300.0f, 870.0f, 2240.0f},   // U "oo"
};

// The morph picks the row, the cutoff the position within it.
constexpr std::uint8_t kVowelOrder[5][5] = {
    {kA, kE, kI, kO, kU},
    {kA, kI, kU, kE, kO},
    {kA, kO, kU, kI, kE},
    {kA, kE, kI, kU, kO},
    {kU, kA, kO, kI, kE},
};

constexpr float kLnThousand = 6.9077554f;
constexpr float kMinMakeup = 0.35f;

// Zero-delay state-variable core: one trapezoidal step with damping d and tuning g.
struct SvfTaps {
  float low, band, high;
};

inline SvfTaps svf_tick(float x, float g, float d, float& ic1, float& ic2) {
  const float h = 1.0f / (1.0f + g * (g + d));
  const float a2 = g * h;
  const float a3 = g * a2;
  const float e = x - ic2;
  const float band = h * ic1 + a2 * e;
  const float low = ic2 + a2 * ic1 + a3 * e;
  ic1 = 2.0f * band - ic1;
  ic2 = 2.0f * low - ic2;
  const float high = x - d * band - low;
  return {low, band, high};
}

// A ladder of N one-pole stages with coefficient t and feedback K, the feedback solved
// without delay; the stage input passes soft_tanh. Returns the last stage's new value.
template <int N>
inline float ladder_tick(float (&s)[N], float t, float k, float x_in) {
  float tp[N];  // tp[j] = t^j
  tp[0] = 1.0f;
  for (int j = 1; j < N; ++j) tp[j] = tp[j - 1] * t;
  const float t_n = tp[N - 1] * t;
  const float one_minus_t = 1.0f - t;
  float sum = 0.0f;
  for (int i = 0; i < N; ++i) sum += one_minus_t * tp[N - 1 - i] * s[i];
  const float u = soft_tanh((x_in - k * sum) / (1.0f + k * t_n));
  s[0] = s[0] + t * (u - s[0]);
  for (int i = 1; i < N; ++i) s[i] = s[i] + t * (s[i - 1] - s[i]);
  return s[N - 1];
}

inline float boosted(float x, float k) { return x * (1.0f + 0.5f * k) / (1.0f + 0.25f * k); }

inline float makeup_divisor(float k, bool boost) {
  const float c =
      boost ? (1.0f + 0.5f * k) / ((1.0f + k) * (1.0f + 0.25f * k)) : 1.0f / (1.0f + k);
  return c > kMinMakeup ? c : kMinMakeup;
}

}  // namespace

// ---- Digital filter ---------------------------------------------------------------------

DigitalFilter::DigitalFilter(std::uint8_t filter_kind, bool post, float rate)
    : sample_rate(usable_rate(rate)),
      kind(filter_kind < kKindCount ? filter_kind : kFallbackKind),
      post_drive(post) {}

void DigitalFilter::clear_state() {
  p1 = p2 = p3 = p4 = 0.0f;
  s1 = s2 = s3 = s4 = 0.0f;
  one_pole = 0.0f;
  ic1 = ic2 = 0.0f;
  for (auto& f : formants) f.z1 = f.z2 = 0.0f;
}

void DigitalFilter::set_params(float cutoff_hz, float reso, float morph_amount) {
  const float hi = kMaxCutoffRatio * sample_rate;
  const float lo_held = cutoff_hz > kMinCutoffHz ? cutoff_hz : kMinCutoffHz;  // NaN too
  cutoff = lo_held < hi ? lo_held : hi;
  resonance = clamp_finite(reso, 0.0f, 1.0f);
  morph = clamp_finite(morph_amount, 0.0f, 1.0f);
  if (kind == kVowel) update_formants();
}

void DigitalFilter::update_formants() {
  float pos = std::log((cutoff > 20.0f ? cutoff : 20.0f) / 20.0f) / kLnThousand;
  pos = clamp_finite(pos, 0.0f, 0.999f);
  int v = saturating_cast<int>(std::floor(5.0f * pos));
  v = v > 4 ? 4 : (v < 0 ? 0 : v);
  vowel_index = static_cast<std::uint64_t>(v);
  const float row_pos = 5.0f * morph;
  int r = saturating_cast<int>(std::floor(row_pos < 4.999f ? row_pos : 4.999f));
  r = r < 0 ? 0 : r;
  const float q = 4.0f + 12.0f * resonance;
  if (v == cached_vowel && r == cached_row && q == cached_q) return;

  const std::uint8_t vowel = kVowelOrder[r][v];
  const float q_held = q > 0.1f ? q : 0.1f;
  for (int j = 0; j < 3; ++j) {
    const float w = clamp_finite(kFormantHz[vowel][j] / sample_rate, 0.0001f, 0.49f);
    const float omega = kTwoPiF * w;
    const float alpha = std::sin(omega) / (2.0f * q_held);
    const float norm = 1.0f + alpha;
    Formant& f = formants[static_cast<std::size_t>(j)];
    f.b0 = alpha / norm;
    f.b1 = 0.0f;
    f.b2 = -alpha / norm;
    f.a1 = -2.0f * std::cos(omega) / norm;
    f.a2 = (1.0f - alpha) / norm;
  }
  cached_vowel = v;
  cached_row = r;
  cached_q = q;
}

float DigitalFilter::filter_drive(float x) {
  const float a = drive;
  if (!(a > 0.0001f)) {  // also NaN
    drive_key = kNaN;
    return x;
  }
  if (!(a == drive_key)) {
    const float held = a < 1.0f ? a : 1.0f;
    drive_gain = 6.0f * held + 1.0f;
    drive_norm = 0.65f + 0.35f * soft_tanh(drive_gain < 9.0f ? drive_gain : 9.0f);
    drive_key = a;
  }
  return soft_tanh(drive_gain * x) / drive_norm;
}

inline float DigitalFilter::run_kind_as(std::uint8_t as, float x) {
  const float k = 2.0f - 1.95f * resonance;
  const float r = resonance;
  switch (as) {
    case kSemLpBpHp:
    case kSemLpNoHp: {
      const SvfTaps o = svf_tick(x, g, k, ic1, ic2);
      const float middle = as == kSemLpBpHp ? 1.4f * k * o.band : o.low + o.high;
      const float w_low = max0(1.0f - 2.0f * morph);
      const float w_high = max0(2.0f * morph - 1.0f);
      const float w_mid = max0(1.0f - w_low - w_high);
      return w_low * o.low + w_mid * middle + w_high * o.high;
    }
    case kHpMs20:
      return soft_tanh((1.0f + 3.0f * r) * svf_tick(x, g, 0.8f * k, ic1, ic2).high);
    case kHp3Ler:
      return soft_tanh((1.0f + 1.5f * r) * svf_tick(x, g, k, ic1, ic2).high);
    case kHpStn12:
      return svf_tick(x, g, k, ic1, ic2).high;
    case kBp3Ler:
      return soft_tanh(2.0f * k * svf_tick(x, g, 0.8f * k, ic1, ic2).band);
    case kBpStn12:
      return 1.4f * k * svf_tick(x, g, k, ic1, ic2).band;
    case kLpStn12:
    default:
      return svf_tick(x, g, k, ic1, ic2).low;

    case kLpLdr12:
    case kLpFat12:
    case kLpMs20: {
      const float kk = (as == kLpMs20 ? 3.8f : 3.4f) * r;
      const bool boost = as == kLpFat12;
      float st[2] = {s1, s2};
      const float out = ladder_tick<2>(st, t, kk, boost ? boosted(x, kk) : x);
      s1 = st[0];
      s2 = st[1];
      const float shaped = as == kLpMs20 ? soft_tanh((1.0f + 2.0f * r) * out) : out;
      return shaped / makeup_divisor(kk, boost);
    }
    case kLpLdr24:
    case kLpFat24:
    case kLp3Ler: {
      const float kk = (as == kLp3Ler ? 4.2f : 4.1f) * r;
      const bool boost = as != kLpLdr24;
      float st[4] = {s1, s2, s3, s4};
      const float out = ladder_tick<4>(st, t, kk, boost ? boosted(x, kk) : x);
      s1 = st[0];
      s2 = st[1];
      s3 = st[2];
      s4 = st[3];
      const float shaped = as == kLp3Ler ? soft_tanh(1.2f * out) : out;
      return shaped / makeup_divisor(kk, boost);
    }
    case kLpGate: {
      const float kk = 3.0f * r;
      float st[4] = {s1, s2, s3, s4};
      const float out = ladder_tick<4>(st, t, kk, boosted(x, kk));
      s1 = st[0];
      s2 = st[1];
      s3 = st[2];
      s4 = st[3];
      const float mag = std::fabs(out);
      return out * (1.0f - 0.8f * r * (1.0f - (mag < 1.0f ? mag : 1.0f)));
    }
    case kLp8Pole: {
      const float k1 = 3.6f * r;
      const float k2 = 2.0f * r;
      float st[4] = {s1, s2, s3, s4};
      const float first = ladder_tick<4>(st, t, k1, boosted(x, k1));
      s1 = st[0];
      s2 = st[1];
      s3 = st[2];
      s4 = st[3];
      float sp[4] = {p1, p2, p3, p4};
      const float second = ladder_tick<4>(sp, t, k2, first * (1.0f + r) / (1.0f + 0.5f * r));
      p1 = sp[0];
      p2 = sp[1];
      p3 = sp[2];
      p4 = sp[3];
      return second / makeup_divisor(k1, true);
    }
    case kLp1Pole:
      one_pole = one_pole + t * (x - one_pole);
      return one_pole;
    case kVowel: {
      float y[3];
      for (int j = 0; j < 3; ++j) {
        Formant& f = formants[static_cast<std::size_t>(j)];
        y[j] = f.b0 * x + f.z1;
        f.z1 = f.b1 * x - f.a1 * y[j] + f.z2;
        f.z2 = f.b2 * x - f.a2 * y[j];
      }
      const float sum = y[0] + 0.55f * y[1] + 0.3f * y[2];
      // The shaper would hide a poisoned memory behind a 0 output: test before it.
      if (!std::isfinite(sum)) return sum;
      return soft_tanh(24.0f * sum);
    }
  }
}

float DigitalFilter::run_kind(float x) { return run_kind_as(kind, x); }

float DigitalFilter::process(float x) {
  if (!std::isfinite(x)) {
    // Left alone it would stay in the memories for good (or be hidden by a shaper).
    clear_state();
    return 0.0f;
  }
  x = filter_drive(x);
  if (!(cutoff == cutoff_key)) {
    g = std::tan(kPiF * cutoff / sample_rate);
    t = 1.0f - std::exp(-kTwoPiF * cutoff / sample_rate);
    cutoff_key = cutoff;
  }
  float y = run_kind(x);
  if (!std::isfinite(y)) {
    // An overflow of the memories: start again from silence.
    clear_state();
    y = 0.0f;
  }
  if (post_drive) y = filter_drive(y);
  return y * clamp_finite(level, 0.0f, 2.0f);
}

// ---- Analog-model filter ----------------------------------------------------------------

namespace {

constexpr float kThermal = 0.000025f;
constexpr float kAcidHighPassRad = 251.32742f;  // 2 pi 40 Hz
constexpr float kDcPole = 0.995f;

// The ladder's tune (a) and resonance correction (b) for a cutoff at a rate.
void ladder_coefficients(float cutoff_hz, float rate, float& a, float& b) {
  const float hi = 0.49f * rate;
  const float fc_in = cutoff_hz > 10.0f ? (cutoff_hz < hi ? cutoff_hz : hi) : 10.0f;
  const float fn = clamp_finite(fc_in / rate, 0.0f, 0.49f);
  const float fcr = 1.8730f * fn * fn * fn + 0.4955f * fn * fn - 0.6490f * fn + 0.9988f;
  const float acr = -3.9364f * fn * fn + 1.8409f * fn + 0.9968f;
  a = (1.0f - std::exp(-kTwoPiF * (fn / 2.0f) * fcr)) / kThermal;
  b = acr;
}

// One step of the trapezoidal state-variable core with precomputed h, a2, a3.
struct SvfCoefs {
  float h, a2, a3;
};

inline SvfCoefs svf_coefs(float g, float k) {
  const float h = 1.0f / (1.0f + g * (g + k));
  const float a2 = g * h;
  return {h, a2, g * a2};
}

inline void svf_core(float x, const SvfCoefs& c, float s1, float s2, float& band,
                     float& low) {
  const float e = x - s2;
  band = c.h * s1 + c.a2 * e;
  low = s2 + c.a2 * s1 + c.a3 * e;
}

}  // namespace

AnalogFilter::AnalogFilter(std::uint8_t filter_model, float rate, float pre, float cutoff_hz,
                           float reso)
    : pre_drive(pre),
      sample_rate(usable_rate(rate)),
      cutoff(cutoff_hz),
      resonance(reso),
      ladder_rate(usable_rate(rate)),
      svf_rate(usable_rate(rate)),
      model(filter_model < kModelCount ? filter_model : std::uint8_t{kLadder}) {}

void AnalogFilter::clear_state() {
  tn0 = tn1 = tn2 = 0.0f;
  st0 = st1 = st2 = st3 = 0.0f;
  d4 = d5 = 0.0f;
  tune = res_quad = 0.0f;
  svf_s1 = svf_s2 = 0.0f;
  svf_g = svf_2r_g = svf_h = 0.0f;
  acid_s1 = acid_s2 = acid_hp = 0.0f;
  s1a = s2a = s1b = s2b = 0.0f;
  dc_in = dc_out = 0.0f;
  coef_cutoff_key = kNaN;
  coef_rate_key = kNaN;
}

void AnalogFilter::set_model(std::uint8_t filter_model) {
  const std::uint8_t m = filter_model < kModelCount ? filter_model : std::uint8_t{kLadder};
  if (m == model) return;
  model = m;
  clear_state();
}

void AnalogFilter::update_coefficients() {
  const float rate = model == kLadder ? ladder_rate
                     : model == kStateVariable ? svf_rate
                                               : sample_rate;
  if (cutoff == coef_cutoff_key && rate == coef_rate_key && model == coef_model) return;
  coef_cutoff_key = cutoff;
  coef_rate_key = rate;
  coef_model = model;
  // The voice keeps the cutoff in 10 .. 0.49 rate; hold it there again so that no tangent
  // can cross its pole.
  const float hi = 0.49f * rate;
  const float fc_in = cutoff > 10.0f ? (cutoff < hi ? cutoff : hi) : 10.0f;
  switch (model) {
    case kLadder:
    default:
      ladder_coefficients(cutoff, rate, coef_a, coef_b);
      break;
    case kStateVariable:
      coef_a = std::tan(kPiF * fc_in / rate);
      break;
    case kAcid: {
      const float gg = std::tan(kPiF * fc_in / rate);
      coef_a = gg < 0.49f ? gg : 0.49f;
      coef_b = 1.0f - std::exp(-kAcidHighPassRad / rate);
      break;
    }
    case kCascade: {
      const float scaled = 1.15f * fc_in;
      const float fc = scaled > 10.0f ? (scaled < hi ? scaled : hi) : 10.0f;
      const float gg = std::tan(kPiF * fc / rate);
      coef_a = gg < 0.49f ? gg : 0.49f;
      break;
    }
  }
}

float AnalogFilter::run_ladder(float x, float reso) {
  tune = coef_a;
  res_quad = 4.0f * reso * coef_b;
  for (int pass = 0; pass < 2; ++pass) {
    const float tin = soft_tanh((x - res_quad * d5) * kThermal);
    st0 = st0 + tune * (tin - tn0);
    tn0 = soft_tanh(st0 * kThermal);
    st1 = st1 + tune * (tn0 - tn1);
    tn1 = soft_tanh(st1 * kThermal);
    st2 = st2 + tune * (tn1 - tn2);
    tn2 = soft_tanh(st2 * kThermal);
    st3 = st3 + tune * (tn2 - soft_tanh(st3 * kThermal));
    d5 = (st3 + d4) * 0.5f;
    d4 = st3;
  }
  return (1.0f + 0.9f * res_quad) * d5;
}

namespace {
// Four float lanes (a stereo pair uses two, two pairs all four); each lane's arithmetic is the
// scalar code's, operation for operation, so every lane gives the scalar result's bits.
typedef float Lanes __attribute__((vector_size(16)));

// hi < v ? hi : v, and lo > v ? lo : v: a NaN v passes both. On x86-64 these are one
// minps/maxps each (the same choice, NaN rule included), not a compare and a blend.
inline Lanes min_lanes(Lanes hi, Lanes v) {
#if defined(__SSE__)
  return _mm_min_ps(hi, v);
#else
  return hi < v ? hi : v;
#endif
}
inline Lanes max_lanes(Lanes lo, Lanes v) {
#if defined(__SSE__)
  return _mm_max_ps(lo, v);
#else
  return lo > v ? lo : v;
#endif
}

typedef int LaneMask __attribute__((vector_size(16)));

// Every lane of a comparison's mask set.
inline bool all_lanes(LaneMask m) {
#if defined(__SSE__)
  return _mm_movemask_ps(reinterpret_cast<__m128>(m)) == 0xF;
#else
  return (m[0] & m[1] & m[2] & m[3]) != 0;
#endif
}

// soft_tanh per lane. The scalar form's clamps x < -9 ? -9 : (x > 9 ? 9 : x) and the same
// at +-1 are max(lo, min(hi, x)) with the NaN rule kept. In the ladder nearly every
// argument lies inside both clamps, so they are taken as branches that the processor
// predicts, off the chain of dependent operations, as the scalar code's branches are.
inline Lanes soft_tanh_lanes(Lanes x) {
  const Lanes lo = {-9.0f, -9.0f, -9.0f, -9.0f};
  const Lanes hi = {9.0f, 9.0f, 9.0f, 9.0f};
  const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
  const Lanes zero = {};
  Lanes v = x;
  if (!all_lanes((x >= lo) & (x <= hi))) [[unlikely]] {  // NaN too
    v = max_lanes(lo, min_lanes(hi, x));
    v = x == x ? v : zero;
  }
  const Lanes v2 = v * v;
  const Lanes num = v * (135135.0f + v2 * (17325.0f + v2 * (378.0f + v2)));
  const Lanes den = 135135.0f + v2 * (62370.0f + v2 * (3150.0f + 28.0f * v2));
  const Lanes r = num / den;
  if (all_lanes((r >= -one) & (r <= one))) [[likely]] return r;
  return max_lanes(-one, min_lanes(one, r));
}
}  // namespace

void AnalogFilter::run_ladder_pair(AnalogFilter& a, AnalogFilter& b, float xa, float xb,
                                   float reso_a, float reso_b, float& va, float& vb) {
  a.tune = a.coef_a;
  b.tune = b.coef_a;
  a.res_quad = 4.0f * reso_a * a.coef_b;
  b.res_quad = 4.0f * reso_b * b.coef_b;
  const Lanes tune = {a.tune, b.tune, 0.0f, 0.0f};
  const Lanes rq = {a.res_quad, b.res_quad, 0.0f, 0.0f};
  const Lanes x = {xa, xb, 0.0f, 0.0f};
  Lanes tn0 = {a.tn0, b.tn0, 0.0f, 0.0f};
  Lanes tn1 = {a.tn1, b.tn1, 0.0f, 0.0f};
  Lanes tn2 = {a.tn2, b.tn2, 0.0f, 0.0f};
  Lanes st0 = {a.st0, b.st0, 0.0f, 0.0f};
  Lanes st1 = {a.st1, b.st1, 0.0f, 0.0f};
  Lanes st2 = {a.st2, b.st2, 0.0f, 0.0f};
  Lanes st3 = {a.st3, b.st3, 0.0f, 0.0f};
  Lanes d4 = {a.d4, b.d4, 0.0f, 0.0f};
  Lanes d5 = {a.d5, b.d5, 0.0f, 0.0f};
  for (int pass = 0; pass < 2; ++pass) {
    const Lanes tin = soft_tanh_lanes((x - rq * d5) * kThermal);
    st0 = st0 + tune * (tin - tn0);
    tn0 = soft_tanh_lanes(st0 * kThermal);
    st1 = st1 + tune * (tn0 - tn1);
    tn1 = soft_tanh_lanes(st1 * kThermal);
    st2 = st2 + tune * (tn1 - tn2);
    tn2 = soft_tanh_lanes(st2 * kThermal);
    st3 = st3 + tune * (tn2 - soft_tanh_lanes(st3 * kThermal));
    d5 = (st3 + d4) * 0.5f;
    d4 = st3;
  }
  a.tn0 = tn0[0], b.tn0 = tn0[1];
  a.tn1 = tn1[0], b.tn1 = tn1[1];
  a.tn2 = tn2[0], b.tn2 = tn2[1];
  a.st0 = st0[0], b.st0 = st0[1];
  a.st1 = st1[0], b.st1 = st1[1];
  a.st2 = st2[0], b.st2 = st2[1];
  a.st3 = st3[0], b.st3 = st3[1];
  a.d4 = d4[0], b.d4 = d4[1];
  a.d5 = d5[0], b.d5 = d5[1];
  va = (1.0f + 0.9f * a.res_quad) * a.d5;
  vb = (1.0f + 0.9f * b.res_quad) * b.d5;
}

float AnalogFilter::run_state_variable(float x, float reso) {
  float q = 0.5f + 3.5f * reso;
  q = q > 0.5f ? q : 0.5f;
  const float two_r = 1.0f / q;
  const float gg = coef_a;
  svf_g = gg;
  svf_2r_g = two_r + gg;
  svf_h = 1.0f / (1.0f + two_r * gg + gg * gg);
  const float high = (x - svf_2r_g * svf_s1 - svf_s2) * svf_h;
  float band = gg * high + svf_s1;
  band = band / std::sqrt(1.0f + band * band / 9.0f);
  const float low = gg * band + svf_s2;
  svf_s1 = 2.0f * band - svf_s1;
  svf_s2 = 2.0f * low - svf_s2;
  if (!std::isfinite(svf_s1) || !std::isfinite(svf_s2)) {
    svf_s1 = svf_s2 = 0.0f;
    return 0.0f;
  }
  return low;
}

float AnalogFilter::run_acid(float x, float reso) {
  acid_hp = acid_hp + (x - acid_hp) * coef_b;
  const float in = x - acid_hp;
  const SvfCoefs c = svf_coefs(coef_a, 2.0f - 1.55f * reso);
  float band = 0.0f;
  float low = 0.0f;
  svf_core(in, c, acid_s1, acid_s2, band, low);
  acid_s1 = 2.0f * band - acid_s1;
  acid_s2 = 2.0f * low - acid_s2;
  return 1.3f * (low + 0.8f * reso * band);
}

float AnalogFilter::run_cascade(float x, float reso) {
  const SvfCoefs c = svf_coefs(coef_a, 2.0f - 1.75f * reso);
  float band1 = 0.0f;
  float low1 = 0.0f;
  svf_core(x, c, s1a, s2a, band1, low1);
  float band2 = 0.0f;
  float low2 = 0.0f;
  svf_core(low1 + 0.15f * band1, c, s1b, s2b, band2, low2);
  s1a = 2.0f * band1 - s1a;
  s2a = 2.0f * low1 - s2a;
  s1b = 2.0f * band2 - s1b;
  s2b = 2.0f * low2 - s2b;
  return low2 + 0.35f * reso * band2;
}

float AnalogFilter::pre_drive_shape(float x) const {
  const float b = pre_drive;
  if (!(b > 0.0001f)) return x;
  const float c = 1.0f + 2.5f * (b < 1.0f ? b : 1.0f);
  return soft_tanh(c * x) / soft_tanh(c < 9.0f ? c : 9.0f);
}

float AnalogFilter::process(float x) {
  if (!std::isfinite(x)) {
    clear_state();
    return 0.0f;
  }
  x = pre_drive_shape(x);
  update_coefficients();
  const float reso = clamp_finite(resonance, 0.0f, 1.0f);
  float v = 0.0f;
  switch (model) {
    case kLadder:
    default:
      v = run_ladder(x, reso);
      break;
    case kStateVariable:
      v = run_state_variable(x, reso);
      break;
    case kAcid:
      v = run_acid(x, reso);
      break;
    case kCascade:
      v = run_cascade(x, reso);
      break;
  }
  return finish(v);
}

// The DC blocker after the model.
float AnalogFilter::finish(float v) {
  const float y = v - dc_in + kDcPole * dc_out;
  if (!std::isfinite(y)) {
    // An overflow of the memories: start again from silence.
    clear_state();
    return 0.0f;
  }
  dc_in = v;
  dc_out = y;
  return y;
}

void AnalogFilter::process_pair(AnalogFilter& left, AnalogFilter& right, float& xl, float& xr) {
  if (left.model != kLadder || right.model != kLadder || !std::isfinite(xl) || !std::isfinite(xr)) {
    xl = left.process(xl);
    xr = right.process(xr);
    return;
  }
  // The input drives, their four saturations in one set of lanes (pre_drive_shape's
  // arithmetic per channel).
  float pl = xl;
  float pr = xr;
  const float bl = left.pre_drive;
  const float br = right.pre_drive;
  const bool drive_l = bl > 0.0001f;
  const bool drive_r = br > 0.0001f;
  if (drive_l || drive_r) {
    const float cl = 1.0f + 2.5f * (bl < 1.0f ? bl : 1.0f);
    const float cr = 1.0f + 2.5f * (br < 1.0f ? br : 1.0f);
    const Lanes in = {cl * xl, cr * xr, cl < 9.0f ? cl : 9.0f, cr < 9.0f ? cr : 9.0f};
    const Lanes t = soft_tanh_lanes(in);
    if (drive_l) pl = t[0] / t[2];
    if (drive_r) pr = t[1] / t[3];
  }
  left.update_coefficients();
  right.update_coefficients();
  const float reso_l = clamp_finite(left.resonance, 0.0f, 1.0f);
  const float reso_r = clamp_finite(right.resonance, 0.0f, 1.0f);
  float vl = 0.0f;
  float vr = 0.0f;
  run_ladder_pair(left, right, pl, pr, reso_l, reso_r, vl, vr);
  xl = left.finish(vl);
  xr = right.finish(vr);
}

}  // namespace moravox

namespace moravox {

// ---- Block forms of the digital filter -------------------------------------------------------
//
// The kind is fixed over a run, so each kind gets its own loop with the kind's step inlined
// and the records' working values in locals. set_params is skipped while the settings keep
// their bits (it would store the same clamped values, and the vowel kind's formant cache
// already holds the same position, row and Q, so nothing would change). Of the two cutoff
// coefficients only the one the kind reads is computed per sample; the other is computed
// once at the end for the final cached cutoff, which leaves the same cache behind. A stereo
// voice's two records compute a coefficient once when their cutoff and rate agree.

namespace {

enum class CutoffUse : std::uint8_t { kTangent, kExponential, kNeither };

constexpr CutoffUse cutoff_use(std::uint8_t kind) {
  switch (kind) {
    case DigitalFilter::kLpLdr12:
    case DigitalFilter::kLpLdr24:
    case DigitalFilter::kLpFat12:
    case DigitalFilter::kLpFat24:
    case DigitalFilter::kLpGate:
    case DigitalFilter::kLpMs20:
    case DigitalFilter::kLp3Ler:
    case DigitalFilter::kLp1Pole:
    case DigitalFilter::kLp8Pole:
      return CutoffUse::kExponential;
    case DigitalFilter::kVowel:
      return CutoffUse::kNeither;
    default:
      return CutoffUse::kTangent;
  }
}

inline float cutoff_tangent(float cutoff, float rate) { return std::tan(kPiF * cutoff / rate); }
inline float cutoff_exponential(float cutoff, float rate) {
  return 1.0f - std::exp(-kTwoPiF * cutoff / rate);
}

inline bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

template <std::uint8_t K, std::size_t C>
[[gnu::flatten]] void DigitalFilter::run_block(const std::array<DigitalFilter*, C>& records, const std::array<float*, C>& xs,
                              std::size_t n, const float* hz, const float* reso, const float* morph_in,
                              const float* drive_in, const float* level_in) {
  constexpr CutoffUse use = cutoff_use(K);
  std::array<DigitalFilter, C> f;
  for (std::size_t c = 0; c < C; ++c) f[c] = *records[c];
  std::array<bool, C> recomputed{};
  // The last coefficient computed, for the other channel.
  float memo_cutoff = kNaN;
  float memo_rate = kNaN;
  float memo_value = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const bool settings_moved = i == 0 || !same_bits(hz[i], hz[i - 1]) || !same_bits(reso[i], reso[i - 1]) ||
                                !same_bits(morph_in[i], morph_in[i - 1]);
    for (std::size_t c = 0; c < C; ++c) {
      DigitalFilter& r = f[c];
      r.drive = drive_in[i];
      r.level = level_in[i];
      if (settings_moved) r.set_params(hz[i], reso[i], morph_in[i]);
      float x = xs[c][i];
      if (!std::isfinite(x)) {
        r.clear_state();
        xs[c][i] = 0.0f;
        continue;
      }
      x = r.filter_drive(x);
      if (!(r.cutoff == r.cutoff_key)) {
        if constexpr (use != CutoffUse::kNeither) {
          if (!(same_bits(r.cutoff, memo_cutoff) && r.sample_rate == memo_rate)) {
            memo_value = use == CutoffUse::kTangent ? cutoff_tangent(r.cutoff, r.sample_rate)
                                                    : cutoff_exponential(r.cutoff, r.sample_rate);
            memo_cutoff = r.cutoff;
            memo_rate = r.sample_rate;
          }
          if constexpr (use == CutoffUse::kTangent) {
            r.g = memo_value;
          } else {
            r.t = memo_value;
          }
        }
        r.cutoff_key = r.cutoff;
        recomputed[c] = true;
      }
      float y = r.run_kind_as(K, x);
      if (!std::isfinite(y)) {
        r.clear_state();
        y = 0.0f;
      }
      if (r.post_drive) y = r.filter_drive(y);
      xs[c][i] = y * clamp_finite(r.level, 0.0f, 2.0f);
    }
  }
  for (std::size_t c = 0; c < C; ++c) {
    DigitalFilter& r = f[c];
    if (recomputed[c]) {
      if constexpr (use != CutoffUse::kTangent) r.g = cutoff_tangent(r.cutoff_key, r.sample_rate);
      if constexpr (use != CutoffUse::kExponential) r.t = cutoff_exponential(r.cutoff_key, r.sample_rate);
    }
    *records[c] = r;
  }
}

namespace {

// Calls fn with the kind as a compile-time constant (an out-of-range code runs as the
// fallback kind, as run_kind's default does).
template <typename Fn>
void with_kind(std::uint8_t kind, Fn&& fn) {
  switch (kind) {
#define MORAVOX_KIND_CASE(k) \
  case k:                    \
    fn(std::integral_constant<std::uint8_t, k>{}); \
    return;
    MORAVOX_KIND_CASE(0) MORAVOX_KIND_CASE(1) MORAVOX_KIND_CASE(2) MORAVOX_KIND_CASE(3)
    MORAVOX_KIND_CASE(4) MORAVOX_KIND_CASE(5) MORAVOX_KIND_CASE(6) MORAVOX_KIND_CASE(7)
    MORAVOX_KIND_CASE(8) MORAVOX_KIND_CASE(9) MORAVOX_KIND_CASE(10) MORAVOX_KIND_CASE(11)
    MORAVOX_KIND_CASE(12) MORAVOX_KIND_CASE(13) MORAVOX_KIND_CASE(15) MORAVOX_KIND_CASE(16)
    MORAVOX_KIND_CASE(17)
#undef MORAVOX_KIND_CASE
    default:
      fn(std::integral_constant<std::uint8_t, DigitalFilter::kLpStn12>{});
      return;
  }
}

}  // namespace

void DigitalFilter::process_block(float* x, std::size_t n, const float* hz, const float* reso,
                                  const float* morph_in, const float* drive_in, const float* level_in) {
  with_kind(kind, [&](auto k) {
    run_block<decltype(k)::value, 1>({this}, {x}, n, hz, reso, morph_in, drive_in, level_in);
  });
}

namespace {

constexpr bool svf_lane_kind(std::uint8_t kind) {
  return kind <= DigitalFilter::kBpStn12 || kind == DigitalFilter::kLpStn12;
}

// The kind code as the block forms play it.
constexpr std::uint8_t played_kind(std::uint8_t kind) {
  return kind < DigitalFilter::kKindCount ? kind : DigitalFilter::kFallbackKind;
}

// A stereo pair of a state-variable kind through the lane runs (below); false (nothing done)
// when the run is not fit for them.
bool run_pair_in_lanes(const DigitalFilter::PairRun& run, std::size_t n);

}  // namespace

void DigitalFilter::process_block_pair(DigitalFilter& left, DigitalFilter& right, float* xl, float* xr,
                                       std::size_t n, const float* hz, const float* reso,
                                       const float* morph_in, const float* drive_in, const float* level_in) {
  if (svf_lane_kind(played_kind(left.kind)) &&
      run_pair_in_lanes(PairRun{&left, &right, xl, xr, hz, reso, morph_in, drive_in, level_in}, n)) {
    return;
  }
  if (left.kind != right.kind) {
    left.process_block(xl, n, hz, reso, morph_in, drive_in, level_in);
    right.process_block(xr, n, hz, reso, morph_in, drive_in, level_in);
    return;
  }
  with_kind(left.kind, [&](auto k) {
    constexpr std::uint8_t kind_code = decltype(k)::value;
    if constexpr (cutoff_use(kind_code) == CutoffUse::kExponential) {
      // The ladder kinds hold too many values for two channels' loops to share the
      // registers; one channel after the other is the faster order.
      run_block<kind_code, 1>({&left}, {xl}, n, hz, reso, morph_in, drive_in, level_in);
      run_block<kind_code, 1>({&right}, {xr}, n, hz, reso, morph_in, drive_in, level_in);
    } else {
      run_block<kind_code, 2>({&left, &right}, {xl, xr}, n, hz, reso, morph_in, drive_in, level_in);
    }
  });
}

// ---- Block forms of the analog-model filter ------------------------------------------------
//
// The ladder is one long chain of dependent operations per sample (two passes of five
// saturations, each with a division), so a run of it is bound by latency, not by work. The
// block forms keep the ladder state in vector lanes over the run, move everything that does
// not feed the chain (input drive, coefficients, resonance) into a pass before it, and run
// up to four ladders (two stereo voices) side by side. Every lane does the per-sample code's
// arithmetic, operation for operation, so the bits are those of `process`. Samples that
// take a rare branch of `process` (a non-finite input, an overflow caught by the DC
// blocker) are handed to `process` itself with the record brought up to date first.

namespace {

// Some lane of a mask set.
inline bool any_lane(LaneMask m) {
#if defined(__SSE__)
  return _mm_movemask_ps(reinterpret_cast<__m128>(m)) != 0;
#else
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

// All four lanes finite: v - v is 0 for a finite v and NaN otherwise.
inline bool all_finite(Lanes v) {
  const Lanes d = v - v;
  return all_lanes(d == d);
}

// The input drive with amount b (pre_drive_shape's arithmetic); `norm` caches the
// normaliser for the amount `norm_key`.
inline float pre_drive_value(float b, float x, float& norm_key, float& norm) {
  if (!(b > 0.0001f)) return x;
  const float c = 1.0f + 2.5f * (b < 1.0f ? b : 1.0f);
  if (!(b == norm_key)) {
    norm = soft_tanh(c < 9.0f ? c : 9.0f);
    norm_key = b;
  }
  return soft_tanh(c * x) / norm;
}

// The ladder state of up to four records, one per lane.
struct LadderLanes {
  Lanes tn0, tn1, tn2, st0, st1, st2, st3, d4, d5, dc_in, dc_out;
};

// One record with the arrays it reads and writes.
struct LadderChannel {
  AnalogFilter* f;
  float* x;
  const float* hz;
  const float* reso;
  const float* pre;
};

// The per-sample inputs of up to four ladders: the drive, the coefficients and the
// resonance, each channel following its record's coefficient cache the way
// update_coefficients does sample by sample. A clear inside the run empties the cache; the
// values it then recomputes are the ones cached, because the cache only ever holds the
// coefficients of its key. `share[c]` names an earlier channel with the same settings
// arrays and rate whose coefficients channel c takes (its own index if none).
template <std::size_t C>
class LadderFeed {
 public:
  LadderFeed(const std::array<LadderChannel, C>& ch, const std::array<std::size_t, C>& share)
      : ch_(ch), share_(share) {
    for (std::size_t c = 0; c < C; ++c) {
      const AnalogFilter& f = *ch[c].f;
      rate_[c] = f.ladder_rate;
      key_[c] = f.coef_cutoff_key;
      valid_[c] = f.ladder_rate == f.coef_rate_key && f.coef_model == AnalogFilter::kLadder;
      a_[c] = f.coef_a;
      b_[c] = f.coef_b;
      norm_key_[c] = std::numeric_limits<float>::quiet_NaN();
      norm_[c] = 1.0f;
    }
  }

  // Sample i's lanes; false when an input is not finite (that sample takes `process`).
  bool next(std::size_t i, Lanes& x, Lanes& tune, Lanes& rq, Lanes& cb) {
    bool finite = true;
    x = Lanes{};
    tune = Lanes{};
    rq = Lanes{};
    cb = Lanes{};
    for (std::size_t c = 0; c < C; ++c) {
      const LadderChannel& h = ch_[c];
      if (share_[c] < c) {
        const std::size_t o = share_[c];
        tune[c] = tune[o];
        cb[c] = cb[o];
        rq[c] = rq[o];
      } else {
        const float hz = h.hz[i];
        if (!(valid_[c] && hz == key_[c])) {
          ladder_coefficients(hz, rate_[c], a_[c], b_[c]);
          key_[c] = hz;
          valid_[c] = true;
        }
        tune[c] = a_[c];
        cb[c] = b_[c];
        rq[c] = 4.0f * clamp_finite(h.reso[i], 0.0f, 1.0f) * b_[c];
      }
      const float in = h.x[i];
      finite = finite && std::isfinite(in);
      x[c] = pre_drive_value(h.pre[i], in, norm_key_[c], norm_[c]);
    }
    return finite;
  }

 private:
  const std::array<LadderChannel, C>& ch_;
  const std::array<std::size_t, C>& share_;
  std::array<float, C> rate_, key_, a_, b_, norm_key_, norm_;
  std::array<bool, C> valid_;
};

// Runs samples [i, n) of the lanes, writing the outputs; stops before a sample with a
// non-finite input or output (the per-sample code clears the record there) and returns
// where it stopped. `last` gets the coefficient lanes of the last sample run.
template <std::size_t C>
std::size_t run_ladder_lanes(LadderLanes& s, LadderFeed<C>& feed, const std::array<LadderChannel, C>& ch,
                             std::size_t i, std::size_t n, Lanes (&last)[3]) {
  Lanes tn0 = s.tn0, tn1 = s.tn1, tn2 = s.tn2;
  Lanes st0 = s.st0, st1 = s.st1, st2 = s.st2, st3 = s.st3;
  Lanes d4 = s.d4, d5 = s.d5, dc_in = s.dc_in, dc_out = s.dc_out;
  for (; i < n; ++i) {
    Lanes xin, tu, r, cb;
    if (!feed.next(i, xin, tu, r, cb)) break;
    Lanes n0 = tn0, n1 = tn1, n2 = tn2;
    Lanes a0 = st0, a1 = st1, a2 = st2, a3 = st3;
    Lanes e4 = d4, e5 = d5;
    for (int pass = 0; pass < 2; ++pass) {
      const Lanes tin = soft_tanh_lanes((xin - r * e5) * kThermal);
      const Lanes back = soft_tanh_lanes(a3 * kThermal);
      a0 = a0 + tu * (tin - n0);
      n0 = soft_tanh_lanes(a0 * kThermal);
      a1 = a1 + tu * (n0 - n1);
      n1 = soft_tanh_lanes(a1 * kThermal);
      a2 = a2 + tu * (n1 - n2);
      n2 = soft_tanh_lanes(a2 * kThermal);
      a3 = a3 + tu * (n2 - back);
      e5 = (a3 + e4) * 0.5f;
      e4 = a3;
    }
    const Lanes v = (1.0f + 0.9f * r) * e5;
    const Lanes out = v - dc_in + kDcPole * dc_out;
    if (!all_finite(out)) break;
    tn0 = n0, tn1 = n1, tn2 = n2;
    st0 = a0, st1 = a1, st2 = a2, st3 = a3;
    d4 = e4, d5 = e5;
    dc_in = v;
    dc_out = out;
    for (std::size_t c = 0; c < C; ++c) ch[c].x[i] = out[c];
    last[0] = tu;
    last[1] = cb;
    last[2] = r;
  }
  s = LadderLanes{tn0, tn1, tn2, st0, st1, st2, st3, d4, d5, dc_in, dc_out};
  return i;
}

template <std::size_t C>
void load_lanes(const std::array<LadderChannel, C>& ch, LadderLanes& s) {
  s = LadderLanes{};
  for (std::size_t c = 0; c < C; ++c) {
    const AnalogFilter& f = *ch[c].f;
    s.tn0[c] = f.tn0, s.tn1[c] = f.tn1, s.tn2[c] = f.tn2;
    s.st0[c] = f.st0, s.st1[c] = f.st1, s.st2[c] = f.st2, s.st3[c] = f.st3;
    s.d4[c] = f.d4, s.d5[c] = f.d5;
    s.dc_in[c] = f.dc_in, s.dc_out[c] = f.dc_out;
  }
}

// Writes the lanes back and leaves the settings and caches as sample i left them, with
// `last` the coefficient lanes of that sample.
template <std::size_t C>
void store_lanes(const std::array<LadderChannel, C>& ch, const LadderLanes& s, std::size_t i,
                 const Lanes (&last)[3]) {
  for (std::size_t c = 0; c < C; ++c) {
    AnalogFilter& f = *ch[c].f;
    f.tn0 = s.tn0[c], f.tn1 = s.tn1[c], f.tn2 = s.tn2[c];
    f.st0 = s.st0[c], f.st1 = s.st1[c], f.st2 = s.st2[c], f.st3 = s.st3[c];
    f.d4 = s.d4[c], f.d5 = s.d5[c];
    f.dc_in = s.dc_in[c], f.dc_out = s.dc_out[c];
    f.pre_drive = ch[c].pre[i];
    f.cutoff = ch[c].hz[i];
    f.resonance = ch[c].reso[i];
    f.coef_cutoff_key = f.cutoff;
    f.coef_rate_key = f.ladder_rate;
    f.coef_model = AnalogFilter::kLadder;
    f.coef_a = last[0][c];
    f.coef_b = last[1][c];
    f.tune = f.coef_a;
    f.res_quad = last[2][c];
  }
}

// C ladder records over n samples, each as its own per-sample loop would run it.
template <std::size_t C>
void run_ladders(const std::array<LadderChannel, C>& ch, const std::array<std::size_t, C>& share,
                 std::size_t n) {
  LadderFeed<C> feed(ch, share);
  LadderLanes s;
  Lanes last[3] = {};
  load_lanes(ch, s);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t stop = run_ladder_lanes(s, feed, ch, i, n, last);
    if (stop > i) store_lanes(ch, s, stop - 1, last);
    if (stop == n) break;
    // A sample on a rare branch: the per-sample code runs it on up-to-date records.
    for (std::size_t c = 0; c < C; ++c) {
      AnalogFilter& f = *ch[c].f;
      f.pre_drive = ch[c].pre[stop];
      f.cutoff = ch[c].hz[stop];
      f.resonance = ch[c].reso[stop];
      ch[c].x[stop] = f.process(ch[c].x[stop]);
    }
    load_lanes(ch, s);
    i = stop + 1;
  }
}

}  // namespace

void AnalogFilter::process_block(float* x, std::size_t n, const float* hz, const float* reso,
                                 const float* pre) {
  if (model == kLadder) {
    run_ladders<1>({LadderChannel{this, x, hz, reso, pre}}, {0}, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    pre_drive = pre[i];
    cutoff = hz[i];
    resonance = reso[i];
    x[i] = process(x[i]);
  }
}

void AnalogFilter::process_block_pair(AnalogFilter& left, AnalogFilter& right, float* xl, float* xr,
                                      std::size_t n, const float* hz, const float* reso, const float* pre) {
  if (left.model != kLadder || right.model != kLadder) {
    // process_pair runs such a pair channel by channel: so do the block forms.
    left.process_block(xl, n, hz, reso, pre);
    right.process_block(xr, n, hz, reso, pre);
    return;
  }
  const std::size_t shared = left.ladder_rate == right.ladder_rate ? 0 : 1;
  run_ladders<2>({LadderChannel{&left, xl, hz, reso, pre}, LadderChannel{&right, xr, hz, reso, pre}},
                 {0, shared}, n);
}

}  // namespace moravox

namespace moravox {

// ---- Groups of ladders ------------------------------------------------------------------------
//
// One ladder's chain is about a dozen divisions long per sample; a group runs up to four sets
// of four lanes, and every step of the chain is taken for all sets before the next step, so
// the processor has that many independent chains in flight. The per-sample inputs (drive,
// coefficients, resonance) are worked out ahead for a stretch of samples: they depend only on
// the settings arrays, the inputs and the coefficient caches, never on the ladder state.

namespace {

constexpr std::size_t kGroupStretch = 64;
constexpr std::size_t kGroupLanes = AnalogFilter::kMaxLadderRuns;

// A stretch of the group's inputs, lane c of sample i at [i][c].
struct GroupInputs {
  alignas(16) float x[kGroupStretch][kGroupLanes];
  alignas(16) float tune[kGroupStretch][kGroupLanes];
  alignas(16) float rq[kGroupStretch][kGroupLanes];
  alignas(16) float cb[kGroupStretch][kGroupLanes];
  alignas(16) float out[kGroupStretch][kGroupLanes];
  // The input drive's saturation argument and normaliser, and whether the lane drives.
  alignas(16) float drive_arg[kGroupStretch][kGroupLanes];
  alignas(16) float drive_norm[kGroupStretch][kGroupLanes];
  alignas(16) std::int32_t drives[kGroupStretch][kGroupLanes];
  bool finite[kGroupStretch];
};

inline Lanes load_lanes_at(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store_lanes_at(float* p, Lanes v) { __builtin_memcpy(p, &v, sizeof v); }
inline LaneMask load_mask_at(const std::int32_t* p) {
  LaneMask v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// LadderFeed's per-sample work for a runtime number of records: each record follows its own
// coefficient cache as update_coefficients would; a record with the same settings arrays and
// rate as an earlier one takes that one's coefficients.
class GroupFeed {
 public:
  GroupFeed(const AnalogFilter::LadderRun* runs, std::size_t count) : runs_(runs), count_(count) {
    for (std::size_t c = 0; c < count; ++c) {
      const AnalogFilter& f = *runs[c].filter;
      rate_[c] = f.ladder_rate;
      key_[c] = f.coef_cutoff_key;
      valid_[c] = f.ladder_rate == f.coef_rate_key && f.coef_model == AnalogFilter::kLadder;
      a_[c] = f.coef_a;
      b_[c] = f.coef_b;
      norm_key_[c] = std::numeric_limits<float>::quiet_NaN();
      norm_[c] = 1.0f;
      share_[c] = c;
      for (std::size_t o = 0; o < c; ++o) {
        const AnalogFilter::LadderRun& p = runs[o];
        if (p.hz == runs[c].hz && p.reso == runs[c].reso && p.pre == runs[c].pre &&
            p.filter->ladder_rate == f.ladder_rate) {
          share_[c] = o;
          break;
        }
      }
    }
  }

  // Samples [i0, i0 + len) into `in` (lanes from `count` up to `width` zero).
  void fill(std::size_t i0, std::size_t len, std::size_t width, GroupInputs& in) {
    for (std::size_t k = 0; k < len; ++k) {
      const std::size_t i = i0 + k;
      bool finite = true;
      for (std::size_t c = 0; c < count_; ++c) {
        const AnalogFilter::LadderRun& h = runs_[c];
        if (share_[c] < c) {
          const std::size_t o = share_[c];
          in.tune[k][c] = in.tune[k][o];
          in.cb[k][c] = in.cb[k][o];
          in.rq[k][c] = in.rq[k][o];
        } else {
          const float hz = h.hz[i];
          if (!(valid_[c] && hz == key_[c])) {
            ladder_coefficients(hz, rate_[c], a_[c], b_[c]);
            key_[c] = hz;
            valid_[c] = true;
          }
          in.tune[k][c] = a_[c];
          in.cb[k][c] = b_[c];
          in.rq[k][c] = 4.0f * clamp_finite(h.reso[i], 0.0f, 1.0f) * b_[c];
        }
        // pre_drive_value's scalar part; the saturation and the division run in lanes below.
        const float x = h.x[i];
        finite = finite && std::isfinite(x);
        in.x[k][c] = x;
        const float b = h.pre[i];
        if (b > 0.0001f) {
          const float cd = 1.0f + 2.5f * (b < 1.0f ? b : 1.0f);
          if (!(b == norm_key_[c])) {
            norm_[c] = soft_tanh(cd < 9.0f ? cd : 9.0f);
            norm_key_[c] = b;
          }
          in.drive_arg[k][c] = cd * x;
          in.drive_norm[k][c] = norm_[c];
          in.drives[k][c] = -1;
        } else {
          in.drive_arg[k][c] = 0.0f;
          in.drive_norm[k][c] = 1.0f;
          in.drives[k][c] = 0;
        }
      }
      for (std::size_t c = count_; c < width; ++c) {
        in.tune[k][c] = 0.0f;
        in.cb[k][c] = 0.0f;
        in.rq[k][c] = 0.0f;
        in.x[k][c] = 0.0f;
        in.drive_arg[k][c] = 0.0f;
        in.drive_norm[k][c] = 1.0f;
        in.drives[k][c] = 0;
      }
      in.finite[k] = finite;
    }
    // The driven inputs: soft_tanh(c x) / norm per lane (a lane's saturation gives the
    // scalar form's bits).
    for (std::size_t k = 0; k < len; ++k) {
      for (std::size_t l = 0; l < width; l += 4) {
        const LaneMask drv = load_mask_at(&in.drives[k][l]);
        if (!any_lane(drv)) continue;
        const Lanes y = soft_tanh_lanes(load_lanes_at(&in.drive_arg[k][l])) / load_lanes_at(&in.drive_norm[k][l]);
        store_lanes_at(&in.x[k][l], drv ? y : load_lanes_at(&in.x[k][l]));
      }
    }
  }

 private:
  const AnalogFilter::LadderRun* runs_;
  std::size_t count_;
  std::array<float, kGroupLanes> rate_, key_, a_, b_, norm_key_, norm_;
  std::array<std::size_t, kGroupLanes> share_;
  std::array<bool, kGroupLanes> valid_;
};

// soft_tanh_lanes over K sets of lanes at once: one test of all sets for each of the rare
// branches (a clamp leaves an argument inside its range unchanged, so taking a branch for
// every set gives each set its own bits).
template <std::size_t K>
inline void soft_tanh_sets(Lanes (&v)[K]) {
  const Lanes lo = {-9.0f, -9.0f, -9.0f, -9.0f};
  const Lanes hi = {9.0f, 9.0f, 9.0f, 9.0f};
  const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
  const Lanes zero = {};
  // lo <= v <= hi is |v| <= hi (NaN fails both).
  const LaneMask magnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
  LaneMask inside = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(v[0]) & magnitude) <= hi;
  for (std::size_t g = 1; g < K; ++g) inside &= reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(v[g]) & magnitude) <= hi;
  if (!all_lanes(inside)) [[unlikely]] {  // NaN too
    for (std::size_t g = 0; g < K; ++g) {
      const Lanes c = max_lanes(lo, min_lanes(hi, v[g]));
      v[g] = v[g] == v[g] ? c : zero;
    }
  }
  Lanes r[K];
  for (std::size_t g = 0; g < K; ++g) {
    const Lanes v2 = v[g] * v[g];
    const Lanes num = v[g] * (135135.0f + v2 * (17325.0f + v2 * (378.0f + v2)));
    const Lanes den = 135135.0f + v2 * (62370.0f + v2 * (3150.0f + 28.0f * v2));
    r[g] = num / den;
  }
  LaneMask bounded = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(r[0]) & magnitude) <= one;
  for (std::size_t g = 1; g < K; ++g) bounded &= reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(r[g]) & magnitude) <= one;
  if (all_lanes(bounded)) [[likely]] {
    for (std::size_t g = 0; g < K; ++g) v[g] = r[g];
    return;
  }
  for (std::size_t g = 0; g < K; ++g) v[g] = max_lanes(-one, min_lanes(one, r[g]));
}

// The ladder state of G sets of lanes.
template <std::size_t G>
struct GroupLanes {
  Lanes tn0[G], tn1[G], tn2[G], st0[G], st1[G], st2[G], st3[G], d4[G], d5[G], dc_in[G], dc_out[G];
};

template <std::size_t G>
void load_group(const AnalogFilter::LadderRun* runs, std::size_t count, GroupLanes<G>& s) {
  s = GroupLanes<G>{};
  for (std::size_t c = 0; c < count; ++c) {
    const AnalogFilter& f = *runs[c].filter;
    const std::size_t g = c / 4;
    const std::size_t l = c % 4;
    s.tn0[g][l] = f.tn0, s.tn1[g][l] = f.tn1, s.tn2[g][l] = f.tn2;
    s.st0[g][l] = f.st0, s.st1[g][l] = f.st1, s.st2[g][l] = f.st2, s.st3[g][l] = f.st3;
    s.d4[g][l] = f.d4, s.d5[g][l] = f.d5;
    s.dc_in[g][l] = f.dc_in, s.dc_out[g][l] = f.dc_out;
  }
}

// The records as sample i (stretch index k) left them.
template <std::size_t G>
void store_group(const AnalogFilter::LadderRun* runs, std::size_t count, const GroupLanes<G>& s,
                 std::size_t i, const GroupInputs& in, std::size_t k) {
  for (std::size_t c = 0; c < count; ++c) {
    AnalogFilter& f = *runs[c].filter;
    const std::size_t g = c / 4;
    const std::size_t l = c % 4;
    f.tn0 = s.tn0[g][l], f.tn1 = s.tn1[g][l], f.tn2 = s.tn2[g][l];
    f.st0 = s.st0[g][l], f.st1 = s.st1[g][l], f.st2 = s.st2[g][l], f.st3 = s.st3[g][l];
    f.d4 = s.d4[g][l], f.d5 = s.d5[g][l];
    f.dc_in = s.dc_in[g][l], f.dc_out = s.dc_out[g][l];
    f.pre_drive = runs[c].pre[i];
    f.cutoff = runs[c].hz[i];
    f.resonance = runs[c].reso[i];
    f.coef_cutoff_key = f.cutoff;
    f.coef_rate_key = f.ladder_rate;
    f.coef_model = AnalogFilter::kLadder;
    f.coef_a = in.tune[k][c];
    f.coef_b = in.cb[k][c];
    f.tune = f.coef_a;
    f.res_quad = in.rq[k][c];
  }
}

// Stretch samples [k, len) of G sets (run_ladder_lanes' arithmetic per set); stops before a
// sample with a non-finite input or output and returns where it stopped.
template <std::size_t G>
std::size_t run_group_lanes(GroupLanes<G>& s, GroupInputs& in, std::size_t k, std::size_t len) {
  GroupLanes<G> t = s;
  for (; k < len; ++k) {
    if (!in.finite[k]) break;
    Lanes xin[G], tu[G], r[G];
    for (std::size_t g = 0; g < G; ++g) {
      xin[g] = load_lanes_at(&in.x[k][4 * g]);
      tu[g] = load_lanes_at(&in.tune[k][4 * g]);
      r[g] = load_lanes_at(&in.rq[k][4 * g]);
    }
    Lanes n0[G], n1[G], n2[G], a0[G], a1[G], a2[G], a3[G], e4[G], e5[G];
    for (std::size_t g = 0; g < G; ++g) {
      n0[g] = t.tn0[g], n1[g] = t.tn1[g], n2[g] = t.tn2[g];
      a0[g] = t.st0[g], a1[g] = t.st1[g], a2[g] = t.st2[g], a3[g] = t.st3[g];
      e4[g] = t.d4[g], e5[g] = t.d5[g];
    }
    for (int pass = 0; pass < 2; ++pass) {
      // The input saturation and the last stage's feedback one: [g] input, [G + g] feedback.
      Lanes tb[2 * G];
      for (std::size_t g = 0; g < G; ++g) {
        tb[g] = (xin[g] - r[g] * e5[g]) * kThermal;
        tb[G + g] = a3[g] * kThermal;
      }
      soft_tanh_sets(tb);
      for (std::size_t g = 0; g < G; ++g) {
        a0[g] = a0[g] + tu[g] * (tb[g] - n0[g]);
        n0[g] = a0[g] * kThermal;
      }
      soft_tanh_sets(n0);
      for (std::size_t g = 0; g < G; ++g) {
        a1[g] = a1[g] + tu[g] * (n0[g] - n1[g]);
        n1[g] = a1[g] * kThermal;
      }
      soft_tanh_sets(n1);
      for (std::size_t g = 0; g < G; ++g) {
        a2[g] = a2[g] + tu[g] * (n1[g] - n2[g]);
        n2[g] = a2[g] * kThermal;
      }
      soft_tanh_sets(n2);
      for (std::size_t g = 0; g < G; ++g) {
        a3[g] = a3[g] + tu[g] * (n2[g] - tb[G + g]);
        e5[g] = (a3[g] + e4[g]) * 0.5f;
        e4[g] = a3[g];
      }
    }
    Lanes v[G], out[G];
    for (std::size_t g = 0; g < G; ++g) {
      v[g] = (1.0f + 0.9f * r[g]) * e5[g];
      out[g] = v[g] - t.dc_in[g] + kDcPole * t.dc_out[g];
    }
    Lanes any = out[0] - out[0];
    for (std::size_t g = 1; g < G; ++g) any = any + (out[g] - out[g]);
    if (!all_lanes(any == any)) break;  // a NaN or infinity in some lane
    for (std::size_t g = 0; g < G; ++g) {
      t.tn0[g] = n0[g], t.tn1[g] = n1[g], t.tn2[g] = n2[g];
      t.st0[g] = a0[g], t.st1[g] = a1[g], t.st2[g] = a2[g], t.st3[g] = a3[g];
      t.d4[g] = e4[g], t.d5[g] = e5[g];
      t.dc_in[g] = v[g];
      t.dc_out[g] = out[g];
      store_lanes_at(&in.out[k][4 * g], out[g]);
    }
  }
  s = t;
  return k;
}

template <std::size_t G>
void run_ladder_group(const AnalogFilter::LadderRun* runs, std::size_t count, std::size_t n) {
  GroupFeed feed(runs, count);
  GroupInputs in;
  GroupLanes<G> s;
  load_group(runs, count, s);
  for (std::size_t i0 = 0; i0 < n; i0 += kGroupStretch) {
    const std::size_t len = std::min(kGroupStretch, n - i0);
    feed.fill(i0, len, 4 * G, in);
    std::size_t k = 0;
    while (k < len) {
      const std::size_t stop = run_group_lanes(s, in, k, len);
      for (std::size_t c = 0; c < count; ++c) {
        float* const x = runs[c].x + i0;
        for (std::size_t j = k; j < stop; ++j) x[j] = in.out[j][c];
      }
      if (stop > k) store_group(runs, count, s, i0 + stop - 1, in, stop - 1);
      if (stop == len) break;
      // A sample on a rare branch: the per-sample code runs it on up-to-date records.
      for (std::size_t c = 0; c < count; ++c) {
        AnalogFilter& f = *runs[c].filter;
        const std::size_t i = i0 + stop;
        f.pre_drive = runs[c].pre[i];
        f.cutoff = runs[c].hz[i];
        f.resonance = runs[c].reso[i];
        runs[c].x[i] = f.process(runs[c].x[i]);
      }
      load_group(runs, count, s);
      k = stop + 1;
    }
  }
}

}  // namespace

void AnalogFilter::process_block_ladders(const LadderRun* runs, std::size_t count, std::size_t n) {
  std::array<LadderRun, kMaxLadderRuns> ladders;
  std::size_t taken = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const LadderRun& r = runs[c];
    if (r.filter->model != kLadder || taken == kMaxLadderRuns) {
      r.filter->process_block(r.x, n, r.hz, r.reso, r.pre);
      continue;
    }
    ladders[taken++] = r;
  }
  if (n == 0 || taken == 0) return;
  switch ((taken + 3) / 4) {
    case 1: run_ladder_group<1>(ladders.data(), taken, n); break;
    case 2: run_ladder_group<2>(ladders.data(), taken, n); break;
    case 3: run_ladder_group<3>(ladders.data(), taken, n); break;
    default: run_ladder_group<4>(ladders.data(), taken, n); break;
  }
}


// ---- Lane runs of the digital filter's state-variable kinds ---------------------------------
//
// A state-variable kind's step is a short recurrence (two integrators) fed by coefficients
// that depend only on the settings columns, so a stereo pair whose two records share their
// settings caches computes them once for both. The work around the recurrence (the settings
// caches, the drive shaper, the level) runs per voice over the samples before and after it,
// four samples at a time where the caches hold still. A single pair then runs its two
// recurrences side by side from coefficient columns; a group runs several voices' pairs at
// once, one voice per vector lane, the left and the right channels as two sets of lanes that
// read the same coefficient lanes. Every lane does the per-sample code's arithmetic,
// operation for operation, so the bits are those of the per-sample loop. A run whose input
// holds a non-finite sample (the per-sample code then skips the caches for that channel) or
// whose records' caches differ takes run_block.

namespace {

constexpr std::size_t kLaneStretch = 64;
constexpr std::size_t kPairGroupMax = 8;

bool all_samples_finite(const float* x, std::size_t n) {
  // v - v is 0 for a finite v and NaN otherwise; a sum of zeros stays 0 and a NaN stays.
  Lanes acc = {};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Lanes v = load_lanes_at(x + i);
    acc += v - v;
  }
  bool ok = all_finite(acc);
  for (; i < n; ++i) ok = ok && std::isfinite(x[i]);
  return ok;
}

// A run the lanes can take: two distinct records of one state-variable kind whose settings
// caches agree (they then follow the same values through the run), and finite inputs.
bool lane_ready(const DigitalFilter::PairRun& r, std::size_t n) {
  const DigitalFilter& a = *r.left;
  const DigitalFilter& b = *r.right;
  if (&a == &b || r.xl == r.xr || a.kind != b.kind || !svf_lane_kind(played_kind(a.kind))) return false;
  if (!(same_bits(a.sample_rate, b.sample_rate) && same_bits(a.cutoff_key, b.cutoff_key) && same_bits(a.g, b.g) &&
        same_bits(a.drive_key, b.drive_key) && same_bits(a.drive_gain, b.drive_gain) &&
        same_bits(a.drive_norm, b.drive_norm) && a.post_drive == b.post_drive)) {
    return false;
  }
  return all_samples_finite(r.xl, n) && all_samples_finite(r.xr, n);
}

typedef int LaneSel __attribute__((vector_size(16)));

inline Lanes splat(float v) { return Lanes{v, v, v, v}; }

// 4x4 transposes between four rows (voices) of four samples and four sets of lanes (one per
// sample, a voice per lane).
inline void load_quad(const float* const (&rows)[4], std::size_t i, Lanes (&out)[4]) {
  const Lanes r0 = load_lanes_at(rows[0] + i), r1 = load_lanes_at(rows[1] + i), r2 = load_lanes_at(rows[2] + i),
              r3 = load_lanes_at(rows[3] + i);
  const Lanes t0 = __builtin_shuffle(r0, r1, LaneSel{0, 4, 1, 5});
  const Lanes t1 = __builtin_shuffle(r0, r1, LaneSel{2, 6, 3, 7});
  const Lanes t2 = __builtin_shuffle(r2, r3, LaneSel{0, 4, 1, 5});
  const Lanes t3 = __builtin_shuffle(r2, r3, LaneSel{2, 6, 3, 7});
  out[0] = __builtin_shuffle(t0, t2, LaneSel{0, 1, 4, 5});
  out[1] = __builtin_shuffle(t0, t2, LaneSel{2, 3, 6, 7});
  out[2] = __builtin_shuffle(t1, t3, LaneSel{0, 1, 4, 5});
  out[3] = __builtin_shuffle(t1, t3, LaneSel{2, 3, 6, 7});
}
inline void store_quad(float* const (&rows)[4], std::size_t i, const Lanes (&in)[4]) {
  const Lanes t0 = __builtin_shuffle(in[0], in[1], LaneSel{0, 4, 1, 5});
  const Lanes t1 = __builtin_shuffle(in[0], in[1], LaneSel{2, 6, 3, 7});
  const Lanes t2 = __builtin_shuffle(in[2], in[3], LaneSel{0, 4, 1, 5});
  const Lanes t3 = __builtin_shuffle(in[2], in[3], LaneSel{2, 6, 3, 7});
  store_lanes_at(rows[0] + i, __builtin_shuffle(t0, t2, LaneSel{0, 1, 4, 5}));
  store_lanes_at(rows[1] + i, __builtin_shuffle(t0, t2, LaneSel{2, 3, 6, 7}));
  store_lanes_at(rows[2] + i, __builtin_shuffle(t1, t3, LaneSel{0, 1, 4, 5}));
  store_lanes_at(rows[3] + i, __builtin_shuffle(t1, t3, LaneSel{2, 3, 6, 7}));
}

// max0 per lane, and clamp_finite(v, 0, hi) per lane.
inline float max0_of(float v) { return max0(v); }
inline Lanes max0_of(Lanes v) {
  const Lanes zero = {};
  return v > zero ? v : zero;
}
inline Lanes clamp_zero_to(Lanes v, float hi) {
  const Lanes h = splat(hi);
  const Lanes zero = {};
#if defined(__SSE__)
  // minps(h, v) is h < v ? h : v, the same choice as v > h ? h : v, NaN included.
  return _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_min_ps(h, v));
#else
  const Lanes held = v > h ? h : v;
  return v >= zero ? held : zero;
#endif
}

// set_params' hold of the cutoff per lane: hz > lo ? hz : lo, then held < hi ? held : hi.
inline Lanes held_cutoff_lanes(Lanes hz, Lanes lo, Lanes hi) {
#if defined(__SSE__)
  return _mm_min_ps(_mm_max_ps(hz, lo), hi);
#else
  const Lanes lo_held = hz > lo ? hz : lo;
  return lo_held < hi ? lo_held : hi;
#endif
}
inline float soft_tanh_of(float v) { return soft_tanh(v); }
inline Lanes soft_tanh_of(Lanes v) { return soft_tanh_lanes(v); }

constexpr bool sem_kind(std::uint8_t k) { return k == DigitalFilter::kSemLpBpHp || k == DigitalFilter::kSemLpNoHp; }

// One voice's run and the values the per-sample loop carries in its records from sample to
// sample (the same in both records).
struct LaneVoice {
  const DigitalFilter::PairRun* run;
  float rate, hi;
  float cut_key, g;
  float drive_key, drive_gain, drive_norm;
  bool recomputed;
  bool drives;  // some sample of the stretch drives
  bool cleared[2];
};

LaneVoice lane_voice(const DigitalFilter::PairRun& r) {
  const DigitalFilter& f = *r.left;
  return LaneVoice{&r,        f.sample_rate, DigitalFilter::kMaxCutoffRatio * f.sample_rate, f.cutoff_key, f.g,
                   f.drive_key, f.drive_gain, f.drive_norm, false, false, {false, false}};
}

// One voice's staging over a stretch: the channels' samples (the input after the drive
// shaper, then the output before the post shaper and the level), the tangent, the held
// resonance and morph, and the drive cache's columns (whether the sample drives, the
// shaper's gain and normaliser).
struct VoiceStage {
  alignas(16) float x[2][kLaneStretch];
  alignas(16) float g[kLaneStretch];
  alignas(16) float r[kLaneStretch];
  alignas(16) float m[kLaneStretch];
  alignas(16) float drive_gain[kLaneStretch];
  alignas(16) float drive_norm[kLaneStretch];
  alignas(16) std::int32_t drive_on[kLaneStretch];
};

// The tangent column of a stretch, as the cutoff cache gives it sample by sample.
void tangent_column(LaneVoice& v, const float* hz, float* out, std::size_t m) {
  float key = v.cut_key, g = v.g;
  const auto one = [&](std::size_t i) {
    const float lo_held = hz[i] > DigitalFilter::kMinCutoffHz ? hz[i] : DigitalFilter::kMinCutoffHz;
    const float c = lo_held < v.hi ? lo_held : v.hi;
    if (!(c == key)) {
      g = cutoff_tangent(c, v.rate);
      key = c;
      v.recomputed = true;
    }
    out[i] = g;
  };
  const Lanes lo = splat(DigitalFilter::kMinCutoffHz);
  const Lanes hi = splat(v.hi);
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const Lanes c = held_cutoff_lanes(load_lanes_at(hz + i), lo, hi);
    // Each sample against the one before it (the first against the cache's key).
    const Lanes before = __builtin_shuffle(splat(key), c, LaneSel{0, 4, 5, 6});
    if (all_lanes(c == before)) {
      store_lanes_at(out + i, splat(g));
    } else {
      for (std::size_t q = 0; q < 4; ++q) one(i + q);
    }
  }
  for (; i < m; ++i) one(i);
  v.cut_key = key;
  v.g = g;
}

// clamp_finite(v, 0, 1) over a stretch.
void unit_column(const float* in, float* out, std::size_t m) {
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) store_lanes_at(out + i, clamp_zero_to(load_lanes_at(in + i), 1.0f));
  for (; i < m; ++i) out[i] = clamp_finite(in[i], 0.0f, 1.0f);
}

// The drive cache's columns of a stretch; v.drives tells whether any sample drives.
void drive_columns(LaneVoice& v, VoiceStage& st, const float* drive, std::size_t m) {
  const Lanes floor = splat(0.0001f);
  LaneMask some = {};
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) some |= load_lanes_at(drive + i) > floor;
  bool any = any_lane(some);
  for (; i < m; ++i) any = any || drive[i] > 0.0001f;
  v.drives = any;
  if (!any) {
    v.drive_key = kNaN;
    return;
  }
  float key = v.drive_key, gain = v.drive_gain, norm = v.drive_norm;
  const auto one = [&](std::size_t j) {
    const float a = drive[j];
    if (!(a > 0.0001f)) {  // also NaN
      key = kNaN;
      st.drive_on[j] = 0;
      st.drive_gain[j] = 0.0f;
      st.drive_norm[j] = 1.0f;
      return;
    }
    if (!(a == key)) {
      const float held = a < 1.0f ? a : 1.0f;
      gain = 6.0f * held + 1.0f;
      norm = 0.65f + 0.35f * soft_tanh(gain < 9.0f ? gain : 9.0f);
      key = a;
    }
    st.drive_on[j] = -1;
    st.drive_gain[j] = gain;
    st.drive_norm[j] = norm;
  };
  for (i = 0; i + 4 <= m; i += 4) {
    // Four samples that drive at the cached amount keep the cache.
    const Lanes a = load_lanes_at(drive + i);
    if (all_lanes((a > floor) & (a == splat(key)))) {
      const LaneMask on = {-1, -1, -1, -1};
      __builtin_memcpy(st.drive_on + i, &on, sizeof on);
      store_lanes_at(st.drive_gain + i, splat(gain));
      store_lanes_at(st.drive_norm + i, splat(norm));
    } else {
      for (std::size_t q = 0; q < 4; ++q) one(i + q);
    }
  }
  for (; i < m; ++i) one(i);
  v.drive_key = key;
  v.drive_gain = gain;
  v.drive_norm = norm;
}

// filter_drive over a stretch with the drive columns (src and dst may be one).
void shape_run(const VoiceStage& st, const float* src, float* dst, std::size_t m) {
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const Lanes x = load_lanes_at(src + i);
    const Lanes shaped = soft_tanh_lanes(load_lanes_at(st.drive_gain + i) * x) / load_lanes_at(st.drive_norm + i);
    store_lanes_at(dst + i, load_mask_at(st.drive_on + i) ? shaped : x);
  }
  for (; i < m; ++i) dst[i] = st.drive_on[i] ? soft_tanh(st.drive_gain[i] * src[i]) / st.drive_norm[i] : src[i];
}

// The output times the held level over a stretch.
void level_run(const float* y, const float* level, float* out, std::size_t m) {
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) store_lanes_at(out + i, load_lanes_at(y + i) * clamp_zero_to(load_lanes_at(level + i), 2.0f));
  for (; i < m; ++i) out[i] = y[i] * clamp_finite(level[i], 0.0f, 2.0f);
}

// Everything of one voice's stretch [i0, i0 + m) before the recurrence.
template <std::uint8_t K>
void stage_voice(LaneVoice& v, VoiceStage& st, std::size_t i0, std::size_t m) {
  const DigitalFilter::PairRun& r = *v.run;
  tangent_column(v, r.hz + i0, st.g, m);
  unit_column(r.reso + i0, st.r, m);
  if constexpr (sem_kind(K)) unit_column(r.morph + i0, st.m, m);
  drive_columns(v, st, r.drive + i0, m);
  if (v.drives) {
    shape_run(st, r.xl + i0, st.x[0], m);
    shape_run(st, r.xr + i0, st.x[1], m);
  } else {
    std::copy(r.xl + i0, r.xl + i0 + m, st.x[0]);
    std::copy(r.xr + i0, r.xr + i0 + m, st.x[1]);
  }
  // The padding of the last quad.
  for (std::size_t i = m; i < ((m + 3) & ~std::size_t{3}); ++i) {
    st.x[0][i] = st.x[1][i] = st.g[i] = st.r[i] = st.m[i] = 0.0f;
  }
}

// ... and after it.
void finish_voice(const LaneVoice& v, VoiceStage& st, std::size_t i0, std::size_t m) {
  const DigitalFilter::PairRun& r = *v.run;
  if (r.left->post_drive && v.drives) {
    shape_run(st, st.x[0], st.x[0], m);
    shape_run(st, st.x[1], st.x[1], m);
  }
  level_run(st.x[0], r.level + i0, r.xl + i0, m);
  level_run(st.x[1], r.level + i0, r.xr + i0, m);
}

// The records as the per-sample loop leaves them after n > 0 samples.
void store_voice(const LaneVoice& v, std::size_t n, const float (&ic1)[2], const float (&ic2)[2]) {
  const DigitalFilter::PairRun& r = *v.run;
  const float t = v.recomputed ? cutoff_exponential(v.cut_key, v.rate) : 0.0f;
  DigitalFilter* const rec[2] = {r.left, r.right};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    DigitalFilter& f = *rec[ch];
    if (v.cleared[ch]) f.clear_state();
    f.ic1 = ic1[ch];
    f.ic2 = ic2[ch];
    f.drive = r.drive[n - 1];
    f.level = r.level[n - 1];
    f.set_params(r.hz[n - 1], r.reso[n - 1], r.morph[n - 1]);
    f.cutoff_key = v.cut_key;
    f.g = v.g;
    if (v.recomputed) f.t = t;
    f.drive_key = v.drive_key;
    f.drive_gain = v.drive_gain;
    f.drive_norm = v.drive_norm;
  }
}

// The kind's coefficients of one sample (run_kind_as and svf_tick's, in their order of
// operations), per lane.
struct SvfCoefs4 {
  Lanes h, a2, a3, d;
  Lanes w_low, w_mid, w_high, gain;
};

template <std::uint8_t K>
inline SvfCoefs4 svf_coefs4(Lanes g, Lanes r, Lanes morph) {
  SvfCoefs4 c{};
  const Lanes k = 2.0f - 1.95f * r;
  if constexpr (K == DigitalFilter::kHpMs20 || K == DigitalFilter::kBp3Ler) {
    c.d = 0.8f * k;
  } else {
    c.d = k;
  }
  c.h = 1.0f / (1.0f + g * (g + c.d));
  c.a2 = g * c.h;
  c.a3 = g * c.a2;
  if constexpr (sem_kind(K)) {
    c.w_low = max0_of(1.0f - 2.0f * morph);
    c.w_high = max0_of(2.0f * morph - 1.0f);
    c.w_mid = max0_of(1.0f - c.w_low - c.w_high);
  }
  if constexpr (K == DigitalFilter::kSemLpBpHp || K == DigitalFilter::kBpStn12) {
    c.gain = 1.4f * k;
  } else if constexpr (K == DigitalFilter::kHpMs20) {
    c.gain = 1.0f + 3.0f * r;
  } else if constexpr (K == DigitalFilter::kHp3Ler) {
    c.gain = 1.0f + 1.5f * r;
  } else if constexpr (K == DigitalFilter::kBp3Ler) {
    c.gain = 2.0f * k;
  }
  return c;
}

// One step: svf_tick, then the kind's output (T is float or Lanes).
template <std::uint8_t K, typename T>
inline T svf_step(T h, T a2, T a3, T d, T w_low, T w_mid, T w_high, T gain, T x, T& ic1, T& ic2) {
  const T e = x - ic2;
  const T band = h * ic1 + a2 * e;
  const T low = ic2 + a2 * ic1 + a3 * e;
  ic1 = 2.0f * band - ic1;
  ic2 = 2.0f * low - ic2;
  if constexpr (K == DigitalFilter::kLpStn12) {
    return low;
  } else if constexpr (K == DigitalFilter::kBpStn12) {
    return gain * band;
  } else if constexpr (K == DigitalFilter::kBp3Ler) {
    return soft_tanh_of(gain * band);
  } else {
    const T high = x - d * band - low;
    if constexpr (K == DigitalFilter::kHpStn12) {
      return high;
    } else if constexpr (K == DigitalFilter::kHpMs20 || K == DigitalFilter::kHp3Ler) {
      return soft_tanh_of(gain * high);
    } else if constexpr (K == DigitalFilter::kSemLpBpHp) {
      const T middle = gain * band;
      return w_low * low + w_mid * middle + w_high * high;
    } else {
      const T middle = low + high;
      return w_low * low + w_mid * middle + w_high * high;
    }
  }
}

template <std::uint8_t K>
inline Lanes svf_step4(const SvfCoefs4& c, Lanes x, Lanes& ic1, Lanes& ic2) {
  return svf_step<K, Lanes>(c.h, c.a2, c.a3, c.d, c.w_low, c.w_mid, c.w_high, c.gain, x, ic1, ic2);
}

// A single lane-ready pair of kind K over n > 0 samples: the coefficients as columns over a
// stretch, then the two channels' recurrences side by side.
template <std::uint8_t K>
void run_pair_columns(const DigitalFilter::PairRun& run, std::size_t n) {
  LaneVoice v = lane_voice(run);
  float ic1[2] = {run.left->ic1, run.right->ic1};
  float ic2[2] = {run.left->ic2, run.right->ic2};
  VoiceStage st;
  alignas(16) SvfCoefs4 coefs[kLaneStretch / 4];
  for (std::size_t i0 = 0; i0 < n; i0 += kLaneStretch) {
    const std::size_t m = std::min(kLaneStretch, n - i0);
    stage_voice<K>(v, st, i0, m);
    for (std::size_t i = 0; i < m; i += 4) {
      const Lanes mo = sem_kind(K) ? load_lanes_at(st.m + i) : Lanes{};
      coefs[i / 4] = svf_coefs4<K>(load_lanes_at(st.g + i), load_lanes_at(st.r + i), mo);
    }
    for (std::size_t i = 0; i < m; ++i) {
      const SvfCoefs4& c = coefs[i / 4];
      const std::size_t q = i % 4;
      for (std::size_t ch = 0; ch < 2; ++ch) {
        float y = svf_step<K, float>(c.h[q], c.a2[q], c.a3[q], c.d[q], c.w_low[q], c.w_mid[q], c.w_high[q], c.gain[q],
                                     st.x[ch][i], ic1[ch], ic2[ch]);
        if (!std::isfinite(y)) [[unlikely]] {
          // An overflow of the memories: start again from silence.
          ic1[ch] = ic2[ch] = 0.0f;
          y = 0.0f;
          v.cleared[ch] = true;
        }
        st.x[ch][i] = y;
      }
    }
    finish_voice(v, st, i0, m);
  }
  store_voice(v, n, ic1, ic2);
}

// Up to 4 S lane-ready pairs of kind K over n > 0 samples, one voice per lane.
template <std::uint8_t K, std::size_t S>
void run_pair_lanes(const DigitalFilter::PairRun* const* runs, std::size_t count, std::size_t n) {
  constexpr std::size_t kVoices = 4 * S;
  std::array<LaneVoice, kVoices> v{};
  VoiceStage st[kVoices];
  // Lanes without a voice read zeros (from which they compute zeros) and write to a spare row.
  static constexpr float kZeroRow[kLaneStretch] = {};
  alignas(16) float spare[kLaneStretch];
  std::fill(spare, spare + kLaneStretch, 0.0f);
  const float* g_rows[S][4];
  const float* r_rows[S][4];
  const float* m_rows[S][4];
  float* x_rows[S][2][4];
  Lanes ic1[S][2], ic2[S][2];
  for (std::size_t s = 0; s < S; ++s) {
    for (std::size_t ch = 0; ch < 2; ++ch) ic1[s][ch] = ic2[s][ch] = Lanes{};
  }
  for (std::size_t j = 0; j < kVoices; ++j) {
    const std::size_t s = j / 4, l = j % 4;
    if (j < count) {
      v[j] = lane_voice(*runs[j]);
      ic1[s][0][l] = runs[j]->left->ic1;
      ic2[s][0][l] = runs[j]->left->ic2;
      ic1[s][1][l] = runs[j]->right->ic1;
      ic2[s][1][l] = runs[j]->right->ic2;
      g_rows[s][l] = st[j].g;
      r_rows[s][l] = st[j].r;
      m_rows[s][l] = st[j].m;
      x_rows[s][0][l] = st[j].x[0];
      x_rows[s][1][l] = st[j].x[1];
    } else {
      g_rows[s][l] = r_rows[s][l] = m_rows[s][l] = kZeroRow;
      x_rows[s][0][l] = x_rows[s][1][l] = spare;
    }
  }
  for (std::size_t i0 = 0; i0 < n; i0 += kLaneStretch) {
    const std::size_t m = std::min(kLaneStretch, n - i0);
    for (std::size_t j = 0; j < count; ++j) stage_voice<K>(v[j], st[j], i0, m);
    for (std::size_t i = 0; i < m; i += 4) {
      Lanes x[S][2][4], g[S][4], r[S][4], mo[S][4] = {};
      for (std::size_t s = 0; s < S; ++s) {
        load_quad(x_rows[s][0], i, x[s][0]);
        load_quad(x_rows[s][1], i, x[s][1]);
        load_quad(g_rows[s], i, g[s]);
        load_quad(r_rows[s], i, r[s]);
        if constexpr (sem_kind(K)) load_quad(m_rows[s], i, mo[s]);
      }
      // The sets' chains side by side, sample by sample.
      const auto step = [&](std::size_t q) {
        SvfCoefs4 c[S];
        for (std::size_t s = 0; s < S; ++s) c[s] = svf_coefs4<K>(g[s][q], r[s][q], mo[s][q]);
        Lanes y[S][2];
        for (std::size_t s = 0; s < S; ++s) {
          for (std::size_t ch = 0; ch < 2; ++ch) y[s][ch] = svf_step4<K>(c[s], x[s][ch][q], ic1[s][ch], ic2[s][ch]);
        }
        for (std::size_t s = 0; s < S; ++s) {
          for (std::size_t ch = 0; ch < 2; ++ch) {
            const Lanes d = y[s][ch] - y[s][ch];
            const LaneMask fine = d == d;
            if (!all_lanes(fine)) [[unlikely]] {
              // An overflow of the memories: those lanes start again from silence.
              const Lanes zero = {};
              ic1[s][ch] = fine ? ic1[s][ch] : zero;
              ic2[s][ch] = fine ? ic2[s][ch] : zero;
              y[s][ch] = fine ? y[s][ch] : zero;
              for (std::size_t l = 0; l < 4; ++l) {
                if (!fine[l]) v[4 * s + l].cleared[ch] = true;
              }
            }
            x[s][ch][q] = y[s][ch];
          }
        }
      };
      if (i + 4 <= m) {
#pragma GCC unroll 4
        for (std::size_t q = 0; q < 4; ++q) step(q);
      } else {
        for (std::size_t q = 0; q < m - i; ++q) step(q);
      }
      for (std::size_t s = 0; s < S; ++s) {
        store_quad(x_rows[s][0], i, x[s][0]);
        store_quad(x_rows[s][1], i, x[s][1]);
      }
    }
    for (std::size_t j = 0; j < count; ++j) finish_voice(v[j], st[j], i0, m);
  }
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t s = j / 4, l = j % 4;
    store_voice(v[j], n, {ic1[s][0][l], ic1[s][1][l]}, {ic2[s][0][l], ic2[s][1][l]});
  }
}

template <std::uint8_t K>
void run_pair_group(const DigitalFilter::PairRun* const* runs, std::size_t count, std::size_t n) {
  if constexpr (svf_lane_kind(K)) {
    if (count == 1) {
      run_pair_columns<K>(*runs[0], n);
    } else if (count <= 4) {
      run_pair_lanes<K, 1>(runs, count, n);
    } else {
      run_pair_lanes<K, 2>(runs, count, n);
    }
  }
}

// Calls fn with a state-variable kind as a compile-time constant.
template <typename Fn>
void with_lane_kind(std::uint8_t kind, Fn&& fn) {
  switch (kind) {
#define MORAVOX_KIND_CASE(k) \
  case k:                    \
    fn(std::integral_constant<std::uint8_t, k>{}); \
    return;
    MORAVOX_KIND_CASE(0) MORAVOX_KIND_CASE(1) MORAVOX_KIND_CASE(2) MORAVOX_KIND_CASE(3)
    MORAVOX_KIND_CASE(4) MORAVOX_KIND_CASE(5) MORAVOX_KIND_CASE(6) MORAVOX_KIND_CASE(14)
#undef MORAVOX_KIND_CASE
    default:
      return;
  }
}

bool run_pair_in_lanes(const DigitalFilter::PairRun& run, std::size_t n) {
  if (n == 0 || !lane_ready(run, n)) return false;
  const DigitalFilter::PairRun* const one[1] = {&run};
  with_lane_kind(played_kind(run.left->kind), [&](auto k) { run_pair_group<decltype(k)::value>(one, 1, n); });
  return true;
}

}  // namespace

void DigitalFilter::process_block_pairs(const PairRun* runs, std::size_t count, std::size_t n) {
  if (n == 0) return;
  // Lane-ready runs wait by kind until eight of a kind are together; the others run at once
  // (the voices are independent, so their order does not matter).
  std::array<std::array<const PairRun*, kPairGroupMax>, kKindCount> pending;
  std::array<std::size_t, kKindCount> waiting{};
  const auto flush = [&](std::uint8_t kind) {
    with_lane_kind(kind, [&](auto k) { run_pair_group<decltype(k)::value>(pending[kind].data(), waiting[kind], n); });
    waiting[kind] = 0;
  };
  for (std::size_t c = 0; c < count; ++c) {
    const PairRun& r = runs[c];
    if (!lane_ready(r, n)) {
      process_block_pair(*r.left, *r.right, r.xl, r.xr, n, r.hz, r.reso, r.morph, r.drive, r.level);
      continue;
    }
    const std::uint8_t kind = played_kind(r.left->kind);
    pending[kind][waiting[kind]++] = &r;
    if (waiting[kind] == kPairGroupMax) flush(kind);
  }
  for (std::uint8_t kind = 0; kind < kKindCount; ++kind) {
    if (waiting[kind]) flush(kind);
  }
}

}  // namespace moravox
