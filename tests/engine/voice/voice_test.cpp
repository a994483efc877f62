/*
 * Renders single voices, and at the end pairs of voices, into plain float buffers and checks the
 * samples, the meters and the state left in the voice. A case usually starts from make_test_voice,
 * overwrites a few public fields, renders through render_voice, and compares the result with a
 * formula, a reference generator or a second voice that differs in one setting. Where smoothed
 * fields such as cutoffs are written directly, settle_smoothing follows, so that the render works
 * from steady values. A voice carries phase, meters, fade and smoothing on from one render to the
 * next, so the order of the calls within a case matters.
 */
#include "voice/voice.hpp"

#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::kTestRate;
using test::make_test_voice;
using test::render_voice;

// Root mean square of x from index `from` to the end, used to leave out a start-up stretch. `from`
// must be less than x.size(): equal gives 0/0, and a larger one wraps the unsigned difference. The
// sum is kept in double so that long buffers lose little to rounding.
double rms(const std::vector<float>& x, std::size_t from = 0) {
  double s = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(x.size() - from));
}

// ---- Band limiting -----------------------------------------------------------------------

TEST(VoiceSaw, HasNoHarmonicAboveTheLimitAndNoAliases) {
  Voice v = make_test_voice(440.0f);
  constexpr std::size_t kN = 65536;
  const test::Stereo out = render_voice(v, kN + 4096);
  // The first 4096 samples are skipped so that the onset does not spread energy over the spectrum
  // and hide the aliases the test looks for.
  const std::vector<double> p = test::power_spectrum(out.left, 4096, kN);
  const double bin_hz = kTestRate / static_cast<double>(kN);

  double fundamental = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    // 440 Hz need not fall on the centre of a bin, so the fundamental is the largest power within
    // 8 bins of it.
    if (std::fabs(k * bin_hz - 440.0) < 8 * bin_hz) fundamental = std::max(fundamental, p[k]);
  }
  ASSERT_GT(fundamental, 0.0);

  double worst_alias = 0.0;     // away from every harmonic
  double worst_high = 0.0;      // at harmonics above 0.45 rate
  // Bin 0 is left out, so a constant offset does not count as an alias.
  for (std::size_t k = 1; k < p.size(); ++k) {
    const double f = k * bin_hz;
    // The number of the nearest harmonic. At f = 900 Hz, 900/440 rounds to 2 and the distance is
    // 20 Hz from 880. Below 220 Hz it rounds to 0, which is no harmonic, so anything down there
    // counts as an alias.
    const double h = std::round(f / 440.0);
    const bool near_harmonic = h >= 1 && std::fabs(f - h * 440.0) < 12 * bin_hz;
    if (!near_harmonic) {
      worst_alias = std::max(worst_alias, p[k]);
    } else if (h * 440.0 > 0.45 * kTestRate) {
      worst_high = std::max(worst_high, p[k]);
    }
  }
  // Both limits are relative to the fundamental, so the voice's level and pan do not affect them.
  EXPECT_LT(test::to_db(worst_alias / fundamental), -80.0);
  EXPECT_LT(test::to_db(worst_high / fundamental), -80.0);
}

// ---- Frame: mono shortcut, meters, fade, smoothing ------------------------------------------

TEST(VoiceFrame, CentredVoiceStaysMonoAndPannedOscillatorClearsItForGood) {
  Voice centred = make_test_voice();
  const test::Stereo a = render_voice(centred, 2048);
  EXPECT_TRUE(centred.mono);
  for (std::size_t i = 0; i < a.left.size(); ++i) {
    // The bits are compared, not the values, because +0 and -0 compare equal as floats and would
    // hide a difference between the channels.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a.left[i]), std::bit_cast<std::uint32_t>(a.right[i]));
  }

  Voice panned = make_test_voice();
  // With the digital filter on, the right channel goes through filtering as well; silence going in
  // must still come out as exactly 0.
  panned.dfilter.bypass = false;
  panned.oscs[0].pan = -1.0f;  // fully left
  const test::Stereo b = render_voice(panned, 2048);
  EXPECT_FALSE(panned.mono);
  EXPECT_GT(rms(b.left), 0.1);
  EXPECT_EQ(rms(b.right), 0.0);
  // Once cleared, the flag stays cleared even when the channels agree again.
  panned.oscs[0].pan = 0.0f;
  render_voice(panned, 256);
  EXPECT_FALSE(panned.mono);
}

