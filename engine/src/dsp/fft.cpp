/*
 * Runs two in-place radix-2 transforms that share the same reordering step and butterfly layout.
 * Both reject unusable sizes before touching the data, put the input in bit-reversed order, then
 * combine blocks of doubling length. They differ only in how the twiddle factor of each butterfly
 * is obtained, and so in their rounding.
 */
#include "dsp/fft.hpp"

#include <bit>
#include <cmath>
#include <utility>

namespace moravox {

namespace {

// 2*pi rounded to float; the angle is computed with this constant on purpose.
constexpr float kTwoPiF = 6.2831855f;

void bit_reverse(std::span<float> re, std::span<float> im) {
  const std::size_t n = re.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    // Adds one to j with the carry running downwards from the top bit: for n = 8, j takes the
    // values 4, 2, 6, 1, 5, 3, 7.
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swaps each pair once; without the test the second visit would undo the first.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
}

bool valid(std::span<float> re, std::span<float> im) {
  return re.size() == im.size() && is_fft_size(re.size());
}

}  // namespace

bool is_fft_size(std::size_t n) { return std::has_single_bit(n); }

bool fft_fresh_twiddles(std::span<float> re, std::span<float> im, FftSign sign) {
  if (!valid(re, im)) return false;
  const std::size_t n = re.size();
  bit_reverse(re, im);
  const float nf = static_cast<float>(n);
  const float direction = sign == FftSign::Positive ? 1.0f : -1.0f;
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t half = len >> 1;
    const std::size_t stride = n / len;
    for (std::size_t start = 0; start < n; start += len) {
      for (std::size_t k = 0; k < half; ++k) {
        // For n = 8, len = 4 and k = 1 the stride is 2, so theta is a quarter turn.
        const float theta = static_cast<float>(k * stride) * kTwoPiF / nf;
        const float c = std::cos(theta);
        const float s = direction * std::sin(theta);
        const std::size_t a = start + k;
        const std::size_t b = a + half;
        const float tr = c * re[b] - s * im[b];
        const float ti = c * im[b] + s * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] = re[a] + tr;
        im[a] = im[a] + ti;
      }
    }
  }
  return true;
}

bool fft_recurrent_twiddles(std::span<float> re, std::span<float> im) {
  if (!valid(re, im)) return false;
  const std::size_t n = re.size();
  bit_reverse(re, im);
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t half = len >> 1;
    const float angle = -kTwoPiF / static_cast<float>(len);
    const float step_re = std::cos(angle);
    const float step_im = std::sin(angle);
    for (std::size_t start = 0; start < n; start += len) {
      // Starting each block again from 1 keeps rounding errors from building up across blocks.
      float w_re = 1.0f;
      float w_im = 0.0f;
      for (std::size_t k = 0; k < half; ++k) {
        const std::size_t a = start + k;
        const std::size_t b = a + half;
        const float tr = w_re * re[b] - w_im * im[b];
        const float ti = w_re * im[b] + w_im * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] = re[a] + tr;
        im[a] = im[a] + ti;
        // Held back because the update of w_im still needs the old w_re.
        const float next_re = w_re * step_re - w_im * step_im;
        w_im = w_re * step_im + w_im * step_re;
        w_re = next_re;
      }
    }
  }
  return true;
}

}  // namespace moravox
