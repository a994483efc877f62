// What the oscillator tests share: float bits that count every NaN as one, the comparison
// of the super wave's block form with its per-sample form, and six-operator sources drawn
// from a seed as a note start makes them.
#pragma once

#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "oscillators/osc.hpp"
#include "oscillators/osc_source.hpp"

namespace moravox::osc_test {

// Every NaN as one: which NaN an operation hands on depends on the operand order.
inline std::uint32_t bits(float x) { return x != x ? 0x7FC00000u : std::bit_cast<std::uint32_t>(x); }

// The first index where the two runs differ in bits (0 for runs of different sizes), or -1.
inline long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (bits(a[i]) != bits(b[i])) return static_cast<long>(i);
  }
  return -1;
}

inline void expect_same_super_state(const SuperSourceState& a, const SuperSourceState& b, const std::string& what) {
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) EXPECT_EQ(bits(a.phases[j]), bits(b.phases[j])) << what << " phase " << j;
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(bits(a.hp_in[c]), bits(b.hp_in[c])) << what;
    EXPECT_EQ(bits(a.hp_out[c]), bits(b.hp_out[c])) << what;
  }
  EXPECT_EQ(bits(a.hp_coefficient), bits(b.hp_coefficient)) << what;
  EXPECT_EQ(bits(a.tuned_frequency), bits(b.tuned_frequency)) << what;
  EXPECT_EQ(a.level, b.level) << what;
}

// Renders the columns f/d from copies of `start` per sample and as blocks of `call` (at
// least 1) samples (as the voice calls it), with no allocation, and expects the same bits and the same record.
inline void expect_super_block_matches(const SuperSourceState& start, const std::vector<float>& f,
                                       const std::vector<float>& d, float mix, float frame_position,
                                       std::size_t call, const std::string& what) {
  const SuperVoiceGains gains = super_voice_gains(mix);
  SuperSourceState a = start;
  SuperSourceState b = start;
  const std::size_t n = f.size();
  std::vector<float> la(n), ra(n), lb(n), rb(n);
  for (std::size_t i = 0; i < n; ++i) {
    const StereoSample st = render_super(a, f[i], d[i], gains, frame_position);
    la[i] = st.left;
    ra[i] = st.right;
  }
  {
    test::AllocationScope scope;
    // One call at least: an empty block must leave the record alone too.
    std::size_t at = 0;
    do {
      const std::size_t m = std::min(call, n - at);
      render_super_block(b, f.data() + at, d.data() + at, gains, frame_position, lb.data() + at, rb.data() + at, m);
      at += m;
    } while (at < n);
    EXPECT_EQ(scope.count(), 0u) << what;
  }
  EXPECT_EQ(first_difference(la, lb), -1) << what << " left";
  EXPECT_EQ(first_difference(ra, rb), -1) << what << " right";
  expect_same_super_state(a, b, what);
}

struct SixOpSource {
  SixOpSourceState state;
  SixOpEnvelopes envs;
};

// The operators' envelope times (s), each drawn from 0.5 to 1.5 times these, and sustain.
struct SixOpTimes {
  float attack;
  float decay;
  float sustain;
  float release;
};

// A six-operator source started at 440 Hz with its envelopes restarted: ratios, detunes,
// levels and times drawn from `seed`.
inline SixOpSource random_six_op(std::uint32_t algorithm, float feedback, const SixOpTimes& times, std::uint32_t seed,
                                 float rate) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  OscSourceState slot;
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(OscSource::SixOp);
  t.six_op.algorithm = algorithm;
  t.six_op.feedback = feedback;
  for (SixOpOperatorTemplate& op : t.six_op.operators) {
    op.ratio = 0.5f + std::floor(4.0f * unit(rng)) * 0.5f;
    op.detune = 10.0f * (unit(rng) - 0.5f);
    op.level = 0.3f + 0.7f * unit(rng);
    op.attack = times.attack * (0.5f + unit(rng));
    op.decay = times.decay * (0.5f + unit(rng));
    op.sustain = times.sustain;
    op.release = times.release * (0.5f + unit(rng));
  }
  start_osc_source(slot, t, OscWaveSelection{}, nullptr, 440.0f, rate);
  SixOpSource s{*slot.six_op, {}};
  restart_six_op_envelopes(s.state, s.envs, rate);
  return s;
}

}  // namespace moravox::osc_test
