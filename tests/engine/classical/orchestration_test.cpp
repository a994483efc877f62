/*
 * Checks which instruments and playing patterns a section is given, by building a composer with a
 * hand-set plan, passing it a seeded generator and inspecting the Orchestration that comes back.
 * Tests that call orchestrate_section look at the orchestral choice directly, while those that
 * call section_orchestration also let the plan's ensemble pick the rules. Plan fields must be set
 * before the call, and the generator's state decides the random choices, so both are fixed in each
 * test. The last test turns whole records into text and compares them with stored strings, so a
 * change in a choice or in the order of draws shows up there.
 */
#include "classical/orchestration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "classical/figuration.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

// A composer whose plan has the given style and movement kind and one section to shape.
std::unique_ptr<Composer> composer_for(std::uint8_t style, std::uint64_t movement_kind) {
  // The planned movement only supplies a valid starting plan. Section 0 is then replaced by a
  // default one, so nothing the planner chose for it can leak into a test. Both levels are 0.5,
  // and tests that depend on loudness raise end_level themselves.
  auto c = Composer::create(plan_movement(31, style, 0));
  c->plan.style = style;
  c->plan.movement_kind = movement_kind;
  c->plan.section_count = 1;
  c->plan.sections[0] = PlanSection{};
  c->plan.sections[0].start_level = 0.5f;
  c->plan.sections[0].end_level = 0.5f;
  return c;
}

// List order is kept, so comparing the result with an expected vector checks the order of the
// parts as well as their instruments.
std::vector<std::uint8_t> accompaniment_of(const Orchestration& o) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < o.accompaniment_count; ++i) out.push_back(o.accompaniment[i].instrument);
  return out;
}

// The first generator state whose first draw lies in [lo, hi).
std::uint32_t state_for(double lo, double hi) {
  // The search has no upper bound, so the range must be one that draws can reach within [0, 1).
  // Draw 0 depends only on the state, so a generator started from the result repeats that first
  // draw.
  for (std::uint32_t s = 1;; ++s)
    if (Mulberry32::draw_f64_at(s, 0) >= lo && Mulberry32::draw_f64_at(s, 0) < hi) return s;
}

TEST(Orchestration, EverySectionKeepsTheListRules) {
  // The sweep makes 4 * 3 * 3 * 6 * 15 * 2 * 6 = 38880 sections, so the body has to stay cheap.
  for (std::uint8_t style = 0; style < 4; ++style)
    for (std::uint64_t movement = 0; movement < 3; ++movement)
      for (std::uint8_t ensemble = 0; ensemble < 3; ++ensemble)
        for (std::uint8_t texture = 0; texture < 6; ++texture)
          for (std::uint8_t kind = 0; kind < 15; ++kind)
            for (bool option : {false, true})
              for (std::uint32_t t = 0; t < 6; ++t) {
                auto c = composer_for(style, movement);
                c->plan.ensemble = ensemble;
                // One counter t varies several fields together instead of adding more loops. For
                // example, t = 3 gives three beats, a minor section, no held ending and an end
                // level of 0.6, while t = 5 is the one value with a held ending and reaches level
                // 1.0.
                c->plan.beats_per_bar = t % 2 ? 3 : 4;
                PlanSection& s = c->plan.sections[0];
                s.texture = texture;
                s.harmonic_kind = kind;
                s.option = option;
                s.variation = static_cast<std::uint8_t>(t);
                s.held_ending = t == 5;
                s.minor = t % 3 == 0;
                s.end_level = 0.2f * static_cast<float>(t);
                // Style, movement, ensemble and option are left out of the seed, so sections that
                // differ only in those start from the same generator state.
                Mulberry32 rng(mix(t * 7919u + kind * 31u + texture));
                const Orchestration o = section_orchestration(*c, 0, rng);
                const auto acc = accompaniment_of(o);
                ASSERT_LE(o.accompaniment_count, 8u);
                // This is an ASSERT because melody_count is used below to index melody_voices, and
                // a count past the limit has to end the test first.
                ASSERT_LE(o.melody_count, 4u);
                ASSERT_LE(o.chord_voice_count, 8u);
                ASSERT_LE(o.bass_count, 4u);
                for (std::size_t i = 0; i < acc.size(); ++i) {
                  // The list is searched for its own entry, so a count of 1 means the instrument
                  // occurs nowhere else.
                  EXPECT_EQ(std::count(acc.begin(), acc.end(), acc[i]), 1) << "instrument listed twice";
                  for (std::size_t m = 0; m < o.melody_count; ++m)
                    EXPECT_NE(acc[i], o.melody_voices[m].instrument) << "accompanies its own melody";
                }
                // Kind 14 must have no melody whatever the style, ensemble or texture, which is
                // why the message prints those three.
                if (kind == 14) {
                  EXPECT_EQ(o.melody_count, 0u) << int{style} << " ensemble " << int{ensemble} << " texture "
                                                << int{texture};
                }
              }
}

