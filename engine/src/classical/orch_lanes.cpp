// Chunk forms of the built-in voices' filter section and resonator bank.
//
// Contract, in terms of the plain forms in orch.cpp/orch.hpp:
// - `OrchBiquad::run(l, r, frames, stereo)`: l[i] becomes what the i-th `tick(l[i], 0)`
//   would return, and (when stereo) r[i] what the i-th `tick(r[i], 1)` would; the section
//   is left in the same state. The two channels run as one pair of lanes.
// - `ResonatorBank::run(e, out, frames)`: out[i] is what the i-th `tick(e ? e[i] : 0)`
//   would return, and the bank is left in the same state.
// Bit for bit: each lane does the plain form's operations in the plain form's order.
#include "classical/orch.hpp"

namespace moravox::classical {

void OrchBiquad::run(double* l, double* r, int frames, bool stereo) {
  OrchBiquad& f = *this;
  const double b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
  if (stereo) {
    // Both channels as one pair of lanes: each lane does exactly the plain arithmetic.
    using Pair = double __attribute__((vector_size(16)));
    const Pair c0 = {b0, b0}, c1 = {b1, b1}, c2 = {b2, b2}, d1 = {a1, a1}, d2 = {a2, a2};
    const Pair tiny = {1e-18, 1e-18};
    Pair x1 = {f.x1[0], f.x1[1]}, x2 = {f.x2[0], f.x2[1]}, y1 = {f.y1[0], f.y1[1]}, y2 = {f.y2[0], f.y2[1]};
    for (int i = 0; i < frames; ++i) {
      const Pair x = Pair{l[i], r[i]} + tiny;
      const Pair y = ((c0 * x + c1 * x1) + (c2 * x2 - d2 * y2)) - d1 * y1;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      l[i] = y[0];
      r[i] = y[1];
    }
    for (int ch = 0; ch < 2; ++ch) {
      f.x1[ch] = x1[ch];
      f.x2[ch] = x2[ch];
      f.y1[ch] = y1[ch];
      f.y2[ch] = y2[ch];
    }
    return;
  }
  double lx1 = f.x1[0], lx2 = f.x2[0], ly1 = f.y1[0], ly2 = f.y2[0];
  for (int i = 0; i < frames; ++i) {
    const double xl = l[i] + 1e-18;
    const double yl = ((b0 * xl + b1 * lx1) + (b2 * lx2 - a2 * ly2)) - a1 * ly1;
    lx2 = lx1, lx1 = xl, ly2 = ly1, ly1 = yl;
    l[i] = yl;
  }
  f.x1[0] = lx1, f.x2[0] = lx2, f.y1[0] = ly1, f.y2[0] = ly2;
}

// Eight resonators at a time (four pairs of lanes), their states held in registers: each
// one's recursion is short, so the eight interleave.
void ResonatorBank::run(const double* e, double* out, int frames) {
  using Pair = double __attribute__((vector_size(16)));
  auto load = [](const std::array<double, kMaxResonators>& a, std::size_t k) { return Pair{a[k], a[k + 1]}; };
  for (int i = 0; i < frames; ++i) out[i] = 0;
  const std::size_t n = (size + 7) & ~std::size_t{7};
  for (std::size_t k = 0; k < n; k += 8) {
    Pair p[4], q[4], a[4], b[4], g[4];
    for (int j = 0; j < 4; ++j) {
      p[j] = load(y1, k + 2 * j);
      q[j] = load(y2, k + 2 * j);
      a[j] = load(c1, k + 2 * j);
      b[j] = load(c2, k + 2 * j);
      g[j] = load(amp, k + 2 * j);
    }
    for (int i = 0; i < frames; ++i) {
      const double xe = e ? e[i] : 0.0;
      const Pair x = {xe, xe};
      Pair acc = {0, 0};
      for (int j = 0; j < 4; ++j) {
        const Pair r = a[j] * p[j] + b[j] * q[j] + x;
        q[j] = p[j];
        p[j] = r;
        acc += g[j] * r;
      }
      out[i] += acc[0] + acc[1];
    }
    for (int j = 0; j < 4; ++j) {
      y1[k + 2 * j] = p[j][0];
      y1[k + 2 * j + 1] = p[j][1];
      y2[k + 2 * j] = q[j][0];
      y2[k + 2 * j + 1] = q[j][1];
    }
  }
}

}  // namespace moravox::classical
