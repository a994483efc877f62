// The pluck model's block form, and the strings of several voices side by side (the group
// form, below, with its own contract).
//
// Contract: render_pluck_source_block(model, frequency, sub_flag, out, n) gives, bit for
// bit, the n samples that n calls of render_pluck_source(model, frequency[i], sub_flag)
// give, and leaves the models as they leave them. A string runs its lines sample by sample
// as render_string does; what render_string derives from the frequency (the line length, the
// tuning fraction and its allpass coefficient) is computed for a pass of 64 samples ahead,
// four at a time, and the lines then run over stretches of one stage count with the count
// fixed at compile time. A struck body and the sub model run their plain forms over chunks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include <xmmintrin.h>

#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "oscillators/pluck.hpp"
#include "oscillators/pluck_loop.hpp"

namespace moravox {

using namespace pluck_detail;

namespace {

// One string line's running values, held in locals over a run.
struct LineRegs {
  float* data;
  std::uint32_t read;
  float loop_state;
  float ap_in[kPluckMaxAllpassStages];
  float ap_out[kPluckMaxAllpassStages];
  float tune_in;
  float tune_out;
  float dc_in;
  float dc_out;

  explicit LineRegs(PluckString::Line& line)
      : data(line.data.data()), read(line.read), loop_state(line.loop_state), tune_in(line.tune_in),
        tune_out(line.tune_out), dc_in(line.dc_in), dc_out(line.dc_out) {
    for (int s = 0; s < kPluckMaxAllpassStages; ++s) {
      ap_in[s] = line.ap_in[static_cast<std::size_t>(s)];
      ap_out[s] = line.ap_out[static_cast<std::size_t>(s)];
    }
  }

  void store(PluckString::Line& line) const {
    line.read = read;
    line.loop_state = loop_state;
    for (int s = 0; s < kPluckMaxAllpassStages; ++s) {
      line.ap_in[static_cast<std::size_t>(s)] = ap_in[s];
      line.ap_out[static_cast<std::size_t>(s)] = ap_out[s];
    }
    line.tune_in = tune_in;
    line.tune_out = tune_out;
    line.dc_in = dc_in;
    line.dc_out = dc_out;
  }

  // run_line with `stages` dispersion stages (0 when the dispersion is off).
  template <int Stages>
  [[gnu::always_inline]] float step(std::uint32_t delay, float c, float t, float a, float gain, float dc) {
    const std::uint32_t m = read;
    const std::uint32_t next = m + 1 == delay ? 0 : m + 1;
    const float v = filter<Stages>(0.5f * (data[m] + data[next]), c, t, a, dc);
    data[m] = v * gain;
    read = next;
    return v;
  }

  // Four steps at one delay length whose reads and writes do not wrap (read + 4 below the
  // length): the four two-point averages read at once, the four write-backs stored at once
  // (lanes::load and store take any alignment).
  // A sample reads the values written a whole length (at least 8 samples) before it, so
  // none of these four reads meets these four writes, and the bits are step's.
  template <int Stages>
  [[gnu::always_inline]] lanes::Lanes step_four(const float* cf, float c, float a, float gain, float dc) {
    float* const p = data + read;
    const lanes::Lanes avg = 0.5f * (lanes::load(p) + lanes::load(p + 1));
    lanes::Lanes v;
    v[0] = filter<Stages>(avg[0], c, cf[0], a, dc);
    v[1] = filter<Stages>(avg[1], c, cf[1], a, dc);
    v[2] = filter<Stages>(avg[2], c, cf[2], a, dc);
    v[3] = filter<Stages>(avg[3], c, cf[3], a, dc);
    lanes::store(p, v * gain);
    read += 4;
    return v;
  }

