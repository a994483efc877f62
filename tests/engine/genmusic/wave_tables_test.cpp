/*
 * Checks the shared wave tables and the oscillator that interpolates them. The table tests rebuild
 * each set's harmonic counts from its band map, then look at scale and shape, and pass the raw
 * samples to an external check of their spectrum. The oscillator tests call next() sample by
 * sample and read back the values, phase and band fields it leaves. Both halves get the tables
 * from init functions that must return the same object on every call, so the tests share one copy
 * and only read it.
 */
#include "genmusic/dsp/wave_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "genmusic/dsp/bandlimited_osc.hpp"
#include "genmusic_test_util.hpp"

namespace moravox::genmusic {
namespace {

// Richest table first. The counts halve every three entries (2048, 1024, 512), with the steps
// between rounded down: 2048 / 2^(1/3) = 1625.5 gives 1625.
const std::vector<std::size_t> kFamilyCounts = {
    2048, 1625, 1290, 1024, 812, 645, 512, 406, 322, 256, 203, 161, 128, 101, 80, 64,
    50,   40,   32,   25,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,   1};
// Starts at 63 rather than 64, then follows the family list from 50 down, so all the low bands
// fall on the first table.
const std::vector<std::size_t> kPulseCounts = {63, 50, 40, 32, 25, 20, 16, 12,
                                               10, 8,  6,  5,  4,  3,  2,  1};

// The harmonic count of each table of a set, read back through the band map.
std::vector<std::size_t> table_counts(const WaveTableSet& set, bool pulse) {
  // A table that no band points at keeps the count 0 and so fails the comparison with the expected
  // list.
  std::vector<std::size_t> counts(set.tables.size(), 0);
  for (std::size_t band = 0; band < kBandCount; ++band) {
    counts[set.band_map[band]] = pulse ? pulse_band_harmonics(band) : band_harmonics(band);
  }
  return counts;
}

// Expects the table index to rise by one exactly where the harmonic count changes, so neighbouring
// bands with equal counts share a table. Bands 28 to 31 with counts 3, 2, 2, 1 must map to 28, 29,
// 29, 30.
void expect_band_map(const WaveTableSet& set, bool pulse) {
  std::uint8_t expected = 0;
  for (std::size_t band = 1; band < kBandCount; ++band) {
    const std::size_t h = pulse ? pulse_band_harmonics(band) : band_harmonics(band);
    const std::size_t prev = pulse ? pulse_band_harmonics(band - 1) : band_harmonics(band - 1);
    if (h != prev) ++expected;
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_EQ(set.band_map[band], expected) << "band " << band;
  }
  EXPECT_EQ(set.band_map[0], 0);
}

// Entries 1024 and 3072 are the quarter and three-quarter points. Entry 4096 is the guard, merely
// near 0 because pi is rounded.
TEST(GenWaveTables, SineTableClosesItsPeriod) {
  const WaveTable& t = init_sine_table();
  EXPECT_EQ(&t, &init_sine_table());
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[1024], 1.0f);
  EXPECT_EQ(t[3072], -1.0f);
  EXPECT_NEAR(t[4096], 0.0f, 1e-6);
  // Exact equality: the entry has to be the double-precision sine rounded once to float.
  EXPECT_EQ(t[512], static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 512 / 4096)));
}

TEST(GenWaveTables, FamiliesHoldOneTablePerDistinctHarmonicCount) {
  const BandLimitedTables& t = init_bandlimited_tables();
  EXPECT_EQ(&t, &init_bandlimited_tables());
  for (const WaveTableSet* set : {&t.triangle, &t.square, &t.saw}) {
    ASSERT_EQ(set->tables.size(), 31u);
    EXPECT_EQ(table_counts(*set, false), kFamilyCounts);
    expect_band_map(*set, false);
    EXPECT_EQ(set->band_map[29], set->band_map[30]);
    EXPECT_EQ(set->band_map[31], set->band_map[33]);
  }
  ASSERT_EQ(t.pulse.size(), 41u);
  // Three families of 31 tables; the loop adds 41 pulse sets of 16, which makes the 656.
  std::size_t total = 93;
  for (const WaveTableSet& set : t.pulse) {
    ASSERT_EQ(set.tables.size(), 16u);
    EXPECT_EQ(table_counts(set, true), kPulseCounts);
    expect_band_map(set, true);
    EXPECT_EQ(set.band_map[15], 0);
    EXPECT_EQ(set.band_map[16], 1);
    total += set.tables.size();
  }
  EXPECT_EQ(total, 93u + 656u);
  for (const auto* set : {&t.triangle, &t.square, &t.saw, &t.pulse[0], &t.pulse[40]}) {
    // The guard repeats sample 0 exactly, so interpolation past the last sample needs no wrap of
    // the index.
    for (const WaveTable& w : set->tables) ASSERT_EQ(w[kTablePeriod], w[0]);
  }
}

