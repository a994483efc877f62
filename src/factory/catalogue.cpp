#include "factory/catalogue.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>

#include "factory/brass_bass.hpp"
#include "factory/curated.hpp"
#include "factory/guitar_family.hpp"
#include "factory/guitar_rigs.hpp"
#include "factory/hybrid_family.hpp"
#include "factory/piano_family.hpp"
#include "factory/procedural_families.hpp"
#include "factory/pure_analog.hpp"
#include "factory/recipe_slots.hpp"
#include "factory/sound_effects.hpp"
#include "factory/wavetable_family.hpp"

namespace moravox {
namespace {

constexpr std::size_t kSlots = 8;
constexpr std::size_t kSizeVariantsPerSize = 75;
constexpr std::size_t kLayeredPairs = 400;
constexpr std::array<std::string_view, 9> kSizeWords = {"",     "Solo",   "Duo",    "Trio",  "Quad",
                                                         "Quint", "Sextet", "Septet", "Octet"};
constexpr std::array<std::string_view, 6> kChorusModes = {"classic",  "junoi",    "junoii",
                                                          "junoboth", "ensemble", "solina"};
constexpr std::array<std::string_view, 2> kRotaryModes = {"cabinet", "leslie122"};

float clamp_level(float level, float low, float high) { return std::clamp(level, low, high); }

// The nearest multiple of 12 semitones, halves away from zero.
float round_to_octave(float ratio) { return std::round(ratio / 12.0f) * 12.0f; }

std::size_t occupied_count(const std::vector<RecipeOsc>& slots) {
  return static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), [](const RecipeOsc& s) { return !s.empty(); }));
}

// Whether slot `position` (1..3) of an FM recipe is a carrier of its layout.
bool is_carrier(const Recipe& recipe, std::size_t position) { return !is_fm_modulator_slot(recipe, position); }

// Among the occupied slots 1..3, at least one carrier and at least one modulator.
bool fm_mix_holds(const Recipe& recipe) {
  if (!recipe.fm_setup) return false;
  bool carrier = false, modulator = false;
  for (std::size_t p = 1; p <= 3 && p <= recipe.oscs.size(); ++p) {
    if (recipe.oscs[p - 1].empty()) continue;
    (is_carrier(recipe, p) ? carrier : modulator) = true;
  }
  return carrier && modulator;
}

std::string numbered(const std::string& name, std::size_t number) { return name + " " + std::to_string(number); }

// The name as made, or, when another entry has it already, the name and `number`, which is
// taken without asking again.
std::string claim_name(CatalogueNames& names, std::string name, std::size_t number) {
  if (names.insert(name)) return name;
  std::string renamed = numbered(name, number);
  names.insert(renamed);
  return renamed;
}

std::string_view first_word(std::string_view name) { return name.substr(0, name.find(' ')); }

// ASCII lower case only, so the effect words match the same way under every locale.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

// Variants whose thinning (the kept slots carry the level of all) or layering drives the
// limiter past its headroom on one held note (+6.1 to +7.5 dBFS into it; the noisy ones vary from note to note). Each is lowered by
// the least whole number of decibels that brings the patch level itself down far enough to
// keep about 2 dB of margin (above the patch's full level a trim only moves the final gain,
// which the limiter applies after); their sound is otherwise as made.
struct HeadroomTrim {
  std::string_view name;
  float level_db;  // added to the recipe's own
};
constexpr std::array<HeadroomTrim, 14> kHeadroomTrims = {{
    {"Reed Lead Trio", -6.0f},
    {"Ash Cloud Duo", -3.0f},
    {"Vowel Tide Quint", -6.0f},
    {"Ooh + Tremor", -2.0f},
    {"Acid + Squelch", -3.0f},
    {"Granular + Bell", -2.0f},
    {"Reed + Bell", -8.0f},
    {"Aah + Tension", -5.0f},
    {"Ring Sparks Duo", -8.0f},
    {"Granular Choir Quad", -2.0f},
    {"Ooh Choir Septet", -2.0f},
    {"Vowel + Soft", -4.0f},
    {"Aah + Toy", -4.0f},
    {"Super + Grain", -2.0f},
}};

