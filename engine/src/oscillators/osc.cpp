#include "oscillators/osc.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "dsp/dsp_common.hpp"

namespace moravox {

float NoiseGenerator::next(NoiseColor color) {
  switch (color) {
    case NoiseColor::White:
    default:
      return draw();
    case NoiseColor::Pink: {
      const float w = draw();
      b0 = 0.99765f * b0 + 0.099046f * w;
      b1 = 0.963f * b1 + 0.296516f * w;
      b2 = 0.57f * b2 + 1.052691f * w;
      return (b0 + b1 + b2 + 0.1848f * w) * 0.2f;
    }
    case NoiseColor::Brown: {
      const float w = draw();
      integrator = (integrator + 0.02f * w) * 0.998f;
      return clamp_finite(4.0f * integrator, -1.0f, 1.0f) * 0.65f;
    }
    case NoiseColor::Grey: {
      const float w = draw();
      integrator = clamp_finite(integrator + 0.05f * w, -1.0f, 1.0f) * 0.995f;
      return clamp_finite(0.45f * w + 2.4f * integrator, -1.0f, 1.0f);
    }
    case NoiseColor::Blue: {
      const float w = draw();
      const float z = (w - w1) * 0.7f;
      w1 = w;
      return z;
    }
    case NoiseColor::Violet: {
      const float w = draw();
      const float z = (w - 2.0f * w1 + w2) * 0.45f;
      w2 = w1;
      w1 = w;
      return z;
    }
    case NoiseColor::Velvet: {
      impulse *= 0.92f;
      if (impulse < 0.0001f) impulse = 0.0f;
      if (draw() > 0.995f) impulse = 1.0f;
      return impulse * draw();
    }
    case NoiseColor::Crackle: {
      impulse *= 0.82f;
      if (impulse < 0.001f) impulse = 0.0f;
      if (draw() > 0.9992f) impulse = 1.0f;
      const float w = draw();
      const float sign = w > 0.0f ? 1.0f : (w < 0.0f ? -1.0f : 0.0f);
      return impulse * sign * 0.9f;
    }
  }
}

float noise_color_gain(NoiseColor color) {
  switch (color) {
    case NoiseColor::White: return 0.7f;
    case NoiseColor::Pink: return 1.15f;
    case NoiseColor::Brown: return 0.97f;
    case NoiseColor::Grey: return 0.62f;
    case NoiseColor::Blue: return 0.7f;
    case NoiseColor::Violet: return 0.63f;
    case NoiseColor::Velvet: return 2.0f;
    case NoiseColor::Crackle: return 3.0f;
    default: return 0.7f;
  }
}

SuperGains super_mix_gains(float m) {
  SuperGains g;
  const float c = 0.99785f - 0.55366f * m;
  const float s = -0.73764f * m * m + 1.2841f * m + 0.044372f;
  g.centre = c > 0.0f ? c : 0.0f;
  g.side = s > 0.0f ? s : 0.0f;
  return g;
}

SuperVoiceGains super_voice_gains(float mix) {
  const SuperGains g = super_mix_gains(mix);
  SuperVoiceGains out;
  out.left[0] = out.right[0] = 0.55f * g.centre * std::sqrt(0.5f);
  for (std::size_t j = 1; j < kSuperVoiceCount; ++j) {
    out.left[j] = 0.55f * g.side * std::sqrt(1.0f - kSuperPans[j]);
    out.right[j] = 0.55f * g.side * std::sqrt(kSuperPans[j]);
  }
  return out;
}

// A retune: the table level and the high-pass follow the frequency fa.
inline void super_retune(SuperSourceState& s, float fa, const SharedMipTables* tables, const WavetableMips* wt) {
  s.tuned_frequency = fa;
  if (wt) {
    const std::size_t count = wt->levels.size();
    std::size_t level = count == 0 ? 0 : count - 1;
    for (std::size_t l = 0; l < count; ++l) {
      if (wt->levels[l].top > fa) {
        level = l;
        break;
      }
    }
    s.level = level;
  } else if (tables) {
    s.level = mip_level_for_increment(tables->saw, fa);
  }
  s.hp_coefficient = super_highpass_coefficient(fa * s.sample_rate, s.sample_rate);
}

StereoSample render_super(SuperSourceState& s, float f, float d, const SuperVoiceGains& gains,
                          float frame_position) {
  const float fa = std::max(std::fabs(f), 1e-9f);
  const SharedMipTables* tables = s.tables.get();
  const WavetableMips* wt = s.wavetable.get();
  // Level and filters follow the frequency when it moves by more than 1 %.
  const bool retune = !(s.tuned_frequency > 0.0f) || std::fabs(fa / s.tuned_frequency - 1.0f) > 0.01f;
  if (retune) {
    super_retune(s, fa, tables, wt);
  }


  // The table this sample reads (none for the sine and for missing tables).
  const float* table = nullptr;
  std::size_t length = 0;
  if (!wt && tables && s.wave != 0) {
    const MipTable& t = s.wave == 1 ? tables->triangle : tables->saw;
    if (!t.levels.empty()) {
      const auto& lv = t.levels[std::min(s.level, t.levels.size() - 1)].table;
      table = lv.data();
      length = lv.size();
    }
  }
  // The voices are read in order (the sums keep their order), the wave chosen once for all
  // seven; the phases then move on together.
  float left = 0.0f;
  float right = 0.0f;
  const auto sum_voices = [&](auto read) {
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      const float v = read(s.phases[j]);
      left += v * gains.left[j];
      right += v * gains.right[j];
    }
  };
  if (wt) {
    sum_voices([&](float ph) { return read_wavetable(*wt, s.level, frame_position, ph); });
  } else if (s.wave == 0) {
    const float* const sine_tab = sine_table().data();
    sum_voices([sine_tab](float ph) { return sine_read(sine_tab, ph); });
  } else if (s.wave == 3) {
    // The square: pulse_read at width 0.5, whose divisor max(0.5, 1 - 0.5) is 0.5; dividing
    // by 0.5 and multiplying by 2 give the same bits, without a division per voice.
    sum_voices([table, length](float ph) {
      return (table_read(table, length, ph) - table_read(table, length, ph + 0.5f)) * 0.5f * 2.0f;
    });
  } else {
    sum_voices([table, length](float ph) { return table_read(table, length, ph); });
  }
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
    const float ph = s.phases[j];
    float next = ph + f * (1.0f + d * kSuperDetuneRatios[j]);
    if (next >= 1.0f) {
      next -= 1.0f;
    } else if (next < 0.0f) {
      next += 1.0f;
    }
    s.phases[j] = next;
  }

  const float k = s.hp_coefficient;
  const float out_l = k * (s.hp_out[0] + left - s.hp_in[0]);
  const float out_r = k * (s.hp_out[1] + right - s.hp_in[1]);
  s.hp_in = {left, right};
  s.hp_out = {out_l, out_r};
  return {out_l, out_r};
}

namespace {

void set_operator_envelope(Envelope& e, const SixOpEnvelopeSettings& st, float rate) {
  e.delay = 0.0f;
  e.attack = st.attack;
  e.hold = 0.0f;
  e.decay = st.decay;
  e.sustain = st.sustain;
  e.release = st.release;
  e.attack_curve = e.decay_curve = e.release_curve = 0.0f;
  e.level = 1.0f;
  e.velocity_curve = 0.0f;
  e.velocity_amount = 0.0f;
  e.quantize = 0;
  e.loop_count = 0;
  e.sample_rate = rate;
}

}  // namespace

void update_six_op_envelopes(const SixOpSourceState& s, SixOpEnvelopes& envs, float rate) {
  for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) {
    set_operator_envelope(envs[i], s.operators[i].envelope, rate);
  }
}

void restart_six_op_envelopes(const SixOpSourceState& s, SixOpEnvelopes& envs, float rate) {
  update_six_op_envelopes(s, envs, rate);
  for (Envelope& e : envs) e.start(1.0f, rate);
}

float render_six_op(SixOpSourceState& s, SixOpEnvelopes& envs, float f_hz, bool released) {
  for (Envelope& e : envs) e.step();
  if (!released) s.key_held = true;
  const float rate = s.sample_rate;
  for (SixOpOperator& op : s.operators) {
    op.phase += op.ratio * op.detune_factor * f_hz / rate;
    if (op.phase >= 1.0f) op.phase -= std::floor(op.phase);
    if (!(op.phase >= 0.0f && op.phase < 1.0f)) op.phase = 0.0f;  // NaN or negative rate
    op.last_input = std::numeric_limits<float>::quiet_NaN();
  }
  const std::size_t fb = std::min<std::size_t>(s.feedback_operator, kSixOpOperatorCount - 1);
  const float* const sine_tab = sine_table().data();
  for (int pass = 0; pass < kSixOpRelaxationPasses; ++pass) {
    bool changed = false;
    for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) {
      SixOpOperator& op = s.operators[i];
      float input = 0.0f;
      const std::size_t count = std::min<std::size_t>(op.modulator_count, kSixOpOperatorCount);
      for (std::size_t m = 0; m < count; ++m) {
        input += s.operators[std::min<std::size_t>(op.modulators[m], kSixOpOperatorCount - 1)].output;
      }
      if (i == fb) input += 0.9f * s.feedback * op.last_sine;
      if (input != op.last_input) {
        op.last_input = input;
        op.input = input;
        op.last_sine = sine_read(sine_tab, op.phase + input);
        op.output = op.last_sine * op.level * 0.5f * envs[i].value;
        changed = true;
      }
    }
    // A pass that recomputed nothing leaves every input as it was: the rest would too.
    if (!changed) break;
  }
  float sum = 0.0f;
  for (const SixOpOperator& op : s.operators) {
    if (op.carrier) sum += op.output;
  }
  if (sum != sum) return 0.0f;
  return clamp_finite(sum, -2.0f, 2.0f);
}

}  // namespace moravox

