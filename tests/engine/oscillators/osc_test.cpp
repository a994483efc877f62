// Oscillators and noises of the voice: noise colours, table levels, feedback, wavetable
// position, the super wave and the six-operator source, and the sources in a voice.
#include "oscillators/osc.hpp"

#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "oscillators/osc_source.hpp"
#include "voice/voice.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::kTestRate;
using test::make_test_voice;
using test::render_voice;

// ---- Noise -----------------------------------------------------------------------------------

// Welch power spectrum (Hann, 4096 points, no overlap) of `segments` x 4096 samples.
std::vector<double> noise_psd(NoiseColor color, int segments) {
  constexpr std::size_t kN = 4096;
  NoiseGenerator gen;
  // The fixed seed makes each run analyse the same samples, so the fitted slopes never change from
  // run to run.
  gen.state = 0xBA5FD551u;
  for (int i = 0; i < 4096; ++i) gen.next(color);  // past the colour filters' start
  // The input is real, so bins 0 to 2048 (0 Hz up to half the sample rate) hold the whole
  // spectrum; the upper half would only mirror them.
  std::vector<double> psd(kN / 2 + 1, 0.0);
  std::vector<std::complex<double>> a(kN);
  for (int s = 0; s < segments; ++s) {
    for (std::size_t i = 0; i < kN; ++i) {
      // The window divides by kN and not kN - 1, so it is periodic over the segment. Without it,
      // leakage from the strong end of a steep spectrum would fill the weak end and flatten the
      // slope.
      const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kN);
      a[i] = w * static_cast<double>(gen.next(color));
    }
    test::fft_double(a);
    // The sum is not divided by the number of segments or by the window's power: a constant factor
    // shifts the whole curve in dB and leaves its slope alone.
    for (std::size_t k = 0; k < psd.size(); ++k) psd[k] += std::norm(a[k]);
  }
  return psd;
}