  // The dispersion stages, the tuning allpass, the loop filter and the DC blocker on a line's
  // average v.
  template <int Stages>
  [[gnu::always_inline]] float filter(float v, float c, float t, float a, float dc) {
    const auto stage = [&](int s) {
      const float y = c * v + ap_in[s] - c * ap_out[s];
      ap_in[s] = v;
      ap_out[s] = y;
      v = y;
    };
    if constexpr (Stages >= 1) stage(0);
    if constexpr (Stages >= 2) stage(1);
    if constexpr (Stages >= 3) stage(2);
    if constexpr (Stages >= 4) stage(3);
    const float y = t * v + tune_in - t * tune_out;
    tune_in = v;
    tune_out = y;
    v = a * loop_state + (1.0f - a) * y;
    loop_state = v;
    const float d = v - dc_in + dc * dc_out;
    dc_in = v;
    dc_out = d;
    return d;
  }
};

using PluckLanes = lanes::Lanes;
using PluckLaneInts = lanes::Ints;

// Samples per pass of the block render: one pass's lengths and coefficients sit in locals.
constexpr std::size_t kPass = 64;

// One pass's per-sample terms, with room for the lanes of the last vector past the pass.
struct PassTerms {
  alignas(16) std::int32_t len[kPass + 4];
  alignas(16) float coef[kPass + 4];
  alignas(16) float frac[kPass + 4];
  float len_min;  // over the samples computed
  float len_max;
  float frac_min;
  float frac_max;
};

// Every value broadcast here is a constant or a positive rate, delay or compensation,
// never -0, so lanes::splat's 0 + x keeps its bits.
using lanes::splat;
using lanes::load;
using lanes::store;

// What render_string takes from the frequency for samples [from, to) of a pass, four at a time:
// the whole line length (the floor of want - 0.1 clamped to [8, top]) and the fraction left for
// the tuning allpass, then the allpass coefficient of each fraction. `want` is finite and below
// 2^31 for every frequency (rate / f with f >= 1), so the floor goes through the truncating
// conversion: the truncation, one less where it lies above. The clamped floor is an integer
// below 2^24, exactly the float of the scalar code's std::uint32_t length. The lanes past `to`
// repeat its last sample.
void pass_terms(const float* frequency, std::size_t from, std::size_t to, float rate, float comp,
                float loop_filter_delay, std::uint32_t top, PassTerms& t) {
  const PluckLanes one = splat(1.0f);
  const PluckLanes fmin = splat(kTuneFracMin);
  const PluckLanes fmax = splat(kTuneFracMax);
  const PluckLanes lo = splat(static_cast<float>(kMinDelay));
  const PluckLanes hi = splat(static_cast<float>(top));
  PluckLanes len_min = hi;
  PluckLanes len_max = lo;
  PluckLanes frac_min = fmax;
  PluckLanes frac_max = fmin;
  const auto terms = [&](std::size_t i, PluckLanes fr) {
    // max/min as the processor gives them: the second operand where the first is not above
    // (below); the first never NaN but for the frequency, where NaN gives 1 as it should.
    const PluckLanes f = _mm_max_ps(fr, one);  // NaN -> 1
    const PluckLanes want = splat(rate) / f - splat(comp) + splat(0.5f) - splat(loop_filter_delay);
    const PluckLanes x = want - fmin;
    const PluckLanes tr = __builtin_convertvector(__builtin_convertvector(x, PluckLaneInts), PluckLanes);
    const PluckLanes above = _mm_and_ps(_mm_cmplt_ps(x, tr), one);
    const PluckLanes fl = _mm_min_ps(_mm_max_ps(tr - above, lo), hi);
    const PluckLanes frac = _mm_min_ps(_mm_max_ps(want - fl, fmin), fmax);
    const PluckLaneInts len = __builtin_convertvector(fl, PluckLaneInts);
    len_min = _mm_min_ps(fl, len_min);
    len_max = _mm_max_ps(fl, len_max);
    frac_min = _mm_min_ps(frac, frac_min);
    frac_max = _mm_max_ps(frac, frac_max);
    __builtin_memcpy(t.len + i, &len, sizeof len);
    store(t.frac + i, frac);
  };
  std::size_t i = from;
  for (; i + 4 <= to; i += 4) terms(i, load(frequency + i));
  if (i < to) {
    alignas(16) float tail[4];
    for (std::size_t k = 0; k < 4; ++k) tail[k] = frequency[std::min(i + k, to - 1)];
    terms(i, load(tail));
  }
  // The coefficients apart: their division waits for the whole chain above.
  for (std::size_t k = from; k < to; k += 4) {
    const PluckLanes frac = load(t.frac + k);
    store(t.coef + k, (one - frac) / (one + frac));
  }
  t.len_min = std::min(std::min(len_min[0], len_min[1]), std::min(len_min[2], len_min[3]));
  t.len_max = std::max(std::max(len_max[0], len_max[1]), std::max(len_max[2], len_max[3]));
  t.frac_min = std::min(std::min(frac_min[0], frac_min[1]), std::min(frac_min[2], frac_min[3]));
  t.frac_max = std::max(std::max(frac_max[0], frac_max[1]), std::max(frac_max[2], frac_max[3]));
}

// The string's output samples over a pass from its lines' outputs v and w (w = 0 without the
// second line: v + 0 still turns a -0 into +0): (v + w) x 0.5 x lift, then as render_pluck
// leaves them (NaN -> 0, clamped to [-1, 1]). With every lift 1, the product is (v + w) x 0.5
// itself.
void finish_pass(const float* v, const float* w, float* out, std::size_t m, std::uint32_t& count) {
  alignas(16) static constexpr float kZeros[kPass] = {};
  if (w == nullptr) w = kZeros;
  if (count >= 199u) {
    const PluckLanes lo = splat(-1.0f);
    const PluckLanes hi = splat(1.0f);
    const PluckLanes zero = splat(0.0f);
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      PluckLanes x = (load(v + i) + load(w + i)) * splat(0.5f);
      x = x != x ? zero : x;
      // x < lo ? lo : (hi < x ? hi : x) as maxps and minps (x is not NaN here; where x
      // equals a bound both give that bound).
      x = _mm_min_ps(_mm_max_ps(x, lo), hi);
      store(out + i, x);
    }
    for (; i < m; ++i) {
      const float x = (v[i] + w[i]) * 0.5f;
      out[i] = x != x ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    }
    const std::uint64_t after = std::uint64_t{count} + m;
    count = after > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(after);
    return;
  }
  for (std::size_t i = 0; i < m; ++i) {
    ++count;
    const float x = (v[i] + w[i]) * 0.5f * lift_for(count);
    out[i] = x != x ? 0.0f : std::clamp(x, -1.0f, 1.0f);
  }
}

// The lines over samples [from, to) of a pass with one count of acting stages (0 when the
// dispersion is off) and, with Piano, the second line. Each sample takes its coefficient from
// its fraction: the scalar code keeps the coefficient while the fraction stays, the value
// computed anew. A line's read position lies below the length it runs at, so it moves back
// only where the length drops below it. Without the second line, its read position moves
// back once if any length of the run drops below it.
// The trip gains of the two lines (G and G x 0.9994) for the length they were made for,
// made again when a sample's length moves, as render_string makes them.
struct TripGains {
  std::uint32_t delay;
  float frac;  // the tuning fraction the gains were made for
  float gain1;
  float dc;  // the DC blocker's R
  TripShape shape;
  TripCurve* curve;  // the string's

