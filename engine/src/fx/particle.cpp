/*
 * Mixes a stereo signal with short windowed grains of its own recent past. Each sample is first
 * written in mono to a ring buffer; a countdown then starts new grains, and the playing ones are
 * summed from the buffer with interpolation. Slow followers of dry and wet power steer a gain that
 * evens out the grains' loudness before the mix.
 */
#include "fx/particle.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"
#include "fx/delay_line.hpp"

namespace moravox {

namespace {

// Rates outside this range are taken as its bounds, so the capture buffer stays sized for
// something real whatever a patch carries.
constexpr float kMinRate = 1000.0f;
constexpr float kMaxRate = 1536000.0f;

float clamp01(float v) { return clamp_finite(v, 0.0f, 1.0f); }

float unit_draw(std::uint32_t x) { return static_cast<float>(x >> 8) / 16777215.0f; }

}  // namespace

ParticleLayer::ParticleLayer(const ParticlePatch& settings, float sample_rate, bool capture)
    : sample_rate_(clamp_finite(sample_rate, kMinRate, kMaxRate)) {
  const auto length = static_cast<std::size_t>(std::floor(3.0f * sample_rate_)) + 8;
  if (capture) buffer_ = SampleBuffer(length);
  smoothing_ = 1.0f - std::exp(-1.0f / (0.03f * sample_rate_));
  set_settings(settings);
}

void ParticleLayer::set_settings(const ParticlePatch& s) {
  // Exponential from 20 ms at 0 to 1 s at 1, with 0.5 giving about 141 ms.
  grain_size_ = std::pow(50.0f, clamp01(s.size)) * 0.02f * sample_rate_;
  density_ = clamp01(s.density);
  spread_ = clamp01(s.spread);
  // 0 reads an octave up, 0.5 at the original pitch and 1 an octave down.
  pitch_factor_ = std::exp2(1.0f - 2.0f * clamp01(s.pitch));
  mix_ = s.on ? clamp01(s.mix) : 0.0f;
}

int ParticleLayer::active_grains() const {
  int n = 0;
  for (const Grain& g : grains_) n += g.free() ? 0 : 1;
  return n;
}

void ParticleLayer::spawn(float interval, float norm) {
  Grain* grain = nullptr;
  for (Grain& g : grains_) {
    if (g.free()) {
      grain = &g;
      break;
    }
  }
  if (grain == nullptr) {
    // Every grain is busy, so the spawn is tried again on the next sample.
    countdown_ = 1.0f;
    return;
  }
  const std::uint32_t s = state_;
  const float r1 = unit_draw(s * 0x17385CA9u + 0x47502932u);
  const float r2 = unit_draw(s * 0x0019660Du + 0x3C6EF35Fu);
  const float r4 = unit_draw(s * 0xAF490A95u + 0xD1CCF6E9u);
  const float r5 = unit_draw(s * 0x0979E791u + 0xAAF95334u);
  state_ = s * 0xAA9D885Du + 0x6252E503u;
  const float r3 = unit_draw(state_);

  const float buffer_length = static_cast<float>(buffer_.size());
  grain->step = ((2.0f * r1 - 1.0f) * spread_ * 0.015f + 1.0f) * pitch_factor_;
  grain->length = (0.9f + 0.2f * r4) * grain_size_;
  grain->pan = (2.0f * r5 - 1.0f) * spread_;
  grain->age = 0.0f;
  grain->gain = (0.95f + 0.1f * r3) * norm;
  // A grain read faster than real time gains on the write position, so it starts that much further
  // back: step 2 over 1000 samples starts at least 1004 behind and ends at least 4 behind. The
  // second limit leaves room in the buffer for the grain's whole span.
  const float back = std::min(std::max((grain->step - 1.0f) * grain->length, 0.0f) + 4.0f + interval * r2,
                              std::max(buffer_length - 8.0f - grain->length * grain->step, 8.0f));
  float read = std::fmod(static_cast<float>(write_pos_) - back, buffer_length);
  if (read < 0.0f) read += buffer_length;
  grain->read_position = read;
  countdown_ = interval;
}

void ParticleLayer::process(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t length = buffer_.size();
  if (length == 0) return;
  // A silent layer still records, so grains have fresh material when the mix rises; grains already
  // playing stand still meanwhile.
  if (!(mix_ > 0.0f)) {
    for (std::size_t i = 0; i < n; ++i) {
      buffer_[write_pos_] = finite_or_zero((left[i] + right[i]) * 0.5f);
      if (++write_pos_ >= length) write_pos_ = 0;
    }
    return;
  }
  // Overlap peaks at 28, below the 32 grain slots. Density 0.5 gives 15, so a grain size of 6000
  // samples starts a grain every 400.
  const float overlap = std::clamp(26.0f * density_ + 2.0f, 2.0f, 28.0f);
  const float interval = std::max(grain_size_ / overlap, 8.0f);
  const float norm = 1.3f / std::sqrt(overlap);
  const float buffer_length = static_cast<float>(length);
  const float c = smoothing_;
  const float mix = mix_;
  for (std::size_t i = 0; i < n; ++i) {
    // A non-finite sample would stay in the capture for seconds and in the level
    // followers for good.
    const float xl = finite_or_zero(left[i]);
    const float xr = finite_or_zero(right[i]);
    buffer_[write_pos_] = (xl + xr) * 0.5f;
    if (++write_pos_ >= length) write_pos_ = 0;

    countdown_ -= 1.0f;
    if (countdown_ <= 0.0f) spawn(interval, norm);

    float wet_l = 0.0f;
    float wet_r = 0.0f;
    for (Grain& g : grains_) {
      if (!(g.age < g.length)) continue;
      const float rp = g.read_position;
      const auto a = static_cast<std::size_t>(rp);
      // Rounding can leave a read position equal to the length, so the index is held inside the
      // buffer.
      const std::size_t ia = a < length ? a : length - 1;
      const std::size_t ib = ia + 1 < length ? ia + 1 : 0;
      const float f = rp - std::floor(rp);
      const float w = 0.5f - 0.5f * std::cos(static_cast<float>(kTwoPi) * std::clamp(g.age / g.length, 0.0f, 1.0f));
      const float s = w * ((1.0f - f) * buffer_[ia] + f * buffer_[ib]) * g.gain;
      // The squared gains add up to 2 at any pan, so moving a grain keeps its power.
      wet_l += std::sqrt(1.0f - g.pan) * s;
      wet_r += std::sqrt(1.0f + g.pan) * s;
      g.age += 1.0f;
      g.read_position += g.step;
      if (g.read_position >= buffer_length) g.read_position -= buffer_length;
    }

    dry_power_ += ((xl * xl + xr * xr) * 0.5f - dry_power_) * c;
    wet_power_ += ((wet_l * wet_l + wet_r * wet_r) * 0.5f - wet_power_) * c;
    float target = 1.0f;
    // Amplitude ratio from the two powers: 0.04 dry and 0.01 wet give 2. Near silence the target
    // stays 1, as the ratio would mean little.
    if (dry_power_ > 1e-9f && wet_power_ > 1e-9f) target = std::clamp(std::sqrt(dry_power_ / wet_power_), 0.25f, 4.0f);
    compensation_ += (target - compensation_) * c;

    if (!both_finite(wet_l, wet_r) || !both_finite(dry_power_, wet_power_) || !std::isfinite(compensation_)) {
      dry_power_ = wet_power_ = 0.0f;
      compensation_ = 1.0f;
      wet_l = wet_r = 0.0f;
    }
    left[i] = wet_l * compensation_ * mix + xl * (1.0f - mix);
    right[i] = wet_r * compensation_ * mix + xr * (1.0f - mix);
  }
}

}  // namespace moravox
