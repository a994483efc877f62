// The closing pass over the curated table: its hash and draws, the worked example, the
// entries whose values after the pass are given, its edges on small made-up entries, the
// fields it may touch, and a second run that changes nothing.
#include "factory/curated_pass.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "factory/curated.hpp"
#include "factory/showcase.hpp"

namespace moravox {
namespace {

// Compares two lists to pin down what the closing pass does: the curated table as built, and the
// same sections appended by hand with no pass applied. Both lists are built on first use and kept
// for the run. Entries are matched by position, so the pass must neither reorder, add nor drop
// one, and a position is looked up by name in the list without the pass. Rounded values are
// compared to a number of significant digits and the rest exactly, while small made-up lists go
// straight through the pass to reach its thresholds.
const std::vector<InstrumentDef>& after() {
  static const std::vector<InstrumentDef> t = build_curated_instruments();
  return t;
}

// The append order here has to match the one build_curated_instruments() uses, because the tests
// pair entry i of both lists. A section moved in only one place would make them compare unrelated
// entries.
const std::vector<InstrumentDef>& before() {
  static const std::vector<InstrumentDef> t = [] {
    std::vector<InstrumentDef> out;
    append_tonal_instruments(out);
    append_sound_effect_instruments(out);
    append_hand_set_instruments(out);
    append_arpeggio_pieces(out);
    for (InstrumentDef& d : build_showcase_recipes()) out.push_back(d);
    return out;
  }();
  return t;
}

// The position is found in before() but is used on after() as well. A missing name records a
// failure and gives 0, so the caller goes on with a usable index; with duplicate names the first
// one wins.
std::size_t index_of(std::string_view name) {
  for (std::size_t i = 0; i < before().size(); ++i)
    if (before()[i].name == name) return i;
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

// To the significant digits the value is given with (four unless said otherwise).
::testing::AssertionResult near4(float actual, double given, int digits = 4) {
  // The unit is one step of the last digit given, and half a step is allowed either way. For 72.47
  // the exponent is 1 - 3 = -2, so the unit is 0.01 and the tolerance 0.005; for 0.01678 it is -2
  // - 3 = -5 and the tolerance is 0.000005. The factor 1.0001 lets a value right on the half step
  // through despite rounding.
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(given))) - (digits - 1));
  if (std::fabs(double(actual) - given) <= 0.5 * unit * 1.0001) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << given << " to " << digits << " significant digits";
}

TEST(CuratedPass, HashAndDraws) {
  EXPECT_EQ(curated_name_hash(""), 0x811C9DC5u);
  const std::uint32_t h = curated_name_hash("Chord Arp");
  EXPECT_EQ(h, 0x0ED91448u);
  // The expected value is written as a float division because the comparison is exact: the draw
  // must be the very float that a whole number over 10000 gives.
  EXPECT_EQ(curated_mixed_draw(h, 1), 8253.0f / 10000.0f);
  EXPECT_EQ(curated_mixed_draw(h, 2), 544.0f / 10000.0f);
  EXPECT_EQ(curated_mixed_draw(h, 3), 2900.0f / 10000.0f);
  const float plain[] = {0.519f, 0.502f, 0.226f, 0.868f, 0.224f};
  for (unsigned k = 1; k <= 5; ++k) EXPECT_EQ(curated_plain_draw(h, k), plain[k - 1]) << k;
  // The draws are fractions below one.
  for (const InstrumentDef& d : after()) {
    const std::uint32_t x = curated_name_hash(d.name);
    for (unsigned k = 1; k <= 4; ++k) EXPECT_LT(curated_mixed_draw(x, k), 1.0f);
    for (unsigned k = 1; k <= 5; ++k) EXPECT_LT(curated_plain_draw(x, k), 1.0f);
  }
}

