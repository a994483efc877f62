// The sound-effect recipes: the clamp of the amount, the amount formulas at the curated 0.5,
// the slot shapes, the filter kinds, the values every kind shares, and the GFX family.
#include "factory/sound_effects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace moravox {
namespace {

Recipe fx(SoundEffectKind k, float amount) { return build_sound_effect_recipe(k, amount); }

// Casts the numbers from 0 up to the count, so the enumerators must run without gaps from 0. The
// tests also use the same number as an index into SOUND_EFFECT_TEXTS, which ties the order of that
// table to the enum.
std::vector<SoundEffectKind> all_kinds() {
  std::vector<SoundEffectKind> out;
  for (std::size_t k = 0; k < kSoundEffectKinds; ++k) out.push_back(static_cast<SoundEffectKind>(k));
  return out;
}

TEST(SoundEffects, AmountsOutsideTheRangeGiveTheRecipesAtItsEnds) {
  for (const SoundEffectKind k : all_kinds()) {
    SCOPED_TRACE(SOUND_EFFECT_TEXTS[static_cast<std::size_t>(k)].name);
    EXPECT_EQ(fx(k, -1.0f), fx(k, 0.0f));
    EXPECT_EQ(fx(k, -1e30f), fx(k, 0.0f));
    EXPECT_EQ(fx(k, 2.0f), fx(k, 1.0f));
    EXPECT_EQ(fx(k, INFINITY), fx(k, 1.0f));
    // NaN compares false with both ends, so a plain clamp would hand it through. The recipe must
    // be the one for 0, and a NaN left in any compared float would fail here, since NaN does not
    // equal itself.
    EXPECT_EQ(fx(k, NAN), fx(k, 0.0f));
  }
  // The amount does move the kinds that scale with it.
  EXPECT_NE(fx(SoundEffectKind::Explosion, 0.0f), fx(SoundEffectKind::Explosion, 1.0f));
  // The alarm's decay does not scale, so both ends of the range give the same value.
  EXPECT_EQ(fx(SoundEffectKind::Alarm, 0.0f).amp_decay, fx(SoundEffectKind::Alarm, 1.0f).amp_decay);
}

TEST(SoundEffects, FormulasAtTheCuratedAmount) {
  // The product first, then the sum, in single precision.
  const float a = 0.5f;
  const Recipe punch = fx(SoundEffectKind::Punch, a);
  // The lines below read through the optional, so the test has to stop here if it is empty.
  ASSERT_TRUE(punch.pitch_env);
  EXPECT_FLOAT_EQ(punch.pitch_env->decay, 0.065f);
  // At 0.5 this is 0.05 + 0.015 = 0.065. The line above allows a few units in the last place; this
  // one asks for the exact float, so regrouping the formula or computing it in double can fail it.
  EXPECT_EQ(punch.pitch_env->decay, 0.05f + 0.03f * a);
  EXPECT_EQ(punch.pitch_env->amount, 12.0f);
  EXPECT_EQ(punch.pitch_env->attack, 0.001f);
  EXPECT_EQ(punch.pitch_env->sustain, 0.0f);
  const Recipe bubble = fx(SoundEffectKind::Bubble, a);
  ASSERT_TRUE(bubble.pitch_env);
  EXPECT_FLOAT_EQ(bubble.pitch_env->attack, 0.055f);
  EXPECT_EQ(bubble.pitch_env->amount, 18.0f);
  const Recipe gunshot = fx(SoundEffectKind::Gunshot, a);
  EXPECT_FLOAT_EQ(gunshot.noise_decay[0], 0.1f);
  // 0.2 + 0.125 gives 0.325, again compared with the exact float.
  EXPECT_EQ(gunshot.noise_decay[1], 0.2f + 0.25f * a);
  const Recipe whistle = fx(SoundEffectKind::FallingWhistle, a);
  ASSERT_TRUE(whistle.pitch_env);
  EXPECT_EQ(whistle.pitch_env->attack, 2.25f);
  EXPECT_EQ(whistle.pitch_env->amount, -18.0f);
  EXPECT_TRUE(whistle.mono);

  // A table of the formulas at the ends of the range: (value at 0, value at 1).
  struct Case {
    SoundEffectKind kind;
    const char* what;
    // Lambdas that capture nothing convert to this plain function pointer, so a row can carry its
    // own way of reading a field.
    float (*get)(const Recipe&);
    float at0, at1;
  };
  // A value may also fall as the amount rises: the downlifter's pitch amount goes from -12 to -24.
  // Some getters read through pitch_env or vibrato_lfo unchecked, so a row may use them only for
  // kinds that set these.
  const Case cases[] = {
      {SoundEffectKind::Explosion, "noise decay 1", [](const Recipe& r) { return r.noise_decay[0]; }, 1.2f, 3.0f},
      {SoundEffectKind::Explosion, "cutoff", [](const Recipe& r) { return r.cutoff; }, 36, 50},
      {SoundEffectKind::Explosion, "drive", [](const Recipe& r) { return r.fx_a; }, 20, 34},
      {SoundEffectKind::Explosion, "reverb time", [](const Recipe& r) { return r.reverb_time; }, 2.5f, 5},
      {SoundEffectKind::DistantBlast, "attack", [](const Recipe& r) { return r.amp_attack; }, 0.005f, 0.03f},
      {SoundEffectKind::Downlifter, "pitch amount", [](const Recipe& r) { return r.pitch_env->amount; }, -12, -24},
      {SoundEffectKind::CartoonFall, "pitch amount", [](const Recipe& r) { return r.pitch_env->amount; }, -24, -36},
      {SoundEffectKind::MachineGun, "tremolo rate", [](const Recipe& r) { return r.fx_a; }, 9, 15},
      {SoundEffectKind::Siren, "vibrato rate", [](const Recipe& r) { return r.vibrato_lfo->rate; }, 0.3f, 0.8f},
      {SoundEffectKind::Zap, "vibrato amount", [](const Recipe& r) { return r.vibrato_lfo->amount; }, 8, 14},
      {SoundEffectKind::Whoosh, "envelope amount", [](const Recipe& r) { return r.filter_env_amount; }, 50, 70},
      {SoundEffectKind::Engine, "cutoff", [](const Recipe& r) { return r.cutoff; }, 50, 62},
      {SoundEffectKind::Glass, "noise decay 1", [](const Recipe& r) { return r.noise_decay[0]; }, 0.2f, 0.5f},
      {SoundEffectKind::Thunder, "decay", [](const Recipe& r) { return r.amp_decay; }, 3, 5},
      {SoundEffectKind::Riser, "attack", [](const Recipe& r) { return r.amp_attack; }, 3, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SOUND_EFFECT_TEXTS[static_cast<std::size_t>(c.kind)].name) + " " + c.what);
    // A sum such as a base plus a scaled span may miss the round number by a rounding step, hence
    // the tolerant comparison.
    EXPECT_FLOAT_EQ(c.get(fx(c.kind, 0.0f)), c.at0);
    EXPECT_FLOAT_EQ(c.get(fx(c.kind, 1.0f)), c.at1);
  }
}

