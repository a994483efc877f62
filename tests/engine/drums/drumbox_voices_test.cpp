#include "drums/drumbox.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

constexpr double kFs = 48000.0;

// ---- helpers ----------------------------------------------------------------------------

struct Stereo {
  std::vector<float> left, right;
};

// Renders `frames` samples in chunks of `chunk` (the sequencer never passes more than 128).
Stereo render(DrumBox& box, std::size_t frames, std::size_t chunk = 128) {
  Stereo out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  for (std::size_t pos = 0; pos < frames; pos += chunk) {
    const std::size_t c = std::min(chunk, frames - pos);
    box.render(std::span<float>(out.left).subspan(pos, c), std::span<float>(out.right).subspan(pos, c));
  }
  return out;
}

// The mix value behind an output sample at volume 1 (inverts the soft clip).
[[maybe_unused]] double mix_of(float y) { return std::atanh(static_cast<double>(y) * std::tanh(0.15)) / 0.15; }

double rms_of(const std::vector<double>& x) {
  double s = 0.0;
  for (double v : x) s += v * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

// Power-weighted spectral centroid in Hz of the first 2^k samples.
double spectral_centroid(const std::vector<double>& x, double fs) {
  std::size_t n = 1;
  while (n * 2 <= x.size()) n *= 2;
  std::vector<std::complex<double>> a(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  test::fft_double(a);
  double num = 0.0, den = 0.0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double p = std::norm(a[k]);
    num += p * static_cast<double>(k) * fs / static_cast<double>(n);
    den += p;
  }
  return den > 0.0 ? num / den : 0.0;
}

DrumFilterSection section(std::uint8_t type, std::array<double, 5> v, bool flag = true) {
  DrumFilterSection s;
  s.values = v;
  s.type = type;
  s.flag = flag ? 1 : 0;
  return s;
}

double magnitude(const DrumFilterCascade& c, double f, double fs) {
  const std::complex<double> z = std::polar(1.0, kTwoPi * f / fs);
  std::complex<double> h(1.0, 0.0);
  for (int i = 0; i < c.count; ++i) {
    const auto& s = c.sections[static_cast<std::size_t>(i)];
    const auto zi = 1.0 / z;
    h *= (s.b0 + s.b1 * zi + s.b2 * zi * zi) / (1.0 + s.a1 * zi + s.a2 * zi * zi);
  }
  return std::abs(h);
}

double db(double x) { return 20.0 * std::log10(x); }

// A tone voice reduced to its oscillator and envelope: no harmonics, no filter, unit gain.
DrumToneParams bare_tone() {
  DrumToneParams p;
  p.frequency = 100.0;
  p.attack_ms = 0.0;
  p.hold_ms = 2000.0;
  p.decay_ms = 50.0;
  p.smoothing_ms = 0.0;
  p.gain = 1.0;
  p.quantisation = 0;
  return p;  // filter: count 0 and 0 dB, a unit pass-through
}

// ---- filter design ------------------------------------------------------------------

TEST(DesignDrumFilter, SectionCountRules) {
  DrumFilterDescription gain_only;
  gain_only.gain_db = -6.0;
  const auto g = design_drum_filter(gain_only, kFs);
  ASSERT_EQ(g.count, 1);
  EXPECT_DOUBLE_EQ(g.sections[0].b0, std::pow(10.0, -6.0 / 20.0));
  EXPECT_EQ(g.sections[0].b1, 0.0);
  EXPECT_EQ(g.sections[0].b2, 0.0);
  EXPECT_EQ(g.sections[0].a1, 0.0);
  EXPECT_EQ(g.sections[0].a2, 0.0);

  DrumFilterDescription nine;
  for (auto& s : nine.sections) s = section(0, {1000.0});
  nine.count = 9;
  const auto c = design_drum_filter(nine, kFs);
  EXPECT_EQ(c.count, 6);
  // Six first-order low-passes at 1 kHz: -3 dB each.
  EXPECT_NEAR(db(magnitude(c, 1000.0, kFs)), 6.0 * db(std::sqrt(0.5)), 1e-9);
}

TEST(DesignDrumFilter, CircuitLowPassDcGainFollowsItsFlag) {
  const std::array<double, 5> parts = {10000.0, 4.7e-8, 10000.0, 4.7e-8, 5000.0};
  for (bool flag : {true, false}) {
    DrumFilterDescription d;
    d.sections[0] = section(9, parts, flag);
    d.count = 1;
    const auto c = design_drum_filter(d, kFs);
    const auto& s = c.sections[0];
    const double dc = (s.b0 + s.b1 + s.b2) / (1.0 + s.a1 + s.a2);
    EXPECT_NEAR(dc, flag ? 1.0 : 5000.0 / 25000.0, 1e-12) << flag;
  }
}

TEST(DesignDrumFilter, ShapesMeetTheirDefiningPoints) {
  struct Case {
    DrumFilterSection s;
    double f;        // frequency probed
    double want_db;  // magnitude there
    double tol_db;
  } cases[] = {
      {section(0, {2000.0}), 2000.0, -3.0103, 1e-3},
      {section(1, {2000.0}), 2000.0, -3.0103, 1e-3},
      {section(2, {2000.0, 0.7071067811865476}), 2000.0, -3.0103, 1e-3},
      {section(3, {2000.0, 4.0}), 2000.0, db(4.0), 1e-6},
      {section(4, {3000.0, 2.0}), 3000.0, 0.0, 1e-9},
      {section(5, {1400.0, 0.75, 10.0}), 1400.0, 10.0, 1e-9},
      {section(6, {300.0, 0.7, -8.0}), 5.0, -8.0, 0.05},
      {section(7, {3000.0, 0.7, 6.0}), 23999.0, 6.0, 0.05},
      // Circuit high-pass with its flag: unity at the top (z = -1 in the bilinear map).
      {section(8, {10000.0, 1.45e-9, 5600.0, 1.45e-9, 3589.7}), 24000.0, 0.0, 1e-6},
      // Frequency limited to 0.475 fs: a 40 kHz low-pass at 48 kHz is -3 dB at 22.8 kHz.
      {section(0, {40000.0}), 22800.0, -3.0103, 1e-3},
  };
  for (const auto& c : cases) {
    DrumFilterDescription d;
    d.sections[0] = c.s;
    d.count = 1;
    EXPECT_NEAR(db(magnitude(design_drum_filter(d, kFs), c.f, kFs)), c.want_db, c.tol_db)
        << "type " << int(c.s.type);
  }
}

TEST(DesignDrumFilter, CircuitBandPassPeaksAtUnityWithItsFlagAndGainGoesFirst) {
  DrumFilterDescription d;
  d.sections[0] = section(10, {10000.0, 6.8e-9, 3.9e-8, 3197.3});
  d.count = 1;
  d.gain_db = 6.0;
  const auto c = design_drum_filter(d, kFs);
  double peak = 0.0;
  for (double f = 20.0; f < 23000.0; f *= 1.002) peak = std::max(peak, magnitude(c, f, kFs));
  EXPECT_NEAR(db(peak), 6.0, 1e-3);

  // Components that leave no denominator pass the signal instead of dividing by zero.
  DrumFilterDescription zero;
  zero.sections[0] = section(9, {0.0, 0.0, 0.0, 0.0, 0.0});
  zero.count = 1;
  const auto z = design_drum_filter(zero, kFs);
  std::vector<double> block = {1.0, 0.5, -0.25};
  auto copy = z;
  copy.process(block);
  EXPECT_THAT(block, testing::ElementsAre(1.0, 0.5, -0.25));
}

TEST(DrumFilterCascade, ProcessesInPlaceAcrossBlocks) {
  DrumFilterDescription d;
  d.sections[0] = section(2, {1000.0, 0.8});
  d.sections[1] = section(1, {50.0});
  d.count = 2;
  auto whole = design_drum_filter(d, kFs);
  auto split = whole;
  std::vector<double> a(300), b;
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::sin(0.05 * static_cast<double>(i));
  b = a;
  whole.process(a);
  split.process(std::span<double>(b).first(100));
  split.process(std::span<double>(b).subspan(100));
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

// ---- tone voice -----------------------------------------------------------------------

TEST(DrumToneVoice, QuantisesToEvenStepsOnTies) {
  struct Case {
    double x;
    std::int32_t q;
    double want;
  } cases[] = {
      {0.5 / 32.0, 64, 0.0},           // halfway between steps 0 and 1 -> 0
      {1.5 / 32.0, 64, 2.0 / 32.0},    // halfway between 1 and 2 -> 2
      {-2.5 / 32.0, 64, -2.0 / 32.0},  // halfway between -2 and -3 -> -2
      {0.6 / 32.0, 64, 1.0 / 32.0},
      {0.3, 48, 7.0 / 24.0},           // 7.2 steps of 1/24
      {0.123, 1, 0.123},               // one level or less: no quantisation
      {0.123, 0, 0.123},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(drum_detail::quantise_level(c.x, c.q), c.want) << c.x << " q " << c.q;
  }

  // A whole voice with 64 levels gives only multiples of 1/32 once its level has settled.
  DrumToneParams p = bare_tone();
  p.h3 = 0.2;
  p.quantisation = 64;
  DrumToneVoice v(p, kFs);
  v.trigger(1.0, 1.0, 1.0);
  std::vector<double> out(4096);
  for (std::size_t pos = 0; pos < out.size(); pos += 128) v.render(std::span(out).subspan(pos, 128));
  // (The smoothed level settles one unit in the last place below 1.)
  for (std::size_t i = 1024; i < out.size(); ++i) {
    const double steps = out[i] * 32.0;
    ASSERT_NEAR(steps, std::round(steps), 1e-9) << i;
  }
}

TEST(DrumToneVoice, OscillatorRunsOnTheCircuitClock) {
  // 48 kHz: the held value changes only on ticks, 2.88 samples apart.
  {
    DrumToneVoice v(bare_tone(), 48000.0);
    v.trigger(1.0, 1.0, 1.0);
    std::vector<double> out(8192);
    for (std::size_t pos = 0; pos < out.size(); pos += 128) v.render(std::span(out).subspan(pos, 128));
    std::size_t last = 0, changes = 0;
    for (std::size_t i = 2049; i < out.size(); ++i) {
      if (out[i] != out[i - 1]) {
        if (last != 0) {
          ASSERT_THAT(i - last, testing::AnyOf(2u, 3u)) << i;
        }
        last = i;
        ++changes;
      }
    }
    const double per_change = static_cast<double>(out.size() - 2049) / static_cast<double>(changes);
    EXPECT_NEAR(per_change, 48000.0 / kDrumClockHz, 0.01);
  }
  // 8 kHz: about two ticks per sample, and a sample keeps the value of its last tick.
  {
    const double fs = 8000.0;
    DrumToneVoice v(bare_tone(), fs);
    v.trigger(1.0, 1.0, 1.0);
    std::vector<double> out(1024);
    for (std::size_t pos = 0; pos < out.size(); pos += 128) v.render(std::span(out).subspan(pos, 128));
    const double inc = 100.0 / kDrumClockHz;
    double tick_phase = 0.0;
    long ticks = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      tick_phase += kDrumClockHz / fs;
      while (tick_phase >= 1.0) {
        tick_phase -= 1.0;
        ++ticks;
      }
      if (i < 64) continue;  // level still settling
      const double want = std::sin(kTwoPi * static_cast<double>(ticks) * inc);
      ASSERT_NEAR(out[i], want, 1e-9) << i;
    }
  }
}

TEST(DrumToneVoice, DecayFallsInStairsOfTheDecayStep) {
  DrumToneParams p = bare_tone();
  p.frequency = 0.0;
  p.start_phase = 0.25;  // a held value of exactly 1: the output is the level
  p.hold_ms = 0.0;
  p.decay_step_db = 1.2;
  DrumToneVoice v(p, kFs);
  v.trigger(1.0, 1.0, 1.0);
  std::vector<double> out(48000);
  for (std::size_t pos = 0; pos < out.size(); pos += 128) v.render(std::span(out).subspan(pos, 128));

  std::vector<double> stairs;
  for (std::size_t i = 2; i < out.size(); ++i) {
    if (out[i] > 0.0 && out[i] == out[i - 1] && out[i] == out[i - 2] &&
        (stairs.empty() || stairs.back() != out[i])) {
      stairs.push_back(out[i]);
    }
  }
  ASSERT_GE(stairs.size(), 20u);
  for (std::size_t k = 0; k < 20; ++k) {
    EXPECT_NEAR(db(stairs[k]), -1.2 * static_cast<double>(k), 1e-9) << k;
  }
  // The stairs sit a decay-time step apart: 1.2 dB of a 50 ms time constant is 6.9 ms.
  const auto top = static_cast<std::size_t>(
      std::max_element(out.begin(), out.end()) - out.begin());
  std::size_t first = 0, second = 0;
  for (std::size_t i = top; i < out.size(); ++i) {
    if (first == 0 && out[i] < stairs[0] * 0.999) first = i;
    if (second == 0 && out[i] < stairs[1] * 0.999) second = i;
  }
  EXPECT_NEAR(static_cast<double>(second - first) / kFs, 0.05 * 1.2 / kDrumNepersToDb, 1e-4);
}

// ---- envelope -------------------------------------------------------------------------

TEST(DrumEnvelope, SteppedEnvelopeStopsAtItsFloor) {
  // The closed hi-hat's envelope: gate 5.88 ms, 1.56 dB steps, floor -45 dB.
  const DrumEnvelopeParams& p = drum_envelope_params(DrumEnvelopeSlot::closed_hat);
  ASSERT_EQ(p.floor_db, -45.0);
  DrumEnvelope env(p, kFs);
  env.trigger(1.0, 1.0);
  std::vector<double> e(48000), b(48000);
  for (std::size_t pos = 0; pos < e.size(); pos += 128) {
    env.render(std::span(e).subspan(pos, 128), std::span(b).subspan(pos, 128));
  }
  // Plateaus of the stepped output: runs where the smoothing has nearly caught up. Each
  // stair lasts about 4 ms, ten smoothing time constants, so it ends within 1e-4 of its
  // level.
  std::vector<double> stairs;
  std::size_t last_stair_end = 0;
  bool in_run = false;
  for (std::size_t i = 1; i < e.size(); ++i) {
    const bool flat = e[i] > 0.0 && std::fabs(e[i] - e[i - 1]) <= 1e-5 * e[i];
    if (flat) {
      if (!in_run) stairs.push_back(e[i]);
      stairs.back() = e[i];
      last_stair_end = i;
    }
    in_run = flat;
  }
  ASSERT_FALSE(stairs.empty());
  // The last stair is the deepest one above the floor: 28 steps of 1.5613 dB = -43.7 dB;
  // the 29th would lie below -45 dB.
  EXPECT_NEAR(db(stairs.back() / p.gain), -28.0 * p.decay_step_db, 0.01);
  EXPECT_LT(-29.0 * p.decay_step_db, p.floor_db);
  // It ends where the release (22 ms after the gate) crosses 45 dB, then the smoothing
  // takes it to exactly 0, where it stays.
  const double cross = p.gate_ms * 0.001 + p.release_ms * 0.001 * 45.0 / kDrumNepersToDb;
  EXPECT_NEAR(static_cast<double>(last_stair_end) / kFs, cross, 0.001);
  std::size_t zero_from = last_stair_end;
  while (zero_from < e.size() && e[zero_from] != 0.0) ++zero_from;
  EXPECT_LT(static_cast<double>(zero_from - last_stair_end) / kFs, 0.02);
  for (std::size_t i = zero_from; i < e.size(); ++i) ASSERT_EQ(e[i], 0.0) << i;
  for (double x : b) ASSERT_EQ(x, 0.0);  // no burst on this voice
}

// ---- shared sources -------------------------------------------------------------------

TEST(DrumSources, ShiftRegisterHasFullPeriod) {
  drum_detail::DrumSourceGenerator g(kFs);
  const std::uint32_t seed = g.shift_register();
  ASSERT_EQ(seed, 107941u);
  for (std::uint32_t i = 1; i < 131071; ++i) {
    g.tick();
    ASSERT_NE(g.shift_register(), 0u);
    ASSERT_NE(g.shift_register(), seed) << "early repeat after " << i;
    ASSERT_LT(g.shift_register(), 1u << 17);
  }
  g.tick();
  EXPECT_EQ(g.shift_register(), seed);
}

TEST(DrumSources, MetalAndPulseSignalsHaveZeroMean) {
  // At the clock rate every output sample carries exactly one tick.
  drum_detail::DrumSourceGenerator g(kDrumClockHz);
  EXPECT_DOUBLE_EQ(g.mean(0), 201.0 / 525.0);
  EXPECT_DOUBLE_EQ(g.mean(1), 143.0 / 525.0);
  EXPECT_DOUBLE_EQ(g.mean(2), 42.0 / 525.0);
  std::array<double, 3> sum{};
  double pulses = 0.0, noise = 0.0;
  const int ticks = 525 * 150 * 2;  // whole cycles of both counter pairs
  for (int i = 0; i < ticks; ++i) {
    g.step();
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_TRUE(g.metal[k] == 2.0 * (1.0 - g.mean(static_cast<int>(k))) ||
                  g.metal[k] == -2.0 * g.mean(static_cast<int>(k)));
      sum[k] += g.metal[k];
    }
    pulses += g.three_step + g.fifty_step;
    noise += g.noise;
  }
  for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-9);
  EXPECT_NEAR(pulses, 0.0, 1e-9);
  EXPECT_LT(std::fabs(noise) / ticks, 0.02);  // the noise is balanced too, roughly
}

