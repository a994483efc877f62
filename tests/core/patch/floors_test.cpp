/*
 * Checks that `floor_patch_params` lifts effect and particle settings of a patch that are too low
 * to a least value, in place, and leaves the rest alone. A floor applies only while the switch of
 * its effect or layer is on, and values at or above it stay exactly as they are. The tests start
 * from `init_patch()`, change a few fields, run the function and compare one field or the whole
 * patch. The reverb's mix floor isn't fixed but depends on its type and decay time.
 */
#include "patch/floors.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "patch/synth_params.hpp"

namespace moravox {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Floors, SwitchedOffEffectsAndLayerStayAsTheyAre) {
  SynthParams p = init_patch();
  p.particle.on = false;
  // No switch of a floored effect is set here, so the test relies on the initial patch having them
  // off. With a switch on, its zero mix would be lifted.
  FxDto& fx = p.fx;
  fx.chorusDepth = fx.chorusMix = fx.flangerMix = fx.phaserMix = fx.tremoloMix = fx.vibratoMix = 0.0f;
  fx.rotaryMix = fx.wahMix = fx.lofiMix = fx.distMix = fx.delayMix = fx.delayFeedback = fx.reverbMix = 0.0f;
  fx.eqMix = fx.bbdMix = fx.ampMix = 0.0f;
  fx.phaserDepth = kNaN;
  fx.eqOn = fx.bbdOn = fx.ampOn = fx.drumboxEnabled = true;  // never floored
  fx.drumboxVolume = 0.0f;
  SynthParams before = p;
  floor_patch_params(p);
  EXPECT_TRUE(p.fx.phaserDepth != p.fx.phaserDepth);  // still NaN: the phaser is off
  // NaN is unequal to itself, so the whole-patch comparison would fail even with nothing changed;
  // both sides get 0 once the NaN has been checked.
  p.fx.phaserDepth = before.fx.phaserDepth = 0.0f;
  EXPECT_EQ(p, before);
}

