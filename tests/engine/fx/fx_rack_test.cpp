#include "fx/fx.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;

std::vector<float> noise(std::size_t n, std::uint32_t seed, float amp = 0.8f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-amp, amp);
  std::vector<float> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

// Distortion, lo-fi and equaliser on with audible settings.
FxParams shaping_params() {
  FxParams p;
  p.distOn = 1;
  p.distDrive = 80.0f;
  p.distAsym = 30.0f;
  p.distMix = 100.0f;
  p.lofiOn = 1;
  p.lofiBits = 6.0f;
  p.lofiRate = 16000.0f;
  p.eqOn = 1;
  p.eqLowGain = 9.0f;
  p.eqP2Gain = -12.0f;
  p.eqHighGain = 6.0f;
  return p;
}

void swap_slots(FxParams& p, FxKind a, FxKind b) {
  auto ia = std::find(p.order.begin(), p.order.end(), static_cast<std::uint8_t>(a));
  auto ib = std::find(p.order.begin(), p.order.end(), static_cast<std::uint8_t>(b));
  std::iter_swap(ia, ib);
}

TEST(FxKindFromName, NamesAliasesAndRefusals) {
  struct Case {
    std::string name;
    std::uint8_t kind;
  } cases[] = {
      {"chorus", 0},          {"flanger", 1},        {"phaser", 2},
      {"dist", 3},            {"amp", 4},            {"lofi", 5},
      {"rotary", 6},          {"tremolo", 7},        {"vibrato", 8},
      {"wah", 9},             {"eq", 10},            {"echo", 11},
      {"bbd", 12},            {"reverb", 13},        {"drumbox", 14},
      {"Chorus", 0},          {" Delay ", 11},       {"VOVIZOZER", 14},
      {"  echo\t", 11},       {"Delay", 11},         {"GUITAR", 4},
      {"rig", 4},             {"Drum_Machine", 14},  {"drum", 14},
      {"drums", 14},          {"Rhythm", 14},        {"BucketBrigade", 12},
      {"analog", 12},         {"bucket", 12},        {"bbddelay", 12},
      {"bbd_delay", 12},      {"Distortion", 3},     {"\n\r\v\fwah\n", 9},
      {"\u00A0eq\u3000", 10}, {"\u2003lofi\u202F", 5},
      // Refused: not a name after trimming and lower-casing.
      {"", 255},              {"   ", 255},          {"reverb2", 255},
      {"reverbs", 255},       {"bbd-delay", 255},    {"e cho", 255},
      {"\u00C9cho", 255},     {"drum machine", 255}, {"drumboxdrumbox", 255},
      {std::string("eq\0", 3), 255},                 {"\u200Beq", 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fx_kind_from_name(c.name), c.kind) << '"' << c.name << '"';
  }
}

TEST(FxKindNames, DefaultOrderIsAPermutationStartingWithTheDrumBox) {
  std::array<std::uint8_t, kFxSlotCount> sorted = kDefaultFxOrder;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t k = 0; k < kFxSlotCount; ++k) {
    EXPECT_EQ(sorted[k], k);
    EXPECT_EQ(fx_kind_from_name(kFxKindNames[k]), k);
  }
  EXPECT_EQ(kDefaultFxOrder[0], static_cast<std::uint8_t>(FxKind::Drumbox));
  EXPECT_EQ(FxParams{}.order, kDefaultFxOrder);
}

TEST(FxRack, BufferLengthsDecideTheBlock) {
  FxRack rack(kRate);
  const FxParams p = shaping_params();

  // Unequal buffers: only the shorter length is processed, the rest of the longer is untouched.
  const auto in_l = noise(100, 1);
  const auto in_r = noise(60, 2);
  auto l = in_l;
  auto r = in_r;
  rack.process(l, r, p);
  EXPECT_NE(std::vector<float>(l.begin(), l.begin() + 60),
            std::vector<float>(in_l.begin(), in_l.begin() + 60));
  EXPECT_EQ(std::vector<float>(l.begin() + 60, l.end()),
            std::vector<float>(in_l.begin() + 60, in_l.end()));

  // The same block with equal buffers gives the same first 60 samples.
  FxRack twin(kRate);
  auto l2 = std::vector<float>(in_l.begin(), in_l.begin() + 60);
  auto r2 = in_r;
  twin.process(l2, r2, p);
  EXPECT_EQ(l2, std::vector<float>(l.begin(), l.begin() + 60));
  EXPECT_EQ(r2, r);

  // Empty blocks change nothing and advance no state.
  auto keep = in_l;
  std::vector<float> none;
  rack.process(keep, none, p);
  rack.process(none, keep, p);
  rack.process(none, none, p);
  EXPECT_EQ(keep, in_l);
  auto a_l = noise(32, 3);
  auto a_r = a_l;
  auto b_l = a_l;
  auto b_r = a_l;
  rack.process(a_l, a_r, p);
  twin.process(b_l, b_r, p);
  EXPECT_EQ(a_l, b_l);
  EXPECT_EQ(a_r, b_r);
}

