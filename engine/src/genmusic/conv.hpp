// Stereo convolution reverb of both players' halls, with an impulse synthesised from seeded
// noise (the same shape, length and rate always give the same impulse). Zero latency: a
// head of sixteen 128-sample partitions (256-point FFTs every 128-sample block) and a tail
// of 2048-sample partitions (4096-point FFTs every sixteenth block, their multiply-
// accumulates spread over the sixteen blocks). Two real channels share every complex
// transform (left as real part, right as imaginary part).
//
// A new length is synthesised piece by piece inside `process` within a fixed budget per
// block (measure the energy, then build head and tail partitions) while the old impulse
// keeps sounding. Every list, the tail spectra for the maximum length included, is
// allocated by `make`; `process` and `build_step` never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "genmusic/dsp/fft.hpp"

namespace moravox::genmusic {

inline constexpr std::size_t kConvBlock = 128;

enum class ImpulseShape : std::uint8_t { Plain = 0, Room = 1 };

// The noise source of one impulse: one (left, right) pair per call.
struct ImpulseGenerator {
  ImpulseShape shape = ImpulseShape::Plain;
  double low_l = 0.0, low_r = 0.0, up_l = 0.0, up_r = 0.0;  // room filter states
  double sample_rate = 0.0;
  std::uint32_t tap_state = 0;
  std::uint32_t left_state = 0;
  std::uint32_t right_state = 0;
  double smooth_l = 0.0, smooth_r = 0.0;  // plain smoothing states
  std::uint64_t produced = 0;
  std::uint64_t length = 0;
  double k_hi = 0.0, k_lo = 0.0;  // room low-pass poles, fixed by the rate

  static ImpulseGenerator start(ImpulseShape shape, std::uint64_t length, double sample_rate);
  struct Pair {
    double left;
    double right;
  };
  Pair next();
};

// The gain that brings an impulse's RMS to -58 dBFS at 44.1 kHz, scaled by 44100/sr, from
// the energy summed over both channels of its `length` pairs.
float impulse_gain(double energy, std::uint64_t length, double sample_rate);

// The impulse a reverb builds for these arguments (gain applied, 32-bit), for inspection.
struct StereoImpulse {
  std::vector<float> left;
  std::vector<float> right;
};
StereoImpulse render_impulse(ImpulseShape shape, std::uint64_t length, double sample_rate);

// Four 32-bit arrays of count x bins (left re/im, right re/im); partition j at j*bins.
struct PartitionSpectra {
  std::vector<float> lre, lim, rre, rim;
  std::size_t bins = 0;
  PartitionSpectra(std::size_t count, std::size_t bins);
};

struct SpectrumAccumulator {
  std::vector<float> lre, lim, rre, rim;
  explicit SpectrumAccumulator(std::size_t bins);
  void clear();
};

enum class BuildPhase : std::uint8_t { Finished, Measuring, Building };

struct BuildState {
  BuildPhase phase = BuildPhase::Finished;
  ImpulseGenerator generator;
  double energy = 0.0;                // Measuring
  std::uint64_t next_partition = 0;  // Building: 0..15 head, 16.. tail
  float gain = 0.0f;                 // Building
};

class ConvReverb {
 public:
  static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
  // The work allowed per block during play: the whole head and two tail partitions in the
  // first building call, three tail partitions in each later one.
  static constexpr std::uint64_t kBlockBudget = 16385;
  static constexpr double kMaxPlainMs = 12000.0;
  static constexpr double kMaxRoomMs = 10000.0;

  // All lists allocated and zeroed, the length pending, silent until built.
  static ConvReverb make(double sample_rate, double length_ms, ImpulseShape shape);

  // Advances the impulse synthesis by at most `budget` generator samples' worth of work.
  void build_step(std::uint64_t budget);
  // Runs build_step(kUnlimited) until the build is finished and nothing is pending.
  void build_to_completion();
  void request_length(std::uint64_t samples);

  // One block of wet output for one block of input per channel.
  void process(std::span<const float, kConvBlock> in_l, std::span<const float, kConvBlock> in_r,
               std::span<float, kConvBlock> out_l, std::span<float, kConvBlock> out_r);

  BuildPhase build_phase() const { return build_.phase; }
  bool start_pending() const { return pending_start_.has_value(); }
  // The impulse length (samples) of a requested rebuild not yet begun.
  std::optional<std::uint64_t> pending_length() const { return pending_start_; }
  // Generator samples drawn while measuring, or the next partition while building.
  std::uint64_t build_progress() const;
  std::uint64_t tail_partitions_allocated() const { return tail_allocated_; }
  std::uint64_t tail_partitions_active() const { return tail_active_; }
  std::uint64_t head_partitions_built() const { return head_built_; }
  double sample_rate() const { return sample_rate_; }

 private:
  ConvReverb(double sample_rate, ImpulseShape shape, std::uint64_t tail_partitions);
  void measure(std::uint64_t budget);
  void build(std::uint64_t budget);

  std::optional<std::uint64_t> pending_start_;
  BuildState build_;
  Fft head_plan_;
  Fft tail_plan_;
  PartitionSpectra head_impulse_;
  PartitionSpectra head_input_;
  std::vector<float> head_hist_l_, head_hist_r_;
  PartitionSpectra tail_impulse_;
  PartitionSpectra tail_input_;
  std::vector<float> tail_hist_l_, tail_hist_r_;
  SpectrumAccumulator tail_acc_;
  SpectrumAccumulator head_acc_;
  std::vector<float> tail_out_l_, tail_out_r_;
  std::vector<float> tail_re_, tail_im_;
  std::vector<float> head_re_, head_im_;
  std::vector<float> tail_collect_l_, tail_collect_r_;
  double sample_rate_ = 0.0;
  std::uint64_t head_pos_ = 0;
  std::uint64_t tail_pos_ = 0;
  std::uint64_t block_counter_ = 0;
  std::uint64_t tail_allocated_ = 0;
  std::uint64_t tail_active_ = 0;
  std::uint64_t tail_progress_ = 0;
  std::uint64_t head_built_ = 0;
  ImpulseShape shape_ = ImpulseShape::Plain;
};

}  // namespace moravox::genmusic
