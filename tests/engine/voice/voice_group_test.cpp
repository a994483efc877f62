// Group renders against the same voices rendered one after the other, bit for bit: voices
// that are mono, stereo, turn stereo inside a chunk, fade out inside a block, use each analog
// model or none, run at another rate, or have no usable rate, in groups of every size up to
// past one full group.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "oscillators/osc_source.hpp"
#include "voice/voice.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::kTestRate;
using test::make_test_voice;

enum Kind : int {
  kMonoLadder,
  kStereoLadder,
  kStereoFading,
  kRateless,
  kStereoStateVariable,
  kMonoAcid,
  kTurnsStereo,   // mono until a delayed, panned oscillator comes in (inside a chunk)
  kStereoNoAnalog,
  kStereoCascadeFading,
  kStereoLadderOtherRate,
  kMonoLadderFading,
  kKindCount,
};

Voice group_voice(int kind, float hz) {
  const float rate = kind == kStereoLadderOtherRate ? 96000.0f : kTestRate;
  Voice v = make_test_voice(hz, rate);
  v.dfilter.bypass = false;
  v.afilter.bypass = kind == kStereoNoAnalog;
  v.afilter.cutoff = 60.0f + 0.02f * hz;
  v.afilter.reso = 70.0f;
  v.afilter.pre_drive = kind % 3 == 0 ? 40.0f : 0.0f;
  v.afilter.env_amt = 20.0f;
  // The digital pairs: most voices keep the default state-variable kind (their pairs run
  // together), one takes another state-variable kind and one a ladder kind (alone).
  std::uint8_t digital_kind = v.dfilter.kind;
  if (kind == kStereoStateVariable) digital_kind = DigitalFilter::kHpMs20;
  if (kind == kStereoCascadeFading) digital_kind = DigitalFilter::kLpLdr24;
  v.dfilter.kind = digital_kind;
  v.dfilters = {DigitalFilter(digital_kind, false, rate), DigitalFilter(digital_kind, false, rate)};
  switch (kind) {
    case kStereoStateVariable: v.afilter.model = AnalogFilter::kStateVariable; break;
    case kMonoAcid: v.afilter.model = AnalogFilter::kAcid; break;
    case kStereoCascadeFading: v.afilter.model = AnalogFilter::kCascade; break;
    default: break;
  }
  const bool stereo = kind == kStereoLadder || kind == kStereoFading || kind == kStereoStateVariable ||
                      kind == kStereoNoAnalog || kind == kStereoCascadeFading || kind == kStereoLadderOtherRate;
  if (stereo) v.oscs[0].pan = -0.5f;
  if (kind == kTurnsStereo) {
    VoiceOsc& o = v.oscs[1];
    o.on = true;
    o.wave = OscWave::Pulse;
    o.level = 1.0f;
    o.env_level = 128.0f;
    o.env_source = EnvSource::Env2;
    o.increment = 1.5f * hz / rate;
    o.pan = 0.7f;
    v.envs[1].delay = 0.0021f;  // ends 100.8 samples in
    v.envs[1].start(1.0f, rate);
  }
  if (kind == kStereoFading || kind == kStereoCascadeFading) v.fade_step = 0.0047f;
  if (kind == kMonoLadderFading) v.fade_step = 0.011f;
  if (kind == kRateless) v.sample_rate = 0.0f;
  v.settle_smoothing();
  return v;
}

struct Fixture {
  std::vector<Voice> one_by_one;
  std::vector<Voice> grouped;
};

Fixture make_voices(const std::vector<int>& kinds) {
  Fixture f;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const float hz = 110.0f + 53.0f * static_cast<float>(i);
    f.one_by_one.push_back(group_voice(kinds[i], hz));
    f.grouped.push_back(group_voice(kinds[i], hz));
  }
  return f;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