// ---- the sixteen voices ---------------------------------------------------------------

struct VoiceBand {
  int voice;
  const char* name;
  double peak, rms, centroid;  // recorded from this implementation, 48 kHz, 1.5 s
};

// Recorded once from this implementation after each voice's spectrogram was reviewed
// against its description: the bass drum and toms at their pitch (84, 119, 155, 194 Hz)
// with harmonics and stepped decays ending at the cut or the -40 dB floor, the snare body
// under high-passed noise, bongo, rim shot and claves as short rings at 505, 1525 and
// 2504 Hz, the cowbell's partials on the 333 Hz pulse and 1 kHz square, band-limited
// noise bursts for tambourine, scratches and guiro (the guiro scraped at 77 Hz), and
// bright metal noise for the hats and cymbal, each stopping at its floor.
// Peak and RMS of the mono sum, power-weighted spectral centroid; 48 kHz, 1.5 s.
constexpr VoiceBand kBands[] = {
    {0, "BD", 0.337809, 0.0293924, 84.2911},
    {1, "SD", 0.380572, 0.0175205, 389.268},
    {2, "L.TOM", 0.142198, 0.0175998, 119.096},
    {3, "M.TOM", 0.172775, 0.0172138, 154.737},
    {4, "H.TOM", 0.155459, 0.0146442, 194.11},
    {5, "BONGO", 0.0153422, 0.000897536, 501.341},
    {6, "RIM", 0.164455, 0.00309655, 1463.12},
    {7, "CLAVES", 0.0652014, 0.00278401, 2470.99},
    {8, "COWBELL", 0.20062, 0.00732334, 1864.41},
    {9, "TAMB", 0.0598814, 0.00272942, 4831.48},
    {10, "GUIRO", 0.0286796, 0.00146229, 4639.4},
    {11, "SCR.HI", 0.041164, 0.00138728, 2640.24},
    {12, "SCR.LO", 0.0184354, 0.000832394, 1222.09},
    {13, "CHH", 0.0235036, 0.000942825, 9429.81},
    {14, "OHH", 0.0384423, 0.00219613, 9146.61},
    {15, "CYM", 0.147067, 0.00963618, 8775.04},
};

