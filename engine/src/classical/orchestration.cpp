/*
 * Chooses which instruments play a section of a movement, in which role and transposition, and
 * which extras such as timpani, harp or drums join. `section_orchestration` branches on the plan's
 * ensemble and either calls `orchestrate_section`, calls `piano_orchestration`, or mixes results
 * of the two. `orchestrate_section` decides whether there is a melody, runs one style's rules on a
 * reset `Orchestration`, then lets `common_tail` adjust what those rules left. Most helpers append
 * to fixed-size lists and drop what does not fit. Choices come from the caller's generator, so
 * adding, removing or moving a draw changes the later choices too.
 */
#include "classical/orchestration.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

#include "classical/figuration.hpp"
#include "classical/scales.hpp"

namespace moravox::classical {
namespace {

// Chance of a repeated bass, indexed by the clamped style. Both users add 0.12 for a fast movement
// type, so index 0 goes from 0.22 to 0.34.
constexpr std::array<double, 4> kRepeatedBass = {0.22, 0.72, 0.5, 0.62};

// What the rules read about one section. `plan` and `section` are references into the composer's
// plan, so a Context must not outlive the composer it was made from.
struct Context {
  const MovementPlan& plan;
  const PlanSection& section;
  std::uint8_t style;
  const MovementType& type;
  bool fast;
  bool elegy;
  bool largo;
  bool melody;  // m: the section has a melody instrument
};

// Clamps instead of failing: an index past the end gives the last section, and a plan with no
// sections gives slot 0. The count is capped at `kMaxSections` first, so an oversized count cannot
// lead to a read beyond the array.
const PlanSection& section_of(const MovementPlan& plan, std::size_t index) {
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(plan.section_count, kMaxSections));
  return plan.sections[count == 0 ? 0 : std::min(index, count - 1)];
}

// Style and movement kind are clamped before the lookup, so a kind of 7 is looked up as 2.
const MovementType& type_of(const MovementPlan& plan) {
  return movement_type(std::min<std::uint8_t>(plan.style, kCinematic),
                       static_cast<std::size_t>(std::min<std::uint64_t>(plan.movement_kind, 2)));
}

// Listing an instrument twice gives it two places in the draw: in {kFlutes, kOboes, kClarinets,
// kFlutes}, Flutes hold two of the four. The span only views the caller's temporary list, which
// lives until the call ends.
std::uint8_t draw_from(Mulberry32& rng, std::initializer_list<std::uint8_t> items) {
  return pick(rng, std::span<const std::uint8_t>(items.begin(), items.size()));
}

// Does nothing when the section has no melody or the list is full, so the rules can name their
// leads without testing for either.
void melody_voice(Orchestration& o, const Context& c, std::uint8_t instrument, std::int32_t transposition) {
  if (!c.melody || o.melody_count >= o.melody_voices.size()) return;
  o.melody_voices[o.melody_count++] = {instrument, transposition};
}

// Takes role before instrument, the reverse of `add_accompaniment_part`. That call may add
// nothing, so the transposition is written only if the count grew; otherwise it would land in a
// slot that holds no new part.
void accompany(Orchestration& o, std::uint8_t role, std::uint8_t instrument, std::int32_t transposition = 0) {
  const std::uint64_t before = o.accompaniment_count;
  add_accompaniment_part(o, instrument, role);
  if (o.accompaniment_count > before) o.accompaniment[before].transposition = transposition;
}

// Compacts the list in place and keeps its order. `kept` never passes `i`, so no entry is
// overwritten before it is read. Dropping A from A, B, A leaves B with a count of 1, and the two
// vacated slots get a fixed filler entry.
void drop_accompaniment(Orchestration& o, std::uint8_t instrument) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < o.accompaniment_count; ++i)
    if (o.accompaniment[i].instrument != instrument) o.accompaniment[kept++] = o.accompaniment[i];
  for (std::size_t i = kept; i < o.accompaniment_count; ++i) o.accompaniment[i] = {1, kViolins2, 0};
  o.accompaniment_count = kept;
}