void expect_same_voice(const Voice& a, const Voice& b, const std::string& what) {
  EXPECT_EQ(a.meters, b.meters) << what;
  EXPECT_EQ(a.samples, b.samples) << what;
  EXPECT_EQ(a.mono, b.mono) << what;
  EXPECT_EQ(bits(a.fade_gain), bits(b.fade_gain)) << what;
  for (std::size_t c = 0; c < 2; ++c) {
    const AnalogFilter& x = a.afilters[c];
    const AnalogFilter& y = b.afilters[c];
    const float fx[] = {x.st0, x.st1, x.st2, x.st3, x.tn0, x.d5, x.dc_out, x.svf_s1, x.acid_s1, x.s1b, x.coef_a};
    const float fy[] = {y.st0, y.st1, y.st2, y.st3, y.tn0, y.d5, y.dc_out, y.svf_s1, y.acid_s1, y.s1b, y.coef_a};
    for (std::size_t k = 0; k < std::size(fx); ++k) {
      EXPECT_EQ(bits(fx[k]), bits(fy[k])) << what << " channel " << c << " field " << k;
    }
    const DigitalFilter& p = a.dfilters[c];
    const DigitalFilter& q = b.dfilters[c];
    const float dp[] = {p.ic1, p.ic2, p.s1, p.s4, p.cutoff, p.resonance, p.cutoff_key, p.g, p.drive, p.level};
    const float dq[] = {q.ic1, q.ic2, q.s1, q.s4, q.cutoff, q.resonance, q.cutoff_key, q.g, q.drive, q.level};
    for (std::size_t k = 0; k < std::size(dp); ++k) {
      EXPECT_EQ(bits(dp[k]), bits(dq[k])) << what << " digital channel " << c << " field " << k;
    }
  }
}

// Renders the blocks both ways and compares every sample and the records after each block.
void expect_group_matches(const std::vector<int>& kinds, const std::vector<std::size_t>& lengths,
                          const std::string& what) {
  Fixture f = make_voices(kinds);
  std::vector<Voice*> group;
  for (Voice& v : f.grouped) group.push_back(&v);
  for (std::size_t b = 0; b < lengths.size(); ++b) {
    const std::size_t n = lengths[b];
    std::vector<float> l1(n, 0.25f), r1(n, -0.25f), l2(n, 0.25f), r2(n, -0.25f);
    const float level = b % 3 == 2 ? 0.7f : 1.0f;
    for (Voice& v : f.one_by_one) v.render(l1.data(), r1.data(), n, level);
    Voice::render_group(group.data(), group.size(), l2.data(), r2.data(), n, level);
    const std::string at = what + " block " + std::to_string(b) + " n " + std::to_string(n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(bits(l1[i]), bits(l2[i])) << at << " left at " << i;
      ASSERT_EQ(bits(r1[i]), bits(r2[i])) << at << " right at " << i;
    }
    for (std::size_t v = 0; v < kinds.size(); ++v) {
      expect_same_voice(f.one_by_one[v], f.grouped[v], at + " voice " + std::to_string(v));
    }
  }
}

const std::vector<std::size_t> kBlocks = {128, 1, 64, 65, 300, 0, 37, 128, 200};

TEST(VoiceGroups, EveryPairOfKindsMatchesOneByOne) {
  for (int a = 0; a < kKindCount; ++a) {
    for (int b = 0; b < kKindCount; ++b) {
      expect_group_matches({a, b}, kBlocks, "kinds " + std::to_string(a) + "/" + std::to_string(b));
    }
  }
}

TEST(VoiceGroups, EveryGroupSizeMatchesOneByOne) {
  // Sizes up to past one full group, with the kinds in turn from a different start each time.
  for (std::size_t size = 1; size <= kVoiceGroupMax + 3; ++size) {
    for (int start = 0; start < 3; ++start) {
      std::vector<int> kinds;
      for (std::size_t i = 0; i < size; ++i) kinds.push_back(static_cast<int>((start * 4 + i) % kKindCount));
      expect_group_matches(kinds, kBlocks, "size " + std::to_string(size) + " start " + std::to_string(start));
    }
  }
  // Only stereo ladders, and only mono ones: full sets of lanes.
  expect_group_matches(std::vector<int>(kVoiceGroupMax, kStereoLadder), kBlocks, "all stereo ladders");
  expect_group_matches(std::vector<int>(kVoiceGroupMax, kMonoLadder), kBlocks, "all mono ladders");
}

TEST(VoiceGroups, RandomGroupsMatchOneByOne) {
  std::uint32_t state = 99u;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int trial = 0; trial < 12; ++trial) {
    std::vector<int> kinds(1 + next() % (kVoiceGroupMax + 2));
    for (int& k : kinds) k = static_cast<int>(next() % kKindCount);
    std::vector<std::size_t> lengths(6);
    for (std::size_t& n : lengths) n = next() % 400;
    expect_group_matches(kinds, lengths, "trial " + std::to_string(trial));
  }
}

