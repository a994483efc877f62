// The extra volume's proposals: the plan, the FM layout list, the draw structure of every
// category and the fixed fields, and candidates 0 to 49 against an independent model.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "oscillators/fm.hpp"
#include "volume_test_util.hpp"
#include "volumes/extra_candidates.hpp"

namespace moravox {
namespace {

// Draws the whole candidate field once from a single random stream and checks it from several
// sides: how often each category is planned, how many draws a candidate consumed, which field
// values its category allows, and how name and cutoff follow from the slot number. The stream
// state runs on from one candidate to the next, so slots must be drawn in order from the seed, and
// one draw too many shifts whatever follows. Most tests read the shared cached field. The last one
// draws the first fifty again and compares them as text with the output of a Python script.
constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;

// The inverse of the odd stream increment modulo 2^64 (Newton's iteration).
constexpr std::uint64_t inverse_of(std::uint64_t a) {
  // An odd number is its own inverse modulo 8, so the start value is right in its lowest 3 bits.
  // Each round doubles that: 3, 6, 12, 24, 48, 96, which passes 64 within the six rounds. An even
  // argument has no inverse, and the result would mean nothing.
  std::uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
static_assert(kGamma * inverse_of(kGamma) == 1);

// How many steps the stream took from `before` to `after`.
std::uint64_t steps_between(std::uint64_t before, std::uint64_t after) {
  // The state moves by kGamma per draw, so the difference is the draw count times kGamma modulo
  // 2^64, and multiplying by the inverse leaves the count. Unsigned wrap-around keeps this right
  // even when the state overflowed in between.
  return (after - before) * inverse_of(kGamma);
}

std::string_view category_name(std::uint8_t c) { return extra_category_table()[c].name; }

// The draws the step list asks of a candidate with these outcomes, counted from the outcomes
// alone (not in the order the drawing takes them).
std::uint64_t expected_draws(const ExtraCandidate& c) {
  // The recurring form 1 + (outcome ? n : 0) is a deciding draw that is always paid, plus the
  // draws that follow only when the feature came out on. For example, a Drums candidate with both
  // octaves at -2, no filter LFO and no square second oscillator adds up to 25; each of those four
  // going the other way adds one, so 29 is its ceiling.
  const Recipe& r = c.recipe;
  const std::string_view k = c.category;
  const auto is = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), k) != names.end();
  };
  const bool poly = !r.mono;
  std::uint64_t n = 3;                                                // 1. waves
  // An octave of -2 is settled by the first draw; another octave costs a second one.
  n += 1 + (r.oscs[1].octave != -2 ? 1 : 0);                          // 2.
  n += 1 + (r.oscs[2].octave != -2 ? 1 : 0);                          // 3.
  n += k == "Drums" ? 4 : 5;                                          // 4.
  n += k == "SoundFX" ? 1 : 0;                                        //    the mono draw
  n += 1;                                                             // 5. W
  if (!is({"Pad", "Bells", "Drums"})) n += 1 + (r.fm_setup ? 2 : 0);  // 6.
  if (!is({"Drums", "Bass"})) n += 1 + (r.ring_amount > 0.0f ? 1 : 0);  // 7.
  if (is({"Pad", "Keys", "Strings", "SoundFX"})) n += 1;              // 8.
  n += is({"Pad", "Strings"}) ? 1 : 1 + (r.filter_lfo_amount > 0.0f ? 1 : 0);  // 9.
  n += poly ? 1 : 0;                                                  // 10.
  if (k == "SoundFX") n += 1 + (r.vibrato_lfo ? 3 : 0);               // 11.
  if (is({"Strings", "Lead"})) n += 1 + (r.vibrato_lfo ? 2 : 0);
  if (k == "SoundFX") n += 1 + (r.pitch_env ? 5 : 0);                 // 12.
  if (k == "Drums") n += 2;
  n += 1;                                                             // 13.
  if (is({"Pad", "Strings", "SoundFX"})) n += 1 + (r.fx_kind != RecipeFxKind::None ? 3 : 0);  // 14.
  if (is({"Keys", "Bells", "Bass", "Lead"})) n += 1 + (r.fx_kind != RecipeFxKind::None ? 2 : 0);
  // The reverb type can take one draw or two, and the outcome tells which: for Pad "plate" is
  // settled by the first draw, for SoundFX "shimmer" is. Categories not named in these three lines
  // pay nothing for the type.
  if (k == "Pad") n += r.reverb_type == "plate" ? 1 : 2;              // 15. the type
  if (is({"Strings", "Bells"})) n += 1;
  if (k == "SoundFX") n += r.reverb_type == "shimmer" ? 1 : 2;
  n += k == "Bass" ? 1 : 2;                                           //     time and mix
  if (r.delay_time > 0.0f) n += 3;
  if (k == "SoundFX") n += 1 + (r.particle_layer ? 4 : 0);            // 16.
  if (is({"Pad", "Strings", "SoundFX"})) n += 3;                      // 17.
  if (k == "Arp") n += 2;
  if (is({"Keys", "Bass", "Lead"})) n += 1;
  if (is({"Strings", "Lead"})) n += 1;                                // 18.
  // The width is drawn only for a square second oscillator, and mono candidates skip two draws
  // here. Mono therefore shortens the count in steps 10, 19 and 21, four draws in all.
  n += 5 + (r.oscs[1].source == "square" ? 1 : 0) + (poly ? 2 : 0);  // 19.
  n += 1;                                                             // 20. Y
  n += poly ? 1 : 0;                                                  // 21.
  n += 3;                                                             // 22.
  return n;
}