TEST(FxRack, OutputIsHeldToFour) {
  FxRack rack(kRate);
  FxParams all_off;  // every unit off, drum box silent
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {10.0f, -10.0f, 4.0f, -4.0f, 3.999f, -0.25f, 0.0f, inf, -inf};
  // An infinity enters as silence, as every unit takes one.
  const std::vector<float> want = {4.0f, -4.0f, 4.0f, -4.0f, 3.999f, -0.25f, 0.0f, 0.0f, 0.0f};
  auto l = in;
  auto r = in;
  rack.process(l, r, all_off);
  EXPECT_EQ(l, want);
  EXPECT_EQ(r, want);

  // A distortion half dry with +24 dB output is held too.
  FxParams loud;
  loud.distOn = 1;
  loud.distDrive = 128.0f;
  loud.distMix = 50.0f;
  loud.distOutput = 24.0f;
  auto x = noise(256, 4);
  auto y = x;
  rack.process(x, y, loud);
  for (float v : x) EXPECT_LE(std::fabs(v), 4.0f);
  EXPECT_EQ(*std::max_element(x.begin(), x.end()), 4.0f);
}

TEST(FxRack, SlotOrderIsAudibleOnlyWhenBothUnitsAreOn) {
  FxParams base;
  base.distOn = 1;
  base.distDrive = 96.0f;
  base.eqOn = 1;
  base.eqLowGain = 12.0f;
  base.eqHighGain = -12.0f;
  base.eqP2Gain = 9.0f;
  const auto in = noise(2048, 5, 0.5f);

  auto render = [&](const FxParams& p) {
    FxRack rack(kRate);
    auto l = in;
    auto r = in;
    rack.process(l, r, p);
    return l;
  };

  FxParams swapped = base;
  swap_slots(swapped, FxKind::Dist, FxKind::Eq);
  EXPECT_NE(render(base), render(swapped));

  for (auto off : {&FxParams::distOn, &FxParams::eqOn}) {
    FxParams a = base;
    FxParams b = swapped;
    a.*off = 0;
    b.*off = 0;
    EXPECT_EQ(render(a), render(b));
  }
}

TEST(FxRack, SwitchedOffUnitKeepsItsStateAndResumes) {
  // The lo-fi's hold counter and filters stop while it is off: on-off-on gives the same samples
  // as the two on blocks back to back.
  FxParams on;
  on.lofiOn = 1;
  on.lofiRate = 7000.0f;
  on.lofiTone = 1500.0f;
  FxParams off = on;
  off.lofiOn = 0;
  const auto first = noise(333, 6);
  const auto second = noise(333, 7);

  FxRack paused(kRate);
  FxRack straight(kRate);
  auto a = first, b = first;
  paused.process(a, b, on);
  auto c = first, d = first;
  straight.process(c, d, on);
  auto gap_l = noise(500, 8), gap_r = gap_l;
  const auto gap_in = gap_l;
  paused.process(gap_l, gap_r, off);
  EXPECT_EQ(gap_l, gap_in);
  a = second, b = second, c = second, d = second;
  paused.process(a, b, on);
  straight.process(c, d, on);
  EXPECT_EQ(a, c);
}

TEST(FxRack, OrderBytesThatNameNoKindAreEmptySlots) {
  FxParams p = shaping_params();
  FxParams odd = p;
  // Replace the reverb's slot (switched off anyway) by bytes that name no kind.
  *std::find(odd.order.begin(), odd.order.end(), 13) = 200;
  const auto in = noise(512, 9);
  FxRack ra(kRate), rb(kRate);
  auto a = in, b = in, c = in, d = in;
  ra.process(a, b, p);
  rb.process(c, d, odd);
  EXPECT_EQ(a, c);
}