TEST(SoundEffects, SlotsAndFilters) {
  for (const SoundEffectKind k : all_kinds()) {
    const Recipe r = fx(k, 0.5f);
    SCOPED_TRACE(SOUND_EFFECT_TEXTS[static_cast<std::size_t>(k)].name);
    // The riser is the one kind with four slots. The two empty ones in the middle hold their
    // places, so the super slot stays at index 3.
    if (k == SoundEffectKind::Riser) {
      ASSERT_EQ(r.oscs.size(), 4u);
      EXPECT_EQ(r.oscs[0].kind, kSlotPlain);
      EXPECT_TRUE(r.oscs[1].empty());
      EXPECT_TRUE(r.oscs[2].empty());
      EXPECT_EQ(r.oscs[3].kind, kSlotSuper);
      EXPECT_EQ(r.oscs[3].source, "saw");
      EXPECT_EQ(r.oscs[3].super_detune, 0.8f);
      EXPECT_EQ(r.oscs[3].super_mix, 0.6f);
      EXPECT_EQ(r.oscs[3].level, 0.8f);
    } else {
      EXPECT_TRUE(r.oscs.size() == 1 || r.oscs.size() == 2) << r.oscs.size();
      for (const RecipeOsc& o : r.oscs) EXPECT_EQ(o.kind, kSlotPlain);
    }
    for (const RecipeOsc& o : r.oscs) {
      // Empty slots are passed over because the values checked below concern slots that sound.
      if (o.empty()) continue;
      EXPECT_EQ(o.mode, "freq");
      EXPECT_EQ(o.ratio, 0.0f);
      EXPECT_EQ(o.pan, 0.5f);
    }
    const bool low_pass = r.dfilter_kind.starts_with("lp");
    // Glass and whoosh are the exceptions with a high-pass and a band-pass; for the other kinds
    // the filter name must begin with "lp".
    if (k == SoundEffectKind::Glass) {
      EXPECT_EQ(r.dfilter_kind, "hpStn12");
    } else if (k == SoundEffectKind::Whoosh) {
      EXPECT_EQ(r.dfilter_kind, "bpStn12");
    } else {
      EXPECT_TRUE(low_pass) << r.dfilter_kind;
    }
    // The loop walks over pointers to the optionals, so *n asks whether a noise source is present
    // and (*n)-> reads it.
    for (const auto* n : {&r.noise1, &r.noise2}) {
      if (*n) {
        EXPECT_EQ((*n)->pan, 0.5f);
      }
    }
  }
  const Recipe jump = fx(SoundEffectKind::Jump, 0.5f);
  ASSERT_EQ(jump.oscs.size(), 1u);
  EXPECT_EQ(jump.oscs[0].width, 40.0f);
  const Recipe glass = fx(SoundEffectKind::Glass, 0.5f);
  EXPECT_EQ(glass.oscs[1].tune, 30.0f);
  EXPECT_EQ(glass.noise2, (RecipeNoise{"blue", 0.4f, 0.5f}));
  EXPECT_EQ(glass.base_level, 96.0f);
  EXPECT_FALSE(fx(SoundEffectKind::Blaster, 0.5f).noise1);
}

