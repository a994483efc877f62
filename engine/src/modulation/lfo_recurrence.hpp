// The LFO's two running sums in closed form: the phase (x = x + inc in float) and the time
// (t = t + d in double) after many samples at one increment, with exactly the bits the sample
// by sample additions leave. Internal to the LFO's files.
//
// Why it is exact. Take x in the binade [2^e, 2^(e+1)), where every number is a whole multiple
// M of the last place u = 2^(e - p) (p the format's fraction bits). While the sum x + inc stays
// below 2^(e+1), rounding it to the nearest multiple of u gives M u + round(inc / u) u: the
// whole part of inc / u is added as it is, and its fraction rounds the same way on every step
// (up above one half, down below). So inside the binade each step adds the same multiple D of
// u, and k steps leave (M + k D) u, which is a number of the format. Only a fraction of exactly
// one half depends on M (ties go to the even neighbour): that case, and anything outside the
// normal positive numbers (zero, subnormals, which flush-to-zero would treat otherwise,
// infinities, NaN), is left to the plain additions. Rounding to nearest is the mode in force:
// the engine never changes it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace moravox::modulation_detail {

template <typename F>
struct SumFormat;
template <>
struct SumFormat<float> {
  using Bits = std::uint32_t;
  static constexpr int kFraction = 23;
  static constexpr Bits kExpMax = 0xFF;
};
template <>
struct SumFormat<double> {
  using Bits = std::uint64_t;
  static constexpr int kFraction = 52;
  static constexpr Bits kExpMax = 0x7FF;
};

// One binade's run of x = x + inc: the multiple D of x's last place that each step adds and
// how many steps (at most `limit`) stay inside x's binade. `steps` is 0 when the closed form
// does not apply (then the caller adds one step plainly).
template <typename F>
struct BinadeRun {
  typename SumFormat<F>::Bits step_units = 0;  // D
  std::size_t steps = 0;
  int exponent = 0;  // x's biased exponent
};

template <typename F>
[[gnu::always_inline]] inline BinadeRun<F> binade_run(F x, F inc, std::size_t limit) {
  using Fmt = SumFormat<F>;
  using Bits = typename Fmt::Bits;
  constexpr int kP = Fmt::kFraction;
  constexpr Bits kLead = Bits{1} << kP;
  constexpr Bits kTop = Bits{1} << (kP + 1);  // 2^(e+1) in units of u
  BinadeRun<F> run;
  const Bits xb = std::bit_cast<Bits>(x);
  const Bits xe = xb >> kP;  // the sign bit set makes this out of range
  if (xe == 0 || xe >= Fmt::kExpMax) return run;
  const Bits ib = std::bit_cast<Bits>(inc);
  const Bits ie = ib >> kP;
  run.exponent = static_cast<int>(xe);
  if ((ib << 1) == 0) {  // +0 or -0: x + 0 is x
    run.steps = limit;
    return run;
  }
  if (ie == 0 || ie >= Fmt::kExpMax) return run;
  const Bits m = (xb & (kLead - 1)) | kLead;
  const Bits mi = (ib & (kLead - 1)) | kLead;
  // An increment of at least 2^e carries the first sum out of the binade.
  if (ie >= xe) return run;
  const Bits shift = xe - ie;
  if (shift > kP + 1) {  // inc below half a last place: every step leaves x as it is
    run.steps = limit;
    return run;
  }
  const Bits whole = mi >> shift;
  const Bits rest = mi & ((Bits{1} << shift) - 1);
  const Bits half = Bits{1} << (shift - 1);
  if (rest == half) return run;
  const Bits d = whole + (rest > half ? 1 : 0);
  // Step k (from M + k D) stays inside while M + k D + whole <= 2^(p+1) - 1 (the sum below
  // 2^(e+1); its fraction cannot carry it there).
  if (m + whole > kTop - 1) return run;
  if (d == 0) {
    run.steps = limit;
    return run;
  }
  const Bits fit = (kTop - 1 - m - whole) / d + 1;
  run.step_units = d;
  run.steps = fit < limit ? static_cast<std::size_t>(fit) : limit;
  return run;
}

// x after k steps of a binade run of x (k <= run.steps): (M + k D) u, which may be 2^(e+1).
template <typename F>
[[gnu::always_inline]] inline F after_steps(F x, const BinadeRun<F>& run, std::size_t k) {
  using Fmt = SumFormat<F>;
  using Bits = typename Fmt::Bits;
  constexpr Bits kLead = Bits{1} << Fmt::kFraction;
  const Bits xb = std::bit_cast<Bits>(x);
  const Bits m = (xb & (kLead - 1)) | kLead;
  const Bits next = m + static_cast<Bits>(k) * run.step_units;
  if (next == kLead << 1) return std::bit_cast<F>((static_cast<Bits>(run.exponent) + 1) << Fmt::kFraction);
  return std::bit_cast<F>((static_cast<Bits>(run.exponent) << Fmt::kFraction) | (next - kLead));
}

// A float binade run kept from one run of steps to the next. A run depends on nothing but the
// phase and the increment, and k steps into it the run from there is the same run with k
// steps fewer: so the cache holds for the phase and increment bits it names, with `left`
// steps of the run still inside the binade, whoever wrote the phase.
struct PhaseRunCache {
  std::uint32_t x_bits = 0xFFFFFFFFu;  // a NaN: matches no phase
  std::uint32_t inc_bits = 0;
  BinadeRun<float> run{};
  std::size_t left = 0;
};

// binade_run(x, inc, limit) through the cache (the run worked out once for the whole binade).
[[gnu::always_inline]] inline BinadeRun<float> cached_binade_run(PhaseRunCache& c, float x, float inc,
                                                                 std::size_t limit) {
  if (!(std::bit_cast<std::uint32_t>(x) == c.x_bits && std::bit_cast<std::uint32_t>(inc) == c.inc_bits)) {
    c.run = binade_run(x, inc, static_cast<std::size_t>(-1));
    c.left = c.run.steps;
    c.x_bits = std::bit_cast<std::uint32_t>(x);
    c.inc_bits = std::bit_cast<std::uint32_t>(inc);
  }
  BinadeRun<float> r = c.run;
  r.steps = c.left < limit ? c.left : limit;
  return r;
}

// The phase after k steps of a cached run (k <= its steps), the cache moved on with it: it
// holds while steps of the run are left, and is spent when the run is.
[[gnu::always_inline]] inline float take_cached_steps(PhaseRunCache& c, float x, const BinadeRun<float>& r,
                                                      std::size_t k) {
  const float next = after_steps(x, r, k);
  c.left -= k;
  c.x_bits = c.left > 0 ? std::bit_cast<std::uint32_t>(next) : 0xFFFFFFFFu;
  return next;
}

// x after n plain steps x = x + inc, with no other change between them (the time of an LFO,
// whose step is the sample period).
template <typename F>
inline F repeated_sum(F x, F inc, std::size_t n) {
  while (n > 0) {
    const BinadeRun<F> run = binade_run(x, inc, n);
    if (run.steps > 0) {
      x = after_steps(x, run, run.steps);
      n -= run.steps;
      continue;
    }
    x += inc;
    --n;
  }
  return x;
}

}  // namespace moravox::modulation_detail