TEST(CuratedPass, TheWorkedExample) {
  const Recipe& r = after()[index_of("Chord Arp")].recipe;
  EXPECT_EQ(r.arp_octaves, 2);
  EXPECT_EQ(r.delay_time, 0.375f);
  EXPECT_EQ(r.delay_mix, 28.0f);
  EXPECT_EQ(r.delay_feedback, 40.0f);
  EXPECT_EQ(r.delay_taps, 3.0f);
  EXPECT_TRUE(near4(r.cutoff, 72.47));
  EXPECT_TRUE(near4(r.reso, 3.457));
  EXPECT_EQ(r.filter_env_amount, 0.0f);
  // Four digits apply here although five are given, so anything within 0.005 of 16.228 passes.
  EXPECT_TRUE(near4(r.filter_lfo_amount, 16.228));
  EXPECT_TRUE(near4(r.filter_lfo_rate, 0.2006));
  // ASSERT and not EXPECT, because the lines below read through the optional route and must not
  // run when it is empty.
  ASSERT_TRUE(r.lfo4);
  EXPECT_EQ(r.lfo4->dest, "lfo2Rate");
  EXPECT_TRUE(near4(r.lfo4->rate, 0.01678));
  EXPECT_TRUE(near4(r.lfo4->amount, 0.1204));
  ASSERT_TRUE(r.lfo5);
  EXPECT_EQ(r.lfo5->dest, "dReso");
  EXPECT_TRUE(near4(r.lfo5->rate, 0.08944));
  EXPECT_TRUE(near4(r.lfo5->amount, 7.792));
  EXPECT_EQ(r.analog_amount, 0.2f);
  EXPECT_EQ(r.voices, before()[index_of("Chord Arp")].recipe.voices);
}

// One entry's values after the pass: the given fields to four significant digits (or
// exactly), and nothing else different from the entry as written.
struct Value {
  // Returns a reference so that one accessor can read the value from the result and then write it
  // into the expected recipe.
  std::function<float&(Recipe&)> field;
  double given;
  int digits = 4;
};
struct Given {
  std::string_view name;
  std::vector<Value> values;
  // Sets on the expected recipe what must match exactly. It is handed the result too, so that it
  // can copy route numbers from it; the default changes nothing.
  std::function<void(const Recipe& after, Recipe& expected)> exact = [](const Recipe&, Recipe&) {};
};

float& cutoff(Recipe& r) { return r.cutoff; }
float& reso(Recipe& r) { return r.reso; }
float& env_amount(Recipe& r) { return r.filter_env_amount; }
float& lfo2_amount(Recipe& r) { return r.filter_lfo_amount; }
float& lfo2_rate(Recipe& r) { return r.filter_lfo_rate; }
// The route accessors dereference lfo4 and lfo5 unchecked, so they may be called only on a recipe
// that has the route.
float& lfo4_rate(Recipe& r) { return r.lfo4->rate; }
float& lfo4_amount(Recipe& r) { return r.lfo4->amount; }
float& lfo5_rate(Recipe& r) { return r.lfo5->rate; }
float& lfo5_amount(Recipe& r) { return r.lfo5->amount; }

// Copies rate and amount from the result, so by itself it proves only the destinations: an entry
// that uses it must also list the four route values to have them checked. Where a route is
// missing, -1 is filled in and the final comparison fails, because the expected recipe has a route
// and the result has none.
void drift_routes(const Recipe& a, Recipe& e) {
  e.lfo4 = RecipeLfo{"lfo2Rate", a.lfo4 ? a.lfo4->rate : -1, a.lfo4 ? a.lfo4->amount : -1};
  e.lfo5 = RecipeLfo{"dReso", a.lfo5 ? a.lfo5->rate : -1, a.lfo5 ? a.lfo5->amount : -1};
}