  [[gnu::always_inline]] void follow(std::uint32_t len, float f) {
    if (len != delay || f != frac) [[unlikely]] remake(len, f);
  }

  [[gnu::cold, gnu::noinline]] void remake(std::uint32_t len, float f) {
    delay = len;
    frac = f;
    const TripGain t = curve->at(len, f, shape);
    gain1 = t.gain;
    dc = t.dc;
  }
};

template <int Stages, bool Piano>
void run_lines(LineRegs& l1, LineRegs& l2, const PassTerms& terms, std::size_t from, std::size_t to, float c, float a,
               TripGains& gains, float* sums, float* sums2) {
  LineRegs r1 = l1;
  LineRegs r2 = l2;
  TripGains g = gains;
  if (terms.len_min == terms.len_max && terms.frac_min == terms.frac_max) {
    // One length and one tuning over the whole pass (the usual case: a held note without
    // vibrato): the gains and the read positions' move back are the first sample's, and a
    // read position then stays below the length.
    const std::uint32_t len = static_cast<std::uint32_t>(terms.len[from]);
    g.follow(len, terms.frac[from]);
    r1.read = r1.read >= len ? 0 : r1.read;
    r2.read = r2.read >= len ? 0 : r2.read;
    const float gain2 = g.gain1 * kPianoSecondLineGain;
    std::size_t i = from;
    while (i < to) {
      // Fours where no read or write wraps, single steps near the wrap and at the end. The
      // two lines' read positions may differ (the second one moved back on its own).
      const bool four = i + 4 <= to && r1.read + 4 < len && (!Piano || r2.read + 4 < len);
      if (four) {
        lanes::store(sums + i, r1.template step_four<Stages>(terms.coef + i, c, a, g.gain1, g.dc));
        if constexpr (Piano) {
          lanes::store(sums2 + i, r2.template step_four<Stages>(terms.coef + i, c, a, gain2, g.dc));
        }
        i += 4;
        continue;
      }
      const float cf = terms.coef[i];
      sums[i] = r1.template step<Stages>(len, c, cf, a, g.gain1, g.dc);
      if constexpr (Piano) sums2[i] = r2.template step<Stages>(len, c, cf, a, gain2, g.dc);
      ++i;
    }
    l1 = r1;
    l2 = r2;
    gains = g;
    return;
  }
  for (std::size_t i = from; i < to; ++i) {
    const std::uint32_t len = static_cast<std::uint32_t>(terms.len[i]);
    g.follow(len, terms.frac[i]);
    r1.read = r1.read >= len ? 0 : r1.read;
    const float cf = terms.coef[i];
    const float v = r1.template step<Stages>(len, c, cf, a, g.gain1, g.dc);
    if constexpr (Piano) {
      r2.read = r2.read >= len ? 0 : r2.read;
      sums[i] = v;
      sums2[i] = r2.template step<Stages>(len, c, cf, a, g.gain1 * kPianoSecondLineGain, g.dc);
    } else {
      sums[i] = v;
    }
  }
  if constexpr (!Piano) {
    // The second line's read position moves back once some length of the run is at or
    // below it: never while it is 0.
    for (std::size_t i = from; i < to && r2.read != 0; ++i) {
      if (r2.read >= static_cast<std::uint32_t>(terms.len[i])) r2.read = 0;
    }
  }
  l1 = r1;
  l2 = r2;
  gains = g;
}

template <bool Piano>
void run_lines_with(int stages, LineRegs& l1, LineRegs& l2, const PassTerms& terms, std::size_t from, std::size_t to,
                    float c, float a, TripGains& g, float* sums, float* sums2) {
  switch (stages) {
    case 0: return run_lines<0, Piano>(l1, l2, terms, from, to, c, a, g, sums, sums2);
    case 1: return run_lines<1, Piano>(l1, l2, terms, from, to, c, a, g, sums, sums2);
    case 2: return run_lines<2, Piano>(l1, l2, terms, from, to, c, a, g, sums, sums2);
    case 3: return run_lines<3, Piano>(l1, l2, terms, from, to, c, a, g, sums, sums2);
    default: return run_lines<4, Piano>(l1, l2, terms, from, to, c, a, g, sums, sums2);
  }
}

// The end of the run from j within [j, m) of the pass whose samples keep the stage count st
// the length before j gives: where a length changes the stage count, the samples after it
// take other terms.
std::size_t same_stages_end(const PassTerms& terms, int stages, int st, std::size_t j, std::size_t m) {
  if (stages_at(stages, static_cast<std::uint32_t>(terms.len_min)) == st &&
      stages_at(stages, static_cast<std::uint32_t>(terms.len_max)) == st) {
    return m;
  }
  for (std::size_t k = j; k < m; ++k) {
    if (stages_at(stages, static_cast<std::uint32_t>(terms.len[k])) != st) return k + 1;
  }
  return m;
}

}  // namespace

