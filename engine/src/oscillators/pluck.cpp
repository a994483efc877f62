#include "oscillators/pluck.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "dsp/dsp_common.hpp"
#include "oscillators/pluck_loop.hpp"
#include "oscillators/table_read.hpp"
#include "words.hpp"

namespace moravox {

namespace {

using namespace pluck_detail;

struct ExciterConstants {
  float brightness_offset;  // T1
  float damping_offset;     // T2
  float decay_offset;       // T3
  float dispersion_offset;  // T4
};

constexpr std::array<ExciterConstants, 4> kExciters = {{
    {0.4125f, 0.22f, 0.2475f, 0.003f},   // guitar
    {0.45f, 0.16f, 0.315f, 0.0825f},     // piano
    {0.6375f, 0.05f, 0.27f, 0.0f},       // metal
    {0.7125f, 0.03f, 0.36f, 0.0f},       // glass
}};

struct PartialTable {
  std::size_t count;
  std::array<float, kPluckMaxPartials> ratios;
  std::array<float, kPluckMaxPartials> weights;
};

constexpr PartialTable kMetalPartials = {
    5, {1.0f, 2.76f, 5.4f, 8.93f, 13.34f, 0.0f}, {1.0f, 0.55f, 0.34f, 0.22f, 0.14f, 0.0f}};
constexpr PartialTable kGlassPartials = {
    6, {1.0f, 2.32f, 4.25f, 6.63f, 9.38f, 12.4f}, {1.0f, 0.85f, 0.72f, 0.58f, 0.45f, 0.34f}};

// The noise burst's generator seed: every pluck starts from the same burst.
constexpr std::uint32_t kBurstSeed = 0x5DEECE66u;
// exp(-2*pi*900/rate): the burst's 900 Hz split between body and tilted top.
constexpr float kBurstSplitRadians = 5654.8667f;
constexpr float kGuitarPeak = 2.852f;
constexpr float kPianoPeak = 0.93f;
constexpr float kCombAmount = 0.45f;
constexpr float kHammerAmount = 0.9f;
constexpr float kHammerSeconds = 0.0025f;
constexpr float kClickSeconds = 0.006f;
constexpr float kClickPhaseStep = 0.37f;


float floor0(float v) { return v > 0.0f ? v : 0.0f; }  // NaN -> 0

float frac01(float x) {
  float f = x - std::floor(x);
  if (!(f >= 0.0f) || f >= 1.0f) f = 0.0f;
  return f;
}

// 10^(-3 / (t60 * rate)): the amplitude factor per sample of a decay to -60 dB in t60 s.
float decay_factor(float t60_seconds, float rate) {
  return std::pow(10.0f, -3.0f / (t60_seconds * rate));
}

// A line's read position and filter states back to rest; its samples stay.
void rest_line(PluckString::Line& line) {
  line.read = 0;
  line.loop_state = 0.0f;
  line.ap_in.fill(0.0f);
  line.ap_out.fill(0.0f);
  line.tune_in = 0.0f;
  line.tune_out = 0.0f;
  line.dc_in = 0.0f;
  line.dc_out = 0.0f;
}


std::uint32_t line_length_for(float rate, float divisor) {
  return saturating_cast<std::uint32_t>(std::floor(rate / divisor)) + 4u;
}

}  // namespace

namespace pluck_detail {

namespace {

double acting_dispersion(std::uint32_t delay, const TripShape& shape) {
  const int st = stages_at(shape.stages, delay);
  const double c = shape.allpass_c;
  return std::fabs(c) > kDispersionActive ? (1.0 - c) * st / (1.0 + c) : 0.0;
}

double loop_filter_delay(const TripShape& shape) {
  const double a = shape.loop_a;
  return a / (1.0 - a);
}

// The trip's length in samples, P, from the line with its filters' delays (summed in this
// order wherever P is made), and so its fundamental w0 = 2 pi / P.
double trip_period(double lead, float frac, double filter_delay, double dispersion) {
  const double filters = lead + static_cast<double>(frac) + filter_delay + dispersion;
  return filters / static_cast<double>(kDcTuneStretch);
}

double trip_period(std::uint32_t delay, float frac, const TripShape& shape) {
  return trip_period(static_cast<double>(delay) - 0.5, frac, loop_filter_delay(shape), acting_dispersion(delay, shape));
}

// The DC blocker's R at the fundamental w0.
double blocker_r(double w) { return 1.0 - static_cast<double>(kDcBlockShare) * w; }

// G before its ceiling, from the fundamental's cosines and the decay's share of the trip.
double open_trip_gain(double w, double cw, double average, double half_sine, double target, const TripShape& shape) {
  const double a0 = shape.lowest_a;
  const double lowpass = (1.0 - a0) / std::sqrt(1.0 - 2.0 * a0 * cw + a0 * a0);
  const double r = blocker_r(w);
  const double blocker = 2.0 * half_sine / std::sqrt(1.0 - 2.0 * r * cw + r * r);
  return target / (average * lowpass * blocker);
}

TripGain trip_gain_at(double gain, double w) {
  TripGain out;
  out.gain = static_cast<float>(std::min(gain, static_cast<double>(kMaxTripGain)));
  out.dc = static_cast<float>(blocker_r(w));
  return out;
}

TripGain trip_gain(double w, double cw, double average, double half_sine, double target, const TripShape& shape) {
  return trip_gain_at(open_trip_gain(w, cw, average, half_sine, target, shape), w);
}

// The curve's nodes: the Chebyshev points of [kTuneFracMin, kTuneFracMax], as offsets from
// its middle.
constexpr double kCurveMiddle = 0.5 * (static_cast<double>(kTuneFracMin) + static_cast<double>(kTuneFracMax));
// Made when the program is built, so that a string set up during another file's static
// initialisation finds them.
constexpr std::array<double, 4> kCurveNodes = [] {
  std::array<double, 4> t{};
  const double half = 0.5 * (static_cast<double>(kTuneFracMax) - static_cast<double>(kTuneFracMin));
  for (std::size_t k = 0; k < t.size(); ++k) t[k] = half * std::cos(kPi * static_cast<double>(2 * k + 1) / 8.0);
  return t;
}();

// Half the fundamental stays at or below 0.42 rad: the shortest line (8 samples) still has
// a trip of more than 7.5. Up to 0.6 rad these series are exact to a few units in the last
// place of a double (their first dropped terms are below 3e-14 there).
constexpr double kSeriesHalfAngleMax = 0.6;

double sine_series(double x) {
  const double x2 = x * x;
  return x * (1.0 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 +
         x2 * (-1.0 / 39916800 + x2 * (1.0 / 6227020800.0)))))));
}