TEST(GenWaveTables, ShapesAreScaledByTheirRichestTable) {
  const BandLimitedTables& t = init_bandlimited_tables();
  const WaveTable& tri = t.triangle.tables[0];
  EXPECT_FLOAT_EQ(tri[1024], 1.0f);
  EXPECT_FLOAT_EQ(tri[3072], -1.0f);
  EXPECT_NEAR(tri[0], 0.0f, 1e-6);
  const WaveTable& sq = t.square.tables[0];
  // Both start outside -1..1, so the first sample replaces them.
  float hi = -2.0f, lo = 2.0f;
  for (std::size_t i = 0; i < kTablePeriod; ++i) {
    hi = std::max(hi, sq[i]);
    lo = std::min(lo, sq[i]);
  }
  // The scale comes from the largest magnitude, whichever sign it has.
  EXPECT_FLOAT_EQ(std::max(hi, -lo), 1.0f);
  // The ripple at the edges of a band-limited square overshoots by about 18 percent. With that
  // peak scaled to 1, the plateau lies near 1 / 1.18 = 0.85.
  EXPECT_NEAR(sq[1024], 0.85f, 0.02f);   // plateau of the first, high half
  EXPECT_NEAR(sq[3072], -0.85f, 0.02f);
  const WaveTable& saw = t.saw.tables[0];
  EXPECT_NEAR(saw[0], 0.0f, 1e-6);
  // The stride of 64 samples tests the trend of the ramp instead of the ripple between neighbours,
  // and stops at 1984, short of the drop at 2048.
  for (std::size_t i = 64; i < 1984; i += 64) ASSERT_LT(saw[i], saw[i + 64]) << i;
  EXPECT_GT(saw[2040], 0.7f);   // rises to the drop at phase 0.5
  EXPECT_LT(saw[2056], -0.7f);
  // A pulse is high around phase 0 and has mean 0.
  for (std::size_t v : {0u, 20u, 40u}) {
    const WaveTable& p = t.pulse[v].tables[0];
    double mean = 0.0;
    for (std::size_t i = 0; i < kTablePeriod; ++i) mean += p[i];
    EXPECT_NEAR(mean / kTablePeriod, 0.0, 1e-6) << v;
    EXPECT_GT(p[0], 0.5f) << v;
    EXPECT_LT(p[2048], 0.0f) << v;
  }
  // Poorer tables of a family share its scale: the single-harmonic saw is below 1.
  EXPECT_LT(*std::max_element(t.saw.tables[30].begin(), t.saw.tables[30].end()), 0.7f);
}