TEST(SoundEffects, ValuesEveryKindShares) {
  for (const SoundEffectKind k : all_kinds()) {
    // An amount other than the curated 0.5 is used here, so a shared value that wrongly scaled and
    // was right only at 0.5 would be noticed.
    const Recipe r = fx(k, 0.3f);
    SCOPED_TRACE(SOUND_EFFECT_TEXTS[static_cast<std::size_t>(k)].name);
    EXPECT_FALSE(r.particle_layer);
    EXPECT_FALSE(r.stereo_spread);
    EXPECT_EQ(r.fx2_kind, RecipeFx2Kind::None);
    EXPECT_EQ(r.chorus_mode, "classic");
    // The modes are filled in for every kind, even where the effect they belong to is not in use.
    EXPECT_EQ(r.rotary_mode, "cabinet");
    EXPECT_EQ(r.arp_mode, "up");
    EXPECT_EQ(r.arp_division, 9u);
    EXPECT_FALSE(r.arp_on);
    EXPECT_EQ(r.arp_octaves, 1);
    EXPECT_FALSE(r.lfo4);
    EXPECT_FALSE(r.lfo5);
    EXPECT_TRUE(r.afilter_model.empty());
    EXPECT_TRUE(r.seq_pattern.empty());
    for (const auto& route : r.routes) EXPECT_FALSE(route);
    EXPECT_FALSE(r.amp_rig);
    EXPECT_FALSE(r.fm_setup);
    EXPECT_FALSE(r.filter_env);
    EXPECT_EQ(r.vibrato_depth, 0.0f);
    EXPECT_EQ(r.filter_lfo_amount, 0.0f);
    EXPECT_EQ(r.afilter_cutoff, 100.0f);
    EXPECT_EQ(r.velocity_amount, 40.0f);
    EXPECT_EQ(r.analog_amount, 0.0f);
    EXPECT_FALSE(r.analog_only || r.dry || r.invert_envs || r.no_reverb);
    EXPECT_EQ(r.voices, 8);
    EXPECT_EQ(r.delay_taps, 1.0f);
    EXPECT_FALSE(r.reverb_type.empty());
  }
  // From here on come fields that differ between kinds, checked on kinds that set them.
  EXPECT_EQ(fx(SoundEffectKind::Alarm, 0.5f).level_db, -6.0f);
  const Recipe whoosh = fx(SoundEffectKind::Whoosh, 0.5f);
  EXPECT_EQ(whoosh.level_db, 7.0f);
  EXPECT_EQ(whoosh.pan_lfo_amount, 0.8f);
  EXPECT_EQ(whoosh.pan_lfo_rate, 1.5f);
  const Recipe coin = fx(SoundEffectKind::Coin, 0.5f);
  EXPECT_EQ(coin.delay_time, 0.09f);
  EXPECT_EQ(coin.delay_mix, 20.0f);
  EXPECT_EQ(coin.delay_feedback, 30.0f);
  const Recipe laser = fx(SoundEffectKind::LaserBeam, 0.5f);
  EXPECT_EQ(laser.fx_kind, RecipeFxKind::Flanger);
  EXPECT_EQ(laser.fx_c, 40.0f);
  EXPECT_EQ(laser.ring_amount, 0.5f);
  EXPECT_EQ(laser.vibrato_lfo, (RecipeVibrato{"sine", 21, 0.8f}));
  EXPECT_EQ(fx(SoundEffectKind::Zap, 0.5f).vibrato_lfo->wave, "s&h");
}