// Least-squares slope of the spectrum in dB per octave between lo and hi Hz.
double slope_db_per_octave(const std::vector<double>& psd, double lo, double hi) {
  // The bin width assumes the 4096 points of noise_psd; change both together.
  const double bin = kTestRate / 4096.0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  // Starting at 1 leaves out the bin at 0 Hz, whose logarithm is not finite.
  for (std::size_t k = 1; k < psd.size(); ++k) {
    const double f = static_cast<double>(k) * bin;
    // Every bin in the band counts the same, and an octave holds twice the bins of the one below,
    // so the upper octaves weigh most in the fit.
    if (f < lo || f > hi) continue;
    const double x = std::log2(f);
    const double y = 10.0 * std::log10(psd[k]);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    ++n;
  }
  // The band must hold at least two bins, or the denominator is zero.
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(Noise, ColoursHaveTheirSlopes) {
  struct Case {
    NoiseColor color;
    double lo, hi;  // band of the fit (Hz)
    double slope;   // dB per octave
    double tolerance;
  };
  // Blue is the first difference of white noise and violet the second, so their power rises
  // by about 6 and 12 dB per octave well below the Nyquist frequency.
  const Case cases[] = {
      {NoiseColor::White, 100, 12000, 0.0, 0.3},
      {NoiseColor::Pink, 100, 12000, -3.0, 0.5},
      {NoiseColor::Brown, 200, 4000, -6.0, 0.7},
      {NoiseColor::Blue, 100, 3000, 6.0, 0.5},
      {NoiseColor::Violet, 100, 3000, 12.0, 0.7},
  };
  for (const Case& c : cases) {
    // 96 segments are 393216 samples; summing their spectra smooths the random scatter of single
    // bins enough for the tolerances above.
    const std::vector<double> psd = noise_psd(c.color, 96);
    EXPECT_NEAR(slope_db_per_octave(psd, c.lo, c.hi), c.slope, c.tolerance)
        << static_cast<int>(c.color);
  }
}

TEST(Noise, ColoursStayInRangeAndRepeat) {
  for (int color = 0; color < 8; ++color) {
    NoiseGenerator a, b;
    // Both generators start from the same state, so any difference below means that the output
    // depends on something besides state and colour.
    a.state = b.state = 0x18065F82u;
    float peak = 0.0f;
    for (int i = 0; i < 200000; ++i) {
      const float x = a.next(static_cast<NoiseColor>(color));
      ASSERT_EQ(x, b.next(static_cast<NoiseColor>(color)));
      peak = std::max(peak, std::fabs(x));
    }
    // Pink, blue and violet are filtered sums that may pass 1 now and then; the others are
    // held to -1..1 by construction.
    const bool unbounded = color == 1 || color == 4 || color == 5;
    EXPECT_LE(peak, unbounded ? 2.5f : 1.0f) << color;
    // The lower bound catches a colour that is silent or far too quiet, which the upper bound
    // alone would let through.
    EXPECT_GT(peak, 0.1f) << color;
  }
}

TEST(Noise, VelvetIsMostlyZeroAndCrackleJumpsAndDecays) {
  NoiseGenerator velvet;
  velvet.state = 0xBA5FD551u;
  int zeros = 0;
  constexpr int kSamples = 400000;
  for (int i = 0; i < kSamples; ++i) zeros += velvet.next(NoiseColor::Velvet) == 0.0f ? 1 : 0;
  // More than 240000 of the 400000 samples must be exactly zero.
  EXPECT_GT(zeros, kSamples * 6 / 10);

  NoiseGenerator crackle;
  crackle.state = 0xBA5FD551u;
  std::vector<float> x(400000);
  for (float& s : x) s = crackle.next(NoiseColor::Crackle);
  int jumps = 0;
  // The bounds leave out the first and last sample, so x[i - 1] and x[i + 1] both exist.
  for (std::size_t i = 1; i + 1 < x.size(); ++i) {
    // A jump is a nonzero sample right after an exact zero, so this finds jumps only if the
    // decaying level ends at true zero. A new jump during a decay is not counted.
    if (x[i - 1] == 0.0f && x[i] != 0.0f) {
      ++jumps;
      EXPECT_FLOAT_EQ(std::fabs(x[i]), 0.9f);
      // The level decays by 0.82 per sample (the sign follows each new draw).
      if (std::fabs(x[i + 1]) > 0.0f && std::fabs(x[i + 1]) < 0.9f) {
        // 0.9 x 0.82 = 0.738. The condition above passes over a following sample that is already
        // silent or is itself a fresh jump at 0.9.
        EXPECT_FLOAT_EQ(std::fabs(x[i + 1]), 0.9f * 0.82f);
      }
    }
  }
  EXPECT_GT(jumps, 50);
  // 0.82 per sample falls below 0.001 within 35 samples: long runs of silence between jumps.
  int zero_runs = 0;
  // This counts single zero samples, not runs; more than 360000 of the 400000 are needed.
  for (float s : x) zero_runs += s == 0.0f ? 1 : 0;
  EXPECT_GT(zero_runs, static_cast<int>(x.size()) * 9 / 10);
}

TEST(Noise, GainsOfTheColours) {
  // The gains stand in the order of the enumerators' numeric values, so reordering NoiseColor
  // means reordering this list. The comparison is exact.
  const float gains[] = {0.7f, 1.15f, 0.97f, 0.62f, 0.7f, 0.63f, 2.0f, 3.0f};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(noise_color_gain(static_cast<NoiseColor>(c)), gains[c]);
}

// ---- Table levels ------------------------------------------------------------------------------

TEST(OscTables, LevelBetweenTwoTopsIsTheHigherAndSmallMovesKeepIt) {
  const SharedMipTablesHandle tables = get_shared_mip_tables(kTestRate);
  const MipTable& saw = tables->saw;
  // An assertion and not an expectation, because levels 2 and 3 are indexed below and level 4 is
  // expected at the end.
  ASSERT_GT(saw.levels.size(), 4u);
  // Midway between the two tops, f is too high for level 2 and fits level 3. It is in cycles per
  // sample, hence the factor kTestRate where the voice is given it in Hz.
  const float f = 0.5f * (saw.levels[2].top + saw.levels[3].top);
  std::uint64_t level = 0;
  float cached = 0.0f;
  const auto choose = [&](float x) { return mip_level_choice(saw, x); };
  EXPECT_EQ(cached_table_level(level, cached, f, choose), 3u);
  // A glide of less than 1 % keeps the level, even past the band's top.
  const float past = saw.levels[3].top * 1.001f;
  // The cached frequency is 0.995 of the top and the new one 1.001 of it: a move of about 0.6 %,
  // so level 3 stays. The later 1.02 factor makes it about 2.6 %, which forces a new choice.
  std::uint64_t l2 = 3;
  float c2 = saw.levels[3].top * 0.995f;
  EXPECT_EQ(cached_table_level(l2, c2, past, choose), 3u);
  // A kept level must also keep its cached frequency. If that followed each small move, a slow
  // glide would never add up to 1 % and the level would never change.
  EXPECT_EQ(c2, saw.levels[3].top * 0.995f);
  // 1 % or more chooses again.
  EXPECT_EQ(cached_table_level(l2, c2, past * 1.02f, choose), 4u);

  // In the voice.
  Voice v = make_test_voice(f * kTestRate);
  render_voice(v, 4);
  EXPECT_EQ(v.oscs[0].table_level, 3u);
}

// ---- Feedback -------------------------------------------------------------------------------------

TEST(OscFeedback, SineFeedbackFollowsTheStoredSampleInvertedOrNot) {
  for (const bool invert : {false, true}) {
    Voice v = make_test_voice(220.0f);
    v.oscs[0].wave = OscWave::Sine;
    v.oscs[0].feedback = 1.0f;
    v.oscs[0].invert = invert;
    const float inc = 220.0f / kTestRate;
    float phase = 0.0f;
    float prev = 0.0f;
    for (int i = 0; i < 500; ++i) {
      // With full feedback the argument runs from about -1 to 2, so the lookup has to wrap phases
      // outside 0 to 1.
      float s = sine_lookup(phase + 1.0f * prev);
      // The inversion comes before the sample is stored, so an inverted oscillator feeds back its
      // inverted output. Swapping these two lines would predict another waveform.
      if (invert) s = -s;
      prev = s;
      // Rendering one sample at a time lets prev_out be compared after every step.
      render_voice(v, 1, 1);
      ASSERT_EQ(v.oscs[0].prev_out, s) << invert << " " << i;
      // The phase moves on after the read, so the first sample is taken at phase 0.
      phase += inc;
      if (phase >= 1.0f) phase -= 1.0f;
    }
  }
}

TEST(OscFeedback, FullFeedbackTurnsASineSawLike) {
  const auto second_harmonic = [](float feedback) {
    Voice v = make_test_voice(375.0f);  // exactly 128 samples per cycle
    v.oscs[0].wave = OscWave::Sine;
    v.oscs[0].feedback = feedback;
    // The first 1024 samples are left out of the spectrum so that the feedback has settled. The
    // remaining 8192 hold exactly 64 cycles, which puts the harmonics on whole bins.
    const test::Stereo out = render_voice(v, 8192 + 1024);
    const std::vector<double> p = test::power_spectrum(out.left, 1024, 8192);
    // Bins 64 and 128: the fundamental and the second harmonic.
    return test::to_db(p[128] / p[64]);
  };
  EXPECT_LT(second_harmonic(0.0f), -80.0);
  // An ideal saw has its second harmonic at half the fundamental, about -6 dB; the limit of -15 dB
  // asks only for a saw-like spectrum.
  EXPECT_GT(second_harmonic(1.0f), -15.0);
}

// ---- Wavetables -------------------------------------------------------------------------------------

// Frame k is a sine of amplitude (k + 1) / frames; read at phase 0.25 it gives that amplitude.
WavetableMipsHandle ramp_wavetable(std::uint32_t frames) {
  Wavetable w;
  w.frame_length = 256;
  w.frame_count = frames;
  w.samples.resize(static_cast<std::size_t>(frames) * 256);
  for (std::uint32_t k = 0; k < frames; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      // Frames lie one after another, 256 samples each. The 1.0 makes the division floating point:
      // four frames give amplitudes 0.25, 0.5, 0.75 and 1.
      w.samples[k * 256 + i] = static_cast<float>((k + 1.0) / frames * std::sin(2.0 * kPi * i / 256.0));
    }
  }
  return std::make_shared<const WavetableMips>(build_wavetable_mips(w));
}

