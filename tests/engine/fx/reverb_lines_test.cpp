// The reverb's typed lines: a rack built for a patch holds the network, combs, shifters and
// tank only for the type the patch selects; a change of type brings the new type's storage
// and sends the old one back, and the unit sounds exactly as one built for every type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "alloc_counter.hpp"
#include "fx/rack_lines.hpp"
#include "fx/vintage.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;

FxParams reverb_of(ReverbType type) {
  FxParams p{};
  p.reverbOn = 1;
  p.reverbType = static_cast<std::uint8_t>(type);
  p.reverbMix = 60.0f;
  p.reverbTime = 3.0f;
  p.reverbSize = 128.0f;  // the longest reads the lines must hold
  p.reverbModDepth = 128.0f;
  p.reverbShimmerFat = 1;
  return p;
}

std::size_t typed_bytes(const Reverb& rv, std::uint8_t type) {
  std::size_t n = 0;
  for (const std::size_t s : rv.typed_line_sizes(type)) n += s * sizeof(float);
  return n;
}

// Which typed lines each type uses, and that one type's set is a fraction of the set for
// every type (the shimmer's shifters hold what their grains reach, not eleven grains).
TEST(ReverbLines, EachTypeHoldsOnlyTheLinesItUses) {
  const Reverb rv(kRate);
  const auto every = rv.typed_line_sizes(Reverb::kEveryType);
  struct Case {
    ReverbType type;
    bool network, combs, shifters, tank;
  } cases[] = {
      {ReverbType::Room, true, false, false, false},    {ReverbType::Hall, true, false, false, false},
      {ReverbType::Plate, false, true, false, false},   {ReverbType::Chamber, true, false, false, false},
      {ReverbType::Moorer, false, true, false, false},  {ReverbType::Shimmer, true, false, true, false},
      {ReverbType::Lx224, false, false, false, true},
  };
  for (const Case& c : cases) {
    const auto sizes = rv.typed_line_sizes(static_cast<std::uint8_t>(c.type));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const bool used = i < 8 ? c.network : i < 16 ? c.combs : i < 19 ? c.shifters : c.tank;
      EXPECT_EQ(sizes[i] != 0, used) << static_cast<int>(c.type) << " line " << i;
      EXPECT_LE(sizes[i], every[i]);
    }
    EXPECT_LT(typed_bytes(rv, static_cast<std::uint8_t>(c.type)), typed_bytes(rv, Reverb::kEveryType) * 6 / 10);
  }
  // An unknown byte is hall, as the unit runs it.
  EXPECT_EQ(rv.typed_line_sizes(200), rv.typed_line_sizes(static_cast<std::uint8_t>(ReverbType::Hall)));
  // Shifter buffers: 6n + jitter + 8 (70 ms grains, 5 ms jitter).
  EXPECT_EQ(rv.typed_line_sizes(5)[16], std::size_t{6 * 3360 + 240 + 8});
}

// A grain shifter reads nothing further back than its reach: with a buffer eleven grains
// long it gives the same samples, bit for bit, through ratio changes up and down.
TEST(ReverbLines, AShifterSizedForItsReachSoundsAsALongOne) {
  for (const float ms : {60.0f, 130.0f}) {
    GrainShifter reach(kRate, ms, 7.0f);
    const int n = reach.grain_length();
    GrainShifter wide(kRate, ms, 7.0f, 11 * n + 8);
    ASSERT_LT(reach.storage().size(), wide.storage().size());
    std::uint32_t noise = 12345u;
    for (int i = 0; i < 6 * static_cast<int>(kRate); ++i) {
      if (i % 20000 == 0) {
        const float ratio = (i / 20000) % 2 == 0 ? 4.0f : 0.25f;
        reach.set_target_ratio(ratio);
        wide.set_target_ratio(ratio);
      }
      noise = noise * 1664525u + 1013904223u;
      const float x = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
      ASSERT_EQ(reach.process(x), wide.process(x)) << ms << " ms, sample " << i;
    }
  }
}

