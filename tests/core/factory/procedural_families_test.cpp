// The Complex, Noisy and Super families: names and texts, the filter draw, the FM layouts of
// the Complex family, the effect cycle, the slot shapes, the settings all three share, and
// the render check of every entry of the four generated families.
#include "factory/procedural_families.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "factory/pure_analog.hpp"
#include "factory/recipe_slots.hpp"

namespace moravox {
namespace {

// Compares three generated lists of 200 entries with the rules that produce them, each rule
// written here again as arithmetic on the entry's index i. Each list is built once on first use
// and shared read-only by the tests. Wave choices are expected through the same pick and label
// functions the code offers, so the tests fix which pick number an entry takes, not which wave
// that number lands on. The pick numbers do not overlap: Super takes 2000 to 2399, Complex 2400 to
// 2799 and Noisy 2800 to 2999.
const std::vector<CatalogueEntry>& complex_family() {
  static const std::vector<CatalogueEntry> f = build_complex_family();
  return f;
}
const std::vector<CatalogueEntry>& noisy_family() {
  static const std::vector<CatalogueEntry> f = build_noisy_family();
  return f;
}
const std::vector<CatalogueEntry>& super_family() {
  static const std::vector<CatalogueEntry> f = build_super_family();
  return f;
}

std::string label(std::uint64_t n) { return factory_wavetable_label(pick_factory_wavetable(n)); }

TEST(ProceduralFamilies, NamesCategoriesAndCounts) {
  // Assertions, because the checks after them index up to entry 199.
  ASSERT_EQ(complex_family().size(), 200u);
  ASSERT_EQ(noisy_family().size(), 200u);
  ASSERT_EQ(super_family().size(), 200u);
  EXPECT_EQ(complex_family().front().name, "Complex 001 " + label(2400));
  // 2400 + 2 * 199: a Complex entry uses two pick numbers and is named for the first.
  EXPECT_EQ(complex_family().back().name, "Complex 200 " + label(2798));
  EXPECT_EQ(noisy_family().front().name, "Noisy 001 White");
  // Names count from 001 and the index from 0, so number 010 is i = 9 and its colour is place 9 %
  // 8 = 1 of the eight colours.
  EXPECT_EQ(noisy_family()[9].name, "Noisy 010 Pink");
  EXPECT_EQ(noisy_family().back().name, "Noisy 200 Crackle");
  EXPECT_EQ(super_family().front().name, "Super 001 Bent Sine");
  EXPECT_EQ(super_family()[98].name, "Super 099 Classic Sync");
  EXPECT_EQ(super_family().back().name, "Super 200 Classic Bell");

  struct Family {
    const std::vector<CatalogueEntry>* entries;
    std::string_view category;
    std::uint64_t osc_count;
    std::array<std::string_view, 4> moods;
  };
  // Super counts 3 oscillators though its recipes have 6 slots, because the first three slots are
  // empty.
  const Family families[] = {
      {&complex_family(), "Complex", 8, {"Bright", "Dark", "Evolving", "Aggressive"}},
      {&noisy_family(), "Noisy", 4, {"Cold", "Dark", "Evolving", "Aggressive"}},
      {&super_family(), "Super", 3, {"Bright", "Warm", "Evolving", "Aggressive"}},
  };
  for (const Family& f : families)
    for (std::size_t i = 0; i < 200; ++i) {
      const CatalogueEntry& e = (*f.entries)[i];
      EXPECT_EQ(e.category, f.category) << e.name;
      EXPECT_EQ(e.osc_count, f.osc_count) << e.name;
      EXPECT_EQ(e.mood, f.moods[i % 4]) << e.name;
    }
}

TEST(ProceduralFamilies, Descriptions) {
  // The number in the text is one above the stored layout: entry 0 stores 1 and reads 2, entry 1
  // stores 2 and reads 3.
  EXPECT_EQ(complex_family()[0].description,
            "All eight oscillators, the " + label(2400) +
                " table on OSC 1, FM algorithm 2, and three effects in series.");
  EXPECT_EQ(complex_family()[1].description,
            "All eight oscillators, the " + label(2402) +
                " table on OSC 1, FM algorithm 3, and three effects in series.");
  // For i = 1 the first channel has colour 1 and the second colour (3 * 1 + 1) % 8 = 4, pink and
  // blue.
  EXPECT_EQ(noisy_family()[1].description,
            "pink noise through the filter with blue in the other channel, over three tone oscillators.");
  EXPECT_EQ(super_family()[0].description, "A three-oscillator Super stack: a classic wave in the centre, " +
                                               label(2000) + " and " + label(2001) +
                                               " beside it, an octave apart.");
  // An odd entry names its own wave for the centre, where an even one says a classic wave; 2006
  // and 2007 are 2000 + 2 * 3 and one more.
  EXPECT_EQ(super_family()[3].description, "A three-oscillator Super stack: Spect A in the centre, " +
                                               label(2006) + " and " + label(2007) +
                                               " beside it, an octave apart.");
}

TEST(ProceduralFamilies, FilterDraw) {
  const DrawPair d = index_draw_pair(0, kComplexDrawSalt);
  EXPECT_EQ(d.u1, 0.26f);
  EXPECT_EQ(d.u2, 0.16f);
  // 14 + 110 * 0.26 = 42.6, the same formula that the loop below checks for Noisy.
  EXPECT_EQ(complex_family()[0].recipe.cutoff, 42.6f);
  EXPECT_EQ(complex_family()[0].recipe.reso, 2.816f);
  // The mixing step on a few values worked by hand: 0 stays 0; 1 spreads over the word.
  EXPECT_EQ(mix32(0), 0u);
  // The shifted word is 0x0002C1B3, so the result is 0x2C19FDDE.
  EXPECT_EQ(mix32(1), 0x2C1B3C6Du ^ (0x2C1B3C6Du >> 12));
  // Every draw lies on the 0.001 grid in [0, 1), and the salts keep the families apart.
  for (std::uint32_t i = 0; i < 200; ++i) {
    for (const std::uint32_t salt : {kComplexDrawSalt, kNoisyDrawSalt, kSuperDrawSalt}) {
      const DrawPair p = index_draw_pair(i, salt);
      for (const float u : {p.u1, p.u2}) {
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);
      }
    }
    // With draws from 0 to 0.999 the cutoff runs from 14 to 123.89. The comparison is exact, so
    // even a change in how the formula rounds shows up.
    EXPECT_EQ(noisy_family()[i].recipe.cutoff, 14.0f + 110.0f * index_draw_pair(i, kNoisyDrawSalt).u1);
  }
  EXPECT_NE(complex_family()[5].recipe.cutoff, noisy_family()[5].recipe.cutoff);
}

TEST(ProceduralFamilies, ComplexFmLayouts) {
  // The order matters as much as the membership, since entry i takes place i % 50.
  const std::vector<std::uint8_t> expected = {
      1,  2,  8,  13, 14, 15, 18, 19, 20, 23, 26, 27, 28, 29, 31, 32, 33, 34, 35, 36, 37, 38, 39, 41, 42,
      43, 44, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69};
  ASSERT_EQ(carrier_mix_layouts(), expected);
  std::map<std::uint8_t, int> uses;
  for (std::size_t i = 0; i < 200; ++i) {
    const Recipe& r = complex_family()[i].recipe;
    ASSERT_TRUE(r.fm_setup);
    EXPECT_EQ(r.fm_setup->algorithm, expected[i % 50]);
    // Runs from 1.4 to 3.5 in seven steps. As 50 % 7 = 1, the four entries sharing a layout get
    // different indexes: the first layout sits at 0, 50, 100 and 150 with 1.4, 1.75, 2.1 and 2.45.
    EXPECT_FLOAT_EQ(r.fm_setup->index, 1.4f + 0.35f * float(i % 7));
    ++uses[r.fm_setup->algorithm];
  }
  EXPECT_EQ(uses.size(), 50u);
  for (const auto& [layout, n] : uses) EXPECT_EQ(n, 4) << int(layout);
}

TEST(ProceduralFamilies, EffectCycle) {
  struct Case {
    std::uint32_t j;
    RecipeFxKind kind;
    float a, b, c;
  };
  // The kind repeats every six steps, and a second step six later shows what moves with the turn:
  // the chorus goes from 0.18 to 0.22 and the distortion from 18 to 30, while b and c stay.
  const Case cases[] = {
      {0, RecipeFxKind::Chorus, 0.18f, 30, 26},
      {6, RecipeFxKind::Chorus, 0.18f + 0.04f, 30, 26},
      {1, RecipeFxKind::Flanger, 0.15f, 40, 22},
      {7, RecipeFxKind::Flanger, 0.12f, 40, 22},
      {2, RecipeFxKind::Phaser, 0, 0, 0},
      {3, RecipeFxKind::Rotary, 48, 38, 32},
      {4, RecipeFxKind::Distortion, 18, 24, 0},
      {10, RecipeFxKind::Distortion, 30, 24, 0},
      {5, RecipeFxKind::Tremolo, 0.4f + 0.3f * 0, 24, 0},
      {11, RecipeFxKind::Tremolo, 0.4f + 0.3f * 1, 24, 0},
  };
  for (const Case& c : cases) {
    const FamilyEffect e = family_effect(c.j);
    EXPECT_EQ(e.kind, c.kind) << c.j;
    EXPECT_FLOAT_EQ(e.a, c.a) << c.j;
    EXPECT_EQ(e.b, c.b) << c.j;
    EXPECT_EQ(e.c, c.c) << c.j;
  }
  // Complex follows the cycle from its index, Noisy two steps on: it starts with a phaser.
  EXPECT_EQ(noisy_family()[0].recipe.fx_kind, RecipeFxKind::Phaser);
  for (std::uint32_t i = 0; i < 200; ++i) {
    // The pair couples a recipe with its step in the cycle, so one body checks both families:
    // Noisy entry 4 stands at step 6, a chorus again.
    for (const auto& [r, j] :
         {std::pair{&complex_family()[i].recipe, i}, std::pair{&noisy_family()[i].recipe, i + 2}}) {
      const FamilyEffect e = family_effect(j);
      EXPECT_EQ(r->fx_kind, e.kind);
      EXPECT_EQ(r->fx_a, e.a);
      EXPECT_EQ(r->fx_b, e.b);
      EXPECT_EQ(r->fx_c, e.c);
      if (e.kind == RecipeFxKind::Phaser) {
        EXPECT_EQ(r->fx_a + r->fx_b + r->fx_c, 0.0f);
      }
      if (e.kind == RecipeFxKind::Distortion || e.kind == RecipeFxKind::Tremolo) {
        EXPECT_EQ(r->fx_c, 0.0f);
      }
    }
    const Recipe& s = super_family()[i].recipe;
    if (i % 3 == 0) {
      EXPECT_EQ(s.fx_kind, RecipeFxKind::Chorus);
      EXPECT_EQ(s.fx_a, 0.3f);
      EXPECT_EQ(s.fx_b, 36.0f);
      EXPECT_EQ(s.fx_c, 30.0f);
    } else {
      EXPECT_EQ(s.fx_kind, RecipeFxKind::None);
    }
  }
}

TEST(ProceduralFamilies, ComplexSlots) {
  for (std::uint32_t i = 0; i < 200; ++i) {
    const Recipe& r = complex_family()[i].recipe;
    ASSERT_EQ(r.oscs.size(), 8u);
    // The position of a slot carries its kind: later checks address the string as oscs[6] and the
    // FM voice as oscs[7].
    const std::array<std::uint8_t, 8> kinds = {kSlotPlain, kSlotPlain, kSlotPlain, kSlotSuper,
                                               kSlotSuper, kSlotSuper, kSlotPluck, kSlotFm6};
    for (std::size_t n = 0; n < 8; ++n) EXPECT_EQ(r.oscs[n].kind, kinds[n]) << i << " slot " << n + 1;
    // Slot 1 takes the even pick number and slot 5 the odd one after it, so entry 3 uses 2406 and
    // 2407 and no two entries share a number.
    EXPECT_EQ(r.oscs[0].source, pick_factory_wavetable(2400 + 2 * i));
    EXPECT_EQ(r.oscs[4].source, pick_factory_wavetable(2401 + 2 * i));
    EXPECT_EQ(r.oscs[1].mode, i % 3 == 0 ? "phase" : "freq");
    EXPECT_EQ(r.oscs[2].width, 48.0f);
    EXPECT_EQ(r.oscs[2].octave, -1);
    EXPECT_EQ(r.oscs[6].ks_decay, i % 4 == 2 ? 0.92f : 0.55f);
    // Counts 0 to 31 and wraps, so entry 199 has 199 % 32 = 7.
    EXPECT_EQ(r.oscs[7].dx7_algorithm, i % 32);
    EXPECT_EQ(r.voices, i % 2 == 0 ? 6u : 8u);
  }
  const Recipe& r3 = complex_family()[3].recipe;
  EXPECT_EQ(r3.oscs[6].ks_excite, "glass");
  EXPECT_FLOAT_EQ(r3.oscs[6].ks_damping, 0.65f);
  EXPECT_FLOAT_EQ(r3.oscs[6].ks_dispersion, 0.2f);
  EXPECT_EQ(r3.oscs[7].dx7_ratios, (std::array<float, 6>{1, 1.414f, 1, 2, 1, 1}));
  EXPECT_EQ(r3.oscs[7].dx7_levels, (std::array<float, 6>{0.8f, 0.3f, 0.4f, 0.2f, 0.15f, 0.1f}));
  EXPECT_EQ(r3.dfilter_kind, "lp3Ler");
  EXPECT_EQ(r3.reverb_type, "chamber");
  EXPECT_EQ(r3.amp_attack, 0.002f);
  EXPECT_EQ(r3.amp_sustain, 0.0f);
  EXPECT_EQ(complex_family()[0].recipe.ring_amount, 0.12f);
  EXPECT_EQ(complex_family()[0].recipe.vibrato_depth, 0.12f);
}

TEST(ProceduralFamilies, NoisySlotsAndNoise) {
  for (std::uint32_t i = 0; i < 200; ++i) {
    const Recipe& r = noisy_family()[i].recipe;
    ASSERT_EQ(r.oscs.size(), 4u);
    EXPECT_EQ(r.oscs[0].source, pick_factory_wavetable(2800 + i));
    EXPECT_EQ(r.oscs[3].kind, kSlotSuper);
    ASSERT_TRUE(r.noise1);
    ASSERT_TRUE(r.noise2);
    EXPECT_EQ(r.noise1->kind, NOISE_COLOURS[i % 8]);
    // The two places differ by 2 * i + 1, which is odd and so never a multiple of 8: an entry does
    // not get the same colour place in both channels.
    EXPECT_EQ(r.noise2->kind, NOISE_COLOURS[(3 * i + 1) % 8]);
    EXPECT_EQ(r.noise1->pan, 0.32f);
    EXPECT_EQ(r.noise2->pan, 0.68f);
    EXPECT_EQ(r.particle_layer.has_value(), i % 3 == 0);
    EXPECT_EQ(r.amp_attack, i % 3 == 0 ? 1.8f : 0.004f);
    EXPECT_EQ(r.voices, 4 + 2 * (i % 3));
  }
}

TEST(ProceduralFamilies, SuperSlots) {
  for (std::uint32_t i = 0; i < 200; ++i) {
    const CatalogueEntry& e = super_family()[i];
    const Recipe& r = e.recipe;
    ASSERT_EQ(r.oscs.size(), 6u);
    // The super kinds sit in slots 4 to 6, as in Complex, and the empty slots hold the places
    // before them.
    for (std::size_t n = 0; n < 3; ++n) EXPECT_TRUE(r.oscs[n].empty());
    for (std::size_t n = 3; n < 6; ++n) EXPECT_EQ(r.oscs[n].kind, kSlotSuper);
    EXPECT_TRUE(e.name.ends_with(SUPER_WAVETABLES[i % 10].name));
    // Even entries put a saw in the centre and odd ones the wave of their name: entry 3 plays
    // place 3 of the list.
    EXPECT_EQ(r.oscs[3].source, i % 2 == 0 ? std::string_view("saw") : SUPER_WAVETABLES[i % 10].source);
    EXPECT_EQ(r.oscs[4].octave, i % 3 == 0 ? 1 : 0);
    EXPECT_EQ(r.oscs[5].octave, -1);
    EXPECT_EQ(r.oscs[4].source, pick_factory_wavetable(2000 + 2 * i));
    EXPECT_EQ(r.oscs[5].source, pick_factory_wavetable(2001 + 2 * i));
    EXPECT_EQ(r.voices, i % 4 == 0 ? 8u : 6u);
    EXPECT_FLOAT_EQ(r.reverb_time, 2.6f + float(i % 4));
  }
}

TEST(ProceduralFamilies, SettingsEveryEntryShares) {
  for (const auto* f : {&complex_family(), &noisy_family(), &super_family()})
    for (const CatalogueEntry& e : *f) {
      SCOPED_TRACE(e.name);
      const Recipe& r = e.recipe;
      EXPECT_FALSE(r.stereo_spread);
      EXPECT_EQ(r.fx2_kind, RecipeFx2Kind::None);
      EXPECT_EQ(r.chorus_mode, "classic");
      EXPECT_EQ(r.rotary_mode, "cabinet");
      EXPECT_EQ(r.delay_taps, 1.0f);
      EXPECT_EQ(r.arp_mode, "up");
      EXPECT_EQ(r.arp_division, 9u);
      EXPECT_EQ(r.arp_octaves, 1u);
      EXPECT_FALSE(r.arp_on);
      EXPECT_FALSE(r.lfo4 || r.lfo5 || r.vibrato_lfo || r.amp_rig || r.pitch_env || r.filter_env);
      EXPECT_FALSE(r.routes[0] || r.routes[1] || r.routes[2]);
      EXPECT_TRUE(r.afilter_model.empty());
      EXPECT_TRUE(r.seq_pattern.empty());
      EXPECT_EQ(r.afilter_cutoff, 100.0f);
      EXPECT_EQ(r.base_level, 64.0f);
      EXPECT_EQ(r.velocity_amount, 40.0f);
      EXPECT_EQ(r.filter_lfo_rate + r.pan_lfo_rate + r.afilter_reso + r.dfilter_morph + r.glide, 0.0f);
      EXPECT_FALSE(r.mono || r.analog_only || r.dry || r.invert_envs || r.no_reverb);
      EXPECT_EQ(r.fm_setup.has_value(), e.category == "Complex");
      for (const RecipeOsc& o : r.oscs) {
        // Super entries carry three empty slots, whose fields are not part of this rule.
        if (o.empty()) continue;
        EXPECT_EQ(o.ratio, 0.0f);
        EXPECT_EQ(o.pan, 0.5f);
      }
    }
}

// Their render check is the bank audit's, which plays every installed patch once.

}  // namespace
}  // namespace moravox
