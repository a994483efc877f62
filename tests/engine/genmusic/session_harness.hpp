// A stand-in for the generative player around one session, for tests and listening: it
// builds the shared noise table, starts a seed, steps the session ahead every 0.1 s of
// output as the player's scheduling tick does (4 s look-ahead, the automatic gain of the
// meters), renders 128-sample sub-blocks into dry and send buffers and sums them without
// the reverb. Writes stereo float WAVs for inspection with sox.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/seeded.hpp"
#include "genmusic/session.hpp"
#include "genmusic/voices.hpp"

namespace moravox::genmusic::test {

// The player's default layer levels as gains (layers 0..10).
inline constexpr std::array<double, kPlayerLayerCount> kDefaultLayerGains{
    1.1, 1.2, 0.9, 1.5, 0.1, 0.1, 0.2, 0.02, 0.4, 1.2, 0.45};
inline constexpr double kDefaultMood = 0.1;

// The player's shared noise table: floor(3 sr) samples of a Mulberry32 stream.
inline std::vector<float> noise_table(double sample_rate) {
  std::vector<float> n(static_cast<std::size_t>(std::floor(3.0 * sample_rate)));
  Mulberry32 g(0x0A15E5EAu);
  for (float& x : n) x = static_cast<float>(2.0 * (static_cast<double>(g.next_u32()) * 0x1p-32) - 1.0);
  return n;
}

struct StereoBuffer {
  std::vector<float> left;
  std::vector<float> right;
};

// Stereo 32-bit float WAV with a plain 44-byte header.
inline void write_stereo_wav(const std::string& path, const StereoBuffer& b, std::uint32_t rate) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto frames = static_cast<std::uint32_t>(b.left.size());
  const std::uint32_t bytes = frames * 8;
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(2);
  u32(rate);
  u32(rate * 8);
  u16(8);
  u16(32);
  f.write("data", 4);
  u32(bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    f.write(reinterpret_cast<const char*>(&b.left[i]), 4);
    f.write(reinterpret_cast<const char*>(&b.right[i]), 4);
  }
}

class SessionHarness {
 public:
  static constexpr double kLookAhead = 4.0;   // s, the player's look-ahead without host sync
  static constexpr double kTickSeconds = 0.1;
  static constexpr double kFxLevel = 1.2;     // the fx-level smoother's resting value

  explicit SessionHarness(std::uint32_t seed, double sample_rate = 48000.0,
                          std::array<double, kPlayerLayerCount> gains = kDefaultLayerGains,
                          double mood = kDefaultMood, bool light = false)
      : noise_(noise_table(sample_rate)), session_(GenSession::make(sample_rate)) {
    ctx_.noise = noise_;
    ctx_.sample_rate = sample_rate;
    ctx_.now = 0.0;
    ctx_.mood = mood;
    ctx_.layer_gain = gains;
    ctx_.tables = &init_bandlimited_tables();
    ctx_.send_on.fill(true);
    ctx_.light = light;
    ramp_.fill(static_cast<float>(kFxLevel));
    const double beat = 60.0 / piece_from_seed(seed).tempo;
    session_->start(ctx_, seed, 0.0, 0.0, 4.0, beat);
    dry_l_.assign(kSubBlock, 0.0f);
    dry_r_ = send_l_ = send_r_ = dry_l_;
  }

  GenSession& session() { return *session_; }
  StepContext& context() { return ctx_; }
  double now() const { return now_; }
  std::span<const float> noise() const { return noise_; }
  std::array<float, kSubBlock>& fx_ramp() { return ramp_; }

  // The last sub-block's buffers.
  std::span<const float> dry_left() const { return dry_l_; }
  std::span<const float> dry_right() const { return dry_r_; }
  std::span<const float> send_left() const { return send_l_; }
  std::span<const float> send_right() const { return send_r_; }

  // The player's tick: step ahead to the look-ahead horizon and follow the meters.
  void tick() {
    ctx_.now = now_;
    GenSession& s = *session_;
    if (!s.active) return;
    while (s.next_beat_time < now_ + kLookAhead) s.step(ctx_);
    auto_gain();
  }