float wavetable_sample(const WavetableMipsHandle& mips, float scan) {
  Voice v = make_test_voice();
  VoiceOsc& o = v.oscs[0];
  o.wavetable = true;
  o.wavetable_mips = mips;
  // With no increment the phase rests at 0.25, the sine's peak, so the sample depends on the frame
  // position alone.
  o.increment = 0.0f;
  o.phase = 0.25f;
  // The constant route shifts the base position 127.5 by scan. Zero adds no route at all, which
  // tests the position without modulation.
  if (scan != 0.0f) v.routes.routes[v.routes.count++] = *make_mod_route("constant", "scan", scan);
  render_voice(v, 1, 1);
  return o.prev_out;
}

TEST(OscWavetable, PositionCrossfadesAndClampsFrames) {
  const WavetableMipsHandle four = ramp_wavetable(4);
  // Base 127.5 is past the last of four frames: the last frame.
  EXPECT_NEAR(wavetable_sample(four, 0.0f), 1.0f, 2e-3f);
  // Position 2.5 (scan -125) mixes frames 2 and 3 half and half; below 0 reads frame 0.
  EXPECT_NEAR(wavetable_sample(four, -125.0f), 0.5f * (0.75f + 1.0f), 2e-3f);
  // Position 0.5 lies halfway between frames 0 and 1: 0.5 x (0.25 + 0.5) = 0.375.
  EXPECT_NEAR(wavetable_sample(four, -127.0f), 0.5f * (0.25f + 0.5f), 2e-3f);
  EXPECT_NEAR(wavetable_sample(four, -500.0f), 0.25f, 2e-3f);

  const WavetableMipsHandle full = ramp_wavetable(256);
  // With 256 frames, 127.5 is inside the table and mixes frames 127 and 128, of amplitudes 128/256
  // and 129/256. The 100 frames below end at index 99, so the last one is read.
  EXPECT_NEAR(wavetable_sample(full, 0.0f), 0.5f * (128.0f + 129.0f) / 256.0f, 2e-3f);
  const WavetableMipsHandle small = ramp_wavetable(100);
  EXPECT_NEAR(wavetable_sample(small, 0.0f), 1.0f, 2e-3f);
}