TEST(DrumBoxVoices, EachVoiceRendersInsideItsRecordedBand) {
  for (const auto& band : kBands) {
    auto box = std::make_unique<DrumBox>(kFs);
    box->trigger(band.voice, 1.0);
    const Stereo s = render(*box, 72000);
    std::vector<double> mono(s.left.size());
    double peak = 0.0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
      mono[i] = 0.5 * (static_cast<double>(s.left[i]) + static_cast<double>(s.right[i]));
      peak = std::max(peak, std::fabs(mono[i]));
    }
    const double rms = rms_of(mono);
    const double centroid = spectral_centroid(mono, kFs);
    EXPECT_NEAR(peak, band.peak, 0.03 * band.peak) << band.name;
    EXPECT_NEAR(rms, band.rms, 0.03 * band.rms) << band.name;
    EXPECT_NEAR(centroid, band.centroid, 0.03 * band.centroid) << band.name;
  }
}

// ---- mix --------------------------------------------------------------------------------

std::vector<double> mix_channel(const std::vector<float>& y) {
  std::vector<double> m(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) m[i] = mix_of(y[i]);
  return m;
}

Stereo hit_and_render(double fs, float tone, int voice, std::size_t frames, float volume = 1.0f) {
  auto box = std::make_unique<DrumBox>(fs);
  DrumBoxSettings settings;
  settings.drumboxTone = tone;
  settings.drumboxVolume = volume;
  box->apply_settings(settings);
  box->trigger(voice, 1.0);
  return render(*box, frames);
}