void PluckString::render_string_block(const float* frequency, float* out, std::size_t n) {
  if (line_len_ < kMinLine) {
    std::fill_n(out, n, 0.0f);
    return;
  }
  if (stages_ < 1 || stages_ > kPluckMaxAllpassStages) {
    for (std::size_t i = 0; i < n; ++i) out[i] = render_pluck(*this, frequency[i]);
    return;
  }
  // What render_string derives per sample from settings that stay over the run: the
  // dispersion compensation for each stage count and the loop filter's delay.
  const float c = allpass_c_;
  const bool dispersive = std::fabs(c) > kDispersionActive;
  std::array<float, kPluckMaxAllpassStages + 1> compensation{};
  for (int st = 1; st <= kPluckMaxAllpassStages; ++st) {
    compensation[static_cast<std::size_t>(st)] = dispersive ? (1.0f - c) * static_cast<float>(st) / (1.0f + c) : 0.0f;
  }
  const float loop_filter_delay = loop_a_ / (1.0f - loop_a_);
  const std::uint32_t top = line_len_ - 2;
  const bool piano = exciter_ == PluckExciter::Piano;
  TripGains gains{delay_, tune_frac_, line_gain_, dc_coef_, trip_shape(), &trip_curve_};

  LineRegs l1(line1_);
  LineRegs l2(line2_);
  // A sample's stage count follows the length the sample before it left; it only steps up
  // with the length.
  std::uint32_t delay = delay_;
  PassTerms terms;
  alignas(16) float sums[kPass];
  alignas(16) float sums2[kPass];
  float frac_now = tune_frac_;
  float coef_now = tune_coef_;
  std::uint32_t count = count_;
  for (std::size_t base = 0; base < n; base += kPass) {
    const std::size_t m = std::min(kPass, n - base);
    const float* const f = frequency + base;
    // The pass's frequencies are all read before its output is written: `out` may be
    // `frequency`.
    for (std::size_t j = 0; j < m;) {
      const int st = stages_at(stages_, delay);
      pass_terms(f, j, m, tune_rate_, compensation[static_cast<std::size_t>(st)], loop_filter_delay, top, terms);
      const std::size_t end = same_stages_end(terms, stages_, st, j, m);
      const int acting = dispersive ? st : 0;
      if (piano) {
        run_lines_with<true>(acting, l1, l2, terms, j, end, c, loop_a_, gains, sums, sums2);
      } else {
        run_lines_with<false>(acting, l1, l2, terms, j, end, c, loop_a_, gains, sums, sums2);
      }
      delay = static_cast<std::uint32_t>(terms.len[end - 1]);
      j = end;
    }
    frac_now = terms.frac[m - 1];
    coef_now = terms.coef[m - 1];
    finish_pass(sums, piano ? sums2 : nullptr, out + base, m, count);
  }
  l1.store(line1_);
  l2.store(line2_);
  delay_ = delay;
  line_gain_ = gains.gain1;
  dc_coef_ = gains.dc;
  tune_frac_ = frac_now;
  tune_coef_ = coef_now;
  count_ = count;
}

