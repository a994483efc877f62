/*
 * Checks the 16-bit stereo WAV encoder on single samples, by reading a short file back through the
 * test reader, and by looking at raw header bytes of a longer one.
 */
#include "audio/wav_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "wav_reader.hpp"

namespace moravox {
namespace {

// Input is clamped to ±1, scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and so 16383. NaN
// becomes 0.
TEST(WavWriter, SampleConversion) {
  struct Case {
    float in;
    std::int16_t out;
  } cases[] = {{1.7f, 32767}, {-1.7f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {1.0f, 32767},
               {-1.0f, -32767}, {0.0f, 0}, {std::nanf(""), 0}, {1e30f, 32767}, {-INFINITY, -32767}};
  for (const auto& c : cases) EXPECT_EQ(sample_to_pcm16(c.in), c.out) << c.in;
}

TEST(WavWriter, HeaderAndFramesReadBack) {
  // The right channel has one sample more. The shorter channel sets the length, so 9.0 is dropped
  // and 3 frames remain.
  std::vector<float> l = {0.5f, -0.25f, 1.0f}, r = {-0.5f, 0.25f, 0.0f, 9.0f};
  const auto bytes = encode_wav16_stereo(l, r, 44100);
  ASSERT_EQ(bytes.size(), 44u + 3 * 4);
  auto w = test::parse_wav(bytes);
  ASSERT_TRUE(w.has_value()) << w.error();
  EXPECT_EQ(w->channels, 2);
  EXPECT_EQ(w->sample_rate, 44100);
  EXPECT_EQ(w->bits, 16);
  EXPECT_EQ(w->frames(), 3u);
  EXPECT_NEAR(w->samples[0], 0.5f, 1e-4f);
  EXPECT_NEAR(w->samples[1], -0.5f, 1e-4f);
  // The sizes a demo render of 132,300 frames must carry.
  std::vector<float> demo(132300, 0.0f);
  const auto full = encode_wav16_stereo(demo, demo, 44100);
  // 132300 frames of 4 bytes plus the 44-byte header. The RIFF size is 8 less, and the byte rate
  // is 44100 × 4.
  EXPECT_EQ(full.size(), 529244u);
  EXPECT_EQ(full[4] | (full[5] << 8) | (full[6] << 16) | (full[7] << 24), 529236);
  EXPECT_EQ(full[28] | (full[29] << 8) | (full[30] << 16) | (full[31] << 24), 176400);
}

}  // namespace
}  // namespace moravox