void chord_voice(Orchestration& o, std::uint64_t selector, std::uint8_t instrument, std::int32_t transposition = 0) {
  if (o.chord_voice_count >= o.chord_voices.size()) return;
  o.chord_voices[o.chord_voice_count++] = {selector, instrument, transposition};
}

// Replaces the whole bass list, unlike `add_bass_voice`, which appends to it.
void bass_voices(Orchestration& o, std::initializer_list<LineVoice> voices) {
  o.bass_count = 0;
  for (const LineVoice& v : voices)
    if (o.bass_count < o.bass_voices.size()) o.bass_voices[o.bass_count++] = v;
}

void add_bass_voice(Orchestration& o, LineVoice v) {
  if (o.bass_count < o.bass_voices.size()) o.bass_voices[o.bass_count++] = v;
}

// The accompaniment's second woodwind: Oboes beside a Flute lead, else Flutes.
void partner_woodwind(Orchestration& o, std::uint8_t lead) { accompany(o, 5, lead == kFlutes ? kOboes : kFlutes); }

void classical_rules(Orchestration& o, const Context& c, Mulberry32& rng) {
  const PlanSection& s = c.section;
  const bool option = s.option;
  if (s.texture == 0) {
    // An odd variation swaps the violins: the second violins lead and the first violins take over
    // their accompaniment part.
    const bool second = (s.variation & 1) != 0;
    melody_voice(o, c, second ? kViolins2 : kViolins1, 0);
    const bool waltz_fast = c.plan.beats_per_bar == 3 && !c.plan.compound && c.fast;
    accompany(o, waltz_fast ? 2 : 1, second ? kViolins1 : kViolins2);
    accompany(o, option ? 5 : 3, kViolas);
    accompany(o, 6, kCellos);
    accompany(o, 0, kBasses);
    if (option) accompany(o, 5, kHorns);
  } else if (s.texture == 1 || s.texture == 3) {
    const std::uint8_t lead = draw_from(rng, {kFlutes, kOboes, kClarinets, kFlutes});
    melody_voice(o, c, lead, 0);
    partner_woodwind(o, lead);
    // Clarinets can be the drawn lead, and then they must not accompany themselves. Flute and oboe
    // leads are handled by `partner_woodwind`, which picks the other one.
    if (lead != kClarinets) accompany(o, 3, kClarinets);
    accompany(o, 6, kBassoons);
    accompany(o, 1, kViolins2);
    accompany(o, 0, kViolas);
    accompany(o, 6, kCellos);
    accompany(o, 0, kBasses);
    if (option) accompany(o, 5, kHorns);
  } else {
    melody_voice(o, c, kViolins1, 0);
    melody_voice(o, c, kFlutes, 12);
    melody_voice(o, c, kOboes, 0);
    melody_voice(o, c, kViolins2, -12);
    for (auto [role, instrument] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {1, kViolas}, {6, kCellos}, {0, kBasses}, {3, kClarinets}, {0, kBassoons}, {0, kHorns}, {5, kTrumpets}})
      accompany(o, role, instrument);
    o.timpani = c.fast ? 2 : 1;
  }
  o.soft_accompaniment = c.fast ? 0 : 1;
  // Outside the Baroque style, kind 5 has no melody, so horns and bassoons hold chord notes here.
  // This comes after the texture branches so that timpani 3 replaces the 1 or 2 set by the full
  // texture.
  if (s.harmonic_kind == 5) {
    chord_voice(o, 0, kHorns);
    chord_voice(o, 1, kBassoons);
    o.timpani = 3;
  }
}