TEST(CuratedPass, EntriesWhoseValuesAfterThePassAreGiven) {
  const Given cases[] = {
      {"Slow Strings",
       {{cutoff, 61.22}, {reso, 22.38}, {lfo2_amount, 12.32}, {lfo2_rate, 0.1607}, {lfo4_rate, 0.02926},
        {lfo4_amount, 0.09642}, {lfo5_rate, 0.05248}, {lfo5_amount, 7.744}},
       [](const Recipe& a, Recipe& e) {
         drift_routes(a, e);
         e.analog_amount = 0.1f;
       }},
      {"Acid Line",
       {{cutoff, 68.36}, {reso, 62.11}, {lfo2_amount, 18.09}, {lfo2_rate, 0.3011}, {lfo4_rate, 0.02008},
        {lfo4_amount, 0.1807}, {lfo5_rate, 0.07184}, {lfo5_amount, 9.632}},
       [](const Recipe& a, Recipe& e) {
         drift_routes(a, e);
         e.analog_amount = 0.4f;
       }},
      {"Wood Pluck", {{cutoff, 27.28}, {reso, 51.33}}, [](const Recipe&, Recipe& e) { e.analog_amount = 0.15f; }},
      {"Bell Choir", {}, [](const Recipe&, Recipe& e) {
         // No values are listed for this entry, so its filter and LFO settings must come out as
         // written; only level and analog amount may differ.
         e.level_db = -9;
         e.analog_amount = 0.05f;
       }},
      {"Long Water",
       {{cutoff, 38.72}, {reso, 17.22}, {lfo4_rate, 0.03568}, {lfo4_amount, 0.042}, {lfo5_rate, 0.03184},
        {lfo5_amount, 10.95}},
       [](const Recipe& a, Recipe& e) {
         // The filter LFO amount and rate are not listed for this entry, so they must stay as
         // written even though both routes are added.
         drift_routes(a, e);
         e.analog_amount = 0.08f;
       }},
      {"Kick Thump", {}, [](const Recipe&, Recipe& e) {
         e.level_db = -8;
         e.analog_amount = 0.3f;
       }},
      {"Slow Machine", {{cutoff, 19.65}, {reso, 52.15}, {env_amount, 52.53}},
       [](const Recipe&, Recipe& e) { e.analog_amount = 0.1f; }},
      {"Crystal Cascade", {{cutoff, 65.16}, {reso, 41.31}}, [](const Recipe&, Recipe& e) { e.analog_amount = 0.2f; }},
      {"Bell Arp", {{cutoff, 23.45}, {reso, 62.4, 3}, {env_amount, 47.02}}, [](const Recipe&, Recipe& e) {
         // The octaves are not set here because the entry is already written with two.
         e.delay_time = 0.375f;
         e.delay_mix = 28;
         e.delay_feedback = 40;
         e.delay_taps = 3;
         e.analog_amount = 0.2f;
       }},
  };
  for (const Given& g : cases) {
    SCOPED_TRACE(g.name);
    const std::size_t i = index_of(g.name);
    Recipe a = after()[i].recipe;
    Recipe expected = before()[i].recipe;
    // Has to run before the loop below, which writes through the route accessors into the expected
    // recipe.
    g.exact(a, expected);
    // Read through a copy that always has both routes: a missing one then fails the
    // comparison below instead of being read.
    Recipe probe = a;
    if (!probe.lfo4) probe.lfo4 = RecipeLfo{"absent", -1, -1};
    if (!probe.lfo5) probe.lfo5 = RecipeLfo{"absent", -1, -1};
    for (const auto& [field, value, digits] : g.values) {
      EXPECT_TRUE(near4(field(probe), value, digits));
      // A value that misses is copied as well, so it is reported once above and not a second time
      // by the whole comparison.
      field(expected) = field(probe);  // every case that names a route sets it in `exact`
    }
    // Whole recipes are compared, so a field that changed without being listed or set in `exact`
    // fails here.
    EXPECT_EQ(a, expected);
  }
}