// n samples of render_pluck.
void render_pluck_block(PluckString& model, const float* frequency, float* out, std::size_t n) {
  if (model.is_string()) {
    model.render_string_block(frequency, out, n);
    return;
  }
  model.render_struck_block(frequency, out, n);
  for (std::size_t i = 0; i < n; ++i) {
    const float x = out[i];
    out[i] = x != x ? 0.0f : std::clamp(x, -1.0f, 1.0f);
  }
}

void render_pluck_source_block(PluckString& model, const float* frequency, bool sub_flag, float* out,
                               std::size_t n) {
  PluckString* sub = model.sub();
  if (!sub_flag || sub == nullptr) {
    render_pluck_block(model, frequency, out, n);
    return;
  }
  // The main model and the sub model share nothing: each runs over a chunk on its own. The
  // sub model's frequencies are taken first, so `out` may be the frequency buffer.
  constexpr std::size_t kChunk = 128;
  float half[kChunk];
  float y[kChunk];
  for (std::size_t base = 0; base < n; base += kChunk) {
    const std::size_t m = std::min(kChunk, n - base);
    for (std::size_t i = 0; i < m; ++i) half[i] = 0.5f * frequency[base + i];
    render_pluck_block(model, frequency + base, out + base, m);
    render_pluck_block(*sub, half, y, m);
    for (std::size_t i = 0; i < m; ++i) out[base + i] = std::clamp(0.85f * out[base + i] + 0.65f * y[i], -1.0f, 1.0f);
  }
}

// ---- Strings of several voices in lanes ------------------------------------------------------
//
// Contract: render_pluck_group gives each item what render_pluck_source_block gives it alone,
// bit for bit. A lane is one string's first line: its reads, its dispersion stages, tuning
// allpass and loop filter, and its write-back are the float operations of run_lines in their
// order, the lanes side by side. A string joins when render_string_block would run it over the
// whole render as one stretch (one pass whose lengths all keep the stage count the length
// before gives). Its lengths may move within the render: then each sample takes its own length,
// its read position moved back and its gain made again as run_lines does. A lane with fewer
// acting stages than the others keeps its states and its value through the extra stages by a
// select, never by an added 0. What follows the lines
// (the lift, the clamp, the count) is finish_pass on each string's values.

namespace {

// A joined string's lane: its line's running values and its constants over the render.
struct StringLane {
  float* data;
  std::uint32_t read;
  std::uint32_t len;  // the length of the render when it does not move, else 0
  TripGains gains;    // for the length of the last sample run
  int acting;  // acting dispersion stages (0 when the dispersion is off)
  float c;
  float a;
  PassTerms terms;
  alignas(16) float v[kPass];
};

using lanes::Ints;

inline PluckLanes select_lanes(Ints on, PluckLanes x, PluckLanes y) {
  return reinterpret_cast<PluckLanes>((reinterpret_cast<Ints>(x) & on) | (reinterpret_cast<Ints>(y) & ~on));
}

// The four lanes' filter states, in registers over the render.
struct LaneFilter {
  PluckLanes ap_in[kPluckMaxAllpassStages];
  PluckLanes ap_out[kPluckMaxAllpassStages];
  PluckLanes tune_in, tune_out, loop, dc_in, dc_out;
  PluckLanes c, a, one_minus_a;
  Ints on[kPluckMaxAllpassStages];