TEST(VoiceFrame, MonoFiltersMatchTwoChannelFiltering) {
  // The mono shortcut must sound exactly like filtering both channels.
  const auto make = [] {
    Voice v = make_test_voice(220.0f);
    v.dfilter.bypass = false;
    v.afilter.bypass = false;
    v.dfilter.cutoff = 70.0f;
    v.dfilter.reso = 90.0f;
    v.afilter.cutoff = 90.0f;
    v.settle_smoothing();
    return v;
  };
  Voice mono = make();
  Voice stereo = make();
  // Render does not set the flag again, so this voice is filtered as two channels for the whole
  // length while the other one takes the shortcut.
  stereo.mono = false;  // as if the channels had differed once
  const test::Stereo a = render_voice(mono, 4096);
  const test::Stereo b = render_voice(stereo, 4096);
  for (std::size_t i = 0; i < a.left.size(); ++i) {
    ASSERT_EQ(a.left[i], b.left[i]) << i;
    ASSERT_EQ(a.right[i], b.right[i]) << i;
  }
}

TEST(VoiceFrame, MetersRiseAtOnceAndDecayBy086PerBlock) {
  Voice v = make_test_voice();
  v.oscs[0].wave = OscWave::Pulse;  // the square reaches full scale at once
  // The last argument is the block length, so this is a single block and the meter holds its peak
  // with no decay yet.
  render_voice(v, 256, 256);
  const float peak = v.meters[0];
  EXPECT_GT(peak, 0.9f);
  EXPECT_LE(peak, 1.0f);
  for (std::size_t j = 1; j < kVoiceMeterCount; ++j) EXPECT_EQ(v.meters[j], 0.0f);
  // A block of 0 samples changes nothing but the meters.
  const float phase = v.oscs[0].phase;
  const std::uint64_t samples = v.samples;
  // Null buffers are allowed here only because the length is 0. The block still counts as one for
  // the meters: a peak of 1 would fall to 0.86.
  v.render(nullptr, nullptr, 0, 1.0f);
  EXPECT_FLOAT_EQ(v.meters[0], peak * 0.86f);
  EXPECT_EQ(v.oscs[0].phase, phase);
  EXPECT_EQ(v.samples, samples);
  // Silence decays the meter block by block.
  v.oscs[0].on = false;
  // One block of 64, so exactly one more decay: a peak of 1 now stands at 0.7396. Cutting the 64
  // samples into two blocks would decay it twice and break the check below.
  render_voice(v, 64, 64);
  EXPECT_FLOAT_EQ(v.meters[0], peak * 0.86f * 0.86f);
}

TEST(VoiceFrame, UnusableSampleRateRendersNothing) {
  for (const float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
    Voice v = make_test_voice();
    // Rendering at a good rate first leaves a meter above 0, so the decay checked after the rate
    // is spoiled can be told from a meter that was never set.
    render_voice(v, 64);
    v.sample_rate = rate;
    const float meter = v.meters[0];
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    v.render(l.data(), r.data(), l.size(), 1.0f);
    for (float x : l) ASSERT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(v.meters[0], meter * 0.86f);
  }
}

TEST(VoiceFrame, FadeEndingMidBlockStopsOutputAtThatSample) {
  Voice v = make_test_voice();
  v.oscs[0].wave = OscWave::Pulse;
  render_voice(v, 64);
  v.fade_step = 0.25f;
  // The 7 is a marker: a sample still holding it was not touched by the render.
  std::vector<float> left(32, 7.0f);
  std::vector<float> right(32, 7.0f);
  const std::uint64_t before = v.samples;
  // Cleared so that the last check can only be met by a peak from the fading block, not by one
  // left from the block before.
  v.meters[0] = 0.0f;
  v.render(left.data(), right.data(), 32, 1.0f);
  // From a gain of 1, four steps of 0.25 reach 0. Indexes 0 to 3 therefore change, and 4 to 31
  // must keep the marker.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(left[i], 7.0f) << i;
  for (std::size_t i = 4; i < 32; ++i) {
    EXPECT_EQ(left[i], 7.0f) << i;
    EXPECT_EQ(right[i], 7.0f) << i;
  }
  EXPECT_EQ(v.fade_gain, 0.0f);
  EXPECT_EQ(v.samples, before + 3);  // the ending sample does not count
  EXPECT_GT(v.meters[0], 0.0f);      // meters still update
}

TEST(VoiceFrame, PatchLevelStartsAtOnceThenGlides) {
  Voice v = make_test_voice();
  // The first render has no earlier level to glide from, so it takes 0.75 as it is and leaves
  // smoothing inactive.
  render_voice(v, 64, 64, 0.75f);
  EXPECT_EQ(v.patch_level, 0.75f);
  EXPECT_FALSE(v.smoothing.active);

  std::vector<float> l(1), r(1);
  v.render(l.data(), r.data(), 1, 0.25f);
  const float k = v.smoothing.coeff;
  // One sample moves the level by the fraction k of the distance: 0.75 - 0.5k on the way to 0.25.
  EXPECT_EQ(v.patch_level, 0.75f + k * (0.25f - 0.75f));
  EXPECT_TRUE(v.smoothing.active);
  render_voice(v, 48000, 256, 0.25f);
  // Exact equality holds only because the glide is put on its target once close; steps by a
  // fraction of the distance would otherwise just keep approaching it.
  EXPECT_EQ(v.patch_level, 0.25f);
  EXPECT_FALSE(v.smoothing.active);
}

