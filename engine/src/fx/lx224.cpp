/*
 * Turns each mono input sample into a stereo reverb sample. The input passes four allpasses in a
 * row and feeds two tank halves, each of which also takes the other half's previous output, so the
 * sound circulates and decays. Signed sums of taps inside the halves make the two outputs, which
 * are then low-passed. The constructor sizes the delay lines before it calls configure, which
 * places the taps against their lengths. Within a sample the lines are written and read first and
 * advance together once the taps are read.
 */
#include "fx/lx224.hpp"

#include <algorithm>

#include "dsp/dsp_common.hpp"
#include "filters/cookbook.hpp"

namespace moravox {

namespace reverb_detail {

// Four samples are the least an interpolated read needs: at length 4 the delay is held to 1..2 and
// reaches at most 3 slots back.
void Line::allocate(int capacity) {
  if (capacity < 4) capacity = 4;
  buf_ = SampleBuffer(static_cast<std::size_t>(capacity));
  length_ = capacity;
  w_ = 0;
  extent_ = 0;
  written_ = false;
}

// With extent_ at 0 the received samples count as zero, so a clear leaves them alone until the
// line is written. The length is at least 4 whatever the buffer, so the line needs four samples of
// storage before use.
void Line::exchange_storage(SampleBuffer& other) noexcept {
  std::swap(buf_, other);
  length_ = std::max(capacity(), 4);
  w_ = 0;
  extent_ = 0;
  written_ = false;
}

void Line::set_length(int length) {
  const int cap = capacity();
  if (length > cap) length = cap;
  if (length < 4) length = 4;
  // What was written under the old length must still be cleared under the new one.
  if (written_) extent_ = std::max(extent_, length_);
  // Reset before length_ changes, or clear would raise extent_ to the new length: going from 40 to
  // 100 samples needs 40 cleared, not 100.
  written_ = false;
  length_ = length;
  clear();
}

void Line::clear() {
  if (written_) extent_ = std::max(extent_, length_);
  written_ = false;
  std::fill(buf_.begin(), buf_.begin() + extent_, 0.0f);
  extent_ = 0;
  w_ = 0;
}

float one_pole_coef(float fc, float fs) {
  const float hi = 0.45f * fs;
  float f = fc;
  // The negated test also turns NaN into 20 Hz.
  if (!(f >= 20.0f)) f = 20.0f;
  if (f > hi) f = hi;
  return 1.0f - std::exp(-static_cast<float>(kTwoPi) * f / fs);
}

}  // namespace reverb_detail

namespace {

constexpr std::array<int, 4> kInputNominal = {142, 107, 379, 277};
// Per half: modulated allpass, delay, allpass, delay.
constexpr std::array<std::array<int, 4>, 2> kTankNominal = {
    {{672, 4453, 1800, 3720}, {908, 4217, 2656, 3163}}};
// Margin beyond the longest nominal delay for the modulation.
constexpr int kTankMargin = 116;
constexpr int kTrackerWindow = 256;
constexpr int kTrackerMaxSteps = 12;
constexpr float kFallThresholdDb = 22.0f;
constexpr float kLoudDb = -12.0f;
// Twelve steps of 0.03125 lower the coefficient by 0.375 at most, which takes the smallest base,
// 0.5, exactly to this floor.
constexpr float kC1Floor = 0.125f;
constexpr float kC1Step = 0.03125f;
constexpr float kC1Glide = 0.002f;
constexpr float kC2 = 0.5f;
constexpr float kTapGain = 0.6f;
// Twice the Q of each second-order section, so dividing the sine by it gives the usual sin/(2Q):
// 1.0196 stands for Q 0.5098.
constexpr std::array<float, 4> kButterworthM = {1.0196f, 1.2026f, 1.8f, 5.1258f};

float pow10f(float x) { return std::pow(10.0f, x); }

}  // namespace

const std::array<VintagePlateTank::OutputTap, 7> VintagePlateTank::kLeftTaps = {{
    {1, 1, 266, 1.0f},
    {1, 1, 2974, 1.0f},
    {1, 2, 1913, -1.0f},
    {1, 3, 1996, 1.0f},
    {0, 1, 1990, -1.0f},
    {0, 2, 187, -1.0f},
    {0, 3, 1066, -1.0f},
}};

const std::array<VintagePlateTank::OutputTap, 7> VintagePlateTank::kRightTaps = {{
    {0, 1, 353, 1.0f},
    {0, 1, 3627, 1.0f},
    {0, 2, 1228, -1.0f},
    {0, 3, 2673, 1.0f},
    {1, 1, 2111, -1.0f},
    {1, 2, 335, -1.0f},
    {1, 3, 121, -1.0f},
}};

// The order must match for_each_line, as the constructor pairs the two by a running index. The
// tank margin covers the modulation, which reaches 58 reference samples at full depth. At the
// reference rate the first tank line gets (672 + 116) · 1.85, about 1457, plus 8.
std::array<std::size_t, VintagePlateTank::kLineCount> VintagePlateTank::line_capacities(float fs) {
  const float k = fs / kReferenceRate;
  std::array<std::size_t, kLineCount> caps{};
  std::size_t n = 0;
  for (const int nominal : kInputNominal) {
    caps[n++] = static_cast<std::size_t>(saturating_cast<int>(static_cast<float>(nominal) * k * kMaxSize) + 8);
  }
  for (const auto& half : kTankNominal) {
    for (const int nominal : half) {
      const float cap = static_cast<float>(nominal + kTankMargin) * k * kMaxSize;
      caps[n++] = static_cast<std::size_t>(saturating_cast<int>(cap) + 8);
    }
  }
  return caps;
}

VintagePlateTank::VintagePlateTank(float fs) : fs_(fs), k_(fs / kReferenceRate) {
  const auto caps = line_capacities(fs_);
  std::size_t n = 0;
  for_each_line([&](reverb_detail::Line& l) { l.allocate(static_cast<int>(caps[n++])); });
  k4_ = 1.0f - std::exp(-static_cast<float>(kTwoPi) * 4.0f / fs_);

  const float hi = 0.45f * fs_;
  const float fc = hi < 20000.0f ? hi : 20000.0f;
  const float w = static_cast<float>(kTwoPi) * fc / fs_;
  const float cw = std::cos(w);
  const float sw = std::sin(w);
  for (std::size_t i = 0; i < lp_.size(); ++i) {
    const CookbookCoefs<float> n =
        cookbook_normalised(cookbook_section(CookbookShape::kLowPass, cw, sw / kButterworthM[i]));
    lp_[i].b0 = n.b0;
    lp_[i].b1 = n.b1;
    lp_[i].b2 = n.b2;
    lp_[i].a1 = n.a1;
    lp_[i].a2 = n.a2;
  }

  configure(VintagePlateConfig{});
  c1_ = c1_base_;
}

void VintagePlateTank::configure(const VintagePlateConfig& c) {
  config_ = c;
  const float t = clamp_finite(c.time, 0.05f, 90.0f);
  const float s = clamp_finite(c.size, 0.45f, kMaxSize);
  const float d = clamp_finite(c.diffusion, 0.0f, 1.0f);
  const float v = clamp_finite(c.high_damp, 0.0f, 1.0f);
  const float u = clamp_finite(c.low_damp, 0.0f, 1.0f);
  const float delta = clamp_finite(c.mod_depth, 0.0f, 1.0f);
  const float r = clamp_finite(c.mod_rate, 0.05f, 8.0f);

  const float input_scale = 0.4f * s + 0.6f;
  for (std::size_t i = 0; i < input_.size(); ++i) {
    input_delay_[i] = static_cast<float>(kInputNominal[i]) * k_ * input_scale;
  }
  for (std::size_t h = 0; h < 2; ++h) {
    Half& half = halves_[h];
    float sum = 0.0f;
    for (std::size_t l = 0; l < 4; ++l) {
      half.delay[l] = std::max(2.0f, static_cast<float>(kTankNominal[h][l]) * k_ * s);
      sum += half.delay[l];
    }
    const float low_time = t * (1.0f - 0.7f * u);
    const float tau = sum / fs_;
    // One pass through the half must lose 60 dB · tau / t. Half A at size 1 takes 10645 reference
    // samples, 0.358 s, so t = 2 gives 0.291. run_half applies the gain twice, hence the square
    // root, 0.539.
    const float full = pow10f(-3.0f * tau / t);
    half.gain = std::sqrt(full);
    // Makes the lows decay over low_time instead: with u = 0.25 and t = 2 that is 1.65 s and a
    // ratio of about 0.77 in half A.
    half.low_ratio = pow10f(-3.0f * tau / low_time) / full;
  }

  g1_ = 0.45f + 0.35f * d;
  g2_ = 0.83f * g1_;
  c1_base_ = 0.5f + 0.22f * d;

  const float one_minus_v = 1.0f - v;
  kh_ = reverb_detail::one_pole_coef(1500.0f + 13500.0f * one_minus_v * one_minus_v, fs_);
  kl_ = reverb_detail::one_pole_coef(60.0f + 600.0f * u, fs_);

  mod_limit_ = k_ * (57.6f * delta + 0.4f);
  mod_step_ = mod_limit_ / 6.0f;
  // The modulator steps 40·r times a second: 48 kHz and 0.6 Hz give 2000 samples, and 2740 for the
  // other half. The floor of 1 keeps the divisions below finite.
  const int pa = std::max(1, saturating_cast<int>(fs_ / (40.0f * r)));
  const int pb = std::max(1, saturating_cast<int>(1.37f * static_cast<float>(pa)));
  mods_[0].period = pa;
  mods_[1].period = pb;
  mods_[0].coef = 1.0f / static_cast<float>(pa);
  mods_[1].coef = 1.0f / static_cast<float>(pb);

  // Decibels the held level drops per window, which makes 30 dB over the time t.
  release_db_ = (static_cast<float>(kTrackerWindow) / fs_) * (30.0f / t);

  for (std::size_t i = 0; i < kLeftTaps.size(); ++i) {
    left_offset_[i] = tap_offset(kLeftTaps[i]);
    right_offset_[i] = tap_offset(kRightTaps[i]);
  }
}

void VintagePlateTank::clear() {
  for (auto& l : input_) l.clear();
  for (auto& h : halves_) {
    for (auto& l : h.line) l.clear();
    h.s1 = h.s2 = h.z = h.out = 0.0f;
  }
  for (auto& m : mods_) m.target = m.smoothed = 0.0f;
  peak_ = 0.0f;
  held_db_ = -120.0f;
  falling_ = false;
  steps_ = 0;
  c1_ = c1_base_;
  previous_ = current_ = Output{};
  for (auto& s : lp_state_l_) s = {0.0f, 0.0f};
  for (auto& s : lp_state_r_) s = {0.0f, 0.0f};
}

int VintagePlateTank::tap_offset(const OutputTap& tap) const {
  const float xi = halves_[0].delay[1] / 4453.0f;
  const int n = saturating_cast<int>(static_cast<float>(tap.position) * xi);
  const int cap = halves_[tap.half].line[tap.line].length();
  return std::clamp(n, 1, cap - 1);
}

// The read comes first because the stored value depends on it. With a = 0.5 an impulse of 1 stores
// 1 and returns 0.5; when it comes back, 0.75 is returned and -0.5 stored.
float VintagePlateTank::allpass(reverb_detail::Line& line, float d, float a, float x) {
  const float q = line.read(d);
  const float e = x - a * q;
  line.write(e);
  return q + a * e;
}

float VintagePlateTank::tap_sum(const std::array<OutputTap, 7>& taps,
                                const std::array<int, 7>& offsets) const {
  float sum = 0.0f;
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const OutputTap& t = taps[i];
    sum += t.sign * halves_[t.half].line[t.line].at(offsets[i]);
  }
  return sum;
}

