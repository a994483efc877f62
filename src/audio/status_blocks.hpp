// What the audio callback publishes about the live sound for the meter and status
// commands: one set of shared blocks per running output. Only the callback writes them,
// each under a try-lock (a block whose lock is busy is skipped for that audio block) or as
// a plain atomic store; readers take the locks as usual.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "moravox_engine.hpp"

namespace moravox {

inline constexpr std::size_t kOscLevelCount = 10;
inline constexpr std::size_t kVoiceLevelCount = 32;
inline constexpr std::size_t kScopeFrames = 8192;
// The sequencer steps before anything is published: every track without a step.
inline constexpr std::uint64_t kNoSequencerSteps = ~std::uint64_t{0};

struct AudioBlocks {
  std::mutex osc_mutex;
  std::vector<float> osc_levels = std::vector<float>(kOscLevelCount, 0.0f);

  std::mutex voice_mutex;
  std::vector<float> voice_levels = std::vector<float>(kVoiceLevelCount, 0.0f);
  std::atomic<std::uint64_t> voice_count{0};  // stored while voice_mutex is held

  std::mutex scope_mutex;
  std::vector<float> scope = std::vector<float>(2 * kScopeFrames, 0.0f);  // interleaved L, R
  std::atomic<std::uint64_t> scope_frames{0};  // frames ever written; advanced under scope_mutex

  std::mutex vu_mutex;
  std::array<float, 2> vu{};

  // Eight step bytes, track 1 in the lowest; 255 for a track without a current step.
  std::atomic<std::uint64_t> sequencer_steps{kNoSequencerSteps};

  std::mutex gen_mutex;
  std::optional<GenStatus> gen;  // no status until the callback first publishes one

  std::mutex cls_mutex;
  std::optional<ClsStatus> cls;  // no record until the callback first publishes one

  std::mutex drum_mutex;
  DrumStatus drum{};

  // The error that ended the stream (written by the stream's error callback, off the audio
  // callback); none while it plays.
  std::mutex fault_mutex;
  std::optional<std::string> stopped_by;
};

// The scope ring in time order, oldest frame first: with b = whole frames in the ring, b
// frames starting at frame (position mod b). Empty for a ring of fewer than two samples.
std::vector<float> copy_scope_samples(std::span<const float> ring, std::uint64_t position);

}  // namespace moravox