double cosine_series(double x) {
  const double x2 = x * x;
  return 1.0 + x2 * (-1.0 / 2 + x2 * (1.0 / 24 + x2 * (-1.0 / 720 + x2 * (1.0 / 40320 +
         x2 * (-1.0 / 3628800 + x2 * (1.0 / 479001600.0 + x2 * (-1.0 / 87178291200.0)))))));
}

// 2^y for the decay's share of a trip (y is about -10 at the least and never above 0 for the
// settings a string takes): the nearest whole number n as the exponent, the rest r in
// [-0.5, 0.5] through the series of e^(r ln 2) to its 11th term (relative error below 3e-13).
double exp2_series(double y) {
  if (!(y >= -1000.0 && y <= 1000.0)) return std::exp2(y);
  const auto n = static_cast<std::int64_t>(y < 0.0 ? y - 0.5 : y + 0.5);  // to the nearest
  const double whole = static_cast<double>(n);
  const double t = (y - whole) * 0.69314718055994530942;
  constexpr double kInverse[12] = {0.0,     1.0,     1.0 / 2, 1.0 / 3, 1.0 / 4,  1.0 / 5,
                                   1.0 / 6, 1.0 / 7, 1.0 / 8, 1.0 / 9, 1.0 / 10, 1.0 / 11};
  double sum = 1.0;
  for (int k = 11; k >= 1; --k) sum = 1.0 + sum * t * kInverse[k];
  const auto exponent = static_cast<std::uint64_t>(n + 1023);
  return sum * std::bit_cast<double>(exponent << 52);  // 2^n, a normal double for |n| <= 1000
}

}  // namespace

