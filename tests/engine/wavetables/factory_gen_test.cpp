/*
 * Pins the built-in wavetable catalogue and the synthesis behind it, and checks the folder walk
 * that finds wav files. The catalogue tests hold three views of the generated tables together: the
 * flat list, the table of families, and the mapping from a flat number to a family and member, all
 * of which must agree on 323 entries. The synthesis tests build whole tables by family and member,
 * then judge frames by peak, harmonics and sample values. Families are addressed by their row, so
 * reordering them changes both the catalogue numbers and the tables expected here. The tests share
 * no state.
 */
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
  // The comparison is strict, so a sample of exactly 0 is not counted.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](float v) { return v > 0.0f; }));
}

TEST(FactoryWavetableList, CatalogueRunsAndAnchorNames) {
  const std::vector<FactoryWavetable> list = list_factory_wavetables();
  // Five runs make up the list: 323 + 128 + 75 + 52 + 7 = 585. The size is asserted first because
  // the anchors below index up to 584.
  ASSERT_EQ(list.size(), 585u);
  // Position in the whole list against the number within its origin. The two agree only in the
  // first run; entry 339, for example, is number 339 - 323 = 16 of its origin.
  struct Anchor {
    std::size_t index;
    const char* name;
    WavetableOrigin origin;
    std::uint32_t number;
  };
  // Holds the first and last entry of all five runs, so a run that grows or shrinks shows at its
  // borders. Digits in a name are not the number: "Classic square 0" is number 16, because
  // numbering goes on from one shape to the next.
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
    // These are the list positions where a new origin starts.
    if (i == 323 || i == 451 || i == 526 || i == 578) expected = 0;
    EXPECT_EQ(list[i].number, expected++) << i;
  }
  std::set<std::string> names;
  for (const auto& e : list) names.insert(e.name);
  // The set drops duplicates, so it is as large as the list only if no name occurs twice.
  EXPECT_EQ(names.size(), list.size()) << "built-in names are unique";
}

TEST(FactoryWavetableList, FamilyTableShape) {
  const auto families = wavetable_families();
  std::uint32_t total = 0;
  std::set<std::string_view> names;
  for (const WavetableFamily& f : families) {
    total += f.members;
    // At least two members means that member 1, which the pinned tables below are built from,
    // exists in all families.
    EXPECT_GE(f.members, 2u) << f.name;
    EXPECT_LE(f.algorithm, 15u) << f.name;
    names.insert(f.name);
  }
  // The same 323 as the length of the generated run at the head of the list.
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
  // A flat number is split by counting through the families. Family 0 has five members, so 4 is
  // its last and 5 is member 0 of family 1; 9 then opens family 2. Number 322 is the last one, and
  // anything above it, up to the largest 64-bit value, is held at that same family and member.
  const std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> members[] = {
      {0, {0, 0}},   {4, {0, 4}},    {5, {1, 0}},    {8, {1, 3}},    {9, {2, 0}},
      {155, {22, 0}}, {322, {49, 14}}, {323, {49, 14}}, {UINT64_MAX, {49, 14}}};
  for (const auto& [number, fm] : members) EXPECT_EQ(generated_family_member(number), fm) << number;

  // Several families can share a folder word, as 20 and 47 do. Rows 50 and 99 are past the end of
  // the table and still give a word instead of failing.
  const std::pair<std::size_t, std::string_view> folders[] = {
      {0, "Analog"}, {2, "Shaped"}, {3, "Triangle"}, {10, "Saw"},    {16, "Pulse"},  {19, "Comb"},
      {20, "Sync"},  {23, "Metallic"}, {32, "Formant"}, {34, "Dense"}, {39, "Duotone"}, {47, "Sync"},
      {49, "Comb"},  {50, "Comb"},  {99, "Comb"}};
  for (const auto& [family, word] : folders) EXPECT_EQ(wavetable_family_name(family), word) << family;
}