TEST(VoiceFrame, SmoothingThresholdsLandValuesOnTheirTargets) {
  Voice v = make_test_voice();
  v.dfilter.cutoff = 60.0f;
  v.fm_depth = 0.5f;
  v.settle_smoothing();
  render_voice(v, 16);
  // Within the threshold: arrives in one sample.
  v.set_smoothing_targets(60.0009f, 0.0f, 128.0f, 0.0f, 128.0f, 0.5000009f);
  render_voice(v, 1, 1);
  // The cutoff was 0.0009 away and the FM depth about 0.0000009, both close enough to jump. The
  // first argument of set_smoothing_targets is this cutoff's target and the last is the FM
  // depth's.
  EXPECT_EQ(v.dfilter.cutoff, 60.0009f);
  EXPECT_EQ(v.fm_depth, 0.5000009f);
  EXPECT_FALSE(v.smoothing.active);
  // Beyond it: moves by the coefficient and keeps going.
  v.set_smoothing_targets(70.0f, 0.0f, 128.0f, 0.0f, 128.0f, 0.5000009f);
  render_voice(v, 1, 1);
  // The glide starts from where the previous step landed, 60.0009, not from 60, so one sample
  // covers the coefficient times 9.9991.
  EXPECT_EQ(v.dfilter.cutoff, 60.0009f + v.smoothing.coeff * (70.0f - 60.0009f));
  EXPECT_TRUE(v.smoothing.active);
  render_voice(v, 4800);
  EXPECT_EQ(v.dfilter.cutoff, 70.0f);
  EXPECT_FALSE(v.smoothing.active);
}

// ---- Filter control ----------------------------------------------------------------------------

TEST(VoiceFilterControl, DigitalCutoff64Is632Hz) {
  Voice v = make_test_voice();
  v.dfilter.bypass = false;
  v.dfilter.cutoff = 64.0f;
  v.settle_smoothing();
  render_voice(v, 8);
  // The cutoff scale is exponential, 20 Hz x 1000^(c/128). At 64 that is 20 x sqrt(1000) =
  // 632.4555 Hz, and at 128 it is 20 kHz.
  EXPECT_NEAR(v.dfilters[0].cutoff, 632.4555f, 0.01f);
}

// Full tracking moves the cutoff by 12.8 units of 128 per octave, which is a factor of 1000^0.1 =
// 1.9953 and not quite 2. The expected ratio must come from that formula, since 2 would fail the
// tolerance.
TEST(VoiceFilterControl, FullKeyTrackingDoublesPerOctave) {
  const auto cutoffs = [](std::uint8_t key) {
    Voice v = make_test_voice();
    v.key = key;
    v.dfilter.bypass = false;
    v.afilter.bypass = false;
    v.dfilter.cutoff = 64.0f;
    v.dfilter.keytrack = 100.0f;
    v.afilter.cutoff = 40.0f;
    v.afilter.keytrack = 100.0f;
    v.settle_smoothing();
    render_voice(v, 4);
    return std::pair{v.dfilters[0].cutoff, v.afilters[0].cutoff};
  };
  const auto [d48, a48] = cutoffs(48);
  const auto [d60, a60] = cutoffs(60);
  const float octave = std::pow(1000.0f, 12.8f / 128.0f);  // 1.9953
  // The ratio cancels the base cutoff, so one factor serves the digital filter at 64 and the
  // analog one at 40.
  EXPECT_NEAR(d60 / d48, octave, 1e-4f);
  EXPECT_NEAR(a60 / a48, octave, 1e-4f);
  // Key 36 is the key-tracking origin.
  const auto [d36, a36] = cutoffs(36);
  // At key 36 tracking adds nothing, so the result equals that of cutoff 64 without tracking.
  EXPECT_NEAR(d36, 632.4555f, 0.01f);
}

TEST(VoiceFilterControl, AnalogCutoffHeldBelow049Rate) {
  Voice v = make_test_voice(440.0f, 32000.0f);  // 20 kHz lies above 0.49 x 32 kHz
  v.afilter.bypass = false;
  v.afilter.cutoff = 128.0f;
  v.settle_smoothing();
  render_voice(v, 4);
  // Cutoff 128 asks for 20000 Hz, and the filter is held at 0.49 x 32000 = 15680 Hz.
  EXPECT_EQ(v.afilters[0].cutoff, 0.49f * 32000.0f);
}

// ---- Amplifier ---------------------------------------------------------------------------------

// LFO 1 holding the value 1 (a square standing at phase 0).
void hold_lfo_at_one(Voice& v) {
  v.lfos[0].wave = Lfo::kSquare;
  // Rate 0 keeps the phase where start puts it, so the LFO's value does not change during a
  // render.
  v.lfos[0].rate = 0.0f;
  v.lfos[0].start(0.0f, kTestRate);
}

