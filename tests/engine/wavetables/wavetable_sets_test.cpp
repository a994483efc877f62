#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "wavetables/factory_gen.hpp"
#include "wavetable_test_util.hpp"
#include "wavetables/ppg.hpp"
#include "wavetables/sq80.hpp"
#include "wavetables/wallorf.hpp"

namespace moravox {
namespace {

constexpr std::size_t kLen = wavetable_test::kFrameLength;
using wavetable_test::frame;
using wavetable_test::harmonic;
using wavetable_test::peak;

double energy(std::span<const float> s) {
  return std::inner_product(s.begin(), s.end(), s.begin(), 0.0);
}

bool frames_equal(const Wavetable& t, std::size_t a, std::size_t b) {
  return std::equal(frame(t, a).begin(), frame(t, a).end(), frame(t, b).begin());
}

void expect_builtin_shape(const Wavetable& t) {
  EXPECT_EQ(t.samples.size(), 524288u);
  EXPECT_EQ(t.frame_length, 2048u);
  EXPECT_EQ(t.frame_count, 256u);
  EXPECT_EQ(t.sample_rate, 44100u);
}

// The ROM wave a waveform is built from, decoded.
std::vector<float> rom_wave(const Sq80Rom& rom, std::size_t waveform) {
  const Sq80WaveSpan at = sq80_wave_span(rom, rom.map[waveform * 16 + 7]);
  std::vector<float> w(at.size);
  for (std::size_t i = 0; i < at.size; ++i) w[i] = sq80_sample(rom.rom[(at.start + i) % kSq80RomSize]);
  return w;
}

// ---- SQ-80: the generated image --------------------------------------------------------

TEST(Sq80Rom, GeneratedImageLayout) {
  const Sq80Rom& rom = sq80_rom();
  ASSERT_EQ(rom.rom.size(), kSq80RomSize);
  std::set<std::uint8_t> used;
  for (std::size_t x = 0; x < 75; ++x) {
    for (std::size_t z = 0; z < 16; ++z) {
      ASSERT_LT(rom.map[x * 16 + z], 151) << x;
      used.insert(rom.map[x * 16 + z]);
    }
  }
  EXPECT_EQ(used.size(), 151u) << "every directory entry is played by some zone";
  for (std::size_t w = 0; w < 151; ++w) {
    const Sq80WaveSpan at = sq80_wave_span(rom, w);
    EXPECT_LE(at.start + at.size, kSq80RomSize) << w;
  }
  // The modes: periodic waveforms are short single cycles (harmonic sweep), the long
  // samples below BOWING loop, the attacks are one-shots, the drum kits long loops.
  for (const std::size_t x : {0, 2, 3, 15, 19, 33, 46}) EXPECT_LE(sq80_wave_span(rom, rom.map[x * 16 + 7]).size, 4096u) << x;
  for (const std::size_t x : {1, 5, 11, 13, 47, 53, 70, 74}) EXPECT_GE(sq80_wave_span(rom, rom.map[x * 16 + 7]).size, 8192u) << x;

  const Sq80Rom again = generate_sq80_rom();
  EXPECT_EQ(again.rom, rom.rom);
  EXPECT_EQ(again.directory, rom.directory);
  EXPECT_EQ(again.map, rom.map);
}

TEST(Sq80Rom, WavesSoundLikeTheirNames) {
  const Sq80Rom& rom = sq80_rom();
  // SAW: one cycle whose harmonics fall as 1/k.
  {
    const std::vector<float> saw = rom_wave(rom, 0);
    const double h1 = harmonic(saw, 1);
    EXPECT_NEAR(harmonic(saw, 2) / h1, 0.5, 0.03);
    EXPECT_NEAR(harmonic(saw, 5) / h1, 0.2, 0.03);
  }
  // SINE: the fundamental alone (above the 8-bit floor).
  {
    const std::vector<float> sine = rom_wave(rom, 2);
    EXPECT_GT(harmonic(sine, 1), 0.9);
    for (int k = 2; k < 20; ++k) EXPECT_LT(harmonic(sine, k), 0.01) << k;
  }
  // NOISE 1: no correlation from one sample to the next.
  {
    const std::vector<float> n = rom_wave(rom, 5);
    double lag = 0.0;
    for (std::size_t i = 1; i < n.size(); ++i) lag += n[i] * n[i - 1];
    EXPECT_LT(std::fabs(lag / energy(n)), 0.05);
  }
  // BELL: partials that are not whole multiples of one another: within one 2048-sample
  // window the strongest bin is the base and there is energy between the harmonics of it.
  {
    const std::vector<float> bell = rom_wave(rom, 1);
    const std::span<const float> w(bell.data(), kLen);
    EXPECT_GT(harmonic(w, 8) + harmonic(w, 16), 0.05) << "partial near 2.76 x base of 3 cycles";
  }
  // FORMT 3: a cycle whose spectrum peaks in a formant around harmonic 11; VOICE 1 opens
  // on an "ah", its first formant near harmonic 3 of the 2048-sample period.
  {
    const std::vector<float> formant = rom_wave(rom, 21);
    ASSERT_EQ(formant.size(), kLen);
    EXPECT_GT(harmonic(formant, 11), 2.0 * harmonic(formant, 5));
    EXPECT_GT(harmonic(formant, 11), 2.0 * harmonic(formant, 18));
    const std::vector<float> voice = rom_wave(rom, 11);
    const std::span<const float> first(voice.data(), kLen);
    EXPECT_GT(harmonic(first, 3), 1.5 * harmonic(first, 1));
    EXPECT_GT(harmonic(first, 3), 3.0 * harmonic(first, 8));
  }
  // Attacks and drums: loud at the start, silent or nearly so at the end.
  for (const std::size_t x : {55, 57, 59, 62, 66, 67, 69}) {
    const std::vector<float> s = rom_wave(rom, x);
    const std::size_t q = s.size() / 4;
    const double head = energy(std::span<const float>(s).first(q));
    const double tail = energy(std::span<const float>(s).last(q));
    EXPECT_GT(head, 20.0 * tail + 1e-9) << x;
  }
}

TEST(Sq80Builder, HarmonicSweepOnGeneratedSaw) {
  const std::optional<Wavetable> t = build_sq80_wavetables(0);
  ASSERT_TRUE(t.has_value());
  expect_builtin_shape(*t);
  const auto f0 = frame(*t, 0), last = frame(*t, 255);
  EXPECT_GT(harmonic(f0, 1), 0.97);
  EXPECT_LT(harmonic(f0, 2), 1e-4) << "frame 0 holds the fundamental alone";
  EXPECT_NEAR(harmonic(last, 2) / harmonic(last, 1), 0.5, 0.03);
  EXPECT_GT(harmonic(last, 100), 0.001);
  for (std::size_t f = 0; f < 256; f += 15) EXPECT_NEAR(peak(frame(*t, f)), 0.98f, 1e-5f) << f;
}

TEST(Sq80Builder, ScansOnGeneratedWaves) {
  // DRUMS 1: a looped scan across a run of hits, normalised as a whole.
  const std::optional<Wavetable> drums = build_sq80_wavetables(70);
  ASSERT_TRUE(drums.has_value());
  expect_builtin_shape(*drums);
  EXPECT_NEAR(peak(drums->samples), 0.98f, 1e-6f);
  EXPECT_FALSE(frames_equal(*drums, 0, 128));
  // KICK 2: a one-shot scan; the decayed end of the hit is quieter than its start.
  const std::optional<Wavetable> kick = build_sq80_wavetables(66);
  ASSERT_TRUE(kick.has_value());
  EXPECT_NEAR(peak(kick->samples), 0.98f, 1e-6f);
  EXPECT_GT(energy(frame(*kick, 0)), 10.0 * energy(frame(*kick, 255)));
  // CLICK is shorter than a frame: silent from sample S - 1 on, every frame alike.
  const std::optional<Wavetable> click = build_sq80_wavetables(62);
  ASSERT_TRUE(click.has_value());
  const std::size_t size = sq80_wave_span(sq80_rom(), sq80_rom().map[62 * 16 + 7]).size;
  ASSERT_LT(size, 2048u);
  EXPECT_TRUE(frames_equal(*click, 0, 255));
  for (std::size_t i = size - 1; i < kLen; ++i) ASSERT_EQ(frame(*click, 0)[i], 0.0f) << i;
}

TEST(Sq80Builder, IndexesOutsideTheSet) {
  EXPECT_FALSE(build_sq80_wavetables(75).has_value());
  EXPECT_FALSE(build_sq80_wavetables(SIZE_MAX).has_value());
  Sq80Rom rom;
  rom.rom.assign(kSq80RomSize, 128);
  rom.map[3 * 16 + 7] = 151;  // a map byte naming no directory entry
  EXPECT_FALSE(build_sq80_wavetables(rom, 3).has_value());
  rom.map[3 * 16 + 7] = 0;
  EXPECT_TRUE(build_sq80_wavetables(rom, 3).has_value());
}

// ---- SQ-80: small fixtures -------------------------------------------------------------

// A blank image whose waveform `x` plays wave 0: `size` samples at bank/page.
Sq80Rom fixture(std::size_t x, std::uint32_t bank, std::uint8_t page, std::uint32_t size) {
  Sq80Rom rom;
  rom.rom.assign(kSq80RomSize, 128);
  const std::uint8_t code = static_cast<std::uint8_t>(std::countr_zero(size) - 8);
  rom.directory[0] = page;
  rom.directory[1] = static_cast<std::uint8_t>((code << 3) | ((bank & 1) << 7) | ((bank & 2) << 5));
  rom.map[x * 16 + 7] = 0;
  return rom;
}

TEST(Sq80Builder, DirectoryFlagsDecode) {
  Sq80Rom rom = fixture(0, 2, 0x12, 32768);
  const Sq80WaveSpan at = sq80_wave_span(rom, 0);
  EXPECT_EQ(at.start, 2u * 65536u + 0x12u * 256u);
  EXPECT_EQ(at.size, 32768u);
  rom.directory[1] = 0x80 | (1 << 3);  // bank 1, 512 samples
  EXPECT_EQ(sq80_wave_span(rom, 0).start, 65536u + 0x12u * 256u);
  EXPECT_EQ(sq80_wave_span(rom, 0).size, 512u);
  EXPECT_EQ(sq80_sample(0), 0.0f);
  EXPECT_EQ(sq80_sample(128), 0.0f);
  EXPECT_EQ(sq80_sample(255), 127.0f / 128.0f);
  EXPECT_EQ(sq80_sample(1), -127.0f / 128.0f);
}

TEST(Sq80Builder, WaveRunningPastTheEndWrapsToAddressZero) {
  // A 2048-sample drum-kit wave (looped scan, offset 0) starting 256 bytes before the end.
  Sq80Rom rom = fixture(70, 3, 255, 2048);
  for (std::size_t i = 0; i < 2048; ++i) {
    const std::size_t address = (3 * 65536 + 255 * 256 + i) % kSq80RomSize;
    rom.rom[address] = static_cast<std::uint8_t>(1 + (i * 7) % 255);
  }
  const std::optional<Wavetable> t = build_sq80_wavetables(rom, 70);
  ASSERT_TRUE(t.has_value());
  float raw_peak = 0.0f;
  for (std::size_t i = 0; i < 2048; ++i) raw_peak = std::max(raw_peak, std::fabs(sq80_sample(static_cast<std::uint8_t>(1 + (i * 7) % 255))));
  for (std::size_t f : {0, 255}) {
    for (std::size_t i = 0; i < 2048; i += 3) {
      const float want = sq80_sample(static_cast<std::uint8_t>(1 + (i * 7) % 255)) * (0.98f / raw_peak);
      ASSERT_NEAR(frame(*t, f)[i], want, 1e-6f) << f << " " << i;
    }
  }
}

TEST(Sq80Builder, OneShotShortWaveAndSilentTable) {
  // HI HAT (one-shot) with a 256-sample wave of constant level.
  Sq80Rom rom = fixture(69, 0, 4, 256);
  std::fill_n(rom.rom.begin() + 4 * 256, 256, std::uint8_t{192});
  const std::optional<Wavetable> t = build_sq80_wavetables(rom, 69);
  ASSERT_TRUE(t.has_value());
  for (std::size_t f = 0; f < 256; f += 85) {
    for (std::size_t i = 0; i < 255; ++i) ASSERT_NEAR(frame(*t, f)[i], 0.98f, 1e-6f) << i;
    for (std::size_t i = 255; i < kLen; ++i) ASSERT_EQ(frame(*t, f)[i], 0.0f) << i;
  }
  // An all-silent wave stays silent in every mode.
  for (const std::size_t x : {0, 1, 60, 72}) {
    const Sq80Rom blank = fixture(x, 1, 0, x == 0 ? 1024 : 8192);
    const std::optional<Wavetable> s = build_sq80_wavetables(blank, x);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(peak(s->samples), 0.0f) << x;
  }
}

TEST(Sq80Builder, LoopedScanOffsetsAndHarmonicSweepOfAFixture) {
  // Looped scan (x <= 53, 8192 samples): frame t starts (t/255) * 6144 samples in.
  Sq80Rom rom = fixture(5, 0, 0, 8192);
  for (std::size_t i = 0; i < 8192; ++i) rom.rom[i] = static_cast<std::uint8_t>(i < 6144 ? 140 : 200);
  const std::optional<Wavetable> t = build_sq80_wavetables(rom, 5);
  ASSERT_TRUE(t.has_value());
  EXPECT_NEAR(frame(*t, 0)[100], (12.0f / 128.0f) * 0.98f / (72.0f / 128.0f), 1e-6f);
  EXPECT_NEAR(frame(*t, 255)[0], 0.98f, 1e-6f) << "the last frame starts at sample 6144";
  // Harmonic sweep of a 256-sample two-harmonic cycle: Hmax = 128, frame 0 the fundamental.
  Sq80Rom sweep = fixture(0, 0, 0, 256);
  for (std::size_t i = 0; i < 256; ++i) {
    const double x = 2.0 * 3.14159265358979 * double(i) / 256.0;
    sweep.rom[i] = static_cast<std::uint8_t>(std::lround(128.0 + 60.0 * std::sin(x) + 30.0 * std::sin(3.0 * x)));
  }
  const std::optional<Wavetable> s = build_sq80_wavetables(sweep, 0);
  ASSERT_TRUE(s.has_value());
  EXPECT_LT(harmonic(frame(*s, 0), 3), 1e-4);
  EXPECT_NEAR(harmonic(frame(*s, 255), 3) / harmonic(frame(*s, 255), 1), 0.5, 0.02);
  EXPECT_NEAR(peak(frame(*s, 0)), 0.98f, 1e-5f);
}

// ---- wallorf ---------------------------------------------------------------------------

std::vector<std::uint8_t> wallorf_fixture(std::size_t table, auto sample) {
  std::vector<std::uint8_t> img(kWallorfDataSize, 0);
  for (std::size_t w = 0; w < 64; ++w) {
    for (std::size_t s = 0; s < 512; ++s) {
      const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample(w, s)));
      const std::size_t at = table * 65536 + w * 1024 + s * 2;
      img[at] = static_cast<std::uint8_t>(v & 0xFF);
      img[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  return img;
}

TEST(WallorfBuilder, StretchCrossfadeAndNormalise) {
  // Wave w is a constant level w * 100, except sample 511 of wave 0, which is -3200.
  const auto img = wallorf_fixture(7, [](std::size_t w, std::size_t s) {
    return w == 0 && s == 511 ? -3200 : int(w) * 100;
  });
  const std::optional<Wavetable> t = build_wallorf_wavetable(img, 7);
  ASSERT_TRUE(t.has_value());
  expect_builtin_shape(*t);
  const float scale = 0.98f / (6300.0f / 32768.0f);
  EXPECT_NEAR(peak(t->samples), 0.98f, 1e-6f);
  // Frame 4i is wave i; the frames between cross-fade; 252..255 are all wave 63.
  EXPECT_NEAR(frame(*t, 40)[0], 1000.0f / 32768.0f * scale, 1e-5f);
  EXPECT_NEAR(frame(*t, 41)[0], 1025.0f / 32768.0f * scale, 1e-5f);
  for (std::size_t f = 252; f < 256; ++f) EXPECT_TRUE(frames_equal(*t, 252, f));
  // Stretching around the cycle: point 2046 of wave 0 is half-way from sample 511 to sample 0.
  EXPECT_NEAR(frame(*t, 0)[2044], -3200.0f / 32768.0f * scale, 1e-5f);
  EXPECT_NEAR(frame(*t, 0)[2046], -1600.0f / 32768.0f * scale, 1e-5f);

  const std::vector<std::uint8_t> zeros(kWallorfDataSize, 0);
  const std::optional<Wavetable> z = build_wallorf_wavetable(zeros, 3);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(peak(z->samples), 0.0f) << "an all-zero table stays zero";
  EXPECT_FALSE(build_wallorf_wavetable(52).has_value());
  EXPECT_FALSE(build_wallorf_wavetable(zeros, 52).has_value());
  // A short image reads its missing part as silence instead of past its end.
  EXPECT_EQ(peak(build_wallorf_wavetable(std::span(img).first(1000), 51)->samples), 0.0f);
}

TEST(WallorfSet, GeneratedTables) {
  const auto& img = wallorf_samples();
  ASSERT_EQ(img.size(), kWallorfDataSize);
  // Every table holds 64 distinct, non-silent waves.
  for (std::size_t n = 0; n < 52; ++n) {
    const auto first = std::span(img).subspan(n * 65536, 1024);
    const auto last = std::span(img).subspan(n * 65536 + 63 * 1024, 1024);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](std::uint8_t b) { return b != 0; })) << n;
    EXPECT_FALSE(std::equal(first.begin(), first.end(), last.begin())) << n;
  }
  for (const std::size_t n : {0, 18, 47, 51}) {
    const std::optional<Wavetable> t = build_wallorf_wavetable(n);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(peak(t->samples), 0.98f, 1e-6f) << n;
  }
  // "Add Harm" gains one harmonic per wave: frame 0 a sine, frame 40 (wave 10) 11 harmonics.
  const std::optional<Wavetable> add = build_wallorf_wavetable(9);
  EXPECT_LT(harmonic(frame(*add, 0), 2), 0.002);
  EXPECT_GT(harmonic(frame(*add, 40), 11), 0.05);
  EXPECT_LT(harmonic(frame(*add, 40), 12), 0.002);
}

