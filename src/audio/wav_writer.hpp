// 16-bit stereo PCM WAV files, as the offline renders write them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace moravox {

// Clamped to [-1, 1], times 32767, truncated toward zero; NaN gives 0. Full scale is
// +-32767, never -32768.
std::int16_t sample_to_pcm16(float sample);

// The whole file: a 44-byte header and the interleaved frames (left, right). Frames past
// the shorter buffer are not written.
std::vector<std::uint8_t> encode_wav16_stereo(std::span<const float> left, std::span<const float> right,
                                              std::uint32_t sample_rate);

}  // namespace moravox