// The first draw picks the lead by quarters: below 0.25 flutes, then oboes, then clarinets up to
// 0.75. The lead drops out of the accompaniment and the others keep their order. The clarinet case
// is one part shorter because the oboes are absent too.
TEST(Orchestration, ClassicalWoodwindLeadAndItsAccompaniment) {
  struct Case {
    double lo, hi;
    std::uint8_t lead;
    std::vector<std::uint8_t> accompaniment;
  };
  const std::vector<Case> cases = {
      {0.25, 0.5, kOboes, {kFlutes, kClarinets, kBassoons, kViolins2, kViolas, kCellos, kBasses}},
      {0.0, 0.25, kFlutes, {kOboes, kClarinets, kBassoons, kViolins2, kViolas, kCellos, kBasses}},
      {0.5, 0.75, kClarinets, {kFlutes, kBassoons, kViolins2, kViolas, kCellos, kBasses}},
  };
  for (const Case& k : cases) {
    auto c = composer_for(kClassical, 0);
    c->plan.sections[0].texture = 1;
    c->plan.sections[0].harmonic_kind = 1;
    // Searching for a state keeps the cases readable as draw ranges and leaves no magic seeds to
    // replace by hand.
    Mulberry32 rng(state_for(k.lo, k.hi));
    const Orchestration o = orchestrate_section(*c, 0, rng);
    ASSERT_EQ(o.melody_count, 1u);
    EXPECT_EQ(o.melody_voices[0], (LineVoice{k.lead, 0}));
    EXPECT_EQ(accompaniment_of(o), k.accompaniment);
    EXPECT_EQ(o.soft_accompaniment, 0);  // Allegro is fast
  }
}

// An end level of 0.85 must bring the full climax for all 65 pairs of texture 0..4 and kind 0..12.
// The seed changes with the pair, so the result cannot hang on one lucky draw.
TEST(Orchestration, ClimaxPercussionAndDoublings) {
  for (std::uint8_t texture = 0; texture < 5; ++texture)
    for (std::uint8_t kind = 0; kind <= 12; ++kind) {
      auto c = composer_for(kCinematic, 0);
      PlanSection& s = c->plan.sections[0];
      s.texture = texture;
      s.harmonic_kind = kind;
      s.end_level = 0.85f;
      Mulberry32 rng(kind * 101u + texture);
      const Orchestration o = orchestrate_section(*c, 0, rng);
      EXPECT_EQ(o.timpani, 3) << int{texture} << " " << int{kind};
      EXPECT_EQ(o.cymbals, 1);
      EXPECT_EQ(o.glockenspiel_doubling, 1);
      EXPECT_EQ(o.soft_accompaniment, 1);
    }
  // Baroque sections keep their own timpani and never double on the glockenspiel.
  auto b = composer_for(kBaroque, 0);
  // The level is higher than in the cinematic loop, so the missing timpani and glockenspiel come
  // from the style and not from a section that is too quiet.
  b->plan.sections[0].end_level = 0.9f;
  b->plan.sections[0].held_ending = true;
  Mulberry32 rng(3);
  const Orchestration o = orchestrate_section(*b, 0, rng);
  EXPECT_EQ(o.timpani, 0);
  EXPECT_EQ(o.glockenspiel_doubling, 0);
  EXPECT_EQ(o.continuo, 2);
  EXPECT_EQ(o.drums, 1);
}

// The lead must follow from the plan's seed and movement, not from the section's generator. Ten
// different generator seeds per plan seed therefore have to give the same instrument, or the lead
// would change from section to section within a movement.
TEST(Orchestration, BaroqueTextureThreeLeadIsTheMovements) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    // The sentinel marks that no lead has been seen for this seed. The first pass stores its lead
    // and the nine after it are compared with that.
    std::uint8_t first = kNoInstrument;
    for (std::uint32_t t = 0; t < 10; ++t) {
      auto c = composer_for(kBaroque, 0);  // Allegro
      c->plan.seed = seed;
      c->plan.movement = 2;
      c->plan.sections[0].texture = 3;
      Mulberry32 rng(t * 977u);
      const Orchestration o = orchestrate_section(*c, 0, rng);
      ASSERT_EQ(o.melody_count, 1u);
      if (first == kNoInstrument) first = o.melody_voices[0].instrument;
      EXPECT_EQ(o.melody_voices[0].instrument, first) << seed;
      // The counter line and the legato flag depend on the lead: first violins are answered by
      // second violins and play legato, and any other lead is answered by oboes without legato.
      EXPECT_EQ(o.counter_instrument, first == kViolins1 ? kViolins2 : kOboes);
      EXPECT_EQ(o.legato, first == kViolins1 ? 1 : 0);
    }
  }
}