// The string's gain is made again every sample that a vibrato moves its tuning, so the
// cosines and the power of two come from short series instead of the library's general
// functions; cos w0 follows from the half angle's sine. Its gains agree with
// loop_trip_plain's to the float's own rounding.
TripGain loop_trip(std::uint32_t delay, float frac, const TripShape& shape) {
  const double period = trip_period(delay, frac, shape);
  const double w = kTwoPi / period;
  const double x = 0.5 * w;
  if (!(x <= kSeriesHalfAngleMax)) return loop_trip_plain(delay, frac, shape);
  const double half_sine = sine_series(x);
  const double average = cosine_series(x);
  const double cw = 1.0 - 2.0 * half_sine * half_sine;
  const double target = exp2_series(period * static_cast<double>(shape.decay_log2));
  return trip_gain(w, cw, average, half_sine, target, shape);
}

namespace {

double open_trip_gain_plain(double period, const TripShape& shape) {
  const double w = kTwoPi / period;
  const double target = std::exp2(period * static_cast<double>(shape.decay_log2));
  return open_trip_gain(w, std::cos(w), std::cos(0.5 * w), std::sin(0.5 * w), target, shape);
}

}  // namespace

TripGain loop_trip_plain(std::uint32_t delay, float frac, const TripShape& shape) {
  const double period = trip_period(delay, frac, shape);
  return trip_gain_at(open_trip_gain_plain(period, shape), kTwoPi / period);
}

void TripCurve::fit(std::uint32_t delay, const TripShape& shape) {
  shape_ = shape;
  delay_ = delay;
  lead_ = static_cast<double>(delay) - 0.5;
  filter_delay_ = loop_filter_delay(shape);
  dispersion_ = acting_dispersion(delay, shape);
  // The gains at the nodes, then their divided differences in place.
  double* d = newton_;
  for (std::size_t k = 0; k < kCurveNodes.size(); ++k) {
    const double frac = kCurveMiddle + kCurveNodes[k];
    const double filters = lead_ + frac + filter_delay_ + dispersion_;
    d[k] = open_trip_gain_plain(filters / static_cast<double>(kDcTuneStretch), shape);
  }
  for (std::size_t order = 1; order < kCurveNodes.size(); ++order) {
    for (std::size_t k = kCurveNodes.size() - 1; k >= order; --k) {
      d[k] = (d[k] - d[k - 1]) / (kCurveNodes[k] - kCurveNodes[k - order]);
    }
  }
}

TripGain TripCurve::at(std::uint32_t delay, float frac, const TripShape& shape) {
  if (delay < kTripCurveFrom) return loop_trip(delay, frac, shape);
  if (delay != delay_ || !(shape == shape_)) fit(delay, shape);
  const double t = static_cast<double>(frac) - kCurveMiddle;
  const double* d = newton_;
  const double gain =
      d[0] + (t - kCurveNodes[0]) * (d[1] + (t - kCurveNodes[1]) * (d[2] + (t - kCurveNodes[2]) * d[3]));
  const double period = trip_period(lead_, frac, filter_delay_, dispersion_);
  return trip_gain_at(gain, kTwoPi / period);
}

}  // namespace pluck_detail

PluckExciter parse_pluck_exciter(std::string_view word) {
  if (equals_ascii_nocase(word, "piano")) return PluckExciter::Piano;
  if (equals_ascii_nocase(word, "metal")) return PluckExciter::Metal;
  if (equals_ascii_nocase(word, "glass")) return PluckExciter::Glass;
  return PluckExciter::Guitar;
}

PluckExciter pluck_exciter_from_code(std::uint32_t code) {
  return code <= 3 ? static_cast<PluckExciter>(code) : PluckExciter::Guitar;
}

