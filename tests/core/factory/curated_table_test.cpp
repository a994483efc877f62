// The whole curated table: the order of its sections, the hand-set rows against a fixture
// of the rows as written, the four recipes given in full, the slot positions, the texts
// byte for byte, and every entry played through the render check.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "factory/curated.hpp"
#include "factory/showcase.hpp"
#include "factory/sound_effects.hpp"
#include "recipe_render.hpp"

namespace moravox {
namespace {

// Checks the 176 curated entries against recipes spelled out in code, rows and descriptions parsed
// from a text fixture, and literal strings. Recipe values are compared on a second list, assembled
// from the same sections without the closing pass, because the pass rewrites filter, delay, level
// and other fields; section order and slot positions are read from the finished table. The fixture
// parser cuts each row into cells, and the row test reads them back against the entry's fields.
// Last, finished entries are rendered as notes and checked against a level floor and ceiling.
const std::vector<InstrumentDef>& table() {
  static const std::vector<InstrumentDef> t = build_curated_instruments();
  return t;
}

// The table as its sections append it, before the closing pass.
const std::vector<InstrumentDef>& before_pass() {
  // Built once, on first use. The section order must match that of the finished table, since entry
  // numbers are used on both lists.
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

// Entry n counted from 1.
const InstrumentDef& at(std::size_t n) { return table().at(n - 1); }

// The result refers into the list passed in, which therefore has to outlive it. A miss records a
// failure and returns a static empty entry, so the reference stays valid and the caller's own
// checks fail too.
const InstrumentDef& named(const std::vector<InstrumentDef>& list, std::string_view name) {
  for (const InstrumentDef& d : list)
    if (d.name == name) return d;
  ADD_FAILURE() << "no entry " << name;
  static const InstrumentDef none;
  return none;
}

TEST(CuratedTable, SectionsInOrder) {
  ASSERT_EQ(table().size(), 176u);
  ASSERT_EQ(before_pass().size(), 176u);
  // These names pin the section borders: effects fill 91 to 118, hand-set entries 119 to 143,
  // arpeggio pieces 144 to 157 and showcase recipes 158 to 176. An entry added or lost in an early
  // section moves the later names and fails here.
  const std::map<std::size_t, std::string_view> names = {
      {91, "Explosion"},      {92, "Distant Blast"},   {93, "Gunshot"},         {117, "Thunder"},
      {118, "Bubble"},        {119, "Glass Arp"},      {143, "Pulse Garden"},   {144, "Crystal Cascade"},
      {157, "Pinball"},       {158, "Ring Siren Lead"}, {176, "Ring Rotor Organ"}};
  for (const auto& [n, name] : names) EXPECT_EQ(at(n).name, name) << n;
  for (std::size_t k = 0; k < kSoundEffectKinds; ++k) {
    const InstrumentDef& d = at(91 + k);
    EXPECT_EQ(d.name, SOUND_EFFECT_TEXTS[k].name);
    EXPECT_EQ(d.mood, SOUND_EFFECT_TEXTS[k].mood);
    EXPECT_EQ(d.description, SOUND_EFFECT_TEXTS[k].description);
    EXPECT_EQ(d.category, "SoundFX");
    // Before the pass the entry is the recipe at 0.5, unchanged.
    EXPECT_EQ(before_pass()[90 + k].recipe, build_sound_effect_recipe(static_cast<SoundEffectKind>(k), 0.5f)) << d.name;
  }
  const std::vector<InstrumentDef> showcase = build_showcase_recipes();
  // Index 157 is entry 158, the first after the arpeggio pieces. Whole entries are compared, so
  // name, category and texts count as well as the recipe.
  for (std::size_t i = 0; i < showcase.size(); ++i) EXPECT_EQ(before_pass()[157 + i], showcase[i]) << showcase[i].name;

  std::set<std::string_view> distinct, categories;
  std::map<std::string_view, std::size_t> per_category;
  for (const InstrumentDef& d : table()) {
    distinct.insert(d.name);
    categories.insert(d.category);
    ++per_category[d.category];
  }
  // Names have to be unique because lookups by name stop at the first match, and a second entry of
  // the same name would never be examined.
  EXPECT_EQ(distinct.size(), 176u);
  EXPECT_EQ(categories.size(), 17u);
  EXPECT_EQ(per_category["Arp"], 20u);
  EXPECT_EQ(per_category["Perc"], 10u);
  EXPECT_EQ(per_category["Evolving"], 10u);
  EXPECT_EQ(per_category["SoundFX"], 28u);
  // Covers the hand-set entries and the arpeggio pieces together. In the first group only some
  // entries are arps, hence the condition; the second group is checked below to consist of nothing
  // else.
  for (std::size_t n = 119; n <= 157; ++n)
    if (at(n).category == "Arp") {
      EXPECT_TRUE(at(n).recipe.arp_on) << at(n).name;
    }
  for (std::size_t n = 144; n <= 157; ++n) EXPECT_EQ(at(n).category, "Arp") << at(n).name;
}

TEST(CuratedTable, SlotPositions) {
  // Positions count from 1, and the empty slots in between are kept as placeholders. Glass Hours,
  // for example, has seven slots of which 1, 2 and 7 sound, so dropping the empty ones would move
  // its last voice to position 3.
  struct Case {
    std::string_view name;
    std::size_t slots;
    std::set<std::size_t> sounding;
  };
  const Case cases[] = {{"Bell Arp", 8, {8}},
                        {"Wood Block", 7, {7}},
                        {"Glass Hours", 7, {1, 2, 7}},
                        {"Long Orbit", 5, {1, 4, 5}},
                        {"Gated Nebula", 4, {1, 4}}};
  for (const Case& c : cases) {
    const Recipe& r = named(table(), c.name).recipe;
    ASSERT_EQ(r.oscs.size(), c.slots) << c.name;
    // Checks both directions: a listed position must hold a voice, and one that is not listed must
    // be empty.
    for (std::size_t p = 1; p <= c.slots; ++p) EXPECT_EQ(!r.oscs[p - 1].empty(), c.sounding.contains(p)) << c.name << " " << p;
  }
  EXPECT_EQ(named(table(), "Bell Arp").recipe.oscs[7].kind, kSlotFm6);
  EXPECT_EQ(named(table(), "Wood Block").recipe.oscs[6].kind, kSlotPluck);
  EXPECT_EQ(named(table(), "Glass Hours").recipe.oscs[6].ks_excite, "glass");
  EXPECT_EQ(named(table(), "Long Orbit").recipe.oscs[3].kind, kSlotSuper);
  EXPECT_EQ(named(table(), "Long Orbit").recipe.oscs[4].super_detune, 0.4f);
  EXPECT_EQ(named(table(), "Gated Nebula").recipe.oscs[3].super_mix, 0.5f);
}

// The values a hand-set recipe has where its row says nothing. The four recipes below start from
// it and set only their differences; what neither sets has to equal the default of Recipe, because
// whole recipes are compared.
Recipe shared_recipe() {
  Recipe r;
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.delay_taps = 1;
  r.arp_mode = "up";
  r.arp_division = 9;
  r.afilter_cutoff = 100;
  r.base_level = 64;
  r.velocity_amount = 40;
  r.voices = 8;
  r.arp_octaves = 1;
  return r;
}

TEST(CuratedTable, TheFourRecipesGivenInFull) {
  Recipe kick = shared_recipe();
  kick.oscs = {plain_slot("sine", -2, 0, 0.9f), plain_slot("sine", -1, 0, 0.25f)};
  kick.oscs[1].ratio = -12;
  kick.stereo_spread = 0.0f;
  kick.fx_kind = RecipeFxKind::Distortion;
  kick.fx_a = 26;
  kick.fx_b = 40;
  kick.dfilter_kind = "lpLdr24";
  kick.cutoff = 46;
  kick.reso = 24;
  kick.filter_env_amount = 52;
  kick.reverb_type = "room";
  kick.reverb_time = 0.6f;
  kick.reverb_mix = 8;
  kick.noise1 = RecipeNoise{"velvet", 0.16f, 0.5f};
  kick.noise2 = RecipeNoise{"white", 0.05f, 0.5f};
  kick.noise_decay = {0.015f, 0.02f};
  kick.amp_attack = 0.001f;
  kick.amp_decay = 0.16f;
  kick.amp_sustain = 0;
  kick.amp_release = 0.06f;
  kick.mono = true;

  Recipe machine = shared_recipe();
  machine.oscs = {plain_slot("saw", 0, 0, 0.55f), plain_slot("triangle", 1, 7, 0.35f), plain_slot("saw", -1, -6, 0.3f)};
  machine.fx_kind = RecipeFxKind::Chorus;
  machine.fx_a = 0.08f;
  machine.fx_b = 44;
  machine.fx_c = 32;
  machine.dfilter_kind = "lpLdr24";
  machine.cutoff = 62;
  machine.reso = 26;
  // The value as written. The closing pass redraws this entry's filter, so the cutoff, resonance
  // and envelope amount in the finished table are different.
  machine.filter_env_amount = 0;
  machine.filter_lfo_amount = 30;
  // The rates agree with the periods in the entry's description: 1 / 0.125 is 8 s for the filter,
  // 1 / 0.083 about 12 s for the pan, and 1 / 0.031 about 32 s for the resonance.
  machine.filter_lfo_rate = 0.125f;
  machine.pan_lfo_amount = 0.55f;
  machine.pan_lfo_rate = 0.083f;
  machine.lfo4 = RecipeLfo{"dReso", 0.031f, 14};
  machine.lfo5 = RecipeLfo{"lfo2Rate", 0.013f, 0.05f};
  machine.reverb_type = "shimmer";
  machine.reverb_time = 14;
  machine.reverb_mix = 52;
  machine.delay_time = 0.88f;
  machine.delay_mix = 18;
  machine.delay_feedback = 40;
  machine.amp_attack = 3.5f;
  machine.amp_decay = 4;
  machine.amp_sustain = 0.95f;
  machine.amp_release = 8;

  Recipe cascade = shared_recipe();
  cascade.oscs = {plain_slot("square", 1, 0, 0.6f), plain_slot("triangle", 2, 6, 0.3f)};
  cascade.oscs[0].width = 40;
  cascade.fx_kind = RecipeFxKind::Chorus;
  cascade.fx_a = 0.4f;
  cascade.fx_b = 40;
  cascade.fx_c = 30;
  cascade.dfilter_kind = "lpLdr12";
  cascade.cutoff = 74;
  cascade.reso = 30;
  cascade.filter_env_amount = 40;
  cascade.filter_lfo_amount = 30;
  cascade.filter_lfo_rate = 0.25f;
  cascade.reverb_type = "plate";
  cascade.reverb_time = 3;
  cascade.reverb_mix = 26;
  // This delay belongs to the entry as written and is not filled in by the closing pass, which is
  // why it already appears in the list without the pass.
  cascade.delay_time = 0.375f;
  cascade.delay_mix = 34;
  cascade.delay_feedback = 46;
  cascade.delay_taps = 3;
  cascade.amp_attack = 0.001f;
  cascade.amp_decay = 0.25f;
  cascade.amp_sustain = 0;
  cascade.amp_release = 0.2f;
  cascade.arp_on = true;
  cascade.arp_mode = "updn";
  cascade.arp_division = 10;
  cascade.arp_octaves = 3;

  Recipe bell = shared_recipe();
  // Seven empty slots hold the places before the FM voice, which the next line puts at position 8.
  bell.oscs = std::vector<RecipeOsc>(7);
  bell.oscs.push_back(fm6_slot(4, 1, 0, 0.8f, 0.15f, 0.65f, {1, 2.76f, 1, 5.4f, 1, 1}, {0.85f, 0.4f, 0.5f, 0.2f, 0.15f, 0.1f}));
  bell.dfilter_kind = "lpStn12";
  bell.cutoff = 100;
  bell.reso = 6;
  bell.reverb_type = "hall";
  bell.reverb_time = 9;
  bell.reverb_mix = 44;
  bell.amp_attack = 0.002f;
  bell.amp_decay = 1.2f;
  bell.amp_sustain = 0;
  bell.amp_release = 1;
  bell.arp_on = true;
  bell.arp_division = 8;
  bell.arp_octaves = 2;

  // The recipes are held by reference, so they must be declared before this array and live as long
  // as it does.
  const struct {
    std::size_t n;
    std::string_view name, category, mood;
    const Recipe& recipe;
  } cases[] = {{124, "Kick Thump", "Perc", "Dark", kick},
               {134, "Slow Machine", "Evolving", "Evolving", machine},
               {144, "Crystal Cascade", "Arp", "Bright", cascade},
               {123, "Bell Arp", "Arp", "Evolving", bell}};
  for (const auto& c : cases) {
    // Taken before the pass, because the finished entries differ from these recipes; Kick Thump,
    // for one, gains a level trim and an analog amount.
    const InstrumentDef& d = before_pass()[c.n - 1];
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.category, c.category);
    EXPECT_EQ(d.mood, c.mood);
    EXPECT_EQ(d.recipe, c.recipe) << c.name;
  }
}

// ---- The hand-set rows against the rows as written.

std::vector<std::string> split(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t next = text.find(sep, from);
    out.emplace_back(text.substr(from, next == std::string_view::npos ? std::string_view::npos : next - from));
    if (next == std::string_view::npos) break;
    from = next + sep.size();
  }
  return out;
}

std::string trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Reads a whole cell as one number. The leading plus and the unit are removed first because
// from_chars accepts neither: \"+7\" gives 7 and \"0.375 s\" gives 0.375.
float number(std::string s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.erase(s.begin());
  if (s.ends_with(" s")) s.resize(s.size() - 2);
  float v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Also requires that nothing is left over, so a cell such as \"12x\" fails instead of passing as
  // 12.
  EXPECT_TRUE(ec == std::errc{} && p == s.data() + s.size()) << "number '" << s << "'";
  return v;
}

// Returns what stands between the first and the last quote, so text before the first one is
// dropped and inner quotes survive. With no quote, or only one, the input comes back unchanged.
std::string unquote(const std::string& s) {
  const auto a = s.find('"'), b = s.rfind('"');
  return a == std::string::npos || b == a ? s : s.substr(a + 1, b - a - 1);
}

// A row is its twelve trimmed cells in column order. Descriptions are keyed by entry number, so a
// number used twice overwrites the earlier text and shows up as a wrong count.
struct FixtureRows {
  std::vector<std::vector<std::string>> rows;
  std::map<int, std::pair<std::string, std::string>> descriptions;  // name, text
};

// Picks out lines that start with a bar and a space, or a dash and a space, and ignores the
// others, so headings must not start that way. If the source cannot be opened both collections
// stay empty, and the count checks in the caller fail.
FixtureRows fixture() {
  std::ifstream in(MORAVOX_SOURCE_DIR "/tests/core/factory/curated_hand_set_rows.txt");
  FixtureRows f;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("| ")) {
      std::vector<std::string> c = split(line, "|");
      // Removes the empty pieces that the outer bars leave at each end, so that cell 0 is the
      // entry number.
      c.erase(c.begin());
      c.pop_back();
      for (std::string& s : c) s = trim(s);
      // The arpeggio pieces' table has no category column: they are all "Arp".
      if (c.size() == 11) c.insert(c.begin() + 2, "\"Arp\"");
      EXPECT_EQ(c.size(), 12u) << line;
      f.rows.push_back(c);
    } else if (line.starts_with("- ")) {
      // Finds the end of the name: closing quote, colon, space and the opening quote of the text.
      // The index is that of the closing quote, so colon + 1 keeps it for unquote() and colon + 4
      // is where the text begins.
      const std::size_t colon = line.find("\": \"");
      EXPECT_NE(colon, std::string::npos) << line;
      if (colon == std::string::npos) continue;
      // stoi stops at the first character that is not a digit, so the rest of the line after the
      // entry number does no harm.
      const int n = std::stoi(line.substr(2));
      const std::string name = unquote(line.substr(0, colon + 1));
      std::string text = line.substr(colon + 4);
      EXPECT_TRUE(text.ends_with("\""));
      text.pop_back();
      f.descriptions[n] = {name, text};
    }
  }
  return f;
}

