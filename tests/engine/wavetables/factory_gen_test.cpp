#include "wavetables/factory_gen.hpp"
#include "wavetable_test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace moravox {
namespace {

constexpr std::size_t kLen = wavetable_test::kFrameLength;
using wavetable_test::frame;
using wavetable_test::harmonic;
using wavetable_test::peak;

// Samples of a frame at or above zero.
std::size_t high_count(std::span<const float> s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](float v) { return v > 0.0f; }));
}

TEST(FactoryWavetableList, CatalogueRunsAndAnchorNames) {
  const std::vector<FactoryWavetable> list = list_factory_wavetables();
  ASSERT_EQ(list.size(), 585u);
  struct Anchor {
    std::size_t index;
    const char* name;
    WavetableOrigin origin;
    std::uint32_t number;
  };
  const Anchor anchors[] = {
      {0, "Sine", WavetableOrigin::GeneratedFamily, 0},
      {4, "Square", WavetableOrigin::GeneratedFamily, 4},
      {5, "Blended Waves 1", WavetableOrigin::GeneratedFamily, 5},
      {155, "Ripple 1", WavetableOrigin::GeneratedFamily, 155},
      {322, "SquRoo 15", WavetableOrigin::GeneratedFamily, 322},
      {323, "Classic saw 0", WavetableOrigin::ClassicShape, 0},
      {338, "Classic saw 15", WavetableOrigin::ClassicShape, 15},
      {339, "Classic square 0", WavetableOrigin::ClassicShape, 16},
      {450, "Classic additive 15", WavetableOrigin::ClassicShape, 127},
      {451, "SAW", WavetableOrigin::Sq80, 0},
      {525, "DRUMS 5", WavetableOrigin::Sq80, 74},
      {526, "WW 01 Resonant", WavetableOrigin::Wallorf, 0},
      {577, "WW 64 Chorus 2", WavetableOrigin::Wallorf, 51},
      {578, "PP 64 Dark Sweep", WavetableOrigin::Pp, 0},
      {584, "PP 6E Mid Wash B", WavetableOrigin::Pp, 6},
  };
  for (const Anchor& a : anchors) {
    SCOPED_TRACE(a.index);
    EXPECT_EQ(list[a.index].name, a.name);
    EXPECT_EQ(list[a.index].origin, a.origin);
    EXPECT_EQ(list[a.index].number, a.number);
  }
  // Every origin's numbers run 0, 1, 2, ... in list order.
  std::uint32_t expected = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i == 323 || i == 451 || i == 526 || i == 578) expected = 0;
    EXPECT_EQ(list[i].number, expected++) << i;
  }
  std::set<std::string> names;
  for (const auto& e : list) names.insert(e.name);
  EXPECT_EQ(names.size(), list.size()) << "built-in names are unique";
}

TEST(FactoryWavetableList, FamilyTableShape) {
  const auto families = wavetable_families();
  std::uint32_t total = 0;
  std::set<std::string_view> names;
  for (const WavetableFamily& f : families) {
    total += f.members;
    EXPECT_GE(f.members, 2u) << f.name;
    EXPECT_LE(f.algorithm, 15u) << f.name;
    names.insert(f.name);
  }
  EXPECT_EQ(total, 323u);
  EXPECT_EQ(names.size(), 50u);
  // The families named here: a single word of at most seven letters, filed under "Comb".
  for (const std::size_t f : {22, 29, 30, 33, 37, 40, 43, 44, 45, 46, 48}) {
    const std::string_view name = families[f].name;
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), 7u);
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }));
    EXPECT_EQ(families[f].algorithm, 15);
    EXPECT_EQ(wavetable_family_name(f), "Comb");
  }
}