namespace moravox {

namespace {

typedef float Lanes __attribute__((vector_size(16)));

// The super block runs in chunks whose per-voice buffers live on the stack.
constexpr std::size_t kSuperChunk = 64;

// The wavetable read of read_wavetable with everything but the phase settled for a level:
// the two frames and the crossfade between them.
struct WavetableFrames {
  const float* a = nullptr;
  const float* b = nullptr;
  std::size_t length = 0;
  float t = 0.0f;
  bool silent = true;

  WavetableFrames(const WavetableMips& mips, std::size_t level, float frame_position) {
    if (mips.levels.empty()) return;
    const WavetableLevel& lv = mips.levels[std::min(level, mips.levels.size() - 1)];
    length = lv.table_length;
    if (length == 0) return;
    const std::size_t stored = lv.data.size() / length;
    const std::size_t frames = std::min<std::size_t>(std::max<std::uint32_t>(mips.frame_count, 1), stored);
    if (frames == 0) return;
    const float last = static_cast<float>(frames - 1);
    const float p = clamp_finite(frame_position, 0.0f, last);
    const std::size_t h = std::min(saturating_cast<std::size_t>(std::floor(p)), frames - 1);
    const std::size_t h2 = std::min(h + 1, frames - 1);
    t = p - static_cast<float>(h);
    a = lv.data.data() + h * length;
    b = lv.data.data() + h2 * length;
    silent = false;
  }

  // read_table_linear of one frame.
  static float frame(const float* table, std::size_t length, float phase) {
    const float f = phase - std::floor(phase);
    const float x = f * static_cast<float>(length);
    const std::size_t i = std::min(x > 0.0f ? saturating_cast<std::size_t>(x) : 0, length - 1);
    const std::size_t j = i + 1 == length ? 0 : i + 1;
    return table[i] + (table[j] - table[i]) * (x - static_cast<float>(i));
  }

  float operator()(float phase) const {
    if (silent) return 0.0f;
    const float v = frame(a, length, phase);
    const float u = frame(b, length, phase);
    return v + (u - v) * t;
  }
};

typedef std::int32_t Ints __attribute__((vector_size(16)));

// A comparison's lanes are all ones or all zeros: every lane is true when all four sign
// bits are set (one movmskps instead of four extracts).
inline bool all_lanes(Ints mask) { return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) == 0xF; }

inline Lanes gather(const float* table, Ints at) {
  return Lanes{table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
}

typedef double Doubles __attribute__((vector_size(16)));

// a = table[at], b = table[at + 1] lane by lane, from one 8-byte load per lane.
inline void gather_pairs(const float* table, Ints at, Lanes& a, Lanes& b) {
  // The indices (0 or more) two at a time from the 64-bit halves: one move out of the vector
  // unit per two lanes, and no sign extension.
  typedef std::uint64_t Pairs __attribute__((vector_size(16)));
  const Pairs w = reinterpret_cast<Pairs>(at);
  const std::uint64_t w0 = w[0];
  const std::uint64_t w1 = w[1];
  const std::uint32_t idx[4] = {static_cast<std::uint32_t>(w0), static_cast<std::uint32_t>(w0 >> 32),
                                static_cast<std::uint32_t>(w1), static_cast<std::uint32_t>(w1 >> 32)};
  double q[4];
  for (std::size_t l = 0; l < 4; ++l) __builtin_memcpy(&q[l], table + idx[l], sizeof(double));
  const Doubles lo = {q[0], q[1]};
  const Doubles hi = {q[2], q[3]};
  Lanes lo_f, hi_f;
  __builtin_memcpy(&lo_f, &lo, sizeof lo_f);
  __builtin_memcpy(&hi_f, &hi, sizeof hi_f);
  a = __builtin_shuffle(lo_f, hi_f, Ints{0, 2, 4, 6});
  b = __builtin_shuffle(lo_f, hi_f, Ints{1, 3, 5, 7});
}

// table_read of four fractions already in 0..1 (length 1..2^24): the same interpolation.
// Clamp false: the fractions are below 1 and the length is a power of two, so f * length
// is exact and below the length, its truncation at most the last index: the clamp would
// keep every lane.
template <bool Clamp = true>
inline Lanes table_lerp_lanes(const float* table, std::int32_t length, Lanes f) {
  const Lanes x = f * static_cast<float>(length);
  Ints i = __builtin_convertvector(x, Ints);  // x >= 0: truncation, as the scalar cast
  const Ints last = Ints{} + (length - 1);
  if constexpr (Clamp) i = i > last ? last : i;
  const Lanes t = x - __builtin_convertvector(i, Lanes);
  Lanes a, b;
  if (!all_lanes(i < last)) {
    Ints j = i + 1;
    j = j == length ? Ints{} : j;
    a = gather(table, i);
    b = gather(table, j);
  } else {
    // No lane wraps to the first sample: each lane's two samples sit side by side, one
    // 8-byte load each, split into the a and b lanes.
    gather_pairs(table, i, a, b);
  }
  return a + (b - a) * t;
}

// sine_read of four fractions already in 0..1.
inline Lanes sine_lanes(const float* tab, Lanes frac) {
  const Lanes pos = frac * 4096.0f;
  Ints j = __builtin_convertvector(pos, Ints);
  const Ints top = Ints{} + 4095;
  j = j > top ? top : j;
  const Lanes f = pos - __builtin_convertvector(j, Lanes);
  const Lanes a = gather(tab, j);
  const Lanes b = gather(tab, j + 1);
  return a + (b - a) * f;
}

inline Lanes load_lanes(const float* p) {
  Lanes x;
  __builtin_memcpy(&x, p, sizeof x);
  return x;
}

inline void store_lanes(float* p, Lanes x) { __builtin_memcpy(p, &x, sizeof x); }

inline bool no_lanes(Ints mask) { return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) == 0; }

inline Lanes abs_lanes(Lanes x, Ints magnitude) {
  return reinterpret_cast<Lanes>(reinterpret_cast<Ints>(x) & magnitude);
}

// Whether a chunk's phases stay in 0..1 from start to end: the seven start in 0..1 and every
// step f (1 + d r) lies in 0..0.5 (f in 0..0.45, d in 0..1, |r| < 0.111). A phase plus such
// a step is below 1.5; at 1 or above it loses 1 exactly, so every phase of the chunk is in
// 0..1 and is its own fraction: the reads take it as it is, without the tests and selects.
inline bool super_chunk_in_cycle(Lanes ph_lo, Lanes ph_hi, const float* f, const float* d, std::size_t m) {
  const Lanes zero = {};
  const Lanes one = zero + 1.0f;
  if (!all_lanes((ph_lo >= zero) & (ph_lo < one) & (ph_hi >= zero) & (ph_hi < one))) return false;
  const Lanes f_top = zero + 0.45f;
  Ints ok = (Ints{} == 0);
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const Lanes fv = load_lanes(f + i);
    const Lanes dv = load_lanes(d + i);
    ok &= (fv >= zero) & (fv <= f_top) & (dv >= zero) & (dv <= one);
  }
  for (; i < m; ++i) {
    if (!(f[i] >= 0.0f && f[i] <= 0.45f && d[i] >= 0.0f && d[i] <= 1.0f)) return false;
  }
  return all_lanes(ok);
}

inline bool power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// v[i] = read(ph[i]) for i in [from, to): four samples at a time through `lanes`, which
// returns false for a group it does not take (a phase outside its fast range), and
// through `read` for those and the tail.
template <typename Read, typename ReadLanes>
inline void read_voice(const float* ph, std::size_t from, std::size_t to, float* v, Read read,
                       ReadLanes lanes) {
  std::size_t i = from;
  for (; i + 4 <= to; i += 4) {
    Lanes out;
    if (lanes(load_lanes(ph + i), out)) {
      store_lanes(v + i, out);
    } else {
      for (std::size_t l = 0; l < 4; ++l) v[i + l] = read(ph[i + l]);
    }
  }
  for (; i < to; ++i) v[i] = read(ph[i]);
}