TEST(CuratedPass, NamedEdges) {
  const auto& a = after();
  const auto& b = before();
  const auto r = [&](std::string_view name) -> const Recipe& { return a[index_of(name)].recipe; };
  const auto w = [&](std::string_view name) -> const Recipe& { return b[index_of(name)].recipe; };

  EXPECT_EQ(r("Down Arp").arp_octaves, 2);
  EXPECT_EQ(r("Down Arp").delay_time, 0.375f);
  EXPECT_EQ(r("Down Arp").delay_mix, 28.0f);
  EXPECT_EQ(r("Down Arp").delay_feedback, 40.0f);
  EXPECT_EQ(r("Down Arp").delay_taps, 3.0f);

  EXPECT_EQ(r("Sixteenth Engine").arp_octaves, 2);
  EXPECT_EQ(r("Sixteenth Engine").delay_taps, 3.0f);
  // An entry with a delay of its own gets only the three taps; time, mix and feedback stay as
  // written.
  EXPECT_EQ(r("Sixteenth Engine").delay_time, w("Sixteenth Engine").delay_time);
  EXPECT_EQ(r("Sixteenth Engine").delay_mix, w("Sixteenth Engine").delay_mix);
  EXPECT_EQ(r("Sixteenth Engine").delay_feedback, w("Sixteenth Engine").delay_feedback);
  // Guards the three comparisons above, which would say nothing about an existing delay if the
  // entry had none.
  EXPECT_GT(w("Sixteenth Engine").delay_time, 0.0f);

  // Written with 3 octaves and a mix of 34, which must not be pulled to the 2 and 28 that Down Arp
  // ends with.
  EXPECT_EQ(r("Crystal Cascade").arp_octaves, 3);
  EXPECT_EQ(r("Crystal Cascade").delay_mix, 34.0f);

  EXPECT_TRUE(r("Sub Floor").mono);
  EXPECT_EQ(r("Sub Floor").voices, 2);
  EXPECT_FALSE(r("Heartbeat").mono);
  EXPECT_EQ(r("Heartbeat").voices, 6);

  // A filter LFO that is already set, here 46 at rate 4, is kept, yet the route to its rate is
  // still added.
  EXPECT_EQ(r("Wobble Steps").filter_lfo_amount, 46.0f);
  EXPECT_EQ(r("Wobble Steps").filter_lfo_rate, 4.0f);
  ASSERT_TRUE(r("Wobble Steps").lfo4);
  EXPECT_EQ(r("Wobble Steps").lfo4->dest, "lfo2Rate");
  // The route amount is 0.6 of the filter LFO rate: 0.6 * 4 = 2.4 here, and 0.6 * 0.2006 = 0.1204
  // in Chord Arp.
  EXPECT_FLOAT_EQ(r("Wobble Steps").lfo4->amount, 2.4f);

  for (const char* name : {"Drift Choir", "Ring Sparks"}) {
    EXPECT_EQ(r(name).cutoff, w(name).cutoff) << name;
    EXPECT_EQ(r(name).reso, w(name).reso) << name;
  }
  // An evolving low-pass entry is redrawn but gets no drift and no routes.
  EXPECT_EQ(r("Slow Machine").filter_lfo_amount, 30.0f);
  // As written, this entry has the two destinations the other way round, lfo4 on dReso and lfo5 on
  // lfo2Rate, so routes added by the pass would show up.
  EXPECT_EQ(r("Slow Machine").lfo4, w("Slow Machine").lfo4);
  EXPECT_EQ(r("Slow Machine").lfo5, w("Slow Machine").lfo5);

  // Every trim row names an entry, and only those entries take a trim; the headroom trims
  // name entries of their own.
  for (const CuratedLevelTrim& t : CURATED_LEVEL_TRIMS) EXPECT_EQ(r(t.name).level_db, t.level_db) << t.name;
  for (const CuratedLevelTrim& t : CURATED_HEADROOM_TRIMS) EXPECT_EQ(r(t.name).level_db, t.level_db) << t.name;
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool trimmed = false;
    for (const CuratedLevelTrim& t : CURATED_LEVEL_TRIMS) trimmed = trimmed || t.name == a[i].name;
    for (const CuratedLevelTrim& t : CURATED_HEADROOM_TRIMS) trimmed = trimmed || t.name == a[i].name;
    if (!trimmed) {
      EXPECT_EQ(a[i].recipe.level_db, b[i].recipe.level_db) << a[i].name;
    }
    EXPECT_GT(a[i].recipe.analog_amount, 0.0f) << a[i].name;
  }
}

// Starts from two voices so that both outcomes can be told apart: still 2 where the pass skips the
// entry, 6 where it raises it. The arpeggiator, delay and routes stay at the recipe's defaults.
InstrumentDef made_up(std::string_view name, std::string_view category, float sustain) {
  InstrumentDef d;
  d.name = name;
  d.category = category;
  d.mood = "Warm";
  d.recipe.dfilter_kind = "lpLdr24";
  d.recipe.cutoff = 60;
  d.recipe.reso = 10;
  d.recipe.amp_sustain = sustain;
  d.recipe.voices = 2;
  return d;
}

