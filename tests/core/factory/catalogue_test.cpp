#include "factory/catalogue.hpp"
#include "factory/pure_analog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "factory/brass_bass.hpp"
#include "factory/curated.hpp"
#include "factory/guitar_family.hpp"
#include "factory/guitar_rigs.hpp"
#include "factory/piano_family.hpp"
#include "factory/recipe_slots.hpp"
#include "oscillators/fm.hpp"

namespace moravox {
namespace {

std::size_t occupied(const Recipe& r) {
  return static_cast<std::size_t>(std::count_if(r.oscs.begin(), r.oscs.end(), [](const RecipeOsc& s) { return !s.empty(); }));
}

const std::vector<CatalogueEntry>& catalogue() {
  static const std::vector<CatalogueEntry> built = build_factory_catalogue();
  return built;
}

InstrumentDef instrument(std::string_view name, std::string_view category, std::vector<RecipeOsc> oscs) {
  InstrumentDef d;
  d.name = name;
  d.category = category;
  d.mood = "Calm";
  d.description = "A test sound";
  d.recipe.oscs = std::move(oscs);
  return d;
}

// An FM layout whose carriers among oscillators 1..3 are exactly oscillator 1.
std::uint8_t layout_with_only_first_carrier() {
  for (std::uint8_t a = 0; a < 70; ++a) {
    const FmLayout l = build_fm_layout(a);
    if (l.carriers[0] && !l.carriers[1] && !l.carriers[2]) return a;
  }
  ADD_FAILURE() << "no such layout";
  return 0;
}

TEST(FactoryCatalogue, NamesAtTheirBankPositions) {
  const auto& c = catalogue();
  ASSERT_GE(c.size(), 1000u);
  ASSERT_LE(c.size(), kCatalogueEntries);
  struct Case {
    std::size_t at;
    const char* name;
  };
  // The first size variant, the first layered pair and the four pairs whose name was taken.
  const Case cases[] = {{0, "Drawbar Solo"},         {600, "Slow + Basement"},     {833, "Glass + Slow 235"},
                        {934, "Particle + Ring 336"}, {955, "Ring + Bell 357"}, {958, "FM + Ring 360"}};
  for (const Case& k : cases) EXPECT_EQ(c[k.at].name, k.name) << k.at;

  // The families after them, each at its place in the bank.
  const Case families[] = {{1200, "Noisy 001 White"}, {1399, "Noisy 200 Crackle"}, {1400, "Super 001 Bent Sine"},
                           {1600, "GFX Explosion XS"}, {1799, "GFX Shotgun Max"}};
  for (const Case& k : families) EXPECT_EQ(c[k.at].name, k.name) << k.at;
  EXPECT_TRUE(c[1000].name.starts_with("Complex 001 ")) << c[1000].name;
  EXPECT_TRUE(c[1199].name.starts_with("Complex 200 ")) << c[1199].name;
  const std::vector<CatalogueEntry> analog = build_pure_analog_family();
  ASSERT_EQ(c.size(), kCatalogueEntries);
  EXPECT_EQ(c[1800].name, analog.front().name);
  EXPECT_EQ(c[1999].name, analog.back().name);
  const Case appended[] = {{2000, "Sparkle"},
                           {2052, "Classical"},
                           {2109, "Classical 2"},
                           {2200, "Blackface Clean Room"},
                           {2349, "Cold Wall V30"},
                           {2350, "Brass Section"},
                           {2379, "Bass2 Deep"},
                           {2380, "Pad Velvet Drift 01"},
                           {2479, "Evolving Voice Drift 10"},
                           {2480, "Pad Superbloom 01"},
                           {2579, "Evolving Sync Drift 10"}};
  for (const Case& k : appended) EXPECT_EQ(c[k.at].name, k.name) << k.at;

  // No other name of the two phases was taken: the size variants end in their size word and
  // only those four pairs carry a number.
  std::size_t renamed_pairs = 0;
  for (std::size_t i = 0; i < 1000; ++i) {
    const char last = c[i].name.back();
    if (last >= '0' && last <= '9') {
      EXPECT_GE(i, 600u) << c[i].name;
      ++renamed_pairs;
    }
  }
  EXPECT_EQ(renamed_pairs, 4u);

  // The first variant is curated entry 13 at its loudest slot only, without FM.
  const std::vector<InstrumentDef> curated = build_curated_instruments();
  EXPECT_EQ(c[0].category, curated[13].category);
  EXPECT_EQ(occupied(c[0].recipe), 1u);
  EXPECT_FALSE(c[0].recipe.fm_setup.has_value());
  EXPECT_TRUE(c[0].description.ends_with(" — heard at 1 oscillator.")) << c[0].description;
  EXPECT_TRUE(c[75].description.ends_with(" — heard at 2 oscillators.")) << c[75].description;
  EXPECT_EQ(c[0].osc_count, 1u);
  EXPECT_EQ(c[599].osc_count, 8u);
  EXPECT_EQ(c[600].osc_count, 0u);
  EXPECT_TRUE(c[600].description.ends_with(" layered with Basement Air — the first keeps the filter, envelope and "
                                           "effects, the second adds material."))
      << c[600].description;
}

TEST(FactoryCatalogue, EveryNameIsOneSafePathComponentAndDistinct) {
  auto safe_component = [](std::string_view s) {
    if (s.empty() || s == "." || s == ".." || s.front() == '.') return false;
    return std::none_of(s.begin(), s.end(), [](char ch) {
      const auto u = static_cast<unsigned char>(ch);
      return ch == '/' || u < 0x20 || u == 0x7f;
    });
  };
  std::set<std::string> seen;
  for (const CatalogueEntry& e : catalogue()) {
    EXPECT_TRUE(safe_component(e.name)) << e.name;
    EXPECT_TRUE(seen.insert(e.name).second) << "twice: " << e.name;
    // A category may nest folders, each of them one safe component.
    std::string_view rest = e.category;
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
      EXPECT_TRUE(safe_component(rest.substr(0, slash))) << e.category;
    }
    EXPECT_TRUE(safe_component(rest)) << e.category;
  }
}

TEST(FactoryCatalogue, TheHeadroomTrimsMeetTheirEntries) {
  // Lowered because they drove the limiter past its headroom; a renamed entry would lose its
  // trim without a word.
  const std::vector<InstrumentDef> curated = build_curated_instruments();
  CatalogueRng rng;
  CatalogueNames names;
  std::vector<CatalogueEntry> untrimmed;
  append_size_variants(curated, rng, names, untrimmed);
  append_layered_pairs(curated, rng, names, untrimmed);
  struct Case {
    const char* name;
    float lowered_by;
  };
  const Case cases[] = {{"Reed Lead Trio", 6}, {"Ash Cloud Duo", 3},  {"Vowel Tide Quint", 6}, {"Ooh + Tremor", 2},
                        {"Acid + Squelch", 3}, {"Granular + Bell", 2}, {"Reed + Bell", 8},     {"Aah + Tension", 5},
                        {"Ring Sparks Duo", 8}, {"Granular Choir Quad", 2}, {"Ooh Choir Septet", 2}, {"Vowel + Soft", 4},
                        {"Aah + Toy", 4},       {"Super + Grain", 2}};
  for (const Case& c : cases) {
    const auto trimmed = std::find_if(catalogue().begin(), catalogue().end(), [&](const CatalogueEntry& e) { return e.name == c.name; });
    ASSERT_NE(trimmed, catalogue().end()) << c.name;
    const std::size_t at = static_cast<std::size_t>(trimmed - catalogue().begin());
    EXPECT_EQ(trimmed->recipe.level_db, untrimmed[at].recipe.level_db - c.lowered_by) << c.name;
  }

  // The Pure Analog entries whose resonant filter rings past the headroom.
  const std::vector<CatalogueEntry> analog = build_pure_analog_family();
  const Case resonant[] = {{"Warm Bass (303)", 3},  {"Flute Lead (Moog)", 7}, {"Sweet Lead (ARP)", 2},
                           {"Saw Lead (ARP)", 5},   {"Soft Brass (ARP)", 8},  {"Wide Pad (ARP)", 4},
                           {"Deep Pad (303)", 2},   {"Soft Pluck (ARP)", 6},  {"Ripple Arp (Moog)", 12},
                           {"Big Brass (Moog)", 3}};
  for (const Case& c : resonant) {
    const auto by_name = [&](const CatalogueEntry& e) { return e.name == c.name; };
    const auto trimmed = std::find_if(catalogue().begin(), catalogue().end(), by_name);
    const auto drawn = std::find_if(analog.begin(), analog.end(), by_name);
    ASSERT_NE(trimmed, catalogue().end()) << c.name;
    ASSERT_NE(drawn, analog.end()) << c.name;
    EXPECT_EQ(trimmed->recipe.level_db, drawn->recipe.level_db - c.lowered_by) << c.name;
  }
  // Three whose ladder rings at its own level whatever the patch level: their resonance is
  // held under the ringing point instead.
  for (const char* name : {"Big Brass (Moog)", "Swell Pad (Moog)", "Bright Keys (Moog)"}) {
    const auto by_name = [&](const CatalogueEntry& e) { return e.name == name; };
    const auto capped = std::find_if(catalogue().begin(), catalogue().end(), by_name);
    const auto drawn = std::find_if(analog.begin(), analog.end(), by_name);
    ASSERT_NE(capped, catalogue().end()) << name;
    ASSERT_NE(drawn, analog.end()) << name;
    float push = 0.0f;
    for (const auto& route : drawn->recipe.routes)
      if (route && route->dest == "aReso") push += std::max(route->amount, 0.0f);
    for (const auto& lfo : {drawn->recipe.lfo4, drawn->recipe.lfo5})
      if (lfo && lfo->dest == "aReso") push += std::fabs(lfo->amount);
    EXPECT_GT(drawn->recipe.afilter_reso + push, 85.0f) << name;
    EXPECT_EQ(capped->recipe.afilter_reso, std::max(85.0f - push, 0.0f)) << name;
  }
}

// The five instrument lists of 2000-2379 reach the catalogue in their own order with their
// texts; of their 380 names only the piano's "Classical" was taken (by the acoustic guitar).
TEST(FactoryCatalogue, InstrumentListsAreAppendedInOrderWithOneRename) {
  const auto& c = catalogue();
  ASSERT_GE(c.size(), 2380u);
  std::vector<InstrumentDef> lists[] = {build_guitar_family(), build_piano_family(), build_guitar_rigs(),
                                        build_sq80_brass(), build_esq1_bass()};
  std::size_t at = 2000, renamed = 0;
  for (const std::vector<InstrumentDef>& list : lists) {
    for (const InstrumentDef& d : list) {
      const CatalogueEntry& e = c[at];
      SCOPED_TRACE(e.name);
      if (e.name != d.name) {
        ++renamed;
        EXPECT_EQ(at, 2109u);
        EXPECT_EQ(e.name, std::string(d.name) + " 2");
      }
      EXPECT_EQ(e.category, d.category);
      EXPECT_EQ(e.mood, d.mood);
      EXPECT_EQ(e.description, d.description);
      std::uint64_t sounding = 0;
      for (const RecipeOsc& o : d.recipe.oscs) sounding += (o.kind != kSlotEmpty && o.level > 0.05f) ? 1 : 0;
      EXPECT_EQ(e.osc_count, sounding);
      EXPECT_EQ(e.recipe.oscs, d.recipe.oscs);
      ++at;
    }
  }
  EXPECT_EQ(at, 2380u);
  EXPECT_EQ(renamed, 1u);
  // The counts the phases are known by.
  EXPECT_EQ(c[2000].osc_count, 1u);                                   // a guitar
  EXPECT_EQ(c[2100].osc_count, 2u);                                   // a grand
  EXPECT_EQ(c[2200].osc_count, 1u);                                   // a rig
  EXPECT_EQ(c[2326].osc_count, 2u);                                   // Octave Tine Plate
  EXPECT_EQ(c[2350].osc_count, 2u);                                   // Brass Section
  EXPECT_EQ(c[2351].osc_count, 1u);                                   // Brass Stab
  EXPECT_EQ(c[2365].osc_count, 2u);                                   // Reese Bass
  // "Brass Organ" is a rotary entry whose name holds the word organ.
  EXPECT_EQ(c[2358].name, "Brass Organ");
  EXPECT_EQ(c[2358].recipe.rotary_mode, "leslie122");
}

TEST(FactoryCatalogue, AppendingNumbersTakenNamesAndCountsSoundingSlots) {
  auto def = [](std::string_view name, std::vector<RecipeOsc> oscs) {
    InstrumentDef d;
    d.name = name;
    d.category = "Keys";
    d.mood = "Calm";
    d.description = "A test sound";
    d.recipe.oscs = std::move(oscs);
    return d;
  };
  RecipeOsc at_floor = plain_slot("saw", 0, 0, 0.05f);  // exactly 0.05: not sounding
  RecipeOsc above = plain_slot("saw", 0, 0, 0.0501f);
  RecipeOsc empty_but_loud;
  empty_but_loud.level = 1.0f;  // an empty slot never counts
  CatalogueNames names;
  names.insert("Tone");
  names.insert("Tone 2");
  std::vector<CatalogueEntry> out;
  append_instrument_defs(out, names,
                         {{def("Tone", {at_floor, above, empty_but_loud})},
                          {def("Tone", {above, above}), def("Other", {})}});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, "Tone 3");
  EXPECT_EQ(out[1].name, "Tone 4");
  EXPECT_EQ(out[2].name, "Other");
  EXPECT_EQ(out[0].osc_count, 1u);
  EXPECT_EQ(out[1].osc_count, 2u);
  EXPECT_EQ(out[2].osc_count, 0u);
  EXPECT_TRUE(names.contains("Tone 4"));
  EXPECT_TRUE(names.contains("Other"));
  EXPECT_EQ(out[0].recipe.oscs.size(), 3u);
  EXPECT_EQ(out[0].category, "Keys");
}