// Entries whose effect words choose a chorus that, on top of a formant filter, drives the
// limiter past its headroom (+8.1 dBFS into it on one held note): lowered the same way, with
// about 2 dB of margin.
constexpr std::array<HeadroomTrim, 1> kChorusHeadroomTrims = {{
    {"Strings Vowel Choir 04", -8.0f},
}};

// Pure Analog entries whose analog filter, its resonance drawn or swept to 90 and above,
// rings hard enough to drive the limiter past its headroom (+6.0 to +12.4 dBFS into it on
// one held note): each is lowered to keep about 2 dB of margin, its draws otherwise kept.
constexpr std::array<HeadroomTrim, 10> kResonantHeadroomTrims = {{
    {"Warm Bass (303)", -3.0f},
    {"Flute Lead (Moog)", -7.0f},
    {"Sweet Lead (ARP)", -2.0f},
    {"Saw Lead (ARP)", -5.0f},
    {"Soft Brass (ARP)", -8.0f},
    {"Big Brass (Moog)", -3.0f},  // besides its resonance cap below
    {"Wide Pad (ARP)", -4.0f},
    {"Deep Pad (303)", -2.0f},
    {"Soft Pluck (ARP)", -6.0f},
    {"Ripple Arp (Moog)", -12.0f},
}};

// Three Moog-model entries whose filter, past resonance 90, rings at its own level whatever
// reaches it (+12 dBFS into the limiter at any patch level): their resonance, with what its
// envelope route and LFO add at their peak, is held just under the point where the ladder
// rings on its own.
struct ResonanceCap {
  std::string_view name;
  float afilter_reso;
};
constexpr std::array<ResonanceCap, 3> kRingingResonanceCaps = {{
    {"Big Brass (Moog)", 85.0f},
    {"Swell Pad (Moog)", 85.0f},
    {"Bright Keys (Moog)", 85.0f},
}};

// Electric guitar rigs driven past break-up: the amplifier's output stage sets their level
// (a quieter string only drives it less), and at the rig's master of 96 they put up to
// +12 dBFS and more into the limiter on one held note. Each plays at the master, in steps of
// 4, that keeps it at +5.2 dBFS or under (most near +4); below that the attack, heard before
// the output stage settles, barely moves. The rig is otherwise as built.
struct AmpMasterTrim {
  std::string_view name;
  float master;
};
constexpr std::array<AmpMasterTrim, 74> kDrivenRigMasters = {{
    {"Plexi Crunch Dry", 80},
    {"Plexi Crunch Room", 80},
    {"AC30 Top Boost Crunch", 92},
    {"Klon Bluesbreaker Plate", 68},
    {"Hot Rod Crunch Dry", 88},
    {"Brown Sound Echo", 76},
    {"Crunch Phaser Dry", 84},
    {"Rat Crunch V30", 80},
    {"Recto Rhythm Dry", 80},
    {"5150 Chug Dry", 88},
    {"Modern Tight V30", 88},
    {"JCM800 Boosted Rhythm", 76},
    {"Hot Rod Rhythm G12T", 80},
    {"Scooped Recto EQ", 80},
    {"Recto Tight V30", 80},
    {"Thrash Rhythm JCM", 80},
    {"Djent Tight 2x12", 72},
    {"Palm Mute Gate 5150", 88},
    {"JCM800 Lead Echo", 72},
    {"5150 Lead Plate Echo", 88},
    {"Recto Lead Dry", 80},
    {"Hot Rod Lead V30 Echo", 80},
    {"Shred Lead Multitap", 88},
    {"Cocked Wah Lead", 92},
    {"Hot Rod Lead Room", 80},
    {"Dumble Singing Lead Hall", 64},
    {"Octave Fuzz Lead Dry", 68},
    {"5150 Lead Flanger Echo", 84},
    {"Big Muff Wall Dry", 88},
    {"Fuzz Face Blues Room", 64},
    {"Big Muff Phaser", 80},
    {"Octave Fuzz Echo", 64},
    {"Stoner Fuzz G12T", 88},
    {"Fuzz Tremolo Room", 76},
    {"Doom Fuzz Bass Cab", 68},
    {"Jet Flanger Fuzz", 76},
    {"Sputter Fuzz Lo-Fi", 84},
    {"Fuzz Auto Wah", 64},
    {"Fusion Lead Echo", 68},
    {"Funk Crunch Wah", 88},
    {"Juno Chorus Echo", 92},
    {"Jet Flanger Crunch", 84},
    {"Rotary Clean Dry", 92},
    {"Leslie Crunch Room", 64},
    {"Chorus Crunch G12T", 88},
    {"Uni-Vibe Fuzz", 64},
    {"Slow Leslie Plate", 88},
    {"Dotted Eighth Echo", 72},
    {"Long Echo Lead", 80},
    {"Slapback Crunch V30", 92},
    {"Dobro Dry EQ", 88},
    {"Slide Fuzz Dry", 72},
    {"Swell Shimmer Echo", 76},
    {"Shoegaze Fuzz Shimmer", 84},
    {"Baritone Crunch Dry", 88},
    {"Baritone Metal V30", 76},
    {"Drop Tune Djent Dry", 80},
    {"Octave Up Fuzz Dry", 64},
    {"Octave Tine Plate", 68},
    {"Twelve String Chorus", 92},
    {"Low Fuzz Bass Cab", 68},
    {"Fuzz Wah Echo", 68},
    {"Garage Lo-Fi Fuzz", 80},
    {"Toy Amp Honk", 92},
    {"Death Metal Rhythm", 76},
    {"Black Metal Tremolo FX", 76},
    {"Grind Tight V30", 84},
    {"Necro Lo-Fi", 84},
    {"Brutal Scoop EQ", 76},
    {"Sludge Gate Low", 76},
    {"Industrial Gate EQ", 80},
    {"Mathcore Stab", 88},
    {"Extreme Lead Echo", 84},
    {"Cold Wall V30", 76},
}};