TEST(DrumBoxMix, ToneBalancesTheDrumAndCymbalGroups) {
  struct Case {
    float tone;
    int voice;
    double want_db;
  } cases[] = {
      {0.5f, 0, 0.0},     {0.5f, 13, 0.0},    {0.0f, 0, -0.1},    {0.0f, 13, -9.04},
      {1.0f, 0, -10.15},  {1.0f, 13, 1.68},   {1.0f, 8, -10.15},  {1.0f, 9, 1.68},
      {0.25f, 13, -9.04 * std::pow(0.5, 1.62)},
  };
  for (const auto& c : cases) {
    const auto ref = mix_channel(hit_and_render(kFs, 0.5f, c.voice, 8192).left);
    const auto got = mix_channel(hit_and_render(kFs, c.tone, c.voice, 8192).left);
    EXPECT_NEAR(db(rms_of(got) / rms_of(ref)), c.want_db, 1e-4)
        << "tone " << c.tone << " voice " << c.voice;
  }
  // The snare body is a drum, its noise a cymbal: at tone 1 the noise share rises.
  const auto ref = hit_and_render(kFs, 0.5f, 1, 8192).left;
  const auto bright = hit_and_render(kFs, 1.0f, 1, 8192).left;
  EXPECT_LT(rms_of(mix_channel(bright)), rms_of(mix_channel(ref)));
}