// The two high-pass filters' last inputs and outputs.
struct SuperHighPass {
  float in_l, in_r, out_l, out_r;
};

// One chunk of the super block whose phases stay in the cycle and whose samples all read one
// level through `group`, which reads the seven voices of four samples at once for any phases
// of the chunk: each group of four samples has its phases, reads, channel sums and filters in
// one pass, with nothing stored between them but the sums. Software-pipelined: the phases of
// group g + 1 and the filters of group g - 1 go with the reads of group g, three independent
// chains. The phases lose 1 at 1 and above and are never below 0 (super_chunk_in_cycle), so
// the wrap is x - 1 or x - 0 (which keeps every x, -0 included). With a steady detune
// (Steady) the factors 1 + d r are the same for every sample and are made once.
template <bool Steady, typename Read, typename Group>
[[gnu::flatten]] void super_chunk_in_cycle_fused(Lanes& ph_lo, Lanes& ph_hi, const Lanes& ratio_lo, const Lanes& ratio_hi,
                                                 const float* fc, const float* dc, const float* k, std::size_t m,
                                                 const Lanes* gain_l, const Lanes* gain_r, const SuperVoiceGains& gains,
                                                 float* lc, float* rc, SuperHighPass& state, Read read, Group group) {
  const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
  // The filter state in locals: the stores to lc and rc cannot alias them.
  float in_l = state.in_l, in_r = state.in_r, out_l = state.out_l, out_r = state.out_r;
  const auto highpass = [&](std::size_t i) {
    const float left = lc[i];
    const float right = rc[i];
    const float ol = k[i] * (out_l + left - in_l);
    const float orr = k[i] * (out_r + right - in_r);
    in_l = left;
    in_r = right;
    out_l = ol;
    out_r = orr;
    lc[i] = ol;
    rc[i] = orr;
  };
  const Ints one_bits = reinterpret_cast<Ints>(one);
  const auto wrap = [&](Lanes x) { return x - reinterpret_cast<Lanes>((x >= one) & one_bits); };
  const Lanes d0 = Lanes{} + dc[0];
  const Lanes factor_lo = one + d0 * ratio_lo;
  const Lanes factor_hi = one + d0 * ratio_hi;
  const auto step = [&](std::size_t i) {
    const Lanes fv = Lanes{} + fc[i];
    if constexpr (Steady) {
      ph_lo = wrap(ph_lo + fv * factor_lo);
      ph_hi = wrap(ph_hi + fv * factor_hi);
    } else {
      const Lanes dv = Lanes{} + dc[i];
      ph_lo = wrap(ph_lo + fv * (one + dv * ratio_lo));
      ph_hi = wrap(ph_hi + fv * (one + dv * ratio_hi));
    }
  };
  const std::size_t groups = m / 4;
  __m128 lo[4], hi[4];
  const auto phases = [&](std::size_t i) {
    for (std::size_t q = 0; q < 4; ++q) {
      lo[q] = reinterpret_cast<__m128>(ph_lo);
      hi[q] = reinterpret_cast<__m128>(ph_hi);
      step(i + q);
    }
    _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
    _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
  };
  if (groups > 0) phases(0);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t i = 4 * g;
    Lanes p[kSuperVoiceCount];
    for (std::size_t l = 0; l < 4; ++l) p[l] = reinterpret_cast<Lanes>(lo[l]);
    for (std::size_t l = 0; l < 3; ++l) p[4 + l] = reinterpret_cast<Lanes>(hi[l]);
    if (g + 1 < groups) phases(i + 4);
    if (g > 0) {
      for (std::size_t q = 0; q < 4; ++q) highpass(i - 4 + q);
    }
    Lanes v[kSuperVoiceCount];
    group(p, v);
    Lanes left = {};
    Lanes right = {};
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      left += v[j] * gain_l[j];
      right += v[j] * gain_r[j];
    }
    store_lanes(lc + i, left);
    store_lanes(rc + i, right);
  }
  if (groups > 0) {
    for (std::size_t q = 0; q < 4; ++q) highpass(4 * groups - 4 + q);
  }
  for (std::size_t i = 4 * groups; i < m; ++i) {
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      const float x = read(j < 4 ? ph_lo[j] : ph_hi[j - 4]);
      left += x * gains.left[j];
      right += x * gains.right[j];
    }
    lc[i] = left;
    rc[i] = right;
    step(i);
    highpass(i);
  }
  state = {in_l, in_r, out_l, out_r};
}

// Whether every detune of a chunk equals the first (as numbers: +0 and -0 give the same
// factor 1 + d r).
inline bool steady_detune(const float* d, std::size_t m) {
  const Lanes d0 = Lanes{} + d[0];
  Ints same = (Ints{} == 0);
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) same &= load_lanes(d + i) == d0;
  for (; i < m; ++i) {
    if (!(d[i] == d[0])) return false;
  }
  return all_lanes(same);
}

}  // namespace