TEST(FxRack, LongBlocksRunAsConsecutiveBlocks) {
  const FxParams p = shaping_params();
  const std::size_t n = static_cast<std::size_t>(kMaxBlockFrames) + 1500;
  const auto in = noise(n, 10);
  FxRack whole(kRate), split(kRate);
  auto wl = in, wr = in;
  whole.process(wl, wr, p);
  auto sl = in, sr = in;
  std::span<float> l(sl), r(sr);
  split.process(l.first(700), r.first(700), p);
  split.process(l.subspan(700), r.subspan(700), p);
  EXPECT_EQ(wl, sl);
  EXPECT_EQ(wr, sr);
}

TEST(FxRack, ProcessingAllocatesNothing) {
  FxParams p = shaping_params();
  // Every switch on, so every slot is visited.
  p.chorusOn = p.flangerOn = p.phaserOn = p.ampOn = p.rotaryOn = p.tremoloOn = 1;
  p.vibratoOn = p.wahOn = p.delayOn = p.bbdOn = p.reverbOn = 1;
  const std::size_t longest = static_cast<std::size_t>(kMaxBlockFrames) * 2 + 17;
  std::vector<float> l = noise(longest, 11), r = noise(longest, 12);
  FxRack rack(kRate);
  test::AllocationScope scope;
  for (std::size_t len : {std::size_t{1}, std::size_t{64}, std::size_t{1024}, std::size_t{1025},
                          static_cast<std::size_t>(kMaxBlockFrames), longest, std::size_t{0}}) {
    p.eqP1Gain = static_cast<float>(len % 7);  // forces a redesign now and then
    p.lofiTone = 3000.0f + static_cast<float>(len % 5);
    rack.process(std::span<float>(l).first(len), std::span<float>(r).first(len), p);
  }
  EXPECT_EQ(scope.count(), 0u);
}

