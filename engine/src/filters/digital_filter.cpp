// The digital filter's plain per-sample form: the reference the block forms match.
#include "filters/digital_filter.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"
#include "filters/cookbook.hpp"
#include "filters/digital_filter_core.hpp"
#include "filters/filter_common.hpp"

namespace moravox {

namespace {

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

}  // namespace

DigitalFilter::DigitalFilter(std::uint8_t filter_kind, bool post, float rate)
    : sample_rate(filter_common::usable_rate(rate)),
      kind(filter_kind < kKindCount ? filter_kind : kFallbackKind),
      post_drive(post) {}

void DigitalFilter::design_formants(int v, int r, float q) {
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

float DigitalFilter::run_kind(float x) { return run_kind_as(kind, x); }

float DigitalFilter::process(float x) {
  if (!std::isfinite(x)) {
    // Left alone it would stay in the memories for good (or be hidden by a shaper).
    clear_state();
    return 0.0f;
  }
  x = filter_drive(x);
  if (!(cutoff == cutoff_key)) {
    g = digital_kinds::cutoff_tangent(cutoff, sample_rate);
    t = digital_kinds::cutoff_exponential(cutoff, sample_rate);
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