TEST(VoiceAmplifier, GainCapHoldsAgainstLfoLevelDestination) {
  Voice plain = make_test_voice();
  Voice lfo = make_test_voice();
  hold_lfo_at_one(lfo);
  lfo.lfo_dest[0] = LfoDest::Level;
  lfo.lfo_amount[0] = 2.0f;  // would scale by 1.98
  const test::Stereo a = render_voice(plain, 1024, 256, 0.8f);
  const test::Stereo b = render_voice(lfo, 1024, 256, 0.8f);
  // The plain voice already stands at the ceiling set by the patch level, 0.8, so the cap has to
  // remove the LFO's whole boost and the samples must be identical.
  for (std::size_t i = 0; i < a.left.size(); ++i) ASSERT_EQ(a.left[i], b.left[i]) << i;

  // Below the cap the factor shows in full: 1 + clamp(2, -0.98, 0.98).
  Voice quiet = make_test_voice();
  Voice quiet_lfo = make_test_voice();
  // A sustain of 0.25 leaves room under the cap: 0.25 x 1.98 = 0.495. With no decay time the level
  // is reached early, and the rms below still skips the first 512 samples.
  quiet.envs[0].sustain = quiet_lfo.envs[0].sustain = 0.25f;
  quiet.envs[0].decay = quiet_lfo.envs[0].decay = 0.0f;
  hold_lfo_at_one(quiet_lfo);
  quiet_lfo.lfo_dest[0] = LfoDest::Level;
  quiet_lfo.lfo_amount[0] = 2.0f;
  const test::Stereo c = render_voice(quiet, 1024);
  const test::Stereo d = render_voice(quiet_lfo, 1024);
  EXPECT_NEAR(rms(d.left, 512) / rms(c.left, 512), 1.98, 1e-4);
}

TEST(VoiceAmplifier, VcaLevelAndPatchLevelSetTheCeiling) {
  // vcaLevel 128, initialLevel 0 and envelope 1 at 1: gain = patch level.
  const auto make = [] {
    Voice v = make_test_voice();
    v.oscs[0].wave = OscWave::Pulse;
    return v;
  };
  Voice full = make();
  Voice half = make();
  // 64 of 128 halves the gain, the same as halving the patch level in the third voice.
  half.amp.vca_level = 64.0f;
  half.settle_smoothing();
  Voice low = make();
  const test::Stereo a = render_voice(full, 2048, 256, 1.0f);
  const test::Stereo b = render_voice(half, 2048, 256, 1.0f);
  const test::Stereo c = render_voice(low, 2048, 256, 0.5f);
  EXPECT_NEAR(rms(b.left) / rms(a.left), 0.5, 1e-5);
  EXPECT_NEAR(rms(c.left) / rms(a.left), 0.5, 1e-5);
}

// ---- Ring modulator and drive ----------------------------------------------------------------

TEST(VoiceRing, FullAmountMultipliesBy440HzSineOnNote69) {
  Voice plain = make_test_voice(110.0f);
  Voice ring = make_test_voice(110.0f);
  ring.ring_amount = 1.0f;
  ring.ring_note = 69.0f;
  const test::Stereo a = render_voice(plain, 4800);
  const test::Stereo b = render_voice(ring, 4800);
  std::size_t checked = 0;
  float phase = 0.0f;
  for (std::size_t i = 0; i < a.left.size(); ++i) {
    // Near the zero crossings of the dry wave the division would magnify rounding errors, so only
    // samples above 0.1 are compared.
    if (std::fabs(a.left[i]) > 0.1f) {
      EXPECT_NEAR(b.left[i] / a.left[i], sine_lookup(phase), 2e-4f) << i;
      ++checked;
    }
    // The reference phase starts at 0 and moves on after each sample, skipped ones included;
    // otherwise it would drift from the ring oscillator's.
    phase += 1.0f * 440.0f * 1.0f / kTestRate;
    if (phase >= 1.0f) phase -= 1.0f;
  }
  // Guards against the level test above leaving out so many samples that the comparison proves
  // nothing.
  EXPECT_GT(checked, 1000u);
}

TEST(VoiceRing, TinyAmountLeavesSignalAndPhaseStill) {
  Voice plain = make_test_voice();
  Voice ring = make_test_voice();
  ring.ring_amount = 0.001f;
  const test::Stereo a = render_voice(plain, 1024);
  const test::Stereo b = render_voice(ring, 1024);
  EXPECT_EQ(a.left, b.left);
  // Below its threshold the ring stage is passed over entirely: the output is unchanged and its
  // oscillator does not advance.
  EXPECT_EQ(ring.ring_phase, 0.0f);
}

