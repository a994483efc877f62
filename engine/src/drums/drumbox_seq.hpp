// The drum box's sequencer: the built-in rhythm patterns and fill-ins, the pattern
// selection, the transport, the clocking of each block into chunks that end at step
// boundaries, the hit lamps and the status snapshot for the meters; also the General MIDI
// percussion key map.
//
// The sequencer knows nothing of the drum voices. Each block it drives a sink given to
// `clock_block`, which must offer
//   sink.trigger(int voice, float velocity)        strike voice 0..15 (velocity 1.0 here)
//   sink.render(std::size_t offset, std::size_t frames)
//                                                   render `frames` (1..128) samples of the
//                                                   drum voices at `offset` into the block
// For each chunk, in order: the voices due at the chunk's first sample are triggered in
// voice order 0..15 (each at most once), then the chunk is rendered. The chunks follow one
// another without gap and cover the block exactly. Nothing here allocates after
// construction.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace moravox {

// The effect parameter block (fx.hpp). Only declared here: the rack that holds the drum
// box includes this header, so it cannot include the rack's.
struct FxParams;

// One record of the built-in rhythm pattern table. Bit k of a voice's pattern is bit
// k mod 64 of masks[voice][k / 64]; a set bit hits the voice on step k.
struct RhythmPattern {
  std::string_view identifier;    // such as "ROCK_1"
  std::string_view display_name;  // such as "ROCK I"
  double beats_per_bar = 4.0;     // 3 or 4
  std::array<std::array<std::uint64_t, 2>, 16> masks{};
  std::uint8_t bank = 0;       // 0 or 1; button = 8 * bank + row
  std::uint8_t row = 0;        // 0..7
  std::uint8_t variation = 0;  // 0 or 1; the record's index is 2 * button + variation
  std::int32_t steps_per_bar = 16;
  std::int32_t length = 64;  // steps, at most 128
};

// One record of the fill-in table: one bar of four beats, bit k of a mask = step k.
struct FillIn {
  std::string_view identifier;
  std::string_view display_name;
  std::array<std::uint32_t, 16> masks{};
  std::int32_t steps_per_bar = 8;
};

const std::array<RhythmPattern, 32>& rhythm_pattern_table();
const std::array<FillIn, 4>& fill_in_table();

// The drum state the meters show, in the order of this record. A default record is what
// is shown when there is no engine.
struct DrumStatus {
  double beat = 0.0;
  std::uint64_t pattern = 0;  // the first selected pattern index
  std::int32_t fill_index = -1;
  std::int32_t step = 0;
  std::int32_t total_steps = 64;
  float bpm = 0.0f;
  std::uint16_t hits = 0;  // bit v = voice v struck
  bool running = false;
  bool fill_in = false;
};

// The keys of the "drum" object of the meters, in the order they are written; each names a
// field of `DrumStatus` ("fillIn" = fill_in, "fillIndex" = fill_index, "totalSteps" =
// total_steps, the others alike).
inline constexpr std::array<std::string_view, 9> kDrumStatusMeterKeys = {
    "running", "fillIn", "fillIndex", "step", "totalSteps", "beat", "bpm", "hits", "pattern"};

template <typename S>
concept DrumSink = requires(S& sink, int voice, float velocity, std::size_t offset,
                            std::size_t frames) {
  sink.trigger(voice, velocity);
  sink.render(offset, frames);
};

class DrumSequencer {
 public:
  static constexpr int kVoiceCount = 16;
  static constexpr int kPatternCount = 32;
  static constexpr int kFillInCount = 4;
  static constexpr int kMaxActivePatterns = 4;
  static constexpr std::size_t kMaxChunkFrames = 128;
  static constexpr double kFillBeats = 4.0;
  static constexpr float kMinTempo = 10.0f;
  // Rates below this are raised to it, as the drum voices do.
  static constexpr double kMinSampleRate = 8000.0;
  // What `map_gm_drum_key` answers for a key that plays no drum.
  static constexpr std::uint8_t kNoVoice = 255;

  // Stopped: no pattern position, no fill-in, no hits.
  explicit DrumSequencer(double sample_rate);

