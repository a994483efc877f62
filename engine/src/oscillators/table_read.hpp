// Reads of the oscillators' tables: the sine table, one period of a band-limited level and
// the pulse made from two reads of a saw. The same arithmetic as sine_lookup,
// read_table_linear and read_pulse, inlined for the per-sample oscillator loops.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

// Pulse from two reads of one saw level; `width` already held to 0.02..0.98.
inline float pulse_read(const float* saw, std::size_t length, float phase, float width) {
  const float a = table_read(saw, length, phase);
  const float b = table_read(saw, length, phase + width);
  return (a - b) * 0.5f / std::max(width, 1.0f - width);
}

}  // namespace moravox
