// The analog-model filter's pair, block and group forms. Each gives, bit for bit, the values
// and records of the plain form (analog_filter.cpp):
//   process_pair(l, r, xl, xr): xl and xr become l.process(xl) and r.process(xr);
//   process_block(x, n, hz, reso, pre): x[i] is what the i-th process() returns with
//     pre_drive, cutoff and resonance set from pre[i], hz[i] and reso[i] first;
//   process_block_pair: process_pair per sample with those settings;
//   process_block_ladders: process_block on each run in turn.
// The ladder's maths is ladder::step (ladder_core.hpp), run here in lanes; every lane does
// the plain form's operations in their order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "filters/analog_filter.hpp"
#include "filters/filter_common.hpp"
#include "filters/ladder_core.hpp"
#include "filters/soft_tanh_lanes.hpp"

namespace moravox {

namespace {

using lanes::Ints;
using lanes::Lanes;
using filter_common::all_finite;

}  // namespace

// ---- A stereo pair, one sample ------------------------------------------------------------

void AnalogFilter::run_ladder_pair(AnalogFilter& a, AnalogFilter& b, float xa, float xb,
                                   float reso_a, float reso_b, float& va, float& vb) {
  a.tune = a.coef_a;
  b.tune = b.coef_a;
  a.res_quad = 4.0f * reso_a * a.coef_b;
  b.res_quad = 4.0f * reso_b * b.coef_b;
  const Lanes tune = {a.tune, b.tune, 0.0f, 0.0f};
  const Lanes rq = {a.res_quad, b.res_quad, 0.0f, 0.0f};
  const Lanes x = {xa, xb, 0.0f, 0.0f};
  ladder::State<Lanes> s{{a.tn0, b.tn0, 0.0f, 0.0f}, {a.tn1, b.tn1, 0.0f, 0.0f}, {a.tn2, b.tn2, 0.0f, 0.0f},
                         {a.st0, b.st0, 0.0f, 0.0f}, {a.st1, b.st1, 0.0f, 0.0f}, {a.st2, b.st2, 0.0f, 0.0f},
                         {a.st3, b.st3, 0.0f, 0.0f}, {a.d4, b.d4, 0.0f, 0.0f},   {a.d5, b.d5, 0.0f, 0.0f}};
  const Lanes v = ladder::step(s, x, tune, rq);
  a.tn0 = s.tn0[0], b.tn0 = s.tn0[1];
  a.tn1 = s.tn1[0], b.tn1 = s.tn1[1];
  a.tn2 = s.tn2[0], b.tn2 = s.tn2[1];
  a.st0 = s.st0[0], b.st0 = s.st0[1];
  a.st1 = s.st1[0], b.st1 = s.st1[1];
  a.st2 = s.st2[0], b.st2 = s.st2[1];
  a.st3 = s.st3[0], b.st3 = s.st3[1];
  a.d4 = s.d4[0], b.d4 = s.d4[1];
  a.d5 = s.d5[0], b.d5 = s.d5[1];
  va = v[0];
  vb = v[1];
}

void AnalogFilter::process_pair(AnalogFilter& left, AnalogFilter& right, float& xl, float& xr) {
  if (left.model != kLadder || right.model != kLadder || !std::isfinite(xl) || !std::isfinite(xr)) {
    xl = left.process(xl);
    xr = right.process(xr);
    return;
  }
  // The input drives, their four saturations in one set of lanes (pre_drive_shape's
  // arithmetic per channel).
  float pl = xl;
  float pr = xr;
  const float bl = left.pre_drive;
  const float br = right.pre_drive;
  const bool drive_l = bl > 0.0001f;
  const bool drive_r = br > 0.0001f;
  if (drive_l || drive_r) {
    const float cl = ladder::drive_factor(bl);
    const float cr = ladder::drive_factor(br);
    const Lanes in = {cl * xl, cr * xr, cl < 9.0f ? cl : 9.0f, cr < 9.0f ? cr : 9.0f};
    const Lanes t = soft_tanh_lanes(in);
    if (drive_l) pl = t[0] / t[2];
    if (drive_r) pr = t[1] / t[3];
  }
  left.update_coefficients();
  right.update_coefficients();
  const float reso_l = clamp_finite(left.resonance, 0.0f, 1.0f);
  const float reso_r = clamp_finite(right.resonance, 0.0f, 1.0f);
  float vl = 0.0f;
  float vr = 0.0f;
  run_ladder_pair(left, right, pl, pr, reso_l, reso_r, vl, vr);
  xl = left.finish(vl);
  xr = right.finish(vr);
}

// ---- Block forms of the analog-model filter ------------------------------------------------
//
// The ladder is one long chain of dependent operations per sample (two passes of four
// stages and their saturations), so a run of it is bound by latency, not by work. The
// block forms keep the ladder state in vector lanes over the run, move everything that does
// not feed the chain (input drive, coefficients, resonance) into a pass before it, and run
// up to four ladders (two stereo voices) side by side. Every lane does the per-sample code's
// arithmetic, operation for operation, so the bits are those of `process`. Samples that
// take a rare branch of `process` (a non-finite input, an overflow caught by the DC
// blocker) are handed to `process` itself with the record brought up to date first.

namespace {

// One record's coefficient cache followed over a run the way update_coefficients keeps it
// sample by sample, and the input drive's normaliser for the last amount. A clear inside the
// run empties the record's cache; the values recomputed then are the ones held here, because
// the cache only ever holds the coefficients of its key.
class LadderCache {
 public:
  LadderCache() = default;
  explicit LadderCache(const AnalogFilter& f)
      : rate_(f.ladder_rate),
        key_(f.coef_cutoff_key),
        a_(f.coef_a),
        b_(f.coef_b),
        valid_(f.ladder_rate == f.coef_rate_key && f.coef_model == AnalogFilter::kLadder) {}