TEST(CuratedPass, EdgesOnMadeUpEntries) {
  std::vector<InstrumentDef> list = {
      made_up("Edge A", "Pad", 0.3f),     // drift: sustain exactly 0.3
      made_up("Edge B", "Pad", 0.29f),    // no drift
      made_up("Edge C", "Keys", 0.2f),    // left alone by the voices pass
      made_up("Edge D", "Keys", 0.21f),   // six voices
      made_up("Edge E", "Bass", 0.5f),    // mono, voices stay
      made_up("ring koto", "Pluck", 0),   // no trim: case differs
      made_up("Ring Koto ", "Pluck", 0),  // no trim: trailing space
      made_up("Ring Koto", "Pluck", 0),   // the trim
      made_up("Edge F", "Arp", 0.5f),     // arpeggiator off: pass 1 leaves it alone
      made_up("Edge G", "Novelty", 0.1f), // an unknown category and mood
  };
  list[9].mood = "Strange";
  list[9].recipe.dfilter_kind = "semLpNoHp";
  // Works in place, and the checks below go by index, so an entry inserted in the middle of the
  // list shifts all that follow it.
  apply_curated_closing_pass(list);
  EXPECT_GT(list[0].recipe.filter_lfo_amount, 0.0f);
  EXPECT_TRUE(list[0].recipe.lfo4 && list[0].recipe.lfo5);
  EXPECT_EQ(list[1].recipe.filter_lfo_amount, 0.0f);
  EXPECT_FALSE(list[1].recipe.lfo4 || list[1].recipe.lfo5);
  EXPECT_EQ(list[2].recipe.voices, 2);
  EXPECT_EQ(list[3].recipe.voices, 6);
  EXPECT_TRUE(list[4].recipe.mono);
  EXPECT_EQ(list[4].recipe.voices, 2);
  EXPECT_EQ(list[5].recipe.level_db, 0.0f);
  EXPECT_EQ(list[6].recipe.level_db, 0.0f);
  EXPECT_EQ(list[7].recipe.level_db, 12.0f);
  EXPECT_EQ(list[8].recipe.arp_octaves, 0);
  EXPECT_EQ(list[8].recipe.delay_time, 0.0f);
  EXPECT_EQ(list[8].recipe.delay_taps, 0.0f);
  // Range 10..120 and ceiling 100 for what the tables do not name; analog 0.15.
  EXPECT_GE(list[9].recipe.cutoff, 10.0f);
  EXPECT_LT(list[9].recipe.cutoff, 120.0f);
  EXPECT_LE(list[9].recipe.reso, 100.0f);
  EXPECT_EQ(list[9].recipe.analog_amount, 0.15f);
  // A dim mood drifts by 6 to 12.
  std::vector<InstrumentDef> dark = {made_up("Edge H", "Pad", 0.8f)};
  dark[0].mood = "Dark";
  apply_curated_closing_pass(dark);
  EXPECT_GE(dark[0].recipe.filter_lfo_amount, 6.0f);
  EXPECT_LT(dark[0].recipe.filter_lfo_amount, 12.0f);
  EXPECT_LT(dark[0].recipe.cutoff, 50.0f);
}

// The pass writes only its own fields.
TEST(CuratedPass, TouchesOnlyItsFields) {
  // The loop indexes both lists by the size of after(), so unequal sizes must stop the test first.
  ASSERT_EQ(after().size(), before().size());
  for (std::size_t i = 0; i < after().size(); ++i) {
    InstrumentDef a = after()[i];
    const InstrumentDef& b = before()[i];
    Recipe& r = a.recipe;
    // Puts back the sixteen fields the pass may write, then compares the whole entry, texts
    // included. A field the pass starts to write has to be added here, or the entries it changes
    // will fail.
    r.arp_octaves = b.recipe.arp_octaves;
    r.delay_time = b.recipe.delay_time;
    r.delay_mix = b.recipe.delay_mix;
    r.delay_feedback = b.recipe.delay_feedback;
    r.delay_taps = b.recipe.delay_taps;
    r.cutoff = b.recipe.cutoff;
    r.reso = b.recipe.reso;
    r.filter_env_amount = b.recipe.filter_env_amount;
    r.filter_lfo_amount = b.recipe.filter_lfo_amount;
    r.filter_lfo_rate = b.recipe.filter_lfo_rate;
    r.lfo4 = b.recipe.lfo4;
    r.lfo5 = b.recipe.lfo5;
    r.mono = b.recipe.mono;
    r.voices = b.recipe.voices;
    r.level_db = b.recipe.level_db;
    r.analog_amount = b.recipe.analog_amount;
    EXPECT_EQ(a, b) << b.name;
  }
  // The skipped categories keep their filters whole.
  for (std::size_t i = 0; i < after().size(); ++i) {
    const std::string_view c = before()[i].category;
    if (c != "Perc" && c != "SoundFX" && c != "Organ" && c != "Bells" && c != "Vocal") continue;
    EXPECT_EQ(after()[i].recipe.cutoff, before()[i].recipe.cutoff) << before()[i].name;
    EXPECT_EQ(after()[i].recipe.lfo4, before()[i].recipe.lfo4) << before()[i].name;
  }
}

TEST(CuratedPass, ASecondRunChangesNothing) {
  // A copy, since the pass works in place and after() is shared. The first run changes what the
  // pass sees the next time, such as a delay time of 0.375 where there was none, so its steps must
  // reach the same result from their own output.
  std::vector<InstrumentDef> again = after();
  apply_curated_closing_pass(again);
  EXPECT_EQ(again, after());
}

}  // namespace
}  // namespace moravox