  // One sub-block: tick when due, clear, render, advance the clock. Allocates nothing.
  void render_sub_block() {
    if (block_ == next_tick_) {
      if (stepping_) tick();
      ++ticks_;
      next_tick_ = static_cast<std::size_t>(
          std::llround(static_cast<double>(ticks_) * kTickSeconds * ctx_.sample_rate / kSubBlock));
    }
    ++block_;
    std::fill(dry_l_.begin(), dry_l_.end(), 0.0f);
    std::fill(dry_r_.begin(), dry_r_.end(), 0.0f);
    std::fill(send_l_.begin(), send_l_.end(), 0.0f);
    std::fill(send_r_.begin(), send_r_.end(), 0.0f);
    session_->render_block(dry_l_, dry_r_, send_l_, send_r_, ctx_.sample_rate, now_, noise_,
                           *ctx_.tables, ramp_);
    now_ += static_cast<double>(kSubBlock) / ctx_.sample_rate;
  }

  // `seconds` of dry + send (no reverb), whole sub-blocks.
  StereoBuffer render(double seconds) {
    const auto blocks = static_cast<std::size_t>(std::ceil(seconds * ctx_.sample_rate / kSubBlock));
    StereoBuffer out;
    out.left.reserve(blocks * kSubBlock);
    out.right.reserve(blocks * kSubBlock);
    for (std::size_t k = 0; k < blocks; ++k) {
      render_sub_block();
      for (std::size_t i = 0; i < kSubBlock; ++i) {
        out.left.push_back(dry_l_[i] + send_l_[i]);
        out.right.push_back(dry_r_[i] + send_r_[i]);
      }
    }
    return out;
  }

  // The player's release of a session (switched off): fades over 2/3 s, ends 3.5 s on.
  void release() {
    GenSession& s = *session_;
    s.current = false;
    start_fade(2.0 / 3.0);
    s.end_time = now_ + 3.5;
    stepping_ = false;
  }
  // The player's pause: the dry and the sends fade together; the session keeps rendering.
  void pause() {
    start_fade(2.0 / 3.0);
    session_->fade_sends = true;
    stepping_ = false;
  }
  // Released and paused sessions are no longer stepped.
  void stop_stepping() { stepping_ = false; }

 private:
  void start_fade(double seconds) {
    FadeOut& f = session_->fade_out;
    f.active = true;
    f.value = session_->last_gain;
    f.target = 0.0;
    f.coefficient = std::exp(-1.0 / (ctx_.sample_rate * seconds));
  }

  void auto_gain() {
    static constexpr std::array<double, kLayerCount> kReference{
        0.0142, 0.0056, 0.229, 0.094, 0.00019, 0.00054, 0.00078, 0.0036, 0.0033};
    GenSession& s = *session_;
    bool changed = false;
    for (std::size_t l = 0; l < kLayerCount; ++l) {
      LayerMeter& m = s.meters[l];
      if (!m.enabled) continue;
      const double g = ctx_.layer_gain[l];
      const double a_gain = m.auto_gain;
      if (!(g > 0.0 && g * a_gain > 0.001)) continue;
      const bool light_layer = l == 1 || l == 3 || l == 4 || l == 6;
      if (ctx_.light && light_layer && !s.light_pick[l]) continue;
      double sum = 0.0;
      for (float x : m.samples) sum += static_cast<double>(x) * x;
      const double r = std::sqrt(sum / static_cast<double>(kMeterLength)) / (g * a_gain);
      if (r < 0.00002) continue;
      m.average = m.average == 0.0 ? r : 0.07 * r + 0.93 * m.average;
      const double target = std::clamp(kReference[l] / m.average, 0.3, 4.0);
      if (std::fabs(target - a_gain) > 0.004) {
        m.auto_gain = target;
        changed = true;
      }
    }
    if (changed) s.apply_layer_levels(ctx_, 0.5);
  }

  std::vector<float> noise_;
  std::unique_ptr<GenSession> session_;
  StepContext ctx_;
  std::array<float, kSubBlock> ramp_{};
  std::vector<float> dry_l_, dry_r_, send_l_, send_r_;
  double now_ = 0.0;
  std::size_t block_ = 0;  // sub-blocks rendered
  std::size_t ticks_ = 0;
  std::size_t next_tick_ = 0;
  bool stepping_ = true;
};

}  // namespace moravox::genmusic::test