void apply_headroom_trims(std::vector<CatalogueEntry>& entries) {
  for (CatalogueEntry& e : entries)
    if (e.recipe.amp_rig && e.category == "Electric Guitar")
      for (const AmpMasterTrim& t : kDrivenRigMasters)
        if (e.name == t.name) e.recipe.amp_rig->master = t.master;
  for (CatalogueEntry& e : entries)
    for (const ResonanceCap& c : kRingingResonanceCaps)
      if (e.name == c.name) {
        float push = 0.0f;
        for (const auto& route : e.recipe.routes)
          if (route && route->dest == "aReso") push += std::max(route->amount, 0.0f);
        for (const auto& lfo : {e.recipe.lfo4, e.recipe.lfo5})
          if (lfo && lfo->dest == "aReso") push += std::fabs(lfo->amount);
        e.recipe.afilter_reso = std::clamp(c.afilter_reso - push, 0.0f, e.recipe.afilter_reso);
      }
  for (CatalogueEntry& e : entries)
    for (const auto& table : {std::span<const HeadroomTrim>(kHeadroomTrims), std::span<const HeadroomTrim>(kResonantHeadroomTrims),
                              std::span<const HeadroomTrim>(kChorusHeadroomTrims)})
      for (const HeadroomTrim& t : table)
        if (e.name == t.name) e.recipe.level_db += t.level_db;
}

void append_all(std::vector<CatalogueEntry>& out, std::vector<CatalogueEntry> family) {
  for (CatalogueEntry& e : family) out.push_back(std::move(e));
}

// Gives every mode of `modes` to some entry of the kind when entries that repeat a mode
// are there to take them: walking in list order, an entry whose mode was met already takes
// the first mode still missing.
template <class Mode>
// Answers how many entries it changed.
std::size_t cover_modes(std::vector<CatalogueEntry>& entries, RecipeFxKind kind, std::span<const std::string_view> modes,
                        Mode mode_of) {
  std::vector<std::string_view> missing;
  for (std::string_view m : modes) {
    const bool used = std::any_of(entries.begin(), entries.end(), [&](CatalogueEntry& e) {
      return e.recipe.fx_kind == kind && mode_of(e.recipe) == m;
    });
    if (!used) missing.push_back(m);
  }
  std::vector<std::string_view> met;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < entries.size() && !missing.empty(); ++i) {
    Recipe& r = entries[i].recipe;
    if (r.fx_kind != kind) continue;
    std::string_view& mode = mode_of(r);
    if (std::find(met.begin(), met.end(), mode) != met.end()) {
      mode = missing.front();
      missing.erase(missing.begin());
      ++changed;
    }
    met.push_back(mode);
  }
  return changed;
}

}  // namespace

