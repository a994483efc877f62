// The analog-model filter's plain per-sample form: settling, pass and stop bands, recovery
// from non-finite values and overflow, the input drive, the working values, model changes,
// boundedness and real-time safety.
#include "filters/analog_filter.hpp"

#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "filter_test_util.hpp"

namespace moravox {
namespace {

using namespace filter_test;

class AnalogFilterNoise : public ::testing::TestWithParam<int> {};

TEST_P(AnalogFilterNoise, StaysBoundedAtFullResonance) {
  const int model = GetParam();
  DenormalGuard ftz;
  // The ladder's stage shapers act on a thermal scale far above full scale, so at full
  // resonance it self-oscillates at a level of some thousands before they limit it (about
  // 7,200 at the highest cutoffs here); the other models stay near unity (at most about 10).
  const double bound = model == AnalogFilter::kLadder ? 1e4 : 100.0;
  for (float rate : {48000.0f, 96000.0f}) {
    for (float cutoff : {10.0f, 1000.0f, 0.49f * rate}) {
      AnalogFilter f(static_cast<std::uint8_t>(model), rate, 0.0f, cutoff, 1.0f);
      const NoiseRun r = run_noise(f, rate, 10.0f);
      EXPECT_TRUE(r.finite) << model << " " << rate << " " << cutoff;
      EXPECT_LE(r.peak, bound) << "model " << model << " rate " << rate << " cutoff " << cutoff;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllModels, AnalogFilterNoise,
                         ::testing::Range(0, AnalogFilter::kModelCount));

// ---- Analog-model filter ------------------------------------------------------------------

TEST(AnalogFilter, ConstantInputSettlesToZero) {
  DenormalGuard ftz;
  for (int model = 0; model < AnalogFilter::kModelCount; ++model) {
    for (float cutoff : {50.0f, 2000.0f, 20000.0f}) {
      for (float reso : {0.0f, 0.9f}) {
        for (float pre : {0.0f, 1.0f}) {
          AnalogFilter f(static_cast<std::uint8_t>(model), 48000.0f, pre, cutoff, reso);
          float y = 1.0f;
          for (int i = 0; i < 96000; ++i) y = f.process(0.5f);
          EXPECT_NEAR(y, 0.0f, 1e-5f)
              << "model " << model << " cutoff " << cutoff << " reso " << reso;
        }
      }
    }
  }
}

TEST(AnalogFilter, ModelsPassLowAndStopHighFrequencies) {
  // A coarse check of each model's low-pass character at resonance 0: a tone two octaves
  // below the cutoff passes within a few dB, one three octaves above is well down.
  DenormalGuard ftz;
  constexpr float kRate = 48000.0f;
  auto gain = [&](int model, float tone) {
    AnalogFilter f(static_cast<std::uint8_t>(model), kRate, 0.0f, 1000.0f, 0.0f);
    double in = 0.0;
    double out = 0.0;
    for (int i = 0; i < 48000; ++i) {
      const float x = 0.1f * std::sin(static_cast<float>(kTwoPi) * tone * i / kRate);
      const float y = f.process(x);
      if (i >= 24000) {
        in += double(x) * x;
        out += double(y) * y;
      }
    }
    return db(std::sqrt(out / in));
  };
  for (int model = 0; model < AnalogFilter::kModelCount; ++model) {
    EXPECT_NEAR(gain(model, 250.0f), 0.0, 4.0) << model;
    EXPECT_LT(gain(model, 8000.0f), -20.0) << model;
  }
}

TEST(AnalogFilter, NonFiniteInputResetsTheState) {
  for (int model = 0; model < AnalogFilter::kModelCount; ++model) {
    for (float bad : {kNaN, std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
      AnalogFilter f(static_cast<std::uint8_t>(model), 48000.0f, 0.3f, 1500.0f, 0.7f);
      Noise noise(4);
      for (int i = 0; i < 1000; ++i) f.process(noise.next());
      EXPECT_EQ(f.process(bad), 0.0f) << model;
      AnalogFilter fresh(static_cast<std::uint8_t>(model), 48000.0f, 0.3f, 1500.0f, 0.7f);
      Noise tail(8);
      for (int i = 0; i < 500; ++i) {
        const float x = tail.next();
        ASSERT_EQ(f.process(x), fresh.process(x)) << "model " << model << " sample " << i;
      }
    }
  }
}

TEST(AnalogFilter, StateVariableOverflowResetsToSilence) {
  // Huge finite input drives the integrators to infinity: the model gives 0 and runs on.
  AnalogFilter f(AnalogFilter::kStateVariable, 48000.0f, 0.0f, 20000.0f, 0.0f);
  float y = 0.0f;
  for (int i = 0; i < 4 && std::isfinite(f.svf_s1); ++i) y = f.process(3e38f);
  EXPECT_TRUE(std::isfinite(y));
  EXPECT_EQ(f.svf_s1, 0.0f);
  EXPECT_EQ(f.svf_s2, 0.0f);
  EXPECT_TRUE(std::isfinite(f.process(0.5f)));
}

TEST(AnalogFilter, PreDriveIdentities) {
  struct Case {
    float amount, x, want;
  } cases[] = {
      {0.0f, 0.7f, 0.7f},
      {0.0f, -3.0f, -3.0f},
      {0.0001f, 0.7f, 0.7f},
      {1.0f, 1.0f, 1.0f},
      {1.0f, -1.0f, -1.0f},
      {1.0f, 0.2f, soft_tanh(3.5f * 0.2f) / soft_tanh(3.5f)},
      {0.4f, 0.5f, soft_tanh(2.0f * 0.5f) / soft_tanh(2.0f)},
  };
  for (const auto& c : cases) {
    AnalogFilter f(AnalogFilter::kLadder, 48000.0f, c.amount, 1000.0f, 0.0f);
    EXPECT_EQ(f.pre_drive_shape(c.x), c.want) << c.amount << " " << c.x;
  }
  // Pre-drive 0 is the same filter as no pre-drive stage at all.
  for (int model = 0; model < AnalogFilter::kModelCount; ++model) {
    AnalogFilter a(static_cast<std::uint8_t>(model), 48000.0f, 0.0f, 900.0f, 0.5f);
    AnalogFilter b(static_cast<std::uint8_t>(model), 48000.0f, 0.00005f, 900.0f, 0.5f);
    Noise noise(2);
    for (int i = 0; i < 500; ++i) {
      const float x = noise.next();
      ASSERT_EQ(a.process(x), b.process(x));
    }
  }
}

TEST(AnalogFilter, WorkingValuesFollowResonanceAndCutoff) {
  AnalogFilter ladder(AnalogFilter::kLadder, 48000.0f, 0.0f, 1000.0f, 0.0f);
  ladder.process(0.5f);
  EXPECT_EQ(ladder.res_quad, 0.0f);  // and the output gain factor is 1
  ladder.resonance = 1.0f;
  ladder.process(0.5f);
  const float fn = 1000.0f / 48000.0f;
  EXPECT_FLOAT_EQ(ladder.res_quad, 4.0f * (-3.9364f * fn * fn + 1.8409f * fn + 0.9968f));

  AnalogFilter svf(AnalogFilter::kStateVariable, 48000.0f, 0.0f, 1000.0f, 0.0f);
  svf.process(0.5f);
  EXPECT_FLOAT_EQ(svf.svf_2r_g - svf.svf_g, 2.0f);  // Q = 0.5
  svf.resonance = 1.0f;
  svf.process(0.5f);
  EXPECT_FLOAT_EQ(svf.svf_2r_g - svf.svf_g, 0.25f);  // Q = 4

  AnalogFilter cascade(AnalogFilter::kCascade, 48000.0f, 0.0f, 0.45f * 48000.0f, 1.0f);
  cascade.process(0.5f);
  EXPECT_LE(cascade.coef_a, 0.49f);
}

TEST(AnalogFilter, ModelChangeClearsTheState) {
  AnalogFilter f(AnalogFilter::kAcid, 48000.0f, 0.0f, 1000.0f, 0.5f);
  Noise noise(6);
  for (int i = 0; i < 200; ++i) f.process(noise.next());
  f.set_model(AnalogFilter::kAcid);
  EXPECT_NE(f.acid_s1, 0.0f);
  EXPECT_NE(f.dc_out, 0.0f);
  f.set_model(AnalogFilter::kCascade);
  EXPECT_EQ(f.model, AnalogFilter::kCascade);
  EXPECT_EQ(f.acid_s1, 0.0f);
  EXPECT_EQ(f.acid_hp, 0.0f);
  EXPECT_EQ(f.dc_in, 0.0f);
  EXPECT_EQ(f.dc_out, 0.0f);
  f.set_model(99);
  EXPECT_EQ(f.model, AnalogFilter::kLadder);
}

// ---- Real time ----------------------------------------------------------------------------

TEST(AnalogFilterRealTime, ProcessingAllocatesNothing) {
  std::vector<AnalogFilter> analog;
  for (int m = 0; m < AnalogFilter::kModelCount; ++m) {
    analog.emplace_back(static_cast<std::uint8_t>(m), 48000.0f, 0.5f, 500.0f, 0.7f);
  }
  Noise noise(1);
  test::AllocationScope scope;
  float sink = 0.0f;
  for (int i = 0; i < 4096; ++i) {
    const float x = noise.next();
    for (auto& f : analog) {
      if ((i & 255) == 0) f.cutoff = 500.0f + i;
      sink += f.process(x);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace moravox