TEST(SoundEffects, TextsOfEveryKind) {
  std::set<std::string_view> names;
  for (const SoundEffectText& t : SOUND_EFFECT_TEXTS) {
    names.insert(t.name);
    EXPECT_TRUE(t.mood == "Dark" || t.mood == "Bright" || t.mood == "Cold" || t.mood == "Evolving") << t.name;
    EXPECT_FALSE(t.description.empty());
  }
  // Equal counts show both that no name occurs twice and that the table has as many names as there
  // are kinds.
  EXPECT_EQ(names.size(), kSoundEffectKinds);
  EXPECT_EQ(SOUND_EFFECT_TEXTS[0].name, "Explosion");
  // Fixed positions pin the order of the table: a swap of two rows would give kinds the wrong
  // texts without changing the count.
  EXPECT_EQ(SOUND_EFFECT_TEXTS[27].name, "Bubble");
  EXPECT_EQ(SOUND_EFFECT_TEXTS[7].description,
            "A sci-fi warble \u2014 a triangle LFO swinging the pitch while it sinks an octave.");
}

// The family runs through all 28 kinds at one size before it goes on to the next. 200 is 7 * 28 +
// 4, so the eighth size reaches just the first four kinds, and the list ends with the shotgun.
TEST(SoundEffects, TheGfxFamily) {
  const std::vector<CatalogueEntry> gfx = build_gfx_family();
  ASSERT_EQ(gfx.size(), 200u);
  EXPECT_EQ(gfx.front().name, "GFX Explosion XS");
  // Size 0 plays at (0 + 0.5) / 8 = 0.0625, which puts the cutoff at 36 + 14 * 0.0625 = 36.875.
  EXPECT_EQ(gfx.front().recipe.cutoff, 36.0f + 14.0f * 0.0625f);
  EXPECT_EQ(gfx.back().name, "GFX Shotgun Max");
  EXPECT_EQ(gfx[28].name, "GFX Explosion S");
  // 195 is 6 * 28 + 27: the last kind at the seventh size.
  EXPECT_EQ(gfx[195].name, "GFX Bubble Huge");
  std::set<std::string> names;
  std::size_t max_entries = 0;
  for (std::size_t i = 0; i < gfx.size(); ++i) {
    const CatalogueEntry& e = gfx[i];
    // The remainder picks the kind and the quotient the size, so entry 30 is kind 2 at size 1.
    const std::size_t kind = i % kSoundEffectKinds, size = i / kSoundEffectKinds;
    SCOPED_TRACE(e.name);
    names.insert(e.name);
    if (e.name.ends_with(" Max")) ++max_entries;
    EXPECT_EQ(e.category, "SoundFX");
    EXPECT_EQ(e.mood, SOUND_EFFECT_TEXTS[kind].mood);
    EXPECT_EQ(e.description, SOUND_EFFECT_TEXTS[kind].description);
    // The entry states 2 whatever the recipe holds; the riser, with four slots, is no exception.
    EXPECT_EQ(e.osc_count, 2u);
    EXPECT_EQ(e.recipe.analog_amount, 0.35f);
    Recipe expected = build_sound_effect_recipe(static_cast<SoundEffectKind>(kind), (float(size) + 0.5f) / 8.0f);
    // The family adds this analog amount on top of the plain recipe, whose own is 0, so it has to
    // be set before the whole recipes are compared.
    expected.analog_amount = 0.35f;
    EXPECT_EQ(e.recipe, expected);
  }
  EXPECT_EQ(names.size(), 200u);
  // The four entries left over after seven full rounds of 28.
  EXPECT_EQ(max_entries, 4u);
  // The sizes sit in the middle of eighths: the last one plays at 0.9375.
  EXPECT_EQ(gfx.back().recipe, [] {
    Recipe r = build_sound_effect_recipe(SoundEffectKind::Shotgun, 0.9375f);
    r.analog_amount = 0.35f;
    return r;
  }());
  EXPECT_EQ(gfx[8 + 28 * 6].recipe.oscs.size(), 4u);  // Riser at size 6 keeps its four slots
}

}  // namespace
}  // namespace moravox