void romantic_rules(Orchestration& o, const Context& c, Mulberry32& rng) {
  const PlanSection& s = c.section;
  if (s.texture == 1) {
    const std::uint8_t lead = draw_from(rng, {kClarinets, kOboes, kFlutes, kHorns});
    melody_voice(o, c, lead, 0);
    partner_woodwind(o, lead);
    accompany(o, 6, kBassoons);
    accompany(o, 3, kOboes);
    accompany(o, 1, kViolins2);
    accompany(o, 0, kViolas);
    bass_voices(o, {{kCellos, 0}, {kBasses, -12}});
    // A pattern other than 0 also makes `common_tail` skip its repeated-bass draw, so this choice
    // stands.
    o.bass_pattern = 2;
    o.harp_line = 1;
  } else if (s.texture == 3) {
    const std::uint8_t lead = draw_from(rng, {kCellos, kHorns, kClarinets, kCellos, kOboes});
    melody_voice(o, c, lead, 0);
    accompany(o, 1, kViolins2);
    accompany(o, 3, kViolas);
    bass_voices(o, {{kBasses, 0}});
    // Pattern 0 together with a bass voice leaves the choice open: `common_tail` may still turn it
    // into 2.
    o.bass_pattern = 0;
    o.harp_line = 1;
  } else if (s.texture == 0) {
    melody_voice(o, c, kViolins1, 0);
    melody_voice(o, c, kViolins2, -12);
    accompany(o, s.option ? 5 : 3, kViolas);
    accompany(o, 6, kCellos);
    accompany(o, 0, kBasses);
    accompany(o, 0, kHorns);
    o.harp_line = 1;
    if (s.harmonic_kind == 12) o.timpani = 3;
  } else {
    melody_voice(o, c, kViolins1, 0);
    melody_voice(o, c, kViolins2, -12);
    melody_voice(o, c, kFlutes, 12);
    melody_voice(o, c, kOboes, 0);
    for (auto [role, instrument] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {3, kViolas}, {6, kCellos}, {0, kBasses}, {1, kClarinets}, {5, kHorns}, {0, kTrumpets}, {0, kTrombones}})
      accompany(o, role, instrument);
    o.harp_line = 1;
    o.timpani = 3;
    o.cymbals = 1;
  }
}

void cinematic_rules(Orchestration& o, const Context& c, Mulberry32& rng) {
  const PlanSection& s = c.section;
  if (s.texture == 2) {
    melody_voice(o, c, kViolins1, 0);
    melody_voice(o, c, kViolins2, -12);
    melody_voice(o, c, kHorns, -12);
    melody_voice(o, c, kTrumpets, 0);
    for (auto [role, instrument] : std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>{
             {4, kViolas}, {6, kCellos}, {0, kBasses}, {5, kClarinets}, {0, kTrombones}})
      accompany(o, role, instrument);
    bass_voices(o, {{kBasses, -12}, {kTuba, -12}, {kBassoons, 0}});
    o.bass_pattern = 0;
    chord_voice(o, 0, kChoir);
    chord_voice(o, 1, kChoir);
    chord_voice(o, 2, kChoir);
    chord_voice(o, 2, kFlutes, 12);
    chord_voice(o, 0, kTrombones);
    chord_voice(o, 1, kTrombones);
    chord_voice(o, 2, kHorns);
    o.harp_line = 1;
    o.drums = 1;
    o.cymbals = 1;
    o.timpani = s.harmonic_kind == 12 ? 3 : 2;
  } else if (s.texture == 3) {
    const std::uint8_t lead = c.elegy ? draw_from(rng, {kCellos, kOboes, kFlutes, kClarinets})
                                      : draw_from(rng, {kHorns, kHorns, kClarinets});
    melody_voice(o, c, lead, 0);
    accompany(o, 0, kViolas);
    accompany(o, 1, kViolins2);
    bass_voices(o, {{kBasses, -12}, {kCellos, 0}});
    o.bass_pattern = 0;
    chord_voice(o, 2, kViolins1);
    o.harp_line = c.elegy ? 1 : 0;
    o.drums = c.elegy ? 0 : 1;
  } else if (s.texture == 4) {
    const std::uint8_t lead = c.elegy ? draw_from(rng, {kCellos, kOboes, kFlutes})
                                      : draw_from(rng, {kViolins1, kFlutes, kOboes, kViolins1});
    melody_voice(o, c, lead, 0);
    accompany(o, 4, kViolas);
    bool violins2_lead = false;
    for (std::size_t i = 0; i < o.melody_count; ++i) violins2_lead = violins2_lead || o.melody_voices[i].instrument == kViolins2;
    if (!violins2_lead) accompany(o, c.elegy ? 3 : 1, kViolins2);
    bass_voices(o, {{kBasses, -12}, {kCellos, 0}, {kBassoons, 0}});
    o.bass_pattern = 0;
    chord_voice(o, 1, kClarinets);
    if (c.elegy)
      o.harp_line = 1;
    else
      o.drums = 1;
  } else {
    melody_voice(o, c, kViolins1, 0);
    melody_voice(o, c, kViolins2, -12);
    accompany(o, c.elegy ? 3 : 4, kViolas);
    accompany(o, 6, kCellos);
    accompany(o, 0, kBasses);
    if (s.texture == 1)
      accompany(o, 5, draw_from(rng, {kClarinets, kFlutes, kOboes}));
    else
      accompany(o, c.elegy ? 0 : 3, kHorns);
    bass_voices(o, {{kBassoons, -12}});
    chord_voice(o, 0, kTrombones);
    o.harp_line = 1;
    o.drums = c.elegy ? 0 : 1;
    o.timpani = c.elegy ? 0 : 2;
    if (s.harmonic_kind == 12) {
      o.timpani = 3;
      o.cymbals = 1;
    }
    // Must follow the general settings above, since it takes back the drums and the timpani.
    // `common_tail` does not bring the timpani back, because its tests need a kind of 12 or less,
    // but a held ending still gets cymbals there.
    if (s.harmonic_kind == 14) {
      o.drums = 0;
      o.timpani = s.held_ending ? 1 : 0;
      chord_voice(o, 0, kHorns);
    }
  }
  o.soft_accompaniment = 1;
}