float EntryStream::next_unit() {
  x_ = x_ * 0x5851f42d4c957f2dull + 0x14057b7ef767814full;
  return static_cast<float>(x_ >> 33) * 0x1p-31f;
}

float EntryStream::signed_draw(float width) {
  const float u = next_unit();
  return (u + u - 1.0f) * width;
}

void append_size_variants(const std::vector<InstrumentDef>& curated, CatalogueRng& rng, CatalogueNames& names,
                          std::vector<CatalogueEntry>& out) {
  const std::size_t n = curated.size();
  if (n == 0) return;
  std::uint64_t picks = 0;
  for (std::size_t r = 1; r <= kSlots; ++r) {
    for (std::size_t k = 0; k < kSizeVariantsPerSize; ++k) {
      EntryStream draws(rng);
      const InstrumentDef& base = curated[(13 * r + 7 * k) % n];
      std::vector<RecipeOsc> slots = pad_recipe_oscs(base.recipe.oscs, base.recipe.oscs.size());
      const std::size_t c = occupied_count(slots);

      if (c > r) {
        // Keep the r loudest and let them carry the level of all c.
        const float boost = std::sqrt(static_cast<float>(c) / static_cast<float>(r));
        std::size_t kept = 0;
        for (std::size_t position : sort_slots_by_level(slots)) {
          RecipeOsc& slot = slots[position - 1];
          if (slot.empty()) continue;
          if (kept < r) {
            slot.level = clamp_level(slot.level * boost, 0.05f, 1.0f);
            ++kept;
          } else {
            slot.kind = kSlotEmpty;
          }
        }
      } else if (c < r && c > 0) {
        std::vector<std::size_t> sources;
        for (std::size_t i = 0; i < kSlots; ++i)
          if (!slots[i].empty()) sources.push_back(i);
        const std::vector<RecipeOsc> original = slots;
        for (std::size_t j = 0; j < r - c; ++j) {
          const RecipeOsc& source = original[sources[j % c]];
          RecipeOsc added;
          added.kind = kSlotPlain;
          added.tune = draws.signed_draw(9.0f);
          added.source = pick_factory_wavetable(picks++);
          added.octave = source.octave + (draws.next_unit() > 0.5f ? 1 : 0);
          added.ratio = round_to_octave(source.ratio);
          added.level = clamp_level(source.level * 0.5f, 0.05f, 0.6f);
          added.mode = source.mode;
          added.width = source.width;
          added.pan = source.pan;
          *std::find_if(slots.begin(), slots.end(), [](const RecipeOsc& s) { return s.empty(); }) = added;
        }
      }

      CatalogueEntry e;
      e.recipe = base.recipe;
      e.recipe.oscs = std::move(slots);
      const bool fm_mix = fm_mix_holds(e.recipe);
      for (std::size_t i = 0; i < kSlots; ++i) {
        RecipeOsc& slot = e.recipe.oscs[i];
        if (slot.empty()) continue;
        if (fm_mix && is_fm_modulator_slot(e.recipe, i + 1)) continue;
        slot.ratio = round_to_octave(slot.ratio);
      }
      if (!fm_mix) e.recipe.fm_setup.reset();
      if (base.category == "Perc") {
        for (RecipeOsc& slot : e.recipe.oscs)
          if (!slot.empty() && slot.source.starts_with("wt:")) slot.level *= 0.35f;
      } else {
        spread_unison_detune(e.recipe);
      }

      e.name = claim_name(names, std::string(base.name) + " " + std::string(kSizeWords[r]), k + 2);
      e.category = base.category;
      e.mood = base.mood;
      e.description = std::string(base.description) + " — heard at " + std::to_string(r) + " oscillator" +
                      (r == 1 ? "" : "s") + ".";
      e.osc_count = r;
      out.push_back(std::move(e));
      rng.advance();
    }
  }
}