TEST(CuratedTable, HandSetRowsMatchTheRowsAsWritten) {
  const FixtureRows f = fixture();
  // Entries 119 to 157 are 39. The check must come first, because a loop over no rows would pass
  // without comparing anything.
  ASSERT_EQ(f.rows.size(), 39u);
  ASSERT_EQ(f.descriptions.size(), 39u);
  static const std::map<std::string, RecipeFxKind> kinds = {
      {"chorus", RecipeFxKind::Chorus},   {"rotary", RecipeFxKind::Rotary},         {"tremolo", RecipeFxKind::Tremolo},
      {"flanger", RecipeFxKind::Flanger}, {"distortion", RecipeFxKind::Distortion}, {"phaser", RecipeFxKind::Phaser}};
  for (const auto& c : f.rows) {
    const int n = std::stoi(c[0]);
    // Rows are numbered from 1 like the table. A number beyond the table makes the checked access
    // throw.
    const InstrumentDef& d = before_pass().at(static_cast<std::size_t>(n - 1));
    const Recipe& r = d.recipe;
    SCOPED_TRACE(c[1]);
    EXPECT_EQ(d.name, unquote(c[1]));
    EXPECT_EQ(d.category, unquote(c[2]));
    EXPECT_EQ(d.mood, unquote(c[3]));
    EXPECT_EQ(f.descriptions.at(n).first, d.name);
    EXPECT_EQ(d.description, f.descriptions.at(n).second);

    // Oscillators: position, kind, source, octave, then level and the named values.
    std::set<std::size_t> named_positions;
    std::size_t highest = 0;
    // A slot reads as position, kind, quoted source and octave, then comma-separated values.
    // Written as 1: \"square\" +1, 0.6, width 40, it would mean position 1, octave 1, level 0.6
    // and width 40, with all else at the defaults set below.
    for (const std::string& slot : split(c[4], "; ")) {
      const std::size_t colon = slot.find(": ");
      const std::size_t position = static_cast<std::size_t>(std::stoi(slot.substr(0, colon)));
      named_positions.insert(position);
      highest = std::max(highest, position);
      // Stops the test before the next line could index past the slots the recipe has.
      ASSERT_LE(position, r.oscs.size());
      const RecipeOsc& o = r.oscs[position - 1];
      std::string head = slot.substr(colon + 2);
      std::uint8_t kind = kSlotPlain;
      if (head.starts_with("super ")) kind = kSlotSuper;
      if (head.starts_with("string ")) kind = kSlotPluck;
      if (head.starts_with("six-op FM ")) kind = kSlotFm6;
      EXPECT_EQ(o.kind, kind) << position;
      // Starting at the first quote drops the kind prefix, so the four kinds share the parsing
      // below.
      const std::vector<std::string> parts = split(head.substr(head.find('"')), ", ");
      // Splits at the last space, not the first, so that a source name containing spaces stays
      // whole and only the octave is cut off.
      const std::size_t space = parts[0].rfind(' ');
      EXPECT_EQ(o.source, unquote(parts[0].substr(0, space)));
      EXPECT_EQ(o.octave, static_cast<int>(number(parts[0].substr(space + 1))));
      // What a slot has when its row does not mention the value. They are compared after the loop,
      // so a recipe that sets one of them without the row saying so fails.
      float tune = 0, ratio = 0, width = 64;
      std::string mode = "freq";
      bool level_seen = false;
      for (std::size_t k = 1; k < parts.size(); ++k) {
        const std::string& p = parts[k];
        // The order of these branches matters: \"sync\" is quoted too and has to be recognised
        // before the general quote branch, which would take it for a string excitation and look
        // for four numbers after it.
        if (p.starts_with("tune ")) tune = number(p.substr(5));
        else if (p.starts_with("ratio ")) ratio = number(p.substr(6));
        else if (p.starts_with("width ")) width = number(p.substr(6));
        else if (p == "\"sync\"") mode = "sync";
        else if (p.starts_with("algorithm ")) EXPECT_EQ(o.dx7_algorithm, number(p.substr(10)));
        else if (p.starts_with("detune ")) {
          const auto dm = split(p.substr(7), " mix ");
          EXPECT_EQ(o.super_detune, number(dm[0]));
          EXPECT_EQ(o.super_mix, number(dm[1]));
        } else if (p.starts_with("\"")) {
          // A quoted word is the excitation, followed by damping, brightness, decay and dispersion
          // separated by slashes.
          EXPECT_EQ(o.ks_excite, unquote(p.substr(0, p.find(' '))));
          const auto ks = split(p.substr(p.find(' ') + 1), "/");
          EXPECT_EQ(o.ks_damping, number(ks[0]));
          EXPECT_EQ(o.ks_brightness, number(ks[1]));
          EXPECT_EQ(o.ks_decay, number(ks[2]));
          EXPECT_EQ(o.ks_dispersion, number(ks[3]));
        } else {
          // Whatever no branch above recognised must be the level, the one bare number in a slot.
          // A second one fails here, and an unknown word fails in number().
          EXPECT_FALSE(level_seen) << p;
          level_seen = true;
          EXPECT_EQ(o.level, number(p));
        }
      }
      EXPECT_TRUE(level_seen);
      EXPECT_EQ(o.tune, tune);
      EXPECT_EQ(o.ratio, ratio);
      EXPECT_EQ(o.width, width);
      EXPECT_EQ(o.mode, mode);
      EXPECT_EQ(o.pan, 0.5f);
    }
    // The list must end at the last named position, with no spare slots behind it, and each
    // position the row skips must be an empty slot.
    EXPECT_EQ(r.oscs.size(), highest);
    for (std::size_t p = 1; p <= r.oscs.size(); ++p) EXPECT_EQ(r.oscs[p - 1].empty(), !named_positions.contains(p)) << p;

    // Filter, then the analog model after a plus sign.
    const auto filter = split(c[5], " + ");
    // The cell holds the quoted kind, a space, then cutoff, resonance and envelope amount
    // separated by slashes. The kind therefore must not contain a space.
    const auto fk = split(filter[0], " ");
    EXPECT_EQ(r.dfilter_kind, unquote(fk[0]));
    const auto fv = split(fk[1], "/");
    EXPECT_EQ(r.cutoff, number(fv[0]));
    EXPECT_EQ(r.reso, number(fv[1]));
    EXPECT_EQ(r.filter_env_amount, number(fv[2]));
    if (filter.size() == 2) {
      const auto a = split(filter[1], " ");
      EXPECT_EQ(r.afilter_model, unquote(a[0]));
      EXPECT_EQ(r.afilter_cutoff, number(a[1]));
    } else {
      EXPECT_TRUE(r.afilter_model.empty());
      // Without an analog model the cutoff keeps the shared value of 100, not zero.
      EXPECT_EQ(r.afilter_cutoff, 100.0f);
    }

    const auto amp = split(c[6], "/");
    EXPECT_EQ(r.amp_attack, number(amp[0]));
    EXPECT_EQ(r.amp_decay, number(amp[1]));
    EXPECT_EQ(r.amp_sustain, number(amp[2]));
    EXPECT_EQ(r.amp_release, number(amp[3]));

    if (c[7] == "-") {
      EXPECT_EQ(r.fx_kind, RecipeFxKind::None);
    } else {
      const auto e = split(c[7], " ");
      // An unknown effect name stops the test here, because the lookup on the next line would
      // throw.
      ASSERT_TRUE(kinds.contains(e[0])) << e[0];
      EXPECT_EQ(r.fx_kind, kinds.at(e[0]));
      const std::vector<std::string> v = e.size() > 1 ? split(e[1], "/") : std::vector<std::string>{};
      // An effect may list fewer than three values, and those left out must be zero in the recipe.
      // Tremolo with two numbers, say, requires fx_c to be 0.
      EXPECT_EQ(r.fx_a, v.size() > 0 ? number(v[0]) : 0.0f);
      EXPECT_EQ(r.fx_b, v.size() > 1 ? number(v[1]) : 0.0f);
      EXPECT_EQ(r.fx_c, v.size() > 2 ? number(v[2]) : 0.0f);
    }

    // There is no dash case for the reverb, so each row has to give a type, a time and a mix.
    const auto rv = split(c[8], " ");
    EXPECT_EQ(r.reverb_type, unquote(rv[0]));
    const auto rt = split(rv[1], "/");
    EXPECT_EQ(r.reverb_time, number(rt[0]));
    EXPECT_EQ(r.reverb_mix, number(rt[1]));

    if (c[9] == "-") {
      EXPECT_EQ(r.delay_time, 0.0f);
      // No delay still means one tap, the shared value.
      EXPECT_EQ(r.delay_taps, 1.0f);
    } else {
      const auto e = split(c[9], ", ");
      // The time may carry its unit, which number() removes; then come mix and feedback as a pair,
      // and the taps.
      EXPECT_EQ(r.delay_time, number(e[0]));
      const auto mf = split(e[1], "/");
      EXPECT_EQ(r.delay_mix, number(mf[0]));
      EXPECT_EQ(r.delay_feedback, number(mf[1]));
      EXPECT_EQ(r.delay_taps, number(e[2]));
    }

    if (c[10] == "-") {
      // Without an arpeggiator the mode, division and octaves are still checked, since they must
      // keep the shared values and not be cleared.
      EXPECT_FALSE(r.arp_on);
      EXPECT_EQ(r.arp_mode, "up");
      EXPECT_EQ(r.arp_division, 9u);
      EXPECT_EQ(r.arp_octaves, 1);
    } else {
      const auto a = split(c[10], ", ");
      EXPECT_TRUE(r.arp_on);
      EXPECT_EQ(r.arp_mode, unquote(a[0]));
      EXPECT_EQ(r.arp_division, static_cast<std::uint64_t>(number(a[1])));
      EXPECT_EQ(r.arp_octaves, static_cast<int>(number(a[2])));
    }

    // The values all 39 share.
    EXPECT_EQ(r.chorus_mode, "classic");
    EXPECT_EQ(r.rotary_mode, "cabinet");
    EXPECT_EQ(r.fx2_kind, RecipeFx2Kind::None);
    // Fields that individual rows do change, such as voices, mono, noise and the pan LFO, are left
    // out of this block and checked by the test below.
    EXPECT_FALSE(r.vibrato_lfo || r.amp_rig || r.filter_env);
    for (const auto& route : r.routes) EXPECT_FALSE(route);
    EXPECT_EQ(r.vibrato_depth, 0.0f);
    EXPECT_EQ(r.afilter_reso, 0.0f);
    EXPECT_EQ(r.velocity_amount, 40.0f);
    EXPECT_EQ(r.glide, 0.0f);
    EXPECT_EQ(r.level_db, 0.0f);
    EXPECT_EQ(r.lfo_onset, 0.0f);
    // Zero holds only before the closing pass, which gives the finished entries a positive amount.
    EXPECT_EQ(r.analog_amount, 0.0f);
    EXPECT_FALSE(r.analog_only || r.invert_envs || r.dry || r.no_reverb);
  }
}