PluckString::PluckString(float max_sample_rate) { reserve(max_sample_rate); }

void PluckString::reserve(float max_sample_rate) {
  const float rate = clamp_finite(max_sample_rate, 0.0f, 1.0e7f);
  capacity_rate_ = rate;
  capacity_len_ = line_length_for(rate, line_divisor_);
  line1_.data.assign(capacity_len_, 0.0f);
  line2_.data.assign(capacity_len_, 0.0f);
  if (line_divisor_ == 20.0f) {
    if (!sub_) {
      sub_ = std::make_unique<PluckString>();
      sub_->line_divisor_ = 10.0f;
    }
    sub_->reserve(rate);
  }
  set_rate(rate_);
}

void PluckString::take_lines(PluckString& stock) {
  std::swap(line1_.data, stock.line1_.data);
  std::swap(line2_.data, stock.line2_.data);
  std::swap(capacity_rate_, stock.capacity_rate_);
  std::swap(capacity_len_, stock.capacity_len_);
  std::swap(sub_, stock.sub_);
  sub_active_ = false;
  stock.sub_active_ = false;
  set_rate(rate_);
  stock.set_rate(stock.rate_);
}

PluckLineStock::PluckLineStock(std::size_t count, float max_sample_rate) : rate(max_sample_rate) {
  strings.reserve(count);
  for (std::size_t i = 0; i < count; ++i) strings.emplace_back(max_sample_rate);
}

void PluckString::set_rate(float sample_rate) {
  rate_ = clamp_finite(sample_rate, 1.0f, 1.0e7f);
  tune_rate_ = rate_ * kDcTuneStretch;
  line_len_ = std::min(line_length_for(rate_, line_divisor_), capacity_len_);
  if (line_len_ < kMinLine) line_len_ = 0;  // too small to sound
  const std::uint32_t top = line_len_ >= kMinLine ? line_len_ - 2 : kMinDelay;
  delay_ = std::clamp(delay_, kMinDelay, top);
  refresh_gain();
  if (line1_.read >= delay_) line1_.read = 0;
  if (line2_.read >= delay_) line2_.read = 0;
}

void PluckString::restart(float sample_rate, float frequency) {
  set_rate(sample_rate);
  for (Line* line : {&line1_, &line2_}) {
    std::fill_n(line->data.begin(), line_len_, 0.0f);
    rest_line(*line);
  }
  const float f = frequency >= 1.0f ? frequency : 1.0f;  // NaN -> 1
  const std::uint32_t top = line_len_ >= kMinLine ? line_len_ - 2 : kMinDelay;
  delay_ = std::clamp(round_to_int<std::uint32_t>(rate_ / f), kMinDelay, top);
  refresh_gain();
  count_ = 0;
  partials_ = {};
  partial_count_ = 0;
  click_amp_ = 0.0f;
  click_phase_ = 0.0f;
  fresh_ = true;
  sub_active_ = false;
}

TripShape PluckString::trip_shape() const {
  TripShape t;
  t.decay_log2 = decay_log2_;
  t.loop_a = loop_a_;
  t.lowest_a = lowest_a_;
  t.allpass_c = allpass_c_;
  t.stages = stages_;
  return t;
}

void PluckString::refresh_gain() {
  const TripGain t = trip_curve_.at(delay_, tune_frac_, trip_shape());
  line_gain_ = t.gain;
  dc_coef_ = t.dc;
}

int PluckString::stages_in_use() const { return stages_at(stages_, delay_); }

float PluckString::loop_delay() const {
  const int st = stages_in_use();
  const float c = allpass_c_;
  const float dispersion =
      std::fabs(c) > kDispersionActive ? (1.0f - c) * static_cast<float>(st) / (1.0f + c) : 0.0f;
  return (static_cast<float>(delay_) - 0.5f + tune_frac_ + loop_a_ / (1.0f - loop_a_) + dispersion) /
         kDcTuneStretch;
}

