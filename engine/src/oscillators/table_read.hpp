// Reads of the oscillators' tables: the sine table, one period of a band-limited level and
// the pulse made from two reads of a saw. The same arithmetic as sine_lookup,
// read_table_linear and read_pulse, inlined for the per-sample oscillator loops.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/lanes.hpp"

namespace moravox {

// The 4097-entry sine table read at the fraction of a phase (0 for a fraction outside 0..1).
inline float sine_read_fraction(const float* table, float frac) {
  if (!(frac >= 0.0f) || frac >= 1.0f) frac = 0.0f;
  const float pos = frac * 4096.0f;
  int j = static_cast<int>(pos);
  if (j > 4095) j = 4095;
  const float f = pos - static_cast<float>(j);
  const float a = table[j];
  const float b = table[j + 1];
  return a + (b - a) * f;
}

// Sine of a phase in cycles from the 4097-entry sine table.
inline float sine_read(const float* table, float phase) {
  // A phase already in 0..1 is its own fraction; only others pay for the floor.
  return sine_read_fraction(table, phase >= 0.0f && phase < 1.0f ? phase : phase - std::floor(phase));
}

// Linear read of one period (wrapping from the last sample to the first); 0 when empty.
// The fraction of a phase: phase - floor(phase). A phase in 0..2 (a pulse's second read,
// a feedback offset) takes a select instead of a branch the processor cannot predict; for
// 1..2 the floor is 1, so the value is the same.
inline float table_phase_fraction(float phase) {
  float f = phase >= 1.0f ? phase - 1.0f : phase;
  if (!(f >= 0.0f && f < 1.0f)) f = phase - std::floor(phase);
  return f;
}

// A table's length never exceeds PTRDIFF_MAX (it is a vector's size), so the conversions
// between it and float go through the signed 64-bit forms, which give the same values
// without the unsigned forms' extra branches.
inline float table_read(const float* table, std::size_t length, float phase) {
  if (length == 0) return 0.0f;
  const float f = table_phase_fraction(phase);
  const float x = f * static_cast<float>(static_cast<std::int64_t>(length));
  std::size_t i = x > 0.0f ? static_cast<std::size_t>(static_cast<std::int64_t>(x)) : 0;
  if (i > length - 1) i = length - 1;
  const std::size_t j = i + 1 == length ? 0 : i + 1;
  return table[i] + (table[j] - table[i]) * (x - static_cast<float>(static_cast<std::int64_t>(i)));
}

// The entries at p[k] and p[k] + 1 of four places, as lanes a and b: an 8-byte load each.
inline void adjacent_pairs(const float* p0, const float* p1, const float* p2, const float* p3, lanes::Lanes& a,
                           lanes::Lanes& b) {
#if defined(__SSE__)
  __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
  lo = _mm_loadl_pi(lo, reinterpret_cast<const __m64*>(p0));
  lo = _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(p1));
  hi = _mm_loadl_pi(hi, reinterpret_cast<const __m64*>(p2));
  hi = _mm_loadh_pi(hi, reinterpret_cast<const __m64*>(p3));
  a = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  b = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
#else
  a = lanes::Lanes{p0[0], p1[0], p2[0], p3[0]};
  b = lanes::Lanes{p0[1], p1[1], p2[1], p3[1]};
#endif
}

// table_read's fraction of the period at four phases at once: one subtraction for phases in
// 0..2, the floor only in the lanes outside.
inline lanes::Lanes table_fraction_lanes(lanes::Lanes phase) {
  lanes::Lanes f = phase >= 1.0f ? phase - 1.0f : phase;
  const lanes::Ints inside = (f >= 0.0f) & (f < 1.0f);
  if (!lanes::all_lanes(inside)) {
    for (int k = 0; k < lanes::kWidth; ++k) {
      if (!inside[k]) f[k] = phase[k] - std::floor(phase[k]);
    }
  }
  return f;
}