void baroque_rules(Orchestration& o, const Context& c, Mulberry32& rng) {
  const PlanSection& s = c.section;
  // Major key with enough character: in the full texture this brings trumpets and timpani. The
  // flute doubling is drawn only when this is false, so the flag also changes how many numbers are
  // consumed.
  const bool bright = !s.minor && c.plan.character > 0.45;
  if (s.texture == 1) {
    const std::uint8_t lead = draw_from(rng, {kOboes, kFlutes, kOboes});
    melody_voice(o, c, lead, 0);
    partner_woodwind(o, lead);
    accompany(o, 6, kBassoons);
    accompany(o, 6, kCellos);
    accompany(o, 3, kViolins2);
  } else if (s.texture == 2) {
    melody_voice(o, c, kViolins1, 0);
    melody_voice(o, c, kOboes, 0);
    if (bright)
      melody_voice(o, c, kTrumpets, 0);
    else if (rng.next_f64() < 0.6)
      melody_voice(o, c, kFlutes, 12);
    accompany(o, 5, kViolins2);
    accompany(o, 1, kViolas);
    accompany(o, 6, kCellos);
    accompany(o, 6, kBasses, -12);
    accompany(o, 0, kBassoons);
    if (bright) o.timpani = 1;
  } else if (s.texture == 3) {
    std::uint8_t lead;
    if (c.largo) {
      lead = draw_from(rng, {kOboes, kViolins1, kFlutes, kOboes});
    } else {
      // One lead for the whole movement: its own generator, seeded from the movement only.
      Mulberry32 movement_rng(mix(mix(c.plan.movement * 0x9E3779B9u + 0x888E1733u) ^ c.plan.seed));
      // Drawing from `rng` here would let the lead change from section to section, as it depends
      // on what was drawn before.
      lead = draw_from(movement_rng, {kViolins1, kOboes, kFlutes, kViolins1, kOboes});
    }
    melody_voice(o, c, lead, 0);
    accompany(o, 5, kViolins2);
    accompany(o, 3, kViolas);
    accompany(o, 6, kCellos);
    if (c.largo) accompany(o, 0, kBasses);
    if (lead == kViolins1) o.legato = 1;
    if (!c.largo) {
      o.counter_instrument = lead == kViolins1 ? kViolins2 : kOboes;
      o.counter_transposition = 0;
    }
  } else {
    melody_voice(o, c, kViolins1, 0);
    if (rng.next_f64() < 0.35) melody_voice(o, c, kOboes, 0);
    accompany(o, 5, kViolins2);
    accompany(o, 3, kViolas);
    accompany(o, 6, kCellos);
    accompany(o, 6, kBasses, -12);
  }
  o.continuo = 2;
  if (c.largo) o.soft_accompaniment = 1;
  o.drums = 1;  // the field after `harp_line`, set for every Baroque section
}

