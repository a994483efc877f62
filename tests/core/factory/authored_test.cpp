// A factory recipe expanded into a patch: levels and the oscillator bus, FM modulators,
// wavetable names, filters, loudness, voices, the tremolo choice, effects, the sequencer
// patterns and the amplifier words; then one plain recipe played through the render check.
#include "factory/authored.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "factory/recipe_slots.hpp"
#include "recipe_render.hpp"

namespace moravox {
namespace {

// The common starting point: a valid recipe with no oscillators, noise, effects or analog model
// set here. Each test changes only the fields it is about, so a changed result can be traced to
// them.
Recipe base_recipe() {
  Recipe r;
  r.dfilter_kind = "lpStn12";
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.reverb_type = "hall";
  r.reverb_time = 2.0f;
  r.reverb_mix = 20.0f;
  r.delay_taps = 1.0f;
  r.arp_mode = "up";
  r.arp_division = 9;
  r.amp_attack = 0.01f;
  r.amp_decay = 0.5f;
  r.amp_sustain = 0.7f;
  r.amp_release = 0.4f;
  r.cutoff = 90.0f;
  r.reso = 10.0f;
  r.afilter_cutoff = 100.0f;
  r.base_level = 64.0f;
  r.velocity_amount = 40.0f;
  r.voices = 8;
  r.arp_octaves = 1;
  return r;
}

// Compares source and destination only. The amount of a route is not looked at, so tests that care
// about it read p.mods themselves.
bool has_route(const SynthParams& p, std::string_view source, std::string_view dest) {
  return std::any_of(p.mods.begin(), p.mods.end(),
                     [&](const ModDto& m) { return m.source == source && m.dest == dest; });
}

// The tremolo choice is a hash of the recipe; this finds a cutoff that takes it (or not).
Recipe with_tremolo_choice(Recipe r, bool wanted) {
  // Tries cutoffs from 60 up to 309.75 in steps of 0.25, which a float holds exactly, so each try
  // gives the hash different bits. The cutoff of the recipe passed in is overwritten.
  for (int i = 0; i < 1000; ++i) {
    r.cutoff = 60.0f + 0.25f * static_cast<float>(i);
    if (recipe_takes_tremolo(r) == wanted) return r;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so a recipe still has to be
  // returned.
  ADD_FAILURE() << "no cutoff gives the wanted tremolo choice";
  return r;
}

// The expected numbers follow two steps. A slot's level is 0.5 + 0.5 × its level / the loudest
// level, so 0.35 beside 0.7 gives 0.75. The bus is then 128 × min(r, 1.6) / r, where r is the sum
// of the shaped levels over the sum of the plain scaled ones. For three slots r is 2.714 / 1,
// which gives 75.45.
TEST(AuthoredPatch, SlotLevelsAndTheOscillatorBus) {
  struct Case {
    const char* what;
    std::vector<RecipeOsc> slots;
    std::vector<float> levels;  // per patch oscillator; -1 = off
    float oscs_level;
  };
  // A default slot leaves its oscillator off. In the last case seven of these push the first
  // sounding slot to oscillator 8 and the next one past the end.
  const RecipeOsc empty;
  std::vector<Case> cases = {
      {"no slots", {}, {-1, -1, -1, -1, -1, -1, -1, -1}, 128.0f},
      {"all slots empty", std::vector<RecipeOsc>(8, empty), {-1, -1, -1, -1, -1, -1, -1, -1}, 128.0f},
      {"a level-0 slot is on at level 0", {plain_slot("saw", 0, 0, 0.0f)}, {0, -1, -1, -1, -1, -1, -1, -1}, 128.0f},
      {"three sounding slots",
       {plain_slot("saw", 0, 0, 0.7f), plain_slot("saw", 0, 9, 0.65f), plain_slot("triangle", 1, -4, 0.35f)},
       {1.0f, 0.9642857f, 0.75f, -1, -1, -1, -1, -1},
       75.45f},
      {"one slot", {plain_slot("saw", -1, 0, 0.85f)}, {1.0f, -1, -1, -1, -1, -1, -1, -1}, 128.0f},
      {"slots beyond the eighth count in the sums only",
       {empty, empty, empty, empty, empty, empty, empty, plain_slot("sine", 0, 0, 0.5f), plain_slot("saw", 0, 0, 0.5f)},
       {-1, -1, -1, -1, -1, -1, -1, 1.0f},
       102.4f},
  };
  // In the last case two equal slots are counted, so r is 2 and the bus is 128 × 1.6 / 2 = 102.4,
  // although only one oscillator sounds.
  for (const Case& c : cases) {
    Recipe r = base_recipe();
    r.oscs = c.slots;
    const SynthParams p = expand_authored_patch(r);
    ASSERT_EQ(p.oscs.size(), 8u) << c.what;
    for (std::size_t i = 0; i < 8; ++i) {
      // The mark for "off" has to be negative because 0 is a real level: a slot at level 0 must
      // still switch its oscillator on.
      if (c.levels[i] < 0) {
        EXPECT_FALSE(p.oscs[i].on) << c.what << " osc " << i + 1;
        EXPECT_EQ(p.oscs[i].level, 0.0f) << c.what << " osc " << i + 1;
      } else {
        EXPECT_TRUE(p.oscs[i].on) << c.what << " osc " << i + 1;
        EXPECT_NEAR(p.oscs[i].level, c.levels[i], 1e-6f) << c.what << " osc " << i + 1;
      }
      // Only oscillators that are off are checked for a centred pan. Those that are on may be
      // moved by the stereo spread, which has its own test.
      if (c.levels[i] < 0) {
        EXPECT_EQ(p.oscs[i].pan, 0.5f) << c.what;
      }
    }
    EXPECT_NEAR(p.vca.oscsLevel, c.oscs_level, 0.01f) << c.what;
  }
}

// The slots are those of the three-slot case above, so r is 2.714 and is capped at 1.6. Noise 1 is
// scaled by that cap: 0.5 × 1.6 = 0.8.
TEST(AuthoredPatch, NoiseTakesTheCappedBusRatioAndItsOwnDecay) {
  Recipe r = base_recipe();
  r.oscs = {plain_slot("saw", 0, 0, 0.7f), plain_slot("saw", 0, 9, 0.65f), plain_slot("triangle", 1, -4, 0.35f)};
  r.noise1 = RecipeNoise{"pink", 0.5f, 1.4f};
  r.noise2 = RecipeNoise{"white", 0.0005f, 0.3f};
  // A decay of 0 means none of its own, so noise 1 keeps the default envelope. Noise 2 gets a
  // separate envelope that falls to 0 in 0.2 s.
  r.noise_decay = {0.0f, 0.2f};
  const SynthParams p = expand_authored_patch(r);
  ASSERT_EQ(p.noise.size(), 2u);
  EXPECT_TRUE(p.noise[0].on);
  EXPECT_EQ(p.noise[0].kind, "pink");
  EXPECT_FLOAT_EQ(p.noise[0].level, 0.8f);
  // The recipe asks for a pan of 1.4, which is held at the right edge.
  EXPECT_EQ(p.noise[0].pan, 1.0f);
  EXPECT_EQ(p.noise[0].env, default_noise().env);  // follows the amplitude envelope
  EXPECT_FALSE(p.noise[1].on);                      // level 0.0005 is not above 0.001
  // The envelope values are filled in even though this noise is off, so switching it on later in
  // the patch gives the intended decay.
  EXPECT_EQ(p.noise[1].initialLevel, 0.0f);
  EXPECT_EQ(p.noise[1].envLevel, 128.0f);
  EXPECT_EQ(p.noise[1].env.attack, 0.0005f);
  EXPECT_EQ(p.noise[1].env.decay, 0.2f);
  EXPECT_EQ(p.noise[1].env.sustain, 0.0f);
  EXPECT_EQ(p.noise[1].env.release, 0.1f);
}

TEST(AuthoredPatch, AnFmModulatorKeepsItsPlainLevelAndDoesNotCount) {
  // Layout 69 is eight stages of one, from oscillator 8 down to 1: only oscillator 1 is a
  // carrier, so slots 2 and 3 modulate.
  Recipe r = base_recipe();
  r.oscs = {plain_slot("sine", 0, 0, 0.7f), plain_slot("sine", 0, 0, 0.65f), plain_slot("sine", 0, 0, 0.35f)};
  r.fm_setup = RecipeFm{69, 2.0f};
  const SynthParams p = expand_authored_patch(r);
  // The plain scale is one over the sum of all three levels, about 0.588. A modulator gets its own
  // level times this, so slot 2 ends at about 0.382 and not at the shaped 0.964.
  const float g = 1.0f / (0.7f + 0.65f + 0.35f);
  EXPECT_EQ(p.oscs[0].level, 1.0f);
  EXPECT_EQ(p.oscs[1].level, g * 0.65f);
  EXPECT_EQ(p.oscs[2].level, g * 0.35f);
  // Counted: slot 1 alone, shaped 1 against plain g × 0.7, so r is capped.
  EXPECT_NEAR(p.vca.oscsLevel, 128.0f * 1.6f / (1.0f / (g * 0.7f)), 1e-3f);
}

TEST(AuthoredPatch, WavetableSourcesNameTheirEntry) {
  const std::vector<FactoryWavetable>& list = factory_wavetable_list();
  // An ASSERT, because the table below reads list[584] and a shorter list would be read past its
  // end. It also makes 584 the last valid number and 585 the first invalid one.
  ASSERT_EQ(list.size(), 585u);
  struct Case {
    const char* source;
    std::string wt_name;
  };
  // A plus sign and leading zeros are accepted. A minus sign, no digits, trailing letters, a
  // number too large for the list or for an integer, and a prefix in capitals all give an empty
  // name.
  for (const Case& c : std::vector<Case>{{"wt:+7", list[7].name},
                                         {"wt:007", list[7].name},
                                         {"wt:451", "SAW"},
                                         {"wt:584", list[584].name},
                                         {"wt:-7", ""},
                                         {"wt:+", ""},
                                         {"wt:7a", ""},
                                         {"wt:", ""},
                                         {"WT:7", ""},
                                         {"Wt:7", ""},
                                         {"wt:585", ""},
                                         {"wt:99999999999999999999999", ""},
                                         {"saw", ""}}) {
    Recipe r = base_recipe();
    r.oscs = {plain_slot(c.source, 0, 0, 0.8f)};
    const SynthParams p = expand_authored_patch(r);
    EXPECT_EQ(p.oscs[0].wtName, c.wt_name) << c.source;
    // The source word is kept as written even if it names no entry.
    EXPECT_EQ(p.oscs[0].source, c.source);
  }
  // If entry 7 had an empty name, the first two rows would pass even when the lookup failed.
  EXPECT_FALSE(list[7].name.empty());
}

TEST(AuthoredPatch, FiltersVoicesAndAmplifier) {
  // Each case pairs one change to the base recipe with one condition on the patch. The lambdas
  // capture nothing, which is what lets them convert to plain function pointers.
  struct Case {
    const char* what;
    void (*change)(Recipe&);
    bool (*holds)(const SynthParams&);
  };
  const std::vector<Case> cases = {
      {"cutoff 47.9 tracks the keys", [](Recipe& r) { r.cutoff = 47.9f; },
       [](const SynthParams& p) { return p.dfilter.keytrack == 100.0f && p.dfilter.cutoff == 47.9f; }},
      {"cutoff 48 keeps the initial keytrack", [](Recipe& r) { r.cutoff = 48.0f; },
       [](const SynthParams& p) { return p.dfilter.keytrack == SynthParams{}.dfilter.keytrack; }},
      {"velocity 80 gives 64", [](Recipe& r) { r.velocity_amount = 80.0f; },
       [](const SynthParams& p) { return p.vca.velocityEnv == 64.0f; }},
      {"voices 0 give 1", [](Recipe& r) { r.voices = 0; }, [](const SynthParams& p) { return p.voices == 1; }},
      {"voices 40 give 16", [](Recipe& r) { r.voices = 40; }, [](const SynthParams& p) { return p.voices == 16; }},
      {"a slow release raises 4 voices to 12",
       [](Recipe& r) {
         // Four voices would cut long tails short when notes overlap; with this release the patch
         // gets 12 instead.
         r.voices = 4;
         r.amp_release = 1.5f;
       },
       [](const SynthParams& p) { return p.voices == 12; }},
      {"mono keeps 4 voices with a slow release",
       [](Recipe& r) {
         r.voices = 4;
         r.amp_release = 1.5f;
         // The same voices and release as in the case before, so mono alone explains why the count
         // stays at 4. Mono also brings the glide of 0.04.
         r.mono = true;
       },
       [](const SynthParams& p) { return p.voices == 4 && p.mono && p.glide == 0.04f; }},
      {"mono with low sustain has no glide",
       [](Recipe& r) {
         r.mono = true;
         // Only the sustain differs from the mono case above in what decides the glide, and at 0.2
         // the glide is 0.
         r.amp_sustain = 0.2f;
       },
       [](const SynthParams& p) { return p.glide == 0.0f; }},
      {"no analog model: analog filter off, mini, no envelope",
       [](Recipe& r) { r.filter_env_amount = 30.0f; },
       [](const SynthParams& p) {
         // The analog filter is off but still takes the resonance of the recipe's main filter, 10.
         // The envelope amount goes to the digital filter alone.
         return !p.afilter.on && p.afilter.model == "mini" && p.afilter.envAmt == 0.0f && p.afilter.reso == 10.0f &&
                p.dfilter.envAmt == 30.0f && p.dfilter.on && has_route(p, "velocity", "cutoff") &&
                !has_route(p, "polyat", "aCutoff");
       }},
      {"an analog model with the digital filter off moves the routes",
       [](Recipe& r) {
         r.afilter_model = "arp";
         r.afilter_reso = 22.0f;
         r.filter_env_amount = 30.0f;
         r.analog_only = true;
         r.filter_lfo_amount = 5.0f;
       },
       [](const SynthParams& p) {
         // With analog_only set, velocity, pressure and the filter LFO must all aim at the analog
         // filter, since routes to the switched-off digital one would not be heard.
         return p.afilter.on && p.afilter.model == "arp" && p.afilter.reso == 22.0f && p.afilter.envAmt == 30.0f &&
                !p.dfilter.on && has_route(p, "velocity", "aCutoff") && has_route(p, "polyat", "aReso") &&
                has_route(p, "lfo2", "aCutoff") && !has_route(p, "polyat", "dReso") && p.lfos[1].rate == 0.07f;
       }},
      {"an analog model beside the digital filter adds the pressure routes to it",
       [](Recipe& r) { r.afilter_model = "mini"; },
       [](const SynthParams& p) {
         // Both filters are on here, so pressure has to reach the analog cutoff and the digital
         // resonance at the same time.
         return has_route(p, "polyat", "aCutoff") && has_route(p, "monoat", "aCutoff") &&
                has_route(p, "polyat", "dReso");
       }},
      {"level so high that y passes 256",
       [](Recipe& r) {
         // 12 dB is a factor of about 3.98, so 128 becomes more than 500. The level stops at 128
         // and finalGain at 2, which together cover 256 at most.
         r.base_level = 128.0f;
         r.level_db = 12.0f;
       },
       [](const SynthParams& p) { return p.level == 128.0f && p.finalGain == 2.0f; }},
      {"a quiet level is held at 8",
       [](Recipe& r) { r.base_level = 2.0f; },
       [](const SynthParams& p) { return p.level == 8.0f && p.finalGain == 1.0f; }},
      {"ring amount switches ring on", [](Recipe& r) { r.ring_amount = 0.35f; },
       [](const SynthParams& p) { return p.ringOn && p.ringAmount == 0.35f; }},
      {"inverted envelopes 1 and 2",
       [](Recipe& r) { r.invert_envs = true; },
       [](const SynthParams& p) { return p.envs.size() == 5 && p.envs[0].invert && p.envs[1].invert && !p.envs[2].invert; }},
      {"a pitch envelope takes envelope 3",
       [](Recipe& r) { r.pitch_env = RecipePitchEnv{12.0f, 0.0f, 0.08f, 1.5f}; },
       [](const SynthParams& p) {
         // The pitch envelope takes over the third envelope only; the fourth still equals the
         // first.
         return p.envs[2].attack == 0.001f && p.envs[2].decay == 0.08f && p.envs[2].sustain == 1.0f &&
                p.envs[2].release == 20.0f && has_route(p, "env3", "pitch") && p.envs[3] == p.envs[0];
       }},
  };
  for (const Case& c : cases) {
    // Starts from a fresh recipe for each case, so changes do not add up from one case to the
    // next.
    Recipe r = base_recipe();
    r.oscs = {plain_slot("saw", 0, 0, 0.8f)};
    c.change(r);
    EXPECT_TRUE(c.holds(expand_authored_patch(r))) << c.what;
  }
}

// The base level is 64, and each row shows one factor on it: 1.75 for vowel (112), 1.45 for a
// band-pass kind (92.8), and 1.45 for a cutoff of 0. The kind is matched without regard to case,
// and a lone "b" does not count as band-pass.
TEST(AuthoredPatch, LoudnessFollowsFilterColourDarknessAndWetMix) {
  struct Case {
    const char* kind;
    float cutoff;
    RecipeFxKind fx;
    float fx_b, fx_c;
    float level;
  };
  // For effects the factor is 1 / (1 − wet). Chorus takes the wet part from fx_c, so 50 % doubles
  // 64 to 128. Distortion takes it from fx_b, so 20 % gives 80 and its fx_c of 90 is ignored.
  // Tremolo has no wet part and changes nothing.
  for (const Case& c : std::vector<Case>{
           {"lpStn12", 128.0f, RecipeFxKind::None, 0, 0, 64.0f},
           {"vowel", 128.0f, RecipeFxKind::None, 0, 0, 112.0f},
           {"VOWEL", 128.0f, RecipeFxKind::None, 0, 0, 112.0f},
           {"bpStn12", 128.0f, RecipeFxKind::None, 0, 0, 92.8f},
           {"b", 128.0f, RecipeFxKind::None, 0, 0, 64.0f},
           {"lpStn12", 0.0f, RecipeFxKind::None, 0, 0, 92.8f},
           {"lpStn12", 128.0f, RecipeFxKind::Chorus, 0, 50, 128.0f},
           {"lpStn12", 128.0f, RecipeFxKind::Distortion, 20, 90, 80.0f},
           {"lpStn12", 128.0f, RecipeFxKind::Tremolo, 90, 90, 64.0f},
       }) {
    // No oscillator is set, so the level found here depends on the filter and the effect only.
    Recipe r = base_recipe();
    r.dfilter_kind = c.kind;
    r.cutoff = c.cutoff;
    r.fx_kind = c.fx;
    r.fx_b = c.fx_b;
    r.fx_c = c.fx_c;
    EXPECT_NEAR(expand_authored_patch(r).level, c.level, 1e-3f) << c.kind << " " << c.cutoff;
  }
}

TEST(AuthoredPatch, StereoSpreadPlacesTheQuieterCentredOscillators) {
  Recipe r = base_recipe();
  // Oscillator 2 is the loudest and stays in the middle, so the strongest sound does not lean to
  // one side.
  r.oscs = {plain_slot("saw", 0, 0, 0.4f), plain_slot("saw", 0, 0, 0.9f), plain_slot("saw", 0, 0, 0.5f),
            plain_slot("saw", 0, 0, 0.5f), plain_slot("saw", 0, 0, 0.5f)};
  r.oscs[3].pan = 0.3f;  // not centred: left where it is
  SynthParams p = expand_authored_patch(r);
  // Anchor: oscillator 2. Then k = 0, 1, 2 for oscillators 1, 3, 5.
  EXPECT_EQ(p.oscs[1].pan, 0.5f);
  // The offsets alternate in sign and grow by 0.05 for each pair: +0.12, −0.12, +0.17.
  EXPECT_FLOAT_EQ(p.oscs[0].pan, 0.62f);
  EXPECT_FLOAT_EQ(p.oscs[2].pan, 0.38f);
  // Oscillator 4 is skipped and uses up no place in the sequence. Otherwise oscillator 5 would be
  // the fourth in line and would move left.
  EXPECT_FLOAT_EQ(p.oscs[4].pan, 0.67f);
  EXPECT_EQ(p.oscs[3].pan, 0.3f);
  r.stereo_spread = 0.0f;
  p = expand_authored_patch(r);
  // Index 3 is left out because that oscillator has its own pan of 0.3, which the spread does not
  // touch.
  for (std::size_t i : {0u, 1u, 2u, 4u}) EXPECT_EQ(p.oscs[i].pan, 0.5f) << i;
  r.stereo_spread = 3.0f;
  p = expand_authored_patch(r);
  EXPECT_FLOAT_EQ(p.oscs[4].pan, 0.8f);  // 0.17 × 1.8 = 0.306, capped at 0.3
}

TEST(AuthoredPatch, TremoloChoiceAndTheAutomaticPanLfo) {
  Recipe slow = base_recipe();
  slow.oscs = {plain_slot("saw", 0, 0, 0.8f)};
  slow.amp_attack = 1.5f;
  // The two recipes differ only in the cutoff, so the differences below come from the tremolo
  // choice.
  const Recipe yes = with_tremolo_choice(slow, true);
  const Recipe no = with_tremolo_choice(slow, false);
  SynthParams p = expand_authored_patch(yes);
  EXPECT_TRUE(has_route(p, "modwheel", "vcaLfo3"));
  EXPECT_FALSE(has_route(p, "lfo3", "pan"));  // the tremolo suppresses the pan drift
  EXPECT_EQ(p.vca.lfo3Amount, 8.0f);
  p = expand_authored_patch(no);
  EXPECT_TRUE(has_route(p, "modwheel", "cutoff"));
  // The recipe sets no pan LFO. With the slow attack of 1.5 s the patch adds this drift by itself,
  // at a rate of 0.11.
  EXPECT_TRUE(has_route(p, "lfo3", "pan"));
  EXPECT_EQ(p.lfos[2].rate, 0.11f);

  // A pan LFO with an extra LFO route never takes the tremolo, whatever the hash.
  Recipe panned = yes;
  panned.pan_lfo_amount = 0.3f;
  // The pan amount is one of the values that are hashed, so the cutoff found earlier may no longer
  // give a yes and has to be searched for again.
  panned = with_tremolo_choice(panned, true);
  // Confirms that the hash itself says yes, with a remainder from 60 to 99. The refusal below is
  // then due to the extra LFO route and not to an unlucky hash.
  EXPECT_TRUE(recipe_tremolo_hash(panned) % 100 >= 60);
  panned.lfo4 = RecipeLfo{"lfo2Rate", 0.03f, 0.1f};
  EXPECT_FALSE(recipe_takes_tremolo(panned));
  p = expand_authored_patch(panned);
  EXPECT_TRUE(has_route(p, "modwheel", "cutoff"));
  EXPECT_TRUE(has_route(p, "lfo3", "pan"));
  EXPECT_TRUE(has_route(p, "lfo4", "lfo2Rate"));
  EXPECT_EQ(p.lfos[3].wave, "Triangle");
  EXPECT_EQ(p.lfos[3].rate, 0.03f);
}

// Sets nearly every source of a route at once, because the order can only be checked when the
// groups stand next to each other.
TEST(AuthoredPatch, LfoRoutesInTheirOrderWithTheOnsetFloor) {
  Recipe r = base_recipe();
  r.oscs = {plain_slot("saw", 0, 0, 0.8f)};
  r.vibrato_depth = 0.9f;
  r.filter_lfo_amount = 12.0f;
  r.filter_lfo_rate = 0.2f;
  r.pan_lfo_amount = 0.4f;
  r.lfo5 = RecipeLfo{"dReso", 50.0f, 7.0f};
  r.lfo_onset = 1.0f;
  // Only the second route slot is filled. The empty first one must add no entry, or the list below
  // would be longer.
  r.routes[1] = RecipeRoute{"env2", "aReso", 5.0f};
  const SynthParams p = expand_authored_patch(r);
  std::vector<std::string> order;
  for (const ModDto& m : p.mods) order.push_back(m.source + ">" + m.dest);
  // The whole list is compared, so a missing, extra or swapped route fails. The mod wheel's target
  // depends on the hash of this recipe, so it is asked for and not written down.
  const std::vector<std::string> want = {
      "env1>level",    "pitchbend>pitch", "lfo1>pitch",    "lfo2>cutoff",  "lfo3>pan",     "lfo5>dReso",
      "env2>aReso",    "velocity>cutoff", "polyat>cutoff", "polyat>dReso", "monoat>cutoff", "monoat>dReso",
      "modwheel>" + std::string(recipe_takes_tremolo(r) ? "vcaLfo3" : "cutoff")};
  EXPECT_EQ(order, want);
  EXPECT_FLOAT_EQ(p.mods[2].amount, 0.4f);  // vibrato at most 0.4
  // The recipe asks for a rate of 50, which is held at 20.
  EXPECT_EQ(p.lfos[4].rate, 20.0f);
  // The onset reaches all LFOs of the patch, including the fourth, which this recipe does not use.
  for (const LfoDto& l : p.lfos) {
    EXPECT_EQ(l.delay, 1.0f);
    EXPECT_GE(l.fadeIn, 0.8f);
  }
}

TEST(AuthoredPatch, EffectsReverbEchoAndDry) {
  Recipe r = base_recipe();
  r.oscs = {plain_slot("saw", 0, 0, 0.8f)};
  r.fx_kind = RecipeFxKind::Chorus;
  r.fx_a = 0.3f;
  r.fx_b = 40.0f;
  r.fx_c = 30.0f;
  r.fx2_kind = RecipeFx2Kind::Wah;
  // Three of these values lie outside their ranges, and the checks below show the limits: a depth
  // of 9 becomes 4, a cutoff of 100 is raised to 200, and a Q of 20 becomes 10.
  r.fx2_params = {0.0f, 9.0f, 100.0f, 20.0f, 70.0f};
  r.reverb_time = 20.0f;
  r.delay_time = 0.3f;
  r.delay_mix = 20.0f;
  r.delay_feedback = 30.0f;
  r.delay_taps = 2.5f;
  SynthParams p = expand_authored_patch(r);
  EXPECT_TRUE(p.fx.chorusOn);
  EXPECT_EQ(p.fx.chorusFeedback, 6.0f);
  EXPECT_TRUE(p.fx.reverbOn);
  EXPECT_EQ(p.fx.reverbSize, 102.0f);  // the time counts up to 16 s
  EXPECT_TRUE(p.fx.delayOn);
  EXPECT_EQ(p.fx.delayTaps, 3.0f);  // 2.5 rounds away from zero
  EXPECT_EQ(p.fx.delayPan, "bounce");
  EXPECT_TRUE(p.fx.wahOn);
  EXPECT_EQ(p.fx.wahMode, "manual");
  EXPECT_EQ(p.fx.wahDepth, 4.0f);
  EXPECT_EQ(p.fx.wahCutoff, 200.0f);
  EXPECT_EQ(p.fx.wahQ, 10.0f);

  // Switches off the reverb alone; the echo has to stay on.
  r.no_reverb = true;
  p = expand_authored_patch(r);
  EXPECT_FALSE(p.fx.reverbOn);
  EXPECT_TRUE(p.fx.delayOn);
  EXPECT_EQ(p.fx.reverbTime, 20.0f);  // set whatever the switch

  // Reset first, so that the missing reverb below can only come from dry.
  r.no_reverb = false;
  r.dry = true;
  p = expand_authored_patch(r);
  // Dry keeps the first effect and removes reverb, echo and the second effect, the wah.
  EXPECT_TRUE(p.fx.chorusOn);
  EXPECT_FALSE(p.fx.reverbOn);
  EXPECT_FALSE(p.fx.delayOn);
  EXPECT_FALSE(p.fx.wahOn);
}

TEST(AuthoredPatch, SequencerPatterns) {
  struct Case {
    const char* word;
    std::uint64_t n;
    std::vector<float> a;
    std::vector<float> b;  // empty: track 2 untouched
  };
  // The last two rows show the fallback: a word that is not known gives the four steps 0, 7, 12,
  // 7. Words are matched by exact case, so "Bass" falls back as well, while "bass" has its own
  // eight steps.
  const std::vector<Case> cases = {
      {"bass", 8, {0, 0, 12, 0, 7, 0, 12, 0}, {}},
      {"rise", 8, {0, 2, 4, 7, 9, 7, 4, 2}, {12, 0, 12, 0, 12, 0, 12, 0}},
      {"pulse", 8, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 7, 0, 0, 0, 7, 0}},
      {"chord", 8, {0, 4, 7, 12, 7, 4, 0, -5}, {}},
      {"repeat", 8, {0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"glitch", 8, {0, 1, 0, 6, 0, -1, 13, 0}, {0, 0, 12, 0, 0, 0, 0, 12}},
      {"Bass", 4, {0, 7, 12, 7}, {}},
      {"wobble", 4, {0, 7, 12, 7}, {}},
  };
  for (const Case& c : cases) {
    Recipe r = base_recipe();
    r.oscs = {plain_slot("saw", 0, 0, 0.8f)};
    r.seq_pattern = c.word;
    r.arp_on = true;
    // A division of 30 is beyond the last one and must come out as 17.
    r.arp_division = 30;
    const SynthParams p = expand_authored_patch(r);
    ASSERT_EQ(p.seq.tracks.size(), 8u) << c.word;
    EXPECT_TRUE(p.seq.enabled) << c.word;
    EXPECT_EQ(p.seq.division, 17u) << c.word;
    EXPECT_EQ(p.seq.swing, p.arp.swing) << c.word;
    const SeqTrackDto& t1 = p.seq.tracks[0];
    EXPECT_TRUE(t1.on) << c.word;
    EXPECT_EQ(t1.length, c.n) << c.word;
    for (std::size_t k = 0; k < c.n; ++k) {
      EXPECT_EQ(t1.steps[k].note, c.a[k]) << c.word << " step " << k;
      EXPECT_TRUE(t1.steps[k].on);
      EXPECT_EQ(t1.steps[k].velocity, 0.85f);
      EXPECT_EQ(t1.steps[k].gate, 55.0f);
    }
    // The step just after the pattern must be off, so the pattern fills only its own length and
    // not the whole track.
    EXPECT_FALSE(t1.steps[c.n].on) << c.word;
    const SeqTrackDto& t2 = p.seq.tracks[1];
    if (c.b.empty()) {
      // Compared as a whole track, so any single field written to an unused second track is
      // caught.
      EXPECT_EQ(t2, SeqTrackDto{}) << c.word;
    } else {
      EXPECT_TRUE(t2.on);
      EXPECT_EQ(t2.length, c.n);
      for (std::size_t k = 0; k < c.n; ++k) {
        EXPECT_EQ(t2.steps[k].note, c.b[k]) << c.word << " step " << k;
        // The second track is softer and shorter than the first: velocity 0.6 against 0.85, gate
        // 40 against 55.
        EXPECT_EQ(t2.steps[k].velocity, 0.6f);
        EXPECT_EQ(t2.steps[k].gate, 40.0f);
      }
    }
    for (std::size_t t = 2; t < 8; ++t) EXPECT_EQ(p.seq.tracks[t], SeqTrackDto{}) << c.word;
  }
  Recipe r = base_recipe();
  EXPECT_EQ(expand_authored_patch(r).seq, SynthParams{}.seq);  // no pattern: untouched
}

TEST(AuthoredPatch, ArpeggiatorOnlyWhenSwitchedOn) {
  Recipe r = base_recipe();
  r.arp_division = 9;
  // The base recipe names a mode, a division and an octave count, yet none of them may reach the
  // patch while arp_on is false.
  EXPECT_EQ(expand_authored_patch(r).arp, SynthParams{}.arp);
  r.arp_on = true;
  r.arp_mode = "updn";
  // Octaves are held between 1 and 6: 9 becomes 6 here, and 0 becomes 1 at the end.
  r.arp_octaves = 9;
  const ArpDto arp = expand_authored_patch(r).arp;
  EXPECT_TRUE(arp.enabled);
  EXPECT_EQ(arp.mode, "updn");
  EXPECT_EQ(arp.division, 9u);
  EXPECT_EQ(arp.gate, 55.0f);
  EXPECT_EQ(arp.octaveRange, 6);
  r.arp_octaves = 0;
  EXPECT_EQ(expand_authored_patch(r).arp.octaveRange, 1);
}

TEST(AuthoredPatch, AmplifierWords) {
  struct Case {
    const char* pedal;
    const char* amp;
    const char* cab;
    const char* want_pedal;
    const char* want_amp;
    const char* want_cab;
  };
  // These words are matched in any case and stored in lower case, unlike the sequencer words. An
  // unknown pedal or cabinet becomes "off", but an unknown amplifier becomes "tweed", so the rig
  // still has one.
  for (const Case& c : std::vector<Case>{{"tubescreamer", "plexi", "greenback", "tubescreamer", "plexi", "greenback"},
                                         {"KLON", "JCM800", "v30", "klon", "jcm800", "v30"},
                                         {"no-such-pedal", "no-such-amp", "no-such-cab", "off", "tweed", "off"}}) {
    Recipe r = base_recipe();
    RecipeAmpRig rig;
    rig.pedal = c.pedal;
    rig.amp = c.amp;
    rig.cabinet = c.cab;
    // Drive, bass and pedal tone are set outside their ranges on purpose. They must end at 128,
    // −63 and 63.
    rig.drive = 200.0f;
    rig.bass = -100.0f;
    rig.pedal_tone = 70.0f;
    r.amp_rig = rig;
    const SynthParams p = expand_authored_patch(r);
    EXPECT_TRUE(p.fx.ampOn);
    EXPECT_EQ(p.fx.ampPedal, c.want_pedal);
    EXPECT_EQ(p.fx.ampModel, c.want_amp);
    EXPECT_EQ(p.fx.ampCab, c.want_cab);
    EXPECT_EQ(p.fx.ampDrive, 128.0f);
    EXPECT_EQ(p.fx.ampBass, -63.0f);
    EXPECT_EQ(p.fx.ampPedalTone, 63.0f);
    EXPECT_EQ(p.fx.ampMix, 100.0f);
  }
  Recipe r = base_recipe();
  // The optional holds a value here, so it is the absent pedal word that keeps the amplifier off.
  r.amp_rig = RecipeAmpRig{};  // no pedal word: no rig
  EXPECT_FALSE(expand_authored_patch(r).fx.ampOn);
}

TEST(AuthoredPatch, SameRecipeSamePatch) {
  Recipe r = base_recipe();
  // One plain, one super and one pluck slot plus a particle layer, so the comparison also covers
  // fields that other tests leave at their defaults.
  r.oscs = {plain_slot("saw", 0, 0, 0.7f), super_slot("saw", 1, 0, 0.5f, 40.0f, 0.6f),
            pluck_slot("glass", 0, 0, 0.4f, 0.3f, 0.5f, 0.6f, 0.2f)};
  r.particle_layer = RecipeParticle{0.45f, 0.547f, 0.6f, 1.0f, 0.55f};
  const SynthParams a = expand_authored_patch(r);
  EXPECT_EQ(a, expand_authored_patch(r));
  EXPECT_EQ(a.oscs[1].superDetune, 40.0f);
  EXPECT_EQ(a.oscs[2].ksExcite, "glass");
  EXPECT_EQ(a.oscs[2].ksDispersion, 0.2f);
  EXPECT_TRUE(a.particle.on);
  EXPECT_EQ(a.particle.size, 0.547f);
}

// The tremolo choice agrees with a separate FNV-1a written in Python over the same bytes.
TEST(AuthoredPatch, TremoloHashAgreesWithAnIndependentScript) {
  // The six recipes vary both filter words and most of the hashed numbers, including zero and
  // negative ones, so a field that is skipped or read in the wrong order changes at least some
  // hashes.
  std::vector<Recipe> recipes;
  for (int i = 0; i < 6; ++i) {
    Recipe r = base_recipe();
    r.dfilter_kind = i % 2 == 0 ? "lpFat24" : "vowel";
    if (i % 3 == 0) r.afilter_model = "mini";
    r.cutoff = 40.0f + 7.3f * static_cast<float>(i);
    r.reso = 0.1f * static_cast<float>(i);
    r.amp_release = 0.35f + static_cast<float>(i);
    r.level_db = -3.0f * static_cast<float>(i % 2);
    r.pan_lfo_amount = i == 5 ? 0.5f : 0.0f;
    recipes.push_back(r);
  }
  std::ostringstream lines;
  for (const Recipe& r : recipes) {
    // An empty model is written as "-", so that each line has the same number of words separated
    // by spaces.
    lines << r.dfilter_kind << ' ' << (r.afilter_model.empty() ? std::string_view("-") : r.afilter_model);
    // This order is part of the agreement with the script: it has to list the same values in the
    // same order as the hash does.
    for (const float v : {r.cutoff, r.reso, r.filter_env_amount, r.amp_attack, r.amp_decay, r.amp_sustain,
                          r.amp_release, r.vibrato_depth, r.filter_lfo_amount, r.pan_lfo_amount, r.base_level,
                          r.level_db, r.afilter_cutoff}) {
      char hex[16];
      // The bit pattern is passed as eight hex digits instead of a decimal number, so rounding in
      // text cannot change the bytes that are hashed.
      std::snprintf(hex, sizeof hex, "%08x", std::bit_cast<std::uint32_t>(v));
      lines << ' ' << hex;
    }
    lines << '\n';
  }
  // The text goes inside single quotes in a shell command. That works because it holds only filter
  // words, hex digits, dashes, spaces and line ends, with no quote among them.
  const std::string command = "printf '%s' '" + lines.str() + "' | python3 " MORAVOX_SOURCE_DIR
                                                                 "/tests/core/factory/tremolo_hash.py";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
  // Called after the output has been read to its end. The status is that of python3, the last
  // command in the pipe, so a missing interpreter or a failing script ends the test here with its
  // output.
  ASSERT_EQ(::pclose(pipe), 0) << output;
  std::istringstream in(output);
  int yes = 0;
  for (const Recipe& r : recipes) {
    unsigned long long hash = 0;
    std::string choice;
    // The script answers with one pair for each recipe, a hash and a word, in the order they were
    // sent.
    ASSERT_TRUE(in >> hash >> choice);
    EXPECT_EQ(hash, recipe_tremolo_hash(r));
    EXPECT_EQ(choice == "yes", recipe_takes_tremolo(r));
    yes += choice == "yes";
  }
  // Both answers must occur among the six. If all were yes or all no, a choice that ignored the
  // hash could pass the loop above.
  EXPECT_GT(yes, 0);
  EXPECT_LT(yes, 6);
}

TEST(AuthoredPatch, APlainRecipePassesTheRenderCheck) {
  Recipe r = base_recipe();
  r.oscs = {plain_slot("saw", 0, 0, 0.7f), plain_slot("saw", 0, 9, 0.65f)};
  r.delay_time = 0.3f;
  r.delay_mix = 20.0f;
  r.delay_feedback = 30.0f;
  // The second argument chooses the key to play: "Pad" gives 60 and "Bass" gives 48, an octave
  // lower.
  const test::RenderResult out = test::render_recipe_note(r, "Pad");
  EXPECT_TRUE(test::passes_render_check(out, -40.0));
  EXPECT_EQ(out.key, 60);
  EXPECT_EQ(test::render_key_for("Bass"), 48);
  EXPECT_GT(out.smallest_limiter_gain, 0.0f);
}

}  // namespace
}  // namespace moravox