  // LineRegs::filter on each lane's v with its tuning coefficient t: Stages the most acting
  // stages of any lane; Masked when some lane acts on fewer.
  template <int Stages, bool Masked>
  [[gnu::always_inline]] PluckLanes filter(PluckLanes v, PluckLanes t, PluckLanes dc) {
    const auto stage = [&](int s) {
      const PluckLanes y = c * v + ap_in[s] - c * ap_out[s];
      if constexpr (Masked) {
        ap_in[s] = select_lanes(on[s], v, ap_in[s]);
        ap_out[s] = select_lanes(on[s], y, ap_out[s]);
        v = select_lanes(on[s], y, v);
      } else {
        ap_in[s] = v;
        ap_out[s] = y;
        v = y;
      }
    };
    if constexpr (Stages >= 1) stage(0);
    if constexpr (Stages >= 2) stage(1);
    if constexpr (Stages >= 3) stage(2);
    if constexpr (Stages >= 4) stage(3);
    const PluckLanes y = t * v + tune_in - t * tune_out;
    tune_in = v;
    tune_out = y;
    v = a * loop + one_minus_a * y;
    loop = v;
    const PluckLanes d = v - dc_in + dc * dc_out;
    dc_in = v;
    dc_out = d;
    return d;
  }
};

// Sample i's two-point average of a lane, its read position moved past it; at, gain and dc
// take where and with what the sample writes back and the DC blocker's R at its length. A
// sample reads what was written a whole length (at least 8 samples) before it: never one of
// the three before it, so a lane's four reads may come before their writes.
[[gnu::always_inline]] inline float lane_average(StringLane& l, std::size_t i, std::uint32_t& at, float& gain,
                                                 float& dc) {
  const std::uint32_t len = static_cast<std::uint32_t>(l.terms.len[i]);
  l.gains.follow(len, l.terms.frac[i]);
  const std::uint32_t m = l.read >= len ? 0 : l.read;
  const std::uint32_t next = m + 1 == len ? 0 : m + 1;
  at = m;
  gain = l.gains.gain1;
  dc = l.gains.dc;
  l.read = next;
  return 0.5f * (l.data[m] + l.data[next]);
}

// A lane's four two-point averages from sample i on; four loads at once where the length
// stays and none of them wraps (straight: the writes then go to at[0] on, with the lane's
// one gain).
inline PluckLanes lane_averages(StringLane& l, std::size_t i, std::uint32_t (&at)[4], float (&gain)[4],
                                PluckLanes& dc, bool& straight) {
  straight = l.read + 4 < l.len;
  if (straight) {
    const float* const p = l.data + l.read;
    at[0] = l.read;
    l.read += 4;
    dc = splat(l.gains.dc);
    return 0.5f * (load(p) + load(p + 1));
  }
  PluckLanes avg;
  for (int k = 0; k < 4; ++k) {
    float r;
    avg[k] = lane_average(l, i + static_cast<std::size_t>(k), at[k], gain[k], r);
    dc[k] = r;
  }
  return avg;
}

template <int Stages, bool Masked>
void run_string_lanes(StringLane* const* ln, LaneFilter& f, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // Rows are lanes, columns samples; transposed, a row is one sample of the four lanes.
    std::uint32_t at[4][4];
    float gain[4][4];
    bool straight[4];
    __m128 d0, d1, d2, d3;
    __m128 x0 = lane_averages(*ln[0], i, at[0], gain[0], d0, straight[0]);
    __m128 x1 = lane_averages(*ln[1], i, at[1], gain[1], d1, straight[1]);
    __m128 x2 = lane_averages(*ln[2], i, at[2], gain[2], d2, straight[2]);
    __m128 x3 = lane_averages(*ln[3], i, at[3], gain[3], d3, straight[3]);
    _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
    _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
    __m128 t0 = load(ln[0]->terms.coef + i), t1 = load(ln[1]->terms.coef + i);
    __m128 t2 = load(ln[2]->terms.coef + i), t3 = load(ln[3]->terms.coef + i);
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    __m128 v0 = f.filter<Stages, Masked>(x0, t0, d0);
    __m128 v1 = f.filter<Stages, Masked>(x1, t1, d1);
    __m128 v2 = f.filter<Stages, Masked>(x2, t2, d2);
    __m128 v3 = f.filter<Stages, Masked>(x3, t3, d3);
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    const PluckLanes rows[4] = {v0, v1, v2, v3};
    for (int l = 0; l < 4; ++l) {
      StringLane& s = *ln[l];
      store(s.v + i, rows[l]);
      if (straight[l]) {
        store(s.data + at[l][0], rows[l] * s.gains.gain1);
      } else {
        for (int k = 0; k < 4; ++k) s.data[at[l][k]] = rows[l][k] * gain[l][k];
      }
    }
  }
  for (; i < n; ++i) {
    PluckLanes x, t, dc;
    std::uint32_t at[4];
    float gain[4];
    for (int l = 0; l < 4; ++l) {
      float r;
      x[l] = lane_average(*ln[l], i, at[l], gain[l], r);
      dc[l] = r;
      t[l] = ln[l]->terms.coef[i];
    }
    const PluckLanes v = f.filter<Stages, Masked>(x, t, dc);
    for (int l = 0; l < 4; ++l) {
      ln[l]->v[i] = v[l];
      ln[l]->data[at[l]] = v[l] * gain[l];
    }
  }
}

