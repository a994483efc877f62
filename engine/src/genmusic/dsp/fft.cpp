/*
 * Builds the lookup tables for one transform size, then runs in-place transforms from them. A
 * transform first puts the input into bit-reversed order and then merges blocks of doubling size,
 * which leaves the result in natural order. The tables are only read after make, so a plan keeps
 * no state between calls.
 */
#include "genmusic/dsp/fft.hpp"

#include <cmath>
#include <utility>

namespace moravox::genmusic {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

std::expected<Fft, std::string> Fft::make(std::size_t n) {
  // The upper limit keeps each bit-reversed index within 32 bits.
  if (n < 2 || (n & (n - 1)) != 0 || n > (std::size_t{1} << 31)) {
    return std::unexpected(std::string("assertion failed: n.is_power_of_two() && n >= 2"));
  }
  Fft f;
  f.n_ = n;
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  // The stages hold 1 + 2 + ... + n/2 = n - 1 factors; for n = 8 their offsets are 0, 1 and 3.
  f.cos_.reserve(n - 1);
  f.sin_.reserve(n - 1);
  for (std::size_t h = 1; h < n; h *= 2) {
    f.stage_offsets_.push_back(f.cos_.size());
    for (std::size_t k = 0; k < h; ++k) {
      const double angle = -kPi * static_cast<double>(k) / static_cast<double>(h);
      f.cos_.push_back(static_cast<float>(std::cos(angle)));
      f.sin_.push_back(static_cast<float>(std::sin(angle)));
    }
  }
  f.bit_reverse_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Mirrors the index bits: for n = 8, 3 (011) becomes 6 (110).
    std::uint32_t r = 0;
    for (unsigned b = 0; b < bits; ++b) {
      if ((i >> b) & 1u) r |= std::uint32_t{1} << (bits - 1 - b);
    }
    f.bit_reverse_[i] = r;
  }
  return f;
}

template <bool Inverse>
void Fft::butterflies(float* __restrict re, float* __restrict im) const {
  std::size_t stage = 0;
  for (std::size_t h = 1; h < n_; h *= 2, ++stage) {
    const float* __restrict cs = cos_.data() + stage_offsets_[stage];
    const float* __restrict sn = sin_.data() + stage_offsets_[stage];
    for (std::size_t block = 0; block < n_; block += 2 * h) {
      for (std::size_t k = 0; k < h; ++k) {
        const std::size_t x = block + k;
        const std::size_t y = x + h;
        const float c = cs[k];
        const float s = sn[k];
        // (c, s) is e^(-i*pi*k/h); the inverse multiplies by its conjugate.
        const float tr = Inverse ? c * re[y] + s * im[y] : c * re[y] - s * im[y];
        const float ti = Inverse ? c * im[y] - s * re[y] : c * im[y] + s * re[y];
        // The lower half is written first because it still needs the old values at x. re and im
        // must not overlap, as __restrict promises.
        re[y] = re[x] - tr;
        im[y] = im[x] - ti;
        re[x] = re[x] + tr;
        im[x] = im[x] + ti;
      }
    }
  }
}

bool Fft::transform(std::span<float> re, std::span<float> im, bool inverse) const {
  if (re.size() != n_ || im.size() != n_) return false;
  for (std::size_t i = 0; i < n_; ++i) {
    const std::size_t r = bit_reverse_[i];
    // Swapping only when i < r exchanges each pair once; without the test the second visit would
    // undo it.
    if (i < r) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  if (inverse) {
    butterflies<true>(re.data(), im.data());
  } else {
    butterflies<false>(re.data(), im.data());
  }
  return true;
}

}  // namespace moravox::genmusic