void VintagePlateTank::step_modulator(Modulator& m) {
  if (++m.counter >= m.period) {
    m.counter = 0;
    rng_ = xorshift32(rng_);
    const float nu = static_cast<float>(rng_ >> 8) / 16777216.0f;
    // Chance of stepping up: 0.5 at the centre, 0.25 halfway to the upper limit and 0 at it, so
    // the walk is pulled back to the centre.
    const float pu = mod_limit_ > 0.0f ? 0.5f - 0.5f * m.target / mod_limit_ : 0.5f;
    const float next = m.target + (nu < pu ? mod_step_ : -mod_step_);
    m.target = std::clamp(next, -mod_limit_, mod_limit_);
  }
  m.smoothed += (m.target - m.smoothed) * m.coef;
}

void VintagePlateTank::track_level(float x) {
  const float mag = std::fabs(x);
  if (mag > peak_) peak_ = mag;  // a NaN sample compares false and leaves the peak
  if (++window_ < kTrackerWindow) return;
  window_ = 0;
  const float level = 20.0f * std::log10(std::max(peak_, 1e-6f));
  peak_ = 0.0f;
  if (level >= held_db_) {
    held_db_ = level;
    falling_ = false;
    if (level > kLoudDb) steps_ = 0;
  } else {
    // Once set, falling_ stays until a window reaches the held level again.
    if (!falling_ && held_db_ - level >= kFallThresholdDb) falling_ = true;
    held_db_ -= release_db_;
  }
  // Every fifth window, 1280 samples, moves the count by one, so all twelve steps take 15360
  // samples, 0.32 s at 48 kHz.
  if (++fifth_ >= 5) {
    fifth_ = 0;
    steps_ = falling_ ? std::min(kTrackerMaxSteps, steps_ + 1) : std::max(0, steps_ - 1);
  }
}

