// The polynomial powers and tangent against the library's double-precision functions: their
// relative error over the ranges the voice uses (pitch and ratio offsets, the cutoff scale,
// the filters' tangent up to 0.49 of the rate), in double and as the single-precision value
// the voice keeps; the hand-over outside those ranges; and the same bits on every machine
// (a hash of their outputs over a grid, recorded once).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/approx.hpp"
#include "dsp/lanes.hpp"
#include "voice/voice_maths.hpp"

namespace moravox {
namespace {

constexpr double kPi = 3.14159265358979323846;

double rel_error(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

struct Worst {
  double in_double = 0.0;
  double in_float = 0.0;
  void take(double got, double want) {
    in_double = std::max(in_double, rel_error(got, want));
    in_float = std::max(in_float, rel_error(static_cast<float>(got), want));
  }
};

TEST(Approx, Exp2StaysWithinOneMillionthOverTheUsedRanges) {
  struct Range {
    const char* what;
    double lo, hi;
  };
  // Pitch and ratio offsets (semitones / 12) well past any route, the cutoff scale
  // (0..log2 1000), and the near side of the library hand-over.
  const Range ranges[] = {{"semitone offsets", -40.0, 40.0}, {"cutoff scale", 0.0, 9.965784284662087},
                          {"wide", -1000.0, 1000.0}};
  for (const Range& r : ranges) {
    Worst w;
    constexpr int kSteps = 400000;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = r.lo + (r.hi - r.lo) * i / kSteps;
      w.take(approx::exp2(t), std::exp2(t));
    }
    EXPECT_LT(w.in_double, 1e-13) << r.what;
    if (r.hi <= 100.0) {
      EXPECT_LT(w.in_float, 1e-6) << r.what;  // beyond, no float holds the power
    }
  }
  // Single-precision semitone offsets in fine steps, then the rounding edges of n and 0.
  for (float s = -24.0f; s <= 24.0f; s += 0.0009765625f) {
    const double t = static_cast<double>(s) / 12.0;
    ASSERT_LT(rel_error(approx::exp2(t), std::exp2(t)), 1e-13) << s;
  }
  for (double t : {-0.5, 0.5, -1.5, 1.5, 1e-300, -1e-300, 0.0, -0.0}) {
    EXPECT_LT(rel_error(approx::exp2(t), std::exp2(t)), 1e-14) << t;
  }
}

TEST(Approx, TanStaysWithinOneMillionthUpToTheFiltersLimit) {
  // pi fc / rate for fc from 0 to 0.49 of the rate, and every part of the two halves.
  Worst w;
  constexpr int kSteps = 400000;
  const double top = kPi * 0.49;
  for (int i = 1; i <= kSteps; ++i) {
    const double x = top * i / kSteps;
    w.take(approx::tan(x), std::tan(x));
  }
  EXPECT_LT(w.in_double, 1e-12);
  EXPECT_LT(w.in_float, 1e-6);
  // The arguments the filters make in single precision, over the whole cutoff range at 48 kHz.
  for (float fc = 1.0f; fc <= 0.49f * 48000.0f; fc *= 1.0001f) {
    const float x = 3.14159265f * fc / 48000.0f;
    ASSERT_LT(rel_error(static_cast<float>(approx::tan(x)), std::tan(static_cast<double>(x))), 1e-6) << fc;
  }
  // Both sides of the fold at pi/4, and 0.
  const double q = kPi / 4.0;
  for (double x : {std::nextafter(q, 0.0), q, std::nextafter(q, 1.0)}) {
    EXPECT_LT(rel_error(approx::tan(x), std::tan(x)), 1e-13) << x;
  }
  EXPECT_EQ(approx::tan(0.0), 0.0);
}

TEST(Approx, OutsideTheirRangesTheLibraryAnswers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double t : {1000.5, -1000.5, 5000.0, inf, -inf}) EXPECT_EQ(approx::exp2(t), std::exp2(t)) << t;
  EXPECT_TRUE(std::isnan(approx::exp2(nan)));
  for (double x : {-0.5, 1.6, 3.0, 10.0}) EXPECT_EQ(approx::tan(x), std::tan(x)) << x;
  EXPECT_TRUE(std::isnan(approx::tan(nan)));
}

TEST(Approx, VoiceScalesKeepTheirFormulas) {
  // 20 x 1000^(c/128) and 2^(s/12), as the voice keeps them in single precision.
  for (float c = 0.0f; c <= 128.0f; c += 0.003f) {
    const double want = 20.0 * std::pow(1000.0, static_cast<double>(c) / 128.0);
    ASSERT_LT(rel_error(voice_maths::cutoff_hz(c), want), 1e-6) << c;
  }
  EXPECT_EQ(voice_maths::cutoff_hz(0.0f), 20.0f);
  EXPECT_EQ(voice_maths::cutoff_hz(128.0f), 20000.0f);
  for (float s = -48.0f; s <= 48.0f; s += 0.0017f) {
    const double want = std::fabs(s) > 0.0001f ? std::exp2(static_cast<double>(s) / 12.0) : 1.0;
    ASSERT_LT(rel_error(voice_maths::semitone_factor(s), want), 1e-6) << s;
  }
  EXPECT_EQ(voice_maths::semitone_factor(12.0f), 2.0f);
  EXPECT_EQ(voice_maths::semitone_factor(-24.0f), 0.25f);
  EXPECT_EQ(voice_maths::semitone_factor(0.00005f), 1.0f);
  // Past what a float holds, the factor is infinite (or 0), as the float power gave it.
  EXPECT_EQ(voice_maths::semitone_factor(2000.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(voice_maths::semitone_factor(-2000.0f), 0.0f);
  EXPECT_EQ(voice_maths::semitone_factor(1e30f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(voice_maths::semitone_factor(std::numeric_limits<float>::quiet_NaN()), 1.0f);  // no offset
}

TEST(Approx, SameBitsOnEveryMachine) {
  // FNV-1a over the bits of both functions on a fixed grid; pure IEEE arithmetic with nothing
  // contracted gives this value wherever it runs.
  std::uint64_t h = 1469598103934665603ull;
  const auto add = [&h](double v) {
    const auto b = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) {
      h ^= (b >> (8 * k)) & 0xffu;
      h *= 1099511628211ull;
    }
  };
  for (int i = 0; i < 4096; ++i) {
    add(approx::exp2(-20.0 + 40.0 * i / 4096.0));
    add(approx::tan(1.5393804002589986 * i / 4096.0));
  }
  EXPECT_EQ(h, 15485911486922175561ull);
}

TEST(Approx, TanCellsStayWithinOneMillionthOverTheFiltersRange) {
  // tan_cells against tan in double of the same float argument: every 16th float from 1e-6
  // to the top of the cells, every float within 64 steps of each cell's edges, and the
  // filters' arguments pi fc / rate over the whole cutoff range at the usual rates.
  double worst = 0.0;
  const auto check = [&worst](float x) {
    const double e = rel_error(approx::tan_cells(x), std::tan(static_cast<double>(x)));
    worst = std::max(worst, e);
    return e;
  };
  for (float x = 1e-6f; x < approx::kTanCellsTop;) {
    ASSERT_LT(check(x), 1e-6) << x;
    for (int k = 0; k < 16; ++k) x = std::nextafter(x, 2.0f);
  }
  for (int i = 1; i < approx::kTanCells; ++i) {
    const float edge = static_cast<float>(i) / approx::kTanCellsPerUnit;
    float lo = edge, hi = edge;
    for (int k = 0; k < 64; ++k) {
      lo = std::nextafter(lo, 0.0f);
      ASSERT_LT(check(lo), 1e-6) << lo;
      ASSERT_LT(check(hi), 1e-6) << hi;
      hi = std::nextafter(hi, 2.0f);
    }
  }
  for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
    for (float fc = 10.0f; fc <= 0.49f * rate; fc *= 1.00001f) {
      ASSERT_LT(check(3.14159265f * fc / rate), 1e-6) << fc << " at " << rate;
    }
    ASSERT_LT(check(3.14159265f * (0.49f * rate) / rate), 1e-6) << rate;
  }
  EXPECT_LT(worst, 5e-7);
  EXPECT_EQ(approx::tan_cells(0.0f), 0.0f);
  // Outside the cells, tan in double.
  for (float x : {-0.25f, 1.5625f, 1.57f, 2.0f}) {
    EXPECT_EQ(approx::tan_cells(x), static_cast<float>(approx::tan(x))) << x;
  }
  EXPECT_TRUE(std::isnan(approx::tan_cells(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Approx, CutoffScaleCellsStayWithinOneMillionthOverTheScale) {
  // cutoff_scale_hz against 20 x 1000^(c/128) in double of the same float c: every 16th float
  // from 0.001 to 128 (below, all of the first cell's series is 1 + u), every float within 64
  // steps of each cell's edges, and both ends.
  double worst = 0.0;
  const auto check = [&worst](float c) {
    const double want = 20.0 * std::pow(1000.0, static_cast<double>(c) / 128.0);
    const double e = rel_error(approx::cutoff_scale_hz(c), want);
    worst = std::max(worst, e);
    return e;
  };
  ASSERT_LT(check(0.0f), 1e-6);
  ASSERT_LT(check(1e-30f), 1e-6);
  for (float c = 0.001f; c <= 128.0f;) {
    ASSERT_LT(check(c), 1e-6) << c;
    for (int k = 0; k < 16; ++k) c = std::nextafter(c, 200.0f);
  }
  for (int i = 1; i <= approx::kScaleCells; ++i) {
    const float edge = static_cast<float>(i) / approx::kScaleCellsPerUnit;
    float lo = edge, hi = edge;
    for (int k = 0; k < 64; ++k) {
      lo = std::nextafter(lo, 0.0f);
      ASSERT_LT(check(lo), 1e-6) << lo;
      if (hi <= 128.0f) {
        ASSERT_LT(check(hi), 1e-6) << hi;
      }
      hi = std::nextafter(hi, 200.0f);
    }
  }
  EXPECT_LT(worst, 5e-7);
  EXPECT_EQ(approx::cutoff_scale_hz(0.0f), 20.0f);
  EXPECT_EQ(approx::cutoff_scale_hz(128.0f), 20000.0f);
  // Outside the scale, the formula in double (and infinity past the float range).
  for (float c : {-10.0f, 128.5f, 300.0f}) {
    EXPECT_LT(rel_error(approx::cutoff_scale_hz(c), 20.0 * std::pow(1000.0, c / 128.0)), 1e-6) << c;
  }
  EXPECT_EQ(approx::cutoff_scale_hz(3000.0f), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(approx::cutoff_scale_hz(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Approx, LaneFormsGiveTheScalarBits) {
  // Dense sweeps over the ranges the voice uses and beyond, every lane of a group with its
  // own value, and lanes outside the polynomials' ranges (which hand the group over).
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double lo, hi;
  };
  const Case exp_cases[] = {{"cutoff scale", 0.0, 9.965784284662087}, {"semitones", -40.0, 40.0},
                            {"across the hand-over", -1100.0, 1100.0}};
  for (const Case& c : exp_cases) {
    constexpr int kSteps = 100003;
    for (int i = 0; i < kSteps; i += 4) {
      lanes::Doubles v[2];
      for (int q = 0; q < 4; ++q) v[q / 2][q % 2] = c.lo + (c.hi - c.lo) * (i + q) / kSteps;
      const lanes::Doubles in[2] = {v[0], v[1]};
      approx::exp2_lanes(v);
      for (int q = 0; q < 4; ++q) {
        ASSERT_EQ(bits(v[q / 2][q % 2]), bits(approx::exp2(in[q / 2][q % 2]))) << c.what << " " << in[q / 2][q % 2];
      }
    }
  }
  const Case tan_cases[] = {{"filter range", 0.0, kPi * 0.49}, {"whole quarter turn", 0.0, kPi / 2.0},
                            {"across the hand-over", -0.5, 2.0}};
  for (const Case& c : tan_cases) {
    constexpr int kSteps = 100003;
    for (int i = 0; i < kSteps; i += 4) {
      lanes::Doubles v[2];
      for (int q = 0; q < 4; ++q) v[q / 2][q % 2] = c.lo + (c.hi - c.lo) * (i + q) / kSteps;
      const lanes::Doubles in[2] = {v[0], v[1]};
      approx::tan_lanes(v);
      for (int q = 0; q < 4; ++q) {
        ASSERT_EQ(bits(v[q / 2][q % 2]), bits(approx::tan(in[q / 2][q % 2]))) << c.what << " " << in[q / 2][q % 2];
      }
    }
  }
  // tan_cells, four lanes with their own arguments, and groups with a lane outside the cells.
  for (float x = 0.0f; x < 1.6f; x += 0.0000371f) {
    const lanes::Lanes in = {x, x * 0.5f, 1.5624f - x * 0.9f, x * 0.999f};
    const lanes::Lanes got = approx::tan_cells_lanes(in);
    for (int q = 0; q < 4; ++q) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[q]), std::bit_cast<std::uint32_t>(approx::tan_cells(in[q])))
          << in[q];
    }
  }
  // cutoff_scale_hz likewise, over the scale and past its ends.
  for (float c = -1.0f; c < 130.0f; c += 0.00293f) {
    const lanes::Lanes in = {c, 128.0f - c, c * 0.5f, c * 0.999f};
    const lanes::Lanes got = approx::cutoff_scale_hz_lanes(in);
    for (int q = 0; q < 4; ++q) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[q]), std::bit_cast<std::uint32_t>(approx::cutoff_scale_hz(in[q])))
          << in[q];
    }
  }
  // The fold at pi/4 and the ends, one group with a NaN lane.
  const double q = kPi / 4.0;
  lanes::Doubles t[2] = {{std::nextafter(q, 0.0), q}, {std::nextafter(q, 1.0), 0.0}};
  approx::tan_lanes(t);
  EXPECT_EQ(bits(t[0][0]), bits(approx::tan(std::nextafter(q, 0.0))));
  EXPECT_EQ(bits(t[0][1]), bits(approx::tan(q)));
  EXPECT_EQ(bits(t[1][0]), bits(approx::tan(std::nextafter(q, 1.0))));
  EXPECT_EQ(t[1][1], 0.0);
  lanes::Doubles e[1] = {{nan, 3.0}};
  approx::exp2_lanes(e);
  EXPECT_TRUE(std::isnan(e[0][0]));
  EXPECT_EQ(e[0][1], 8.0);
}

}  // namespace
}  // namespace moravox