TEST(VoiceDrive, CompensatesQuietSignalsAndNeverBoosts) {
  const float centre = std::sqrt(0.5f);  // the voice pan's gain on each side
  // As parts of 128 these are levels of 0.01, 0.25 and 1, from where the saturation is almost
  // linear to where it bends strongly.
  for (const float env_level : {1.28f, 32.0f, 128.0f}) {
    Voice dry = make_test_voice();
    dry.oscs[0].env_level = env_level;
    Voice wet = make_test_voice();
    wet.oscs[0].env_level = env_level;
    wet.drive = 1.0f;
    const test::Stereo a = render_voice(dry, 24000);
    const test::Stereo b = render_voice(wet, 24000);
    // The compensation k is at most 1: never above the plain saturation of gain 4.
    for (std::size_t i = 0; i < a.left.size(); ++i) {
      // The saturation acts before the voice pan, so the pan gain is divided out, tanh applied and
      // the gain put back. The bound leaves a little room for rounding, and the 1e-9 covers
      // samples near 0.
      const float saturated = soft_tanh(4.0f * (a.left[i] / centre)) * centre;
      ASSERT_LE(std::fabs(b.left[i]), std::fabs(saturated) * 1.00001f + 1e-9f) << env_level << " " << i;
    }
    const double ratio = rms(b.left, 12000) / rms(a.left, 12000);
    if (env_level < 2.0f) {
      // Quiet: tanh is nearly linear and the level comes back to the input's.
      EXPECT_NEAR(ratio, 1.0, 0.01);
    } else {
      EXPECT_LE(ratio, 1.001) << env_level;
    }
  }
}

// ---- Mixer pans ---------------------------------------------------------------------------------

TEST(VoiceMixer, NoisePanLawAndCentredOscillator) {
  // Noise pan runs from 0 (left) to 1 (right), unlike the oscillator pan, whose left end is -1.
  // The gains are sqrt(1 - pan) and sqrt(pan), so their squares add up to 1.
  struct Case {
    float pan;
    float left, right;  // channel gains relative to the centre value
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {0.5f, s, s}};
  for (const Case& c : cases) {
    Voice v = make_test_voice();
    v.oscs[0].on = false;
    VoiceNoise& nz = v.noises[0];
    nz.on = true;
    nz.level = 1.0f;
    nz.initial_level = 128.0f;
    nz.pan = c.pan;
    // A fixed state gives the noise the same sequence in each case and on each run.
    nz.gen.state = 0xBA5FD551u;
    const test::Stereo out = render_voice(v, 4096);
    // The voice's own pan (0.5) multiplies both channels by sqrt(0.5).
    const double total = std::sqrt(rms(out.left) * rms(out.left) + rms(out.right) * rms(out.right));
    // Dividing by the combined power cancels the noise level and the voice's own pan, leaving just
    // the noise pan's gains.
    EXPECT_NEAR(rms(out.left) / total, c.left, 1e-5) << c.pan;
    EXPECT_NEAR(rms(out.right) / total, c.right, 1e-5) << c.pan;
  }
  // An oscillator at the centre feeds both channels with sqrt(0.5).
  Voice v = make_test_voice();
  v.oscs[0].wave = OscWave::Pulse;
  const test::Stereo out = render_voice(v, 256);
  EXPECT_EQ(out.left, out.right);
}

TEST(VoiceMixer, NoiseSampleFollowsLevelColourGainAndAmplitude) {
  Voice v = make_test_voice();
  v.oscs[0].on = false;
  VoiceNoise& nz = v.noises[1];
  nz.on = true;
  nz.kind = NoiseColor::Pink;
  nz.level = 0.6f;
  nz.initial_level = 64.0f;
  nz.env_level = 32.0f;  // plus envelope 1 (at 1) x 32
  nz.velocity = 64.0f;   // full velocity sensitivity at velocity 0.5: x 0.5
  nz.pan = 0.2f;
  nz.gen.state = 0x18065F82u;
  v.velocity = 0.5f;
  // Takes velocity out of the amplifier envelope, so that 0.5 acts only through the noise's own
  // sensitivity.
  v.amp.velocity_env = 0.0f;
  NoiseGenerator ref;
  ref.state = 0x18065F82u;
  const test::Stereo out = render_voice(v, 512);
  // 64 x 0.5 + 32 = 64, so alpha / 128 is 0.5 and the noise is scaled by 0.6 x 1.15 x 0.5 = 0.345
  // before the pans.
  const float alpha = 1.0f * (64.0f + 0.0f) * 0.5f + 1.0f * 32.0f;
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    // The reference must be drawn exactly once per sample, in step with the voice's generator, or
    // all later samples differ.
    const float sample = 0.6f * ref.next(NoiseColor::Pink) * 1.15f * alpha / 128.0f;
    const float l = static_cast<float>(static_cast<double>(sample) * std::sqrt(1.0f - 0.2f));
    const float r = static_cast<float>(static_cast<double>(sample) * std::sqrt(0.2f));
    ASSERT_FLOAT_EQ(out.left[i], l * std::sqrt(0.5f)) << i;
    ASSERT_FLOAT_EQ(out.right[i], r * std::sqrt(0.5f)) << i;
  }
  // noises[1] reports in meter 9; noises[0], which is off, has meter 8.
  EXPECT_GT(v.meters[9], 0.0f);
  EXPECT_EQ(v.meters[8], 0.0f);
}