  // Sample i's tune, resonance correction and rq = 4 resonance correction.
  void follow(const AnalogFilter::LadderRun& r, std::size_t i, float& tune, float& cb, float& rq) {
    const float hz = r.hz[i];
    if (!(valid_ && hz == key_)) {
      ladder::coefficients(hz, rate_, a_, b_);
      key_ = hz;
      valid_ = true;
    }
    tune = a_;
    cb = b_;
    rq = 4.0f * clamp_finite(r.reso[i], 0.0f, 1.0f) * b_;
  }

  // follow for samples i0..i0 + fours (a multiple of four), in sample lanes: tune[k] and
  // rq[k] are sample i0 + k's. While the cutoff stays on the cached key over all of them the
  // coefficients are the cache's; otherwise every four samples work theirs out (the lane
  // form of coefficients), whether or not some of them are on the key: the cache only ever
  // holds its key's coefficients, so those are the same values, and no four samples then wait
  // for the ones before them (each computation is a long chain of dependent operations, and
  // independent ones overlap). The resonance term is follow's arithmetic per lane. The cache
  // is left as the last sample leaves it.
  void follow_stretch(const AnalogFilter::LadderRun& r, std::size_t i0, std::size_t fours, float* tune, float* rq) {
    if (fours == 0) return;
    const Lanes zero = {};
    const Lanes one = lanes::splat(1.0f);
    const auto resonance = [&](std::size_t k, Lanes cb) {
      // clamp_finite(reso, 0, 1): below 0 or NaN gives 0, above 1 gives 1.
      const Lanes reso = lanes::load(r.reso + i0 + k);
      Lanes held = reso >= zero ? reso : zero;
      held = held > one ? one : held;
      lanes::store(rq + k, 4.0f * held * cb);
    };
    Ints on_key = Ints{} == 0;
    const Lanes key = lanes::splat(key_);
    for (std::size_t k = 0; k < fours; k += 4) on_key &= lanes::load(r.hz + i0 + k) == key;
    if (valid_ && lanes::all_lanes(on_key)) {
      const Lanes a = lanes::splat(a_);
      const Lanes b = lanes::splat(b_);
      for (std::size_t k = 0; k < fours; k += 4) {
        lanes::store(tune + k, a);
        resonance(k, b);
      }
      return;
    }
    Lanes a, b;
    for (std::size_t k = 0; k < fours; k += 4) {
      ladder::coefficients(lanes::load(r.hz + i0 + k), rate_, a, b);
      lanes::store(tune + k, a);
      resonance(k, b);
    }
    key_ = r.hz[i0 + fours - 1];
    a_ = a[3];
    b_ = b[3];
    valid_ = true;
  }

  // Whether samples i0..i0 + fours (a multiple of four, not none) are steady: the cutoff on
  // the cached key and the resonance on one value (the same bits) throughout, so that
  // follow_stretch would give every sample the same tune and rq, and leave the cache as it
  // is. Those two are then steady_values: the cache's tune and follow's scalar arithmetic
  // for rq (a lane's operations in the same order).
  bool steady(const AnalogFilter::LadderRun& r, std::size_t i0, std::size_t fours) const {
    if (!valid_ || fours == 0) return false;
    const Lanes key = lanes::splat(key_);
    const Lanes reso0 = lanes::splat(r.reso[i0]);
    Ints same = Ints{} == 0;
    for (std::size_t k = 0; k < fours; k += 4) {
      same &= (lanes::load(r.hz + i0 + k) == key) & (lanes::load(r.reso + i0 + k) == reso0);
    }
    return lanes::all_lanes(same);  // a NaN cutoff or resonance fails
  }
  void steady_values(const AnalogFilter::LadderRun& r, std::size_t i0, float& tune, float& rq) const {
    tune = a_;
    rq = 4.0f * clamp_finite(r.reso[i0], 0.0f, 1.0f) * b_;
  }

