/*
 * Checks the guitar amplifier chain: its setting words, the stereo rig, the cabinet responses and
 * their convolver, and the low-pass filter. Rig tests build a fresh rig, run buffers through it in
 * place with a set of parameters and a mix in percent, then read back the samples or the rig's
 * reported state. New parameters reach the rig through a processing call, so state is read after
 * one, while a user cabinet is installed by a call of its own. Expected values come from direct
 * sums, closed formulas or a second rig.
 */
#include "fx/amp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

constexpr double kRate = 48000.0;

// Words match in any letter case but spaces are not trimmed, and 255 marks a word that is not
// known. Naming has no such failure value: pedal 9 is named klon, whose own number is 8, and
// cabinet 255 is named user. A failed parse must therefore be caught before its result is turned
// into a name.
TEST(AmpWords, ParseAndName) {
  struct Case {
    std::uint8_t (*parse)(std::string_view);
    std::string_view word;
    std::uint8_t value;
  } cases[] = {
      {parse_amp_pedal, "tubescreamer", 2}, {parse_amp_pedal, "TubeScreAMER", 2},
      {parse_amp_pedal, "klon", 8},         {parse_amp_pedal, "fuzz", 255},
      {parse_amp_model, "5150", 7},         {parse_amp_model, "JC120", 10},
      {parse_amp_model, " tweed", 255},     {parse_amp_cab, "v30", 3},
      {parse_amp_cab, "v 30", 255},         {parse_amp_cab, "USER", 8},
      {parse_amp_cab, "", 255},
  };
  for (const auto& c : cases) EXPECT_EQ(c.parse(c.word), c.value) << c.word;
  EXPECT_EQ(amp_model_name(200), "modern");
  EXPECT_EQ(amp_pedal_name(9), "klon");
  EXPECT_EQ(amp_cab_name(255), "user");
  EXPECT_EQ(amp_model_name(0), "tweed");
  // The round trip also proves the model names distinct, since two models sharing a name could not
  // both parse back to their own numbers.
  for (std::uint8_t v = 0; v < kAmpModelCount; ++v) EXPECT_EQ(parse_amp_model(amp_model_name(v)), v);
}

TEST(AmpRig, StageCountFollowsCascadeAndModel) {
  AmpRig rig(kRate);
  float l = 0, r = 0;
  struct Case {
    std::uint8_t model;
    bool cascade;
    int stages;
  } cases[] = {{10, true, 1}, {3, true, 3}, {11, true, 4}, {0, true, 2}, {11, false, 1}, {3, false, 1}};
  for (const auto& c : cases) {
    AmpParams p;
    p.model = c.model;
    p.ampCascade = c.cascade;
    // One sample is enough to apply the parameters. The same rig serves all the cases, so the
    // count must fall as well as grow, as from 4 to 2 between the third and fourth.
    rig.process_sample(l, r, p, 100);
    EXPECT_EQ(rig.preamp_stages(), c.stages) << int(c.model);
  }
}

TEST(AmpRig, GateOpensClosesAndBypasses) {
  std::vector<float> silence(48000, 0.0f), sr(48000, 0.0f);
  {
    AmpRig rig(kRate);
    AmpParams p;
    p.ampGate = 0.4f;  // below 0.5: bypassed
    rig.process(silence.data(), sr.data(), 48000, p, 100);
    EXPECT_FLOAT_EQ(rig.gate_gain(), 1.0f);
  }
  {
    AmpRig rig(kRate);
    AmpParams p;
    p.ampGate = 128.0f;
    // At 0.0002 of the difference a sample, a gain going from 1 to 0 needs about 23000 samples to
    // pass 0.01, so 48000 leaves room.
    rig.process(silence.data(), sr.data(), 48000, p, 100);
    EXPECT_LT(rig.gate_gain(), 0.01f);  // falls by 0.0002 of the difference a sample
    std::vector<float> loud(4800, 0.5f), loud_r(4800, 0.5f);
    // The rig is kept from the silent run, so the gate starts closed and has 0.1 s to open.
    rig.process(loud.data(), loud_r.data(), 4800, p, 100);
    EXPECT_GT(rig.gate_gain(), 0.99f);  // rises fast
  }
}

