/*
 * Renders the hall and master stage in place on the front, back and send buses, one sub-block per
 * call. The back bus is delayed and low-passed first, then both stage buses feed ten early taps
 * whose sums join the sends on the way into the convolution reverb, and last the wet signal and
 * the dry front are mixed, compressed and clipped. Delay lines, filter states and the smoothed
 * amount and volume carry over between calls, so the order of the steps and one call per filled
 * set of buses both matter.
 */
#include "classical/hall.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace moravox::classical {
namespace {

constexpr double kDistanceSeconds = 0.006;
constexpr double kDistanceLowPassRadians = 40840.70449666731;  // 2 pi x 6,500 Hz
constexpr double kTapSeconds[10] = {0.0079, 0.0113, 0.0157, 0.0191, 0.0236,
                                    0.0293, 0.0348, 0.0412, 0.0475, 0.055};
constexpr double kTapGains[10] = {0.42, 0.38, 0.33, 0.30, 0.26, 0.22, 0.20, 0.16, 0.13, 0.11};
constexpr double kTanh11 = 0.8004990217606297;
constexpr std::size_t kDistanceFrames = 1024;
constexpr std::size_t kReflectionFrames = 4096;

// The line lengths: the usual sizes, or the next power of two that holds the longest delay
// at rates where those would wrap (above about 170 kHz and 74 kHz).
std::size_t line_frames(std::size_t usual, std::uint64_t longest_delay) {
  // A delay of D frames needs D + 1 slots because the present frame is written before the read. At
  // 96 kHz the longest tap is 5280 frames, so the 4096 line grows to 8192.
  return std::max(usual, std::bit_ceil(static_cast<std::size_t>(longest_delay) + 1));
}

// Negative values and NaN fail the comparison and give 0, which keeps the cast to unsigned
// defined.
std::uint64_t whole_frames(double x) { return x > 0.0 ? static_cast<std::uint64_t>(x) : 0; }

}  // namespace

std::uint32_t hall_length_ms(float hall) {
  // A non-finite setting counts as 100, which gives 5100 ms, the same as kHallStartMs. The result
  // runs from 1200 ms at 0 to 9000 ms at 200.
  const double h = std::isfinite(hall) ? std::clamp(static_cast<double>(hall), 0.0, 200.0) : 100.0;
  return static_cast<std::uint32_t>(std::lround(h / 200.0 * 7800.0 + 1200.0));
}

ClassicalHall::ClassicalHall(double sample_rate)
    : rate_(std::max(sample_rate, 8000.0)),
      reverb_(genmusic::ConvReverb::make(rate_, kHallStartMs, genmusic::ImpulseShape::Room)),
      compressor_c_(rate_, -18.0, 10.0, 2.5, 0.015, 0.3),
      compressor_d_(rate_, -2.0, 0.0, 20.0, 0.0008, 0.12) {
  reverb_.build_to_completion();
  distance_delay_ = whole_frames(std::floor(kDistanceSeconds * rate_));
  const std::size_t distance = line_frames(kDistanceFrames, distance_delay_);
  distance_l_.assign(distance, 0.0f);
  distance_r_.assign(distance, 0.0f);
  // One-pole coefficient, about 0.573 at 48 kHz; a higher rate gives a smaller step per frame and
  // so the same cutoff.
  distance_coeff_ = 1.0 - std::exp(-kDistanceLowPassRadians / rate_);
  for (std::size_t k = 0; k < 10; ++k) taps_[k] = whole_frames(kTapSeconds[k] * rate_);
  const std::size_t early = line_frames(kReflectionFrames, taps_[9]);
  early_l_.assign(early, 0.0f);
  early_r_.assign(early, 0.0f);
}

void ClassicalHall::update_reverb_length(float hall) {
  const std::uint32_t target = hall_length_ms(hall);
  // Subtracting the smaller from the larger keeps the unsigned gap from wrapping. One percent of
  // hall is 39 ms, so a change of 6 (234 ms) is ignored and 7 (273 ms) rebuilds. Small moves still
  // add up, since the gap is measured from the last requested length.
  const std::uint32_t gap = target > length_ms_ ? target - length_ms_ : length_ms_ - target;
  if (gap < 251) return;
  length_ms_ = target;
  const double ms = std::clamp(static_cast<double>(target), 500.0, 12000.0);
  reverb_.request_length(std::max<std::uint64_t>(whole_frames(std::floor(ms * rate_ / 1000.0)), 1));
}

OrchBuses ClassicalHall::buses() {
  return {front_l_.data(), front_r_.data(), back_l_.data(), back_r_.data(), send_l_.data(), send_r_.data()};
}

void ClassicalHall::clear_buses() {
  for (auto* bus : {&front_l_, &front_r_, &back_l_, &back_r_, &send_l_, &send_r_}) bus->fill(0.0f);
}