// Pairs a candidate with the number of draws measured from the stream state, as opposed to the
// number expected_draws works out from the outcomes.
struct Drawn {
  ExtraCandidate candidate;
  std::uint64_t draws;
};

// The field is built on the first call and shared by the tests as const, so the returned reference
// stays valid and no test can disturb another.
const std::vector<Drawn>& all_drawn() {
  static const std::vector<Drawn> drawn = [] {
    std::vector<Drawn> out;
    const std::vector<std::uint8_t> plan = plan_extra_categories();
    std::uint64_t state = kExtraSeed;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      // The draw advances the state in place, so the old value has to be saved first for the
      // difference to be measurable.
      const std::uint64_t before = state;
      ExtraCandidate c = draw_extra_candidate(state, i, plan[i]);
      out.push_back({std::move(c), steps_between(before, state)});
    }
    return out;
  }();
  return drawn;
}

TEST(ExtraCandidates, ThePlanHasItsTotalsAndOpening) {
  const std::vector<std::uint8_t> plan = plan_extra_categories();
  ASSERT_EQ(plan.size(), kExtraCandidateCount);
  std::array<int, kExtraCategoryCount> totals{};
  for (std::uint8_t c : plan) ++totals[c];
  // The totals are in the order of the category table and add up to 1200.
  EXPECT_EQ(totals, (std::array<int, kExtraCategoryCount>{264, 192, 168, 132, 108, 96, 96, 72, 48, 24}));
  // The first 24 slots already mix the categories in roughly their final shares: Pad appears 5
  // times here, against 264 / 1200 * 24 = 5.28.
  const std::vector<std::string_view> opening = {
      "Pad", "Keys",  "Bass", "Strings", "SoundFX", "Drums", "Lead", "Pad",     "Pluck", "Keys", "Bass", "Pad",
      "Bells", "Strings", "Keys", "Pad", "SoundFX", "Bass", "Drums", "Lead", "Pad", "Keys", "Strings", "Arp"};
  // The message counts slots from 1, unlike the messages of the other tests, which count from 0.
  for (std::size_t i = 0; i < opening.size(); ++i) EXPECT_EQ(category_name(plan[i]), opening[i]) << "slot " << i + 1;
  // The table's own quotas sum to the volume's 500.
  int quotas = 0;
  for (const ExtraCategoryRow& row : extra_category_table()) quotas += static_cast<int>(row.quota);
  EXPECT_EQ(quotas, 500);
}

TEST(ExtraCandidates, TheUsableLayoutsAreEveryNumberWhoseLayoutQualifies) {
  const std::span<const std::uint8_t> layouts = usable_fm_layouts();
  ASSERT_EQ(layouts.size(), 102u);
  EXPECT_TRUE(std::is_sorted(layouts.begin(), layouts.end()));
  const std::set<std::uint8_t> listed(layouts.begin(), layouts.end());
  std::map<std::uint32_t, int> per_layout;
  for (std::uint32_t n = 0; n <= 143; ++n) {
    const FmLayout l = build_fm_layout(n);
    // A layout qualifies when its first operator is a carrier and the second and third are not
    // both carriers as well.
    const bool qualifies = l.carriers[0] && !(l.carriers[1] && l.carriers[2]);
    EXPECT_EQ(listed.contains(static_cast<std::uint8_t>(n)), qualifies) << n;
    if (qualifies) ++per_layout[n % 70];
  }
  // Numbers 0 to 143 run through the 70 layouts twice and then reach 0 to 3 a third time (140 to
  // 143). With 50 qualifying layouts, 102 numbers means 50 * 2 + 2, so two of the layouts 0 to 3
  // qualify.
  EXPECT_EQ(per_layout.size(), 50u);
  for (const auto& [layout, times] : per_layout) EXPECT_TRUE(times == 2 || times == 3) << layout << ": " << times;
  // Equal data pointers show that a second call hands out the same storage, so a span taken
  // earlier remains usable.
  EXPECT_EQ(usable_fm_layouts().data(), layouts.data()) << "built once and kept";
}