void PluckString::derive(PluckExciter exciter, float damping, float brightness,
                         float dispersion, float decay) {
  const ExciterConstants& k = kExciters[static_cast<std::size_t>(exciter)];
  damping = floor0(damping);
  brightness = floor0(brightness);
  dispersion = floor0(dispersion);
  decay = floor0(decay);
  exciter_ = exciter;
  brightness_ = std::clamp(0.62f * brightness + k.brightness_offset - 0.2f, 0.0f, 1.0f);
  decay_e_ = std::min(k.decay_offset + 0.85f * decay, 1.0f);
  const int r = round_to_int<int>(3.0f * dispersion);
  stages_ = std::min(r, 3) + 1;
  allpass_c_ = -std::min(0.7f * dispersion + k.dispersion_offset, 0.7f);
  loop_a_ = std::min(0.2f * (1.25f * damping + k.damping_offset) + 0.004f +
                         0.14f * (1.0f - brightness_),
                     0.45f);
  lowest_a_ = std::min(0.2f * k.damping_offset + 0.004f + 0.14f * (1.0f - brightness_), 0.45f);
  // The string's T60 runs from 0.05 s to 5 s with E; the trip gain follows the delay length.
  decay_log2_ = decay_log2_per_sample(rate_ * (4.95f * decay_e_ + 0.05f));
  refresh_gain();
}

void PluckString::build_partials() {
  const PartialTable& table = exciter_ == PluckExciter::Metal ? kMetalPartials : kGlassPartials;
  partial_count_ = table.count;
  const float t60 = 5.0f * decay_e_ + 0.25f;
  for (std::size_t i = 0; i < kPluckMaxPartials; ++i) {
    Partial& p = partials_[i];
    p = Partial{};
    if (i >= table.count) continue;
    p.base_ratio = table.ratios[i];
    p.ratio = table.ratios[i];
    p.weight = table.weights[i];
    p.decay = decay_factor(t60 * p.weight, rate_);
  }
}

void PluckString::update_partials() {
  const float stretch = std::fabs(allpass_c_) * 0.04f;
  const float t60_scale = 5.0f * decay_e_ + 0.25f;
  const float b2 = brightness_ * brightness_;
  for (std::size_t i = 0; i < partial_count_; ++i) {
    Partial& p = partials_[i];
    const float r = p.base_ratio;
    p.ratio = (std::pow(std::max(r - 1.0f, 0.0f), 1.35f) * stretch + 1.0f) * r;
    const float w = p.weight;
    const float t60 = std::max(((1.0f - w) * 0.7f * b2 + w) * t60_scale, 0.03f);
    p.decay = decay_factor(t60, rate_);
  }
}

void setup_pluck(PluckString& model, PluckExciter exciter, bool sub, float damping,
                 float brightness, float dispersion, float decay, float sample_rate) {
  exciter = pluck_exciter_from_code(static_cast<std::uint32_t>(exciter));
  if (sample_rate != model.rate_) model.set_rate(sample_rate);
  const bool changed = model.fresh_ || exciter != model.exciter_;
  model.derive(exciter, damping, brightness, dispersion, decay);

  if (model.sub_) {
    PluckString& s = *model.sub_;
    if (sub && !model.sub_active_) {
      // One octave lower: twice the main model's delay.
      s.restart(model.rate_, 0.5f * model.rate_ / static_cast<float>(model.delay_));
      setup_pluck(s, exciter, false, damping, brightness, dispersion, decay, model.rate_);
      excite_pluck(s);
      model.sub_active_ = true;
    } else if (model.sub_active_) {
      setup_pluck(s, exciter, false, damping, brightness, dispersion, decay, model.rate_);
    }
  }

  if (!model.is_string()) {
    if (changed) model.build_partials();
    model.update_partials();
    if (changed) model.excite_struck();
  }
  model.fresh_ = false;
}