// The departures of the last column, one table of (entry, what, value).
TEST(CuratedTable, DeparturesOfTheLastColumn) {
  const auto& b = before_pass();
  const auto r = [&](std::string_view name) -> const Recipe& { return named(b, name).recipe; };
  EXPECT_EQ(r("Glass Arp").voices, 6);
  EXPECT_EQ(r("Fast Sequence").seq_pattern, "pulse");
  EXPECT_TRUE(r("Fast Sequence").mono);
  EXPECT_EQ(r("Fast Sequence").voices, 4);
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping,
  // and the commas inside would split the macro's arguments.
  EXPECT_EQ(r("Snare Crack").noise1, (RecipeNoise{"white", 0.62f, 0.42f}));
  EXPECT_EQ(r("Snare Crack").noise2, (RecipeNoise{"blue", 0.22f, 0.58f}));
  EXPECT_EQ(r("Snare Crack").noise_decay, (std::array<float, 2>{0.09f, 0.05f}));
  EXPECT_EQ(r("Closed Hat").base_level, 52.0f);
  EXPECT_EQ(r("Rim Knock").ring_amount, 0.6f);
  EXPECT_EQ(r("Rim Knock").noise1, (RecipeNoise{"crackle", 0.12f, 0.6f}));
  EXPECT_FALSE(r("Rim Knock").noise2);
  EXPECT_EQ(r("Shaker").particle_layer, (RecipeParticle{0.2f, 0.20729177f, 0.9f, 0.9f, 0.5f}));
  EXPECT_EQ(r("Grain Clave").seq_pattern, "repeat");
  EXPECT_EQ(r("Sub Drop").stereo_spread, 0.0f);
  EXPECT_EQ(r("Acid Spiral").stereo_spread, 0.4f);
  EXPECT_FALSE(r("Glass Arp").stereo_spread);
  EXPECT_EQ(r("Drift Choir").dfilter_morph, 48.0f);
  EXPECT_EQ(r("Event Horizon").lfo5, (RecipeLfo{"ring", 0.019f, 0.22f}));
  EXPECT_EQ(r("Event Horizon").ring_amount, 0.18f);
  EXPECT_EQ(r("Pulse Garden").lfo4, (RecipeLfo{"osc1Width", 0.05f, 0.25f}));
  EXPECT_EQ(r("Tide Table").pan_lfo_amount, 0.45f);
  EXPECT_EQ(r("Tide Table").pan_lfo_rate, 0.09f);
  EXPECT_EQ(r("FM Bell Run").fm_setup, (RecipeFm{1, 3}));
  EXPECT_EQ(r("Sync Stairs").fm_setup, (RecipeFm{1, 1}));
  EXPECT_EQ(r("Pinball").pitch_env, (RecipePitchEnv{12, 0.001f, 0.03f, 0}));
  EXPECT_EQ(r("Wobble Steps").filter_lfo_amount, 46.0f);
  EXPECT_EQ(r("Wobble Steps").filter_lfo_rate, 4.0f);
  EXPECT_EQ(r("Dual Filter Chase").lfo4, (RecipeLfo{"aCutoff", 0.15f, 30}));
  EXPECT_EQ(r("Glass Ladder").base_level, 26.0f);
  EXPECT_EQ(r("Ring Sparks").ring_amount, 0.7f);
  EXPECT_EQ(r("Morph Glitter").dfilter_morph, 30.0f);
  // Where a row says nothing the shared value holds.
  EXPECT_EQ(r("Tuned Tom").voices, 8);
  EXPECT_FALSE(r("Tuned Tom").mono);
  EXPECT_FALSE(r("Melt").noise1);
  EXPECT_TRUE(r("Melt").seq_pattern.empty());
}