TEST(OscWavetable, EmptyWavetableIsSilent) {
  // A default-made set has no frames, so the oscillator must give exact silence without reading
  // one.
  const auto empty = std::make_shared<const WavetableMips>();
  EXPECT_EQ(wavetable_sample(empty, 0.0f), 0.0f);
}

// ---- Super wave ---------------------------------------------------------------------------------------

TEST(SuperWave, DetuneCurveAndMixGains) {
  // The curve does not start at zero: a small spread remains even with no detune.
  EXPECT_FLOAT_EQ(super_detune_spread(0.0f), 0.0030115596f);
  float previous = 0.0f;
  for (int i = 1; i <= 10; ++i) {
    const float d = super_detune_spread(0.1f * static_cast<float>(i));
    EXPECT_GE(d, previous);
    EXPECT_LE(d, 1.0f);
    previous = d;
  }
  EXPECT_GT(super_detune_spread(1.0f), 0.9f);
  const SuperGains zero = super_mix_gains(0.0f);
  EXPECT_FLOAT_EQ(zero.centre, 0.99785f);
  EXPECT_FLOAT_EQ(zero.side, 0.044372f);
  const SuperGains one = super_mix_gains(1.0f);
  // At full mix the centre falls to 0.44421 while each side rises to 0.590832, so the sides
  // outweigh the centre.
  EXPECT_FLOAT_EQ(one.centre, 0.99785f - 0.55366f);
  EXPECT_FLOAT_EQ(one.side, -0.73764f + 1.2841f + 0.044372f);
}

SuperSourceState make_super(const SharedMipTablesHandle& tables, std::uint8_t wave, float detune,
                            float mix) {
  SuperSourceState s;
  s.tables = tables;
  s.wave = wave;
  s.detune = detune;
  s.mix = mix;
  s.sample_rate = kTestRate;
  return s;
}

