/*
 * Turns a category and a variant number into a complete synthesizer recipe, and builds the hybrid
 * part of the catalogue from a hundred of them. The category becomes a set index and the variant a
 * row index into the table of hybrid_rows. The row's slots are laid out first, the shared helpers
 * and the row's own numbers fill in the rest, and Arp recipes get an arpeggiator on top. Names,
 * rows and arpeggiator patterns are tied together only by their index, so their orders must agree.
 */
#include "factory/hybrid_family.hpp"

#include <algorithm>

#include "factory/hybrid_family_rows.hpp"

namespace moravox {

namespace {

// Place of Arp in both the name table and the row table; moving that set in either one means
// changing this number.
constexpr std::size_t kArpSet = 8;
constexpr std::size_t kEvolvingSet = 9;

// A name belongs to the row at the same place: "Breath Floor", seventh under Bass, labels the Bass
// row with the pink noise. Reorder names and rows together.
constexpr FamilyNameTable kHybridNames = {{
    {"Pad", {"Superbloom", "Analog Frost", "Brass Nebula", "Karplus Choir", "Dual Engine", "Ring Aurora", "FM Mist",
             "Pulse Ocean", "Stone Organ", "Granular Tide"}},
    {"Bass", {"Plucked Electric", "Two Osc Floor", "FM Growl", "Torn Metal", "Acid Pulse", "Digital Sub",
              "Breath Floor", "Unison Bass", "Clamped String", "Driven Reso"}},
    {"Lead", {"Super Lead", "DX Edge", "SEM Morph", "Sync Tear", "Hollow Square", "Ring Acid", "Bowed Solo",
              "Talking Lead", "Screaming Clad", "Glass FM"}},
    {"Keys", {"DX Tine", "Karplus Grand", "Clav Stack", "Jazz Vibes", "FM Piano", "Drawbar Rig", "Ring Mallet",
              "Scan Piano", "Prepared Piano", "Dark Tine"}},
    {"Pluck", {"Pick and String", "Super Pluck", "Ring Glint", "FM Bar", "DX Marimba", "Driven Pluck",
               "Super Sqr Pluck", "Harp Nylon", "Koto Pluck", "Grain Pluck"}},
    {"Bells", {"DX Bourdon", "DX Gong", "FM Struck Bar", "Karplus Bell", "Ring Iron Bell", "Glass Tine",
               "Wooden Bell", "Temple Chime", "DX Tubular", "Grain Bell"}},
    {"Strings", {"Super Section", "Analog Machine", "Karplus Section", "Vowel Choir", "SEM Section", "Solo Cello",
                 "Driven Strings", "Chamber Octaves", "Divided Ensemble", "Tremolo Machine"}},
    {"Brass", {"Hybrid Section", "Super Brass", "DX Brass", "Slide Trombone", "Formant Horns II", "Ring Fanfare",
               "Muted Ensemble", "FM Grit Brass", "Tuba Section", "Moorer Swell"}},
    {"Arp", {"Sync Steps", "Super Glint", "Alien Ring", "Pluck Steps", "Sweep Flange", "Drawbar Steps",
             "Grit Steps", "DX Steps", "Gate Steps", "Karplus Steps"}},
    {"Evolving", {"Grain Cloud", "Karplus Drift", "DX Pad", "Vowel Drift", "Super Wall", "Ring Drone", "Wind Floor",
                  "Closing Tide", "Grain Strings", "Sync Drift"}},
}};

// Mode, division and octave range, indexed by variant like the Arp rows: the third, "Alien Ring",
// gets random, 11 and 2.
constexpr std::array<ArpPattern, kFamilyVariantCount> kArpPatterns = {{
    {"up", 10, 2},
    {"updn", 9, 3},
    {"random", 11, 2},
    {"alt", 10, 2},
    {"order", 9, 3},
    {"chord", 8, 1},
    {"down", 10, 2},
    {"up", 11, 4},
    {"updn", 10, 2},
    {"random", 9, 3},
}};

std::size_t recipe_set_of(std::string_view category) {
  // Evolving is not compared, since it is also the answer for no match: "pad" in lower case or an
  // empty text ends at 9. The index found also selects the row set, so family_categories() must
  // keep the order of rows().
  for (std::size_t i = 0; i < kEvolvingSet; ++i)
    if (family_categories()[i] == category) return i;
  return kEvolvingSet;
}

// Where a special slot sits, counted from 1: the place of its kind in the patch's
// oscillators (super stacks 4 to 6, the plucked string 7, the six-operator voice 8).
std::size_t special_position(std::uint8_t kind) {
  switch (kind) {
    case kSlotSuper: return 4;
    case kSlotPluck: return 7;
    default: return 8;
  }
}

// The slot list of a row: its plain slots, then, for a special, empty slots up to the
// special's place. It holds exactly its slots.
std::vector<RecipeOsc> slots_of(const hybrid_rows::Row& row) {
  // A plucked string gives 7: one plain slot, five empty ones, then the string. A row's plain
  // slots must number fewer than the special's place, or the resize below would cut some off.
  const std::size_t length = row.special ? special_position(row.special->kind) : row.slots.size();
  std::vector<RecipeOsc> oscs;
  oscs.reserve(length);
  for (const hybrid_rows::Slot& s : row.slots) {
    RecipeOsc o = plain_slot(s.source, s.octave, s.tune, s.level);
    o.ratio = s.ratio;
    o.pan = s.pan;
    o.mode = s.mode;
    oscs.push_back(o);
  }
  if (row.special) {
    oscs.resize(length - 1);  // empty slots carry only their kind
    oscs.push_back(*row.special);
  }
  oscs.shrink_to_fit();
  return oscs;
}

// The settings all hundred recipes share, with a row's own numbers on top.
Recipe recipe_of(const hybrid_rows::Row& row) {
  Recipe r;
  r.oscs = slots_of(row);
  recipe_rows::set_common_parts(r, row.filter, row.more.analog_filter, row.amp, row.effect);
  recipe_rows::set_space(r, row.reverb, row.echo);
  r.dfilter_morph = row.morph;
  const hybrid_rows::More& m = row.more;
  recipe_rows::set_generated_parts(r, m);
  // Written after the helpers have run, so the row's noise and FM values are the ones that stand.
  r.noise1 = m.noise1;
  r.noise2 = m.noise2;
  r.noise_decay = {m.noise1_decay, 0.0f};
  r.fm_setup = m.fm;
  return r;
}

}  // namespace

const FamilyNameTable& hybrid_family_names() { return kHybridNames; }

const std::array<ArpPattern, kFamilyVariantCount>& hybrid_arp_patterns() { return kArpPatterns; }

Recipe generate_hybrid_recipe(std::string_view category, std::uint64_t variant) {
  const std::size_t set = recipe_set_of(category);
  // Clamped while still 64 bits wide, so a huge variant cannot wrap to a small index where size_t
  // is narrower; 12 becomes 9.
  const std::size_t v = static_cast<std::size_t>(std::min<std::uint64_t>(variant, kFamilyVariantCount - 1));
  Recipe r = recipe_of(hybrid_rows::rows()[set][v]);
  if (set == kArpSet) {
    const ArpPattern& arp = kArpPatterns[v];
    r.arp_on = true;
    r.arp_mode = arp.mode;
    r.arp_division = arp.division;
    r.arp_octaves = arp.octaves;
  }
  return r;
}

std::string hybrid_family_description(std::string_view category) {
  std::string text = "A ROM wavetable gives the ";
  text += category;
  text += " family its character while the analog shapes and specials fill the spectrum around it.";
  return text;
}

std::vector<CatalogueEntry> build_hybrid_family() {
  return build_generated_family(
      GeneratedFamily{&kHybridNames, &generate_hybrid_recipe, "/Hybrid", &hybrid_family_description});
}

}  // namespace moravox