float VintagePlateTank::run_half(Half& h, float in, float mod) {
  float y = allpass(h.line[0], h.delay[0] + mod, -c1_, in);
  // Subtracting a 4 Hz low-pass keeps a constant offset from circulating in the loop.
  h.z += (y - h.z) * k4_;
  y -= h.z;
  h.line[1].write(y);
  const float q = h.line[1].read(h.delay[1]);
  h.s1 += (q - h.s1) * kh_;
  h.s2 += (h.s1 - h.s2) * kl_;
  // s2 holds the lows, so they get the factor low_ratio, while content well above its corner
  // passes at about 1.
  y = h.gain * (h.s1 + (h.low_ratio - 1.0f) * h.s2);
  y = allpass(h.line[2], h.delay[2], kC2, y);
  h.line[3].write(y);
  return h.gain * h.line[3].read(h.delay[3]);
}

VintagePlateTank::Output VintagePlateTank::process(float x) {
  track_level(x);
  step_modulator(mods_[0]);
  step_modulator(mods_[1]);

  const float c1_target = std::max(kC1Floor, c1_base_ - kC1Step * static_cast<float>(steps_));
  c1_ += (c1_target - c1_) * kC1Glide;

  float u = x;
  u = allpass(input_[0], input_delay_[0], g1_, u);
  u = allpass(input_[1], input_delay_[1], g1_, u);
  u = allpass(input_[2], input_delay_[2], g2_, u);
  u = allpass(input_[3], input_delay_[3], g2_, u);

  Half& a = halves_[0];
  Half& b = halves_[1];
  const float a_out = run_half(a, u + b.out, mods_[0].smoothed);
  const float b_out = run_half(b, u + a.out, mods_[1].smoothed);
  // Stored only after both halves have run, so each one sees the other's previous sample; storing
  // a_out earlier would make the halves uneven.
  a.out = a_out;
  b.out = b_out;

  previous_ = current_;
  current_ =
      Output{kTapGain * tap_sum(kLeftTaps, left_offset_), kTapGain * tap_sum(kRightTaps, right_offset_)};

  for (auto& l : input_) l.advance();
  for (auto& h : halves_) {
    for (auto& l : h.line) l.advance();
  }

  float l = previous_.l;
  float r = previous_.r;
  for (std::size_t i = 0; i < lp_.size(); ++i) {
    const Biquad& q = lp_[i];
    auto& sl = lp_state_l_[i];
    const float yl = q.b0 * l + sl[0];
    sl[0] = q.b1 * l - q.a1 * yl + sl[1];
    sl[1] = q.b2 * l - q.a2 * yl;
    l = yl;
    auto& sr = lp_state_r_[i];
    const float yr = q.b0 * r + sr[0];
    sr[0] = q.b1 * r - q.a1 * yr + sr[1];
    sr[1] = q.b2 * r - q.a2 * yr;
    r = yr;
  }
  return Output{l, r};
}

}  // namespace moravox
