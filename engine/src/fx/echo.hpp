// Stereo tape-style echo: a saturating feedback loop with a tone filter inside it, a tone
// filter on the wet signal, and three ways of spreading the repeats (equally spaced taps,
// musical pattern taps placed left or right, bounce between the lines), plus auto-pan.
// The dry signal always passes unchanged; the unit adds its wet signal to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fx/sample_buffer.hpp"

namespace moravox {

// The `delayPan` byte.
enum class EchoPanMode : std::uint8_t { Off = 0, Bounce = 1, Pan = 2 };
// The `delayFirst` byte.
enum class EchoFirstSide : std::uint8_t { Left = 0, Right = 1, Random = 2 };

// What the word parsers answer for a word they do not know.
inline constexpr std::uint8_t kUnknownEchoWord = 255;

// "off" -> 0, "bounce" -> 1, "pan" -> 2 (ASCII case ignored, exact length), else 255.
std::uint8_t parse_delay_pingpong(std::string_view word);
// "left" -> 0, "right" -> 1, "random" -> 2 (ASCII case ignored, exact length), else 255.
std::uint8_t parse_echo_side(std::string_view word);

// The echo's fields of the effect parameter block, on the same scales and under the same
// names; the rack copies them over each block.
struct EchoSettings {
  float delayTime = 0.5f;          // seconds, 0.001..3 (already tempo-synced by the caller)
  float delayFeedback = 0.0f;      // 0..128
  float delayWetTone = 0.0f;       // -64..64: below 0 low-pass, above 0 high-pass
  float delayFeedbackTone = 0.0f;  // 0..128: darker repeats as it rises
  float delayTaps = 1.0f;          // 1..8
  float delayMix = 0.0f;           // percent
  float delayPanSpeed = 0.0f;      // 0..128: auto-pan rate and bounce factor
  float delayLeftCount = 1.0f;     // 0..8
  float delayRightCount = 1.0f;    // 0..8
  float effectTempo = 120.0f;      // beats per minute, set each block by the caller
  std::uint8_t delayLeftDiv = 13;  // division index, taken modulo 24
  std::uint8_t delayRightDiv = 13;
  std::uint8_t delayPan = 0;    // EchoPanMode
  std::uint8_t delayFirst = 0;  // EchoFirstSide
  bool delayOn = false;
  bool delayPattern = false;
  bool delayPingPong = false;
};

class Echo {
 public:
  static constexpr int kMaxTaps = 8;

  // Builds the lines for `sample_rate`, held to 1000..192000 Hz. Allocates; everything
  // after construction does not.
  explicit Echo(float sample_rate);

  // Per-block set-up. The settings are taken only while `delayOn` is set; switched off, the
  // unit keeps its previous block values and its lines (only the mix gain is refreshed).
  void set_params(const EchoSettings& s) noexcept;

  // One stereo sample in place: out = in + wet.
  void process(float& l, float& r) noexcept;

  float sample_rate() const noexcept { return sr_; }
  // Where the main read point currently is, in samples (it glides toward the setting).
  float main_delay_samples() const noexcept { return main_target_ + main_offset_; }
  std::size_t line_length() const noexcept { return line_l_.size(); }

  // Walks the unit's line storage (each buffer once), for building it after the unit.
  template <typename F>
  void for_each_line(F&& f) {
    f(line_l_);
    f(line_r_);
  }

 private:
  float read_left(float d) const noexcept;
  float read_right(float d) const noexcept;

  SampleBuffer line_l_;
  SampleBuffer line_r_;
  std::size_t write_ = 0;

  float fb_state_l_ = 0.0f, fb_coef_l_ = 1.0f, fb_state_r_ = 0.0f, fb_coef_r_ = 1.0f;
  float wet_state_l_ = 0.0f, wet_coef_l_ = 1.0f, wet_state_r_ = 0.0f, wet_coef_r_ = 1.0f;

  std::uint64_t active_taps_ = 1;
  // Glide positions are kept as offsets from their targets: an absolute position of many
  // thousand samples would stop short of its target once the glide step falls below the
  // float resolution there.
  std::array<float, kMaxTaps> tap_target_{};
  std::array<float, kMaxTaps> tap_offset_{};
  std::array<float, kMaxTaps> pan_target_{};
  std::array<float, kMaxTaps> pan_current_{};

  float autopan_phase_ = 0.0f;
  float sr_;
  float max_delay_;  // 3 s in samples
  float max_read_;   // the farthest a read may reach: line length - 2
  float main_target_ = 2.0f;
  float main_offset_ = 0.0f;  // current main delay - target
  float main_glide_;
  float feedback_ = 0.0f;
  float bounce_factor_ = 1.0f;
  float wet_tone_ = 0.0f;
  float autopan_rate_ = 0.05f;
  float random_counter_ = 0.0f;
  std::uint32_t random_state_ = 0x9E3779B9u;
  float tap_glide_;
  float pan_glide_;
  float wet_ = 0.0f;

  bool main_initialised_ = false;
  bool pattern_ = false;
  bool random_side_ = false;
  bool mirrored_ = false;
  EchoPanMode pan_mode_ = EchoPanMode::Off;
};

}  // namespace moravox
