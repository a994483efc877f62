// The classical player's output stage: the back of the stage delayed and darkened, early
// reflections, the convolution hall, and the master chain (DC blocker, two compressors, the
// volume and a soft clip to 0.97 of full scale). Runs once per 128-frame sub-block on the
// three buses the banks and the built-in voices filled.
//
// Every buffer is made at construction, the hall's impulse built to completion there; a
// later length change is rebuilt by the reverb a little per block. Nothing allocates after
// construction.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "classical/orch.hpp"
#include "genmusic/conv.hpp"
#include "genmusic/dsp/bus_compressor.hpp"

namespace moravox::classical {

inline constexpr std::uint32_t kHallStartMs = 5100;

// The reverb length in milliseconds a hall setting (0..200 percent) asks for.
std::uint32_t hall_length_ms(float hall);

class ClassicalHall {
 public:
  static constexpr int kFrames = kOrchSubBlock;

  explicit ClassicalHall(double sample_rate);

  // Once per sub-block: starts a rebuild when the hall setting's length is 251 ms or more
  // away from the one in force.
  void update_reverb_length(float hall);

  // The buses of this sub-block (the send bus holds what the voices sent to the hall).
  OrchBuses buses();
  void clear_buses();

  // Fills `left()` and `right()` and the output level from the buses.
  void render_hall(float volume, float hall, bool hall_on);

  const std::array<float, kFrames>& left() const { return out_l_; }
  const std::array<float, kFrames>& right() const { return out_r_; }
  float level_db() const { return level_db_; }
  std::uint32_t reverb_length_ms() const { return length_ms_; }
  std::uint64_t distance_delay() const { return distance_delay_; }
  std::uint64_t longest_tap() const { return taps_[9]; }
  std::size_t distance_line_frames() const { return distance_l_.size(); }
  std::size_t reflection_line_frames() const { return early_l_.size(); }
  genmusic::ConvReverb& reverb() { return reverb_; }

 private:
  void place_back_bus();
  void reflect_and_send(float hall, bool hall_on);
  void master(float volume);

  double rate_;
  genmusic::ConvReverb reverb_;
  std::uint32_t length_ms_ = kHallStartMs;
  genmusic::BusCompressor compressor_c_;  // gentle glue
  genmusic::BusCompressor compressor_d_;  // a fast limiter behind it

  std::array<float, kFrames> front_l_{}, front_r_{}, back_l_{}, back_r_{}, send_l_{}, send_r_{};
  std::array<float, kFrames> wet_in_l_{}, wet_in_r_{}, wet_l_{}, wet_r_{};
  std::array<float, kFrames> out_l_{}, out_r_{};
  std::array<float, kFrames> gain_{};

  std::vector<float> distance_l_, distance_r_;
  std::size_t distance_pos_ = 0;
  std::uint64_t distance_delay_ = 0;
  double distance_coeff_ = 0.0;
  double distance_y_[2] = {0, 0};

  std::vector<float> early_l_, early_r_;
  std::size_t early_pos_ = 0;
  std::array<std::uint64_t, 10> taps_{};

  double dc_x_[2] = {0, 0};
  double dc_y_[2] = {0, 0};
  float amount_ = 1.0f;
  float volume_ = 0.7f;
  float level_db_ = -99.0f;
};

}  // namespace moravox::classical
