/*
 * Checks how a note start turns an oscillator template into the playing state of a voice's slot.
 * The first two tests route six-operator states by algorithm index and compare the links with
 * hand-written tables of carriers and feedback operators. The others pass templates through
 * start_osc_source and inspect the slot for the kind chosen, the values limited to their ranges
 * and the handles kept or dropped. Several of them reuse one slot for successive starts, so that
 * leftovers of an earlier source would show. The last test requires that the starts, and some
 * rendering after them, allocate no memory.
 */
#include "oscillators/osc_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;

// The carriers of algorithms 1..32 (operators 1..6), transcribed apart from the link table
// so that the two are checked against each other.
const std::vector<std::vector<int>> kCarriers = {
    {1, 3}, {1, 3}, {1, 4}, {1, 4}, {1, 3, 5}, {1, 3, 5}, {1, 3}, {1, 3}, {1, 3}, {1, 4}, {1, 4},
    {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1}, {1}, {1}, {1, 4, 5}, {1, 2, 4}, {1, 2, 4, 5},
    {1, 3, 4, 5}, {1, 2, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 4}, {1, 2, 4},
    {1, 3, 6}, {1, 2, 3, 5}, {1, 2, 3, 6}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}};
// One operator number per algorithm, counted from 1, while the state counts from 0: kFeedback[4]
// is 6, which matches feedback_operator 5 for algorithm 5.
const std::vector<int> kFeedback = {6, 2, 6, 4, 6, 5, 6, 4, 2, 3, 6, 2, 6, 6, 2, 6,
                                    2, 3, 6, 3, 3, 6, 6, 6, 6, 6, 3, 5, 6, 5, 6, 6};

SixOpSourceState routed(std::uint32_t index) {
  SixOpSourceState s;
  set_six_op_routing(s, index);
  return s;
}

// Gives the carriers as operator numbers from 1 in ascending order, so the result compares
// directly with a row of kCarriers.
std::vector<int> carriers_of(const SixOpSourceState& s) {
  std::vector<int> c;
  for (int i = 0; i < 6; ++i) {
    if (s.operators[static_cast<std::size_t>(i)].carrier) c.push_back(i + 1);
  }
  return c;
}

// Takes an operator number from 1 and returns its modulators numbered the same way. Only the first
// modulator_count entries are read, and their stored order is kept, so comparisons against the
// result also check link order.
std::vector<int> modulators_of(const SixOpSourceState& s, int op) {
  const SixOpOperator& o = s.operators[static_cast<std::size_t>(op - 1)];
  std::vector<int> m;
  for (std::size_t i = 0; i < o.modulator_count; ++i) m.push_back(o.modulators[i] + 1);
  return m;
}

TEST(SixOpAlgorithms, CarriersAndFeedbackMatchTheTable) {
  for (std::uint32_t i = 0; i < kSixOpAlgorithmCount; ++i) {
    const SixOpSourceState s = routed(i);
    EXPECT_EQ(carriers_of(s), kCarriers[i]) << "algorithm " << i + 1;
    EXPECT_EQ(s.feedback_operator + 1, kFeedback[i]) << "algorithm " << i + 1;
    // Every link points from a modulator to another operator, once.
    int links = 0;
    // Feedback is held apart from the links, so an operator must not appear among its own
    // modulators. In these algorithms an operator that modulates another is also never a carrier.
    for (int op = 1; op <= 6; ++op) {
      for (int m : modulators_of(s, op)) {
        EXPECT_NE(m, op);
        EXPECT_FALSE(s.operators[static_cast<std::size_t>(m - 1)].carrier);
        ++links;
      }
    }
    // The total ties the per-operator lists to the link table: a link lost in routing would make
    // it too small. Algorithm 16 gives five, three into operator 1 plus 4->3 and 6->5.
    EXPECT_EQ(links, six_op_algorithm(i).link_count);
  }
}

