/*
 * Builds a complete WAV image in memory. The little-endian helpers append to one growing vector,
 * so the order of the calls is the file layout: header fields first, then the left and right
 * samples frame by frame.
 */
#include "audio/wav_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace moravox {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

std::int16_t sample_to_pcm16(float sample) {
  // NaN would pass through std::clamp unchanged, and converting it to an integer is undefined.
  if (std::isnan(sample)) return 0;
  const float c = std::clamp(sample, -1.0f, 1.0f);
  return static_cast<std::int16_t>(c * 32767.0f);  // conversion truncates toward zero
}

std::vector<std::uint8_t> encode_wav16_stereo(std::span<const float> left, std::span<const float> right,
                                              std::uint32_t sample_rate) {
  const std::size_t frames = std::min(left.size(), right.size());
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames * 4);
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  put_tag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field: 44 + data - 8.
  put_u32(out, 36 + data_bytes);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, 2);
  put_u32(out, sample_rate);
  put_u32(out, sample_rate * 4);
  put_u16(out, 4);
  put_u16(out, 16);
  put_tag(out, "data");
  put_u32(out, data_bytes);
  for (std::size_t i = 0; i < frames; ++i) {
    // The cast keeps the two's complement bits: -32767 becomes 0x8001 and is written as 01 80.
    put_u16(out, static_cast<std::uint16_t>(sample_to_pcm16(left[i])));
    put_u16(out, static_cast<std::uint16_t>(sample_to_pcm16(right[i])));
  }
  return out;
}

}  // namespace moravox