// The driven rigs play their amplifier at a lower master in the bank, each by its name; the
// rig list itself keeps the template's 96.
TEST(FactoryCatalogue, DrivenRigsPlayAtALowerMaster) {
  const auto& c = catalogue();
  ASSERT_GE(c.size(), 2350u);
  const std::vector<InstrumentDef> rigs = build_guitar_rigs();
  std::size_t lowered = 0;
  for (std::size_t i = 0; i < rigs.size(); ++i) {
    const CatalogueEntry& e = c[2200 + i];
    ASSERT_EQ(e.name, rigs[i].name);
    EXPECT_EQ(rigs[i].recipe.amp_rig->master, 96.0f);
    const float master = e.recipe.amp_rig->master;
    EXPECT_TRUE(master <= 96 && master >= 64 && std::fmod(master, 4.0f) == 0) << e.name;
    if (master < 96) ++lowered;
    Recipe same = e.recipe;
    same.amp_rig->master = 96;
    same.lfo_onset = rigs[i].recipe.lfo_onset;
    same.chorus_mode = rigs[i].recipe.chorus_mode;
    same.rotary_mode = rigs[i].recipe.rotary_mode;
    same.reverb_type = rigs[i].recipe.reverb_type;
    EXPECT_EQ(same, rigs[i].recipe) << e.name;
  }
  EXPECT_EQ(lowered, 74u);  // every name of the trim table met its rig
  const auto master_of = [&](std::string_view name) {
    for (std::size_t i = 2200; i < 2350; ++i)
      if (c[i].name == name) return c[i].recipe.amp_rig->master;
    return 0.0f;
  };
  EXPECT_EQ(master_of("Klon Bluesbreaker Plate"), 68.0f);
  EXPECT_EQ(master_of("Cocked Wah Lead"), 92.0f);
  EXPECT_EQ(master_of("Blackface Clean Room"), 96.0f);
  EXPECT_EQ(master_of("Telephone Guitar"), 96.0f);
}