TEST(VoiceGroups, TheFixtureReachesItsCases) {
  // The voices meant to turn stereo inside a chunk, stay mono or fade out do so.
  Voice turns = group_voice(kTurnsStereo, 200.0f);
  Voice mono = group_voice(kMonoLadder, 200.0f);
  Voice fading = group_voice(kStereoFading, 200.0f);
  std::vector<float> l(300), r(300);
  turns.render(l.data(), r.data(), 64, 1.0f);
  EXPECT_TRUE(turns.mono);
  turns.render(l.data(), r.data(), 64, 1.0f);
  EXPECT_FALSE(turns.mono);
  mono.render(l.data(), r.data(), 300, 1.0f);
  EXPECT_TRUE(mono.mono);
  fading.render(l.data(), r.data(), 300, 1.0f);
  EXPECT_LT(fading.samples, 300u);
}

TEST(VoiceGroups, SteadyGroupRenderAllocatesNothing) {
  std::vector<int> kinds;
  for (int k = 0; k < kKindCount; ++k) kinds.push_back(k);
  Fixture f = make_voices(kinds);
  std::vector<Voice*> group;
  for (Voice& v : f.grouped) group.push_back(&v);
  std::vector<float> l(512), r(512);
  Voice::render_group(group.data(), group.size(), l.data(), r.data(), l.size(), 1.0f);
  test::AllocationScope scope;
  for (int b = 0; b < 20; ++b) {
    Voice::render_group(group.data(), group.size(), l.data(), r.data(), l.size(), b % 2 ? 1.0f : 0.8f);
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

// A voice with a super, a pluck and a six-operator source (their peaks are taken over the
// chunk in the mixer).
Voice source_voice() {
  Voice v = make_test_voice(196.0f);
  for (std::size_t i = 1; i < 4; ++i) {
    VoiceOsc& o = v.oscs[i];
    o.on = true;
    o.level = 0.7f;
    o.env_level = 110.0f;
    o.pan = i == 1 ? -0.4f : 0.2f;
    const float hz = 196.0f * (1.0f + 0.5f * static_cast<float>(i));
    o.increment = hz / kTestRate;
    OscSourceTemplate t;
    if (i == 1) {
      t.kind = static_cast<std::uint8_t>(OscSource::Super);
    } else if (i == 2) {
      o.source = OscSourceState(kPluckMaxSampleRate);
      t.kind = static_cast<std::uint8_t>(OscSource::Pluck);
      t.pluck.decay = 1.0f;
    } else {
      t.kind = static_cast<std::uint8_t>(OscSource::SixOp);
      for (SixOpOperatorTemplate& op : t.six_op.operators) op.sustain = 0.8f;
    }
    start_osc_source(o.source, t, OscWaveSelection{nullptr, static_cast<std::uint8_t>(OscWave::Saw)}, v.tables,
                     hz, kTestRate);
    if (o.source.kind == OscSource::SixOp) restart_six_op_envelopes(*o.source.six_op, *o.op_envs, kTestRate);
  }
  v.envs[0].attack = 0.003f;
  v.envs[0].start(1.0f, kTestRate);
  return v;
}

TEST(VoiceGroups, SourceMetersKeepTheirBits) {
  // Recorded from the mixer's sample-by-sample peak: blocks of 150, 3, 64 and 301 samples
  // (chunks that are not multiples of four included). The pluck's last two were recorded
  // again when the string's decay began following its decay time, and once more when its trip
  // gain began making up its filters' loss at the fundamental; the six-operator source's when
  // its sine moved from the table to its polynomial.
  const std::uint32_t want[4][3] = {
      {1049584775u, 1056027079u, 1050437894u},
      {1049614647u, 1053809523u, 1051094603u},
      {1065353216u, 1056804896u, 1051140820u},
      {1063004406u, 1058612983u, 1055522180u},
  };
  Voice v = source_voice();
  const std::size_t blocks[] = {150, 3, 64, 301};
  std::vector<float> l(301), r(301);
  for (std::size_t b = 0; b < 4; ++b) {
    v.render(l.data(), r.data(), blocks[b], 1.0f);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(bits(v.meters[1 + k]), want[b][k]) << "block " << b << " source " << k;
    }
  }
}

}  // namespace
}  // namespace moravox
