// The PP wavetable set: seven tables made from a wave ROM of 7 x 64 single-cycle waves of
// 128 signed 16-bit little-endian samples (wave w of table n at byte n*16384 + w*256). The
// ROM that ships with Moravox is synthesised by the engine itself on first use (ppg_rom());
// the builder also takes any image of the same layout.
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

inline constexpr std::size_t kPpgTableCount = 7;
inline constexpr std::size_t kPpgWavesPerTable = 64;
inline constexpr std::size_t kPpgWaveLength = 128;
inline constexpr std::size_t kPpgTableBytes = kPpgWavesPerTable * kPpgWaveLength * 2;  // 16,384
inline constexpr std::size_t kPpgRomSize = kPpgTableCount * kPpgTableBytes;          // 114,688

const std::vector<std::uint8_t>& ppg_rom();
std::vector<std::uint8_t> generate_ppg_rom();

// 256 frames of 2048 samples for table `index`, or nothing when the index is above 6.
// Bytes missing from the end of `rom` read as 0.
std::optional<Wavetable> build_ppg_wavetable(std::size_t index);
std::optional<Wavetable> build_ppg_wavetable(std::span<const std::uint8_t> rom, std::size_t index);

}  // namespace moravox