// A centred voice without noise works out one channel and copies it; the same voice with a
// noise that is on but below its threshold takes both channels through the mixer, ring and
// drive. Both give the same bits, over a table of ring and drive settings.
TEST(VoiceMixer, OneChannelMixMatchesTwoChannelMix) {
  struct Case {
    float ring, drive;
  };
  const Case cases[] = {{0.0f, 0.0f}, {0.6f, 0.0f}, {0.0f, 0.8f}, {0.4f, 0.5f}, {0.001f, 0.0001f}};
  for (const Case& c : cases) {
    const auto build = [&c](Voice& v) {
      v = make_test_voice(220.0f);
      VoiceOsc& os = v.oscs[1];
      os.on = true;
      os.wave = OscWave::Triangle;
      os.level = v.oscs[0].level;
      os.env_level = v.oscs[0].env_level;
      // The second oscillator runs at 330 Hz against 220, so the mix is a sum of two differing
      // waves and the order of its additions shows in the bits.
      os.increment = v.oscs[0].increment * 1.5f;
      v.ring_amount = c.ring;
      v.drive = c.drive;
    };
    Voice one, two;
    build(one);
    build(two);
    two.noises[1].on = true;
    two.noises[1].level = 0.0004f;
    two.noises[1].initial_level = 128.0f;
    const test::Stereo a = render_voice(one, 700);
    const test::Stereo b = render_voice(two, 700);
    ASSERT_EQ(a.left.size(), b.left.size());
    for (std::size_t i = 0; i < a.left.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a.left[i]), std::bit_cast<std::uint32_t>(b.left[i])) << c.ring << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a.right[i]), std::bit_cast<std::uint32_t>(b.right[i])) << c.ring << " " << i;
    }
    // If this voice had lost the flag, both would have gone through the two-channel path and the
    // comparison would show nothing.
    EXPECT_TRUE(one.mono);
    EXPECT_EQ(one.meters[0], two.meters[0]);
  }
}

TEST(VoiceMixer, OscillatorLevelSensitivities) {
  struct Case {
    float velocity, vel_sens, pressure, polyat_sens;
    double ratio;  // against velocity 1, no pressure
  };
  const Case cases[] = {
      {0.5f, 64.0f, 0.0f, 0.0f, 0.5},   // 1 + 64/64 x (0.5 - 1)
      {0.5f, -64.0f, 0.0f, 0.0f, 1.5},  // negative sensitivity raises the level
      {1.0f, 0.0f, 0.5f, 64.0f, 1.5},   // 1 + 64/64 x 0.5
      {0.0f, 128.0f, 0.0f, 0.0f, 0.0},  // floored at 0
  };
  const auto level = [](const Case& c) {
    Voice v = make_test_voice();
    v.oscs[0].wave = OscWave::Pulse;
    v.oscs[0].env_level = 0.0f;
    // With the envelope part at 0 the base level is 64 of 128. That leaves room for the 1.5 cases,
    // which reach 96 and stay below full level.
    v.oscs[0].initial_level = 64.0f;
    v.oscs[0].velocity = c.vel_sens;
    v.oscs[0].polyat = c.polyat_sens;
    v.velocity = c.velocity;
    v.poly_pressure = c.pressure;
    return rms(render_voice(v, 2048).left);
  };
  const double base = level({1.0f, 0.0f, 0.0f, 0.0f, 1.0});
  ASSERT_GT(base, 0.0);
  // Ratios to the base leave only the sensitivity factor. In the last case it would be 1 + 128/64
  // x (0 - 1) = -1, and the floor turns that into silence instead of an inverted wave.
  for (const Case& c : cases) EXPECT_NEAR(level(c) / base, c.ratio, 1e-5) << c.velocity;
}

TEST(VoiceMixer, VoicePanMovesTheOutput) {
  Voice v = make_test_voice();
  // Voice pan runs from 0 to 1 with the middle at 0.5, so 1 is fully right and the left channel
  // must be exactly 0.
  v.pan = 1.0f;
  const test::Stereo out = render_voice(v, 1024);
  EXPECT_EQ(rms(out.left), 0.0);
  EXPECT_GT(rms(out.right), 0.1);
}

// ---- Robustness ---------------------------------------------------------------------------------