void ClassicalHall::place_back_bus() {
  const std::size_t n = distance_l_.size();
  for (int i = 0; i < kFrames; ++i) {
    distance_l_[distance_pos_] = back_l_[i];
    distance_r_[distance_pos_] = back_r_[i];
    // Adding n before subtracting the reduced delay keeps the unsigned index from going below
    // zero.
    const std::size_t read = (distance_pos_ + n - distance_delay_ % n) % n;
    distance_y_[0] += (distance_l_[read] - distance_y_[0]) * distance_coeff_;
    distance_y_[1] += (distance_r_[read] - distance_y_[1]) * distance_coeff_;
    back_l_[i] = static_cast<float>(distance_y_[0]);
    back_r_[i] = static_cast<float>(distance_y_[1]);
    distance_pos_ = distance_pos_ + 1 == n ? 0 : distance_pos_ + 1;
  }
}

void ClassicalHall::reflect_and_send(float hall, bool hall_on) {
  const std::size_t n = early_l_.size();
  // Switching the hall off only fades the reverb input towards 0; the early reflections at the end
  // of the loop are not scaled by it.
  const float target = hall_on ? hall / 100.0f : 0.0f;
  for (int i = 0; i < kFrames; ++i) {
    early_l_[early_pos_] = front_l_[i] * 0.3f + back_l_[i] * 0.55f;
    early_r_[early_pos_] = front_r_[i] * 0.3f + back_r_[i] * 0.55f;
    double left = 0.0, right = 0.0;
    for (std::size_t k = 0; k < 10; ++k) {
      const std::size_t at = (early_pos_ + n - taps_[k] % n) % n;
      // Odd taps (counting from 1) feed the left sum from the left channel, even taps from
      // the right; the right sum takes the other channel of each.
      const bool odd = k % 2 == 0;
      left += kTapGains[k] * (odd ? early_l_[at] : early_r_[at]);
      right += kTapGains[k] * (odd ? early_r_[at] : early_l_[at]);
    }
    early_pos_ = early_pos_ + 1 == n ? 0 : early_pos_ + 1;
    amount_ += 0.001f * (target - amount_);
    wet_in_l_[i] = static_cast<float>(amount_ * (left * 0.4 + send_l_[i]));
    wet_in_r_[i] = static_cast<float>(amount_ * (right * 0.4 + send_r_[i]));
    // The front bus becomes the dry mix here, so this must follow the reads of this frame's front
    // and back samples above.
    front_l_[i] = static_cast<float>(front_l_[i] + left * 0.55 + back_l_[i]);
    front_r_[i] = static_cast<float>(front_r_[i] + right * 0.55 + back_r_[i]);
  }
}

void ClassicalHall::master(float volume) {
  for (int i = 0; i < kFrames; ++i) {
    volume_ += 0.002f * (volume - volume_);
    const double mid = (static_cast<double>(wet_l_[i]) + wet_r_[i]) / 2.0;
    // Widens the reverb: wet input 1 left and 0 right gives mid 0.5 and side 0.75, hence 1.25 and
    // -0.25 before the 3.2 gain.
    const double side = (static_cast<double>(wet_l_[i]) - wet_r_[i]) / 2.0 * 1.5;
    const double x[2] = {(mid + side) * 3.2 + front_l_[i], (mid - side) * 3.2 + front_r_[i]};
    double y[2];
    for (int c = 0; c < 2; ++c) {
      // Only changes of the input pass; under a constant input the output shrinks by 0.9965 per
      // frame towards zero.
      y[c] = (x[c] + dc_y_[c] - dc_x_[c]) * 0.9965;
      dc_x_[c] = x[c];
      dc_y_[c] = y[c];
    }
    const auto [cl, cr] =
        compressor_c_.process(static_cast<float>(y[0] * 0.9), static_cast<float>(y[1] * 0.9));
    const auto [dl, dr] = compressor_d_.process(cl, cr);
    out_l_[i] = dl;
    out_r_[i] = dr;
    // Kept for the second loop, so the volume acts after both compressors and does not change how
    // hard they work. A settled volume of 0.7 gives 0.686.
    gain_[i] = volume_ * volume_ * 1.4f;
  }
  float peak = 0.0f;
  for (int i = 0; i < kFrames; ++i) {
    for (float* s : {&out_l_[i], &out_r_[i]}) {
      // With v held to -1..1, the division by tanh(1.1) makes full scale land exactly on 0.97.
      const double v = std::clamp(static_cast<double>(gain_[i]) * *s, -1.0, 1.0);
      *s = static_cast<float>(std::tanh(1.1 * v) * 0.97 / kTanh11);
      peak = std::max(peak, std::fabs(*s));
    }
  }
  const float level = peak > 0.00001f ? static_cast<float>(20.0 * std::log10(peak)) : -99.0f;
  // The meter rises at once and falls by at most 0.4 dB per sub-block.
  level_db_ = std::max(level, level_db_ - 0.4f);
}

void ClassicalHall::render_hall(float volume, float hall, bool hall_on) {
  place_back_bus();
  reflect_and_send(hall, hall_on);
  reverb_.process(std::span<const float, kFrames>(wet_in_l_), std::span<const float, kFrames>(wet_in_r_),
                  std::span<float, kFrames>(wet_l_), std::span<float, kFrames>(wet_r_));
  master(volume);
}

}  // namespace moravox::classical