TEST(FactoryCatalogue, EveryBuildIsTheSame) { EXPECT_EQ(build_factory_catalogue(), catalogue()); }

TEST(FactoryCatalogue, SizeVariantsThinAndFillTheSlots) {
  // One instrument: every variant is built from it.
  RecipeOsc loud = plain_slot("saw", 0, 0.0f, 0.5f);
  loud.ratio = 7.0f;
  loud.width = 40.0f;
  loud.pan = 0.3f;
  loud.mode = "fixed";
  const std::vector<InstrumentDef> table = {
      instrument("Quad", "Keys",
                 {plain_slot("sine", 0, 0.0f, 0.4f), loud, plain_slot("triangle", 1, 0.0f, 0.4f),
                  plain_slot("square", 0, 0.0f, 0.4f)})};
  CatalogueRng rng;
  CatalogueNames names;
  std::vector<CatalogueEntry> out;
  append_size_variants(table, rng, names, out);
  ASSERT_EQ(out.size(), 600u);

  // r = 2: the loudest slot and the first of the equal ones stay, lifted by sqrt(4 / 2).
  const Recipe& duo = out[75].recipe;
  ASSERT_EQ(duo.oscs.size(), 8u);
  EXPECT_EQ(occupied(duo), 2u);
  EXPECT_EQ(duo.oscs[0].source, "sine");
  EXPECT_EQ(duo.oscs[1].source, "saw");
  EXPECT_FLOAT_EQ(duo.oscs[1].level, std::min(0.5f * std::sqrt(2.0f), 1.0f));
  EXPECT_FLOAT_EQ(duo.oscs[0].level, 0.4f * std::sqrt(2.0f));
  EXPECT_EQ(duo.oscs[1].ratio, 12.0f);  // 7 rounds to the octave
  EXPECT_EQ(out[75].name, "Quad Duo");
  // Only the first of the 75 variants of a size has the name; the others number it by k + 2.
  EXPECT_EQ(out[76].name, "Quad Duo 3");

  // r = 4: the slots stay; r = 6: two added oscillators, made from slots 1 and 2.
  EXPECT_EQ(occupied(out[225].recipe), 4u);
  const Recipe& sextet = out[375].recipe;
  ASSERT_EQ(occupied(sextet), 6u);
  for (std::size_t j = 0; j < 2; ++j) {
    const RecipeOsc& added = sextet.oscs[4 + j];
    const RecipeOsc& source = table[0].recipe.oscs[j];
    EXPECT_EQ(added.kind, kSlotPlain);
    EXPECT_TRUE(added.source.starts_with("wt:")) << added.source;
    EXPECT_LT(std::fabs(added.tune), 11.0f);  // the draw, and at most one detune step
    EXPECT_TRUE(added.octave == source.octave || added.octave == source.octave + 1);
    EXPECT_FLOAT_EQ(added.level, std::clamp(source.level * 0.5f, 0.05f, 0.6f));
    EXPECT_EQ(added.ratio, std::round(source.ratio / 12.0f) * 12.0f);
    EXPECT_EQ(added.mode, source.mode);
    EXPECT_EQ(added.width, source.width);
    EXPECT_EQ(added.pan, source.pan);
  }
  // The pick counter runs on across all variants: two sextets never pick the same pair.
  EXPECT_NE(out[375].recipe.oscs[4].source, out[376].recipe.oscs[4].source);
  EXPECT_TRUE(out[0].description.ends_with("heard at 1 oscillator."));
  EXPECT_TRUE(out[599].description.ends_with("heard at 8 oscillators."));
}

