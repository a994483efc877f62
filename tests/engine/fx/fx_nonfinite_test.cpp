// Every unit with memory, the rack and the whole engine after a burst of non-finite samples:
// within one block the output is finite again and the signal that follows is heard.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "engine.hpp"
#include "engine_test_patch.hpp"
#include "fx/amp.hpp"
#include "fx/bbd.hpp"
#include "fx/chorus.hpp"
#include "fx/distortion.hpp"
#include "fx/echo.hpp"
#include "fx/equaliser.hpp"
#include "fx/flanger.hpp"
#include "fx/fx.hpp"
#include "fx/limiter.hpp"
#include "fx/lofi.hpp"
#include "fx/particle.hpp"
#include "fx/phaser.hpp"
#include "fx/rotary.hpp"
#include "fx/tremolo.hpp"
#include "fx/vibrato.hpp"
#include "fx/vintage.hpp"
#include "fx/wah.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 128;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Processes one stereo block in place.
using BlockFn = std::function<void(float*, float*, int)>;

struct UnitCase {
  std::string name;
  std::function<BlockFn()> make;
};

// A per-frame unit driven with its settings taken again every block, as the rack does.
template <typename Unit, typename Setup>
BlockFn per_frame(std::shared_ptr<Unit> u, Setup setup) {
  return [u, setup](float* l, float* r, int n) {
    setup(*u);
    for (int i = 0; i < n; ++i) u->process(l[i], r[i]);
  };
}