TEST(ExtraCandidates, NamesAndMoodsFollowTheSlot) {
  const auto& d = all_drawn();
  EXPECT_EQ(d[0].candidate.name, "MV01 Amber Ladder");
  EXPECT_EQ(d[0].candidate.category, "Pad");
  EXPECT_EQ(d[0].candidate.mood, "Dreamy");
  EXPECT_EQ(d[1].candidate.name, "MV01 Faded Chords");
  EXPECT_EQ(d[1].candidate.mood, "Warm");
  // Slots 0, 3, 6 share the adjective; the noun index is (i + i / 8) mod 8.
  struct Case {
    std::size_t i;
    std::string_view name;
  };
  // Slot 8 traced: 8 mod 3 = 2 gives "Opal", and (8 + 1) mod 8 = 1 picks noun 1 of its category,
  // Pluck. Slot 23 also lands on noun 1, since 23 + 2 = 25, but takes it from the Arp row.
  for (const Case& c : {Case{3, "MV01 Amber Console"}, Case{6, "MV01 Amber Trail"}, Case{7, "MV01 Faded Bloom"},
                        Case{8, "MV01 Opal Pin"}, Case{12, "MV01 Amber Prism"}, Case{23, "MV01 Opal Pattern"}}) {
    EXPECT_EQ(d[c.i].candidate.name, c.name) << c.i;
  }
  for (std::size_t i = 0; i < d.size(); ++i) {
    // The pointer is used after the search loop, so extra_category_table must refer to lasting
    // storage and not to a temporary. The assertion below stops the test before a category without
    // a row is dereferenced.
    const ExtraCategoryRow* row = nullptr;
    for (const ExtraCategoryRow& r : extra_category_table())
      if (r.name == d[i].candidate.category) row = &r;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(d[i].candidate.mood, row->mood);
    static constexpr std::array<std::string_view, 3> adjectives = {"Amber", "Faded", "Opal"};
    // Without the i / 8 term the adjective and noun index would repeat every 24 slots; with it
    // they repeat after 192. A category still has at most 3 * 8 = 24 names, so the 264 Pad slots
    // must share some: names are not unique at this stage.
    EXPECT_EQ(d[i].candidate.name,
              "MV01 " + std::string(adjectives[i % 3]) + " " + std::string(row->nouns[(i + i / 8) % 8]));
  }
}

TEST(ExtraCandidates, EveryCandidateTakesExactlyTheDrawsItsOutcomesCallFor) {
  // Each count is measured from the candidate's own starting state, so a mismatch points at the
  // slot that caused it and does not spread to later slots.
  for (std::size_t i = 0; i < all_drawn().size(); ++i) {
    const Drawn& d = all_drawn()[i];
    EXPECT_EQ(d.draws, expected_draws(d.candidate)) << "slot " << i << " (" << d.candidate.category << ")";
  }
}