void render_super_block(SuperSourceState& s, const float* f, const float* d, const SuperVoiceGains& gains,
                        float frame_position, float* out_l, float* out_r, std::size_t n) {
  const SharedMipTables* const tables = s.tables.get();
  const WavetableMips* const wt = s.wavetable.get();
  const float* const sine_tab = sine_table().data();
  const std::uint8_t wave = s.wave;
  const MipTable* const mip = !wt && tables && wave != 0 ? (wave == 1 ? &tables->triangle : &tables->saw) : nullptr;

  const Lanes ratio_lo = {kSuperDetuneRatios[0], kSuperDetuneRatios[1], kSuperDetuneRatios[2],
                          kSuperDetuneRatios[3]};
  const Lanes ratio_hi = {kSuperDetuneRatios[4], kSuperDetuneRatios[5], kSuperDetuneRatios[6], 0.0f};
  Lanes ph_lo = {s.phases[0], s.phases[1], s.phases[2], s.phases[3]};
  Lanes ph_hi = {s.phases[4], s.phases[5], s.phases[6], 0.0f};
  const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
  const Lanes zero = {};

  // The gains in all four lanes once, not broadcast again for every group of the sums.
  Lanes gain_l[kSuperVoiceCount], gain_r[kSuperVoiceCount];
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
    gain_l[j] = Lanes{} + gains.left[j];
    gain_r[j] = Lanes{} + gains.right[j];
  }

  float hp_in_l = s.hp_in[0], hp_in_r = s.hp_in[1];
  float hp_out_l = s.hp_out[0], hp_out_r = s.hp_out[1];

  alignas(16) float phases[kSuperVoiceCount][kSuperChunk];
  alignas(16) float v[kSuperVoiceCount][kSuperChunk];
  float k_chunks[2][kSuperChunk];
  std::size_t level[kSuperChunk];

  // The two high-pass filters over one sample of a chunk whose sums are in l and r.
  const auto highpass = [&](float* l, float* r, const float* k, std::size_t i) {
    const float left = l[i];
    const float right = r[i];
    const float ol = k[i] * (hp_out_l + left - hp_in_l);
    const float orr = k[i] * (hp_out_r + right - hp_in_r);
    hp_in_l = left;
    hp_in_r = right;
    hp_out_l = ol;
    hp_out_r = orr;
    l[i] = ol;
    r[i] = orr;
  };
  // The previous chunk, whose filters run beside this chunk's phases: two recurrences
  // that wait on their own latencies overlap.
  float* prev_l = nullptr;
  float* prev_r = nullptr;
  const float* prev_k = nullptr;
  std::size_t prev_m = 0;

  for (std::size_t base = 0, chunk = 0; base < n; base += kSuperChunk, ++chunk) {
    const std::size_t m = std::min(kSuperChunk, n - base);
    const float* const fc = f + base;
    const float* const dc = d + base;
    float* const k = k_chunks[chunk & 1];

    // Whether every sample of the chunk reads one level (no retune moved it).
    bool one_level = true;

    // 1. Level and filters, sample by sample as render_super retunes them. While f stays
    // within 1 % of the tuned frequency, four samples at a time take the same test on the
    // same values and keep level and coefficient; a group with a retune goes sample by
    // sample up to it.
    for (std::size_t i = 0; i < m; ++i) {
      if (s.tuned_frequency > 0.0f) {
        const Lanes tuned = Lanes{} + s.tuned_frequency;
        const Lanes floor_f = Lanes{} + 1e-9f;
        const Lanes band = Lanes{} + 0.01f;
        const Ints magnitude = Ints{} + 0x7fffffff;
        const float k_now = s.hp_coefficient;
        const std::size_t level_now = s.level;
        for (; i + 4 <= m; i += 4) {
          // std::fabs clears the sign bit; std::max(x, 1e-9f) is x < 1e-9f ? 1e-9f : x.
          const Lanes x = abs_lanes(load_lanes(fc + i), magnitude);
          const Lanes fa = x < floor_f ? floor_f : x;
          if (!no_lanes(abs_lanes(fa / tuned - 1.0f, magnitude) > band)) break;
          for (std::size_t l = 0; l < 4; ++l) {
            k[i + l] = k_now;
            level[i + l] = level_now;
          }
        }
        if (i == m) break;
      }
      const float fa = std::max(std::fabs(fc[i]), 1e-9f);
      const bool retune = !(s.tuned_frequency > 0.0f) || std::fabs(fa / s.tuned_frequency - 1.0f) > 0.01f;
      if (retune) {
        super_retune(s, fa, tables, wt);
        if (i > 0 && s.level != level[0]) one_level = false;
      }
      k[i] = s.hp_coefficient;
      level[i] = s.level;
    }

    const bool in_cycle = super_chunk_in_cycle(ph_lo, ph_hi, fc, dc, m);
    // 2 to 5 in one pass (super_chunk_in_cycle_fused) when the chunk reads one level and its
    // phases stay in the cycle.
    if (one_level && in_cycle && m > 0) {
      // The whole chunk in one pass when its level has a four-sample read for phases in
      // the cycle; the previous chunk's filters first, as they come before this chunk's.
      const bool steady = steady_detune(dc, m);
      const auto fused = [&](auto read, auto group) {
        for (std::size_t q = 0; q < prev_m; ++q) highpass(prev_l, prev_r, prev_k, q);
        prev_m = 0;
        SuperHighPass hp = {hp_in_l, hp_in_r, hp_out_l, hp_out_r};
        if (steady) {
          super_chunk_in_cycle_fused<true>(ph_lo, ph_hi, ratio_lo, ratio_hi, fc, dc, k, m, gain_l, gain_r, gains,
                                           out_l + base, out_r + base, hp, read, group);
        } else {
          super_chunk_in_cycle_fused<false>(ph_lo, ph_hi, ratio_lo, ratio_hi, fc, dc, k, m, gain_l, gain_r, gains,
                                            out_l + base, out_r + base, hp, read, group);
        }
        hp_in_l = hp.in_l;
        hp_in_r = hp.in_r;
        hp_out_l = hp.out_l;
        hp_out_r = hp.out_r;
        return true;
      };
      // The reads of seven voices' four phases each.
      const std::size_t lv = level[0];
      bool done = false;
      if (wt) {
        const WavetableFrames frames(*wt, lv, frame_position);
        if (!frames.silent && frames.length <= (std::size_t{1} << 24) && power_of_two(frames.length)) {
          const auto len = static_cast<std::int32_t>(frames.length);
          done = fused(frames, [&](const Lanes* p, Lanes* v) {
            for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
              const Lanes fr = p[j] + 0.0f;
              const Lanes a = table_lerp_lanes<false>(frames.a, len, fr);
              const Lanes b = table_lerp_lanes<false>(frames.b, len, fr);
              v[j] = a + (b - a) * frames.t;
            }
          });
        }
      } else if (wave == 0) {
        done = fused([sine_tab](float ph) { return sine_read(sine_tab, ph); }, [&](const Lanes* p, Lanes* v) {
          for (std::size_t j = 0; j < kSuperVoiceCount; ++j) v[j] = sine_lanes(sine_tab, p[j]);
        });
      } else if (mip && !mip->levels.empty()) {
        const auto& t = mip->levels[std::min(lv, mip->levels.size() - 1)].table;
        const float* const table = t.data();
        const std::size_t length = t.size();
        const auto len = static_cast<std::int32_t>(length);
        if (length > 0 && length <= (std::size_t{1} << 24) && power_of_two(length)) {
          if (wave == 3) {
            // The second read, in 0.5..1.5, loses 1 at 1 and above as table_phase_fraction
            // takes it.
            done = fused(
                [table, length](float ph) {
                  return (table_read(table, length, ph) - table_read(table, length, ph + 0.5f)) * 0.5f * 2.0f;
                },
                [&](const Lanes* p, Lanes* v) {
                  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
                    const Lanes q = p[j] + 0.5f;
                    const Lanes f1 = q >= one ? q - one : q;
                    v[j] = (table_lerp_lanes<false>(table, len, p[j]) - table_lerp_lanes<false>(table, len, f1)) * 0.5f * 2.0f;
                  }
                });
          } else {
            done = fused([table, length](float ph) { return table_read(table, length, ph); },
                         [&](const Lanes* p, Lanes* v) {
                           for (std::size_t j = 0; j < kSuperVoiceCount; ++j) v[j] = table_lerp_lanes<false>(table, len, p[j]);
                         });
          }
        }
      }
      if (done) continue;
    }

    // 2. The seven phase recurrences side by side: each sample's phases, then the step;
    // with them the filters of the previous chunk. Four samples' phases are turned from
    // voice lanes into sample lanes with one transpose each for the two groups.
    // The wrap adds -1 at 1 and above, +1 below 0, else -0 (which keeps every value, -0
    // and NaN included): x - 1 and x + -1 are one operation. The three from two masks.
    const Ints one_bits = reinterpret_cast<Ints>(one);
    const Ints sign_bits = Ints{} + static_cast<std::int32_t>(0x80000000u);
    const auto wrap = [&](Lanes x) {
      const Ints up = x >= one;
      const Ints down = x < zero;
      return x + reinterpret_cast<Lanes>(((up | down) & one_bits) | (~down & sign_bits));
    };
    const auto step = [&](std::size_t i) {
      const Lanes fv = {fc[i], fc[i], fc[i], fc[i]};
      const Lanes dv = {dc[i], dc[i], dc[i], dc[i]};
      ph_lo = wrap(ph_lo + fv * (one + dv * ratio_lo));
      ph_hi = wrap(ph_hi + fv * (one + dv * ratio_hi));
    };
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      __m128 lo[4], hi[4];
      for (std::size_t q = 0; q < 4; ++q) {
        if (i + q < prev_m) highpass(prev_l, prev_r, prev_k, i + q);
        lo[q] = reinterpret_cast<__m128>(ph_lo);
        hi[q] = reinterpret_cast<__m128>(ph_hi);
        step(i + q);
      }
      _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
      _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
      for (std::size_t l = 0; l < 4; ++l) _mm_store_ps(phases[l] + i, lo[l]);
      for (std::size_t l = 0; l < 3; ++l) _mm_store_ps(phases[4 + l] + i, hi[l]);
    }
    for (; i < m; ++i) {
      if (i < prev_m) highpass(prev_l, prev_r, prev_k, i);
      for (std::size_t l = 0; l < 4; ++l) phases[l][i] = ph_lo[l];
      for (std::size_t l = 0; l < 3; ++l) phases[4 + l][i] = ph_hi[l];
      step(i);
    }
    for (std::size_t q = m; q < prev_m; ++q) highpass(prev_l, prev_r, prev_k, q);

    // 3. Each voice's wave over runs of one table level.
    for (std::size_t from = 0; from < m;) {
      std::size_t to = one_level ? m : from + 1;
      while (to < m && level[to] == level[from]) ++to;
      const std::size_t lv = level[from];
      const Lanes one_l = {1.0f, 1.0f, 1.0f, 1.0f};
      const Lanes zero_l = {};
      if (wt) {
        const WavetableFrames frames(*wt, lv, frame_position);
        const bool fast = !frames.silent && frames.length <= (std::size_t{1} << 24);
        const auto len = static_cast<std::int32_t>(frames.length);
        if (fast && in_cycle && power_of_two(frames.length)) {
          const auto lanes = [&](Lanes p, Lanes& out) {
            const Lanes f = p + 0.0f;
            const Lanes a = table_lerp_lanes<false>(frames.a, len, f);
            const Lanes b = table_lerp_lanes<false>(frames.b, len, f);
            out = a + (b - a) * frames.t;
            return true;
          };
          for (std::size_t j = 0; j < kSuperVoiceCount; ++j) read_voice(phases[j], from, to, v[j], frames, lanes);
        } else {
          // read_table_linear's p - floor(p) is p itself in 0..1, with -0 turned into +0.
          const auto lanes = [&](Lanes p, Lanes& out) {
            if (!fast || !all_lanes((p >= zero_l) & (p < one_l))) return false;
            const Lanes f = p + 0.0f;
            const Lanes a = table_lerp_lanes(frames.a, len, f);
            const Lanes b = table_lerp_lanes(frames.b, len, f);
            out = a + (b - a) * frames.t;
            return true;
          };
          for (std::size_t j = 0; j < kSuperVoiceCount; ++j) read_voice(phases[j], from, to, v[j], frames, lanes);
        }
      } else if (wave == 0) {
        const auto lanes = [&](Lanes p, Lanes& out) {
          if (!in_cycle && !all_lanes((p >= zero_l) & (p < one_l))) return false;
          out = sine_lanes(sine_tab, p);
          return true;
        };
        for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
          read_voice(phases[j], from, to, v[j], [sine_tab](float ph) { return sine_read(sine_tab, ph); }, lanes);
        }
      } else {
        const float* table = nullptr;
        std::size_t length = 0;
        if (mip && !mip->levels.empty()) {
          const auto& t = mip->levels[std::min(lv, mip->levels.size() - 1)].table;
          table = t.data();
          length = t.size();
        }
        const bool fast = length > 0 && length <= (std::size_t{1} << 24);
        const auto len = static_cast<std::int32_t>(length);
        // table_phase_fraction: a phase in 1..2 loses 1, one in 0..1 is its own fraction.
        const auto fraction = [&](Lanes p, Lanes& f) {
          f = p >= one_l ? p - one_l : p;
          return all_lanes((f >= zero_l) & (f < one_l));
        };
        if (fast && in_cycle && power_of_two(length)) {
          // Every phase is its own fraction; the square's second read, in 0.5..1.5, loses 1
          // at 1 and above as table_phase_fraction takes it.
          if (wave == 3) {
            const auto lanes = [&](Lanes p, Lanes& out) {
              const Lanes q = p + 0.5f;
              const Lanes f1 = q >= one_l ? q - one_l : q;
              out = (table_lerp_lanes<false>(table, len, p) - table_lerp_lanes<false>(table, len, f1)) * 0.5f * 2.0f;
              return true;
            };
            for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
              read_voice(phases[j], from, to, v[j], [table, length](float ph) {
                return (table_read(table, length, ph) - table_read(table, length, ph + 0.5f)) * 0.5f * 2.0f;
              }, lanes);
            }
          } else {
            const auto lanes = [&](Lanes p, Lanes& out) {
              out = table_lerp_lanes<false>(table, len, p);
              return true;
            };
            for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
              read_voice(phases[j], from, to, v[j], [table, length](float ph) { return table_read(table, length, ph); },
                         lanes);
            }
          }
        } else if (wave == 3) {
          const auto lanes = [&](Lanes p, Lanes& out) {
            Lanes f0, f1;
            if (!fast || !fraction(p, f0) || !fraction(p + 0.5f, f1)) return false;
            out = (table_lerp_lanes(table, len, f0) - table_lerp_lanes(table, len, f1)) * 0.5f * 2.0f;
            return true;
          };
          for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
            read_voice(phases[j], from, to, v[j], [table, length](float ph) {
              return (table_read(table, length, ph) - table_read(table, length, ph + 0.5f)) * 0.5f * 2.0f;
            }, lanes);
          }
        } else {
          const auto lanes = [&](Lanes p, Lanes& out) {
            Lanes f;
            if (!fast || !fraction(p, f)) return false;
            out = table_lerp_lanes(table, len, f);
            return true;
          };
          for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
            read_voice(phases[j], from, to, v[j], [table, length](float ph) { return table_read(table, length, ph); },
                       lanes);
          }
        }
      }
      from = to;
    }

    // 4. The channel sums, voice by voice in order for every sample; four samples at a time.
    float* const lc = out_l + base;
    float* const rc = out_r + base;
    i = 0;
    for (; i + 4 <= m; i += 4) {
      Lanes left = zero;
      Lanes right = zero;
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
        Lanes x;
        __builtin_memcpy(&x, v[j] + i, sizeof x);
        left += x * gain_l[j];
        right += x * gain_r[j];
      }
      __builtin_memcpy(lc + i, &left, sizeof left);
      __builtin_memcpy(rc + i, &right, sizeof right);
    }
    for (; i < m; ++i) {
      float left = 0.0f;
      float right = 0.0f;
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
        left += v[j][i] * gains.left[j];
        right += v[j][i] * gains.right[j];
      }
      lc[i] = left;
      rc[i] = right;
    }

    // 5. The filters: this chunk's run with the next chunk's phases.
    prev_l = lc;
    prev_r = rc;
    prev_k = k;
    prev_m = m;
  }
  for (std::size_t i = 0; i < prev_m; ++i) highpass(prev_l, prev_r, prev_k, i);

  for (std::size_t l = 0; l < 4; ++l) s.phases[l] = ph_lo[l];
  for (std::size_t l = 0; l < 3; ++l) s.phases[4 + l] = ph_hi[l];
  s.hp_in = {hp_in_l, hp_in_r};
  s.hp_out = {hp_out_l, hp_out_r};
}