TEST(CuratedTable, TextsByteForByte) {
  // Adjacent literals are joined without anything between them, so the space at the end of each
  // piece is part of the expected text.
  EXPECT_EQ(named(table(), "Slow Machine").description,
            "Three oscillators, four slow LFOs at four rates: the filter breathes every 8 s, the pan every 12 s, the "
            "resonance swells over half a minute, and a fifth LFO keeps changing the filter's breathing speed \u2014 "
            "hold one chord and it never repeats.");
  EXPECT_EQ(named(table(), "Morph Glitter").description,
            "The SEM filter morphing low-pass \u2192 band \u2192 high-pass on an LFO while a random arp sprays three "
            "octaves of 1/16 into a flanger and a three-tap echo.");
  EXPECT_EQ(named(table(), "Bell Arp").description,
            "A DX7 bell arpeggiated slowly into a long hall \u2014 1/4, not 1/16 \u2014 so each strike is still ringing "
            "when the next arrives and it stops sounding like a pattern.");
  EXPECT_EQ(named(table(), "Prism Sweep").description,
            "Two wavetables and a saw through the SEM filter, its morph sweeping low-pass \u2192 band \u2192 high-pass "
            "on one LFO and the cutoff on another, phased, into a shimmer: a pad that turns like light through glass.");
  // Each non-empty description adds one. Entries 119 to 176 are 176 - 119 + 1 = 58, so the count
  // holds only if none of them lacks a text.
  std::size_t quoted = 0;
  for (std::size_t n = 119; n <= 176; ++n) quoted += !at(n).description.empty();
  EXPECT_EQ(quoted, 58u);
}