TEST(VoiceRobustness, OutOfRangeCodesAndValuesNeverReadOutOfBounds) {
  // Whatever lands in the record (codes past their tables, huge indexes, non-finite values),
  // the render clamps every index; run under the sanitizers this must stay clean.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The kinds fail in different ways: a NaN makes ordered comparisons false, so it can slip
  // through a clamp, while 1e30 is finite and passes an isfinite check yet does not fit an integer
  // index.
  for (const float bad : {nan, inf, -inf, 1e30f, -1e30f}) {
    Voice v = make_test_voice();
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      VoiceOsc& os = v.oscs[o];
      os.on = true;
      os.wave = static_cast<OscWave>(7 + o);
      os.env_source = static_cast<EnvSource>(9);
      os.fm_mode = static_cast<FmMode>(200);
      os.increment = bad;
      os.width = bad;
      os.feedback = bad;
      os.pan = bad;
      os.level = bad;
    }
    // A real wave code, so that the bad width and increment also reach the pulse code instead of
    // only what handles unknown codes.
    v.oscs[1].wave = OscWave::Pulse;
    v.oscs[2].wavetable = true;  // with no table at all
    for (VoiceNoise& nz : v.noises) {
      nz.on = true;
      nz.kind = static_cast<NoiseColor>(99);
      nz.level = 0.5f;
      nz.pan = bad;
      nz.initial_level = bad;
    }
    v.lfo_dest[0] = static_cast<LfoDest>(42);
    v.lfo_amount[0] = 1.0f;
    v.dfilter.bypass = false;
    v.dfilter.kind = 250;
    v.dfilter.cutoff = bad;
    v.afilter.bypass = false;
    v.afilter.model = 77;
    v.afilter.cutoff = bad;
    v.layout.order = {9, 10, 11, 12, 13, 14, 15, 200};
    v.routes.count = kMaxModRoutes;
    for (std::size_t r = 0; r < kMaxModRoutes; ++r) {
      v.routes.routes[r] = ModRoute{static_cast<ModDest>(r * 7), ~std::uint64_t{0} - r,
                                    static_cast<ModSource>(r % 30), 255, ~std::uint64_t{0}, bad};
    }
    v.ring_amount = 1.0f;
    v.ring_note = bad;
    v.drive = 1.0f;
    v.wave_pos_base = bad;
    // Called after the bad cutoffs are written, so smoothing too starts from them.
    v.settle_smoothing();
    const test::Stereo out = render_voice(v, 1024);
    // And what it renders stays usable: every sample finite, every meter a finite level, none
    // negative (a NaN meter passed the old check).
    ASSERT_EQ(out.left.size(), 1024u);
    ASSERT_EQ(out.right.size(), 1024u);
    // Counted rather than asserted per sample, so a bad value gives one failure with the total
    // instead of stopping the test at the first sample.
    std::size_t non_finite = 0;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      if (!std::isfinite(out.left[i]) || !std::isfinite(out.right[i])) ++non_finite;
    }
    EXPECT_EQ(non_finite, 0u) << bad;
    for (float m : v.meters) EXPECT_TRUE(std::isfinite(m) && m >= 0.0f) << m;
  }
}

// ---- Real time ---------------------------------------------------------------------------------

Voice make_busy_voice() {
  // Turns on the oscillators, noises, filters, ring, drive, an LFO and the mod routes together, so
  // that a render passes through as many stages as one voice can combine here.
  Voice v = make_test_voice(220.0f);
  const OscWave waves[] = {OscWave::Saw, OscWave::Pulse, OscWave::Triangle, OscWave::Sine};
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    VoiceOsc& os = v.oscs[o];
    os.on = true;
    os.wave = waves[o % 4];
    os.level = 0.5f;
    os.env_level = 100.0f;
    os.env_source = o % 2 ? EnvSource::Self : EnvSource::Env2;
    os.increment = (110.0f + 37.0f * static_cast<float>(o)) / kTestRate;
    os.fm_mode = static_cast<FmMode>(o % 8);
    // Unequal pans make the channels differ, which keeps this voice off the one-channel shortcut.
    os.pan = o % 3 ? 0.4f : -0.3f;
    os.env.attack = 0.01f;
    // start comes after the attack time is set, so the envelope begins with that time.
    os.env.start(1.0f, kTestRate);
  }
  for (VoiceNoise& nz : v.noises) {
    nz.on = true;
    nz.level = 0.3f;
    nz.initial_level = 64.0f;
    nz.kind = NoiseColor::Pink;
    nz.gen.state = 12345u;
  }
  v.layout = build_fm_layout(20);
  v.fm_depth = 0.3f;
  v.dfilter.bypass = false;
  v.afilter.bypass = false;
  v.dfilter.cutoff = 80.0f;
  v.afilter.cutoff = 90.0f;
  v.ring_amount = 0.3f;
  v.drive = 0.5f;
  v.lfos[0].rate = 3.0f;
  v.lfos[0].start(0.0f, kTestRate);
  v.lfo_dest[0] = LfoDest::Pan;
  v.lfo_amount[0] = 0.3f;
  const char* const sources[] = {"lfo1", "env2", "velocity", "cc74", "oscenv3", "lfo2+"};
  const char* const dests[] = {"cutoff", "aCutoff", "osc2Width", "pitch", "lfo3Rate", "lfo1Depth"};
  for (std::size_t r = 0; r < 6; ++r) {
    // The result is dereferenced unchecked, so both names must be ones make_mod_route knows. Slot
    // 0 is left as make_test_voice made it, which is why the count below is 7 for six new routes.
    v.routes.routes[1 + r] = *make_mod_route(sources[r], dests[r], 0.2f);
  }
  v.routes.count = 7;
  v.settle_smoothing();
  return v;
}