void append_layered_pairs(const std::vector<InstrumentDef>& curated, CatalogueRng& rng, CatalogueNames& names,
                          std::vector<CatalogueEntry>& out) {
  std::vector<const InstrumentDef*> candidates;
  for (const InstrumentDef& def : curated)
    if (def.category != "SoundFX") candidates.push_back(&def);
  const std::size_t m = candidates.size();
  if (m == 0) return;
  for (std::size_t i = 0; i < kLayeredPairs; ++i) {
    EntryStream draws(rng);
    const std::size_t f = i % m;
    const std::size_t a = (7 * f) % m;
    std::size_t b = (13 * f + 31 * (i / m) + 5) % m;
    if (b == a) b = (b + 1 == m) ? 0 : b + 1;
    const InstrumentDef& A = *candidates[a];
    const InstrumentDef& B = *candidates[b];

    CatalogueEntry e;
    e.recipe = A.recipe;
    std::vector<RecipeOsc>& slots = e.recipe.oscs;
    slots = pad_recipe_oscs(A.recipe.oscs, A.recipe.oscs.size());

    // An FM recipe takes a layered oscillator into slots 1..3 only where a carrier is free;
    // anything else goes into the first free slot from 4 on.
    auto target_slot = [&]() -> std::size_t {
      if (e.recipe.fm_setup) {
        for (std::size_t p = 1; p <= 3; ++p)
          if (slots[p - 1].empty() && is_carrier(e.recipe, p)) return p;
        for (std::size_t p = 4; p <= kSlots; ++p)
          if (slots[p - 1].empty()) return p;
        return 0;
      }
      for (std::size_t p = 1; p <= kSlots; ++p)
        if (slots[p - 1].empty()) return p;
      return 0;
    };

    for (const RecipeOsc& theirs : B.recipe.oscs) {
      if (theirs.empty()) continue;
      const std::size_t p = target_slot();
      if (p == 0) break;
      RecipeOsc added = theirs;
      const bool suits = (theirs.kind == kSlotSuper && p >= 4 && p <= 6) ||
                         (theirs.kind == kSlotPluck && p == 7) || (theirs.kind == kSlotFm6 && p == 8);
      if (!suits && (theirs.kind == kSlotSuper || theirs.kind == kSlotPluck)) {
        added.kind = kSlotPlain;
        added.source = "saw";
      } else if (!suits && theirs.kind == kSlotFm6) {
        added.kind = kSlotPlain;
        added.source = "sine";
      }
      added.tune = draws.signed_draw(12.0f);
      added.ratio = round_to_octave(theirs.ratio);
      slots[p - 1] = added;
    }
    for (RecipeOsc& slot : slots)
      if (!slot.empty()) slot.level = clamp_level(slot.level * 0.72f, 0.05f, 1.0f);
    if (A.category != "Perc") spread_unison_detune(e.recipe);

    e.name = claim_name(names, std::string(first_word(A.name)) + " + " + std::string(first_word(B.name)), i + 2);
    e.category = A.category;
    e.mood = A.mood;
    e.description = std::string(A.description) + " layered with " + std::string(B.name) +
                    " — the first keeps the filter, envelope and effects, the second adds material.";
    e.osc_count = 0;
    out.push_back(std::move(e));
    rng.advance();
  }
}

void append_instrument_defs(std::vector<CatalogueEntry>& out, CatalogueNames& names,
                            std::vector<std::vector<InstrumentDef>> lists) {
  for (std::vector<InstrumentDef>& list : lists) {
    for (InstrumentDef& def : list) {
      CatalogueEntry e;
      e.name = std::string(def.name);
      for (std::size_t number = 2; names.contains(e.name); ++number) e.name = numbered(std::string(def.name), number);
      names.insert(e.name);
      e.category = std::string(def.category);
      e.mood = std::string(def.mood);
      e.description = std::string(def.description);
      e.osc_count = count_sounding_slots(def.recipe);
      e.recipe = std::move(def.recipe);
      out.push_back(std::move(e));
    }
  }
}

std::uint32_t lfo_onset_hash(std::string_view name) {
  std::uint32_t h = 0x811c9dc5u;
  for (const char c : name) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x01000193u;
  }
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

