// The digital filter's plain per-sample form: the reference the block forms match.
#include "filters/digital_filter.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"
#include "filters/cookbook.hpp"
#include "filters/digital_filter_kinds.hpp"
#include "filters/filter_common.hpp"

namespace moravox {

namespace {

using filter_common::kNaN;
using filter_common::kPiF;
using filter_common::kTwoPiF;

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

}  // namespace

DigitalFilter::DigitalFilter(std::uint8_t filter_kind, bool post, float rate)
    : sample_rate(filter_common::usable_rate(rate)),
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
    const CookbookCoefs<float> c =
        cookbook_normalised(cookbook_section(CookbookShape::kBandPass, std::cos(omega), alpha));
    Formant& f = formants[static_cast<std::size_t>(j)];
    f.b0 = c.b0;
    f.b1 = c.b1;
    f.b2 = c.b2;
    f.a1 = c.a1;
    f.a2 = c.a2;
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

}  // namespace moravox