TEST(VoiceRealTime, SteadyRenderAllocatesNothing) {
  Voice v = make_busy_voice();
  std::vector<float> l(512), r(512);
  // One block before counting starts, so that work done only on the first render is not held
  // against the steady state.
  v.render(l.data(), r.data(), l.size(), 1.0f);
  v.set_smoothing_targets(60.0f, 20.0f, 70.0f, 10.0f, 100.0f, 0.5f);
  {
    test::AllocationScope scope;
    // The patch level changes between 0.9 and 1 from block to block, so the smoothing has work
    // inside the counted stretch.
    for (int b = 0; b < 50; ++b) v.render(l.data(), r.data(), l.size(), b % 2 ? 1.0f : 0.9f);
    EXPECT_EQ(scope.count(), 0u);
  }
  for (float x : l) ASSERT_TRUE(std::isfinite(x));
  EXPECT_FALSE(v.mono);
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

// A voice set up for the pairing cases: `kind` 0 mono, 1 stereo through the analog ladder,
// 2 stereo and fading out inside the block, 3 without a usable rate.
Voice pairing_voice(int kind, float hz) {
  Voice v = test::make_test_voice(hz);
  v.dfilter.bypass = false;
  v.afilter.bypass = false;
  v.afilter.cutoff = 70.0f;
  v.afilter.reso = 60.0f;
  v.settle_smoothing();
  // Kinds 2 and 3 are panned as well. The pan makes the channels differ, so the first block
  // rendered at a usable rate clears the mono flag.
  if (kind >= 1) v.oscs[0].pan = -0.5f;
  // From a gain of 1 this fade lasts about 250 samples. With the lengths used below, 193 samples
  // pass in three blocks, so it ends some 57 samples into the fourth.
  if (kind == 2) v.fade_step = 0.004f;
  if (kind == 3) v.sample_rate = 0.0f;
  return v;
}

TEST(VoicePairs, RenderingTwoAtOnceGivesWhatTheyGiveOneAfterTheOther) {
  // The voices are kept across the lengths, so each block starts from the state the last one left.
  // The list has an empty block, a single sample, and 64 beside 65; the blocks after the fourth
  // meet a fade that is already over.
  const std::size_t lengths[] = {128, 1, 64, 65, 300, 0, 37};
  for (int ka = 0; ka < 4; ++ka) {
    for (int kb = 0; kb < 4; ++kb) {
      Voice a1 = pairing_voice(ka, 220.0f);
      Voice b1 = pairing_voice(kb, 330.0f);
      Voice a2 = pairing_voice(ka, 220.0f);
      Voice b2 = pairing_voice(kb, 330.0f);
      for (const std::size_t n : lengths) {
        // Starting values other than 0 show that both ways treat what is already in the buffers
        // alike, and the opposite signs would reveal swapped channels.
        std::vector<float> l1(n, 0.25f), r1(n, -0.25f), l2(n, 0.25f), r2(n, -0.25f);
        a1.render(l1.data(), r1.data(), n, 1.0f);
        b1.render(l1.data(), r1.data(), n, 1.0f);
        // Must give the bits of a first, then b. Float addition depends on its order, so combining
        // the two voices before they reach the buffer could change the last bit.
        Voice::render_two(a2, b2, l2.data(), r2.data(), n, 1.0f);
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(l1[i]), std::bit_cast<std::uint32_t>(l2[i]))
              << ka << "/" << kb << " n " << n << " at " << i;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(r1[i]), std::bit_cast<std::uint32_t>(r2[i]))
              << ka << "/" << kb << " n " << n << " at " << i;
        }
        // Compared after the empty block too, where there are no samples to check but the meters
        // still decay.
        EXPECT_EQ(a1.meters, a2.meters);
        EXPECT_EQ(b1.meters, b2.meters);
        EXPECT_EQ(a1.samples, a2.samples);
        EXPECT_EQ(b1.mono, b2.mono);
      }
    }
  }
}

}  // namespace
}  // namespace moravox