// Doublings, the climax percussion and the repeated bass that every orchestral section gets.
void common_tail(Orchestration& o, const Context& c, Mulberry32& rng) {
  const PlanSection& s = c.section;
  const double end = s.end_level;
  if (c.style != kBaroque && (s.held_ending || end >= 0.72)) o.glockenspiel_doubling = 1;
  if (c.style == kRomantic && s.texture == 3 && end < 0.45) o.celesta_doubling = 1;
  if (c.style == kCinematic && s.texture > 2) {
    if (static_cast<double>(s.start_level) < 0.3 && c.type.title != "Adventure") o.celesta_doubling = 1;
    accompany(o, c.elegy ? 2 : 4, kMarimba);
  }
  if (c.style == kRomantic && s.texture == 1) accompany(o, 2, kMarimba);
  if (c.style != kBaroque) {
    // A loud ending forces 3 even over an earlier choice: timpani 2 with an end level of 0.85 and
    // kind 3 becomes 3. A quieter kind 12 section gets 3 only if the style rules left the timpani
    // at 0.
    if ((end >= 0.8 && s.harmonic_kind <= 12) || (s.harmonic_kind == 12 && o.timpani == 0)) o.timpani = 3;
    if (end >= 0.82 || s.held_ending) o.cymbals = 1;
  }
  // Without a bass voice, or with a pattern already chosen, no number is drawn.
  if (o.bass_count >= 1 && o.bass_pattern == 0) {
    const double p = kRepeatedBass[c.style] + (c.fast ? 0.12 : 0.0);
    if (rng.next_f64() < p) o.bass_pattern = 2;
  }
}

// `melody` starts out true; `orchestrate_section` settles it before any rule reads it.
Context context_of(const Composer& composer, std::size_t section) {
  const MovementPlan& plan = composer.plan;
  const MovementType& type = type_of(plan);
  return Context{plan,
                 section_of(plan, section),
                 std::min<std::uint8_t>(plan.style, kCinematic),
                 type,
                 type.fast,
                 type.title == "Elegy",
                 type.title == "Largo",
                 true};
}

}  // namespace

// The order matters. The melody flag is settled first because `melody_voice` checks it, and
// `common_tail` runs last because it reads the timpani, bass voices and bass pattern that the
// style rules set. Kind 14 never has a melody, kind 5 has one only in the Baroque style, and kind
// 13 loses it when the draw falls below 0.12.
Orchestration orchestrate_section(const Composer& composer, std::size_t section, Mulberry32& rng) {
  Context c = context_of(composer, section);
  Orchestration o;
  o.reset();
  const std::uint8_t kind = c.section.harmonic_kind;
  if (kind == 14)
    c.melody = false;
  else if (kind == 5)
    c.melody = c.style == kBaroque;
  else if (kind == 13)
    c.melody = rng.next_f64() >= 0.12;

  switch (c.style) {
    case kBaroque: baroque_rules(o, c, rng); break;
    case kClassical: classical_rules(o, c, rng); break;
    case kRomantic: romantic_rules(o, c, rng); break;
    default: cinematic_rules(o, c, rng); break;
  }
  common_tail(o, c, rng);
  return o;
}