// The interpolation of table_read at four positions x = fraction x length, entry i = the
// truncated position: entries i and i + 1 (i held to the last entry, i + 1 wrapping to 0).
inline lanes::Lanes interpolate_lanes(const float* table, std::int32_t len, lanes::Lanes x, lanes::Ints i) {
  using lanes::Ints;
  using lanes::Lanes;
  Lanes a, b;
  if (lanes::all_lanes(i < len - 1)) {
    // No lane clamps or wraps: each lane's two entries lie side by side.
    alignas(16) std::int32_t at[lanes::kWidth];
    lanes::store_ints(at, i);
    adjacent_pairs(table + at[0], table + at[1], table + at[2], table + at[3], a, b);
    return a + (b - a) * (x - lanes::to_float(i));
  }
  i = i > len - 1 ? Ints{} + (len - 1) : i;
  const Ints j = i + 1 == len ? Ints{} : i + 1;
  a = lanes::gather(table, i);
  b = lanes::gather(table, j);
  return a + (b - a) * (x - lanes::to_float(i));
}

// table_read at four phases at once, for a table of 1 .. 2^24 entries (so that the lengths and
// indices convert to float exactly either way): each lane does table_read's operations in
// its order and gives its bits.
inline lanes::Lanes table_read_lanes(const float* table, std::size_t length, lanes::Lanes phase) {
  using lanes::Lanes;
  const Lanes f = table_fraction_lanes(phase);
  const std::int32_t len = static_cast<std::int32_t>(length);
  const Lanes x = f * static_cast<float>(len);
  // x > 0 ? trunc(x) : 0, converting only numbers in 0..length.
  const Lanes xs = x > 0.0f ? x : Lanes{};
  return interpolate_lanes(table, len, x, lanes::truncate(xs));
}

// table_read_lanes for phases in 0..1 in every lane (-0 included, no NaN): each phase is its
// own fraction and x = phase x length lies in 0..length, so neither the fraction's select
// nor the clamp at 0 changes a lane (-0 truncates to index 0 as +0 does), and each lane gives
// table_read's bits.
inline lanes::Lanes table_read_lanes_unit(const float* table, std::size_t length, lanes::Lanes phase) {
  using lanes::Lanes;
  const std::int32_t len = static_cast<std::int32_t>(length);
  const Lanes x = phase * static_cast<float>(len);
  return interpolate_lanes(table, len, x, lanes::truncate(x));
}

// table_read in each lane from its own table: lane k reads tables[k] of lengths[k] entries
// (1 .. 2^24 each) at phase[k], with table_read's operations and bits. Where some lane's
// index clamps or wraps, the lanes are read one by one.
inline lanes::Lanes table_read_lanes_apart(const float* const* tables, const std::int32_t* lengths,
                                           lanes::Lanes phase) {
  using lanes::Ints;
  using lanes::Lanes;
  const Lanes f = table_fraction_lanes(phase);
  const Ints len = lanes::load_ints(lengths);
  const Lanes x = f * lanes::to_float(len);
  const Lanes xs = x > 0.0f ? x : Lanes{};
  const Ints i = lanes::truncate(xs);
  if (lanes::all_lanes(i < len - 1)) {
    alignas(16) std::int32_t at[lanes::kWidth];
    lanes::store_ints(at, i);
    Lanes a, b;
    adjacent_pairs(tables[0] + at[0], tables[1] + at[1], tables[2] + at[2], tables[3] + at[3], a, b);
    return a + (b - a) * (x - lanes::to_float(i));
  }
  Lanes out;
  for (int k = 0; k < lanes::kWidth; ++k) {
    out[k] = table_read(tables[k], static_cast<std::size_t>(lengths[k]), phase[k]);
  }
  return out;
}

// Pulse from two reads of one saw level; `width` already held to 0.02..0.98.
inline float pulse_read(const float* saw, std::size_t length, float phase, float width) {
  const float a = table_read(saw, length, phase);
  const float b = table_read(saw, length, phase + width);
  return (a - b) * 0.5f / std::max(width, 1.0f - width);
}

}  // namespace moravox