void PluckString::excite_struck() {
  const bool metal = exciter_ == PluckExciter::Metal;
  const float e = 1.05f * brightness_ + 0.16f;
  const float s = metal ? 0.9f : 0.72f;
  float sum = 0.0f;
  float ei = 1.0f;
  for (std::size_t i = 0; i < partial_count_; ++i) {
    const float a = s * ei / (1.0f + 0.55f * static_cast<float>(i));
    partials_[i].amplitude = a;
    partials_[i].phase = 0.0f;
    sum += a * a;
    ei *= e;
  }
  const float scale = sum > 1e-6f ? std::sqrt(0.55f / sum) : 0.0f;
  for (std::size_t i = 0; i < partial_count_; ++i) partials_[i].amplitude *= scale;
  click_amp_ = (1.35f * brightness_ + 0.18f) * (metal ? 0.55f : 0.28f);
  click_decay_ = decay_factor(kClickSeconds, rate_);
  click_phase_ = 0.0f;
}

void PluckString::excite_string() {
  count_ = 0;
  for (Line* line : {&line1_, &line2_}) rest_line(*line);
  if (line_len_ < kMinLine) return;
  const std::uint32_t len = delay_;
  float* a = line1_.data.data();
  float* b = line2_.data.data();

  // 1. The burst: noise whose part above 900 Hz is tilted by +-15 dB with the brightness.
  std::uint32_t x = kBurstSeed;
  const float d = std::exp(-kBurstSplitRadians / rate_);
  const float tilt = std::pow(10.0f, (brightness_ - 0.5f) * 1.5f);
  float s = 0.0f;
  for (std::uint32_t j = 0; j < len; ++j) {
    x = lcg32(x);
    const float u = static_cast<float>(x >> 8) / 16777215.0f * 2.0f - 1.0f;
    s = s * d + (1.0f - d) * u;
    const float v = (u - s) * tilt + s;
    a[j] = v;
    b[j] = v;
  }
  const bool piano = exciter_ == PluckExciter::Piano;
  // 2. The piano's 2.5 ms hammer bump.
  if (piano) {
    const std::uint32_t m = std::clamp(floor_to_int<std::uint32_t>(kHammerSeconds * rate_), 4u, len);
    for (std::uint32_t j = 0; j < m; ++j) {
      const float bump = kHammerAmount * (0.5f - 0.5f * std::cos(static_cast<float>(kTwoPi) *
                                                                  static_cast<float>(j) /
                                                                  static_cast<float>(m)));
      a[j] += bump;
      b[j] += bump;
    }
  }
  // 3. The pick-position comb on line 1. Line 2 still holds line 1's content, so it serves
  // as the copy the comb reads.
  const float p = piano ? 0.12f : 0.22f;
  const std::uint32_t k = std::max(floor_to_int<std::uint32_t>(p * static_cast<float>(len)), 1u);
  for (std::uint32_t j = 0; j < len; ++j) a[j] -= kCombAmount * b[(j + k) % len];
  // 4. Peak normalisation of line 1, applied to both lines.
  float peak = 0.0f;
  for (std::uint32_t j = 0; j < len; ++j) peak = std::max(peak, std::fabs(a[j]));
  if (peak > 1e-6f) {
    const float g = (piano ? kPianoPeak : kGuitarPeak) / peak;
    for (std::uint32_t j = 0; j < len; ++j) {
      a[j] *= g;
      b[j] *= g;
    }
  }
}

void excite_pluck(PluckString& model) {
  if (model.is_string()) {
    model.excite_string();
  } else {
    model.excite_struck();
  }
}

float PluckString::run_line(Line& line, float gain, int stages) {
  float* data = line.data.data();
  const std::uint32_t m = line.read;
  const std::uint32_t next = m + 1 == delay_ ? 0 : m + 1;
  float v = 0.5f * (data[m] + data[next]);
  const float c = allpass_c_;
  if (std::fabs(c) > kDispersionActive) {
    for (int s = 0; s < stages; ++s) {
      const float y = c * v + line.ap_in[s] - c * line.ap_out[s];
      line.ap_in[s] = v;
      line.ap_out[s] = y;
      v = y;
    }
  }
  const float t = tune_coef_;
  const float y = t * v + line.tune_in - t * line.tune_out;
  line.tune_in = v;
  line.tune_out = y;
  v = loop_a_ * line.loop_state + (1.0f - loop_a_) * y;
  line.loop_state = v;
  const float d = v - line.dc_in + dc_coef_ * line.dc_out;
  line.dc_in = v;
  line.dc_out = d;
  data[m] = d * gain;
  line.read = next;
  return d;
}