TEST(AmpRig, MixLimits) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> in(2048);
  for (float& v : in) v = d(rng);

  AmpRig dry_rig(kRate);
  std::vector<float> l = in, r = in;
  dry_rig.process(l.data(), r.data(), 2048, AmpParams{}, 0.0f);
  EXPECT_EQ(l, in);
  EXPECT_EQ(r, in);

  AmpRig a(kRate), b(kRate);
  std::vector<float> l1 = in, r1 = in, l2 = in, r2 = in;
  a.process(l1.data(), r1.data(), 2048, AmpParams{}, 100.0f);
  // A mix above 100 must act as 100, hence identical samples for 250.
  b.process(l2.data(), r2.data(), 2048, AmpParams{}, 250.0f);
  EXPECT_EQ(l1, l2);
  // Without this, two rigs that left their buffers untouched would pass the comparison above.
  EXPECT_NE(l1, in);
}

TEST(AmpRig, NonFiniteSettingsAndHugeInputStayBounded) {
  AmpRig rig(kRate);
  AmpParams p;
  p.model = 11;
  p.pedal = 6;
  p.ampDrive = std::numeric_limits<float>::quiet_NaN();
  p.ampOut = std::numeric_limits<float>::infinity();
  p.ampMaster = 128.0f;
  std::vector<float> l(4096), r(4096);
  for (int i = 0; i < 4096; ++i) l[i] = r[i] = (i % 2 ? 1e6f : -1e6f);
  rig.process(l.data(), r.data(), 4096, p, 100.0f);
  // The rig keeps a cleaned copy of the settings. The infinite output level comes back as the
  // default, not as the top of its range.
  EXPECT_TRUE(std::isfinite(rig.configured().ampDrive));
  EXPECT_EQ(rig.configured().ampOut, AmpParams{}.ampOut);
  for (int i = 0; i < 4096; ++i) {
    ASSERT_TRUE(std::isfinite(l[i]));
    ASSERT_LE(std::fabs(l[i]), 8.0f);
  }
}

// Share of output power that falls outside the harmonics of the input tone.
double alias_share(int oversample) {
  AmpRig rig(kRate, oversample);
  AmpParams p;
  p.model = 7;  // 5150: four high-gain stages
  p.ampDrive = 128.0f;
  p.cabinet = 0;
  p.ampSpeaker = 0.0f;
  // The warm-up samples are left out of the measurement so that the start of the tone does not
  // count as other power.
  const int warm = 4800, n = 4800;  // 10 Hz bins; 5 kHz is bin 500
  std::vector<float> l(warm + n), r(warm + n);
  for (int i = 0; i < warm + n; ++i) l[i] = r[i] = 0.8f * std::sin(kTwoPi * 5000.0 * i / kRate);
  rig.process(l.data(), r.data(), warm + n, p, 100.0f);
  double harmonic = 0.0, other = 0.0;
  // Starting at bin 10 also keeps DC out: bins 0 to 3 would pass the test below as harmonics.
  for (int k = 10; k <= 2000; ++k) {  // 100 Hz .. 20 kHz
    std::complex<double> acc = 0.0;
    for (int i = 0; i < n; ++i) {
      // A Hann window limits leakage between bins. The tone fits 500 whole periods, so each
      // harmonic stays within a bin or so of its centre.
      const double w = 0.5 - 0.5 * std::cos(kTwoPi * i / n);
      acc += w * l[warm + i] * std::polar(1.0, -kTwoPi * k * i / n);
    }
    const double power = std::norm(acc);
    // Harmonics in this band sit at bins 500, 1000, 1500 and 2000. The sixth, 30 kHz, folds at 48
    // kHz to 18 kHz, bin 1800, where the remainder is 300 and it counts as other.
    const int near = k % 500;
    if (near <= 3 || near >= 497) {
      harmonic += power;
    } else {
      other += power;
    }
  }
  return other / (harmonic + other);
}

TEST(AmpRig, OversamplingKeepsAliasesDown) {
  const double with = alias_share(4);
  const double without = alias_share(1);
  std::printf("alias share: oversampled %.3g, plain %.3g\n", with, without);
  EXPECT_LT(with, 0.01);
  EXPECT_LT(with * 10.0, without) << with << " vs " << without;
}