  // The input drive of four amounts b: which lanes drive (b > 0.0001), their factors
  // (drive_factor) and normalisers (drive_norm); lanes that do not drive get values that
  // are not used. All three depend on the amount alone, so when the four amounts are the
  // last one met (the same bits; a NaN never is) they are that amount's, held here.
  void drive_four(Lanes b, Ints& drives, Lanes& factor, Lanes& norm) {
    if (lanes::all_lanes(b == lanes::splat(drive_key_))) {
      drives = lanes::splat_int(drive_on_);
      factor = lanes::splat(drive_factor_);
      norm = lanes::splat(drive_norm_);
      return;
    }
    const Lanes one = lanes::splat(1.0f);
    drives = b > 0.0001f;
    // drive_factor: b < 1 ? b : 1 (a NaN amount does not drive).
    factor = 1.0f + 2.5f * (b < one ? b : one);
    if (!lanes::any_lanes(drives)) {
      norm = one;
      if (lanes::all_lanes(b == lanes::splat(b[3]))) {  // the whole four the same amount
        drive_key_ = b[3];
        drive_on_ = 0;
        drive_factor_ = factor[3];
      }
      return;
    }
    const Lanes nine = lanes::splat(9.0f);
    norm = soft_tanh_lanes(factor < nine ? factor : nine);
    // Any lane's values are a valid entry: the last one's (lanes that do not drive keep
    // their factor, their normaliser is not used and the flag says so).
    drive_key_ = b[3];
    drive_on_ = drives[3];
    drive_factor_ = factor[3];
    drive_norm_ = norm[3];
  }

  // pre_drive_shape's normaliser for an amount b > 0.0001 and its factor.
  float drive_norm(float b, float factor) {
    if (!(b == norm_key_)) {
      norm_ = soft_tanh(factor < 9.0f ? factor : 9.0f);
      norm_key_ = b;
    }
    return norm_;
  }

 private:
  float rate_ = 0.0f, key_ = 0.0f, a_ = 0.0f, b_ = 0.0f;
  float norm_key_ = filter_common::kNaN;
  float norm_ = 1.0f;
  float drive_key_ = filter_common::kNaN;
  float drive_factor_ = 1.0f;
  float drive_norm_ = 1.0f;
  std::int32_t drive_on_ = 0;
  bool valid_ = false;
};

// The earlier run whose coefficients run c takes (the same settings arrays and rate give the
// same values), or c itself.
inline std::size_t shared_run(const AnalogFilter::LadderRun* runs, std::size_t c) {
  for (std::size_t o = 0; o < c; ++o) {
    const AnalogFilter::LadderRun& p = runs[o];
    if (p.hz == runs[c].hz && p.reso == runs[c].reso && p.pre == runs[c].pre &&
        p.filter->ladder_rate == runs[c].filter->ladder_rate) {
      return o;
    }
  }
  return c;
}

// The settings and the coefficient cache of a record as its sample i left them.
inline void leave_settings(const AnalogFilter::LadderRun& r, std::size_t i, float tune, float cb, float rq) {
  AnalogFilter& f = *r.filter;
  f.pre_drive = r.pre[i];
  f.cutoff = r.hz[i];
  f.resonance = r.reso[i];
  f.coef_cutoff_key = f.cutoff;
  f.coef_rate_key = f.ladder_rate;
  f.coef_model = AnalogFilter::kLadder;
  f.coef_a = tune;
  f.coef_b = cb;
  f.tune = tune;
  f.res_quad = rq;
}

// Sample i of a run through the plain form, the record brought up to date first (a sample on
// a rare branch: a non-finite input, or an overflow the DC blocker catches).
inline void run_plain(const AnalogFilter::LadderRun& r, std::size_t i) {
  AnalogFilter& f = *r.filter;
  f.pre_drive = r.pre[i];
  f.cutoff = r.hz[i];
  f.resonance = r.reso[i];
  r.x[i] = f.process(r.x[i]);
}

// The ladder state of up to four records, one per lane, and their DC blockers.
struct LadderLanes {
  ladder::State<Lanes> s;
  Lanes dc_in, dc_out;
};

// The per-sample inputs of up to four ladders: the drive, the coefficients and the
// resonance, each channel following its record's cache (LadderCache).
template <std::size_t C>
class LadderFeed {
 public:
  explicit LadderFeed(const std::array<AnalogFilter::LadderRun, C>& ch) : ch_(ch) {
    for (std::size_t c = 0; c < C; ++c) {
      cache_[c] = LadderCache(*ch[c].filter);
      share_[c] = shared_run(ch.data(), c);
    }
  }

  // Sample i's lanes; false when an input is not finite (that sample takes `process`).
  bool next(std::size_t i, Lanes& x, Lanes& tune, Lanes& rq, Lanes& cb) {
    bool finite = true;
    x = Lanes{};
    tune = Lanes{};
    rq = Lanes{};
    cb = Lanes{};
    for (std::size_t c = 0; c < C; ++c) {
      const AnalogFilter::LadderRun& h = ch_[c];
      if (share_[c] < c) {
        const std::size_t o = share_[c];
        tune[c] = tune[o];
        cb[c] = cb[o];
        rq[c] = rq[o];
      } else {
        float tu, b, r;
        cache_[c].follow(h, i, tu, b, r);
        tune[c] = tu;
        cb[c] = b;
        rq[c] = r;
      }
      const float in = h.x[i];
      finite = finite && std::isfinite(in);
      // pre_drive_shape's arithmetic.
      const float amount = h.pre[i];
      if (amount > 0.0001f) {
        const float f = ladder::drive_factor(amount);
        x[c] = soft_tanh(f * in) / cache_[c].drive_norm(amount, f);
      } else {
        x[c] = in;
      }
    }
    return finite;
  }

