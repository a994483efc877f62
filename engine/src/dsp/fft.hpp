// The engine's radix-2 complex FFTs. Table builders depend on their exact arithmetic (the
// built tables must come out the same on every machine), so there are two fixed variants
// rather than one tuned transform:
//  - fft_fresh_twiddles: each butterfly evaluates its twiddle angle afresh in 32-bit float,
//    theta = (k*m) * 6.2831855 / N with m = N / pass length; either exponent sign. Used by
//    the additive synthesis of band-limited tables (positive exponent) and the analysis of
//    wavetable frames (negative exponent).
//  - fft_recurrent_twiddles: forward (negative exponent) transform whose twiddle advances by
//    complex multiplication with e^(-2*pi*i/length) within each pass. Used by the builders of
//    sampled wavetable sets.
// Both work in place on separate real and imaginary arrays, unscaled, in 32-bit float:
// bit-reversal permutation, then butterfly passes of length 2, 4, ..., N.
#pragma once

#include <cstddef>
#include <span>

namespace moravox {

enum class FftSign {
  Negative,  // kernel e^(-i*2*pi*k*n/N): the forward transform
  Positive,  // kernel e^(+i*2*pi*k*n/N): the inverse transform, without the 1/N
};

// True when n is a power of two of at least 1 (size 1 transforms to itself).
bool is_fft_size(std::size_t n);

// The transforms do nothing and return false unless both arrays have the same size and
// that size is a power of two.
bool fft_fresh_twiddles(std::span<float> re, std::span<float> im, FftSign sign);
bool fft_recurrent_twiddles(std::span<float> re, std::span<float> im);

}  // namespace moravox