TEST(Cabinet, OffRowStillColours) {
  const CabinetIr ir = synth_cabinet_ir(0, kRate);
  EXPECT_EQ(ir[0], 0.0f);
  double sum = 0.0;
  int loudest = 0;
  for (int k = 0; k < kCabinetTaps; ++k) {
    sum += double(ir[k]) * ir[k];
    if (std::fabs(ir[k]) > std::fabs(ir[loudest])) loudest = k;
  }
  // The root of the summed squares is 0.92, the same level user responses are brought to: 0.92
  // squared is the 0.8464 expected of them.
  EXPECT_NEAR(std::sqrt(sum), 0.92, 1e-5);
  // The impulse enters at tap 2; the low-passes smear its peak by a sample or two.
  EXPECT_GE(loudest, 2);
  EXPECT_LE(loudest, 4);
  EXPECT_LT(std::fabs(ir[1]), 0.1f * std::fabs(ir[loudest]));  // only the noise tail
  // The reflections stand out against their neighbours with their signs.
  EXPECT_GT(ir[6] - 0.5f * (ir[5] + ir[7]), 0.05f);
  // Taking away the mean of both neighbours removes the slow part of the response and leaves a
  // single tap's spike, here a negative one.
  EXPECT_LT(ir[17] - 0.5f * (ir[16] + ir[18]), -0.05f);
  EXPECT_GT(ir[33] - 0.5f * (ir[32] + ir[34]), 0.02f);
  // A noise tail follows.
  EXPECT_NE(ir[300], 0.0f);
}

TEST(Cabinet, ConvolverEqualsDirectConvolution) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  CabinetIr ir;
  for (float& t : ir) t = d(rng);
  std::vector<float> x(1500);
  for (float& v : x) v = d(rng);
  CabinetConvolver conv;
  conv.load(ir);
  for (std::size_t n = 0; n < x.size(); ++n) {
    double direct = 0.0;
    // Input before the first sample counts as zero. Comparing at the same n also shows that the
    // convolver adds no delay.
    for (std::size_t k = 0; k < ir.size(); ++k) direct += double(ir[k]) * (n >= k ? x[n - k] : 0.0f);
    ASSERT_NEAR(conv.step(x[n]), direct, 2e-5) << n;
  }
}

double energy(const CabinetIr& t) {
  double s = 0.0;
  for (float v : t) s += double(v) * v;
  return s;
}

TEST(Cabinet, UserResponsePreparation) {
  std::vector<float> ir(2000);
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = std::exp(-double(i) / 200.0) * std::cos(0.3 * i);
  const UserCabinetIr resampled = prepare_user_cab_ir(ir, 48000.0, 44100.0);
  EXPECT_TRUE(resampled.present);
  EXPECT_NEAR(energy(resampled.taps), 0.8464, 1e-4);
  // Tap 1 reads between samples 1 and 2 at step 48000/44100.
  const double p = 48000.0 / 44100.0, f = p - 1.0;
  const double norm = std::sqrt(energy(prepare_user_cab_ir(ir, 48000.0, 44100.0).taps));
  (void)norm;
  // Here p is about 1.0884, so tap 1 is 0.0884 of sample 2 plus 0.9116 of sample 1. Dividing by
  // tap 0 cancels the level scaling.
  EXPECT_NEAR(resampled.taps[1] / resampled.taps[0], (f * ir[2] + (1 - f) * ir[1]) / ir[0], 1e-5);

  std::vector<float> short_ir(100, 0.25f);
  const UserCabinetIr s = prepare_user_cab_ir(short_ir, 44100.0, 44100.0);
  for (int k = 0; k < kCabinetTaps; ++k) {
    if (k < 100) {
      // A hundred equal taps with a root sum of squares of 0.92 are 0.92 / 10 = 0.092 each; the
      // rest is zero padding.
      EXPECT_NEAR(s.taps[k], 0.092f, 1e-6f);
    } else {
      EXPECT_EQ(s.taps[k], 0.0f);
    }
  }

  const UserCabinetIr zeros = prepare_user_cab_ir(std::vector<float>(300, 0.0f), 44100.0, 44100.0);
  // Silence still counts as a response and must not be scaled by a division by zero; having no
  // samples at all is what makes it absent.
  EXPECT_TRUE(zeros.present);
  EXPECT_EQ(energy(zeros.taps), 0.0);
  EXPECT_FALSE(prepare_user_cab_ir({}, 44100.0, 44100.0).present);

  std::vector<float> damaged(64, 0.5f);
  damaged[3] = std::numeric_limits<float>::quiet_NaN();
  const UserCabinetIr cleaned = prepare_user_cab_ir(damaged, 0.0, std::nan(""));
  // A NaN left in any tap would make the energy NaN and fail this, so it covers the bad sample and
  // both unusable rates.
  EXPECT_NEAR(energy(cleaned.taps), 0.8464, 1e-4);
}