TEST(Floors, FixedFloorsOnlyRaise) {
  // One row for each floored field. `on` and `field` are member pointers, so one loop serves all
  // rows.
  struct Case {
    const char* name;
    bool FxDto::*on;
    float FxDto::*field;
    float floor;
  };
  const Case cases[] = {
      {"chorusDepth", &FxDto::chorusOn, &FxDto::chorusDepth, 40.0f},
      {"chorusMix", &FxDto::chorusOn, &FxDto::chorusMix, 40.0f},
      {"flangerDepth", &FxDto::flangerOn, &FxDto::flangerDepth, 50.0f},
      {"flangerMix", &FxDto::flangerOn, &FxDto::flangerMix, 40.0f},
      {"phaserDepth", &FxDto::phaserOn, &FxDto::phaserDepth, 64.0f},
      {"phaserMix", &FxDto::phaserOn, &FxDto::phaserMix, 40.0f},
      {"tremoloDepth", &FxDto::tremoloOn, &FxDto::tremoloDepth, 64.0f},
      {"tremoloMix", &FxDto::tremoloOn, &FxDto::tremoloMix, 80.0f},
      {"vibratoDepth", &FxDto::vibratoOn, &FxDto::vibratoDepth, 24.0f},
      {"vibratoMix", &FxDto::vibratoOn, &FxDto::vibratoMix, 80.0f},
      {"rotaryMix", &FxDto::rotaryOn, &FxDto::rotaryMix, 50.0f},
      {"wahMix", &FxDto::wahOn, &FxDto::wahMix, 70.0f},
      {"lofiMix", &FxDto::lofiOn, &FxDto::lofiMix, 30.0f},
      {"distMix", &FxDto::distOn, &FxDto::distMix, 30.0f},
      {"delayFeedback", &FxDto::delayOn, &FxDto::delayFeedback, 20.0f},
      {"delayMix", &FxDto::delayOn, &FxDto::delayMix, 24.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each start must end exactly on the floor, so a chorusDepth of 39.5 becomes 40. NaN has to be
    // lifted as well, although `NaN < floor` is false.
    for (float start : {0.0f, c.floor - 0.5f, -1e30f, kNaN, -std::numeric_limits<float>::infinity()}) {
      SynthParams p = init_patch();
      p.fx.*c.on = true;
      p.fx.*c.field = start;
      floor_patch_params(p);
      EXPECT_EQ(p.fx.*c.field, c.floor) << start;
    }
    // The floor itself counts as high enough, and nothing is capped: 1000 comes back unchanged.
    for (float start : {c.floor, c.floor + 0.25f, 1000.0f}) {
      SynthParams p = init_patch();
      p.fx.*c.on = true;
      p.fx.*c.field = start;
      floor_patch_params(p);
      EXPECT_EQ(p.fx.*c.field, start);
    }
  }

  // Only the named fields of a switched-on effect move.
  SynthParams p = init_patch();
  p.fx.chorusOn = true;
  p.fx.chorusDepth = 10.0f;
  p.fx.chorusMix = 60.0f;
  p.fx.chorusOffset = 1.0f;
  p.fx.chorusFeedback = 2.0f;
  p.fx.delayOn = true;
  p.fx.delayFeedback = 5.0f;
  p.fx.delayMix = 50.0f;
  // Copied before the call, then given only the expected changes: depth 10 rises to 40 and delay
  // feedback 5 to 20, while the low chorus offset and chorus feedback have no floor.
  SynthParams expected = p;
  expected.fx.chorusDepth = 40.0f;
  expected.fx.delayFeedback = 20.0f;
  expected.particle.mix = 0.35f;  // the initial patch's layer is on
  floor_patch_params(p);
  EXPECT_EQ(p, expected);
}

TEST(Floors, ParticleLayerMix) {
  SynthParams p = init_patch();
  ASSERT_TRUE(p.particle.on);
  p.particle.mix = 0.0f;
  floor_patch_params(p);
  EXPECT_EQ(p.particle.mix, 0.35f);
  p.particle.mix = 0.9f;
  floor_patch_params(p);
  EXPECT_EQ(p.particle.mix, 0.9f);
  p.particle.on = false;
  p.particle.mix = 0.0f;
  floor_patch_params(p);
  EXPECT_EQ(p.particle.mix, 0.0f);
}

// The mix floor that a reverb with mix 0 is raised to.
float reverb_floor(const std::string& type, float time) {
  SynthParams p = init_patch();
  p.fx.reverbOn = true;
  p.fx.reverbType = type;
  p.fx.reverbTime = time;
  p.fx.reverbMix = 0.0f;
  floor_patch_params(p);
  return p.fx.reverbMix;
}

TEST(Floors, ReverbFloorByKindAndDecayTime) {
  // Expected floors at decay times 1, 2, 3 and 4; they fall as the decay gets longer. `Hall` and
  // the empty type get the figures of `room`, so case counts and an unknown type isn't an error.
  struct Row {
    const char* type;
    float at1, at2, at3, at4;
  };
  // Percent to two decimals; "room" and "shimmer" reach the 80 and 12 limits.
  const Row rows[] = {
      {"plate", 54.95f, 29.85f, 21.32f, 16.79f},  {"moorer", 53.70f, 31.99f, 22.84f, 17.99f},
      {"chamber", 69.98f, 30.90f, 20.36f, 15.14f}, {"shimmer", 30.20f, 17.18f, 12.27f, 12.0f},
      {"hall", 50.12f, 28.18f, 19.46f, 14.96f},   {"room", 80.0f, 35.89f, 23.32f, 17.18f},
      {"Hall", 80.0f, 35.89f, 23.32f, 17.18f},    {"", 80.0f, 35.89f, 23.32f, 17.18f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_NEAR(reverb_floor(r.type, 1.0f), r.at1, 0.01f);
    EXPECT_NEAR(reverb_floor(r.type, 2.0f), r.at2, 0.01f);
    EXPECT_NEAR(reverb_floor(r.type, 3.0f), r.at3, 0.01f);
    EXPECT_NEAR(reverb_floor(r.type, 4.0f), r.at4, 0.01f);
    // The decay time is held to 1..4.
    EXPECT_EQ(reverb_floor(r.type, 0.5f), reverb_floor(r.type, 1.0f));
    EXPECT_EQ(reverb_floor(r.type, -3.0f), reverb_floor(r.type, 1.0f));
    EXPECT_EQ(reverb_floor(r.type, 10.0f), reverb_floor(r.type, 4.0f));
    EXPECT_EQ(reverb_floor(r.type, std::numeric_limits<float>::infinity()), reverb_floor(r.type, 4.0f));
  }
}

TEST(Floors, ReverbMixIsRaisedNeverLowered) {
  // One patch runs through the steps in order. Hall at time 2 has a floor of 28.18, so 25 rises to
  // it and 40 stays.
  SynthParams p = init_patch();
  p.fx.reverbOn = true;
  p.fx.reverbType = "hall";
  p.fx.reverbTime = 2.0f;
  p.fx.reverbMix = 25.0f;
  floor_patch_params(p);
  EXPECT_NEAR(p.fx.reverbMix, 28.18f, 0.01f);
  p.fx.reverbMix = 40.0f;
  floor_patch_params(p);
  EXPECT_EQ(p.fx.reverbMix, 40.0f);
  p.fx.reverbMix = kNaN;
  floor_patch_params(p);
  EXPECT_NEAR(p.fx.reverbMix, 28.18f, 0.01f);
  // A time that is not a number gives no floor: the mix keeps its value, even NaN.
  p.fx.reverbTime = kNaN;
  // 3 is below even the lowest floor in the table, 12, so a floor applied by mistake would show.
  p.fx.reverbMix = 3.0f;
  floor_patch_params(p);
  EXPECT_EQ(p.fx.reverbMix, 3.0f);
  p.fx.reverbMix = kNaN;
  floor_patch_params(p);
  EXPECT_TRUE(p.fx.reverbMix != p.fx.reverbMix);
  // Switched off: untouched.
  p.fx.reverbOn = false;
  // The time goes back to a number, since a NaN time alone would keep the mix at 1 and hide a
  // missing check of the switch.
  p.fx.reverbTime = 2.0f;
  p.fx.reverbMix = 1.0f;
  floor_patch_params(p);
  EXPECT_EQ(p.fx.reverbMix, 1.0f);
}

}  // namespace
}  // namespace moravox