TEST(SixOpAlgorithms, EdgeIndices) {
  // Index 31: six carriers and no modulation.
  SixOpSourceState last = routed(31);
  EXPECT_EQ(carriers_of(last), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  for (int op = 1; op <= 6; ++op) EXPECT_TRUE(modulators_of(last, op).empty());
  // Index 15 (algorithm 16): one carrier fed by three chains 2, 4->3 and 6->5, in list order.
  SixOpSourceState sixteen = routed(15);
  EXPECT_EQ(carriers_of(sixteen), (std::vector<int>{1}));
  EXPECT_EQ(modulators_of(sixteen, 1), (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(modulators_of(sixteen, 3), (std::vector<int>{4}));
  EXPECT_EQ(modulators_of(sixteen, 5), (std::vector<int>{6}));
  EXPECT_TRUE(modulators_of(sixteen, 2).empty());
  // Index 0 is algorithm 1; indices beyond the table are the last algorithm.
  EXPECT_EQ(carriers_of(routed(0)), (std::vector<int>{1, 3}));
  EXPECT_EQ(modulators_of(routed(0), 3), (std::vector<int>{4}));
  EXPECT_EQ(carriers_of(routed(32)), carriers_of(last));
  EXPECT_EQ(carriers_of(routed(std::numeric_limits<std::uint32_t>::max())), carriers_of(last));
  // Routing again after another algorithm leaves no stale links.
  SixOpSourceState s = routed(15);
  // The state still holds the links into operators 1, 3 and 5 from algorithm 16, and algorithm 32
  // has none, so each operator's count must return to zero.
  set_six_op_routing(s, 31);
  for (int op = 1; op <= 6; ++op) EXPECT_TRUE(modulators_of(s, op).empty());
}

// Builds a template with values deliberately out of range: feedback 1.7, sustain 1.5 and release
// -1. The operators differ in ratio (1 to 6) and detune (0 to 60 cents), so a mix-up between them
// is noticed.
OscSourceTemplate six_op_template() {
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(OscSource::SixOp);
  t.six_op.algorithm = 4;
  t.six_op.feedback = 1.7f;
  for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) {
    t.six_op.operators[i] = {1.0f + static_cast<float>(i), 12.0f * static_cast<float>(i), 0.5f, 0.0f, 0.3f, 1.5f, -1.0f};
  }
  return t;
}

TEST(StartOscSource, SixOperatorSetUp) {
  OscSourceState slot;
  OscSourceTemplate t = six_op_template();
  // Operators 3 and 4 get their own bad values, so the loop below covers NaN as well as zero for
  // attack, and both ends of the sustain range: 1.5 becomes 1 and -0.5 becomes 0.
  t.six_op.operators[2].attack = std::numeric_limits<float>::quiet_NaN();
  t.six_op.operators[3].sustain = -0.5f;
  start_osc_source(slot, t, {}, nullptr, 440.0f, kRate);
  // This has to stop the test on failure, because a start can fall back to Wave and the next line
  // dereferences the six-operator state.
  ASSERT_EQ(slot.kind, OscSource::SixOp);
  const SixOpSourceState& s = *slot.six_op;
  EXPECT_EQ(s.feedback, 1.0f);
  EXPECT_EQ(s.feedback_operator, 5);
  EXPECT_EQ(s.sample_rate, kRate);
  EXPECT_EQ(carriers_of(s), (std::vector<int>{1, 3, 5}));
  for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) {
    const SixOpOperator& op = s.operators[i];
    EXPECT_EQ(op.ratio, 1.0f + static_cast<float>(i));
    // Detune is in cents, 1200 to the octave: the last operator has 60 cents, a factor of 2^0.05,
    // about 1.035.
    EXPECT_NEAR(op.detune_factor, std::exp2(12.0f * static_cast<float>(i) / 1200.0f), 1e-6f);
    EXPECT_EQ(op.level, 0.5f);
    // NaN compares unequal even to itself, so the operator given a NaN attack is left out of this
    // equality check.
    if (i != 2) {
      EXPECT_EQ(op.attack, 0.0f);  // the template's values are kept
    }
    EXPECT_EQ(op.envelope.attack, 0.0001f);           // attack 0 (or NaN) -> 0.0001 s
    EXPECT_EQ(op.envelope.decay, 0.3f);
    EXPECT_EQ(op.envelope.sustain, i == 3 ? 0.0f : 1.0f);
    EXPECT_EQ(op.envelope.release, 0.0001f);
    EXPECT_EQ(op.phase, 0.0f);
  }
  t.six_op.feedback = -2.0f;
  start_osc_source(slot, t, {}, nullptr, 440.0f, kRate);
  EXPECT_EQ(slot.six_op->feedback, 0.0f);
}

TEST(StartOscSource, SuperSetUp) {
  auto tables = std::make_shared<const SharedMipTables>();
  auto wavetable = std::make_shared<const WavetableMips>();
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(OscSource::Super);
  // Both settings lie outside 0..1 and are expected back as 1 and 0.
  t.super_settings = {1.5f, -0.2f};
  struct Case {
    float frequency;
    float coefficient_hz;
  };
  // The filter frequency follows the note but is held between 20 Hz and 0.45 of the sample rate: 5
  // Hz is raised to 20, 440 passes unchanged, and 30000 is lowered to 21600. The coefficients come
  // to about 0.997, 0.946 and 0.261.
  for (const Case& c : {Case{5.0f, 20.0f}, Case{440.0f, 440.0f}, Case{30000.0f, 0.45f * kRate}}) {
    OscSourceState slot;
    start_osc_source(slot, t, {wavetable, 2}, tables, c.frequency, kRate);
    ASSERT_EQ(slot.kind, OscSource::Super);
    EXPECT_FLOAT_EQ(slot.super_source.hp_coefficient,
                    1.0f / (1.0f + static_cast<float>(kTwoPi) * c.coefficient_hz / kRate));
    EXPECT_EQ(slot.super_source.detune, 1.0f);
    EXPECT_EQ(slot.super_source.mix, 0.0f);
    EXPECT_EQ(slot.super_source.tables, tables);
    EXPECT_EQ(slot.super_source.wavetable, wavetable);
    EXPECT_EQ(slot.super_source.wave, 2);
    EXPECT_EQ(slot.super_source.tuned_frequency, 0.0f);
  }
}

TEST(StartOscSource, PluckSetUp) {
  OscSourceState slot(kPluckMaxSampleRate);
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(OscSource::Pluck);
  t.pluck.sub = true;
  start_osc_source(slot, t, {}, nullptr, 440.0f, kRate);
  ASSERT_EQ(slot.kind, OscSource::Pluck);
  // One period of 440 Hz at 48000 Hz is 109.09 samples, giving a delay of 109. The sub string
  // sounds an octave lower, so its delay is 218.
  EXPECT_EQ(slot.pluck->delay_length(), 109u);
  EXPECT_EQ(slot.pluck->line_length(), 2404u);
  ASSERT_TRUE(slot.pluck->has_sub());
  EXPECT_EQ(slot.pluck->sub()->delay_length(), 218u);
  float peak = 0.0f;
  // Taking the peak over 2000 samples, about 18 periods, shows that the start really excited the
  // string and did not just set its lengths.
  for (int i = 0; i < 2000; ++i) peak = std::max(peak, std::fabs(render_pluck_source(*slot.pluck, 440.0f, true)));
  EXPECT_GT(peak, 0.1f);
  // The delay length at note start is clamped to 8 .. line length - 2.
  start_osc_source(slot, t, {}, nullptr, 20000.0f, kRate);
  EXPECT_EQ(slot.pluck->delay_length(), 8u);
  start_osc_source(slot, t, {}, nullptr, 0.0f, kRate);
  EXPECT_EQ(slot.pluck->delay_length(), 2402u);

  // A slot made without the string (every oscillator but the pluck one) plays its plain
  // wave, as one without the six-operator state does.
  for (OscSource kind : {OscSource::Pluck, OscSource::SixOp}) {
    OscSourceState bare;
    bare.pluck.drop();
    bare.six_op.drop();
    t.kind = static_cast<std::uint8_t>(kind);
    start_osc_source(bare, t, {}, nullptr, 440.0f, kRate);
    EXPECT_EQ(bare.kind, OscSource::Wave) << static_cast<int>(kind);
  }
}

TEST(StartOscSource, SampleZoneAndFallbackKinds) {
  auto preset = std::make_shared<SoundFontPreset>();
  SoundFontZone z;
  z.sample_end = 100;
  preset->zones.push_back(z);
  preset->shared_samples = {make_sample_data(std::vector<std::int16_t>(100, 1000))};
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(OscSource::SampleZone);
  t.preset = preset;
  OscSourceState slot;
  // The rate of 500 is below the lowest one the zones accept, so 1000 is expected back.
  start_osc_source(slot, t, {}, nullptr, 440.0f, 500.0f);
  ASSERT_EQ(slot.kind, OscSource::SampleZone);
  EXPECT_EQ(slot.zones.preset(), preset);
  EXPECT_EQ(slot.zones.sample_rate(), 1000.0f);
  EXPECT_EQ(slot.zones.note(), 60.0f);
  EXPECT_EQ(slot.zones.velocity(), 0.8f);
  EXPECT_FALSE(slot.zones.released());
  // Starting the source only prepares the zones; none sounds until zones.start is called with the
  // note and velocity.
  EXPECT_EQ(slot.zones.active_count(), 0u);
  slot.zones.start(60.0f, 0.8f);  // what voice start does next
  EXPECT_TRUE(slot.zones.playing());

  // Unknown kinds are plain waves; a new kind drops the handles of the old one.
  for (std::uint8_t code : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{255}}) {
    OscSourceTemplate w;
    w.kind = code;
    start_osc_source(slot, w, {}, nullptr, 440.0f, kRate);
    EXPECT_EQ(slot.kind, OscSource::Wave);
    EXPECT_EQ(slot.zones.preset(), nullptr);
  }
  // A third owner here would mean the slot still held the preset after its change to a plain wave.
  EXPECT_EQ(preset.use_count(), 2);  // the test's handle and the template's
}