TEST(Cabinet, UserCabinetInstallAndFallback) {
  AmpRig rig(kRate);
  float l = 0, r = 0;
  AmpParams user;
  user.cabinet = kAmpCabUser;
  rig.process_sample(l, r, user, 100);
  EXPECT_EQ(rig.loaded_cabinet(), kAmpCabUser);
  // The selection stays on user while the v30 response stands in for it.
  EXPECT_EQ(rig.convolver(0).response(), synth_cabinet_ir(kAmpCabV30, kRate));  // no response yet

  std::vector<float> ir(64, 0.0f);
  ir[0] = 1.0f;
  const UserCabinetIr prepared = prepare_user_cab_ir(ir, kRate, kRate);
  rig.set_user_cabinet(prepared);  // heard at once, no setting changed
  EXPECT_EQ(rig.convolver(1).response(), prepared.taps);

  AmpRig other(kRate);
  other.set_user_cabinet(prepared);  // v30 configured: nothing changes until switched
  EXPECT_EQ(other.convolver(0).response(), synth_cabinet_ir(kAmpCabV30, kRate));
  other.process_sample(l, r, user, 100);
  EXPECT_EQ(other.convolver(0).response(), prepared.taps);

  other.set_user_cabinet(UserCabinetIr{});  // an empty response clears the user cabinet
  EXPECT_FALSE(other.user_cabinet().present);
  // With user still selected, clearing falls back to v30 at once, with no sample processed in
  // between.
  EXPECT_EQ(other.convolver(0).response(), synth_cabinet_ir(kAmpCabV30, kRate));
}

TEST(AmpRig, ProcessingNeverAllocates) {
  AmpRig rig(kRate);
  std::vector<float> l(kMaxBlockFrames, 0.1f), r(kMaxBlockFrames, -0.1f);
  AmpParams a, b;
  b.model = 11;
  b.pedal = 4;
  b.cabinet = 6;
  b.ampGate = 64;
  // Counting starts here, so the rig and buffers must be built above. The switch from a to b puts
  // the change of model, pedal, cabinet and gate inside the count.
  moravox::test::AllocationScope scope;
  rig.process(l.data(), r.data(), kMaxBlockFrames, a, 100);
  rig.process(l.data(), r.data(), kMaxBlockFrames, b, 50);
  rig.set_user_cabinet(UserCabinetIr{});
  rig.process(l.data(), r.data(), 0, b, 50);
  EXPECT_EQ(scope.count(), 0u);
}

TEST(ButterworthLp4, RetunesOnlyPastASemitone) {
  ButterworthLp4 f;
  f.retune(48000.0f, 1000.0f);
  EXPECT_FLOAT_EQ(f.cutoff(), 1000.0f);
  // A semitone is a ratio of about 1.0595: 1050 / 1000 stays under it, 1070 / 1000 goes past.
  f.retune(48000.0f, 1050.0f);  // less than a semitone: kept
  EXPECT_FLOAT_EQ(f.cutoff(), 1000.0f);
  f.retune(48000.0f, 1070.0f);
  EXPECT_FLOAT_EQ(f.cutoff(), 1070.0f);
  // A NaN cutoff keeps the tuning, and the DC check below shows that the filter still runs.
  f.retune(48000.0f, std::nanf(""));
  EXPECT_FLOAT_EQ(f.cutoff(), 1070.0f);
  float y = 0.0f;
  for (int i = 0; i < 4800; ++i) y = f.process(1.0f);
  EXPECT_NEAR(y, 1.0f, 1e-4f);  // unity at DC
  // 4th order: 24 dB per octave well above the cutoff.
  ButterworthLp4 g;
  g.retune(48000.0f, 500.0f);
  double peak = 0.0;
  for (int i = 0; i < 9600; ++i) {
    const float v = g.process(std::sin(kTwoPi * 4000.0 * i / 48000.0));
    if (i > 4800) peak = std::max(peak, std::fabs(double(v)));
  }
  // 4 kHz is three octaves above 500 Hz, so about 72 dB down, or (1/8)^4 = 0.00024. The first half
  // of the run is skipped to let the onset die away.
  EXPECT_LT(peak, 0.0005);
}

}  // namespace
}  // namespace moravox