TEST(FactoryWavetableList, FamilyMemberAndFolderWords) {
  const std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> members[] = {
      {0, {0, 0}},   {4, {0, 4}},    {5, {1, 0}},    {8, {1, 3}},    {9, {2, 0}},
      {155, {22, 0}}, {322, {49, 14}}, {323, {49, 14}}, {UINT64_MAX, {49, 14}}};
  for (const auto& [number, fm] : members) EXPECT_EQ(generated_family_member(number), fm) << number;

  const std::pair<std::size_t, std::string_view> folders[] = {
      {0, "Analog"}, {2, "Shaped"}, {3, "Triangle"}, {10, "Saw"},    {16, "Pulse"},  {19, "Comb"},
      {20, "Sync"},  {23, "Metallic"}, {32, "Formant"}, {34, "Dense"}, {39, "Duotone"}, {47, "Sync"},
      {49, "Comb"},  {50, "Comb"},  {99, "Comb"}};
  for (const auto& [family, word] : folders) EXPECT_EQ(wavetable_family_name(family), word) << family;
}

TEST(WavFolderScan, TakesOnlyWavNamesInAnyCase) {
  char tmpl[] = "/tmp/moravox-wavscan-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  for (const char* name : {"a.wav", "B.WAV", "c.Wav", ".wav", "d.wave", "e.wav.txt", "fwav", "g.wa"}) {
    std::ofstream(dir / name) << "x";
  }
  std::filesystem::create_directory(dir / "pads.wav");
  std::filesystem::create_directory(dir / "sub");
  std::ofstream(dir / "sub" / "inner.wav") << "x";

  std::set<std::string> got;
  WavFileWalk walk = list_wav_files(std::filesystem::directory_iterator(dir));
  while (auto p = walk.next()) {
    EXPECT_EQ(p->parent_path(), dir);
    got.insert(p->filename().string());
  }
  EXPECT_EQ(got, (std::set<std::string>{"a.wav", "B.WAV", "c.Wav", "pads.wav"}));
  EXPECT_FALSE(walk.next().has_value()) << "a finished walk stays finished";
  std::filesystem::remove_all(dir);

  EXPECT_TRUE(has_wav_name("x.wAv"));
  EXPECT_TRUE(has_wav_name("..wav"));
  EXPECT_FALSE(has_wav_name(".wav"));
  EXPECT_FALSE(has_wav_name("wav"));
}

TEST(FactoryWavetableSynthesis, ClassicSineAndSquare) {
  const Wavetable sine = build_factory_wavetable(0, 0);
  ASSERT_EQ(sine.samples.size(), 256u * kLen);
  EXPECT_EQ(sine.frame_length, 2048u);
  EXPECT_EQ(sine.frame_count, 256u);
  EXPECT_EQ(sine.sample_rate, 44100u);
  for (std::size_t f = 0; f < 256; ++f) {
    ASSERT_TRUE(std::equal(frame(sine, f).begin(), frame(sine, f).end(), frame(sine, 0).begin())) << f;
  }
  EXPECT_NEAR(peak(frame(sine, 0)), 0.98f, 1e-6f);
  for (std::size_t i = 0; i < kLen; i += 97) {
    EXPECT_NEAR(frame(sine, 0)[i], 0.98 * std::sin(2 * 3.14159265358979 * double(i) / 2048.0), 1e-5) << i;
  }

  const Wavetable square = build_factory_wavetable(0, 4);
  const auto sq = frame(square, 100);
  EXPECT_NEAR(peak(sq), 0.98f, 1e-6f);
  EXPECT_NEAR(harmonic(sq, 3) / harmonic(sq, 1), 1.0 / 3.0, 1e-4);
  EXPECT_NEAR(harmonic(sq, 63) / harmonic(sq, 1), 1.0 / 63.0, 1e-4);
  EXPECT_LT(harmonic(sq, 2), 1e-5);
  EXPECT_LT(harmonic(sq, 65), 1e-5) << "32 terms only";
}

TEST(FactoryWavetableSynthesis, BlendedWavesMoveFromTriangleToSaw) {
  const Wavetable t = build_factory_wavetable(1, 0);
  const auto first = frame(t, 0), last = frame(t, 255);
  EXPECT_NEAR(peak(first), 0.98f, 1e-6f);
  EXPECT_NEAR(peak(last), 0.98f, 1e-6f);
  // Triangle: 0.98 at x = 0, -0.98 at x = 0.5; saw: -0.98 at x = 0, rising through 0 at 0.5.
  EXPECT_NEAR(first[0], 0.98f, 1e-6f);
  EXPECT_NEAR(first[1024], -0.98f, 1e-6f);
  EXPECT_NEAR(last[0], -0.98f, 1e-6f);
  EXPECT_NEAR(last[1024], 0.0f, 1e-6f);
  EXPECT_NEAR(last[1536], 0.49f, 1e-6f);
}