std::vector<UnitCase> unit_cases() {
  std::vector<UnitCase> cases;
  for (std::uint8_t mode = 0; mode <= static_cast<std::uint8_t>(ChorusMode::kSolina); ++mode) {
    cases.push_back({"chorus mode " + std::to_string(mode), [mode] {
                       auto c = std::make_shared<Chorus>();
                       c->prepare(kRate);
                       const ChorusSettings s{0.5f, 64.0f, 180.0f, 20.0f, 100.0f, mode};
                       return per_frame(c, [s](Chorus& u) { u.setup(s); });
                     }});
  }
  cases.push_back({"flanger", [] {
                     auto f = std::make_shared<Flanger>();
                     f->prepare(kRate);
                     const FlangerSettings s{0.25f, 72.0f, 90.0f, 30.0f, 100.0f};
                     return per_frame(f, [s](Flanger& u) { u.setup(s); });
                   }});
  cases.push_back({"phaser", [] {
                     auto p = std::make_shared<Phaser>();
                     p->prepare(kRate);
                     const PhaserSettings s{0.3f, 80.0f, 90.0f, 30.0f, 6.0f, 100.0f};
                     return per_frame(p, [s](Phaser& u) { u.setup(s); });
                   }});
  for (std::uint8_t mode : {kRotaryModeCabinet, kRotaryModeLeslie122}) {
    cases.push_back({"rotary mode " + std::to_string(mode), [mode] {
                       auto p = std::make_shared<Rotary>();
                       p->prepare(kRate);
                       const RotarySettings s{64.0f, 800.0f, 64.0f, 40.0f, 64.0f, 100.0f, mode};
                       return per_frame(p, [s](Rotary& u) { u.setup(s); });
                     }});
  }
  cases.push_back({"vibrato", [] {
                     auto p = std::make_shared<Vibrato>();
                     p->prepare(kRate);
                     const VibratoSettings s{5.0f, 64.0f, 100.0f};
                     return per_frame(p, [s](Vibrato& u) { u.setup(s); });
                   }});
  cases.push_back({"tremolo", [] {
                     auto p = std::make_shared<Tremolo>();
                     p->prepare(kRate);
                     const TremoloSettings s{5.0f, 64.0f, 100.0f};
                     return per_frame(p, [s](Tremolo& u) { u.setup(s); });
                   }});
  for (std::uint8_t mode : {kWahModeAuto, kWahModeManual}) {
    cases.push_back({"wah mode " + std::to_string(mode), [mode] {
                       auto p = std::make_shared<Wah>();
                       p->prepare(kRate);
                       const WahSettings s{1.5f, 0.8f, 700.0f, 5.0f, 100.0f, mode};
                       return per_frame(p, [s](Wah& u) { u.setup(s); });
                     }});
  }
  for (int type = 0; type < kReverbTypeCount; ++type) {
    cases.push_back({"reverb type " + std::to_string(type), [type] {
                       auto p = std::make_shared<Reverb>(kRate);
                       ReverbSettings s;
                       s.reverbOn = true;
                       s.reverbType = static_cast<std::uint8_t>(type);
                       s.reverbMix = 60.0f;
                       return per_frame(p, [s](Reverb& u) { u.prepare(s); });
                     }});
  }
  cases.push_back({"echo", [] {
                     auto p = std::make_shared<Echo>(kRate);
                     EchoSettings s;
                     s.delayOn = true;
                     s.delayTime = 0.01f;
                     s.delayFeedback = 64.0f;
                     s.delayMix = 50.0f;
                     return per_frame(p, [s](Echo& u) { u.set_params(s); });
                   }});
  cases.push_back({"bbd", [] {
                     auto p = std::make_shared<Bbd>(kRate);
                     BbdSettings s;
                     s.bbdOn = true;
                     s.bbdTime = 10.0f;
                     s.bbdMix = 50.0f;
                     return per_frame(p, [s](Bbd& u) { u.set_params(s); });
                   }});
  struct AmpCase {
    const char* name;
    AmpParams params;
  };
  AmpParams gated;
  gated.ampGate = 40.0f;
  for (const AmpCase& a : {AmpCase{"amp rig", AmpParams{}}, AmpCase{"amp rig, gate on", gated}}) {
    const AmpParams params = a.params;
    cases.push_back({a.name, [params] {
                       auto p = std::make_shared<AmpRig>(kRate);
                       return BlockFn([p, params](float* l, float* r, int n) { p->process(l, r, n, params, 100.0f); });
                     }});
  }
  cases.push_back({"lofi", [] {
                     auto p = std::make_shared<LoFi>(kRate);
                     p->set_params(LoFiSettings{8.0f, 11025.0f, 6000.0f, 100.0f});
                     return BlockFn([p](float* l, float* r, int n) {
                       p->process(std::span<float>(l, static_cast<std::size_t>(n)),
                                  std::span<float>(r, static_cast<std::size_t>(n)));
                     });
                   }});
  cases.push_back({"equaliser", [] {
                     auto p = std::make_shared<Equaliser>(kRate);
                     EqualiserSettings s;
                     s.eqP1Gain = 6.0f;
                     s.eqLowGain = -3.0f;
                     p->set_params(s);
                     return BlockFn([p](float* l, float* r, int n) {
                       p->process(std::span<float>(l, static_cast<std::size_t>(n)),
                                  std::span<float>(r, static_cast<std::size_t>(n)));
                     });
                   }});
  cases.push_back({"distortion", [] {
                     auto p = std::make_shared<Distortion>();
                     p->set_params(DistortionSettings{32.0f, 0.0f, 24.0f, 0.0f, 100.0f});
                     return BlockFn([p](float* l, float* r, int n) {
                       p->process(std::span<float>(l, static_cast<std::size_t>(n)),
                                  std::span<float>(r, static_cast<std::size_t>(n)));
                     });
                   }});
  cases.push_back({"particle layer", [] {
                     auto p = std::make_shared<ParticleLayer>(ParticlePatch{0.7f, 0.2f, 0.8f, 0.5f, 0.5f, true}, kRate);
                     return BlockFn([p](float* l, float* r, int n) {
                       p->process(std::span<float>(l, static_cast<std::size_t>(n)),
                                  std::span<float>(r, static_cast<std::size_t>(n)));
                     });
                   }});
  cases.push_back({"limiter", [] {
                     auto p = std::make_shared<LookaheadLimiter>(kRate);
                     return BlockFn([p](float* l, float* r, int n) {
                       p->process(std::span<float>(l, static_cast<std::size_t>(n)),
                                  std::span<float>(r, static_cast<std::size_t>(n)), 1.0f);
                     });
                   }});
  return cases;
}

float sine_at(int frame) { return 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(frame) / kRate); }

// What a block tells about the signal: whether all samples are finite, its RMS and range.
struct BlockLook {
  bool finite = true;
  float rms = 0.0f;
  float range = 0.0f;
};

