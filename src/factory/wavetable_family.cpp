/*
 * Builds a catalogue family of ten categories with ten variants each, and supplies the generic
 * machinery for any family of that shape. build_wavetable_family hands build_generated_family a
 * name table, a recipe function, a category suffix and a description function; the builder walks
 * category by category and asks these for the parts of each entry. Recipes come from hand-written
 * rows found by category index and variant, so the category order here and the row order there
 * must agree. The tables are constant.
 */
#include "factory/wavetable_family.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "factory/wavetable_family_rows.hpp"

namespace moravox {

namespace {

// The position is the row-set index into wavetable_rows::rows() and also the order in which
// entries are produced. Moving a category means moving its row set and the two indices below.
constexpr std::array<std::string_view, kFamilyCategoryCount> kCategories = {
    "Pad", "Bass", "Lead", "Keys", "Pluck", "Bells", "Strings", "Brass", "Arp", "Evolving"};
constexpr std::size_t kArpSet = 8;
constexpr std::size_t kEvolvingSet = 9;

// Rows are found by key, so their order does not matter, but the names within a row do: name v
// belongs to the recipe at variant v of the same category.
constexpr FamilyNameTable kWavetableNames = {{
    {"Pad", {"Velvet Drift", "Glass Cathedral", "Breath Choir", "Formant Hive", "Polar Sweep", "Deep Current",
             "Aurora Layers", "Iron Bloom", "Solar Wind", "Choir of Wires"}},
    {"Bass", {"Sub Cathedral", "Rubber Floor", "Grit Lo", "Thump Root", "Metal Bass", "Log Bass", "Prime Sub",
              "Saw Growl", "Reed Bass", "Digital Floor"}},
    {"Lead", {"Bright Edge", "Sync Weaver", "Grit Screamer", "Pulse Rider", "PWM Solo", "Glint Lead", "Raw Cut",
              "Micro Sync", "Morph Lead", "Organ Horn"}},
    {"Keys", {"Grand Room", "Tine Lounge", "Clav Funk", "Low Upright", "Drawbar Keys", "Mallet Keys",
              "Digital Keys", "Wood Mallet", "Pick Keys", "Soft Rhodes"}},
    {"Pluck", {"Nylon Pick", "Bright Pluck", "Glint Pizz", "Slap Pluck", "Reed Pizz", "Marimba Pluck",
               "Trip Pluck", "Plunk Bass", "Glass Pluck", "Chiff Pluck"}},
    {"Bells", {"Cathedral Bourdon", "Temple Bowl", "Steel Tongue", "Vibraphone Night", "Iron Gong",
               "Glass Marimba", "Bronze Carillon", "Wooden Chime", "Deep Anvil", "Frost Carillon"}},
    {"Strings", {"Velvet Section", "Bowed Choir", "Analog Strings", "Vowel Ensemble", "Thin Section",
                 "High Strings", "Solo Violin", "Formant Strings", "Divided Strings", "Darkening Section"}},
    {"Brass", {"Full Section", "Brass Stab", "Soft Swell", "Formant Horns", "Muted Trumpet", "Falling Brass",
               "Fanfare", "Tuba Depth", "Snarl Brass", "Moorer Brass"}},
    {"Arp", {"Sync Runner", "Glint Arp", "Alien Steps", "Pluck Runner", "Sweep Arp", "Drawbar Arp",
             "Grit Runner", "Trip Arp", "Gate Arp", "Scoop Arp"}},
    {"Evolving", {"Resonant Tide", "Synth Drift", "Breath Vowel", "Alien Morph", "Bowed Drift", "Trip Cloud",
                  "Steam Shimmer", "Male Choir Drift", "Reso Sweep", "Voice Drift"}},
}};

// Pattern v belongs to Arp variant v, so "Sweep Arp", variant 4, plays "order" at division 9 over
// 4 octaves.
constexpr std::array<ArpPattern, kFamilyVariantCount> kArpPatterns = {{
    {"up", 10, 2},
    {"updn", 9, 3},
    {"random", 10, 2},
    {"alt", 11, 2},
    {"order", 9, 4},
    {"chord", 10, 1},
    {"down", 10, 3},
    {"up", 11, 2},
    {"updn", 8, 2},
    {"random", 10, 4},
}};

struct MoodRow {
  std::string_view category, mood;
};
constexpr std::array<MoodRow, 9> kMoods = {{
    {"Pad", "Evolving"},
    {"Evolving", "Evolving"},
    {"Bass", "Dark"},
    {"Brass", "Dark"},
    {"Strings", "Dark"},
    {"Keys", "Bright"},
    {"Pluck", "Bright"},
    {"Lead", "Aggressive"},
    {"Arp", "Aggressive"},
}};
// Bells is the one category without a row above and so gets this mood, as does any unknown text.
constexpr std::string_view kOtherMood = "Warm";

// Evolving doubles as the fallback, so the loop need not test it. The match is exact:
// "Pad/Wavetables" would land in Evolving, not Pad.
std::size_t recipe_set_of(std::string_view category) {
  for (std::size_t i = 0; i < kEvolvingSet; ++i)
    if (kCategories[i] == category) return i;
  return kEvolvingSet;
}

// The settings all hundred recipes share, with a row's own numbers on top.
Recipe recipe_of(const wavetable_rows::Row& row) {
  Recipe r;
  r.oscs.reserve(row.slots.size());
  for (const wavetable_rows::Slot& s : row.slots) {
    RecipeOsc o = plain_slot(s.source, s.octave, s.tune, s.level);
    // plain_slot takes no pan, so it is set on the finished slot.
    o.pan = s.pan;
    r.oscs.push_back(o);
  }
  r.oscs.shrink_to_fit();
  recipe_rows::set_common_parts(r, row.filter, row.more.analog_filter, row.amp, row.effect);
  recipe_rows::set_space(r, row.reverb, row.echo);
  r.dfilter_morph = row.morph;
  const wavetable_rows::More& m = row.more;
  recipe_rows::set_generated_parts(r, m);
  // Assigned after the shared helpers have run, so the row's noise wins over anything they set.
  // Only the first noise has a decay here; the second is 0.
  r.noise1 = m.noise;
  r.noise_decay = {m.noise_decay, 0.0f};
  return r;
}

}  // namespace

const std::array<std::string_view, kFamilyCategoryCount>& family_categories() { return kCategories; }

const FamilyNameTable& wavetable_family_names() { return kWavetableNames; }

const std::array<ArpPattern, kFamilyVariantCount>& wavetable_arp_patterns() { return kArpPatterns; }

// Joins category, name and one-based number: Pad with variant 0 gives "Pad Velvet Drift 01". An
// unknown category or a variant past the table just drops the name, so Pad with variant 11 gives
// "Pad 12".
std::string generated_entry_name(const FamilyNameTable& table, std::string_view category, std::uint64_t variant) {
  std::string name(category);
  const auto row = std::find_if(table.begin(), table.end(), [&](const FamilyNameRow& r) { return r.key == category; });
  if (row != table.end() && variant < kFamilyVariantCount) {
    name += ' ';
    name += row->names[variant];
  }
  // Two digits for the ten variants; a larger number is written whole.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, variant + 1).ptr;
  name += ' ';
  if (end - digits < 2) name += '0';
  name.append(digits, end);
  return name;
}

std::string_view default_mood_for_category(std::string_view category) {
  for (const MoodRow& row : kMoods)
    if (row.category == category) return row.mood;
  return kOtherMood;
}

Recipe generate_wavetable_recipe(std::string_view category, std::uint64_t variant) {
  const std::size_t set = recipe_set_of(category);
  // Clamps to the last variant, so 12 uses row 9. The minimum is taken in 64 bits before the cast;
  // casting first could turn a huge variant into a small index where size_t is narrower.
  const std::size_t v = static_cast<std::size_t>(std::min<std::uint64_t>(variant, kFamilyVariantCount - 1));
  Recipe r = recipe_of(wavetable_rows::rows()[set][v]);
  if (set == kArpSet) {
    const ArpPattern& arp = kArpPatterns[v];
    r.arp_on = true;
    r.arp_mode = arp.mode;
    r.arp_division = arp.division;
    r.arp_octaves = arp.octaves;
  }
  return r;
}

std::uint64_t count_sounding_slots(const Recipe& recipe) {
  return static_cast<std::uint64_t>(std::count_if(recipe.oscs.begin(), recipe.oscs.end(), [](const RecipeOsc& o) {
    // The limit is strict: a slot at level 0.05f is not counted, one at 0.06f is.
    return o.kind != kSlotEmpty && o.level > 0.05f;
  }));
}

// Entry 10 × category + variant, so entry 83 is "Arp Pluck Runner 04". family.names is
// dereferenced and both functions are called unchecked, so none may be null.
std::vector<CatalogueEntry> build_generated_family(const GeneratedFamily& family) {
  std::vector<CatalogueEntry> out;
  out.reserve(kFamilyEntryCount);
  for (const std::string_view category : kCategories) {
    for (std::uint64_t v = 0; v < kFamilyVariantCount; ++v) {
      CatalogueEntry e;
      e.recipe = family.recipe(category, v);
      e.osc_count = count_sounding_slots(e.recipe);
      e.name = generated_entry_name(*family.names, category, v);
      // The suffix goes only into the stored category; names, recipes and descriptions are looked
      // up by the plain one.
      e.category = std::string(category) + std::string(family.category_suffix);
      // The mood of the plain category: the suffixed text would always read "Warm".
      e.mood = std::string(default_mood_for_category(category));
      e.description = family.describe(category);
      out.push_back(std::move(e));
    }
  }
  // Catches a change to the category or variant count that leaves kFamilyEntryCount behind, and
  // stops the program rather than return a family of the wrong size.
  if (out.size() != kFamilyEntryCount) {
    std::fputs("moravox: a generated factory family does not hold 100 entries\n", stderr);
    std::abort();
  }
  return out;
}

std::string wavetable_family_description(std::string_view category) {
  std::string text = "Every oscillator is an ESQ-1, SQ-80 or Waldorf WAVE wavetable \u2014 the ";
  text += category;
  text += " family heard on the ROM's own waves.";
  return text;
}

std::vector<CatalogueEntry> build_wavetable_family() {
  return build_generated_family(
      GeneratedFamily{&kWavetableNames, &generate_wavetable_recipe, "/Wavetables", &wavetable_family_description});
}

}  // namespace moravox