 private:
  const std::array<AnalogFilter::LadderRun, C>& ch_;
  std::array<LadderCache, C> cache_{};
  std::array<std::size_t, C> share_{};
};

// Runs samples [i, n) of the lanes, writing the outputs; stops before a sample with a
// non-finite input or output (the per-sample code clears the record there) and returns
// where it stopped. `last` gets the coefficient lanes of the last sample run.
template <std::size_t C>
std::size_t run_ladder_lanes(LadderLanes& s, LadderFeed<C>& feed, const std::array<AnalogFilter::LadderRun, C>& ch,
                             std::size_t i, std::size_t n, Lanes (&last)[3]) {
  LadderLanes t = s;
  for (; i < n; ++i) {
    Lanes xin, tu, r, cb;
    if (!feed.next(i, xin, tu, r, cb)) break;
    // The step guessed linear first (ladder::LinearGuess), in full when a lane leaves that.
    ladder::State<Lanes> next;
    ladder::LinearGuess guess;
    Lanes v = ladder::step_into(t.s, next, xin, tu, r, guess);
    if (!guess.held()) [[unlikely]] v = ladder::step_into(t.s, next, xin, tu, r);
    const Lanes out = v - t.dc_in + ladder::kDcPole * t.dc_out;
    if (!all_finite(out)) break;
    t.s = next;
    t.dc_in = v;
    t.dc_out = out;
    for (std::size_t c = 0; c < C; ++c) ch[c].x[i] = out[c];
    last[0] = tu;
    last[1] = cb;
    last[2] = r;
  }
  s = t;
  return i;
}

template <std::size_t C>
void load_lanes(const std::array<AnalogFilter::LadderRun, C>& ch, LadderLanes& s) {
  s = LadderLanes{};
  for (std::size_t c = 0; c < C; ++c) {
    const AnalogFilter& f = *ch[c].filter;
    s.s.tn0[c] = f.tn0, s.s.tn1[c] = f.tn1, s.s.tn2[c] = f.tn2;
    s.s.st0[c] = f.st0, s.s.st1[c] = f.st1, s.s.st2[c] = f.st2, s.s.st3[c] = f.st3;
    s.s.d4[c] = f.d4, s.s.d5[c] = f.d5;
    s.dc_in[c] = f.dc_in, s.dc_out[c] = f.dc_out;
  }
}

// Writes the lanes back and leaves the settings and caches as sample i left them, with
// `last` the coefficient lanes of that sample.
template <std::size_t C>
void store_lanes(const std::array<AnalogFilter::LadderRun, C>& ch, const LadderLanes& s, std::size_t i,
                 const Lanes (&last)[3]) {
  for (std::size_t c = 0; c < C; ++c) {
    AnalogFilter& f = *ch[c].filter;
    f.tn0 = s.s.tn0[c], f.tn1 = s.s.tn1[c], f.tn2 = s.s.tn2[c];
    f.st0 = s.s.st0[c], f.st1 = s.s.st1[c], f.st2 = s.s.st2[c], f.st3 = s.s.st3[c];
    f.d4 = s.s.d4[c], f.d5 = s.s.d5[c];
    f.dc_in = s.dc_in[c], f.dc_out = s.dc_out[c];
    leave_settings(ch[c], i, last[0][c], last[1][c], last[2][c]);
  }
}

// C ladder records over n samples, each as its own per-sample loop would run it.
template <std::size_t C>
void run_ladders(const std::array<AnalogFilter::LadderRun, C>& ch, std::size_t n) {
  LadderFeed<C> feed(ch);
  LadderLanes s;
  Lanes last[3] = {};
  load_lanes(ch, s);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t stop = run_ladder_lanes(s, feed, ch, i, n, last);
    if (stop > i) store_lanes(ch, s, stop - 1, last);
    if (stop == n) break;
    for (std::size_t c = 0; c < C; ++c) run_plain(ch[c], stop);
    load_lanes(ch, s);
    i = stop + 1;
  }
}

}  // namespace