BlockLook look(const std::vector<float>& l, const std::vector<float>& r) {
  BlockLook b;
  float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
  double sum = 0.0;
  for (std::size_t i = 0; i < l.size(); ++i) {
    for (float v : {l[i], r[i]}) {
      if (!std::isfinite(v)) {
        b.finite = false;
        continue;
      }
      sum += static_cast<double>(v) * v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  b.rms = static_cast<float>(std::sqrt(sum / static_cast<double>(2 * l.size())));
  b.range = hi - lo;
  return b;
}

struct BurstResult {
  BlockLook before;  // the last sine block before the burst
  BlockLook after;   // the first block after it
  std::size_t allocations = 0;  // made while the burst and the block after it ran
};

// Runs a sine for a while, then a block that starts with NaN and infinities, then the sine
// again. Clearing a unit's memory happens on the audio thread, so it must not allocate.
BurstResult burst_then_sine(const BlockFn& process) {
  int frame = 0;
  std::vector<float> l(kBlock), r(kBlock);
  auto sine_block = [&] {
    for (int i = 0; i < kBlock; ++i, ++frame) l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = sine_at(frame);
  };
  BlockLook before;
  for (int b = 0; b < 40; ++b) {
    sine_block();
    process(l.data(), r.data(), kBlock);
    before = look(l, r);
  }
  sine_block();
  for (int i = 0; i < 48; ++i) l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = kNaN;
  l[50] = kInf;
  r[51] = -kInf;
  BurstResult result;
  result.before = before;
  {
    test::AllocationScope scope;
    process(l.data(), r.data(), kBlock);
    sine_block();
    process(l.data(), r.data(), kBlock);
    result.allocations = scope.count();
  }
  result.after = look(l, r);
  return result;
}

TEST(NonFiniteInput, EveryUnitRecoversWithinOneBlock) {
  for (const UnitCase& c : unit_cases()) {
    SCOPED_TRACE(c.name);
    const BlockFn process = c.make();
    const auto [before, after, allocations] = burst_then_sine(process);
    EXPECT_EQ(allocations, 0u);
    ASSERT_TRUE(before.finite);
    ASSERT_GT(before.rms, 0.02f);
    EXPECT_TRUE(after.finite);
    // The sine is heard again: not silence, not a constant, at a level like before.
    EXPECT_GT(after.rms, 0.25f * before.rms);
    EXPECT_LT(after.rms, 4.0f * before.rms + 0.05f);
    EXPECT_GT(after.range, 0.1f);
  }
}

// A unit takes a NaN or an infinity as silence: fed a burst of them, it gives, sample for
// sample, what a twin fed 0 in their place gives, during the burst and after it.
TEST(NonFiniteInput, EveryUnitTakesANonFiniteSampleAsSilence) {
  const auto burst = [](float* l, float* r, bool twin) {
    for (int i = 0; i < 48; ++i) l[i] = r[i] = twin ? 0.0f : kNaN;
    l[50] = twin ? 0.0f : kInf;
    r[51] = twin ? 0.0f : -kInf;
    l[90] = twin ? 0.0f : -kNaN;
    r[91] = twin ? 0.0f : kInf;
  };
  for (const UnitCase& c : unit_cases()) {
    SCOPED_TRACE(c.name);
    const BlockFn unit = c.make();
    const BlockFn twin = c.make();
    int frame = 0;
    std::vector<float> l(kBlock), r(kBlock), tl(kBlock), tr(kBlock);
    int mismatches = 0;
    for (int b = 0; b < 44; ++b) {
      for (int i = 0; i < kBlock; ++i, ++frame) {
        const auto k = static_cast<std::size_t>(i);
        l[k] = r[k] = tl[k] = tr[k] = sine_at(frame);
      }
      if (b == 40) {
        burst(l.data(), r.data(), false);
        burst(tl.data(), tr.data(), true);
      }
      unit(l.data(), r.data(), kBlock);
      twin(tl.data(), tr.data(), kBlock);
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(l[i]) != std::bit_cast<std::uint32_t>(tl[i]) ||
            std::bit_cast<std::uint32_t>(r[i]) != std::bit_cast<std::uint32_t>(tr[i])) {
          ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// The rack's own guards, each with a case no unit covers: with every unit off an infinity
// still enters as silence (not as the output's limit), and what a unit might leave behind
// (a stage after the slots, standing in for a broken unit) goes out as silence for a NaN
// and at the limit for an infinity or a huge value.
TEST(NonFiniteInput, TheRacksEntryAndOutputGuards) {
  FxParams off;
  FxRack rack(kRate);
  std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f);
  l[3] = kInf;
  r[4] = -kInf;
  l[5] = kNaN;
  rack.process(l, r, off);
  EXPECT_EQ(l[3], 0.0f);
  EXPECT_EQ(r[4], 0.0f);
  EXPECT_EQ(l[5], 0.0f);
  EXPECT_EQ(l[6], 0.25f);
  EXPECT_EQ(r[6], -0.25f);

  rack.set_after_slots_stage_for_test([](std::span<float> a, std::span<float> b) {
    a[0] = kNaN;
    b[0] = -kNaN;
    a[1] = kInf;
    b[1] = -kInf;
    a[2] = 1.0e30f;
    b[2] = -7.0f;
    a[3] = 3.5f;
  });
  std::fill(l.begin(), l.end(), 0.25f);
  std::fill(r.begin(), r.end(), 0.25f);
  rack.process(l, r, off);
  EXPECT_EQ(l[0], 0.0f);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(l[1], 4.0f);
  EXPECT_EQ(r[1], -4.0f);
  EXPECT_EQ(l[2], 4.0f);
  EXPECT_EQ(r[2], -4.0f);
  EXPECT_EQ(l[3], 3.5f);
  EXPECT_EQ(l[4], 0.25f);
}

// The rack with every unit on at once (each reverb type in turn), the units' own guards
// behind the rack's.
TEST(NonFiniteInput, TheRackRecoversWithEveryUnitOn) {
  for (int type = 0; type < kReverbTypeCount; ++type) {
    SCOPED_TRACE("reverb type " + std::to_string(type));
    FxParams p;
    p.chorusOn = p.flangerOn = p.phaserOn = p.distOn = p.ampOn = p.lofiOn = p.rotaryOn = 1;
    p.tremoloOn = p.vibratoOn = p.wahOn = p.eqOn = p.delayOn = p.bbdOn = p.reverbOn = 1;
    p.reverbType = static_cast<std::uint8_t>(type);
    auto rack = std::make_shared<FxRack>(kRate);
    const auto [before, after, allocations] =
        burst_then_sine([rack, p](float* l, float* r, int n) {
          rack->process(std::span<float>(l, static_cast<std::size_t>(n)), std::span<float>(r, static_cast<std::size_t>(n)), p);
        });
    ASSERT_TRUE(before.finite);
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(after.finite);
    EXPECT_GT(after.rms, 0.25f * before.rms);
    EXPECT_GT(after.range, 0.1f);
  }
}

// A whole engine playing a sine through the particle layer and the effects: a block of NaN
// mixed into its output buffers (as a broken voice would leave there) does not silence it.
TEST(NonFiniteInput, TheEngineRecoversAfterANaNBlock) {
  EnginePatch patch = test::sine_engine_patch(kRate);
  patch.particle = ParticlePatch{0.5f, 0.2f, 0.8f, 0.5f, 0.5f, true};
  FxParams& p = patch.fx;
  p.chorusOn = p.flangerOn = p.phaserOn = p.ampOn = p.rotaryOn = p.reverbOn = 1;
  p.vibratoOn = p.delayOn = p.bbdOn = 1;
  Engine engine(std::move(patch));
  engine.note_on(69, 1.0f);
  std::vector<float> l(kBlock), r(kBlock);
  auto render = [&](float fill) {
    std::fill(l.begin(), l.end(), fill);
    std::fill(r.begin(), r.end(), fill);
    engine.render(l, r);
    return look(l, r);
  };
  // Levels over eight blocks, so the modulation effects' swings average out.
  auto level_over = [&](int blocks, bool& finite) {
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b) {
      const BlockLook k = render(0.0f);
      finite = finite && k.finite;
      sum += static_cast<double>(k.rms) * k.rms;
    }
    return static_cast<float>(std::sqrt(sum / blocks));
  };
  for (int b = 0; b < 60; ++b) render(0.0f);
  bool finite_before = true;
  const float before = level_over(8, finite_before);
  ASSERT_TRUE(finite_before);
  ASSERT_GT(before, 0.01f);
  render(kNaN);
  const BlockLook first = render(0.0f);
  EXPECT_TRUE(first.finite);
  EXPECT_GT(first.range, 0.0f);
  // Not the -4 the output clamp makes of a NaN.
  for (float v : l) EXPECT_GT(v, -3.9f);
  bool finite_after = true;
  const float after = level_over(8, finite_after);
  EXPECT_TRUE(finite_after);
  EXPECT_GT(after, 0.25f * before);
}

// The tremolo's depth is held to 0..128 like every other unit's settings: a non-finite or
// huge depth must not pin the output at the rails.
TEST(Tremolo, DepthOutsideItsRangeIsHeld) {
  struct Case {
    float depth;
    float low, high;  // expected range of the gain over a cycle
  } cases[] = {{kNaN, 1.0f, 1.0f}, {kInf, 0.0f, 1.0f}, {-kInf, 1.0f, 1.0f}, {1.0e6f, 0.0f, 1.0f}, {-500.0f, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Tremolo t;
    t.prepare(kRate);
    t.setup(TremoloSettings{50.0f, c.depth, 100.0f});
    float lo = 10.0f, hi = -10.0f;
    for (int i = 0; i < 2000; ++i) {
      float l = 1.0f, r = 1.0f;
      t.process(l, r);
      ASSERT_TRUE(std::isfinite(l));
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
    EXPECT_NEAR(lo, c.low, 0.01f);
    EXPECT_NEAR(hi, c.high, 0.01f);
  }
}

}  // namespace
}  // namespace moravox