void play(FxRack& rack, const FxParams& p, std::vector<float>& l, std::vector<float>& r, std::uint32_t& noise,
          int blocks, std::vector<float>& out) {
  for (int b = 0; b < blocks; ++b) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      noise = noise * 1664525u + 1013904223u;
      // Bursts, so every type's tail rings when the next type comes in.
      const float g = (b % 40) < 6 ? 0.5f : 0.0f;
      l[i] = g * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
      r[i] = 0.7f * l[i];
    }
    rack.process(l, r, p);
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), r.begin(), r.end());
  }
}

// A rack built for one type and handed each next type's lines with the patch sounds, bit
// for bit, like a rack that holds every type's lines, through a walk over all seven types;
// the hand-over allocates nothing and the previous type's storage leaves in the stock.
TEST(ReverbLines, ATypeChangeWithItsLinesSoundsAsTheRackWithEveryType) {
  const ReverbType walk[] = {ReverbType::Hall,    ReverbType::Lx224,  ReverbType::Shimmer, ReverbType::Plate,
                             ReverbType::Moorer,  ReverbType::Room,   ReverbType::Chamber, ReverbType::Shimmer,
                             ReverbType::Hall};
  FxRack every(kRate);
  FxRack typed(kRate, reverb_of(walk[0]));
  std::vector<float> l(kBlock), r(kBlock);
  std::uint32_t n1 = 99u, n2 = 99u;
  std::vector<float> a, b;
  for (std::size_t k = 0; k < std::size(walk); ++k) {
    const FxParams p = reverb_of(walk[k]);
    if (k > 0) {
      EXPECT_FALSE(typed.has_lines_for(p)) << k;
      std::vector<SampleBuffer> stock = fx_line_stock(p, kRate);
      std::vector<SampleBuffer> short_stock = fx_line_stock(p, kRate);
      for (std::size_t j = short_stock.size(); j-- > 0;) {
        if (!short_stock[j].empty()) {
          short_stock.erase(short_stock.begin() + static_cast<std::ptrdiff_t>(j));
          break;
        }
      }
      EXPECT_FALSE(typed.take_lines(p, short_stock)) << "a short stock moves nothing";
      EXPECT_FALSE(typed.has_lines_for(reverb_of(walk[k]))) << k;
      bool took = false;
      {
        const test::AllocationScope scope;
        took = typed.take_lines(p, stock);
        EXPECT_EQ(scope.count(), 0u);
      }
      EXPECT_TRUE(took) << k;
      std::size_t returned = 0;
      for (const SampleBuffer& s : stock) returned += s.ready() ? s.size() : 0;
      EXPECT_GT(returned, 0u) << "the previous type's storage goes back to be freed";
    }
    EXPECT_TRUE(typed.has_lines_for(p));
    a.clear();
    b.clear();
    play(every, p, l, r, n1, 120, a);
    play(typed, p, l, r, n2, 120, b);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "type step " << k << ", sample " << i;
  }
}

// A type the unit holds no lines for keeps the unit on the type it has (a caller that skipped
// the hand-over must not make it write into storage it lacks).
TEST(ReverbLines, ATypeWithoutItsLinesKeepsTheTypeHeld) {
  FxRack rack(kRate, reverb_of(ReverbType::Hall));
  Reverb alone(kRate);
  std::vector<float> l(kBlock, 0.1f), r(kBlock, 0.1f);
  rack.process(l, r, reverb_of(ReverbType::Lx224));  // no lines for the tank: stays hall
  for (float x : l) EXPECT_TRUE(std::isfinite(x));
  EXPECT_FALSE(rack.has_lines_for(reverb_of(ReverbType::Lx224)));
  EXPECT_TRUE(rack.has_lines_for(reverb_of(ReverbType::Hall)));
  alone.set_type(static_cast<std::uint8_t>(ReverbType::Lx224));
  EXPECT_EQ(alone.type(), static_cast<std::uint8_t>(ReverbType::Lx224)) << "every type is held";
}

}  // namespace
}  // namespace moravox