TEST(WavFolderScan, TakesOnlyWavNamesInAnyCase) {
  // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/moravox-wavscan-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  for (const char* name : {"a.wav", "B.WAV", "c.Wav", ".wav", "d.wave", "e.wav.txt", "fwav", "g.wa"}) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the scan. Its content is no wav data, which shows that only names are judged.
    std::ofstream(dir / name) << "x";
  }
  // A directory with a matching name is expected in the result, so callers have to cope with one.
  // The file inside "sub" is not expected: the walk does not descend.
  std::filesystem::create_directory(dir / "pads.wav");
  std::filesystem::create_directory(dir / "sub");
  std::ofstream(dir / "sub" / "inner.wav") << "x";

  // Directory iteration has no specified order, so the names are gathered in a set before they are
  // compared.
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
  // At least one character must stand before the extension. In "..wav" the first dot is that
  // character, while ".wav" has none.
  EXPECT_TRUE(has_wav_name("..wav"));
  EXPECT_FALSE(has_wav_name(".wav"));
  EXPECT_FALSE(has_wav_name("wav"));
}

TEST(FactoryWavetableSynthesis, ClassicSineAndSquare) {
  const Wavetable sine = build_factory_wavetable(0, 0);
  // 256 frames of 2048 samples, 524288 in all. Asserted because the frame views below are cut from
  // this vector.
  ASSERT_EQ(sine.samples.size(), 256u * kLen);
  EXPECT_EQ(sine.frame_length, 2048u);
  EXPECT_EQ(sine.frame_count, 256u);
  EXPECT_EQ(sine.sample_rate, 44100u);
  for (std::size_t f = 0; f < 256; ++f) {
    // The shape does not move over the table: all frames equal frame 0.
    ASSERT_TRUE(std::equal(frame(sine, f).begin(), frame(sine, f).end(), frame(sine, 0).begin())) << f;
  }
  EXPECT_NEAR(peak(frame(sine, 0)), 0.98f, 1e-6f);
  // A step of 97 shares no factor with 2048, so the 22 samples checked fall at different places in
  // the quarter waves.
  for (std::size_t i = 0; i < kLen; i += 97) {
    EXPECT_NEAR(frame(sine, 0)[i], 0.98 * std::sin(2 * 3.14159265358979 * double(i) / 2048.0), 1e-5) << i;
  }

  const Wavetable square = build_factory_wavetable(0, 4);
  const auto sq = frame(square, 100);
  EXPECT_NEAR(peak(sq), 0.98f, 1e-6f);
  // Harmonics are compared as ratios to the first because peak normalisation scales the whole
  // frame. Odd harmonic k has 1/k of the fundamental, and 32 odd terms end at 2 * 32 - 1 = 63, so
  // 65 must be missing.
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
  // The saw follows -0.98 + 1.96 * x with x = i / 2048. Sample 1024 gives 0, and sample 1536, at x
  // = 0.75, gives 0.49.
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
  // A sample is high while i / 2048 is below the width, so the count is width * 2048 rounded up:
  // 0.02 gives 40.96 and thus 41, 0.47 gives 962.56 and thus 963, 0.07 gives 143.36 and thus 144.
  // Where the product is whole, as 0.5 * 2048 = 1024, the sample at the edge is already low.
  const Case cases[] = {
      {18, 0, 0, 1024}, {18, 0, 255, 1024},  // square, fixed
      {18, 5, 0, 32},   {18, 5, 255, 32},    // width 0.015625
      {16, 0, 0, 41},   {16, 0, 255, 963},   // 0.02 .. 0.47
      {16, 20, 0, 144}, {16, 20, 255, 1024}, // 0.07 .. 0.5, held by the clamp
  };
  for (const Case& c : cases) {
    // The member is an 8-bit type that a stream would print as a character, hence the int.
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
    // Without this check a silent frame would pass the one above.
    EXPECT_GT(harmonic(fr, 3), 0.1) << f;
  }
}

TEST(FactoryWavetableSynthesis, SharedAlgorithmsAndSeededPartials) {
  // Member 0 of two algorithm-15 families has the same c and so the same table.
  EXPECT_EQ(build_factory_wavetable(19, 0).samples, build_factory_wavetable(49, 0).samples);
  // The table depends on the algorithm and the member, so another member of the same family has to
  // differ.
  EXPECT_NE(build_factory_wavetable(19, 0).samples, build_factory_wavetable(19, 1).samples);

  const Wavetable particles = build_factory_wavetable(34, 1);
  // The seeded partials are the same in frames 0 and 2 and have changed by frame 3.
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
    // A step of 51 visits 0, 51, 102, 153, 204 and 255, so both ends of the table are included.
    for (std::size_t f = 0; f < 256; f += 51) {
      const auto fr = frame(t, f);
      // Needed beside the peak check: peak keeps its running maximum when it meets a value that is
      // not a number, so such a sample would go unnoticed there.
      EXPECT_TRUE(std::all_of(fr.begin(), fr.end(), [](float v) { return std::isfinite(v); }));
      EXPECT_NEAR(peak(fr), 0.98f, 1e-6f);
    }
  }
}