TEST(ExtraCandidates, DrumsBassAndMonoSoundFxDrawTheirOwnCases) {
  // These counters prove that the conditional checks below really ran; without them a case that
  // never occurs would pass unnoticed.
  int drums = 0, bass = 0, mono_fx = 0, poly_fx = 0, square_width = 0, high_layout = 0;
  for (const Drawn& d : all_drawn()) {
    const Recipe& r = d.candidate.recipe;
    // The recipe keeps the number as drawn, not reduced to its layout, so values of 70 and above
    // are expected here.
    if (r.fm_setup && r.fm_setup->algorithm >= 70) ++high_layout;
    if (r.oscs[1].source == "square") {
      ++square_width;
      EXPECT_GE(r.oscs[1].width, 26.0f);
      EXPECT_LT(r.oscs[1].width, 96.0f);
    } else {
      EXPECT_EQ(r.oscs[1].width, 64.0f);
    }
    if (d.candidate.category == "Drums") {
      ++drums;
      EXPECT_EQ(r.amp_sustain, 0.0f);
      EXPECT_FALSE(r.fm_setup);
      EXPECT_EQ(r.ring_amount, 0.0f);
      EXPECT_FALSE(r.invert_envs);
      EXPECT_FALSE(r.vibrato_lfo);
      // This has to be an ASSERT: the lines below dereference the optional.
      ASSERT_TRUE(r.pitch_env);
      EXPECT_LE(r.pitch_env->amount, -12.0f);
      EXPECT_GT(r.pitch_env->amount, -34.0f);
      EXPECT_EQ(r.pitch_env->attack, 0.001f);
      EXPECT_EQ(r.pitch_env->sustain, 0.0f);
      EXPECT_EQ(r.reverb_type, "room");
      EXPECT_EQ(r.delay_time, 0.0f);
      EXPECT_FALSE(r.lfo4);
      EXPECT_FALSE(r.routes[0]);
      EXPECT_FALSE(r.routes[1]);
      EXPECT_TRUE(r.mono);
      EXPECT_EQ(r.fx_kind, RecipeFxKind::None);
    }
    if (d.candidate.category == "Bass") {
      ++bass;
      EXPECT_EQ(r.reverb_type, "room");
      EXPECT_EQ(r.reverb_time, 0.9f);
      EXPECT_GE(r.reverb_mix, 0.0f);
      EXPECT_LT(r.reverb_mix, 6.0f);
      EXPECT_EQ(r.ring_amount, 0.0f);
      ASSERT_TRUE(r.routes[1]);
      EXPECT_EQ(r.routes[1]->source, "polyat");
      EXPECT_EQ(r.routes[1]->dest, "aReso");
    }
    if (d.candidate.category == "SoundFX") {
      if (r.particle_layer) {
        // Stored as a fraction of the fully wet layer.
        EXPECT_GE(r.particle_layer->mix, 0.14f);
        EXPECT_LT(r.particle_layer->mix, 0.34f);
        EXPECT_EQ(r.particle_layer->pitch, 0.5f);
      }
      if (r.mono) {
        ++mono_fx;
        EXPECT_EQ(r.voices, 1);
        // An empty optional does not compare equal to 0, so this also demands that mono candidates
        // set the spread explicitly.
        EXPECT_EQ(r.stereo_spread, 0.0f);
        EXPECT_EQ(r.oscs[1].pan, 0.5f);
        EXPECT_EQ(r.oscs[2].pan, 0.5f);
        EXPECT_EQ(r.pan_lfo_amount, 0.0f);
      } else {
        ++poly_fx;
        EXPECT_EQ(r.voices, 12);
        EXPECT_GT(*r.stereo_spread, 0.0f);
        EXPECT_GT(r.pan_lfo_amount, 0.0f);
      }
    }
    EXPECT_EQ(r.arp_on, d.candidate.category == "Arp");
  }
  EXPECT_EQ(drums, 96);
  EXPECT_EQ(bass, 168);
  EXPECT_GT(mono_fx, 0);
  EXPECT_GT(poly_fx, 0);
  EXPECT_GT(square_width, 0);
  EXPECT_GT(high_layout, 0) << "numbers above 69 stand for their layout mod 70";
}