TEST(DrumBoxMix, PanLawVolumeAndSoftClip) {
  // A centred voice is identical on both sides; the cymbal sits at +0.6.
  const auto bd = hit_and_render(kFs, 0.5f, 0, 4096);
  EXPECT_EQ(bd.left, bd.right);
  const auto cym = hit_and_render(kFs, 0.5f, 15, 8192);
  const double angle = 1.6 * kPi / 4.0;
  const double law = static_cast<double>(static_cast<float>(std::sqrt(2.0) * std::cos(angle))) /
                     static_cast<double>(static_cast<float>(std::sqrt(2.0) * std::sin(angle)));
  EXPECT_NEAR(rms_of(mix_channel(cym.left)) / rms_of(mix_channel(cym.right)), law, 1e-5);

  // The volume scales the clipped mix; it is held to 0..4.
  const auto v1 = hit_and_render(kFs, 0.5f, 0, 2048, 1.0f);
  const auto v2 = hit_and_render(kFs, 0.5f, 0, 2048, 2.0f);
  const auto v4 = hit_and_render(kFs, 0.5f, 0, 2048, 4.0f);
  const auto v9 = hit_and_render(kFs, 0.5f, 0, 2048, 9.0f);
  const auto v0 = hit_and_render(kFs, 0.5f, 0, 2048, -1.0f);
  for (std::size_t i = 0; i < 2048; ++i) {
    ASSERT_EQ(v2.left[i], 2.0f * v1.left[i]) << i;
    ASSERT_EQ(v9.left[i], v4.left[i]) << i;
    ASSERT_EQ(v0.left[i], 0.0f) << i;
  }

  // The soft clip: 1 stays 1, 10 becomes tanh(1.5)/tanh(0.15), nothing exceeds 1/tanh(0.15).
  EXPECT_NEAR(drum_detail::drum_mix_out(1.0, 1.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(drum_detail::drum_mix_out(10.0, 1.0f), std::tanh(1.5) / std::tanh(0.15), 1e-5);
  EXPECT_NEAR(drum_detail::drum_mix_out(-10.0, 0.5f), -0.5 * std::tanh(1.5) / std::tanh(0.15), 1e-5);
  EXPECT_LE(drum_detail::drum_mix_out(1e9, 1.0f), static_cast<float>(1.0 / std::tanh(0.15)));
}

TEST(DrumBox, RendersIntoTheShorterBufferAndAddsToIt) {
  auto a = std::make_unique<DrumBox>(kFs);
  auto b = std::make_unique<DrumBox>(kFs);
  a->trigger(1, 1.0);
  b->trigger(1, 1.0);
  std::vector<float> al(300, 0.25f), ar(310, 0.25f);
  a->render(al, ar);  // longer than a chunk: worked in chunks of 128
  const Stereo ref = render(*b, 300);
  for (std::size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(al[i], 0.25f + ref.left[i]) << i;
    ASSERT_EQ(ar[i], 0.25f + ref.right[i]) << i;
  }
  for (std::size_t i = 300; i < 310; ++i) EXPECT_EQ(ar[i], 0.25f);
  std::vector<float> empty;
  a->render(empty, ar);  // nothing to do
}

// ---- trigger ----------------------------------------------------------------------------

TEST(DrumBoxTrigger, DriftZeroHitsRepeatAndDriftVariesThem) {
  // At the circuit clock rate every sample ticks, so the tone voices' clock lines up with
  // every hit; the voices here use no shared source.
  const double fs = kDrumClockHz;
  const std::size_t gap = 3 * 16672, window = 8000;
  for (int voice : {0, 2, 3, 4, 5, 6, 7}) {
    for (float drift : {0.0f, 1.0f}) {
      auto box = std::make_unique<DrumBox>(fs);
      DrumBoxSettings settings;
      settings.drumboxDrift = drift;
      box->apply_settings(settings);
      box->trigger(voice, 0.8);
      const Stereo first = render(*box, gap);
      box->trigger(voice, 0.8);
      const Stereo second = render(*box, window);
      double diff = 0.0, peak = 0.0;
      for (std::size_t i = 0; i < window; ++i) {
        diff = std::max(diff, std::fabs(static_cast<double>(first.left[i] - second.left[i])));
        peak = std::max(peak, std::fabs(static_cast<double>(first.left[i])));
      }
      ASSERT_GT(peak, 1e-3) << voice;
      if (drift == 0.0f) {
        EXPECT_LE(diff, 1e-7 * peak) << "voice " << voice;
      } else {
        EXPECT_GT(diff, 1e-4 * peak) << "voice " << voice;
      }
    }
  }

  // Hits without drift leave the drift sequence untouched.
  auto a = std::make_unique<DrumBox>(kFs);
  auto b = std::make_unique<DrumBox>(kFs);
  a->trigger(5, 1.0);
  a->trigger(6, 1.0);
  render(*a, 96000);
  render(*b, 96000);
  DrumBoxSettings drifting;
  drifting.drumboxDrift = 1.0f;
  a->apply_settings(drifting);
  b->apply_settings(drifting);
  a->trigger(7, 1.0);
  b->trigger(7, 1.0);
  const Stereo ra = render(*a, 4096);
  const Stereo rb = render(*b, 4096);
  EXPECT_EQ(ra.left, rb.left);
}

TEST(DrumBoxTrigger, BassDrumHitsSagTheOtherVoices) {
  DrumBoxSettings drifting;
  drifting.drumboxDrift = 1.0f;
  // Ten quick hits of `first_voice`, then (optionally) a snare at `snare_velocity`.
  const auto run = [&](int first_voice, double snare_velocity, double* charge) {
    auto box = std::make_unique<DrumBox>(kFs);
    box->apply_settings(drifting);
    for (int i = 0; i < 10; ++i) {
      if (i > 0) render(*box, 128);
      box->trigger(first_voice, 1.0);
    }
    if (charge) *charge = box->sag_charge();
    if (snare_velocity > 0.0) box->trigger(1, snare_velocity);
    return mix_channel(render(*box, 4096).left);
  };
  double charge_bd = 0.0, charge_cym = 0.0;
  const auto with_bd = run(0, 1.0, &charge_bd);
  const auto bd_only = run(0, 0.0, nullptr);
  const auto with_cym = run(15, 1.0 - 0.025 * 1.0 * 1.5, &charge_cym);
  const auto cym_only = run(15, 0.0, nullptr);
  const auto unsagged = run(15, 1.0, nullptr);
  EXPECT_EQ(charge_bd, 1.5);
  EXPECT_EQ(charge_cym, 0.0);
  // The snare after the bass drums sounds exactly like one struck at 0.9625 of the velocity
  // with the same drift draws.
  double diff = 0.0, peak = 0.0, peak_unsagged = 0.0;
  for (std::size_t i = 0; i < with_bd.size(); ++i) {
    const double sagged = with_bd[i] - bd_only[i];
    const double reference = with_cym[i] - cym_only[i];
    diff = std::max(diff, std::fabs(sagged - reference));
    peak = std::max(peak, std::fabs(sagged));
    peak_unsagged = std::max(peak_unsagged, std::fabs(unsagged[i] - cym_only[i]));
  }
  EXPECT_LT(diff, 1e-5 * peak);
  EXPECT_LT(peak, peak_unsagged);

  // The charge decays by a factor e every 18 ms, applied chunk by chunk; without drift
  // the bass drum does not charge at all.
  auto box = std::make_unique<DrumBox>(kFs);
  box->apply_settings(drifting);
  box->trigger(0, 1.0);
  EXPECT_EQ(box->sag_charge(), 1.0);
  render(*box, 864);  // 18 ms at 48 kHz
  EXPECT_NEAR(box->sag_charge(), std::exp(-1.0), 1e-12);
  auto calm = std::make_unique<DrumBox>(kFs);
  calm->trigger(0, 1.0);
  EXPECT_EQ(calm->sag_charge(), 0.0);
}

TEST(DrumBoxTrigger, IgnoresOutOfRangeVoicesAndVelocitiesAndMarksHits) {
  auto box = std::make_unique<DrumBox>(kFs);
  box->trigger(16, 1.0);
  box->trigger(-1, 1.0);
  box->trigger(255, 1.0);
  box->trigger(3, 0.0);
  box->trigger(3, -0.5);
  box->trigger(3, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(box->status_hits(), 0);
  const Stereo silent = render(*box, 4096);
  for (float x : silent.left) ASSERT_EQ(x, 0.0f);

  // An infinite velocity is held to 4 and stays finite.
  auto big = std::make_unique<DrumBox>(kFs);
  auto four = std::make_unique<DrumBox>(kFs);
  big->trigger(1, std::numeric_limits<double>::infinity());
  four->trigger(1, 4.0);
  EXPECT_EQ(render(*big, 4096).left, render(*four, 4096).left);

  box->trigger(13, 0.9);
  box->trigger(0, 0.9);
  EXPECT_EQ(box->status_hits(), (1u << 13) | 1u);
  EXPECT_EQ(box->external_hits(), (1u << 13) | 1u);
}

TEST(DrumBox, ClampsSettingsAndSampleRate) {
  DrumBox box(kFs);
  struct Case {
    float volume, tone, drift;
    double want_volume, want_tone, want_drift;
  } cases[] = {
      {10.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 4.0, 0.0, 0.0},
      {-3.0f, 2.0f, 5.0f, 0.0, 1.0, 1.5},
      {0.5f, 0.25f, 0.75f, 0.5, 0.25, 0.75},
      {std::numeric_limits<float>::infinity(), 0.5f, -0.0f, 4.0, 0.5, 0.0},
  };
  for (const auto& c : cases) {
    DrumBoxSettings s;
    s.drumboxVolume = c.volume;
    s.drumboxTone = c.tone;
    s.drumboxDrift = c.drift;
    box.apply_settings(s);
    EXPECT_EQ(box.volume(), c.want_volume);
    EXPECT_EQ(box.tone(), c.want_tone);
    EXPECT_EQ(box.drift(), c.want_drift);
  }
  EXPECT_EQ(DrumBox(1000.0).sample_rate(), 8000.0);
  EXPECT_EQ(DrumBox(std::numeric_limits<double>::quiet_NaN()).sample_rate(), 8000.0);
  EXPECT_EQ(DrumBox(44100.0).sample_rate(), 44100.0);

  // Every voice stays finite and audible at the lowest rate.
  for (int v = 0; v < kDrumVoiceCount; ++v) {
    auto low = std::make_unique<DrumBox>(8000.0);
    low->trigger(v, 1.0);
    const Stereo s = render(*low, 8000);
    double peak = 0.0;
    for (float x : s.left) {
      ASSERT_TRUE(std::isfinite(x)) << v;
      peak = std::max(peak, std::fabs(static_cast<double>(x)));
    }
    EXPECT_GT(peak, 1e-3) << v;
  }
}

TEST(DrumBox, RenderingAndTriggeringAllocateNothing) {
  auto box = std::make_unique<DrumBox>(kFs);
  DrumBoxSettings s;
  s.drumboxDrift = 1.5f;
  s.drumboxTone = 0.3f;
  box->apply_settings(s);
  std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
  test::AllocationScope scope;
  for (int round = 0; round < 40; ++round) {
    for (int v = 0; v < kDrumVoiceCount; ++v) {
      if ((round + v) % 3 == 0) box->trigger(v, 0.5 + 0.01 * v);
    }
    box->apply_settings(s);
    for (std::size_t c : {1u, 37u, 128u, 300u}) {
      box->render(std::span<float>(left).first(c), std::span<float>(right).first(c));
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