TEST(SuperWave, PhasesSpreadByTheDetuneRatios) {
  const SharedMipTablesHandle tables = get_shared_mip_tables(kTestRate);
  SuperSourceState s = make_super(tables, 2, 1.0f, 0.5f);
  const float f = 0.01f;
  const float d = super_detune_spread(1.0f);
  render_super(s, f, d, super_voice_gains(0.5f), 127.5f);
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
    // The phases start at zero, so after one sample each equals its own increment, f scaled by
    // that voice's detune ratio.
    EXPECT_FLOAT_EQ(s.phases[j], f * (1.0f + d * kSuperDetuneRatios[j])) << j;
  }
  // The high-pass and level follow the frequency, 20 Hz at the bottom.
  EXPECT_FLOAT_EQ(s.tuned_frequency, f);
  // At 5 Hz the high-pass coefficient is held at its 20 Hz value, while the table level still
  // follows the true 5 Hz.
  SuperSourceState low = make_super(tables, 2, 0.0f, 0.5f);
  render_super(low, 5.0f / kTestRate, 0.0f, super_voice_gains(0.5f), 127.5f);
  EXPECT_FLOAT_EQ(low.hp_coefficient, super_highpass_coefficient(20.0f, kTestRate));
  EXPECT_EQ(low.level, mip_level_for_increment(tables->saw, 5.0f / kTestRate));
}