TEST(ExtraCandidates, TheAnalogCutoffStepsThroughNineValuesAndWraps) {
  const auto& d = all_drawn();
  struct Case {
    std::size_t i;
    int k;
  };
  // The cases follow k = (i / 4) mod 9: slot 35 gives 8, slot 36 gives 9 mod 9 = 0, and slot 71
  // gives 17 mod 9 = 8. One cycle is 36 slots, and the four slots sharing a k each have a
  // different filter model.
  for (const Case& c : {Case{0, 0}, Case{3, 0}, Case{4, 1}, Case{8, 2}, Case{32, 8}, Case{35, 8}, Case{36, 0},
                        Case{40, 1}, Case{71, 8}, Case{72, 0}}) {
    const Recipe& r = d[c.i].candidate.recipe;
    // High and low of the slot's category, from its k = 0 and k = 8 values.
    static const std::map<std::string_view, std::pair<float, float>> spans = {
        {"Pad", {30, 92}}, {"Keys", {40, 108}}, {"Bass", {26, 74}}, {"Strings", {44, 100}}, {"SoundFX", {12, 112}},
        {"Drums", {20, 96}}, {"Lead", {36, 104}}, {"Pluck", {34, 104}}, {"Bells", {52, 116}}, {"Arp", {40, 104}}};
    const auto [low, high] = spans.at(d[c.i].candidate.category);
    // Eighths are exact in binary, so the cutoff can be compared without a tolerance. Slot 4 is a
    // SoundFX with k = 1: 12 + 0.125 * (112 - 12) = 24.5.
    const float step = static_cast<float>(c.k) * 0.125f;
    EXPECT_EQ(r.afilter_cutoff, low + step * (high - low)) << "slot " << c.i;
    if (c.k == 0) {
      EXPECT_EQ(r.afilter_cutoff, low);
    }
    if (c.k == 8) {
      EXPECT_EQ(r.afilter_cutoff, high);
    }
    EXPECT_EQ(r.afilter_model, (std::array<std::string_view, 4>{"mini", "sem", "acid", "arp"}[c.i % 4]));
  }
  std::set<float> pad_values;
  for (const Drawn& x : d)
    if (x.candidate.category == "Pad") pad_values.insert(x.candidate.recipe.afilter_cutoff);
  // The Pad slots meet all nine steps, and a tenth value would mean a cutoff off the grid.
  EXPECT_EQ(pad_values.size(), 9u);
}

// ---- The independent model --------------------------------------------------------------

std::string hexf(float v) {
  // Writing the bit pattern makes the comparison exact: 1.0f becomes 3f800000, and a difference in
  // the last bit or between 0 and -0 shows, where decimal text could hide it.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", std::bit_cast<std::uint32_t>(v));
  return buf;
}

// The kind decides whether the three parameters are printed: "none" stands alone, so leftover
// values in them cannot cause a mismatch.
std::string fx_text(const Recipe& r) {
  switch (r.fx_kind) {
    case RecipeFxKind::Chorus: return "chorus " + hexf(r.fx_a) + " " + hexf(r.fx_b) + " " + hexf(r.fx_c);
    case RecipeFxKind::Tremolo: return "tremolo " + hexf(r.fx_a) + " " + hexf(r.fx_b) + " " + hexf(r.fx_c);
    case RecipeFxKind::Distortion: return "distortion " + hexf(r.fx_a) + " " + hexf(r.fx_b) + " " + hexf(r.fx_c);
    case RecipeFxKind::Flanger: return "flanger " + hexf(r.fx_a) + " " + hexf(r.fx_b) + " " + hexf(r.fx_c);
    case RecipeFxKind::None: return "none";
    default: return "other";
  }
}