TEST(Orchestration, EnsemblesChooseTheirRules) {
  // Piano solo: the piano's rules, draw for draw.
  auto solo = composer_for(kRomantic, 1);
  solo->plan.ensemble = 1;
  solo->plan.sections[0].texture = 1;
  solo->plan.sections[0].harmonic_kind = 2;
  // Two generators with one seed run side by side, one through the section entry point and one
  // through the piano rules called directly with the same kind 2 and texture 1. Equal records show
  // the same choices, and equal final states show that no extra draw was made on the way.
  Mulberry32 a(77), b(77);
  Orchestration expected;
  piano_orchestration(expected, *solo, 2, 1, b);
  EXPECT_EQ(section_orchestration(*solo, 0, a), expected);
  EXPECT_EQ(a.state(), b.state());

  // Piano concerto, held ending: the orchestra with the piano's pattern 6 and no drums.
  auto concerto = composer_for(kBaroque, 0);
  concerto->plan.ensemble = 2;
  concerto->plan.sections[0].held_ending = true;
  Mulberry32 r(5);
  const Orchestration held = section_orchestration(*concerto, 0, r);
  EXPECT_EQ(held.piano_pattern, 6);
  EXPECT_EQ(held.continuo, 1);
  EXPECT_EQ(held.drums, 0);

  // Texture 1 outside kinds 1..4 and 10: the orchestra plays pizzicato under the piano.
  concerto->plan.sections[0].held_ending = false;
  concerto->plan.sections[0].texture = 1;
  concerto->plan.sections[0].harmonic_kind = 0;
  Mulberry32 r2(5);
  const Orchestration strings = section_orchestration(*concerto, 0, r2);
  EXPECT_EQ(strings.piano_pattern, 8);
  EXPECT_EQ(strings.string_pizzicato, 1);
  EXPECT_EQ(strings.continuo, 0);
  EXPECT_EQ(strings.harp_line, 0);

  // Otherwise the piano leads with violas and second violins as chord voices.
  auto classical = composer_for(kClassical, 1);
  classical->plan.ensemble = 2;
  classical->plan.sections[0].texture = 0;
  classical->plan.sections[0].harmonic_kind = 1;
  Mulberry32 r3(9);
  const Orchestration piano = section_orchestration(*classical, 0, r3);
  // These two voices are read by index, so the count is asserted first. More voices may follow
  // them, but the violas and then the second violins must come first.
  ASSERT_GE(piano.chord_voice_count, 2u);
  EXPECT_EQ(piano.chord_voices[0], (ChordVoice{0, kViolas, 0}));
  EXPECT_EQ(piano.chord_voices[1], (ChordVoice{1, kViolins2, 0}));
  ASSERT_EQ(piano.bass_count, 2u);
  // The basses are written an octave, 12 semitones, below the bass line.
  EXPECT_EQ(piano.bass_voices[0], (LineVoice{kBasses, -12}));
  EXPECT_EQ(piano.melody_voices[0], (LineVoice{kPiano, 0}));
  EXPECT_EQ(piano.string_pizzicato, 1);
}

TEST(Orchestration, AllocatesNothing) {
  auto c = composer_for(kCinematic, 1);
  // The scope opens after the composer is built, so allocations made during set-up are not
  // counted. Only the 15 orchestration calls and the loop around them fall inside it.
  test::AllocationScope scope;
  std::uint64_t sum = 0;
  for (std::uint8_t e = 0; e < 3; ++e) {
    c->plan.ensemble = e;
    for (std::uint8_t texture = 0; texture < 5; ++texture) {
      c->plan.sections[0].texture = texture;
      Mulberry32 rng(texture);
      sum += section_orchestration(*c, 0, rng).accompaniment_count;
    }
  }
  EXPECT_EQ(scope.count(), 0u);
  // Without this check the test would also pass if the calls produced no accompaniment at all.
  EXPECT_GT(sum, 0u);
}

