/*
 * Checks two edits to a whole patch: repairing an FM setup that lacks a carrier or a modulator,
 * and adding a modulation wheel route. fix_fm_algorithm looks at which audible oscillators are
 * carriers in the chosen layout, then keeps the patch, moves it to another layout or switches FM
 * off. Those cases build their input with fm_patch and rest on three layouts of the built-in
 * table, which the first test pins down. add_modwheel_route appends to the mod list and, for
 * vibrato, also sets up LFO 3.
 */
#include "params/patch_repair.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "oscillators/fm.hpp"

namespace moravox {
namespace {

// Layouts of the built-in table that the cases rely on (oscillator 1 is a carrier in every
// one of them): 0 makes all eight carriers, 2 makes oscillator 3 the only modulator of the
// first three, 14 leaves oscillator 1 the only carrier.
constexpr std::uint8_t kAllCarriers = 0;
constexpr std::uint8_t kOsc3Modulates = 2;
constexpr std::uint8_t kOnlyOsc1Carries = 14;

// If the table changed, the later cases would test something else, so the assumption is checked by
// itself. Index 0 is oscillator 1.
TEST(PatchRepairLayouts, TheTableHoldsWhatTheCasesAssume) {
  EXPECT_EQ(build_fm_layout(kAllCarriers).carriers, (FmLayout::Row{1, 1, 1, 1, 1, 1, 1, 1}));
  const FmLayout osc3 = build_fm_layout(kOsc3Modulates);
  EXPECT_TRUE(osc3.carriers[0] && osc3.carriers[1] && !osc3.carriers[2]);
  const FmLayout only1 = build_fm_layout(kOnlyOsc1Carries);
  EXPECT_TRUE(only1.carriers[0] && !only1.carriers[1] && !only1.carriers[2]);
}

// FM on with index 2, oscillators 1..3 at the given levels (0 means off).
SynthParams fm_patch(std::uint8_t layout, float level1, float level2, float level3) {
  SynthParams p = init_patch();
  p.fmOn = true;
  p.modIndex = 2.0f;
  p.algorithm = layout;
  const float levels[3] = {level1, level2, level3};
  // The patch must hold at least three oscillators; any others keep their init_patch settings.
  for (int i = 0; i < 3; ++i) {
    p.oscs[i].on = levels[i] != 0.0f;
    p.oscs[i].level = levels[i];
  }
  return p;
}

// Switching off also resets the layout and the index, so all three fields are checked together.
void expect_fm_off(const SynthParams& p) {
  EXPECT_FALSE(p.fmOn);
  EXPECT_EQ(p.algorithm, 0);
  EXPECT_EQ(p.modIndex, 0.0f);
}

TEST(FixFmAlgorithm, SwitchesOffWhenEveryAudibleOscillatorCarries) {
  SynthParams p = fm_patch(kAllCarriers, 1.0f, 0.5f, 0.0f);
  fix_fm_algorithm(p);
  expect_fm_off(p);
}

TEST(FixFmAlgorithm, MovesToTheFirstLayoutWhereTheHighestModulatorModulates) {
  // Oscillators 2 and 3 heard and both only modulate in layout 14: oscillator 3 is the
  // highest non-carrier, and layout 2 is the first where it modulates while 2 is heard.
  SynthParams p = fm_patch(kOnlyOsc1Carries, 0.0f, 0.8f, 0.6f);
  fix_fm_algorithm(p);
  EXPECT_TRUE(p.fmOn);
  EXPECT_EQ(p.algorithm, kOsc3Modulates);
  // The repair moves the layout and leaves the index alone.
  EXPECT_EQ(p.modIndex, 2.0f);
}

TEST(FixFmAlgorithm, KeepsAPatchWithACarrierAndAModulator) {
  SynthParams p = fm_patch(kOnlyOsc1Carries, 1.0f, 0.5f, 0.0f);
  const SynthParams before = p;
  fix_fm_algorithm(p);
  EXPECT_EQ(p, before);
}

// The oscillators form a good pair of carrier and modulator, so the index alone decides. NaN needs
// its own case because both index == 0 and index <= 0 are false for it.
TEST(FixFmAlgorithm, ZeroOrNonNumericIndexAlwaysSwitchesOff) {
  for (const float index : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SynthParams p = fm_patch(kOnlyOsc1Carries, 1.0f, 0.5f, 0.0f);
    p.modIndex = index;
    fix_fm_algorithm(p);
    expect_fm_off(p);
  }
}

// With a single oscillator heard there is no second one to act as its carrier, so changing the
// layout cannot help.
TEST(FixFmAlgorithm, ALoneAudibleModulatorSwitchesOff) {
  SynthParams p = fm_patch(kOnlyOsc1Carries, 0.0f, 0.0f, 0.7f);
  fix_fm_algorithm(p);
  expect_fm_off(p);
}

TEST(FixFmAlgorithm, LevelOfExactlyOneHundredthIsSilent) {
  SynthParams silent = fm_patch(kOnlyOsc1Carries, 1.0f, kAudibleOscLevel, 0.0f);
  fix_fm_algorithm(silent);
  expect_fm_off(silent);

  // Just above the limit, oscillator 2 counts as a modulator and the layout is kept.
  SynthParams heard = fm_patch(kOnlyOsc1Carries, 1.0f, 0.011f, 0.0f);
  fix_fm_algorithm(heard);
  EXPECT_TRUE(heard.fmOn);
  EXPECT_EQ(heard.algorithm, kOnlyOsc1Carries);
}

TEST(FixFmAlgorithm, FmOffChangesNothing) {
  SynthParams p = fm_patch(kAllCarriers, 1.0f, 1.0f, 1.0f);
  p.fmOn = false;
  p.algorithm = 69;
  // With FM on, an index of 0 alone would have reset the layout to 0.
  p.modIndex = 0.0f;
  const SynthParams before = p;
  fix_fm_algorithm(p);
  EXPECT_EQ(p, before);
}

TEST(FixFmAlgorithm, ShortOscillatorListsAreReadOnlyAsFarAsTheyGo) {
  SynthParams p = fm_patch(kOnlyOsc1Carries, 1.0f, 0.5f, 0.0f);
  // Drops oscillator 2, the modulator, leaving only the carrier.
  p.oscs.resize(1);
  fix_fm_algorithm(p);
  expect_fm_off(p);  // one audible oscillator
  p = fm_patch(kOnlyOsc1Carries, 1.0f, 0.5f, 0.0f);
  p.oscs.clear();
  fix_fm_algorithm(p);
  expect_fm_off(p);
}

TEST(ModwheelRoute, PlainRouteGoesToTheGivenDestination) {
  SynthParams p = init_patch();
  const std::size_t before = p.mods.size();
  add_modwheel_route(p, false, "cutoff");
  ASSERT_EQ(p.mods.size(), before + 1);
  // The amount of 40 is set by the call, not by the caller.
  EXPECT_EQ(p.mods.back(), (ModDto{"modwheel", "cutoff", 40.0f}));
  EXPECT_EQ(new_mod_dto("env2", "pitch", -3.5f), (ModDto{"env2", "pitch", -3.5f}));
}

TEST(ModwheelRoute, VibratoSetsUpLfo3AndIgnoresTheDestination) {
  SynthParams p = init_patch();
  // Wave, destination and level start out different from what vibrato sets, so their checks cannot
  // pass by chance.
  p.lfos[2].wave = "Square";
  p.lfos[2].dest = "pitch";
  p.lfos[2].amount = 12.0f;
  p.lfos[2].level = 0.3f;
  add_modwheel_route(p, true, "cutoff");
  const LfoDto& lfo = p.lfos[2];
  EXPECT_EQ(lfo.rate, 5.0f);
  EXPECT_EQ(lfo.wave, "Sine");
  EXPECT_EQ(lfo.dest, "off");
  EXPECT_EQ(lfo.level, 1.0f);
  EXPECT_EQ(lfo.amount, 12.0f);  // the other settings stay
  EXPECT_EQ(p.vca.lfo3Amount, 8.0f);
  EXPECT_EQ(p.mods.back(), (ModDto{"modwheel", "vcaLfo3", 40.0f}));
}

TEST(ModwheelRoute, VibratoOnAPatchWithFewLfosPadsInsteadOfOverrunning) {
  SynthParams p = init_patch();
  // LFO 3 is index 2, so a list of one has to grow to three before it is written, with a default
  // LFO filling index 1.
  p.lfos.resize(1);
  p.mods.assign(40, ModDto{"env1", "pitch", 1.0f});  // appended whatever the length
  add_modwheel_route(p, true, "");
  ASSERT_EQ(p.lfos.size(), 3u);
  EXPECT_EQ(p.lfos[1], default_lfo());
  EXPECT_EQ(p.lfos[2].rate, 5.0f);
  EXPECT_EQ(p.mods.size(), 41u);
}

}  // namespace
}  // namespace moravox