// Ensemble 0 is the orchestra alone and 1 the piano alone. Any other value combines them, either
// by adjusting a full orchestral result or by adding strings to a piano one.
Orchestration section_orchestration(const Composer& composer, std::size_t section, Mulberry32& rng) {
  const Context c = context_of(composer, section);
  const PlanSection& s = c.section;
  const std::uint8_t kind = s.harmonic_kind;
  if (c.plan.ensemble == 0) return orchestrate_section(composer, section, rng);
  Orchestration o;
  if (c.plan.ensemble == 1) {
    piano_orchestration(o, composer, kind, s.texture, rng);
    return o;
  }

  // These sections keep the full orchestra and add piano pattern 6. The changes come after the
  // call because its result replaces all of `o`: a Baroque section arrives with continuo 2 and
  // drums 1 and leaves with 1 and 0.
  if (s.held_ending || kind == 6 || kind == 7) {
    o = orchestrate_section(composer, section, rng);
    o.piano_pattern = 6;
    if (o.continuo == 2) o.continuo = 1;
    o.drums = 0;
    return o;
  }
  // False for kinds 1 to 4 and 10, which go on to the piano-led part below even when the texture
  // is 1 or 2.
  const bool strings_kind = !(kind >= 1 && kind <= 4) && kind != 10;
  if ((s.texture == 1 || s.texture == 2) && strings_kind) {
    o = orchestrate_section(composer, section, rng);
    // Only texture 1 is altered; texture 2 returns the orchestral result as it is.
    if (s.texture == 1) {
      o.piano_pattern = c.style == kClassical ? 1 : 8;
      o.harp_line = 0;
      o.continuo = 0;
      o.string_pizzicato = 1;
      // A section without melody (kind 14) stays without one.
      if (o.melody_count == 0 && kind != 14) {
        // The melody can be missing here because kind 5 outside the Baroque style has none, or
        // because kind 13 lost it in the draw. A woodwind then takes the lead.
        const std::uint8_t lead = draw_from(rng, {kFlutes, kOboes, kClarinets});
        o.melody_voices[0] = {lead, 0};
        o.melody_count = 1;
        drop_accompaniment(o, lead);  // the lead leaves its accompaniment part
      }
    }
    return o;
  }

  // The orchestral rules and `common_tail` do not run on this path, so the bass pattern and drums
  // are settled below.
  piano_orchestration(o, composer, kind, s.texture == 2 ? 0 : s.texture, rng);
  o.string_pizzicato = 1;
  // About half of the texture 3 sections stop here, with cellos added to whatever bass the piano
  // result holds. Other textures do not use up a draw.
  if (s.texture == 3 && rng.next_f64() < 0.5) {
    add_bass_voice(o, {kCellos, 0});
    return o;
  }
  chord_voice(o, 0, kViolas);
  chord_voice(o, 1, kViolins2);
  // Replaces any bass voices the piano result brought; a Baroque section keeps them.
  if (c.style != kBaroque) bass_voices(o, {{kBasses, -12}, {kCellos, 0}});
  // Looser than the test in `common_tail`: any pattern except 1 may become 2, and no bass voice is
  // required.
  if (o.bass_pattern != 1) {
    const double p = kRepeatedBass[c.style] + (c.fast ? 0.12 : 0.0);
    if (rng.next_f64() < p) o.bass_pattern = 2;
  }
  if (s.texture == 4 && c.style == kCinematic) {
    if (c.plan.movement_kind != 1) o.drums = 1;
    chord_voice(o, 2, kHorns, -12);
  } else if (c.style == kRomantic && rng.next_f64() < 0.5) {
    // Fills the inner line in about half of the Romantic sections that get this far; for other
    // styles the draw is not made.
    o.inner_instrument = draw_from(rng, {kHorns, kClarinets, kCellos});
  }
  return o;
}

}  // namespace moravox::classical