// Each of the sixteen generating algorithms pinned on member 1 of the first family that
// uses it: nine samples (frames 0, 128 and 255 at positions 1, 300 and 1111) and three
// sums over the whole table of 256 frames, which any change of a formula moves far beyond
// the rounding noise of a sum of half a million floats.
TEST(FactoryWavetableSynthesis, EveryAlgorithmIsPinnedToItsTable) {
  // The plain sum shows a shift in level, the squares a change in strength, and the weighted sum a
  // change in position, which the first two miss when samples merely trade places. For family 18
  // all samples are 0.98 or -0.98, and the sum -256901.125 over 256 frames is -1003.52 a frame, or
  // 512 samples high and 1536 low: a quarter-width pulse.
  const struct {
    unsigned algorithm;
    std::uint32_t family;
    // Ordered by frame, then by position: samples[4] is frame 128 at position 300. The loops below
    // read them in this order through k.
    float samples[9];
    double sum, sum_of_squares, weighted_sum;  // weights: the sample's index modulo 997
  } pins[] = {
      {0, 0, {0.978085935f, 0.405781269f, -0.813476562f, 0.978085935f, 0.405781269f, -0.813476562f, 0.978085935f, 0.405781269f, -0.813476562f}, 0, 167842.39171266198, -55168.76414302364},
      {1, 1, {-0.979043007f, -0.692890644f, 0.0832617208f, -0.882281542f, 0.089631699f, -0.699766517f, 0.103673697f, 0.838422418f, -0.838964462f}, -177.80643078280229, 158149.06343233181, -99396.075968107092},
      {2, 2, {0.00479405001f, 0.920434415f, -0.223182365f, 0.00952974427f, 0.971889257f, -0.419784933f, 0.0152512835f, 0.979305565f, -0.611554205f}, -0.0008841094704621355, 353733.71215868823, 51315.288475369744},
      {3, 3, {-0.974257827f, 0.742656291f, -0.0960859656f, -0.977708578f, -0.292555004f, -0.559853613f, -0.978564501f, -0.549335957f, 0.614892602f}, -251.56575653569098, 167842.25351912898, -147605.20425491052},
      {4, 4, {0.0538798645f, 0.915780962f, -0.126725793f, 0.00770782027f, 0.945685625f, -0.195715427f, 0.00404906832f, 0.868121088f, -0.226174325f}, -8.6298602241186018e-05, 260448.39179213703, 91110.033276259666},
      {5, 6, {-0.975214839f, 0.455546886f, 0.140922859f, -0.977612138f, -0.263631225f, 0.516520023f, -0.978404939f, -0.501484394f, 0.792102814f}, -0.091655095581813839, 167842.2507340743, 322255.06758709834},
      {6, 16, {0.980000019f, -0.980000019f, -0.980000019f, 0.980000019f, 0.980000019f, -0.980000019f, 0.980000019f, 0.980000019f, -0.980000019f}, -259219.80504512787, 503526.21480566135, -129166620.09393644},
      {7, 18, {0.980000019f, 0.980000019f, -0.980000019f, 0.980000019f, 0.980000019f, -0.980000019f, 0.980000019f, 0.980000019f, -0.980000019f}, -256901.125, 503526.21480566135, -127497954.46145964},
      {8, 20, {-0.977128923f, -0.118671879f, 0.249785155f, -0.977128923f, -0.118671879f, 0.249785155f, -0.977128923f, -0.118671879f, 0.249785155f}, -250.8800048828125, 167842.15162189104, -99386.22113605449},
      {9, 32, {0.0240210872f, 0.057078328f, -0.00424976787f, 0.0282073859f, -0.463880658f, 0.2646617f, 0.0318476558f, 0.246486783f, -0.58972168f}, 0.000311970078342938, 100432.08658107927, 48021.122690052522},
      {10, 23, {0.0221505705f, 0.49816674f, -0.0349354148f, 0.0176599976f, 0.268471539f, 0.0298823155f, 0.0227122977f, 0.292173833f, 0.108009048f}, 14022.654615684412, 45474.852428633341, 6974828.2642894611},
      {11, 42, {0.0212180354f, 0.0175664481f, -0.00877480209f, 0.0360520706f, -0.613252223f, -0.00332297361f, 0.0509113073f, 0.11720369f, 0.010298756f}, -0.0021529219343676687, 68582.813628897042, 668.83830329779084},
      {12, 34, {-0.593821466f, 0.304686248f, 0.130358934f, -0.0812973678f, -0.156837583f, -0.273519933f, -0.236821592f, -0.030832056f, 0.228827715f}, -0.00012495291230152361, 87012.682500088617, 1356286.3501332777},
      {13, 14, {0.106045999f, -0.00400413433f, -0.591163278f, 0.0798464492f, 0.0175660439f, -0.915824115f, 0.0472383499f, 0.0539309271f, -0.97606492f}, 4.7681327941972995e-05, 145606.24460901826, -47239.831630531524},
      {14, 39, {0.00462464895f, 0.782758474f, 0.0864237472f, 0.00462464895f, 0.782758474f, 0.0864237472f, 0.00462464895f, 0.782758474f, 0.0864237472f}, 22361.290483392775, 147078.04388432595, 11088375.923810564},
      {15, 19, {0.0585946664f, 0.81652379f, -0.0938165635f, 0.0131921573f, 0.977853119f, -0.16597642f, 0.00556425937f, 0.925875247f, -0.201814026f}, -0.00028895553441543598, 233164.52414073099, 138027.89727160265},
  };
  const auto families = wavetable_families();
  for (const auto& pin : pins) {
    SCOPED_TRACE(testing::Message() << "algorithm " << pin.algorithm << " family " << pin.family);
    ASSERT_EQ(families[pin.family].algorithm, pin.algorithm);
    // Holds the rule that a pin uses the first family of its algorithm: algorithm 10, pinned on
    // family 23, must not occur in families 0 to 22.
    for (std::uint32_t f = 0; f < pin.family; ++f) ASSERT_NE(families[f].algorithm, pin.algorithm) << f;
    const Wavetable t = build_factory_wavetable(pin.family, 1);
    ASSERT_EQ(t.samples.size(), 256u * kLen);
    std::size_t k = 0;
    for (const std::size_t fr : {0u, 128u, 255u}) {
      for (const std::size_t i : {1u, 300u, 1111u}) {
        EXPECT_NEAR(frame(t, fr)[i], pin.samples[k], 1e-6f) << "frame " << fr << " sample " << i;
        ++k;
      }
    }
    double sum = 0, squares = 0, weighted = 0;
    for (std::size_t i = 0; i < t.samples.size(); ++i) {
      const double x = t.samples[i];
      sum += x;
      squares += x * x;
      // The weight's period of 997 does not fit the frame length, so the same place in successive
      // frames is weighted differently: the first sample of frame 0 counts 0 times, that of frame
      // 1 counts 2048 - 2 * 997 = 54 times.
      weighted += x * static_cast<double>(i % 997);
    }
    EXPECT_NEAR(sum, pin.sum, 1e-3);
    EXPECT_NEAR(squares, pin.sum_of_squares, 1e-3);
    // Weights reach 996 and magnify rounding differences by as much, and the tolerance is wider to
    // match.
    EXPECT_NEAR(weighted, pin.weighted_sum, 0.1);
  }
}

TEST(PeakNormalisation, SkipsNanAndSilence) {
  std::vector<float> s{0.0f, std::nanf(""), -0.5f, 0.25f};
  // The largest magnitude among the numbers is 0.5, so the gain is 0.98 / 0.5 = 1.96, which takes
  // -0.5 to -0.98 and 0.25 to 0.49. Signs are kept.
  normalise_peak(s, 0.0f);
  EXPECT_FLOAT_EQ(s[2], -0.98f);
  EXPECT_FLOAT_EQ(s[3], 0.49f);
  std::vector<float> quiet{1e-10f, -1e-10f};
  // The peak of 1e-10 lies under the threshold of 1e-9, so the samples must stay exactly as they
  // were; scaling would have blown them up to 0.98.
  normalise_peak(quiet, 1e-9f);
  EXPECT_EQ(quiet[0], 1e-10f);
}

}  // namespace
}  // namespace moravox