TEST(FactoryCatalogue, SizeVariantsKeepFmOnlyWhenCarriersAndModulatorsMix) {
  const std::uint8_t layout = layout_with_only_first_carrier();
  RecipeOsc modulator = plain_slot("sine", 0, 0.0f, 0.3f);
  modulator.ratio = 19.0f;
  InstrumentDef fm = instrument("Bell", "Keys", {plain_slot("sine", 0, 0.0f, 0.8f), modulator});
  fm.recipe.fm_setup = RecipeFm{layout, 2.0f};
  CatalogueRng rng;
  CatalogueNames names;
  std::vector<CatalogueEntry> out;
  append_size_variants({fm}, rng, names, out);
  // r = 1 keeps the carrier alone: FM off.
  EXPECT_FALSE(out[0].recipe.fm_setup.has_value());
  // r = 2 keeps a carrier and a modulator: FM on, the modulator's ratio unrounded.
  ASSERT_TRUE(out[75].recipe.fm_setup.has_value());
  EXPECT_EQ(out[75].recipe.oscs[1].ratio, 19.0f);
}

TEST(FactoryCatalogue, LayeredPairsFillFreeSlotsThatSuitTheSecondSound) {
  const std::uint8_t layout = layout_with_only_first_carrier();
  InstrumentDef a = instrument("Alpha Tone", "Keys", {RecipeOsc{}, plain_slot("sine", 0, 0.0f, 0.5f)});
  a.recipe.fm_setup = RecipeFm{layout, 1.0f};
  const InstrumentDef b = instrument(
      "Beta", "Pad", {super_slot("saw", 0, 0.0f, 0.6f, 0.3f, 0.5f), pluck_slot("guitar", 0, 0.0f, 0.5f, 0.1f, 0.5f, 1.0f, 0.0f),
                      super_slot("saw", 0, 0.0f, 0.4f, 0.3f, 0.5f)});
  const InstrumentDef full = instrument("Full", "Keys", std::vector<RecipeOsc>(8, plain_slot("saw", 0, 0.0f, 0.5f)));
  const InstrumentDef effect = instrument("Boom", "SoundFX", {plain_slot("sine", 0, 0.0f, 0.5f)});
  CatalogueRng rng;
  CatalogueNames names;
  std::vector<CatalogueEntry> out;
  // The candidates, SoundFX left out, are Alpha, Beta and Full.
  append_layered_pairs({a, effect, b, full}, rng, names, out);
  ASSERT_EQ(out.size(), 400u);

  // Find Alpha layered with Beta: slot 1 (an empty carrier) takes Beta's super slot as a
  // plain saw, slot 2 is taken, slot 3 is a modulator: the rest go to 4 (super stays super).
  const auto ab = std::find_if(out.begin(), out.end(), [](const CatalogueEntry& e) { return e.name.starts_with("Alpha + Beta"); });
  ASSERT_NE(ab, out.end());
  const Recipe& r = ab->recipe;
  EXPECT_EQ(r.oscs[0].kind, kSlotPlain);
  EXPECT_EQ(r.oscs[0].source, "saw");
  EXPECT_TRUE(r.oscs[2].empty());
  EXPECT_EQ(r.oscs[3].kind, kSlotPlain);  // a plucked string suits slot 7 only
  EXPECT_EQ(r.oscs[4].kind, kSlotSuper);
  EXPECT_FLOAT_EQ(r.oscs[1].level, 0.5f * 0.72f);
  EXPECT_EQ(ab->osc_count, 0u);
  EXPECT_EQ(ab->category, "Keys");

  // A first sound with all eight slots only loses level.
  const auto ff = std::find_if(out.begin(), out.end(), [](const CatalogueEntry& e) { return e.name.starts_with("Full + "); });
  ASSERT_NE(ff, out.end());
  EXPECT_EQ(occupied(ff->recipe), 8u);
  for (const RecipeOsc& s : ff->recipe.oscs) EXPECT_FLOAT_EQ(s.level, 0.5f * 0.72f);
  // Repeated pairs keep apart by i + 2: pair 3 is the first Alpha + Beta, pair 6 the next.
  EXPECT_EQ(out[0].name, "Alpha + Full");
  EXPECT_EQ(out[3].name, "Alpha + Beta");
  EXPECT_EQ(out[6].name, "Alpha + Beta 8");
}

