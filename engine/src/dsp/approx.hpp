// Cheaper evaluations of the powers and the tangent the voice takes every sample its pitch or
// a cutoff moves: 2^t and tan(x) in double precision from plain polynomials, with no call
// into the maths library on the way. Each keeps its relative error far below 1e-6 against
// the library's double-precision function over the range the voice uses (approx_test.cpp
// proves it), and, being a fixed sequence of IEEE operations (no fused multiply-add: the
// build contracts nothing), gives the same bits on every run and every machine.
//
// Outside the range each serves, they hand over to the library, so any input still gets the
// formula's value.
//
// exp2_lanes and tan_lanes do, in each of two double lanes, the very operations of exp2 and
// tan in the same order, so each lane gives the scalar function's bits; a lane outside the
// polynomial's range takes the scalar function.
//
// The filters' tangent and their cutoff scale (20 x 1000^(c/128)) also come in single
// precision from tables of cells with a short series inside each cell (tan_cells,
// cutoff_scale_hz, at the end), four lanes at a time with the same bits; their relative error
// stays below 5e-7 over the whole range the filters use (approx_test.cpp sweeps it).
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/lanes.hpp"

namespace moravox::approx {

// 2^t. For |t| <= 1000: t = n + f with n the nearest integer (by adding and taking away
// 1.5 x 2^52, which leaves a whole number) and |f| <= 1/2, 2^f = e^u with u = f ln 2
// (|u| <= 0.347) by its series to u^11 (truncation below 7e-15), and 2^n set straight into
// the exponent bits (n stays inside the normal doubles). Else the library's.
constexpr double exp2(double t) {
  constexpr double kRound = 6755399441055744.0;
  if (!(t >= -1000.0 && t <= 1000.0)) return std::exp2(t);
  const double n = (t + kRound) - kRound;
  const double u = (t - n) * 0.69314718055994530942;
  double p = 1.0 / 39916800.0;
  p = p * u + 1.0 / 3628800.0;
  p = p * u + 1.0 / 362880.0;
  p = p * u + 1.0 / 40320.0;
  p = p * u + 1.0 / 5040.0;
  p = p * u + 1.0 / 720.0;
  p = p * u + 1.0 / 120.0;
  p = p * u + 1.0 / 24.0;
  p = p * u + 1.0 / 6.0;
  p = p * u + 0.5;
  p = p * u + 1.0;
  p = p * u + 1.0;
  const auto e = static_cast<std::uint64_t>(static_cast<std::int64_t>(n) + 1023);
  return p * std::bit_cast<double>(e << 52);
}

// tan(x). For 0 <= x < pi/2: y = x or pi/2 - x, whichever is at most pi/4, sin y and cos y by
// their series (to y^13 and y^14; truncation below 2e-14 of each), and tan x = sin y / cos y
// or cos y / sin y. Else the library's.
// tan_in_range is the series alone, for 0 <= x < pi/2 (a constant expression, so tables
// can be built from it at compile time).
constexpr double tan_in_range(double x) {
  constexpr double kHalfPi = 1.57079632679489661923;
  constexpr double kQuarterPi = 0.78539816339744830962;
  const bool near = x <= kQuarterPi;
  const double y = near ? x : kHalfPi - x;
  const double z = y * y;
  double s = -1.0 / 6227020800.0;
  s = s * z + 1.0 / 39916800.0;
  s = s * z - 1.0 / 362880.0;
  s = s * z + 1.0 / 5040.0;
  s = s * z - 1.0 / 120.0;
  s = s * z + 1.0 / 6.0;
  s = s * z - 1.0;
  s = -(s * y);
  double c = -1.0 / 87178291200.0;
  c = c * z + 1.0 / 479001600.0;
  c = c * z - 1.0 / 3628800.0;
  c = c * z + 1.0 / 40320.0;
  c = c * z - 1.0 / 720.0;
  c = c * z + 1.0 / 24.0;
  c = c * z - 0.5;
  c = c * z + 1.0;
  return near ? s / c : c / s;
}
inline double tan(double x) {
  constexpr double kHalfPi = 1.57079632679489661923;
  if (!(x >= 0.0 && x < kHalfPi)) return std::tan(x);
  return tan_in_range(x);
}

// Both lanes v, as one vector constant.
inline constexpr lanes::Doubles both(double v) { return lanes::Doubles{v, v}; }

// One step a * b + k of a polynomial, over N vectors at once (each constant is then loaded
// once for all of them).
template <std::size_t N>
[[gnu::always_inline]] inline void step_all(lanes::Doubles (&a)[N], const lanes::Doubles (&b)[N], double k) {
  const lanes::Doubles kk = both(k);
  for (std::size_t j = 0; j < N; ++j) a[j] = a[j] * b[j] + kk;
}

// exp2 in each lane of N vectors (in place). 2^n is built as exp2 builds it: t + 1.5 x 2^52
// holds n in its low bits (two's complement), so adding 1023 and shifting by 52 leaves
// (n + 1023) << 52.
template <std::size_t N>
inline void exp2_lanes(lanes::Doubles (&t)[N]) {
  using lanes::Doubles;
  typedef std::int64_t Longs __attribute__((vector_size(16)));
  typedef std::uint64_t Bits __attribute__((vector_size(16)));
  constexpr double kRound = 6755399441055744.0;
  Longs inside = {-1, -1};
  for (std::size_t j = 0; j < N; ++j) inside &= (t[j] >= both(-1000.0)) & (t[j] <= both(1000.0));
  if (!(inside[0] && inside[1])) {
    for (std::size_t j = 0; j < N; ++j) t[j] = Doubles{exp2(t[j][0]), exp2(t[j][1])};
    return;
  }
  Doubles biased[N], u[N], p[N];
  for (std::size_t j = 0; j < N; ++j) {
    biased[j] = t[j] + both(kRound);
    const Doubles n = biased[j] - both(kRound);
    u[j] = (t[j] - n) * both(0.69314718055994530942);
    p[j] = both(1.0 / 39916800.0);
  }
  step_all(p, u, 1.0 / 3628800.0);
  step_all(p, u, 1.0 / 362880.0);
  step_all(p, u, 1.0 / 40320.0);
  step_all(p, u, 1.0 / 5040.0);
  step_all(p, u, 1.0 / 720.0);
  step_all(p, u, 1.0 / 120.0);
  step_all(p, u, 1.0 / 24.0);
  step_all(p, u, 1.0 / 6.0);
  step_all(p, u, 0.5);
  step_all(p, u, 1.0);
  step_all(p, u, 1.0);
  for (std::size_t j = 0; j < N; ++j) {
    const Bits e = (reinterpret_cast<Bits>(biased[j]) + std::uint64_t{1023}) << 52;
    t[j] = p[j] * reinterpret_cast<Doubles>(e);
  }
}

// tan in each lane of N vectors (in place). s * z - k is s * z + (-k), the same operation.
template <std::size_t N>
inline void tan_lanes(lanes::Doubles (&x)[N]) {
  using lanes::Doubles;
  typedef std::int64_t Longs __attribute__((vector_size(16)));
  constexpr double kHalfPi = 1.57079632679489661923;
  constexpr double kQuarterPi = 0.78539816339744830962;
  Longs inside = {-1, -1};
  for (std::size_t j = 0; j < N; ++j) inside &= (x[j] >= both(0.0)) & (x[j] < both(kHalfPi));
  if (!(inside[0] && inside[1])) {
    for (std::size_t j = 0; j < N; ++j) x[j] = Doubles{tan(x[j][0]), tan(x[j][1])};
    return;
  }
  Longs near[N];
  Doubles y[N], z[N], s[N], c[N];
  for (std::size_t j = 0; j < N; ++j) {
    near[j] = x[j] <= both(kQuarterPi);
    y[j] = near[j] ? x[j] : both(kHalfPi) - x[j];
    z[j] = y[j] * y[j];
    s[j] = both(-1.0 / 6227020800.0);
    c[j] = both(-1.0 / 87178291200.0);
  }
  step_all(s, z, 1.0 / 39916800.0);
  step_all(s, z, -1.0 / 362880.0);
  step_all(s, z, 1.0 / 5040.0);
  step_all(s, z, -1.0 / 120.0);
  step_all(s, z, 1.0 / 6.0);
  step_all(s, z, -1.0);
  step_all(c, z, 1.0 / 479001600.0);
  step_all(c, z, -1.0 / 3628800.0);
  step_all(c, z, 1.0 / 40320.0);
  step_all(c, z, -1.0 / 720.0);
  step_all(c, z, 1.0 / 24.0);
  step_all(c, z, -0.5);
  step_all(c, z, 1.0);
  for (std::size_t j = 0; j < N; ++j) {
    const Doubles sy = -(s[j] * y[j]);
    x[j] = (near[j] ? sy : c[j]) / (near[j] ? c[j] : sy);
  }
}

// ---- tan in single precision, from a table of cells ----------------------------------------
//
// tan(x) for a float x in [0, 1.5625): x = a + b with a = i/1024 the cell's start (i = the
// integer part of 1024 x, exact, as is b = x - a: b is x itself in the first cell, and x lies
// within [a, 2a] in every other) and 0 <= b < 1/1024; tan a is the table's, tan b = b + b^3/3
// (the next term is below 2e-13 of it), and tan x = (tan a + tan b) / (1 - tan a tan b). Every
// step is one rounding in float, which keeps the result within 4e-7 of tan x (approx_test.cpp
// sweeps it). tan_cells_lanes does the same operations in each of four lanes. Outside the
// cells, tan in double, rounded.

inline constexpr int kTanCells = 1600;
inline constexpr float kTanCellsPerUnit = 1024.0f;
inline constexpr float kTanCellsTop = static_cast<float>(kTanCells) / kTanCellsPerUnit;

// The table: tan of each cell's start by the series of tan above (a constant expression).
struct TanCellTable {
  float v[kTanCells];
};
constexpr TanCellTable make_tan_cell_table() {
  TanCellTable t{};
  for (int i = 0; i < kTanCells; ++i) {
    const double x = static_cast<double>(i) / static_cast<double>(kTanCellsPerUnit);
    t.v[i] = static_cast<float>(tan_in_range(x));
  }
  return t;
}
inline constexpr TanCellTable kTanCellTable = make_tan_cell_table();

inline float tan_cells(float x) {
  if (!(x >= 0.0f && x < kTanCellsTop)) return static_cast<float>(tan(static_cast<double>(x)));
  const int i = static_cast<int>(x * kTanCellsPerUnit);
  const float b = x - static_cast<float>(i) * (1.0f / kTanCellsPerUnit);
  const float tb = b + b * (b * b) * (1.0f / 3.0f);
  const float ta = kTanCellTable.v[i];
  return (ta + tb) / (1.0f - ta * tb);
}

// The constants of the lane forms as vector constants, read straight from memory by the
// operations rather than spread into a register first.
inline constexpr lanes::Lanes four(float v) { return lanes::Lanes{v, v, v, v}; }

inline lanes::Lanes tan_cells_lanes_inside(lanes::Lanes x);

inline lanes::Lanes tan_cells_lanes(lanes::Lanes x) {
  using lanes::Lanes;
  static constexpr Lanes kZero = four(0.0f), kTop = four(kTanCellsTop);
  const lanes::Ints inside = (x >= kZero) & (x < kTop);
  if (!lanes::all_lanes(inside)) return Lanes{tan_cells(x[0]), tan_cells(x[1]), tan_cells(x[2]), tan_cells(x[3])};
  return tan_cells_lanes_inside(x);
}

// tan_cells_lanes for four x known to lie in the cells, 0 <= x < kTanCellsTop (the
// filters' held cutoffs give at most 0.49 pi): the same operations without the test. The
// constants are made once before a loop and handed in, as for the cutoff scale below.
struct TanLaneConstants {
  lanes::Lanes per_unit, cell, third, one;
};
inline TanLaneConstants tan_lane_constants() {
  TanLaneConstants k{four(kTanCellsPerUnit), four(1.0f / kTanCellsPerUnit), four(1.0f / 3.0f), four(1.0f)};
#if defined(__GNUC__) && defined(__SSE__)
  asm("" : "+x"(k.per_unit), "+x"(k.cell), "+x"(k.third), "+x"(k.one));
#endif
  return k;
}
inline lanes::Lanes tan_cells_lanes_inside(lanes::Lanes x, const TanLaneConstants& k) {
  using lanes::Lanes;
  const lanes::Ints i = lanes::truncate(x * k.per_unit);
  const Lanes b = x - lanes::to_float(i) * k.cell;
  const Lanes tb = b + b * (b * b) * k.third;
  const Lanes ta = lanes::gather(kTanCellTable.v, i);
  return (ta + tb) / (k.one - ta * tb);
}
inline lanes::Lanes tan_cells_lanes_inside(lanes::Lanes x) { return tan_cells_lanes_inside(x, tan_lane_constants()); }

// ---- The cutoff scale in single precision, from a table of cells ---------------------------
//
// 20 x 1000^(c/128) for a float c in [0, 128]: c = a + f with a = i/8 the cell's start (i the
// integer part of 8 c, exact, as is f = c - a, by the same argument as tan_cells') and
// 0 <= f < 1/8; 20 x 1000^a is the table's, 1000^(f/128) = e^u with u = f ln(1000)/128 below
// 0.0068 by its series to u^3 (the next term is below 1e-10), and the two multiplied. Each step
// is one rounding in float, which keeps the result within 4e-7 of the formula (approx_test.cpp
// sweeps it). cutoff_scale_hz_lanes does the same operations in each of four lanes. Outside
// 0..128 (which the voice's clamped scale never leaves), the formula in double.

inline constexpr int kScaleCellsPerUnit = 8;
inline constexpr int kScaleCells = 128 * kScaleCellsPerUnit;
inline constexpr double kLog2Of1000Per128 = 0.07785768972392255;
inline constexpr float kLn1000Per128 = 0.05396683811704795f;

struct ScaleCellTable {
  float v[kScaleCells + 1];
};
constexpr ScaleCellTable make_scale_cell_table() {
  ScaleCellTable t{};
  for (int i = 0; i <= kScaleCells; ++i) {
    t.v[i] = static_cast<float>(20.0 * exp2(static_cast<double>(i) / kScaleCellsPerUnit * kLog2Of1000Per128));
  }
  return t;
}
inline constexpr ScaleCellTable kScaleCellTable = make_scale_cell_table();

inline float cutoff_scale_hz(float c) {
  if (!(c >= 0.0f && c <= 128.0f)) {
    const double d = 20.0 * exp2(static_cast<double>(c) * kLog2Of1000Per128);
    return d > static_cast<double>(std::numeric_limits<float>::max()) ? std::numeric_limits<float>::infinity()
                                                                       : static_cast<float>(d);
  }
  const int i = static_cast<int>(c * static_cast<float>(kScaleCellsPerUnit));
  const float f = c - static_cast<float>(i) * (1.0f / kScaleCellsPerUnit);
  const float u = f * kLn1000Per128;
  const float e = 1.0f + u * (1.0f + u * (0.5f + u * (1.0f / 6.0f)));
  return kScaleCellTable.v[i] * e;
}

// The lane form's constants, made once before a loop and handed to each pass, which then
// keeps them in registers rather than building each one again from memory.
struct ScaleLaneConstants {
  lanes::Lanes zero, top, per_unit, cell, ln, one, half, sixth;
};
inline ScaleLaneConstants scale_lane_constants() {
  ScaleLaneConstants k{four(0.0f), four(128.0f), four(static_cast<float>(kScaleCellsPerUnit)),
                       four(1.0f / kScaleCellsPerUnit), four(kLn1000Per128), four(1.0f), four(0.5f),
                       four(1.0f / 6.0f)};
#if defined(__GNUC__) && defined(__SSE__)
  // Opaque to the optimiser, so that it holds the values instead of rebuilding them.
  asm("" : "+x"(k.zero), "+x"(k.top), "+x"(k.per_unit), "+x"(k.cell));
  asm("" : "+x"(k.ln), "+x"(k.one), "+x"(k.half), "+x"(k.sixth));
#endif
  return k;
}

inline lanes::Lanes cutoff_scale_hz_lanes(lanes::Lanes c, const ScaleLaneConstants& k) {
  using lanes::Lanes;
  const lanes::Ints inside = (c >= k.zero) & (c <= k.top);
  if (!lanes::all_lanes(inside)) {
    return Lanes{cutoff_scale_hz(c[0]), cutoff_scale_hz(c[1]), cutoff_scale_hz(c[2]), cutoff_scale_hz(c[3])};
  }
  const lanes::Ints i = lanes::truncate(c * k.per_unit);
  const Lanes f = c - lanes::to_float(i) * k.cell;
  const Lanes u = f * k.ln;
  const Lanes e = k.one + u * (k.one + u * (k.half + u * k.sixth));
  return lanes::gather(kScaleCellTable.v, i) * e;
}
inline lanes::Lanes cutoff_scale_hz_lanes(lanes::Lanes c) { return cutoff_scale_hz_lanes(c, scale_lane_constants()); }

}  // namespace moravox::approx
