// Radix-2 complex FFT of the generative DSP. Its twiddles come from per-stage tables
// (cos/sin(-pi*k/h) for each half-size h, made in 64-bit and stored 32-bit), so it is not
// one of the engine's two FFT variants: the wave tables and the convolution reverb depend
// on these exact bits. All butterfly arithmetic is 32-bit; neither direction scales, so an
// inverse after a forward multiplies by n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace moravox::genmusic {

class Fft {
 public:
  // A plan for n points; n must be a power of two of at least 2.
  static std::expected<Fft, std::string> make(std::size_t n);

  // In-place transform of re/im, forward (kernel e^(-2*pi*i*kn/N)) or inverse (e^(+...)),
  // unnormalised. Both spans must hold exactly n elements; otherwise nothing is done and
  // false is returned.
  bool transform(std::span<float> re, std::span<float> im, bool inverse) const;

  std::size_t size() const { return n_; }

 private:
  Fft() = default;
  template <bool Inverse>
  void butterflies(float* __restrict re, float* __restrict im) const;

  std::vector<float> cos_;
  std::vector<float> sin_;
  std::vector<std::uint64_t> stage_offsets_;
  std::vector<std::uint32_t> bit_reverse_;
  std::size_t n_ = 0;
};

}  // namespace moravox::genmusic