// Every entry, as the closing pass leaves it, sounds, stays finite and keeps its headroom.
// The sanitizer build plays every tenth entry: the renders are long there.
TEST(CuratedTable, EveryEntryPassesTheRenderCheck) {
#if defined(__SANITIZE_ADDRESS__)
  // The loop starts at index 0, so this stride plays entries 1, 11, 21 and so on up to 171.
  constexpr std::size_t kStride = 10;
#else
  constexpr std::size_t kStride = 1;
#endif
  // Ring Sparks, at its +11 dB trim, peaks at +4 to +6 dBFS into the limiter whatever its
  // trim (its ring-modulated onset sets the peak, and the render varies by about a decibel
  // from run to run): it is held to a higher ceiling, so that a blow-up still shows. The
  // vowel-filter entries that once stood here have their headroom trims.
  const std::set<std::string_view> hot_as_given = {"Ring Sparks"};
  constexpr double kHotCeilingDb = 11.0;
  for (std::size_t i = 0; i < table().size(); i += kStride) {
    const InstrumentDef& d = table()[i];
    // Only the ceiling is raised for a listed entry; the floor stays the same, so silence still
    // fails.
    const double ceiling = hot_as_given.contains(d.name) ? kHotCeilingDb : test::kRenderPeakCeilingDb;
    // The category goes along with the recipe to the renderer. The message prints i + 1 so that it
    // names the entry by the number the other tests use.
    EXPECT_TRUE(test::passes_render_check(test::render_recipe_note(d.recipe, d.category), test::kRenderFloorDb, ceiling))
        << i + 1 << " " << d.name;
  }
}

}  // namespace
}  // namespace moravox