// ---- PP --------------------------------------------------------------------------------

TEST(PpgBuilder, StructureOfFixtureAndGeneratedRom) {
  std::vector<std::uint8_t> rom(kPpgRomSize, 0);
  // Table 2, wave w: a constant w * 64, sample 127 of wave 63 at -8192.
  for (std::size_t w = 0; w < 64; ++w) {
    for (std::size_t s = 0; s < 128; ++s) {
      const int v = w == 63 && s == 127 ? -8192 : int(w) * 64;
      const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
      rom[2 * 16384 + w * 256 + s * 2] = static_cast<std::uint8_t>(u & 0xFF);
      rom[2 * 16384 + w * 256 + s * 2 + 1] = static_cast<std::uint8_t>(u >> 8);
    }
  }
  const std::optional<Wavetable> t = build_ppg_wavetable(rom, 2);
  ASSERT_TRUE(t.has_value());
  expect_builtin_shape(*t);
  const float scale = 0.98f / (8192.0f / 32768.0f);
  EXPECT_NEAR(frame(*t, 8)[0], 128.0f / 32768.0f * scale, 1e-6f);
  EXPECT_NEAR(frame(*t, 9)[0], 144.0f / 32768.0f * scale, 1e-6f);
  for (std::size_t f = 252; f < 256; ++f) EXPECT_TRUE(frames_equal(*t, 252, f));
  EXPECT_NEAR(frame(*t, 255)[2032], -0.98f, 1e-6f);
  EXPECT_NEAR(peak(t->samples), 0.98f, 1e-6f);
  EXPECT_FALSE(build_ppg_wavetable(rom, 7).has_value());
  EXPECT_EQ(peak(build_ppg_wavetable(rom, 0)->samples), 0.0f);

  ASSERT_EQ(ppg_rom().size(), kPpgRomSize);
  EXPECT_EQ(generate_ppg_rom(), ppg_rom());
  for (std::size_t n = 0; n < 7; ++n) {
    const std::optional<Wavetable> g = build_ppg_wavetable(n);
    ASSERT_TRUE(g.has_value());
    EXPECT_NEAR(peak(g->samples), 0.98f, 1e-6f) << n;
    EXPECT_FALSE(frames_equal(*g, 0, 255)) << n;
  }
  // Harmonic Rise: wave w holds harmonics 1..w+1.
  const std::optional<Wavetable> rise = build_ppg_wavetable(1);
  EXPECT_LT(harmonic(frame(*rise, 0), 2), 0.002);
  EXPECT_GT(harmonic(frame(*rise, 20), 6), 0.05);
  EXPECT_LT(harmonic(frame(*rise, 20), 7), 0.002);
}

}  // namespace
}  // namespace moravox