template <bool Masked>
void run_string_lanes_with(int stages, StringLane* const* ln, LaneFilter& f, std::size_t n) {
  switch (stages) {
    case 0: return run_string_lanes<0, Masked>(ln, f, n);
    case 1: return run_string_lanes<1, Masked>(ln, f, n);
    case 2: return run_string_lanes<2, Masked>(ln, f, n);
    case 3: return run_string_lanes<3, Masked>(ln, f, n);
    default: return run_string_lanes<4, Masked>(ln, f, n);
  }
}

}  // namespace

struct PluckGroupAccess {
  // Whether the string joins the lanes over n samples from `frequency`; if so its lane is made
  // ready (with one length over the render, its read position moved back and its gain made
  // as run_lines makes them before the first sample).
  static bool join(PluckString& s, const float* frequency, std::size_t n, StringLane& l) {
    if (!s.is_string() || s.exciter_ == PluckExciter::Piano || s.line_len_ < kMinLine || n == 0 || n > kPass ||
        s.stages_ < 1 || s.stages_ > kPluckMaxAllpassStages) {
      return false;
    }
    const float c = s.allpass_c_;
    const bool dispersive = std::fabs(c) > kDispersionActive;
    const int st = stages_at(s.stages_, s.delay_);
    const float comp = dispersive ? (1.0f - c) * static_cast<float>(st) / (1.0f + c) : 0.0f;
    const float loop_filter_delay = s.loop_a_ / (1.0f - s.loop_a_);
    pass_terms(frequency, 0, n, s.tune_rate_, comp, loop_filter_delay, s.line_len_ - 2, l.terms);
    const std::uint32_t len_min = static_cast<std::uint32_t>(l.terms.len_min);
    const std::uint32_t len_max = static_cast<std::uint32_t>(l.terms.len_max);
    // The stage count only steps with the length, so the ends of the range tell.
    if (stages_at(s.stages_, len_min) != st || stages_at(s.stages_, len_max) != st) return false;
    l.gains = {s.delay_, s.tune_frac_, s.line_gain_, s.dc_coef_, s.trip_shape(), &s.trip_curve_};
    l.data = s.line1_.data.data();
    l.read = s.line1_.read;
    l.len = 0;
    if (len_min == len_max && l.terms.frac_min == l.terms.frac_max) {
      l.gains.follow(len_min, l.terms.frac[0]);
      l.read = l.read >= len_min ? 0 : l.read;
      l.len = len_min;
    }
    l.acting = dispersive ? st : 0;
    l.c = c;
    l.a = s.loop_a_;
    return true;
  }

  // The lanes' line states in and out.
  static void take(const PluckString& s, LaneFilter& f, int l) {
    const PluckString::Line& line = s.line1_;
    for (std::size_t k = 0; k < kPluckMaxAllpassStages; ++k) {
      f.ap_in[k][l] = line.ap_in[k];
      f.ap_out[k][l] = line.ap_out[k];
    }
    f.tune_in[l] = line.tune_in;
    f.tune_out[l] = line.tune_out;
    f.loop[l] = line.loop_state;
    f.dc_in[l] = line.dc_in;
    f.dc_out[l] = line.dc_out;
  }