CatalogueEntry fx_entry(std::string name, std::string category, RecipeFxKind kind) {
  CatalogueEntry e;
  e.name = std::move(name);
  e.category = std::move(category);
  e.description = "plain";
  e.recipe.fx_kind = kind;
  return e;
}

TEST(FactoryCatalogue, LfoOnsetSkipsHitsDrumsAndArpeggios) {
  std::vector<CatalogueEntry> entries;
  for (const char* category : {"SoundFX", "Perc", "Pure Analog/Drums"})
    for (int i = 0; i < 20; ++i) entries.push_back(fx_entry(std::string(category) + std::to_string(i), category, RecipeFxKind::None));
  for (int i = 0; i < 20; ++i) {
    entries.push_back(fx_entry("Arp " + std::to_string(i), "Keys", RecipeFxKind::None));
    entries.back().recipe.arp_on = true;
  }
  const std::size_t skipped = entries.size();
  for (int i = 0; i < 200; ++i) entries.push_back(fx_entry("Pad " + std::to_string(i), "Pad", RecipeFxKind::None));
  apply_closing_passes(entries);
  for (std::size_t i = 0; i < skipped; ++i) EXPECT_EQ(entries[i].recipe.lfo_onset, 0.0f) << entries[i].name;
  std::size_t set = 0;
  for (std::size_t i = skipped; i < entries.size(); ++i) {
    const float onset = entries[i].recipe.lfo_onset;
    const std::uint32_t h = lfo_onset_hash(entries[i].name);
    if (h % 100 <= 79) {
      ++set;
      EXPECT_EQ(onset, 1.0f + static_cast<float>((h / 100) % 1000) / 1000.0f);
      EXPECT_GE(onset, 1.0f);
      EXPECT_LT(onset, 2.0f);
    } else {
      EXPECT_EQ(onset, 0.0f);
    }
  }
  EXPECT_GT(set, 120u);  // about four in five
  EXPECT_LT(set, 200u);
}

