// A small WAV reader for tests that measure rendered audio.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace moravox::test {

struct WavData {
  int channels = 0;
  int sample_rate = 0;
  int bits = 0;
  bool is_float = false;
  std::vector<float> samples;  // interleaved, scaled to -1..1

  std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
  std::vector<float> channel(int c) const;
};

// PCM 8/16/24/32-bit and 32/64-bit float, including WAVE_FORMAT_EXTENSIBLE.
std::expected<WavData, std::string> parse_wav(std::span<const std::uint8_t> bytes);
std::expected<WavData, std::string> read_wav_file(const std::string& path);

double rms(std::span<const float> x);
double peak(std::span<const float> x);
// Sign changes from negative to non-negative or back, ignoring exact zeros.
std::size_t zero_crossings(std::span<const float> x);

}  // namespace moravox::test