float PluckString::render_string(float frequency) {
  if (line_len_ < kMinLine) return 0.0f;
  const int st = stages_in_use();
  const float c = allpass_c_;
  const float dispersion =
      std::fabs(c) > kDispersionActive ? (1.0f - c) * static_cast<float>(st) / (1.0f + c) : 0.0f;
  const float f = frequency >= 1.0f ? frequency : 1.0f;  // NaN -> 1
  // The line's share of the period. Reading samples m and m + 1 and writing m makes the
  // line with its average a delay of L - 0.5; the dispersion allpasses and the loop filter
  // delay too, the DC blocker leads (tune_rate_ makes up for it), and the fraction left
  // after the whole samples goes to the tuning allpass.
  const float want = tune_rate_ / f - dispersion + 0.5f - loop_a_ / (1.0f - loop_a_);
  const std::uint32_t top = line_len_ - 2;
  const std::uint32_t len =
      std::clamp(floor_to_int<std::uint32_t>(want - kTuneFracMin), kMinDelay, top);
  const bool len_moved = len != delay_;
  if (len_moved) {
    delay_ = len;
    if (line1_.read >= len) line1_.read = 0;
    if (line2_.read >= len) line2_.read = 0;
  }
  const float frac = clamp_finite(want - static_cast<float>(len), kTuneFracMin, kTuneFracMax);
  const bool frac_moved = frac != tune_frac_;
  if (frac_moved) {
    tune_frac_ = frac;
    tune_coef_ = (1.0f - frac) / (1.0f + frac);
  }
  if (len_moved || frac_moved) refresh_gain();
  const float v = run_line(line1_, line_gain_, st);
  const float w =
      exciter_ == PluckExciter::Piano ? run_line(line2_, line_gain_ * kPianoSecondLineGain, st) : 0.0f;
  if (count_ < 0xFFFFFFFFu) ++count_;
  return (v + w) * 0.5f * lift_for(count_);
}

float PluckString::render_struck(float frequency) {
  const float f = frequency >= 20.0f ? frequency : 20.0f;  // NaN -> 20
  const float top = 0.45f * rate_;
  // frac01 leaves every phase in 0..1, where the inline table read is sine_lookup itself.
  const float* const sine_tab = sine_table().data();
  float sum = 0.0f;
  for (std::size_t i = 0; i < partial_count_; ++i) {
    Partial& p = partials_[i];
    if (!(p.amplitude > 1e-6f)) continue;
    p.step = std::min(p.ratio * f, top) / rate_;
    p.phase = frac01(p.phase + p.step);
    sum += sine_read(sine_tab, p.phase) * p.amplitude;
    p.amplitude *= p.decay;
  }
  if (click_amp_ > 0.0001f) {
    click_phase_ = frac01(click_phase_ + kClickPhaseStep);
    sum += sine_read(sine_tab, click_phase_) * click_amp_;
    click_amp_ *= click_decay_;
  }
  return 0.5f * sum;
}

void PluckString::render_struck_block(const float* frequency, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = render_struck(frequency[i]);
}

float render_pluck(PluckString& model, float frequency) {
  const float out = model.is_string() ? model.render_string(frequency) : model.render_struck(frequency);
  if (out != out) return 0.0f;
  return std::clamp(out, -1.0f, 1.0f);
}

float render_pluck_source(PluckString& model, float frequency, bool sub_flag) {
  const float x = render_pluck(model, frequency);
  PluckString* sub = model.sub();
  if (!sub_flag || sub == nullptr) return x;
  const float y = render_pluck(*sub, 0.5f * frequency);
  return std::clamp(0.85f * x + 0.65f * y, -1.0f, 1.0f);
}

}  // namespace moravox