TEST(FactoryCatalogue, EffectWordsChooseTheModesAndTheCoverageFillsTheGaps) {
  std::vector<CatalogueEntry> e;
  for (int i = 0; i < 4; ++i) e.push_back(fx_entry("Juno Pad " + std::to_string(i), "Pad", RecipeFxKind::Chorus));
  e.push_back(fx_entry("Warm STRINGS", "Strings", RecipeFxKind::Chorus));
  e.push_back(fx_entry("Solina Strings", "Strings", RecipeFxKind::Chorus));
  e.push_back(fx_entry("Tonewheel A", "Organ", RecipeFxKind::Rotary));
  e.push_back(fx_entry("Hammond B", "Organ", RecipeFxKind::Rotary));
  for (int i = 0; i < 3; ++i) {
    e.push_back(fx_entry("Hall " + std::to_string(i), "Pad", RecipeFxKind::None));
    e.back().recipe.reverb_type = "hall";
    e.back().recipe.reverb_time = 3.0f;
  }
  apply_closing_passes(e);
  // The words: juno by the chorus counter, strings to ensemble, solina before strings.
  EXPECT_EQ(e[0].recipe.chorus_mode, "junoi");
  EXPECT_EQ(e[1].recipe.chorus_mode, "junoii");
  EXPECT_EQ(e[2].recipe.chorus_mode, "junoboth");
  EXPECT_EQ(e[4].recipe.chorus_mode, "ensemble");
  EXPECT_EQ(e[5].recipe.chorus_mode, "solina");
  // The fourth juno repeats "junoi" and takes the first mode nobody used.
  EXPECT_EQ(e[3].recipe.chorus_mode, "classic");
  // Both organs chose the Leslie; the second repeats it and becomes the cabinet.
  EXPECT_EQ(e[6].recipe.rotary_mode, "leslie122");
  EXPECT_EQ(e[7].recipe.rotary_mode, "cabinet");
  // Every third long hall becomes "moorer".
  EXPECT_EQ(e[8].recipe.reverb_type, "hall");
  EXPECT_EQ(e[9].recipe.reverb_type, "hall");
  EXPECT_EQ(e[10].recipe.reverb_type, "moorer");

  // Without a third long hall the first hall of 2 s or more takes it.
  std::vector<CatalogueEntry> halls = {fx_entry("Short", "Pad", RecipeFxKind::None), fx_entry("Long", "Pad", RecipeFxKind::None)};
  halls[0].recipe.reverb_type = halls[1].recipe.reverb_type = "hall";
  halls[0].recipe.reverb_time = 1.5f;
  halls[1].recipe.reverb_time = 2.0f;
  apply_closing_passes(halls);
  EXPECT_EQ(halls[0].recipe.reverb_type, "hall");
  EXPECT_EQ(halls[1].recipe.reverb_type, "moorer");
}