TEST(FactoryWavetableSynthesis, PulseWidths) {
  struct Case {
    std::uint32_t family;
    std::uint8_t member;
    std::size_t frame;
    std::size_t high;  // samples with x below the width
  };
  const Case cases[] = {
      {18, 0, 0, 1024}, {18, 0, 255, 1024},  // square, fixed
      {18, 5, 0, 32},   {18, 5, 255, 32},    // width 0.015625
      {16, 0, 0, 41},   {16, 0, 255, 963},   // 0.02 .. 0.47
      {16, 20, 0, 144}, {16, 20, 255, 1024}, // 0.07 .. 0.5, held by the clamp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "family " << c.family << " member " << int(c.member) << " frame " << c.frame);
    const Wavetable t = build_factory_wavetable(c.family, c.member);
    const auto f = frame(t, c.frame);
    EXPECT_EQ(high_count(f), c.high);
    EXPECT_NEAR(peak(f), 0.98f, 1e-6f);
  }
}

TEST(FactoryWavetableSynthesis, HollowWavesHaveNoFundamental) {
  const Wavetable t = build_factory_wavetable(14, 1);
  for (const std::size_t f : {0, 128, 255}) {
    const auto fr = frame(t, f);
    EXPECT_LT(harmonic(fr, 1), 1e-5) << f;
    EXPECT_GT(harmonic(fr, 3), 0.1) << f;
  }
}

TEST(FactoryWavetableSynthesis, SharedAlgorithmsAndSeededPartials) {
  // Member 0 of two algorithm-15 families has the same c and so the same table.
  EXPECT_EQ(build_factory_wavetable(19, 0).samples, build_factory_wavetable(49, 0).samples);
  EXPECT_NE(build_factory_wavetable(19, 0).samples, build_factory_wavetable(19, 1).samples);

  const Wavetable particles = build_factory_wavetable(34, 1);
  EXPECT_TRUE(std::equal(frame(particles, 0).begin(), frame(particles, 0).end(), frame(particles, 2).begin()));
  EXPECT_FALSE(std::equal(frame(particles, 0).begin(), frame(particles, 0).end(), frame(particles, 3).begin()));

  // Out-of-range input is held, not trusted: a family past the end builds the last one.
  EXPECT_EQ(build_factory_wavetable(50, 3).samples, build_factory_wavetable(49, 3).samples);
}

TEST(FactoryWavetableSynthesis, EveryAlgorithmGivesNormalisedFrames) {
  // One member of a family of each algorithm: finite samples, every frame peaking at 0.98.
  for (const std::uint32_t family : {2u, 3u, 6u, 20u, 23u, 32u, 39u, 42u}) {
    SCOPED_TRACE(family);
    const Wavetable t = build_factory_wavetable(family, 1);
    for (std::size_t f = 0; f < 256; f += 51) {
      const auto fr = frame(t, f);
      EXPECT_TRUE(std::all_of(fr.begin(), fr.end(), [](float v) { return std::isfinite(v); }));
      EXPECT_NEAR(peak(fr), 0.98f, 1e-6f);
    }
  }
}

TEST(PeakNormalisation, SkipsNanAndSilence) {
  std::vector<float> s{0.0f, std::nanf(""), -0.5f, 0.25f};
  normalise_peak(s, 0.0f);
  EXPECT_FLOAT_EQ(s[2], -0.98f);
  EXPECT_FLOAT_EQ(s[3], 0.49f);
  std::vector<float> quiet{1e-10f, -1e-10f};
  normalise_peak(quiet, 1e-9f);
  EXPECT_EQ(quiet[0], 1e-10f);
}

}  // namespace
}  // namespace moravox