TEST(StartOscSource, NoteStartAllocatesNothing) {
  auto tables = std::make_shared<const SharedMipTables>();
  auto preset = std::make_shared<SoundFontPreset>();
  preset->zones.resize(3);
  for (auto& z : preset->zones) z.sample_end = 64;
  preset->shared_samples = {make_sample_data(std::vector<std::int16_t>(64, 500))};
  std::vector<OscSourceTemplate> templates(5);
  // Covers kinds 0 to 4. Entry 3 is then replaced whole by six_op_template, which sets its own
  // kind.
  for (std::uint8_t k = 0; k < 5; ++k) templates[k].kind = k;
  templates[2].pluck.exciter = PluckExciter::Piano;
  templates[2].pluck.sub = true;
  templates[3] = six_op_template();
  templates[4].preset = preset;
  // The slot, templates, tables and samples are all built before the scope opens, so their own
  // allocations are not counted. The starts at both rates must manage with the storage the slot
  // already has.
  OscSourceState slot(kPluckMaxSampleRate);
  test::AllocationScope scope;
  // The higher rate comes second, so the string needs a delay over four times longer than in the
  // first pass, and still may not allocate. Each pass also moves the slot through the kinds in
  // turn, covering the release of old handles.
  for (float rate : {44100.0f, 192000.0f}) {
    for (const OscSourceTemplate& t : templates) {
      start_osc_source(slot, t, {}, tables, 110.0f, rate);
      if (slot.kind == OscSource::SampleZone) {
        slot.zones.start(60.0f, 0.8f);
        for (int i = 0; i < 100; ++i) slot.zones.render(261.0f);
      }
      if (slot.kind == OscSource::Pluck) {
        for (int i = 0; i < 100; ++i) render_pluck_source(*slot.pluck, 110.0f, true);
      }
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