TEST(SuperWave, DetuneRouteAddsToTheDetuneHeldToOne) {
  const SharedMipTablesHandle tables = get_shared_mip_tables(kTestRate);
  for (const bool routed : {false, true}) {
    Voice v = make_test_voice();
    v.oscs[0].on = false;
    VoiceOsc& o = v.oscs[3];
    o.on = true;
    o.env_level = 128.0f;
    o.increment = 0.01f;
    OscSourceTemplate t;
    t.kind = static_cast<std::uint8_t>(OscSource::Super);
    t.super_settings.detune = 0.0f;
    start_osc_source(o.source, t, OscWaveSelection{nullptr, 2}, tables, 480.0f, kTestRate);
    // Route names count oscillators from 1, so osc4Detune reaches oscs[3]. The amount 5 is far
    // past the range and must act as a detune of 1.
    if (routed) v.routes.routes[v.routes.count++] = *make_mod_route("constant", "osc4Detune", 5.0f);
    render_voice(v, 1, 1);
    const float d = super_detune_spread(routed ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(o.source.super_source.phases[6], 0.01f * (1.0f + d * kSuperDetuneRatios[6]))
        << routed;
  }
}

TEST(SuperWave, CentreAloneAtMixZeroIsNearlyThePlainWave) {
  // Mix 0: the centre voice at 0.55 x 0.99785 x sqrt(0.5) on each side, sides at 0.044.
  const SharedMipTablesHandle tables = get_shared_mip_tables(kTestRate);
  SuperSourceState s = make_super(tables, 0, 0.0f, 0.0f);
  // The wave reads 1 at phase 0.25 and 0 at phase 0, so only the centre voice, index 0, adds to
  // the sum: about 0.388 on each side.
  s.phases = {0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  s.hp_coefficient = 1.0f;  // no filtering, to see the sum itself
  // Set to the very frequency rendered below, so the coefficient 1 is kept and not computed again
  // from the frequency.
  s.tuned_frequency = 1e-9f;
  const StereoSample out = render_super(s, 1e-9f, 0.0f, super_voice_gains(0.0f), 127.5f);
  EXPECT_NEAR(out.left, 0.55f * 0.99785f * std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(out.right, out.left, 1e-6f);
}

// ---- Six-operator FM ---------------------------------------------------------------------------------

SixOpSourceState make_six_op(std::uint32_t algorithm, float feedback) {
  OscSourceState slot;
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(OscSource::SixOp);
  t.six_op.algorithm = algorithm;
  t.six_op.feedback = feedback;
  for (SixOpOperatorTemplate& op : t.six_op.operators) {
    op.ratio = 1.0f;
    op.level = 1.0f;
    op.attack = 0.0f;
    op.decay = 0.0f;
    op.sustain = 1.0f;
    op.release = 0.1f;
  }
  start_osc_source(slot, t, OscWaveSelection{}, nullptr, 440.0f, kTestRate);
  // The state is returned as a copy, because slot and the source it holds end with this function.
  return *slot.six_op;
}

TEST(SixOp, SixCarriersSumTheirSines) {
  SixOpSourceState s = make_six_op(31, 0.0f);
  SixOpEnvelopes envs;
  // The envelopes live outside the source state and must be restarted from its operator settings
  // before the first render.
  restart_six_op_envelopes(s, envs, kTestRate);
  const float f = 100.0f;
  float phase = 0.0f;
  for (int i = 0; i < 200; ++i) {
    const float x = render_six_op(s, envs, f, false);
    // Unlike the sine oscillator above, this source advances before it reads, so the expected
    // phase moves on before the comparison and the first sample is one increment in.
    phase += 1.0f * 1.0f * f / kTestRate;
    if (phase >= 1.0f) phase -= std::floor(phase);
    if (i > 20) {  // the 0.1 ms attack and decay have passed: envelope value 1
      // Six equal sines at 0.5 sum to three times the sine, which is then held to -2..2: a sine
      // value of 0.5 gives 1.5, and 0.8 gives 2 instead of 2.4.
      EXPECT_NEAR(x, std::clamp(6.0f * 0.5f * sine_lookup(phase), -2.0f, 2.0f), 1e-5f) << i;
    }
  }
  EXPECT_TRUE(s.key_held);
}

TEST(SixOp, ModulationAndFeedbackChangeTheTone) {
  const auto render = [](std::uint32_t algorithm, float feedback) {
    SixOpSourceState s = make_six_op(algorithm, feedback);
    SixOpEnvelopes envs;
    restart_six_op_envelopes(s, envs, kTestRate);
    std::vector<float> x(2000);
    for (float& v : x) v = render_six_op(s, envs, 220.0f, false);
    return x;
  };
  const std::vector<float> plain = render(31, 0.0f);
  const std::vector<float> fb = render(31, 1.0f);
  const std::vector<float> fm = render(0, 0.0f);
  // Each comparison changes one thing from the plain render, first the feedback and then the
  // algorithm; a single differing sample is enough.
  EXPECT_NE(plain, fb);
  EXPECT_NE(plain, fm);
  for (float v : fm) ASSERT_LE(std::fabs(v), 2.0f);
}

TEST(SixOp, ReleaseLetsTheOperatorsDecay) {
  SixOpSourceState s = make_six_op(31, 0.0f);
  SixOpEnvelopes envs;
  restart_six_op_envelopes(s, envs, kTestRate);
  for (int i = 0; i < 100; ++i) render_six_op(s, envs, 220.0f, false);
  for (Envelope& e : envs) e.release_note();
  s.key_held = false;
  float last = 0.0f;
  // The release time of 0.1 s is about 4800 samples, so 10000 leave ample room. The result must be
  // exactly zero: the envelopes have to finish, not just come close.
  for (int i = 0; i < 10000; ++i) last = render_six_op(s, envs, 220.0f, true);
  EXPECT_EQ(last, 0.0f);
  EXPECT_FALSE(s.key_held);
}

// ---- Every source in a voice -----------------------------------------------------------------------

TEST(OscSources, EverySourceKindSoundsInAVoice) {
  struct Case {
    OscSource kind;
    std::size_t slot;
  };
  const Case cases[] = {{OscSource::Super, 3}, {OscSource::Pluck, 6}, {OscSource::SixOp, 7}};
  const SharedMipTablesHandle tables = get_shared_mip_tables(kTestRate);
  for (const Case& c : cases) {
    auto v = std::make_unique<Voice>(make_test_voice());
    v->oscs[0].on = false;
    VoiceOsc& o = v->oscs[c.slot];
    o.on = true;
    o.level = 1.0f;
    o.env_level = 128.0f;
    o.increment = 220.0f / kTestRate;
    // The string needs its delay lines reserved for the highest rate. The source is replaced
    // before start_osc_source, as doing it afterwards would throw away the started note.
    if (c.kind == OscSource::Pluck) o.source = OscSourceState(kPluckMaxSampleRate);
    OscSourceTemplate t;
    t.kind = static_cast<std::uint8_t>(c.kind);
    start_osc_source(o.source, t, OscWaveSelection{nullptr, 2}, tables, 220.0f, kTestRate);
    if (c.kind == OscSource::Super) {
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
        // Spread phases keep the seven voices from starting in step; the largest, 0.13 x 6 = 0.78,
        // is still below 1.
        o.source.super_source.phases[j] = 0.13f * static_cast<float>(j);
      }
    }
    if (c.kind == OscSource::SixOp) restart_six_op_envelopes(*o.source.six_op, *o.op_envs, kTestRate);
    std::vector<float> l(512, 0.0f), r(512, 0.0f);
    // The first block is rendered outside the allocation count, so the check covers the 20 blocks
    // of a running voice and not its first one.
    v->render(l.data(), r.data(), l.size(), 1.0f);
    double energy = 0.0;
    {
      test::AllocationScope scope;
      for (int b = 0; b < 20; ++b) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        v->render(l.data(), r.data(), l.size(), 1.0f);
        for (float x : l) energy += static_cast<double>(x) * x;
      }
      EXPECT_EQ(scope.count(), 0u) << static_cast<int>(c.kind);
    }
    EXPECT_GT(energy, 1e-3) << static_cast<int>(c.kind);
    EXPECT_GT(v->meters[c.slot], 0.0f) << static_cast<int>(c.kind);
    for (float x : l) ASSERT_TRUE(std::isfinite(x));
    // The super wave spreads across the channels; the others are centred.
    EXPECT_EQ(c.kind == OscSource::Super, !v->mono) << static_cast<int>(c.kind);
  }
}

TEST(OscSources, ZoneBankPanLawInTheMixer) {
  // A looped 480 Hz sine zone; the mixer pans the bank's pair by sqrt 2 sin/cos((q + 1) pi/4).
  auto preset = std::make_shared<SoundFontPreset>();
  constexpr std::size_t kLen = 4000;
  std::vector<std::int16_t> samples(kLen);
  for (std::size_t i = 0; i < kLen; ++i) {
    // One cycle is 100 samples, so at 48000 Hz the zone sounds at 480 Hz and its 4000 samples hold
    // 40 whole cycles.
    samples[i] = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(kTwoPi * (i % 100) / 100.0)));
  }
  preset->shared_samples = {make_sample_data(std::move(samples))};
  SoundFontZone z;
  z.sample_start = 0;
  z.sample_end = kLen;
  // The loop covers 2000 samples, exactly 20 cycles, so its end joins its start without a step.
  z.loop_start = kLen / 2;
  z.loop_end = kLen;
  z.generators[sf2gen::kSampleModes] = 1;
  z.sample_rate = 48000;
  preset->zones.push_back(z);
  const SharedMipTablesHandle tables = get_shared_mip_tables(kTestRate);
  const auto channels = [&](float q) {
    auto v = std::make_unique<Voice>(make_test_voice());
    VoiceOsc& o = v->oscs[0];
    o.pan = q;
    OscSourceTemplate t;
    t.kind = static_cast<std::uint8_t>(OscSource::SampleZone);
    t.preset = preset;
    start_osc_source(o.source, t, OscWaveSelection{}, tables, 440.0f, kTestRate);
    // The zones get their own start with key and velocity, after start_osc_source has set up the
    // bank they belong to.
    o.source.zones.start(69.0f, 0.8f);
    const test::Stereo out = render_voice(*v, 9600);
    double l = 0.0, r = 0.0;
    // Only the second half is measured, past the note's start. The square roots below turn energy
    // into level, so the ratios compare directly with the pan gains.
    for (std::size_t i = 4800; i < out.left.size(); ++i) {
      l += static_cast<double>(out.left[i]) * out.left[i];
      r += static_cast<double>(out.right[i]) * out.right[i];
    }
    return std::pair{std::sqrt(l), std::sqrt(r)};
  };
  const auto [cl, cr] = channels(0.0f);
  EXPECT_GT(cl, 0.0);
  EXPECT_NEAR(cr / cl, 1.0, 1e-6);
  const auto [ql, qr] = channels(0.5f);
  // For q = 0.5 the angle is 1.5 x pi/4 = 0.375 pi, so right over left is its tangent, about
  // 2.414. At the centre both gains are 1, so the left falls to about 0.541 of its centre level.
  EXPECT_NEAR(qr / ql, std::tan(0.375 * kPi), 1e-4);
  EXPECT_NEAR(ql / cl, std::sqrt(2.0) * std::cos(0.375 * kPi), 1e-4);
  const auto [hl, hr] = channels(1.0f);  // fully right
  // At q = 1 the angle is pi/2, whose cosine is zero up to rounding, hence a small limit instead
  // of an exact zero.
  EXPECT_LT(hl / hr, 1e-6);
}

}  // namespace
}  // namespace moravox