std::size_t apply_closing_passes(std::vector<CatalogueEntry>& entries) {
  // A slow start of the LFOs on most sustained sounds; drums, hits and arpeggios keep
  // their attack sharp.
  for (CatalogueEntry& e : entries) {
    const bool percussive = e.category == "SoundFX" || e.category == "Perc" || ends_with(e.category, "/Drums");
    if (percussive || e.recipe.arp_on) continue;
    const std::uint32_t h = lfo_onset_hash(e.name);
    if (h % 100 <= 79) e.recipe.lfo_onset = 1.0f + static_cast<float>((h / 100) % 1000) / 1000.0f;
  }

  // The effect words of an entry's texts choose its chorus and rotary character; the rest
  // take turns.
  std::uint64_t choruses = 0, rotaries = 0, long_halls = 0;
  for (CatalogueEntry& e : entries) {
    Recipe& r = e.recipe;
    const std::string text = lower_ascii(e.name) + " " + lower_ascii(e.description);
    if (r.fx_kind == RecipeFxKind::Chorus) {
      if (contains_any(text, {"juno"})) {
        constexpr std::array<std::string_view, 3> juno = {"junoi", "junoii", "junoboth"};
        r.chorus_mode = juno[choruses % 3];
      } else if (contains_any(text, {"solina"})) {
        r.chorus_mode = "solina";
      } else if (contains_any(text, {"string", "ensemble"})) {
        r.chorus_mode = "ensemble";
      } else {
        r.chorus_mode = kChorusModes[choruses % kChorusModes.size()];
      }
      ++choruses;
    }
    if (r.fx_kind == RecipeFxKind::Rotary) {
      const bool organ = contains_any(text, {"organ", "leslie", "tonewheel", "drawbar", "hammond", "rotary"});
      r.rotary_mode = (organ || rotaries % 4 == 3) ? "leslie122" : "cabinet";
      ++rotaries;
    }
    if (r.reverb_type == "hall" && r.reverb_time >= 2.5f) {
      ++long_halls;
      if (long_halls % 3 == 0) r.reverb_type = "moorer";
    }
  }

  std::size_t covered = cover_modes(entries, RecipeFxKind::Chorus, kChorusModes,
                                    [](Recipe& r) -> std::string_view& { return r.chorus_mode; });
  covered += cover_modes(entries, RecipeFxKind::Rotary, kRotaryModes,
                         [](Recipe& r) -> std::string_view& { return r.rotary_mode; });

  const bool has_moorer =
      std::any_of(entries.begin(), entries.end(), [](const CatalogueEntry& e) { return e.recipe.reverb_type == "moorer"; });
  if (!has_moorer) {
    for (CatalogueEntry& e : entries) {
      if (e.recipe.reverb_type == "hall" && e.recipe.reverb_time >= 2.0f) {
        e.recipe.reverb_type = "moorer";
        ++covered;
        break;
      }
    }
  }
  return covered;
}

std::vector<CatalogueEntry> build_catalogue_phases() {
  const std::vector<InstrumentDef> curated = build_curated_instruments();
  std::vector<CatalogueEntry> out;
  out.reserve(kCatalogueEntries);
  CatalogueRng rng;
  CatalogueNames names;

  append_size_variants(curated, rng, names, out);
  append_layered_pairs(curated, rng, names, out);
  append_all(out, build_complex_family());
  append_all(out, build_noisy_family());
  append_all(out, build_super_family());
  append_all(out, build_gfx_family());
  append_all(out, build_pure_analog_family());
  // Guitar, piano, guitar and bass rigs, SQ-80 brass and ESQ-1 bass: one list each, then
  // appended together through the name set (2000-2379).
  std::vector<InstrumentDef> guitar = build_guitar_family();
  std::vector<InstrumentDef> piano = build_piano_family();
  std::vector<InstrumentDef> rigs = build_guitar_rigs();
  std::vector<InstrumentDef> brass = build_sq80_brass();
  std::vector<InstrumentDef> basses = build_esq1_bass();
  append_instrument_defs(out, names,
                         {std::move(guitar), std::move(piano), std::move(rigs), std::move(brass), std::move(basses)});
  append_all(out, build_wavetable_family());  // 2380-2479
  append_all(out, build_hybrid_family());     // 2480-2579
  // A family table that lost or gained a row would shift every later file of the bank.
  if (out.size() != kCatalogueEntries)
    throw std::logic_error("the factory catalogue must hold exactly " + std::to_string(kCatalogueEntries) +
                           " entries, not " + std::to_string(out.size()));
  return out;
}

std::vector<CatalogueEntry> build_factory_catalogue() {
  std::vector<CatalogueEntry> out = build_catalogue_phases();
  apply_closing_passes(out);
  apply_headroom_trims(out);
  return out;
}

}  // namespace moravox