namespace {

// ---- Six-operator layouts fixed at compile time ---------------------------------------------

// One connection layout as the block renderer runs it: the routing set_six_op_routing gives
// and, per relaxation pass and operator, whether the operator's input can differ from the one
// it was last computed with. An input built from the same values has the same bits (inputs
// start from +0, so they are never -0 and equal means identical, and a NaN input gives the
// same sine again), so recomputing it gives what it held: the per-sample form's
// `input != last_input` tests and its early stop only skip such work. The passes below run
// every recompute that may matter, with no test, and skip the others.
struct SixOpPlan {
  std::array<std::array<std::size_t, kSixOpOperatorCount>, kSixOpOperatorCount> mods{};
  std::array<std::size_t, kSixOpOperatorCount> mod_count{};
  std::array<bool, kSixOpOperatorCount> carrier{};
  std::size_t fb = 0;
  std::array<std::array<bool, kSixOpOperatorCount>, kSixOpRelaxationPasses> need{};
};

// Without feedback (a gain of +-0) the feedback operator's term adds a zero to an input that
// is never -0, which keeps its bits: the layout runs as if it had no feedback operator
// (fb = 6), and the passes stop once the modulators have settled.
constexpr SixOpPlan make_six_op_plan(const SixOpAlgorithm& a, bool feedback) {
  constexpr std::size_t kOps = kSixOpOperatorCount;
  SixOpPlan p{};
  std::array<bool, kOps> modulator{};
  for (std::size_t l = 0; l < a.link_count; ++l) {
    const std::size_t from = a.links[l].from - 1u;
    const std::size_t to = a.links[l].to - 1u;
    p.mods[to][p.mod_count[to]++] = from;
    modulator[from] = true;
  }
  for (std::size_t k = 0; k < kOps; ++k) p.carrier[k] = !modulator[k];
  p.fb = feedback ? a.feedback - 1u : kOps;
  for (std::size_t k = 0; k < kOps; ++k) p.need[0][k] = true;
  for (std::size_t pass = 1; pass < static_cast<std::size_t>(kSixOpRelaxationPasses); ++pass) {
    for (std::size_t k = 0; k < kOps; ++k) {
      // Since the operator's previous pass: its own sine moved if it was recomputed then; an
      // earlier operator moved if recomputed in this pass, a later one if in the previous.
      bool moved = k == p.fb && p.need[pass - 1][k];
      for (std::size_t m = 0; m < p.mod_count[k]; ++m) {
        const std::size_t from = p.mods[k][m];
        moved = moved || (from < k ? p.need[pass][from] : p.need[pass - 1][from]);
      }
      p.need[pass][k] = moved;
    }
  }
  return p;
}

// Plan a (0..31) of layout a with feedback, plan 32 + a without.
inline constexpr std::size_t kSixOpPlanCount = 2 * kSixOpAlgorithmCount;
inline constexpr std::array<SixOpPlan, kSixOpPlanCount> kSixOpPlans = [] {
  std::array<SixOpPlan, kSixOpPlanCount> plans{};
  for (std::size_t a = 0; a < kSixOpAlgorithmCount; ++a) {
    plans[a] = make_six_op_plan(kSixOpAlgorithms[a], true);
    plans[kSixOpAlgorithmCount + a] = make_six_op_plan(kSixOpAlgorithms[a], false);
  }
  return plans;
}();

// f(integral_constant<0>) ... f(integral_constant<N - 1>), unrolled.
template <std::size_t N, typename F>
[[gnu::always_inline]] inline void unrolled(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<N>{});
}

// sine_read with the fraction of a phase in -1..2 taken by selects (the floor there is -1, 0
// or 1, and x - (-1) is x + 1); only other phases pay for the floor. The same bits.
[[gnu::always_inline]] inline float sine_read_near(const float* table, float x) {
  // Branches: a phase moves smoothly from sample to sample, so they are well predicted,
  // and a predicted branch adds nothing to the chain of reads the operators wait on.
  float frac = x >= 1.0f ? x - 1.0f : x;
  frac = x < 0.0f ? x + 1.0f : frac;
  if (!(x >= -1.0f && x < 2.0f)) frac = x - std::floor(x);
  return sine_read_fraction(table, frac);
}

// The sine table as pairs: each entry's value and its difference to the next, so a read
// waits on one load and a multiply-add instead of two loads, a subtraction and the rest.
// b - a is the same subtraction sine_read_fraction makes, done once ahead: the same bits.
// Entry 4096 serves a fraction that rounded up to 1, which the reads take as 0: value
// sin(0), difference 0.
struct SinePair {
  float value;
  float step;
};
inline constexpr std::size_t kSinePairCount = static_cast<std::size_t>(kSineTableSize) + 1;

