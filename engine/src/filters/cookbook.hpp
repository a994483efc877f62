// The cookbook (bilinear-transform) biquad designs, in one place for every unit that builds
// a second-order section from a centre or corner frequency: w = 2 pi f / rate, cw = cos w,
// alpha = sin w / (2 Q) (a shelf passes its slope's alpha), and A = 10^(dB / 40) for the
// peak and the shelves. Written for float and double; each caller chooses how it holds its
// frequency and how it normalises, and gets the same section bits as before the designs
// were shared.
#pragma once

#include <cmath>

namespace moravox {

enum class CookbookShape { kLowPass, kHighPass, kBandPass, kPeak, kLowShelf, kHighShelf };

// The section before normalisation: (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2).
template <typename T>
struct CookbookSection {
  T b0, b1, b2, a0, a1, a2;
};

// The band-pass has 0 dB at its centre; low- and high-pass ignore A.
template <typename T>
inline CookbookSection<T> cookbook_section(CookbookShape shape, T cw, T alpha, T A = T(1)) {
  switch (shape) {
    case CookbookShape::kLowPass:
      return {(T(1) - cw) / T(2), T(1) - cw, (T(1) - cw) / T(2), T(1) + alpha, T(-2) * cw, T(1) - alpha};
    case CookbookShape::kHighPass:
      return {(T(1) + cw) / T(2), -(T(1) + cw), (T(1) + cw) / T(2), T(1) + alpha, T(-2) * cw, T(1) - alpha};
    case CookbookShape::kBandPass:
      return {alpha, T(0), -alpha, T(1) + alpha, T(-2) * cw, T(1) - alpha};
    case CookbookShape::kPeak:
      return {T(1) + alpha * A, T(-2) * cw, T(1) - alpha * A, T(1) + alpha / A, T(-2) * cw, T(1) - alpha / A};
    case CookbookShape::kLowShelf: {
      const T s = T(2) * std::sqrt(A) * alpha;
      return {A * ((A + T(1)) - (A - T(1)) * cw + s), T(2) * A * ((A - T(1)) - (A + T(1)) * cw),
              A * ((A + T(1)) - (A - T(1)) * cw - s), (A + T(1)) + (A - T(1)) * cw + s,
              T(-2) * ((A - T(1)) + (A + T(1)) * cw), (A + T(1)) + (A - T(1)) * cw - s};
    }
    case CookbookShape::kHighShelf:
    default: {
      const T s = T(2) * std::sqrt(A) * alpha;
      return {A * ((A + T(1)) + (A - T(1)) * cw + s), T(-2) * A * ((A - T(1)) + (A + T(1)) * cw),
              A * ((A + T(1)) + (A - T(1)) * cw - s), (A + T(1)) - (A - T(1)) * cw + s,
              T(2) * ((A - T(1)) - (A + T(1)) * cw), (A + T(1)) - (A - T(1)) * cw - s};
    }
  }
}

// A section divided through by a0 (a caller that guards a0 checks it first).
template <typename T>
struct CookbookCoefs {
  T b0, b1, b2, a1, a2;
};

template <typename T>
inline CookbookCoefs<T> cookbook_normalised(const CookbookSection<T>& s) {
  return {s.b0 / s.a0, s.b1 / s.a0, s.b2 / s.a0, s.a1 / s.a0, s.a2 / s.a0};
}

}  // namespace moravox