TEST(FactoryCatalogue, ClosingPassesOverTheBuiltInTables) {
  std::set<std::string_view> chorus_modes, rotary_modes;
  bool moorer = false;
  for (const CatalogueEntry& e : catalogue()) {
    const Recipe& r = e.recipe;
    std::string text = e.name + " " + e.description;
    std::transform(text.begin(), text.end(), text.begin(), [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; });
    if (r.fx_kind == RecipeFxKind::Chorus) {
      chorus_modes.insert(r.chorus_mode);
      if (text.find("string") != std::string::npos && text.find("juno") == std::string::npos &&
          text.find("solina") == std::string::npos) {
        EXPECT_EQ(r.chorus_mode, "ensemble") << e.name;
      }
    }
    if (r.fx_kind == RecipeFxKind::Rotary) rotary_modes.insert(r.rotary_mode);
    if (e.category == "SoundFX" || e.category == "Perc" || e.category.ends_with("/Drums") || r.arp_on) {
      EXPECT_EQ(r.lfo_onset, 0.0f) << e.name;
    }
    moorer = moorer || r.reverb_type == "moorer";
  }
  EXPECT_EQ(chorus_modes.size(), 6u);
  EXPECT_EQ(rotary_modes.size(), 2u);
  EXPECT_TRUE(moorer);
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

// The finished bank as a whole: distinct names, the effect counts, and every chorus and
// rotary mode and the "moorer" reverb reached by the entries' own effect words, so that the
// coverage passes find nothing to change.
TEST(Catalogue, TheWholeBankUsesEveryEffectModeThroughItsOwnWords) {
  const std::vector<CatalogueEntry>& c = catalogue();
  ASSERT_EQ(c.size(), 2580u);
  std::set<std::string> names;
  std::set<std::string_view> chorus_modes, rotary_modes;
  std::size_t choruses = 0, rotaries = 0, moorers = 0;
  for (const CatalogueEntry& e : c) {
    names.insert(e.name);
    if (e.recipe.fx_kind == RecipeFxKind::Chorus) {
      ++choruses;
      chorus_modes.insert(e.recipe.chorus_mode);
    }
    if (e.recipe.fx_kind == RecipeFxKind::Rotary) {
      ++rotaries;
      rotary_modes.insert(e.recipe.rotary_mode);
    }
    if (e.recipe.reverb_type == "moorer") ++moorers;
  }
  EXPECT_EQ(names.size(), 2580u);
  EXPECT_EQ(choruses, 417u);
  EXPECT_EQ(rotaries, 122u);
  EXPECT_EQ(chorus_modes, (std::set<std::string_view>{"classic", "junoi", "junoii", "junoboth", "solina", "ensemble"}));
  EXPECT_EQ(rotary_modes, (std::set<std::string_view>{"cabinet", "leslie122"}));
  EXPECT_GT(moorers, 0u);

  std::vector<CatalogueEntry> phases = build_catalogue_phases();
  EXPECT_EQ(apply_closing_passes(phases), 0u);
}

}  // namespace
}  // namespace moravox