TEST(FxRack, SampleRateIsHeldToARealRate) {
  EXPECT_EQ(FxRack(44100.0f).sample_rate(), 44100.0f);
  EXPECT_EQ(FxRack(0.0f).sample_rate(), FxRack::kMinSampleRate);
  EXPECT_EQ(FxRack(std::numeric_limits<float>::quiet_NaN()).sample_rate(),
            FxRack::kMinSampleRate);
  EXPECT_EQ(FxRack(1e9f).sample_rate(), FxRack::kMaxSampleRate);
  // A rack at the lowest rate still produces finite output from every unit of its own.
  FxRack low(1.0f);
  auto l = noise(256, 13), r = noise(256, 14);
  low.process(l, r, shaping_params());
  for (float v : l) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

TEST(FxRack, AmpSlotRunsTheRigWithTheRackSettings) {
  const auto in = noise(4096, 21, 0.3f);
  auto render = [&](const FxParams& p) {
    FxRack rack(kRate);
    auto l = in;
    auto r = in;
    rack.process(l, r, p);
    return l;
  };
  FxParams off;
  EXPECT_EQ(render(off), in);  // the rig's slot does nothing while it is off

  FxParams on;
  on.ampOn = 1;
  const auto tweed = render(on);
  EXPECT_NE(tweed, in);
  FxParams recto = on;
  recto.ampModel = 6;
  recto.ampCab = 6;
  EXPECT_NE(render(recto), tweed);
  FxParams dry = on;
  dry.ampMix = 0.0f;
  EXPECT_EQ(render(dry), in);
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

TEST(FxRack, ReverbSlotAddsATail) {
  FxParams p;
  p.reverbOn = 1;
  p.reverbMix = 50.0f;
  FxRack rack(kRate);
  std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
  l[0] = r[0] = 1.0f;
  rack.process(l, r, p);
  double tail = 0.0;
  for (std::size_t i = 4800; i < l.size(); ++i) tail += double(l[i]) * l[i];
  EXPECT_GT(tail, 1e-6);
  FxParams off = p;
  off.reverbOn = 0;
  FxRack dry(kRate);
  std::vector<float> l2(4800, 0.0f), r2(4800, 0.0f);
  l2[0] = r2[0] = 1.0f;
  dry.process(l2, r2, off);
  EXPECT_EQ(l2[0], 1.0f);
  for (std::size_t i = 1; i < l2.size(); ++i) ASSERT_EQ(l2[i], 0.0f);
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

TEST(FxRack, EveryModulationAndDelaySlotActs) {
  const auto in = noise(24000, 33, 0.4f);  // long enough for the delays' first repeats
  struct Case {
    const char* name;
    std::uint8_t FxParams::*on;
  } cases[] = {{"chorus", &FxParams::chorusOn},   {"flanger", &FxParams::flangerOn},
               {"phaser", &FxParams::phaserOn},   {"rotary", &FxParams::rotaryOn},
               {"tremolo", &FxParams::tremoloOn}, {"vibrato", &FxParams::vibratoOn},
               {"wah", &FxParams::wahOn},         {"echo", &FxParams::delayOn},
               {"bbd", &FxParams::bbdOn}};
  for (const auto& c : cases) {
    FxParams p;
    p.*c.on = 1;
    FxRack rack(kRate);
    auto l = in, r = in;
    rack.process(l, r, p);
    EXPECT_NE(l, in) << c.name;
    for (float v : l) ASSERT_TRUE(std::isfinite(v)) << c.name;
  }
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

double energy(const std::vector<float>& v) {
  double e = 0.0;
  for (float x : v) e += double(x) * x;
  return e;
}

TEST(FxRack, DrumBoxPlaysItsPatternIntoItsSlot) {
  FxParams p;
  p.drumboxEnabled = 1;
  p.drumTempo = 120.0f;
  FxRack rack(kRate);
  rack.drum_sequencer().set_transport(true);
  std::vector<float> l(94 * 512, 0.0f), r(94 * 512, 0.0f);
  test::AllocationScope scope;
  for (std::size_t off = 0; off < l.size(); off += 512) {
    rack.process(std::span<float>(l).subspan(off, 512), std::span<float>(r).subspan(off, 512), p);
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_GT(energy(l), 1.0);

  FxParams off = p;
  off.drumboxEnabled = 0;  // as the master rack runs it
  FxRack master(kRate);
  master.drum_sequencer().set_transport(true);
  std::vector<float> l2(48000, 0.0f), r2(48000, 0.0f);
  master.process(l2, r2, off);
  EXPECT_EQ(energy(l2), 0.0);

  FxRack hit_rack(kRate);
  hit_rack.drum_hit(0, 1.0f);  // a bass drum from a key
  std::vector<float> l3(4800, 0.0f), r3(4800, 0.0f);
  hit_rack.process(l3, r3, off);
  EXPECT_GT(energy(l3), 0.01);
  EXPECT_TRUE(hit_rack.drum_sequencer().status().hits & 1u);
}

// Switched off, the box stops rendering once a whole block of it is silent; a tail that still
// rings plays out first, and a strike or the switch wakes it.
TEST(FxRack, SwitchedOffDrumBoxRestsOnceSilentAndWakes) {
  FxParams on;
  on.drumboxEnabled = 1;
  on.drumTempo = 120.0f;
  FxParams off = on;
  off.drumboxEnabled = 0;
  FxRack rack(kRate);
  rack.drum_sequencer().set_transport(true);
  const auto run = [&rack](const FxParams& p, std::size_t blocks) {
    std::vector<float> l(blocks * 128, 0.0f), r(blocks * 128, 0.0f);
    for (std::size_t b = 0; b < blocks; ++b) {
      rack.process(std::span<float>(l).subspan(b * 128, 128), std::span<float>(r).subspan(b * 128, 128), p);
    }
    return energy(l) + energy(r);
  };
  EXPECT_GT(run(on, 200), 1.0);
  // The pattern's last strikes ring on after the switch, then the box falls silent.
  std::vector<float> tail(128, 0.0f), tail_r(128, 0.0f);
  rack.process(tail, tail_r, off);
  EXPECT_GT(energy(tail), 0.0);
  run(off, 3000);
  EXPECT_EQ(run(off, 100), 0.0);
  // A strike while off sounds at once and rings across blocks.
  rack.drum_hit(0, 1.0f);
  std::vector<float> l(128, 0.0f), r(128, 0.0f);
  rack.process(l, r, off);
  EXPECT_GT(energy(l), 0.0);
  EXPECT_GT(run(off, 20), 0.01);
  run(off, 3000);
  EXPECT_EQ(run(off, 100), 0.0);
  // Switched on again, the transport starts the pattern afresh.
  rack.drum_sequencer().set_transport(true);
  EXPECT_GT(run(on, 200), 1.0);
}

}  // namespace
}  // namespace moravox