  // Leaves the string as render_string_block leaves it and writes its output.
  static void finish(PluckString& s, const LaneFilter& f, int l, StringLane& ln, float* out, std::size_t n) {
    PluckString::Line& line = s.line1_;
    for (std::size_t k = 0; k < kPluckMaxAllpassStages; ++k) {
      line.ap_in[k] = f.ap_in[k][l];
      line.ap_out[k] = f.ap_out[k][l];
    }
    line.tune_in = f.tune_in[l];
    line.tune_out = f.tune_out[l];
    line.loop_state = f.loop[l];
    line.dc_in = f.dc_in[l];
    line.dc_out = f.dc_out[l];
    line.read = ln.read;
    // The second line is silent for a guitar; its read position moves back as run_lines moves
    // it, once some length of the render is at or below it.
    if (s.line2_.read >= static_cast<std::uint32_t>(ln.terms.len_min)) s.line2_.read = 0;
    s.delay_ = static_cast<std::uint32_t>(ln.terms.len[n - 1]);
    s.line_gain_ = ln.gains.gain1;
    s.dc_coef_ = ln.gains.dc;
    s.tune_frac_ = ln.terms.frac[n - 1];
    s.tune_coef_ = ln.terms.coef[n - 1];
    finish_pass(ln.v, nullptr, out, n, s.count_);
  }
};

namespace {

// Up to four joined strings side by side; the lanes left over run on a scratch line.
void run_joined(PluckString* const* models, StringLane* const* joined, float* const* outs, std::size_t k,
                std::size_t n) {
  // The spare lane: a silent line of the shortest length (its values are never read back).
  alignas(16) float spare_data[kMinLine + 4] = {};
  StringLane spare;
  TripCurve spare_curve;
  spare.data = spare_data;
  spare.read = 0;
  spare.len = kMinLine;
  spare.gains = {kMinLine, 0.0f, 0.0f, 0.0f, TripShape{}, &spare_curve};
  spare.acting = 0;
  spare.c = 0.0f;
  spare.a = 0.0f;
  if (k < 4) {
    std::fill_n(spare.terms.coef, n, 0.0f);
    std::fill_n(spare.terms.frac, n, 0.0f);
    std::fill_n(spare.terms.len, n, static_cast<std::int32_t>(kMinLine));
  }
  StringLane* ln[4];
  LaneFilter f{};
  int most = 0, least = kPluckMaxAllpassStages;
  for (std::size_t l = 0; l < 4; ++l) {
    ln[l] = l < k ? joined[l] : &spare;
    if (l < k) {
      PluckGroupAccess::take(*models[l], f, static_cast<int>(l));
      most = std::max(most, ln[l]->acting);
      least = std::min(least, ln[l]->acting);
    }
    f.c[l] = ln[l]->c;
    f.a[l] = ln[l]->a;
    f.one_minus_a[l] = 1.0f - ln[l]->a;
    for (int s = 0; s < kPluckMaxAllpassStages; ++s) f.on[s][l] = s < ln[l]->acting ? -1 : 0;
  }
  if (k < 4) least = 0;  // the spare lane acts on no stage
  if (least == most) {
    run_string_lanes_with<false>(most, ln, f, n);
  } else {
    run_string_lanes_with<true>(most, ln, f, n);
  }
  for (std::size_t l = 0; l < k; ++l) PluckGroupAccess::finish(*models[l], f, static_cast<int>(l), *ln[l], outs[l], n);
}

}  // namespace

void render_pluck_group(const PluckGroupItem* items, std::size_t count, std::size_t n) {
  StringLane lanes_of[4];
  StringLane* joined[4];
  PluckString* models[4];
  float* outs[4];
  const float* freqs[4];
  std::size_t k = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const PluckGroupItem& it = items[j];
    PluckString& s = *it.model;
    const bool alone_sub = it.sub_flag && s.sub() != nullptr;
    if (alone_sub || !PluckGroupAccess::join(s, it.frequency, n, lanes_of[k])) {
      render_pluck_source_block(s, it.frequency, it.sub_flag, it.out, n);
      continue;
    }
    joined[k] = &lanes_of[k];
    models[k] = &s;
    outs[k] = it.out;
    freqs[k] = it.frequency;
    if (++k == 4) {
      run_joined(models, joined, outs, k, n);
      k = 0;
    }
  }
  if (k == 1) {
    // One string alone runs its own form (its lane would carry three idle ones).
    render_pluck_source_block(*models[0], freqs[0], false, outs[0], n);
  } else if (k) {
    run_joined(models, joined, outs, k, n);
  }
}

}  // namespace moravox