  // One block of `frames` samples: takes the drum box settings of `params` (buttons,
  // multi, variation, enable, tempo, volume, tone, drift), then clocks patterns and
  // fill-ins and drives `sink` chunk by chunk as described at the top of this file.
  template <DrumSink Sink>
  void clock_block(const FxParams& params, std::size_t frames, Sink& sink) {
    begin_block(params);
    std::size_t pos = 0;
    while (pos < frames) {
      const Pass pass = plan_pass(frames - pos);
      for (int v = 0; v < kVoiceCount; ++v) {
        if ((pass.hits >> v) & 1u) {
          mark_hit(v);
          sink.trigger(v, 1.0f);
        }
      }
      sink.render(pos, pass.frames);
      finish_pass(pass);
      pos += pass.frames;
    }
    in_block_ = false;
  }

  // Transport: a start while stopped rewinds the patterns and drops a pending fill-in; a
  // start while running changes nothing. A stop lets a playing fill-in finish its bar.
  void set_transport(bool play);
  // Starts fill-in 0..3 at its first step; other indexes are ignored. Works whether the
  // transport runs or not; the patterns resume after it when one was selected.
  void start_fill(int index);
  // A hit from outside (the hit command, a percussion key): voice 0..15, velocity above 0;
  // anything else is ignored. Lights the voice's lamp and strikes it through `sink`.
  template <DrumSink Sink>
  void hit(Sink& sink, int voice, float velocity) {
    if (voice < 0 || voice >= kVoiceCount || !(velocity > 0.0f)) return;
    mark_hit(voice);
    sink.trigger(voice, velocity);
  }
  // Lights voice's lamp: for the block in progress while a block clocks, else for the next
  // block's status. The sequencer does this for every strike it makes; a strike that
  // reaches the voices by another road calls it too.
  void mark_hit(int voice);

  DrumStatus status() const;

  // The drum box settings of the last block, held to their ranges and widened.
  double volume() const { return volume_; }
  double tone() const { return tone_; }
  double drift() const { return drift_; }
  float tempo() const { return tempo_; }
  double sample_rate() const { return sample_rate_; }

  bool running() const { return running_; }
  bool started() const { return started_; }
  bool in_block() const { return in_block_; }
  double pattern_position() const { return pattern_position_; }
  int fill_index() const { return fill_index_; }
  double fill_position() const { return fill_position_; }
  int active_count() const { return active_count_; }
  std::uint64_t active_pattern(int slot) const {
    return active_[static_cast<std::size_t>(slot) % kMaxActivePatterns];
  }

 private:
  enum class Path : std::uint8_t { Idle, Pattern, Fill };
  struct Pass {
    Path path;
    std::uint16_t hits;
    std::size_t frames;
  };

  void begin_block(const FxParams& params);
  Pass plan_pass(std::size_t remaining);
  void finish_pass(const Pass& pass);
  Pass plan_fill(std::size_t remaining);
  Pass plan_pattern(std::size_t remaining);
  void rewind_patterns();

  double sample_rate_;
  double beats_per_sample_ = 0.0;
  bool running_ = false;
  bool started_ = false;
  double pattern_position_ = 0.0;
  std::array<std::int64_t, kPatternCount> last_step_{};
  std::array<std::uint64_t, kMaxActivePatterns> active_{};
  int active_count_ = 0;
  std::int32_t fill_index_ = -1;
  double fill_position_ = 0.0;
  std::int32_t last_fill_step_ = -1;
  bool fill_return_ = false;
  bool in_block_ = false;
  std::uint16_t status_hits_ = 0;
  std::uint16_t external_hits_ = 0;
  bool enabled_ = false;
  bool multi_ = false;
  bool variation_ = false;
  float tempo_ = 0.0f;
  double volume_ = 1.0;
  double tone_ = 0.5;
  double drift_ = 0.0;
};

// The status of the first engine's drum box for the meters; with none (nullptr), the
// default `DrumStatus`.
DrumStatus snapshot_drum_status(const DrumSequencer* first);

// The drum voice a General MIDI percussion key plays: keys 35..81 map onto the sixteen
// voices (a key without its own voice borrows its nearest neighbour's, the lower one on a
// tie); any other key gives DrumSequencer::kNoVoice.
std::uint8_t map_gm_drum_key(int key);

// What a note-on does about the drum box. When `drum_key` is set the note belongs to the
// drum box and must do nothing else; it then strikes `voice` with `velocity` unless voice
// is DrumSequencer::kNoVoice (a velocity of 0).
struct DrumKeyAction {
  bool drum_key = false;
  std::uint8_t voice = DrumSequencer::kNoVoice;
  float velocity = 0.0f;  // the note's velocity held to 0..1
};
DrumKeyAction drum_key_action(int key, float velocity, const FxParams& params);

}  // namespace moravox