// Each record in the file is a 32-bit harmonic limit followed by one period of 32-bit float
// samples.
TEST(GenWaveTables, NoTableHoldsAHarmonicAboveItsBand) {
  if (!test::python_has("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  const BandLimitedTables& t = init_bandlimited_tables();
  const test::ScratchDir scratch;
  const std::string path = scratch.path + "/tables.bin";
  {
    // The enclosing block closes the stream, so the data is flushed before the check opens the
    // file.
    std::ofstream f(path, std::ios::binary);
    auto put = [&](const WaveTableSet& set, bool pulse) {
      const auto counts = table_counts(set, pulse);
      for (std::size_t i = 0; i < set.tables.size(); ++i) {
        const auto limit = static_cast<std::int32_t>(counts[i]);
        f.write(reinterpret_cast<const char*>(&limit), 4);
        // The guard sample is left out: a spectrum needs exactly one period.
        f.write(reinterpret_cast<const char*>(set.tables[i].data()), kTablePeriod * 4);
      }
    };
    put(t.triangle, false);
    put(t.square, false);
    put(t.saw, false);
    for (const WaveTableSet& s : t.pulse) put(s, true);
  }
  const auto r = test::run_check("tables " + path + " 4096");
  EXPECT_EQ(r.status, 0) << r.output;
}

// ---- Oscillator ---------------------------------------------------------------------

BandLimitedOsc osc(OscWave wave) {
  BandLimitedOsc o;
  o.wave = static_cast<std::uint8_t>(wave);
  return o;
}

// The expected values fit a band position of 1 + 3 * log2(f * 4096 / sr), clamped to 0..33. The
// last case gives 1 + 1.5 = 2.5, hence band 2, next 3, fraction 0.5.
TEST(GenBandLimitedOsc, BandChoiceCases) {
  const BandLimitedTables& t = init_bandlimited_tables();
  constexpr double sr = 48000.0;
  struct Case {
    double f;
    std::uint64_t band, next;
    float fraction;
  };
  const Case cases[] = {
      {0.0, 0, 1, 0.0f},             // f = 0: c = -1200 clamps to band 0
      {sr / 4096, 1, 2, 0.0f},       // c = 0, m = 1
      {sr / 2, 33, 33, 0.0f},        // a single harmonic
      {sr, 33, 33, 0.0f},            // clamped to sr/2
      {-sr / 4096, 1, 2, 0.0f},      // the band of |f|
      {sr / 4096 * std::exp2(0.5), 2, 3, 0.5f},
  };
  for (const Case& c : cases) {
    for (OscWave w : {OscWave::Triangle, OscWave::Square, OscWave::Saw, OscWave::Pulse}) {
      BandLimitedOsc o = osc(w);
      o.pulse_index = 40;
      (void)o.next(t, c.f, sr);
      EXPECT_EQ(o.band, c.band) << c.f;
      EXPECT_EQ(o.next_band, c.next) << c.f;
      EXPECT_NEAR(o.fraction, c.fraction, 1e-6) << c.f;
    }
  }
  BandLimitedOsc s = osc(OscWave::Sine);
  (void)s.next(t, 1000.0, sr);
  EXPECT_EQ(s.band, 0u);  // the sine leaves the band fields alone
  // Still NaN, so the sine path stored no frequency.
  EXPECT_TRUE(std::isnan(s.cached_frequency));
}

TEST(GenBandLimitedOsc, ZeroFrequencyHoldsAConstant) {
  const BandLimitedTables& t = init_bandlimited_tables();
  for (OscWave w : {OscWave::Sine, OscWave::Triangle, OscWave::Saw}) {
    BandLimitedOsc o = osc(w);
    o.phase = 0.3;
    const float first = o.next(t, 0.0, 44100.0);
    // A zero increment leaves the phase untouched, so exact equality holds.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(o.next(t, 0.0, 44100.0), first);
    EXPECT_EQ(o.phase, 0.3);
  }
}

TEST(GenBandLimitedOsc, NegativeFrequencyRunsBackwardsAndWraps) {
  const BandLimitedTables& t = init_bandlimited_tables();
  BandLimitedOsc o = osc(OscWave::Saw);
  (void)o.next(t, -480.0, 48000.0);
  // One step is -480 / 48000 = -0.01, which wraps from 0 to 0.99.
  EXPECT_DOUBLE_EQ(o.phase, 0.99);
  (void)o.next(t, -480.0, 48000.0);
  EXPECT_NEAR(o.phase, 0.98, 1e-12);
  // A forward and a backward saw mirror each other: saw(-x) = -saw(x).
  BandLimitedOsc a = osc(OscWave::Saw), b = osc(OscWave::Saw);
  (void)a.next(t, 300.0, 48000.0);
  (void)b.next(t, -300.0, 48000.0);
  // The discarded calls read phase 0; now the phases are 0.00625 and 0.99375. At 160 samples per
  // cycle, 200 samples also pass the drop.
  for (int i = 0; i < 200; ++i) {
    ASSERT_NEAR(a.next(t, 300.0, 48000.0), -b.next(t, -300.0, 48000.0), 2e-3) << i;
  }
}

TEST(GenBandLimitedOsc, LastStretchOfThePeriodReadsTheGuard) {
  const BandLimitedTables& t = init_bandlimited_tables();
  for (OscWave w : {OscWave::Sine, OscWave::Triangle, OscWave::Square, OscWave::Saw}) {
    BandLimitedOsc o = osc(w);
    // 4096 * 0.99999 is about 4095.96, so the read lies between entry 4095 and the guard at 4096.
    o.phase = 0.99999;
    const float v = o.next(t, 0.0, 48000.0);
    // At frequency 0 the band is 0 with fraction 0, so the richest table alone decides the value.
    const WaveTable& table = w == OscWave::Sine ? init_sine_table()
                             : w == OscWave::Triangle ? t.triangle.tables[0]
                             : w == OscWave::Square   ? t.square.tables[0]
                                                      : t.saw.tables[0];
    const double x = 4096.0 * 0.99999 - 4095.0;
    const float expected = table[4095] + (table[4096] - table[4095]) * static_cast<float>(x);
    EXPECT_EQ(v, expected);
    // The band tables' guard repeats sample 0; the sine's is sin(2*pi) in 32-bit.
    EXPECT_NEAR(table[4096], table[0], 1e-7);
  }
}

// Linear interpolation over 4096 points errs by at most (2 pi / 4096)^2 / 8, about 3e-7, which
// leaves room in the bound for float rounding.
TEST(GenBandLimitedOsc, SineMatchesTheSineFunction) {
  const BandLimitedTables& t = init_bandlimited_tables();
  BandLimitedOsc o = osc(OscWave::Sine);
  for (int i = 0; i < 1000; ++i) {
    const float v = o.next(t, 440.0, 48000.0);
    ASSERT_NEAR(v, std::sin(2.0 * 3.14159265358979323846 * 440.0 * i / 48000.0), 2e-6) << i;
  }
}

// A staircase sweep of saw tones from 20 Hz to 20 kHz at 48 kHz, each step exactly
// periodic in its analysis window (an odd number of cycles in 2^15 samples, so folded
// partials cannot land on a harmonic bin). Non-harmonic energy stays below -60 dB; under
// 25 Hz the images of the linear table read (the richest tables hold harmonics up to a
// quarter of the table's rate) reach about -59.7 dB, so there the bound is -58 dB.
TEST(GenBandLimitedOsc, SawSweepHasNoFoldedPartials) {
  if (!test::python_has("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  const BandLimitedTables& t = init_bandlimited_tables();
  constexpr double sr = 48000.0;
  constexpr std::size_t segment = 1u << 15;
  constexpr int steps = 48;
  std::vector<float> out;
  out.reserve(segment * steps);
  std::string ks, limits;
  BandLimitedOsc o = osc(OscWave::Saw);
  for (int s = 0; s < steps; ++s) {
    const double f = 20.0 * std::pow(1000.0, static_cast<double>(s) / (steps - 1));
    // Setting the low bit turns an even count into the next odd one. The first step has 20 * 32768
    // / 48000 = 13.65 cycles, rounded to 14 and raised to 15, or about 21.97 Hz.
    auto k = static_cast<long>(std::lround(f * segment / sr)) | 1L;
    const double fk = static_cast<double>(k) * sr / segment;
    // The oscillator is not reset between steps, and whole cycles per segment bring the phase back
    // to its starting point.
    for (std::size_t i = 0; i < segment; ++i) out.push_back(0.5f * o.next(t, fk, sr));
    ks += (s ? "," : "") + std::to_string(k);
    // The bound follows the adjusted frequency fk, not the requested f.
    limits += (s ? "," : "") + std::string(fk < 25.0 ? "-58" : "-60");
  }
  const test::ScratchDir scratch;
  const std::string wav = scratch.path + "/saw_sweep.wav";
  test::write_float_wav(wav, out, 48000);
  const auto r = test::run_check("sweep " + wav + " " + std::to_string(segment) + " " + ks +
                                " " + limits);
  EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
}  // namespace moravox::genmusic
