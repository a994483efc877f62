// The classical hall and master chain: the reverb length steps, the delays at two rates,
// the soft clip's ceiling, the volume fade, the hall switched off while its tail rings.
#include "classical/hall.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {
namespace {

TEST(Hall, LengthStepsRebuildOnlyFrom251msAway) {
  EXPECT_EQ(hall_length_ms(0), 1200u);
  EXPECT_EQ(hall_length_ms(100), 5100u);
  EXPECT_EQ(hall_length_ms(106), 5334u);
  EXPECT_EQ(hall_length_ms(107), 5373u);
  EXPECT_EQ(hall_length_ms(200), 9000u);
  EXPECT_EQ(hall_length_ms(500), 9000u);

  ClassicalHall hall(48000);
  EXPECT_FALSE(hall.reverb().start_pending());
  hall.update_reverb_length(100);
  hall.update_reverb_length(106);
  EXPECT_EQ(hall.reverb_length_ms(), 5100u);
  EXPECT_FALSE(hall.reverb().start_pending());
  hall.update_reverb_length(107);
  EXPECT_EQ(hall.reverb_length_ms(), 5373u);
  EXPECT_TRUE(hall.reverb().start_pending());
  hall.update_reverb_length(0);
  EXPECT_EQ(hall.reverb_length_ms(), 1200u);
}

TEST(Hall, DelaysFollowTheRateAndTheLinesHoldThem) {
  ClassicalHall at48(48000);
  EXPECT_EQ(at48.distance_delay(), 288u);
  EXPECT_EQ(at48.longest_tap(), 2640u);
  EXPECT_EQ(at48.distance_line_frames(), 1024u);
  EXPECT_EQ(at48.reflection_line_frames(), 4096u);
  ClassicalHall at192(192000);
  EXPECT_EQ(at192.distance_delay(), 1152u);
  EXPECT_EQ(at192.longest_tap(), 10560u);
  EXPECT_GT(at192.distance_line_frames(), 1152u);
  EXPECT_GT(at192.reflection_line_frames(), 10560u);

  // The back bus comes out 288 frames later at 48 kHz, behind the two compressors' 6 ms
  // look-ahead each.
  std::vector<float> out;
  for (int block = 0; block < 10; ++block) {
    at48.clear_buses();
    if (block == 0) at48.buses().back_left[0] = 1.0f;
    at48.render_hall(1.0f, 0.0f, false);
    out.insert(out.end(), at48.left().begin(), at48.left().end());
  }
  std::size_t first = 0;
  while (first < out.size() && std::fabs(out[first]) < 1e-6f) ++first;
  EXPECT_EQ(first, 288u + 2 * 288u);
}

TEST(Hall, FullScaleSquareStaysAt097AndVolumeZeroFallsSilent) {
  ClassicalHall hall(48000);
  float peak = 0.0f;
  for (int block = 0; block < 400; ++block) {
    hall.clear_buses();
    OrchBuses b = hall.buses();
    for (int i = 0; i < 128; ++i) b.front_left[i] = b.front_right[i] = (i / 32) % 2 ? 1.0f : -1.0f;
    hall.render_hall(1.0f, 100.0f, true);
    for (int i = 0; i < 128; ++i)
      peak = std::max({peak, std::fabs(hall.left()[i]), std::fabs(hall.right()[i])});
  }
  EXPECT_LE(peak, 0.97f);
  EXPECT_GT(peak, 0.9f);
  EXPECT_GT(hall.level_db(), -1.0f);

  // Volume 0: within a few thousand frames nothing is heard.
  float late = 0.0f;
  for (int block = 0; block < 60; ++block) {
    hall.clear_buses();
    OrchBuses b = hall.buses();
    for (int i = 0; i < 128; ++i) b.front_left[i] = b.front_right[i] = (i / 32) % 2 ? 1.0f : -1.0f;
    hall.render_hall(0.0f, 100.0f, true);
    if (block >= 40)
      for (int i = 0; i < 128; ++i) late = std::max(late, std::fabs(hall.left()[i]));
  }
  EXPECT_LT(late, 1e-4f);
}

// Noise into the send: with the hall switched off the input fades while the tail rings out.
TEST(Hall, HallOffFadesTheInputWhileTheTailRings) {
  ClassicalHall hall(48000);
  Mulberry32 rng(3);
  std::vector<float> out;
  out.reserve(48000 * 10 + 128);
  moravox::test::AllocationScope scope;
  for (int block = 0; block < 48000 * 10 / 128; ++block) {
    hall.clear_buses();
    OrchBuses b = hall.buses();
    for (int i = 0; i < 128; ++i)
      b.send_left[i] = b.send_right[i] = static_cast<float>(rng.next_f64() - 0.5) * 0.2f;
    hall.render_hall(0.7f, 100.0f, block < 48000 / 128);
    out.insert(out.end(), hall.left().begin(), hall.left().end());
  }
  EXPECT_EQ(scope.count(), 0u);
  auto rms = [&](double from_s, double to_s) {
    double sum = 0.0;
    const auto a = static_cast<std::size_t>(from_s * 48000), z = static_cast<std::size_t>(to_s * 48000);
    for (std::size_t i = a; i < z; ++i) sum += static_cast<double>(out[i]) * out[i];
    return std::sqrt(sum / static_cast<double>(z - a));
  };
  const double playing = rms(0.5, 1.0);
  EXPECT_GT(playing, 1e-3);
  EXPECT_GT(rms(1.5, 2.0), playing * 0.01);   // the tail still rings half a second later
  EXPECT_LT(rms(9.0, 10.0), playing * 1e-3);  // and the fresh noise no longer reaches it

  // MORAVOX_HALL_WAV=path writes the hall's impulse response as a 16-bit WAV for a look.
  if (const char* path = std::getenv("MORAVOX_HALL_WAV")) {
    ClassicalHall probe(48000);
    std::vector<float> ir;
    for (int block = 0; block < 48000 * 6 / 128; ++block) {
      probe.clear_buses();
      if (block == 0) probe.buses().send_left[0] = probe.buses().send_right[0] = 1.0f;
      probe.render_hall(0.7f, 100.0f, true);
      for (int i = 0; i < 128; ++i) {
        ir.push_back(probe.left()[i]);
        ir.push_back(probe.right()[i]);
      }
    }
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const auto bytes = static_cast<std::uint32_t>(ir.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16), u16(1), u16(2), u32(48000), u32(48000 * 4), u16(4), u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (float s : ir)
      u16(static_cast<std::uint16_t>(
          static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    std::fclose(f);
  }
}

}  // namespace
}  // namespace moravox::classical