// The lines of the model's output for candidate i.
std::vector<std::string> describe(std::size_t i, const ExtraCandidate& c) {
  const Recipe& r = c.recipe;
  // A vector of pairs keeps the order of insertion, which matters because the lines are compared
  // by position. Adding, dropping or moving a field here needs the same change in extra_model.py.
  std::vector<std::pair<std::string, std::string>> f;
  const auto add = [&](std::string key, std::string value) { f.emplace_back(std::move(key), std::move(value)); };
  add("attack", hexf(r.amp_attack));
  add("decay", hexf(r.amp_decay));
  add("sustain", hexf(r.amp_sustain));
  add("release", hexf(r.amp_release));
  add("envamt", hexf(r.filter_env_amount));
  add("mono", r.mono ? "1" : "0");
  // A dash marks an absent optional, so every candidate yields the same number of lines whatever
  // was drawn.
  add("fm", r.fm_setup ? std::to_string(r.fm_setup->algorithm) + " " + hexf(r.fm_setup->index) : "-");
  add("ring", hexf(r.ring_amount));
  add("invert", r.invert_envs ? "1" : "0");
  add("flfo", hexf(r.filter_lfo_amount));
  add("panlfo", hexf(r.pan_lfo_amount));
  add("vib", r.vibrato_lfo ? std::string(r.vibrato_lfo->wave) + " " + hexf(r.vibrato_lfo->rate) + " " +
                                 hexf(r.vibrato_lfo->amount)
                           : "-");
  add("pitchenv", r.pitch_env ? hexf(r.pitch_env->amount) + " " + hexf(r.pitch_env->attack) + " " +
                                    hexf(r.pitch_env->decay) + " " + hexf(r.pitch_env->sustain)
                              : "-");
  add("chorus", std::string(r.chorus_mode));
  add("fx", fx_text(r));
  add("reverb", std::string(r.reverb_type) + " " + hexf(r.reverb_time) + " " + hexf(r.reverb_mix));
  add("delay", hexf(r.delay_time) + " " + hexf(r.delay_mix) + " " + hexf(r.delay_feedback));
  add("particle", r.particle_layer ? hexf(r.particle_layer->mix) + " " + hexf(r.particle_layer->size) + " " +
                                         hexf(r.particle_layer->density) + " " + hexf(r.particle_layer->spread) +
                                         " " + hexf(r.particle_layer->pitch)
                                   : "-");
  add("lfo4", r.lfo4 ? std::string(r.lfo4->dest) + " " + hexf(r.lfo4->rate) + " " + hexf(r.lfo4->amount) : "-");
  const auto route = [](const std::optional<RecipeRoute>& x) {
    return x ? std::string(x->source) + " " + std::string(x->dest) + " " + hexf(x->amount) : std::string("-");
  };
  add("routeA", route(r.routes[0]));
  add("routeB", route(r.routes[1]));
  add("vibamt", hexf(r.vibrato_depth));
  // An unset spread is written as -1, which keeps it apart from a spread set to 0.
  add("spread", hexf(r.stereo_spread.value_or(-1.0f)));
  add("voices", std::to_string(r.voices));
  add("arp", std::string(r.arp_on ? "1 " : "0 ") + std::string(r.arp_mode) + " " + std::to_string(r.arp_division) +
                 " " + std::to_string(r.arp_octaves));
  add("model", std::string(r.afilter_model));
  add("cutoff", hexf(r.afilter_cutoff));
  add("level", hexf(r.base_level));
  add("drift", hexf(r.analog_amount));
  add("reso", hexf(r.afilter_reso));
  add("velocity", hexf(r.velocity_amount));
  for (std::size_t n = 0; n < 3; ++n) {
    const RecipeOsc& o = r.oscs[n];
    add("osc" + std::to_string(n + 1), std::string(o.source) + " " + std::string(o.mode) + " " +
                                           std::to_string(o.octave) + " " + hexf(o.tune) + " " + hexf(o.ratio) + " " +
                                           hexf(o.level) + " " + hexf(o.width) + " " + hexf(o.pan));
  }
  add("name", c.name);
  add("category", std::string(c.category));
  add("mood", std::string(c.mood));
  std::vector<std::string> lines;
  for (auto& [key, value] : f) lines.push_back(std::to_string(i) + " " + key + " " + value);
  return lines;
}

TEST(ExtraCandidates, TheFirstFiftyMatchAnIndependentModelFieldByField) {
  constexpr std::size_t kCount = 50;
  std::string layouts;
  // The script is given the layout list instead of deriving it, so this test relies on the layout
  // test above for the list itself. The number type is a byte, but to_string promotes it and
  // prints digits, not a character.
  for (std::uint8_t n : usable_fm_layouts()) layouts += (layouts.empty() ? "" : ",") + std::to_string(n);
  const std::filesystem::path script = std::filesystem::path(MORAVOX_SOURCE_DIR) / "tests/core/volumes/extra_model.py";
  const std::string out = test::shell_output("python3 " + test::shell_quoted(script) + " " + std::to_string(kCount) + " " + layouts);
  std::istringstream model(out);
  std::vector<std::string> expected;
  for (std::string line; std::getline(model, line);) expected.push_back(line);
  ASSERT_FALSE(expected.empty()) << "python3 did not run the model";

  std::vector<std::string> actual;
  const std::vector<std::uint8_t> plan = plan_extra_categories();
  // The stream starts again from the seed and passes through the slots in order, since candidate
  // 49 depends on the draws of the 49 before it.
  std::uint64_t state = kExtraSeed;
  for (std::size_t i = 0; i < kCount; ++i) {
    const ExtraCandidate c = draw_extra_candidate(state, i, plan[i]);
    // describe prints exactly three oscillators, so a fourth would otherwise go unseen.
    EXPECT_EQ(c.recipe.oscs.size(), 3u);
    for (std::string& line : describe(i, c)) actual.push_back(std::move(line));
  }
  // The closing state line catches a draw that was taken but left no trace in any field. The text
  // needs 6 + 16 characters and the terminator.
  char tail[40];
  std::snprintf(tail, sizeof tail, "state %016llx", static_cast<unsigned long long>(state));
  actual.emplace_back(tail);
  // Stops on unequal lengths, because the loop below indexes both lists with one counter.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t n = 0; n < actual.size(); ++n) EXPECT_EQ(actual[n], expected[n]);
}

}  // namespace
}  // namespace moravox
