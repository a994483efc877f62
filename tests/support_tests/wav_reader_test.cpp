/*
 * Tests parse_wav on byte vectors built by hand, with sample values whose results can be worked
 * out exactly, and on damaged input. A last test reads a sine written by the sox program, so the
 * reader is also held against a writer that shares none of this code.
 */
#include "wav_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace moravox::test {
namespace {

void put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& b, unsigned v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Lays out a 48 kHz stereo file with an extra chunk between "fmt " and "data", so a parser that
// expects the data at a fixed offset fails.
std::vector<std::uint8_t> pcm16_stereo(const std::vector<std::int16_t>& interleaved) {
  std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
  put32(b, 36 + 2 * interleaved.size());
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
  put32(b, 16);
  put16(b, 1);
  put16(b, 2);
  put32(b, 48000);
  put32(b, 48000 * 4);
  put16(b, 4);
  put16(b, 16);
  // An unknown chunk with an odd size must be skipped with its pad byte.
  for (char c : std::string("junk")) b.push_back(static_cast<std::uint8_t>(c));
  put32(b, 3);
  b.insert(b.end(), {1, 2, 3, 0});
  for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
  put32(b, 2 * interleaved.size());
  for (auto s : interleaved) put16(b, static_cast<std::uint16_t>(s));
  return b;
}

TEST(WavReader, ReadsPcm16AndMeasures) {
  auto w = parse_wav(pcm16_stereo({16384, -16384, -16384, 16384, 16384, 0, -32768, 0}));
  ASSERT_TRUE(w.has_value()) << w.error();
  EXPECT_EQ(w->channels, 2);
  EXPECT_EQ(w->sample_rate, 48000);
  EXPECT_EQ(w->frames(), 4u);
  auto left = w->channel(0);
  // Each value is a 16-bit sample over 32768, a fraction that float holds exactly, so plain
  // equality works.
  EXPECT_EQ(left, (std::vector<float>{0.5f, -0.5f, 0.5f, -1.0f}));
  EXPECT_DOUBLE_EQ(peak(left), 1.0);
  EXPECT_EQ(zero_crossings(left), 3u);
  EXPECT_NEAR(rms(left), std::sqrt((0.25 * 3 + 1.0) / 4.0), 1e-12);
  // Exact zeros do not count as crossings.
  EXPECT_EQ(zero_crossings(w->channel(1)), 1u);
}

TEST(WavReader, RejectsMalformedInput) {
  EXPECT_FALSE(parse_wav(std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}).has_value());
  auto b = pcm16_stereo({1, 2});
  // Offset 20 is the low byte of the tag: 12 bytes of RIFF header, then 8 of chunk header.
  b[20] = 7;  // unknown format tag
  EXPECT_FALSE(parse_wav(b).has_value());
}

TEST(WavReader, ReadsWhatSoxWrites) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const auto path = (std::filesystem::temp_directory_path() / "moravox_wav_reader_sine.wav").string();
  const std::string cmd = "sox -n -r 44100 -c 1 -b 24 '" + path + "' synth 0.5 sine 441 vol 0.5 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto w = read_wav_file(path);
  // Removed before the next ASSERT, which would leave the test early and keep the file.
  std::filesystem::remove(path);
  ASSERT_TRUE(w.has_value()) << w.error();
  EXPECT_EQ(w->sample_rate, 44100);
  EXPECT_EQ(w->bits, 24);
  // Half a second at 44100 Hz is 22050 frames. The sine makes 220.5 cycles in that time, with two
  // crossings each, hence about 441 below.
  EXPECT_EQ(w->frames(), 22050u);
  EXPECT_NEAR(peak(w->samples), 0.5, 0.01);
  EXPECT_NEAR(rms(w->samples), 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(static_cast<double>(zero_crossings(w->samples)), 441.0, 2.0);
}

}  // namespace
}  // namespace moravox::test