const SinePair* sine_pairs() {
  static const std::array<SinePair, kSinePairCount> pairs = [] {
    std::array<SinePair, kSinePairCount> p{};
    const auto& t = sine_table();
    for (std::size_t j = 0; j + 1 < kSinePairCount; ++j) p[j] = {t[j], t[j + 1] - t[j]};
    p[kSinePairCount - 1] = {t[0], 0.0f};
    return p;
  }();
  return pairs.data();
}

// sine_read_fraction of a fraction in 0..1 (1 reads as 0). The index and the fraction's
// integer part come from one truncation kept in the vector unit (the scalar conversions go
// through the integer registers and back, longer on the chain of reads); pos < 4097 so the
// truncation is the scalar cast's, and the index needs no clamp: below 1 the fraction
// gives at most 4095, and 1 gives entry 4096.
// A float as the first lane of a vector, the other lanes whatever the register holds: no
// instruction (a broadcast or a zeroing move would add one to the chain). The conversions
// below look at the first lane only.
[[gnu::always_inline]] inline __m128 first_lane(float x) {
  __m128 v;
  asm("" : "=x"(v) : "0"(x));
  return v;
}

[[gnu::always_inline]] inline float sine_pair_read(const SinePair* pairs, float frac) {
  const float pos = frac * 4096.0f;
  const __m128i j = _mm_cvttps_epi32(first_lane(pos));
  const auto at = static_cast<std::uint32_t>(_mm_cvtsi128_si32(j));
  const float f = pos - _mm_cvtss_f32(_mm_cvtepi32_ps(j));
  const SinePair& e = pairs[at];
  return e.value + e.step * f;
}

// sine_read_near from the pair table: the same bits.
[[gnu::always_inline]] inline float sine_pair_read_near(const SinePair* pairs, float x) {
  float frac = x >= 1.0f ? x - 1.0f : x;
  frac = x < 0.0f ? x + 1.0f : frac;
  if (!(x >= -1.0f && x < 2.0f)) {
    frac = x - std::floor(x);
    if (!(frac >= 0.0f) || frac >= 1.0f) frac = 0.0f;
  }
  return sine_pair_read(pairs, frac);
}

// One six-operator source over a run: the settings read once, the running values in locals,
// a chunk of envelope values and phase steps ahead, then one sample at a time.
// Operator k's input in plan A, from its modulators' outputs and, for the feedback operator,
// its own last sine: `in` as the record keeps it (a sum from +0), and the returned read
// argument, the phase plus the same sum without the leading +0. They differ at most in the
// sign of a zero, which a phase that is not -0 absorbs (layout() sends runs with a -0 phase
// the other way; a sum is -0 only when both terms are, so no phase becomes -0): one add less
// on the chain. V is a float, or four lanes of them doing the same in each lane.
template <std::size_t A, std::size_t k, typename V, typename Outs>
[[gnu::always_inline]] inline V operator_input(const Outs& out, V fb_gain, V sine, V phase, V& in) {
  constexpr SixOpPlan P = kSixOpPlans[A];
  in = V{};
  V x = phase;
  if constexpr (P.mod_count[k] > 0 || k == P.fb) {
    V t{};
    unrolled<P.mod_count[k]>([&](auto M) __attribute__((always_inline)) {
      if constexpr (M == 0) {
        t = out[P.mods[k][M]];
      } else {
        t += out[P.mods[k][M]];
      }
      in += out[P.mods[k][M]];
    });
    if constexpr (k == P.fb) {
      const V g = fb_gain * sine;
      if constexpr (P.mod_count[k] == 0) {
        t = g;
      } else {
        t += g;
      }
      in += g;
    }
    x += t;
  }
  return x;
}

class SixOpRun {
 public:
  static constexpr std::size_t kOps = kSixOpOperatorCount;
  static constexpr std::size_t kChunk = 64;

  SixOpRun() = default;
  SixOpRun(SixOpSourceState& s, SixOpEnvelopes& envs, bool released) { begin(s, envs, released); }

  // Takes the source's settings and running values (a run built empty, for a group).
  void begin(SixOpSourceState& s, SixOpEnvelopes& envs, bool released) {
    s_ = &s;
    envs_ = &envs;
    carrier_count_ = 0;
    driven_count_ = 0;
    if (!released) s.key_held = true;
    fb_ = std::min<std::size_t>(s.feedback_operator, kOps - 1);
    fb_gain_ = 0.9f * s.feedback;
    rate_ = s.sample_rate;
    for (std::size_t k = 0; k < kOps; ++k) {
      const SixOpOperator& op = s.operators[k];
      mod_count_[k] = std::min<std::size_t>(op.modulator_count, kOps);
      for (std::size_t m = 0; m < mod_count_[k]; ++m) mods_[k][m] = std::min<std::size_t>(op.modulators[m], kOps - 1);
      if (op.carrier) carriers_[carrier_count_++] = k;
      factor_[k] = op.ratio * op.detune_factor;
      level_[k] = op.level;
      phase_[k] = op.phase;
      input_[k] = op.input;
      output_[k] = op.output;
      last_sine_[k] = op.last_sine;
      last_input_[k] = op.last_input;
    }
    // Operators with neither modulators nor feedback keep their input 0 after the first
    // pass: the later passes only look at the others.
    for (std::size_t k = 0; k < kOps; ++k) {
      if (mod_count_[k] > 0 || k == fb_) driven_[driven_count_++] = k;
    }
    sine_tab_ = sine_table().data();
    pairs_ = sine_pairs();
    // Operators whose factors have the same bits step alike (often most of them: ratio 1,
    // no detune): their steps are computed once.
    for (std::size_t k = 0; k < kOps; ++k) {
      step_from_[k] = k;
      for (std::size_t j = 0; j < k; ++j) {
        if (std::bit_cast<std::uint32_t>(factor_[j]) == std::bit_cast<std::uint32_t>(factor_[k])) {
          step_from_[k] = j;
          break;
        }
      }
    }
  }

  // The envelopes (each over the run on its own; the operators read the stage value) and
  // the phase steps (ratio x detune factor x f / rate, four samples at a time) of a chunk.
  void prepare(const float* fc, std::size_t len) {
    // The operators read each step's stage value.
    for (std::size_t k = 0; k < kOps; ++k) (*envs_)[k].render_values(env_[k], len);
    for (std::size_t k = 0; k < kOps; ++k) {
      if (step_from_[k] != k) {
        // The same factor as an earlier operator: the same steps.
        __builtin_memcpy(step_[k], step_[step_from_[k]], len * sizeof(float));
        continue;
      }
      std::size_t i = 0;
      const Lanes fk = {factor_[k], factor_[k], factor_[k], factor_[k]};
      const Lanes rv = {rate_, rate_, rate_, rate_};
      for (; i + 4 <= len; i += 4) {
        Lanes fv;
        __builtin_memcpy(&fv, fc + i, sizeof fv);
        const Lanes st = fk * fv / rv;
        __builtin_memcpy(step_[k] + i, &st, sizeof st);
      }
      for (; i < len; ++i) step_[k][i] = factor_[k] * fc[i] / rate_;
    }
  }

  // Sample i of the prepared chunk.
  float sample(std::size_t i) {
    for (std::size_t k = 0; k < kOps; ++k) {
      float p = phase_[k] + step_[k][i];
      if (p >= 1.0f) p -= std::floor(p);
      if (!(p >= 0.0f && p < 1.0f)) p = 0.0f;  // NaN or negative rate
      phase_[k] = p;
    }
    // The first pass recomputes every operator: no input equals the NaN each sample starts
    // from.
    for (std::size_t k = 0; k < kOps; ++k) {
      float in = 0.0f;
      for (std::size_t m = 0; m < mod_count_[k]; ++m) in += output_[mods_[k][m]];
      if (k == fb_) in += fb_gain_ * last_sine_[k];
      last_input_[k] = in;
      input_[k] = in;
      last_sine_[k] = sine_read(sine_tab_, phase_[k] + in);
      output_[k] = last_sine_[k] * level_[k] * 0.5f * env_[k][i];
    }
    for (int pass = 1; pass < kSixOpRelaxationPasses; ++pass) {
      bool changed = false;
      for (std::size_t d = 0; d < driven_count_; ++d) {
        const std::size_t k = driven_[d];
        float in = 0.0f;
        for (std::size_t m = 0; m < mod_count_[k]; ++m) in += output_[mods_[k][m]];
        if (k == fb_) in += fb_gain_ * last_sine_[k];
        if (in != last_input_[k]) {
          last_input_[k] = in;
          input_[k] = in;
          last_sine_[k] = sine_read(sine_tab_, phase_[k] + in);
          output_[k] = last_sine_[k] * level_[k] * 0.5f * env_[k][i];
          changed = true;
        }
      }
      if (!changed) break;
    }
    float sum = 0.0f;
    for (std::size_t c = 0; c < carrier_count_; ++c) sum += output_[carriers_[c]];
    return sum != sum ? 0.0f : clamp_finite(sum, -2.0f, 2.0f);
  }

