/*
 * Changes a list of instruments in place in five sweeps, each a small function that handles one
 * entry at a time. The filter sweep turns an entry's name into a hash and the hash into draws, so
 * nothing is carried from one entry to the next: reordering the list changes no value, while
 * renaming an entry can change its filter. No sweep reads a field that another one writes. Fields
 * a sweep has filled fail its own test the next time and the redraws repeat exactly, so a second
 * run leaves the list as it was.
 */
#include "factory/curated_pass.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "util/fnv1a.hpp"

namespace moravox {

// Each value replaces `level_db` outright; it is not added to it. A name that matches no entry has
// no effect and raises no error, so an instrument renamed in its own table must be renamed here
// too.
const std::array<CuratedLevelTrim, 17> CURATED_LEVEL_TRIMS = {{
    {"Ring Koto", 12},
    {"Music Box", 12},
    {"Glass Pluck", 11},
    {"Ring Sparks", 11},
    {"Coin", 9},
    {"Zap", 8},
    {"Clang", 8},
    {"Bubble", 8},
    {"Reed Lead", 7},
    {"Clav", 6},
    {"Plucked Bass", 6},
    {"Ice Hit", 5},
    {"Sub Drop", -10},
    {"Bell Choir", -9},
    {"Kick Thump", -8},
    {"Tuned Tom", -6},
    {"Alarm", -6},
}};

// Entries that, as their rows and the passes above leave them, drive the limiter past its
// headroom on one held note (+6 to +9 dBFS into it), all four through the vowel filter,
// whose output hardly follows its input. Their level sits above the patch's full level, so
// a small trim only moves the final gain after the limiter: each is lowered until the
// patch level itself comes down, keeping about 2 dB of margin; their sound is otherwise as
// written.
const std::array<CuratedLevelTrim, 4> CURATED_HEADROOM_TRIMS = {{
    {"Choir Veil", -4},
    {"Drift Choir", -9},
    {"Vowel Walker", -10},
    {"Granular Choir", -12},
}};

std::uint32_t curated_name_hash(std::string_view name) { return fnv1a32(name); }

// Unsigned arithmetic wraps modulo 2^32 here and the values depend on it. The remainder runs from
// 0 to 9999, so the result never reaches 1.
float curated_mixed_draw(std::uint32_t h, unsigned k) {
  constexpr std::uint32_t kGolden = 0x9E3779B9u;
  std::uint32_t x = std::rotl(h, static_cast<int>(5 * k)) ^ (kGolden * k);
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  return static_cast<float>(x % 10000u) / 10000.0f;
}

// The turn for k = 5 is 35 % 32 = 3 bits, so the five draws use the distinct turns 7, 14, 21, 28
// and 3.
float curated_plain_draw(std::uint32_t h, unsigned k) {
  return static_cast<float>(std::rotl(h, static_cast<int>((7 * k) % 32)) % 1000u) / 1000.0f;
}

namespace {

struct Range {
  float low, high;
};

// The category test comes first, so a Dark bass gets 4 to 60 and not the 4 to 50 of other Dark
// entries.
Range cutoff_range(std::string_view category, std::string_view mood) {
  if (category == "Bass") return (mood == "Bright" || mood == "Aggressive") ? Range{18, 90} : Range{4, 60};
  if (mood == "Dark" || mood == "Soft") return {4, 50};
  if (mood == "Warm" || mood == "Dreamy" || mood == "Organic") return {18, 84};
  if (mood == "Cold") return {30, 116};
  if (mood == "Bright") return {56, 128};
  if (mood == "Evolving" || mood == "Cinematic") return {12, 100};
  if (mood == "Aggressive") return {16, 128};
  return {10, 120};
}

float resonance_ceiling(std::string_view category) {
  if (category == "Lead" || category == "Bass" || category == "Arp" || category == "Pluck") return 118;
  if (category == "Pad" || category == "Strings" || category == "Ambient" || category == "Evolving") return 80;
  return 100;
}

float analog_for(std::string_view category) {
  if (category == "Bass") return 0.4f;
  if (category == "Lead" || category == "SoundFX") return 0.35f;
  if (category == "Perc" || category == "Brass") return 0.3f;
  if (category == "Organ" || category == "Drone") return 0.25f;
  if (category == "Arp" || category == "Cinematic") return 0.2f;
  if (category == "Pad" || category == "Strings" || category == "Evolving" || category == "Vocal") return 0.1f;
  if (category == "Ambient") return 0.08f;
  if (category == "Bells") return 0.05f;
  return 0.15f;
}

void pass_arpeggios(InstrumentDef& d) {
  Recipe& r = d.recipe;
  if (d.category != "Arp" || !r.arp_on) return;
  if (r.arp_octaves < 3) r.arp_octaves = 2;
  if (!(r.delay_time > 0.0f)) {
    r.delay_time = 0.375f;
    r.delay_mix = 28;
    r.delay_feedback = 40;
  }
  r.delay_taps = std::max(r.delay_taps, 3.0f);
}

void pass_filter(InstrumentDef& d) {
  const std::string_view c = d.category;
  if (c == "Perc" || c == "SoundFX" || c == "Organ" || c == "Bells" || c == "Vocal") return;
  Recipe& r = d.recipe;
  const std::uint32_t h = curated_name_hash(d.name);
  const auto S = [h](unsigned k) { return curated_mixed_draw(h, k); };
  const auto P = [h](unsigned k) { return curated_plain_draw(h, k); };
  if (r.dfilter_kind.starts_with("lp") || r.dfilter_kind.starts_with("sem")) {
    const Range range = cutoff_range(c, d.mood);
    r.cutoff = range.low + S(1) * (range.high - range.low);
    r.reso = std::sqrt(S(3)) * (S(2) * resonance_ceiling(c));
    // A nearly closed filter needs its envelope to let the note through. A Dark pad with S(1) =
    // 0.25 gets cutoff 4 + 0.25 * 46 = 15.5; if its envelope amount is 10 and S(4) = 0.5, the
    // amount becomes 24 + 20 = 44.
    if (r.cutoff < 26.0f && r.filter_env_amount < 24.0f) r.filter_env_amount = 24.0f + S(4) * 40.0f;
  }
  if (c == "Evolving" || r.amp_sustain < 0.3f) return;
  if (!(r.filter_lfo_amount > 0.0f)) {
    const bool dim = d.mood == "Dark" || d.mood == "Soft";
    const float span = dim ? 6.0f : 12.0f;
    const float base = dim ? 6.0f : 10.0f;
    r.filter_lfo_amount = base + P(1) * span;
    r.filter_lfo_rate = 0.05f + P(2) * 0.3f;
  }
  // The depth is 0.6 of the filter LFO rate, so that rate must be settled first; an entry with an
  // amount but no rate gets 0.042.
  if (!r.lfo4)
    r.lfo4 = RecipeLfo{"lfo2Rate", 0.01f + P(3) * 0.03f, r.filter_lfo_rate > 0.0f ? 0.6f * r.filter_lfo_rate : 0.042f};
  if (!r.lfo5) r.lfo5 = RecipeLfo{"dReso", 0.02f + P(4) * 0.08f, 6.0f + P(5) * 8.0f};
}

void pass_voices(InstrumentDef& d) {
  Recipe& r = d.recipe;
  if (r.mono || r.arp_on || !(r.amp_sustain > 0.2f) || r.voices > 3) return;
  if (d.category == "Bass")
    r.mono = true;
  else
    r.voices = 6;
}

void pass_trims(InstrumentDef& d) {
  auto find = [&](std::span<const CuratedLevelTrim> trims) -> const CuratedLevelTrim* {
    for (const CuratedLevelTrim& t : trims)
      if (d.name == t.name) return &t;
    return nullptr;
  };
  // The headroom trims stand over the level trims.
  if (const CuratedLevelTrim* t = find(CURATED_HEADROOM_TRIMS)) d.recipe.level_db = t->level_db;
  else if (const CuratedLevelTrim* t = find(CURATED_LEVEL_TRIMS)) d.recipe.level_db = t->level_db;
}

void pass_analog(InstrumentDef& d) {
  if (!(d.recipe.analog_amount > 0.0f)) d.recipe.analog_amount = analog_for(d.category);
}

}  // namespace

void apply_curated_closing_pass(std::vector<InstrumentDef>& entries) {
  for (InstrumentDef& d : entries) pass_arpeggios(d);
  for (InstrumentDef& d : entries) pass_filter(d);
  for (InstrumentDef& d : entries) pass_voices(d);
  for (InstrumentDef& d : entries) pass_trims(d);
  for (InstrumentDef& d : entries) pass_analog(d);
}

}  // namespace moravox