// Writes melody as instrument/transposition, accompaniment as role:instrument, bass as instruments
// only and chord voices as a bare count, then 14 fields in a fixed order. In "m 6/0 a 5:1 3:2 6:3
// 0:4 b c0 0 0 2 ..." instrument 6 leads untransposed over four parts, there are no bass or chord
// voices, and the 2 is the continuo. Changing the layout or the field order invalidates all the
// pinned strings.
std::string record_text(const Orchestration& o) {
  std::string out = "m";
  for (std::size_t i = 0; i < o.melody_count; ++i)
    out += " " + std::to_string(o.melody_voices[i].instrument) + "/" + std::to_string(o.melody_voices[i].transposition);
  out += " a";
  for (std::size_t i = 0; i < o.accompaniment_count; ++i)
    out += " " + std::to_string(o.accompaniment[i].role) + ":" + std::to_string(o.accompaniment[i].instrument);
  out += " b";
  for (std::size_t i = 0; i < o.bass_count; ++i) out += " " + std::to_string(o.bass_voices[i].instrument);
  out += " c" + std::to_string(o.chord_voice_count);
  for (int f : {int{o.timpani}, int{o.piano_pattern}, int{o.continuo}, int{o.bass_pattern}, int{o.harp_line},
                int{o.drums}, int{o.cymbals}, int{o.glockenspiel_doubling}, int{o.celesta_doubling}, int{o.legato},
                int{o.soft_accompaniment}, int{o.string_pizzicato}, int{o.counter_instrument}, int{o.inner_instrument}})
    out += " " + std::to_string(f);
  return out + ";";
}

// Every section of a few movements for each ensemble, drawn from the sections' own
// texture streams.
TEST(Orchestration, MovementsArePinned) {
  struct Case {
    std::uint32_t seed;
    std::uint8_t style;
    std::uint8_t ensemble;
    // Adjacent literals join into one string, one record for each section, each ended by a
    // semicolon.
    const char* records;
  };
  const Case cases[] = {
      {2024, kBaroque, 0, 
       "m 6/0 a 5:1 3:2 6:3 0:4 b c0 0 0 2 0 0 1 0 0 0 0 1 0 255 255;"
       "m 6/0 a 5:1 3:2 6:3 0:4 b c0 0 0 2 0 0 1 0 0 0 0 1 0 255 255;"
       "m 0/0 a 5:1 3:2 6:3 6:4 b c0 0 0 2 0 0 1 0 0 0 0 1 0 255 255;"
       "m 6/0 a 5:1 3:2 6:3 0:4 b c0 0 0 2 0 0 1 0 0 0 0 1 0 255 255;"},
      {77, kClassical, 2, 
       "m 20/0 a b 4 3 c2 0 1 0 2 0 0 0 0 0 1 0 1 255 255;"
       "m 20/0 a b 4 3 c2 0 1 0 2 0 0 0 0 0 1 0 1 255 255;"
       "m 7/0 a 5:5 6:8 1:1 0:2 6:3 0:4 b c0 0 1 0 0 0 0 0 0 0 0 1 1 255 255;"
       "m 20/0 a b 4 3 c2 0 1 0 0 0 0 0 0 0 1 0 1 255 255;"},
      {5, kRomantic, 1, 
       "m 20/0 20/-12 a b c0 0 2 0 0 0 0 0 0 0 1 0 0 20 255;"
       "m 20/0 20/-12 a b c0 0 2 0 0 0 0 0 0 0 1 0 0 20 255;"
       "m 20/0 20/-12 a b c0 0 2 0 0 0 0 0 0 0 1 0 0 255 255;"
       "m 20/0 20/-12 a b c0 0 2 0 0 0 0 0 0 0 1 0 0 255 255;"},
      {90210, kCinematic, 0, 
       "m 6/0 a 4:2 3:1 2:22 b 4 3 8 c1 0 0 0 2 1 0 0 0 1 0 1 0 255 255;"
       "m 6/0 a 0:2 1:1 2:22 b 4 3 c1 0 0 0 2 1 0 0 0 0 0 1 0 255 255;"
       "m 6/0 a 0:2 1:1 2:22 b 4 3 c1 0 0 0 2 1 0 0 0 0 0 1 0 255 255;"
       "m 0/0 1/-12 a 3:2 6:3 0:4 0:9 b 8 c1 0 0 0 2 1 0 0 0 0 0 1 0 255 255;"},
  };
  for (const Case& k : cases) {
    MovementPlan plan = plan_movement(k.seed, k.style, 1);
    // The ensemble is set after planning but before the composer is created, so the composer is
    // built from the changed plan.
    plan.ensemble = k.ensemble;
    auto c = Composer::create(plan);
    std::string out;
    for (std::size_t i = 0; i < std::min<std::uint64_t>(plan.section_count, 4); ++i) {
      // Each section starts its own generator from its texture stream, so a change in how many
      // draws one section makes cannot shift the next one. The sections still run in order on one
      // composer.
      Mulberry32 t(section_streams(plan, i).texture);
      out += record_text(section_orchestration(*c, i, t));
    }
    EXPECT_EQ(out, k.records) << k.seed;
  }
}

}  // namespace
}  // namespace moravox::classical