  // The plan (see kSixOpPlans) of the table layout this source's routing is, or -1 for any
  // other routing (and for a phase of -0, which the fixed layouts' reads do not take).
  int layout() const {
    for (std::size_t k = 0; k < kOps; ++k) {
      if (std::signbit(phase_[k]) && phase_[k] == 0.0f) return -1;
    }
    for (std::size_t a = 0; a < kSixOpAlgorithmCount; ++a) {
      const SixOpPlan& p = kSixOpPlans[a];
      bool same = p.fb == fb_;
      for (std::size_t k = 0; same && k < kOps; ++k) {
        same = p.mod_count[k] == mod_count_[k];
        for (std::size_t m = 0; same && m < mod_count_[k]; ++m) same = p.mods[k][m] == mods_[k][m];
      }
      std::size_t c = 0;
      for (std::size_t k = 0; same && k < kOps; ++k) {
        if (p.carrier[k]) same = c < carrier_count_ && carriers_[c++] == k;
      }
      if (same && c == carrier_count_) return static_cast<int>(fb_gain_ == 0.0f ? kSixOpAlgorithmCount + a : a);
    }
    return -1;
  }

  // The running values of a run in one layout, kept in registers over a chunk.
  struct Live {
    std::array<float, kOps> phase, in, out, sine, level;
    float fb_gain;
  };

  Live live() const {
    Live v{};
    for (std::size_t k = 0; k < kOps; ++k) {
      v.phase[k] = phase_[k];
      v.in[k] = input_[k];
      v.out[k] = output_[k];
      v.sine[k] = last_sine_[k];
      v.level[k] = level_[k];
    }
    v.fb_gain = fb_gain_;
    return v;
  }

  void keep(const Live& v) {
    for (std::size_t k = 0; k < kOps; ++k) {
      phase_[k] = v.phase[k];
      // Every sample's first pass sets both from the same value.
      input_[k] = last_input_[k] = v.in[k];
      output_[k] = v.out[k];
      last_sine_[k] = v.sine[k];
    }
  }

  // Sample i of the prepared chunk in plan A: sample(i), bit for bit.
  template <std::size_t A>
  [[gnu::always_inline]] float sample_in(Live& v, std::size_t i) const {
    constexpr SixOpPlan P = kSixOpPlans[A];
    const SinePair* const pairs = pairs_;
    unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
      constexpr std::size_t k = K;
      float p = v.phase[k] + step_[k][i];
      if (p >= 1.0f) p = p < 2.0f ? p - 1.0f : p - std::floor(p);
      if (!(p >= 0.0f && p < 1.0f)) p = 0.0f;  // NaN or negative rate
      v.phase[k] = p;
    });
    unrolled<kSixOpRelaxationPasses>([&](auto Pass) __attribute__((always_inline)) {
      unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
        constexpr std::size_t k = K;
        if constexpr (P.need[Pass][k]) {
          float in;
          const float x = operator_input<A, k>(v.out, v.fb_gain, v.sine[k], v.phase[k], in);
          v.in[k] = in;
          v.sine[k] = sine_pair_read_near(pairs, x);
          v.out[k] = v.sine[k] * v.level[k] * 0.5f * env_[k][i];
        }
      });
    });
    float sum = 0.0f;
    unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
      if constexpr (P.carrier[K]) sum += v.out[K];
    });
    return sum != sum ? 0.0f : clamp_finite(sum, -2.0f, 2.0f);
  }

  // The prepared chunk's columns of operator k.
  const float* env_column(std::size_t k) const { return env_[k]; }
  const float* step_column(std::size_t k) const { return step_[k]; }

  void store() {
    for (std::size_t k = 0; k < kOps; ++k) {
      SixOpOperator& op = s_->operators[k];
      op.phase = phase_[k];
      op.input = input_[k];
      op.output = output_[k];
      op.last_sine = last_sine_[k];
      op.last_input = last_input_[k];
    }
  }

 private:
  SixOpSourceState* s_ = nullptr;
  SixOpEnvelopes* envs_ = nullptr;
  std::size_t fb_ = 0;
  float fb_gain_ = 0.0f;
  float rate_ = 0.0f;
  std::array<std::array<std::size_t, kOps>, kOps> mods_{};
  std::array<std::size_t, kOps> mod_count_{};
  std::array<std::size_t, kOps> carriers_{};
  std::size_t carrier_count_ = 0;
  std::array<std::size_t, kOps> driven_{};
  std::size_t driven_count_ = 0;
  std::array<float, kOps> factor_{}, level_{};
  std::array<std::size_t, kOps> step_from_{};
  std::array<float, kOps> phase_{}, input_{}, output_{}, last_sine_{}, last_input_{};
  const float* sine_tab_ = nullptr;
  const SinePair* pairs_ = nullptr;
  alignas(16) float env_[kOps][kChunk];
  alignas(16) float step_[kOps][kChunk];
};

}  // namespace

namespace {

template <std::size_t A>
void six_op_run_in(SixOpRun& r, const float* f_hz, float* out, std::size_t n) {
  SixOpRun::Live v = r.live();
  for (std::size_t base = 0; base < n; base += SixOpRun::kChunk) {
    const std::size_t len = std::min(SixOpRun::kChunk, n - base);
    r.prepare(f_hz + base, len);
    for (std::size_t i = 0; i < len; ++i) out[base + i] = r.sample_in<A>(v, i);
  }
  r.keep(v);
}

using SixOpRunIn = void (*)(SixOpRun&, const float*, float*, std::size_t);

constexpr auto kSixOpRunIn = []<std::size_t... A>(std::index_sequence<A...>) {
  return std::array<SixOpRunIn, kSixOpPlanCount>{&six_op_run_in<A>...};
}(std::make_index_sequence<kSixOpPlanCount>{});

// Any routing outside the table: the run's own lists.
void six_op_run_any(SixOpRun& r, const float* f_hz, float* out, std::size_t n) {
  for (std::size_t base = 0; base < n; base += SixOpRun::kChunk) {
    const std::size_t len = std::min(SixOpRun::kChunk, n - base);
    r.prepare(f_hz + base, len);
    for (std::size_t i = 0; i < len; ++i) out[base + i] = r.sample(i);
  }
  r.store();
}

void six_op_run(SixOpRun& r, int layout, const float* f_hz, float* out, std::size_t n) {
  if (layout >= 0) {
    kSixOpRunIn[static_cast<std::size_t>(layout)](r, f_hz, out, n);
    r.store();
  } else {
    six_op_run_any(r, f_hz, out, n);
  }
}

// ---- Several sources in one layout side by side ------------------------------------------------
// Sources of the same layout do the same operations sample by sample, each on its own
// values: one source per vector lane does each lane's operations as the scalar run does
// them, in the same order, with the same IEEE results. Only the table reads are one per
// lane. The dependent reads of four sources then wait together instead of one after the
// other.

typedef float OpLanes __attribute__((vector_size(16)));
typedef std::int32_t OpMask __attribute__((vector_size(16)));
inline constexpr std::size_t kOpLanes = 4;

// The running values of the lanes' runs (SixOpRun::Live, one run per lane).
struct SixOpLaneLive {
  std::array<OpLanes, kSixOpOperatorCount> phase, in, out, sine, level;
  OpLanes fb_gain;
};

[[gnu::always_inline]] inline OpLanes op_lanes(float x) { return OpLanes{x, x, x, x}; }

[[gnu::always_inline]] inline int op_mask_bits(OpMask m) { return _mm_movemask_ps(_mm_castsi128_ps(__m128i(m))); }

// sine_pair_read_near in every lane: the same selects, the rare floor lane by lane, the
// truncations together (each lane's is the scalar cast's: 0 <= pos <= 4096) and one pair
// load per lane.
[[gnu::always_inline]] inline OpLanes sine_pair_read_near_lanes(const SinePair* pairs, OpLanes x) {
  OpLanes frac = x >= 1.0f ? x - 1.0f : x;
  frac = x < 0.0f ? x + 1.0f : frac;
  if (op_mask_bits((x >= -1.0f) & (x < 2.0f)) != 0xF) [[unlikely]] {
    for (std::size_t l = 0; l < kOpLanes; ++l) {
      if (!(x[l] >= -1.0f && x[l] < 2.0f)) {
        float f = x[l] - std::floor(x[l]);
        if (!(f >= 0.0f) || f >= 1.0f) f = 0.0f;
        frac[l] = f;
      }
    }
  }
  const OpLanes pos = frac * 4096.0f;
  const __m128i j = _mm_cvttps_epi32(__m128(pos));
  const OpLanes f = pos - OpLanes(_mm_cvtepi32_ps(j));
  const auto j01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(j));
  const auto j23 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(j, j)));
  const auto pair = [pairs](std::uint64_t at) __attribute__((always_inline)) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + static_cast<std::uint32_t>(at))));
  };
  const __m128 a01 = _mm_unpacklo_ps(pair(j01), pair(j01 >> 32));  // value 0, value 1, step 0, step 1
  const __m128 a23 = _mm_unpacklo_ps(pair(j23), pair(j23 >> 32));
  const OpLanes value = OpLanes(_mm_movelh_ps(a01, a23));
  const OpLanes step = OpLanes(_mm_movehl_ps(a23, a01));
  return value + step * f;
}

