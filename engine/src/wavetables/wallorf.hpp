// The wallorf wavetable set: 52 tables, each made from 64 stored single-cycle waves of 512
// 16-bit samples that the builder stretches and cross-fades into 256 frames. The stored
// waves that ship with Moravox are synthesised by the engine itself on first use
// (wallorf_samples()); the builder also takes any image of the same layout.
//
// Builds run on loader threads, never on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wavetables/wavetable.hpp"

namespace moravox {

inline constexpr std::size_t kWallorfWavesPerTable = 64;
inline constexpr std::size_t kWallorfWaveLength = 512;
inline constexpr std::size_t kWallorfTableBytes = kWallorfWavesPerTable * kWallorfWaveLength * 2;
inline constexpr std::size_t kWallorfDataSize = 52 * kWallorfTableBytes;  // 3,407,872

// The built-in image (16-bit signed little-endian samples), generated once (thread-safe).
const std::vector<std::uint8_t>& wallorf_samples();
// Generates the built-in image afresh (deterministic).
std::vector<std::uint8_t> generate_wallorf_samples();

// 256 frames of 2048 samples for table `index`, or nothing when the index is above 51.
// Bytes missing from the end of `image` read as 0.
std::optional<Wavetable> build_wallorf_wavetable(std::size_t index);
std::optional<Wavetable> build_wallorf_wavetable(std::span<const std::uint8_t> image,
                                                 std::size_t index);

}  // namespace moravox
