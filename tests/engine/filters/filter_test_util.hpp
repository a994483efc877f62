// What the filter units' tests share: repeatable noise and draws, bitwise comparisons of
// samples and of whole records (every field), and the styles of run the fast forms are
// checked on against the plain per-sample form.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "filter_test_rng.hpp"
#include "filters/filters.hpp"

namespace moravox::filter_test {

using Rng = test::FilterRng;

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kRate = 48000.0f;
inline constexpr std::size_t kLengths[] = {0, 1, 7, 128, 300};

// Deterministic white noise in -1..1.
class Noise {
 public:
  explicit Noise(std::uint32_t seed = 1) : state_(seed) {}
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) * (2.0f / 16777216.0f) - 1.0f;
  }

 private:
  std::uint32_t state_;
};

inline double db(double magnitude) { return 20.0 * std::log10(std::fmax(magnitude, 1e-30)); }

inline std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

inline void expect_same_samples(const std::vector<float>& want, const std::vector<float>& got,
                                const std::string& what) {
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(bits(want[i]), bits(got[i])) << what << " sample " << i << ": " << want[i] << " vs " << got[i];
  }
}

inline void expect_same_record(const AnalogFilter& a, const AnalogFilter& b, const std::string& what) {
  const float fa[] = {a.pre_drive, a.sample_rate, a.cutoff, a.resonance, a.tn0, a.tn1, a.tn2,
                      a.st0, a.st1, a.st2, a.st3, a.d4, a.d5, a.ladder_rate, a.tune, a.res_quad,
                      a.svf_rate, a.svf_s1, a.svf_s2, a.svf_g, a.svf_2r_g, a.svf_h, a.acid_s1,
                      a.acid_s2, a.acid_hp, a.s1a, a.s2a, a.s1b, a.s2b, a.dc_in, a.dc_out,
                      a.coef_cutoff_key, a.coef_rate_key, a.coef_a, a.coef_b};
  const float fb[] = {b.pre_drive, b.sample_rate, b.cutoff, b.resonance, b.tn0, b.tn1, b.tn2,
                      b.st0, b.st1, b.st2, b.st3, b.d4, b.d5, b.ladder_rate, b.tune, b.res_quad,
                      b.svf_rate, b.svf_s1, b.svf_s2, b.svf_g, b.svf_2r_g, b.svf_h, b.acid_s1,
                      b.acid_s2, b.acid_hp, b.s1a, b.s2a, b.s1b, b.s2b, b.dc_in, b.dc_out,
                      b.coef_cutoff_key, b.coef_rate_key, b.coef_a, b.coef_b};
  for (std::size_t i = 0; i < std::size(fa); ++i) {
    EXPECT_EQ(bits(fa[i]), bits(fb[i])) << what << " field " << i;
  }
  EXPECT_EQ(a.model, b.model) << what;
  EXPECT_EQ(a.coef_model, b.coef_model) << what;
}

inline void expect_same_record(const DigitalFilter& a, const DigitalFilter& b, const std::string& what) {
  const float fa[] = {a.p1, a.p2, a.p3, a.p4, a.s1, a.s2, a.s3, a.s4, a.one_pole, a.ic1, a.ic2, a.cached_q,
                      a.drive, a.level, a.sample_rate, a.cutoff, a.resonance, a.morph, a.drive_key,
                      a.drive_gain, a.drive_norm, a.cutoff_key, a.g, a.t};
  const float fb[] = {b.p1, b.p2, b.p3, b.p4, b.s1, b.s2, b.s3, b.s4, b.one_pole, b.ic1, b.ic2, b.cached_q,
                      b.drive, b.level, b.sample_rate, b.cutoff, b.resonance, b.morph, b.drive_key,
                      b.drive_gain, b.drive_norm, b.cutoff_key, b.g, b.t};
  for (std::size_t i = 0; i < std::size(fa); ++i) EXPECT_EQ(bits(fa[i]), bits(fb[i])) << what << " field " << i;
  for (std::size_t j = 0; j < 3; ++j) {
    const DigitalFilter::Formant& x = a.formants[j];
    const DigitalFilter::Formant& y = b.formants[j];
    const float px[] = {x.b0, x.b1, x.b2, x.a1, x.a2, x.z1, x.z2};
    const float py[] = {y.b0, y.b1, y.b2, y.a1, y.a2, y.z1, y.z2};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(bits(px[i]), bits(py[i])) << what << " formant " << j;
  }
  EXPECT_EQ(a.vowel_index, b.vowel_index) << what;
  EXPECT_EQ(a.cached_vowel, b.cached_vowel) << what;
  EXPECT_EQ(a.cached_row, b.cached_row) << what;
  EXPECT_EQ(a.kind, b.kind) << what;
  EXPECT_EQ(a.post_drive, b.post_drive) << what;
}


// A stereo run of the fast form (records gl, gr, outputs xlg, xrg) against the plain form's
// (wl, wr, xlw, xrw): both channels' samples and records, bit for bit.
template <typename Filter>
void expect_same_stereo(const Filter& wl, const Filter& gl, const std::vector<float>& xlw,
                        const std::vector<float>& xlg, const Filter& wr, const Filter& gr,
                        const std::vector<float>& xrw, const std::vector<float>& xrg, const std::string& what) {
  expect_same_samples(xlw, xlg, what + " left");
  expect_same_samples(xrw, xrg, what + " right");
  expect_same_record(wl, gl, what + " left");
  expect_same_record(wr, gr, what + " right");
}

// How a run's inputs and settings are drawn.
struct Style {
  const char* name;
  std::uint32_t bad_input;  // per thousand samples: NaN or infinite input
  bool steady;              // settings held for stretches (the caches hit)
  bool wild;                // settings outside their ranges, NaN included
};

inline constexpr Style kStyles[] = {
    {"moving", 0, false, false},
    {"steady", 0, true, false},
    {"bad inputs", 40, false, false},
    {"wild settings", 10, true, true},
};

inline std::vector<float> make_input(Rng& rng, std::size_t n, std::uint32_t bad_per_thousand) {
  std::vector<float> x(n);
  for (float& v : x) {
    v = rng.uniform(-1.2f, 1.2f);
    if (rng.chance(bad_per_thousand)) v = rng.chance(500) ? kNaN : (rng.chance(500) ? kInf : -kInf);
  }
  return x;
}


// The peak of a filter's output over `seconds` of full-scale noise, and whether it stayed
// finite.
struct NoiseRun {
  double peak = 0.0;
  bool finite = true;
};

template <typename Filter>
NoiseRun run_noise(Filter& f, float rate, float seconds) {
  NoiseRun r;
  Noise noise(17);
  const int n = static_cast<int>(rate * seconds);
  for (int i = 0; i < n; ++i) {
    const float y = f.process(noise.next());
    if (!std::isfinite(y)) {
      r.finite = false;
      break;
    }
    r.peak = std::fmax(r.peak, std::fabs(y));
  }
  return r;
}

}  // namespace moravox::filter_test