// SixOpRun::sample_in<A> in every lane: sample i of the prepared chunk, the steps and
// envelope values as lanes.
template <std::size_t A>
[[gnu::always_inline]] inline OpLanes six_op_sample_lanes(SixOpLaneLive& v, const OpLanes (*step)[SixOpRun::kChunk],
                                                          const OpLanes (*env)[SixOpRun::kChunk], std::size_t i,
                                                          const SinePair* pairs) {
  constexpr SixOpPlan P = kSixOpPlans[A];
  constexpr std::size_t kOps = kSixOpOperatorCount;
  unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
    constexpr std::size_t k = K;
    const OpLanes p = v.phase[k] + step[k][i];
    OpLanes q = p >= 1.0f ? p - 1.0f : p;
    if (op_mask_bits(p >= 2.0f) != 0) [[unlikely]] {
      for (std::size_t l = 0; l < kOpLanes; ++l) {
        if (p[l] >= 2.0f) q[l] = p[l] - std::floor(p[l]);
      }
    }
    v.phase[k] = (q >= 0.0f) & (q < 1.0f) ? q : op_lanes(0.0f);  // NaN or negative rate
  });
  unrolled<kSixOpRelaxationPasses>([&](auto Pass) __attribute__((always_inline)) {
    unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
      constexpr std::size_t k = K;
      if constexpr (P.need[Pass][k]) {
        OpLanes in;
        const OpLanes x = operator_input<A, k>(v.out, v.fb_gain, v.sine[k], v.phase[k], in);
        v.in[k] = in;
        v.sine[k] = sine_pair_read_near_lanes(pairs, x);
        v.out[k] = v.sine[k] * v.level[k] * 0.5f * env[k][i];
      }
    });
  });
  OpLanes sum = op_lanes(0.0f);
  unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
    if constexpr (P.carrier[K]) sum += v.out[K];
  });
  // clamp_finite(sum, -2, 2), a NaN sum 0.
  OpLanes r = sum > 2.0f ? op_lanes(2.0f) : sum;
  r = sum >= -2.0f ? r : op_lanes(-2.0f);
  return sum != sum ? op_lanes(0.0f) : r;
}

// Four columns of len values as len lanes.
void op_lane_columns(const float* const* col, OpLanes* out, std::size_t len) {
  std::size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    __m128 a = _mm_loadu_ps(col[0] + i);
    __m128 b = _mm_loadu_ps(col[1] + i);
    __m128 c = _mm_loadu_ps(col[2] + i);
    __m128 d = _mm_loadu_ps(col[3] + i);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    out[i] = OpLanes(a);
    out[i + 1] = OpLanes(b);
    out[i + 2] = OpLanes(c);
    out[i + 3] = OpLanes(d);
  }
  for (; i < len; ++i) out[i] = OpLanes{col[0][i], col[1][i], col[2][i], col[3][i]};
}

// 2..4 runs in plan A over n samples, run l from f_hz[l] into out[l]; each left as
// six_op_run_in<A> leaves it (store() still to come). Lanes past `lanes` repeat the first
// run; their results are dropped.
template <std::size_t A>
void six_op_lanes_in(SixOpRun* const* runs, std::size_t lanes, const float* const* f_hz, float* const* out,
                     std::size_t n) {
  constexpr std::size_t kOps = kSixOpOperatorCount;
  constexpr std::size_t kChunk = SixOpRun::kChunk;
  std::array<const SixOpRun*, kOpLanes> lane{};
  SixOpLaneLive v{};
  for (std::size_t l = 0; l < kOpLanes; ++l) {
    lane[l] = runs[l < lanes ? l : 0];
    const SixOpRun::Live lv = lane[l]->live();
    for (std::size_t k = 0; k < kOps; ++k) {
      v.phase[k][l] = lv.phase[k];
      v.in[k][l] = lv.in[k];
      v.out[k][l] = lv.out[k];
      v.sine[k][l] = lv.sine[k];
      v.level[k][l] = lv.level[k];
    }
    v.fb_gain[l] = lv.fb_gain;
  }
  const SinePair* const pairs = sine_pairs();
  alignas(16) OpLanes step[kOps][kChunk];
  alignas(16) OpLanes env[kOps][kChunk];
  alignas(16) OpLanes res[kChunk];
  for (std::size_t base = 0; base < n; base += kChunk) {
    const std::size_t len = std::min(kChunk, n - base);
    for (std::size_t l = 0; l < lanes; ++l) runs[l]->prepare(f_hz[l] + base, len);
    for (std::size_t k = 0; k < kOps; ++k) {
      const float* const sc[kOpLanes] = {lane[0]->step_column(k), lane[1]->step_column(k),
                                         lane[2]->step_column(k), lane[3]->step_column(k)};
      op_lane_columns(sc, step[k], len);
      const float* const ec[kOpLanes] = {lane[0]->env_column(k), lane[1]->env_column(k), lane[2]->env_column(k),
                                         lane[3]->env_column(k)};
      op_lane_columns(ec, env[k], len);
    }
    for (std::size_t i = 0; i < len; ++i) res[i] = six_op_sample_lanes<A>(v, step, env, i, pairs);
    for (std::size_t l = 0; l < lanes; ++l) {
      float* const o = out[l] + base;
      for (std::size_t i = 0; i < len; ++i) o[i] = res[i][l];
    }
  }
  for (std::size_t l = 0; l < lanes; ++l) {
    SixOpRun::Live lv{};
    for (std::size_t k = 0; k < kOps; ++k) {
      lv.phase[k] = v.phase[k][l];
      lv.in[k] = v.in[k][l];
      lv.out[k] = v.out[k][l];
      lv.sine[k] = v.sine[k][l];
      lv.level[k] = v.level[k][l];
    }
    lv.fb_gain = v.fb_gain[l];
    runs[l]->keep(lv);
  }
}

using SixOpLanesIn = void (*)(SixOpRun* const*, std::size_t, const float* const*, float* const*, std::size_t);

constexpr auto kSixOpLanesIn = []<std::size_t... A>(std::index_sequence<A...>) {
  return std::array<SixOpLanesIn, kSixOpPlanCount>{&six_op_lanes_in<A>...};
}(std::make_index_sequence<kSixOpPlanCount>{});

}  // namespace

void render_six_op_block(SixOpSourceState& s, SixOpEnvelopes& envs, const float* f_hz, bool released,
                         float* out, std::size_t n) {
  if (n == 0) return;
  SixOpRun run(s, envs, released);
  six_op_run(run, run.layout(), f_hz, out, n);
}

void render_six_op_group(const SixOpGroupItem* items, std::size_t count, std::size_t n) {
  if (n == 0) return;
  // The sources take their layouts a window at a time; within it, up to four of one layout
  // share a lane run, a source with no partner (or outside the table) runs alone. Taking a
  // source's settings twice changes nothing (a held key stays held).
  constexpr std::size_t kWindow = 8;
  SixOpRun probe;
  std::array<SixOpRun, kOpLanes> runs;
  for (std::size_t first = 0; first < count; first += kWindow) {
    const std::size_t size = std::min(kWindow, count - first);
    const SixOpGroupItem* const it = items + first;
    std::array<int, kWindow> layout{};
    std::array<bool, kWindow> done{};
    for (std::size_t v = 0; v < size; ++v) {
      probe.begin(*it[v].state, *it[v].envs, it[v].released);
      layout[v] = probe.layout();
    }
    for (std::size_t v = 0; v < size; ++v) {
      if (done[v]) continue;
      std::array<std::size_t, kOpLanes> member{v};
      std::size_t lanes = 1;
      for (std::size_t w = v + 1; layout[v] >= 0 && w < size && lanes < kOpLanes; ++w) {
        if (done[w] || layout[w] != layout[v]) continue;
        done[w] = true;
        member[lanes++] = w;
      }
      if (lanes == 1) {
        render_six_op_block(*it[v].state, *it[v].envs, it[v].f_hz, it[v].released, it[v].out, n);
        continue;
      }
      std::array<SixOpRun*, kOpLanes> lane_runs{};
      std::array<const float*, kOpLanes> lane_f{};
      std::array<float*, kOpLanes> lane_out{};
      for (std::size_t l = 0; l < lanes; ++l) {
        const SixOpGroupItem& x = it[member[l]];
        runs[l].begin(*x.state, *x.envs, x.released);
        lane_runs[l] = &runs[l];
        lane_f[l] = x.f_hz;
        lane_out[l] = x.out;
      }
      kSixOpLanesIn[static_cast<std::size_t>(layout[v])](lane_runs.data(), lanes, lane_f.data(), lane_out.data(), n);
      for (std::size_t l = 0; l < lanes; ++l) runs[l].store();
    }
  }
}

}  // namespace moravox