void AnalogFilter::process_block(float* x, std::size_t n, const float* hz, const float* reso,
                                 const float* pre) {
  if (model == kLadder) {
    run_ladders<1>({LadderRun{this, x, hz, reso, pre}}, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    pre_drive = pre[i];
    cutoff = hz[i];
    resonance = reso[i];
    x[i] = process(x[i]);
  }
}

void AnalogFilter::process_block_pair(AnalogFilter& left, AnalogFilter& right, float* xl, float* xr,
                                      std::size_t n, const float* hz, const float* reso, const float* pre) {
  if (left.model != kLadder || right.model != kLadder) {
    // process_pair runs such a pair channel by channel: so do the block forms.
    left.process_block(xl, n, hz, reso, pre);
    right.process_block(xr, n, hz, reso, pre);
    return;
  }
  run_ladders<2>({LadderRun{&left, xl, hz, reso, pre}, LadderRun{&right, xr, hz, reso, pre}}, n);
}


// ---- Groups of ladders ------------------------------------------------------------------------
//
// One ladder's chain is long per sample (two passes of four dependent stages); a group runs
// up to four sets of four lanes, two sets' steps at a time interleaved instruction by
// instruction (ladder::Sets), so that the processor has two independent chains in its window
// at every point rather than the tail of one set and the head of the next. (Four at a time
// need more registers than there are, and measured no faster.) The per-sample inputs (drive,
// coefficients, resonance) are worked out ahead for a stretch of samples: they depend only
// on the settings arrays, the inputs and the coefficient caches, never on the ladder state.

namespace {

constexpr std::size_t kGroupStretch = 64;
constexpr std::size_t kGroupLanes = AnalogFilter::kMaxLadderRuns;

// A stretch of the group's inputs, lane c of sample i at [i][c]. In a steady stretch (every
// record's tune and rq the same over all its samples) only row 0 of tune and rq is filled:
// coef_row gives the row sample k reads.
struct GroupInputs {
  alignas(16) float x[kGroupStretch][kGroupLanes];
  alignas(16) float tune[kGroupStretch][kGroupLanes];
  alignas(16) float rq[kGroupStretch][kGroupLanes];
  alignas(16) float out[kGroupStretch][kGroupLanes];
  bool finite[kGroupStretch];
  bool steady = false;
  std::size_t coef_row(std::size_t k) const { return steady ? 0 : k; }
};

// Four lanes of four values each turned around: lane q of row j becomes lane j of row q.
inline void transpose4(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
  const Lanes ab_lo = __builtin_shuffle(a, b, Ints{0, 4, 1, 5});
  const Lanes ab_hi = __builtin_shuffle(a, b, Ints{2, 6, 3, 7});
  const Lanes cd_lo = __builtin_shuffle(c, d, Ints{0, 4, 1, 5});
  const Lanes cd_hi = __builtin_shuffle(c, d, Ints{2, 6, 3, 7});
  a = __builtin_shuffle(ab_lo, cd_lo, Ints{0, 1, 4, 5});
  b = __builtin_shuffle(ab_lo, cd_lo, Ints{2, 3, 6, 7});
  c = __builtin_shuffle(ab_hi, cd_hi, Ints{0, 1, 4, 5});
  d = __builtin_shuffle(ab_hi, cd_hi, Ints{2, 3, 6, 7});
}

// LadderFeed's per-sample work for a runtime number of records, a stretch at a time. Four
// samples at a time each record's values are worked out in sample lanes (the drive, the
// coefficients from the cache, the resonance: the scalar operations lane by lane, so the
// same bits) and turned into record lanes; a stretch's last samples go one at a time.
class GroupFeed {
 public:
  GroupFeed(const AnalogFilter::LadderRun* runs, std::size_t count) : runs_(runs), count_(count) {
    for (std::size_t c = 0; c < count; ++c) {
      cache_[c] = LadderCache(*runs[c].filter);
      share_[c] = shared_run(runs, c);
    }
  }

  // Samples [i0, i0 + len) into `in` (lanes from `count` up to `width` zero). The
  // coefficients of a moving cutoff are a long chain of dependent operations per four
  // samples (a division, two polynomials, another division) that does not depend on the
  // samples before it: each record's are worked out for the whole stretch first, in a loop
  // whose chains the processor overlaps, before the records are taken together. Each cache
  // follows its own samples in order (the stretch's fours, then its last samples one by one).
  //
  // A stretch of whole fours whose records are all steady (LadderCache::follow_stretch) is
  // steady: its tune and rq go into row 0 once, and the fours turn only the inputs around.
  void fill(std::size_t i0, std::size_t len, std::size_t width, GroupInputs& in) {
    const std::size_t fours = len / 4 * 4;
    bool steady = fours == len;
    for (std::size_t c = 0; c < count_ && steady; ++c) {
      steady = share_[c] < c || cache_[c].steady(runs_[c], i0, fours);
    }
    in.steady = steady;
    if (steady) {
      for (std::size_t c = 0; c < width; ++c) {
        in.tune[0][c] = in.rq[0][c] = 0.0f;
        if (c >= count_) continue;
        if (share_[c] < c) {
          in.tune[0][c] = in.tune[0][share_[c]];
          in.rq[0][c] = in.rq[0][share_[c]];
        } else {
          cache_[c].steady_values(runs_[c], i0, in.tune[0][c], in.rq[0][c]);
        }
      }
    } else {
      for (std::size_t c = 0; c < count_; ++c) {
        if (share_[c] == c) cache_[c].follow_stretch(runs_[c], i0, fours, tune_[c], rq_[c]);
      }
    }
    for (std::size_t k = 0; k < fours; k += 4) fill_four(i0 + k, k, width, in);
    for (std::size_t k = fours; k < len; ++k) fill_one(i0 + k, k, width, in);
  }

 private:
  // Stretch sample k (block sample i), one record after the other.
  void fill_one(std::size_t i, std::size_t k, std::size_t width, GroupInputs& in) {
    bool finite = true;
    for (std::size_t c = 0; c < count_; ++c) {
      const AnalogFilter::LadderRun& h = runs_[c];
      if (share_[c] < c) {
        const std::size_t o = share_[c];
        in.tune[k][c] = in.tune[k][o];
        in.rq[k][c] = in.rq[k][o];
      } else {
        float cb;
        cache_[c].follow(h, i, in.tune[k][c], cb, in.rq[k][c]);
      }
      const float x = h.x[i];
      finite = finite && std::isfinite(x);
      // pre_drive_shape's arithmetic.
      const float b = h.pre[i];
      if (b > 0.0001f) {
        const float cd = ladder::drive_factor(b);
        in.x[k][c] = soft_tanh(cd * x) / cache_[c].drive_norm(b, cd);
      } else {
        in.x[k][c] = x;
      }
    }
    for (std::size_t c = count_; c < width; ++c) {
      in.tune[k][c] = 0.0f;
      in.rq[k][c] = 0.0f;
      in.x[k][c] = 0.0f;
    }
    in.finite[k] = finite;
  }

  // Stretch samples k..k+3 (block samples i..i+3). A record that shares its settings with an
  // earlier one (a stereo voice's right channel) takes that one's coefficients, resonance
  // and drive factors: the same arithmetic on the same values.
  void fill_four(std::size_t i, std::size_t k, std::size_t width, GroupInputs& in) {
    const Lanes zero = {};
    const Lanes largest = lanes::splat(std::numeric_limits<float>::max());
    const bool steady = in.steady;
    Lanes x[kGroupLanes], tune[kGroupLanes], rq[kGroupLanes];
    Lanes factor[kGroupLanes], norm[kGroupLanes], shaped[kGroupLanes];
    Ints drives[kGroupLanes];
    Ints finite = Ints{} == 0;
    Ints any_drive = {};
    Ints all_drive = Ints{} == 0;
    for (std::size_t c = 0; c < count_; ++c) {
      const AnalogFilter::LadderRun& h = runs_[c];
      const Lanes xv = lanes::load(h.x + i);
      finite &= lanes::abs_lanes(xv) <= largest;  // NaN and infinities fail
      x[c] = xv;
      if (share_[c] < c) {
        const std::size_t o = share_[c];
        if (!steady) {
          tune[c] = tune[o];
          rq[c] = rq[o];
        }
        drives[c] = drives[o];
        factor[c] = factor[o];
        norm[c] = norm[o];
      } else {
        if (!steady) {
          tune[c] = lanes::load(&tune_[c][k]);
          rq[c] = lanes::load(&rq_[c][k]);
        }
        cache_[c].drive_four(lanes::load(h.pre + i), drives[c], factor[c], norm[c]);
      }
      any_drive |= drives[c];
      all_drive &= drives[c];
      shaped[c] = factor[c] * xv;
    }
    if (lanes::any_lanes(any_drive)) {
      // The drives' saturations four records at a time (pre_drive_shape's arithmetic per
      // lane; records past count_ saturate zeros).
      for (std::size_t c = count_; c < width; ++c) shaped[c] = zero;
      for (std::size_t g = 0; g < width; g += 4) {
        Lanes set[4] = {shaped[g], shaped[g + 1], shaped[g + 2], shaped[g + 3]};
        soft_tanh_sets(set);
        for (std::size_t q = 0; q < 4; ++q) shaped[g + q] = set[q];
      }
      if (lanes::all_lanes(all_drive)) {  // every lane drives: no lane keeps its input
        for (std::size_t c = 0; c < count_; ++c) x[c] = shaped[c] / norm[c];
      } else {
        for (std::size_t c = 0; c < count_; ++c) x[c] = drives[c] ? shaped[c] / norm[c] : x[c];
      }
    }
    for (std::size_t c = count_; c < width; ++c) x[c] = tune[c] = rq[c] = zero;
    for (std::size_t g = 0; g < width; g += 4) {
      transpose4(x[g], x[g + 1], x[g + 2], x[g + 3]);
      for (std::size_t q = 0; q < 4; ++q) lanes::store(&in.x[k + q][g], x[g + q]);
      if (steady) continue;
      transpose4(tune[g], tune[g + 1], tune[g + 2], tune[g + 3]);
      transpose4(rq[g], rq[g + 1], rq[g + 2], rq[g + 3]);
      for (std::size_t q = 0; q < 4; ++q) {
        lanes::store(&in.tune[k + q][g], tune[g + q]);
        lanes::store(&in.rq[k + q][g], rq[g + q]);
      }
    }
    for (std::size_t q = 0; q < 4; ++q) in.finite[k + q] = finite[q] != 0;
  }

  const AnalogFilter::LadderRun* runs_;
  std::size_t count_;
  std::array<LadderCache, kGroupLanes> cache_{};
  std::array<std::size_t, kGroupLanes> share_{};
  // A stretch's tune and rq per record that works its own out, sample by sample.
  alignas(16) float tune_[kGroupLanes][kGroupStretch];
  alignas(16) float rq_[kGroupLanes][kGroupStretch];
};

// The ladder state of G sets of four lanes and their DC blockers.
template <std::size_t G>
struct GroupLanes {
  ladder::State<Lanes> s[G];
  Lanes dc_in[G], dc_out[G];
};

template <std::size_t G>
void load_group(const AnalogFilter::LadderRun* runs, std::size_t count, GroupLanes<G>& s) {
  s = GroupLanes<G>{};
  for (std::size_t c = 0; c < count; ++c) {
    const AnalogFilter& f = *runs[c].filter;
    const std::size_t g = c / 4;
    const std::size_t l = c % 4;
    ladder::State<Lanes>& t = s.s[g];
    t.tn0[l] = f.tn0, t.tn1[l] = f.tn1, t.tn2[l] = f.tn2;
    t.st0[l] = f.st0, t.st1[l] = f.st1, t.st2[l] = f.st2, t.st3[l] = f.st3;
    t.d4[l] = f.d4, t.d5[l] = f.d5;
    s.dc_in[g][l] = f.dc_in, s.dc_out[g][l] = f.dc_out;
  }
}

// The records as sample i (stretch index k) left them.
template <std::size_t G>
void store_group(const AnalogFilter::LadderRun* runs, std::size_t count, const GroupLanes<G>& s,
                 std::size_t i, const GroupInputs& in, std::size_t k) {
  for (std::size_t c = 0; c < count; ++c) {
    AnalogFilter& f = *runs[c].filter;
    const std::size_t g = c / 4;
    const std::size_t l = c % 4;
    const ladder::State<Lanes>& t = s.s[g];
    f.tn0 = t.tn0[l], f.tn1 = t.tn1[l], f.tn2 = t.tn2[l];
    f.st0 = t.st0[l], f.st1 = t.st1[l], f.st2 = t.st2[l], f.st3 = t.st3[l];
    f.d4 = t.d4[l], f.d5 = t.d5[l];
    f.dc_in = s.dc_in[g][l], f.dc_out = s.dc_out[g][l];
    // The resonance correction is the cutoff's, as the cache held it.
    float tune = 0.0f, cb = 0.0f;
    ladder::coefficients(runs[c].hz[i], f.ladder_rate, tune, cb);
    leave_settings(runs[c], i, in.tune[in.coef_row(k)][c], cb, in.rq[in.coef_row(k)][c]);
  }
}

// Sets from[0..K) as one Sets<K> state, and back.
template <std::size_t K>
ladder::State<ladder::Sets<K>> join_sets(const ladder::State<Lanes>* from) {
  ladder::State<ladder::Sets<K>> t;
  for (std::size_t k = 0; k < K; ++k) {
    const ladder::State<Lanes>& f = from[k];
    t.tn0.v[k] = f.tn0, t.tn1.v[k] = f.tn1, t.tn2.v[k] = f.tn2;
    t.st0.v[k] = f.st0, t.st1.v[k] = f.st1, t.st2.v[k] = f.st2, t.st3.v[k] = f.st3;
    t.d4.v[k] = f.d4, t.d5.v[k] = f.d5;
  }
  return t;
}
template <std::size_t K>
void split_sets(const ladder::State<ladder::Sets<K>>& t, ladder::State<Lanes>* to) {
  for (std::size_t k = 0; k < K; ++k) {
    ladder::State<Lanes>& f = to[k];
    f.tn0 = t.tn0.v[k], f.tn1 = t.tn1.v[k], f.tn2 = t.tn2.v[k];
    f.st0 = t.st0.v[k], f.st1 = t.st1.v[k], f.st2 = t.st2.v[k], f.st3 = t.st3.v[k];
    f.d4 = t.d4.v[k], f.d5 = t.d5.v[k];
  }
}

// Stretch samples [k, len) of G sets (run_ladder_lanes' work per set); stops before a
// sample with a non-finite input or output and returns where it stopped. The sets step K at
// a time as one Sets<K> value (their chains interleaved instruction by instruction, each
// lane with its own set's bits). A step first guesses that all its saturations are linear
// (ladder::LinearGuessSets, one test for the K sets) and is taken again in full when not.
template <std::size_t G, std::size_t K>
std::size_t run_group_lanes(GroupLanes<G>& s, GroupInputs& in, std::size_t k, std::size_t len) {
  static_assert(G % K == 0);
  constexpr std::size_t J = G / K;
  using W = ladder::Sets<K>;
  // The state before the sample and the one it makes, in turn: a sample that fails keeps
  // the one before it.
  ladder::State<W> states[2][J];
  W dc_in[J], dc_out[J];
  for (std::size_t j = 0; j < J; ++j) {
    states[0][j] = join_sets<K>(&s.s[K * j]);
    for (std::size_t q = 0; q < K; ++q) dc_in[j].v[q] = s.dc_in[K * j + q], dc_out[j].v[q] = s.dc_out[K * j + q];
  }
  ladder::State<W>* now = states[0];
  ladder::State<W>* next = states[1];
  for (; k < len; ++k) {
    if (!in.finite[k]) break;
    W v[J], out[J];
    Lanes any = {};
    const std::size_t row = in.coef_row(k);
    for (std::size_t j = 0; j < J; ++j) {
      W xin, tu, r;
      for (std::size_t q = 0; q < K; ++q) {
        const std::size_t at = 4 * (K * j + q);
        xin.v[q] = lanes::load(&in.x[k][at]);
        tu.v[q] = lanes::load(&in.tune[row][at]);
        r.v[q] = lanes::load(&in.rq[row][at]);
      }
      ladder::LinearGuessSets<K> guess;
      v[j] = ladder::step_into(now[j], next[j], xin, tu, r, guess);
      if (!guess.held()) [[unlikely]] v[j] = ladder::step_into(now[j], next[j], xin, tu, r);
      out[j] = v[j] - dc_in[j] + ladder::kDcPole * dc_out[j];
      for (std::size_t q = 0; q < K; ++q) any = any + (out[j].v[q] - out[j].v[q]);
    }
    if (!lanes::all_lanes(any == any)) break;  // a NaN or infinity in some lane
    std::swap(now, next);
    for (std::size_t j = 0; j < J; ++j) {
      dc_in[j] = v[j];
      dc_out[j] = out[j];
      for (std::size_t q = 0; q < K; ++q) lanes::store(&in.out[k][4 * (K * j + q)], out[j].v[q]);
    }
  }
  for (std::size_t j = 0; j < J; ++j) {
    split_sets<K>(now[j], &s.s[K * j]);
    for (std::size_t q = 0; q < K; ++q) s.dc_in[K * j + q] = dc_in[j].v[q], s.dc_out[K * j + q] = dc_out[j].v[q];
  }
  return k;
}

// Stretch samples [k, stop) of the outputs back to the records' buffers (block sample i0 + k
// on), four records and four samples at a time turned around.
inline void write_outputs(const AnalogFilter::LadderRun* runs, std::size_t count, GroupInputs& in,
                          std::size_t i0, std::size_t k, std::size_t stop) {
  std::size_t c = 0;
  for (; c + 4 <= count; c += 4) {
    std::size_t j = k;
    for (; j + 4 <= stop; j += 4) {
      Lanes a = lanes::load(&in.out[j][c]);
      Lanes b = lanes::load(&in.out[j + 1][c]);
      Lanes d = lanes::load(&in.out[j + 2][c]);
      Lanes e = lanes::load(&in.out[j + 3][c]);
      transpose4(a, b, d, e);
      const Lanes rows[4] = {a, b, d, e};
      for (std::size_t q = 0; q < 4; ++q) __builtin_memcpy(runs[c + q].x + i0 + j, &rows[q], sizeof(Lanes));
    }
    for (; j < stop; ++j) {
      for (std::size_t q = 0; q < 4; ++q) runs[c + q].x[i0 + j] = in.out[j][c + q];
    }
  }
  for (; c < count; ++c) {
    float* const x = runs[c].x + i0;
    for (std::size_t j = k; j < stop; ++j) x[j] = in.out[j][c];
  }
}

// The sets a group steps as one value: two when the count of sets is even, else one.
constexpr std::size_t interleave(std::size_t g) { return g % 2 == 0 ? 2 : 1; }

template <std::size_t G>
void run_ladder_group(const AnalogFilter::LadderRun* runs, std::size_t count, std::size_t n) {
  GroupFeed feed(runs, count);
  GroupInputs in;
  GroupLanes<G> s;
  load_group(runs, count, s);
  for (std::size_t i0 = 0; i0 < n; i0 += kGroupStretch) {
    const std::size_t len = std::min(kGroupStretch, n - i0);
    feed.fill(i0, len, 4 * G, in);
    std::size_t k = 0;
    while (k < len) {
      const std::size_t stop = run_group_lanes<G, interleave(G)>(s, in, k, len);
      write_outputs(runs, count, in, i0, k, stop);
      if (stop > k) store_group(runs, count, s, i0 + stop - 1, in, stop - 1);
      if (stop == len) break;
      for (std::size_t c = 0; c < count; ++c) run_plain(runs[c], i0 + stop);
      load_group(runs, count, s);
      k = stop + 1;
    }
  }
}

}  // namespace

void AnalogFilter::process_block_ladders(const LadderRun* runs, std::size_t count, std::size_t n) {
  std::array<LadderRun, kMaxLadderRuns> ladders;
  std::size_t taken = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const LadderRun& r = runs[c];
    if (r.filter->model != kLadder || taken == kMaxLadderRuns) {
      r.filter->process_block(r.x, n, r.hz, r.reso, r.pre);
      continue;
    }
    ladders[taken++] = r;
  }
  if (n == 0 || taken == 0) return;
  switch ((taken + 3) / 4) {
    case 1: run_ladder_group<1>(ladders.data(), taken, n); break;
    case 2: run_ladder_group<2>(ladders.data(), taken, n); break;
    case 3: run_ladder_group<3>(ladders.data(), taken, n); break;
    default: run_ladder_group<4>(ladders.data(), taken, n); break;
  }
}


}  // namespace moravox
