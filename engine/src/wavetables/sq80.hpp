// The SQ-80 wavetable set: 75 wavetables made from an 8-bit wave ROM through its wave
// directory and waveform map. The ROM that ships with Moravox is synthesised by the engine
// itself on first use (sq80_rom()); the builder also takes any image of the same layout.
//
// Builds run on loader threads, never on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "wavetables/wavetable.hpp"

namespace moravox {

inline constexpr std::size_t kSq80RomSize = 262144;
inline constexpr std::size_t kSq80RomWaveCount = 151;
inline constexpr std::size_t kSq80DirectoryEntrySize = 4;
inline constexpr std::size_t kSq80MapRowSize = 16;
// The key zone whose ROM wave a wavetable is made from.
inline constexpr std::size_t kSq80BuilderZone = 7;

struct Sq80Rom {
  std::vector<std::uint8_t> rom;  // kSq80RomSize bytes of 8-bit unsigned samples, 0 = silence
  std::array<std::uint8_t, kSq80RomWaveCount * kSq80DirectoryEntrySize> directory{};
  std::array<std::uint8_t, 75 * kSq80MapRowSize> map{};
};

// Where a directory entry's wave lies.
struct Sq80WaveSpan {
  std::uint32_t start = 0;  // bank * 65536 + byte 0 * 256
  std::uint32_t size = 0;   // 256 .. 32768 samples
};
Sq80WaveSpan sq80_wave_span(const Sq80Rom& rom, std::size_t wave);

// A ROM byte as a sample: 0 is silence, b otherwise (b - 128) / 128.
float sq80_sample(std::uint8_t byte);

// The built-in image, generated once (thread-safe) and kept for the process.
const Sq80Rom& sq80_rom();
// Generates the built-in image afresh (deterministic).
Sq80Rom generate_sq80_rom();

// 256 frames of 2048 samples for an SQ-80 waveform index, or nothing when the index is
// above 74 or its mapped ROM wave is above 150.
std::optional<Wavetable> build_sq80_wavetables(std::size_t index);
std::optional<Wavetable> build_sq80_wavetables(const Sq80Rom& rom, std::size_t index);

}  // namespace moravox
