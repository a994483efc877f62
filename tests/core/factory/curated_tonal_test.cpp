// The 90 tonal instruments of the curated table: every fixed word, slot, octave and flag
// against a one-line-per-row fixture; the exceptions; the authored numbers within their
// category's ranges; the effect words; the five recipes given in full; and every entry
// played through the render check.
#include "factory/curated.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recipe_render.hpp"

namespace moravox {
namespace {

constexpr std::size_t kTonal = 90;

// The section as written: the closing pass over the finished table is checked on its own.
const std::vector<InstrumentDef>& table() {
  // The static is filled by the lambda on the first call and reused afterwards, so every test in
  // this binary reads the same finished list and the references handed out by entry() stay valid
  // between calls.
  static const std::vector<InstrumentDef> t = [] {
    std::vector<InstrumentDef> out;
    append_tonal_instruments(out);
    return out;
  }();
  return t;
}

// Linear search by exact name that returns the first match. A missing name records a non-fatal
// failure and yields a default-constructed entry, so the caller can still read its fields; expect
// further mismatches from the same call in that case.
const InstrumentDef& entry(std::string_view name) {
  for (const InstrumentDef& d : table())
    if (d.name == name) return d;
  ADD_FAILURE() << "no entry " << name;
  static const InstrumentDef none;
  return none;
}

// Empty fields are kept: n separators give n + 1 parts, and an empty text gives one empty part.
// The row reader depends on this, because a row with a blank echo or flag column must still count
// ten columns.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (const char c : text) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Strips plain spaces and nothing else; a tab or a carriage return stays in the text and would
// show up as a mismatch.
std::string trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The whole text has to be a number: "0.42" passes, while "0.42 s" records a failure because the
// parse stops before the end. The failure is non-fatal, and whatever was parsed up to then, or 0,
// is returned.
float to_float(const std::string& s) {
  float v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_TRUE(ec == std::errc{} && p == s.data() + s.size()) << s;
  return v;
}

// One slot of the fixture's slot column: "N: " position, "super W", "plucked string (X)",
// "FM (N)" or a wave word, then " (sync)" and a signed octave.
struct FixtureSlot {
  // Positions count from 1, as in the fixture; the recipe's slot vector is indexed with position -
  // 1.
  std::size_t position = 0;
  std::uint8_t kind = kSlotPlain;
  // The default also serves plucked slots: their branch in parse_slots leaves it alone, so the
  // comparison expects "saw" as the source of a plucked slot.
  std::string source = "saw";
  std::string excite;
  int algorithm = -1;
  int octave = 0;
  bool sync = false;
};

// Peels each comma-separated part from the outside in: position prefix, sync mark, octave, and
// finally the kind. The order matters, since the kind branches take the remaining text as it is
// and the plucked branch counts on the closing bracket being its last character.
std::vector<FixtureSlot> parse_slots(const std::string& column) {
  std::vector<FixtureSlot> out;
  std::size_t next = 1;
  for (std::string part : split(column, ',')) {
    part = trim(part);
    FixtureSlot s;
    s.position = next;
    // A part without a prefix takes the position after the previous one. With "saw, 4: super saw,
    // sine" the slots land on 1, 4 and 5, which leaves 2 and 3 as gaps.
    if (const auto colon = part.find(": "); colon != std::string::npos) {
      s.position = static_cast<std::size_t>(std::stoi(part.substr(0, colon)));
      part = part.substr(colon + 2);
    }
    if (const auto sync = part.find(" (sync)"); sync != std::string::npos) {
      s.sync = true;
      part.erase(sync, 7);
    }
    // The sign is what marks an octave. In "super saw" the last space is followed by a letter, so
    // nothing is cut; in "saw -1" the tail becomes octave -1 and "saw" remains. An octave written
    // without a sign would end up in the source name.
    if (const auto space = part.rfind(' '); space != std::string::npos &&
                                            (part[space + 1] == '+' || part[space + 1] == '-')) {
      s.octave = std::stoi(part.substr(space + 1));
      part = part.substr(0, space);
    }
    if (part.starts_with("super ")) {
      s.kind = kSlotSuper;
      s.source = part.substr(6);
    } else if (part.starts_with("plucked string (")) {
      s.kind = kSlotPluck;
      // The prefix is 16 characters long and the closing bracket one more, hence 17: "plucked
      // string (guitar)" has 23 characters, and 23 - 17 = 6 leaves "guitar".
      s.excite = part.substr(16, part.size() - 17);
    } else if (part.starts_with("FM (")) {
      s.kind = kSlotFm6;
      s.source = "sine";
      // The conversion stops at the closing bracket, so the bracket needs no cutting.
      s.algorithm = std::stoi(part.substr(4));
    } else {
      s.source = part;
    }
    out.push_back(s);
    // Counted from the position just used rather than from the number of parts, so numbering
    // carries on after an explicit jump.
    next = s.position + 1;
  }
  return out;
}

// The members stand in column order because fixture() fills them by position; a new or moved
// column has to change in both places. The text columns stay raw here and are interpreted by the
// test that compares them.
struct FixtureRow {
  int number = 0;
  std::string name, category, mood, slots, dfilter, fx, reverb, echo, other;
};

std::vector<FixtureRow> fixture() {
  // A file that fails to open gives an empty list without a message of its own; the row count
  // check in the calling test is what reports it.
  std::ifstream in(MORAVOX_SOURCE_DIR "/tests/core/factory/curated_tonal_rows.txt");
  std::vector<FixtureRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> c = split(line, '|');
    // A blank line counts as a malformed row too, since it splits into one field. Bad rows are
    // reported and skipped, which also shifts the later rows and makes the total fall short of 90.
    if (c.size() != 10) {
      ADD_FAILURE() << "fixture line: " << line;
      continue;
    }
    rows.push_back({std::stoi(c[0]), c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]});
  }
  return rows;
}

// An unknown word records a failure and maps to None, so the comparison can go on. Flanger has no
// word here; a row that uses it needs an entry in this map first.
RecipeFxKind fx_word(const std::string& w) {
  static const std::map<std::string, RecipeFxKind> kinds = {{"none", RecipeFxKind::None},
                                                      {"chorus", RecipeFxKind::Chorus},
                                                      {"rotary", RecipeFxKind::Rotary},
                                                      {"tremolo", RecipeFxKind::Tremolo},
                                                      {"distortion", RecipeFxKind::Distortion},
                                                      {"phaser", RecipeFxKind::Phaser}};
  const auto it = kinds.find(w);
  EXPECT_NE(it, kinds.end()) << w;
  return it == kinds.end() ? RecipeFxKind::None : it->second;
}

TEST(CuratedTonal, EveryFixedValueMatchesTheRowFixture) {
  const std::vector<FixtureRow> rows = fixture();
  ASSERT_EQ(rows.size(), kTonal);
  ASSERT_GE(table().size(), kTonal);
  // Rows and entries are paired by index, not by name, so the order of the table is part of what
  // is checked. Inserting or moving an entry means renumbering the fixture. The two size
  // assertions above keep both index accesses in bounds.
  for (std::size_t i = 0; i < kTonal; ++i) {
    const FixtureRow& f = rows[i];
    const InstrumentDef& d = table()[i];
    const Recipe& r = d.recipe;
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.number, static_cast<int>(i + 1));
    EXPECT_EQ(d.name, f.name);
    EXPECT_EQ(d.category, f.category);
    EXPECT_EQ(d.mood, f.mood);
    EXPECT_EQ(r.dfilter_kind, f.dfilter);
    EXPECT_EQ(r.fx_kind, fx_word(f.fx));
    EXPECT_EQ(r.reverb_type, f.reverb);
    // A blank echo column stands for a delay time of exactly zero.
    EXPECT_EQ(r.delay_time, f.echo.empty() ? 0.0f : to_float(f.echo));

    const std::vector<FixtureSlot> slots = parse_slots(f.slots);
    // The slot list must end at the last slot written, with no empty slots after it. This relies
    // on the row listing its slots in ascending order. It is an assertion because the loop below
    // indexes the list by position.
    ASSERT_EQ(r.oscs.size(), slots.back().position);
    // Collects the positions the row names, so that the loop after this one can require every
    // other position to be empty. A stray slot in a gap fails there.
    std::set<std::size_t> sounding;
    for (const FixtureSlot& s : slots) {
      sounding.insert(s.position);
      const RecipeOsc& o = r.oscs[s.position - 1];
      SCOPED_TRACE(s.position);
      EXPECT_EQ(o.kind, s.kind);
      EXPECT_EQ(o.source, s.source);
      EXPECT_EQ(o.octave, s.octave);
      EXPECT_EQ(o.mode, s.sync ? "sync" : "freq");
      // The fixture carries no levels, so this is just a floor that catches a slot which is
      // present but practically silent.
      EXPECT_GT(o.level, 0.05f);
      if (s.kind == kSlotPluck) {
        EXPECT_EQ(o.ks_excite, s.excite);
      }
      if (s.kind == kSlotFm6) {
        EXPECT_EQ(o.dx7_algorithm, s.algorithm);
      }
    }
    for (std::size_t p = 1; p <= r.oscs.size(); ++p)
      if (!sounding.contains(p)) {
        EXPECT_TRUE(r.oscs[p - 1].empty()) << "position " << p;
      }

    // The flags of the last column.
    const std::string& o = f.other;
    // Eight voices is the unwritten default; the column mentions voices when an entry departs from
    // it. The number is read up to its first non-digit, so "voices 2; mono" gives 2.
    std::uint8_t voices = 8;
    if (const auto at = o.find("voices "); at != std::string::npos) voices = static_cast<std::uint8_t>(std::stoi(o.substr(at + 7)));
    EXPECT_EQ(r.voices, voices);
    // The flags are found by plain substring search and compared both ways: a flag set in the
    // recipe but absent from the row fails just as a missing one does. New flag words must
    // therefore not contain an existing one.
    EXPECT_EQ(r.mono, o.find("mono") != std::string::npos);
    EXPECT_EQ(r.arp_on, o.find("arp_on") != std::string::npos);
    EXPECT_EQ(r.particle_layer.has_value(), o.find("particle_layer") != std::string::npos);
    EXPECT_EQ(r.fm_setup.has_value(), o.find("fm_setup") != std::string::npos);
    // An absent spread and a spread of zero are different states of the optional. The row asks for
    // the value to be present, and the check below pins it to zero.
    EXPECT_EQ(r.stereo_spread.has_value(), o.find("stereo_spread 0") != std::string::npos);
    if (r.stereo_spread) {
      EXPECT_EQ(*r.stereo_spread, 0.0f);
    }
    const auto model = o.find("afilter_model ");
    // The key with its space is 14 characters. For "afilter_model mini; voices 2" the semicolon is
    // at 18, so 18 - 0 - 14 = 4 characters give "mini". Without a semicolon the count becomes huge
    // and substr clamps it to the end of the text.
    EXPECT_EQ(r.afilter_model, model == std::string::npos ? std::string() : o.substr(model + 14, o.find(';', model) - model - 14));

    // The values every tonal entry shares.
    EXPECT_EQ(r.chorus_mode, "classic");
    EXPECT_EQ(r.rotary_mode, "cabinet");
    EXPECT_EQ(r.fx2_kind, RecipeFx2Kind::None);
    EXPECT_EQ(r.fx2_params, (std::array<float, 5>{}));
    EXPECT_FALSE(r.noise1 || r.noise2 || r.lfo4 || r.lfo5 || r.vibrato_lfo || r.amp_rig || r.pitch_env ||
                 r.filter_env);
    EXPECT_EQ(r.noise_decay, (std::array<float, 2>{}));
    EXPECT_TRUE(r.seq_pattern.empty());
    for (const auto& route : r.routes) EXPECT_FALSE(route);
    EXPECT_EQ(r.delay_taps, 1.0f);
    EXPECT_EQ(r.pan_lfo_rate, 0.0f);
    EXPECT_EQ(r.velocity_amount, 40.0f);
    EXPECT_EQ(r.glide, 0.0f);
    EXPECT_EQ(r.analog_amount, 0.0f);
    EXPECT_EQ(r.afilter_reso, 0.0f);
    EXPECT_EQ(r.level_db, 0.0f);
    EXPECT_EQ(r.lfo_onset, 0.0f);
    EXPECT_FALSE(r.analog_only || r.invert_envs || r.dry || r.no_reverb);
    // Effect numbers only as far as the effect uses them.
    const bool uses_c = r.fx_kind == RecipeFxKind::Chorus || r.fx_kind == RecipeFxKind::Rotary || r.fx_kind == RecipeFxKind::Flanger;
    // Checked in both directions: a number the effect uses must be non-zero, and one it does not
    // use must stay zero. Distortion needs a and b but not c; a phaser or no effect needs all
    // three at zero. A recipe that wants a genuine zero for a used number would fail here.
    const bool uses_ab = r.fx_kind != RecipeFxKind::None && r.fx_kind != RecipeFxKind::Phaser;
    EXPECT_EQ(r.fx_a != 0.0f, uses_ab);
    EXPECT_EQ(r.fx_b != 0.0f, uses_ab);
    EXPECT_EQ(r.fx_c != 0.0f, uses_c);
    // No echo: no echo numbers either.
    if (r.delay_time == 0.0f) {
      EXPECT_TRUE(r.delay_mix == 0.0f && r.delay_feedback == 0.0f);
    }
  }
}

// Each expectation names the entries that depart from a common value and gives that value for the
// rest. So it fails both when an exception is lost and when another entry picks one up; a new
// exception has to be written in here.
TEST(CuratedTonal, Exceptions) {
  std::set<std::string_view> with_spread;
  for (std::size_t i = 0; i < kTonal; ++i) {
    const InstrumentDef& d = table()[i];
    const Recipe& r = d.recipe;
    if (r.stereo_spread) with_spread.insert(d.name);
    EXPECT_EQ(r.stereo_spread.has_value(), d.category == "Bass") << d.name;
    const std::map<std::string_view, float> levels = {{"Air Chorus", 36}, {"Iron Room", 28}, {"Squelch 303", 22}};
    EXPECT_EQ(r.base_level, levels.contains(d.name) ? levels.at(d.name) : 64.0f) << d.name;
    EXPECT_EQ(r.dfilter_morph, d.name == "Formant Sweep" ? 64.0f : 0.0f) << d.name;
    EXPECT_EQ(r.ring_amount, d.name == "Ice Hit" ? 0.35f : 0.0f) << d.name;
    EXPECT_EQ(r.filter_lfo_rate, d.name == "Drone Bed" ? 0.05f : 0.0f) << d.name;
    const std::map<std::string_view, float> analog = {{"Velvet Low", 96}, {"Analog Bass", 90}, {"Drone Bed", 70}};
    EXPECT_EQ(r.afilter_cutoff, analog.contains(d.name) ? analog.at(d.name) : 100.0f) << d.name;
    const bool arp = d.name == "Sixteenth Engine" || d.name == "Satellite";
    // The arpeggiator's mode, division and octaves are checked on entries with it switched off as
    // well; those keep "up", 9 and 1.
    EXPECT_EQ(r.arp_on, arp) << d.name;
    EXPECT_EQ(r.arp_mode, d.name == "Satellite" ? "updn" : "up") << d.name;
    EXPECT_EQ(r.arp_division, d.name == "Sixteenth Engine" ? 10u : d.name == "Satellite" ? 7u : 9u) << d.name;
    EXPECT_EQ(r.arp_octaves, d.name == "Satellite" ? 2 : 1) << d.name;
    for (std::size_t k = 0; k < r.oscs.size(); ++k) {
      const RecipeOsc& o = r.oscs[k];
      // Gap slots are skipped, because the usual width and pan are demanded of filled slots.
      if (o.empty()) continue;
      // The usual values come first and the named entries override them. The index k counts from
      // 0, so k == 1 is the second slot.
      float ratio = 0.0f, width = 64.0f, pan = 0.5f;
      if (d.name == "FM Growl" && k == 1) ratio = 7.02f;
      if (d.name == "Sync Scream" && k == 1) ratio = 7.0f;
      if (d.name == "Hollow Bass") width = 32.0f;
      if (d.name == "Cowbell") {
        width = 40.0f;
        // The two pans lie 0.12 either side of the centre at 0.5.
        pan = k == 0 ? 0.38f : 0.62f;
      }
      EXPECT_EQ(o.ratio, ratio) << d.name << " slot " << k + 1;
      EXPECT_EQ(o.width, width) << d.name << " slot " << k + 1;
      EXPECT_EQ(o.pan, pan) << d.name << " slot " << k + 1;
    }
  }
  // Ten is also the number of Bass entries demanded by the range test; the two counts have to
  // change together.
  EXPECT_EQ(with_spread.size(), 10u);
  for (const char* name : {"Sub Floor", "Round Bass", "FM Growl", "Plucked Bass", "Reese", "Hollow Bass", "Sub Pulse",
                           "Analog Bass", "Heartbeat"})
    EXPECT_EQ(entry(name).recipe.voices, 2) << name;
  EXPECT_EQ(entry("Sixteenth Engine").recipe.voices, 6);
  // Comparing the optional with a plain value also covers presence, since an empty optional never
  // equals a value.
  EXPECT_EQ(entry("FM Growl").recipe.fm_setup, (RecipeFm{1, 2.2f}));
  EXPECT_EQ(entry("Sync Scream").recipe.fm_setup, (RecipeFm{1, 1.0f}));
  EXPECT_EQ(entry("Velvet Low").recipe.afilter_model, "mini");
  EXPECT_EQ(entry("Analog Bass").recipe.afilter_model, "arp");
  EXPECT_EQ(entry("Drone Bed").recipe.afilter_model, "mini");
}

TEST(CuratedTonal, AuthoredNumbersLieInTheirCategoryRanges) {
  struct Range {
    float lo, hi;
    // Both bounds are inclusive. The small margin absorbs rounding for small values such as times
    // and sustain levels; near 100 it is below the spacing of floats and has no effect.
    bool holds(float v) const { return v >= lo - 1e-6f && v <= hi + 1e-6f; }
  };
  // The rows below fill this by position, so the order of the members is the meaning of each pair
  // of braces. Swapping two ranges would still compile.
  struct Category {
    std::size_t entries;
    Range attack, decay, sustain, release, cutoff, reso, reverb_time, reverb_mix;
    std::size_t echoes;
  };
  // The entry counts add up to 90, the size of the section. Moving an instrument to another
  // category changes two counts, and the echo counts as well if it has a delay.
  const std::map<std::string_view, Category> ranges = {
      {"Pad", {10, {0.9f, 2.4f}, {1.8f, 3}, {0.8f, 0.95f}, {2.4f, 5}, {38, 112}, {2, 40}, {4.5f, 12}, {28, 50}, 9}},
      {"Strings", {8, {0.001f, 0.8f}, {0.22f, 1.4f}, {0, 0.9f}, {0.12f, 1.8f}, {54, 100}, {4, 20}, {2, 5}, {18, 32}, 7}},
      {"Drone", {6, {0.4f, 4.5f}, {2, 6}, {0.7f, 1}, {4, 9}, {44, 96}, {4, 70}, {8, 14}, {38, 52}, 2}},
      {"Bass", {10, {0.001f, 0.02f}, {0.2f, 0.5f}, {0.2f, 0.9f}, {0.1f, 0.25f}, {34, 72}, {8, 95}, {0.5f, 0.8f}, {0, 4}, 0}},
      {"Lead", {9, {0.001f, 0.12f}, {0.3f, 0.8f}, {0.3f, 0.9f}, {0.2f, 0.5f}, {66, 116}, {2, 62}, {1.8f, 3.4f}, {14, 26}, 6}},
      {"Keys", {9, {0.001f, 0.006f}, {0.25f, 1.8f}, {0, 0.6f}, {0.12f, 1}, {62, 114}, {2, 34}, {1.2f, 3.2f}, {10, 28}, 6}},
      {"Pluck", {7, {0.001f, 0.002f}, {0.3f, 1.8f}, {0, 0}, {0.2f, 1.2f}, {70, 106}, {2, 30}, {1.6f, 5}, {18, 34}, 5}},
      {"Bells", {5, {0.001f, 0.035f}, {0.12f, 4}, {0, 0.2f}, {0.08f, 3.5f}, {88, 110}, {4, 40}, {0.8f, 9}, {8, 46}, 0}},
      {"Organ", {4, {0.003f, 0.05f}, {0.05f, 0.1f}, {1, 1}, {0.05f, 0.3f}, {72, 118}, {2, 12}, {1.6f, 9}, {14, 44}, 0}},
      {"Brass", {5, {0.006f, 0.14f}, {0.22f, 0.7f}, {0.2f, 0.85f}, {0.12f, 0.5f}, {44, 82}, {10, 30}, {1.6f, 4.5f}, {16, 30}, 1}},
      {"Vocal", {5, {0.08f, 1.6f}, {0.6f, 2.4f}, {0.9f, 0.9f}, {0.5f, 3.4f}, {13, 108}, {44, 60}, {2.8f, 8}, {24, 42}, 5}},
      {"Ambient", {5, {0.4f, 4}, {1.5f, 5}, {0.5f, 0.95f}, {2, 9}, {58, 102}, {10, 30}, {8, 17}, {42, 58}, 4}},
      {"Arp", {1, {0.002f, 0.002f}, {0.18f, 0.18f}, {0.2f, 0.2f}, {0.1f, 0.1f}, {66, 66}, {34, 34}, {2.4f, 2.4f}, {20, 20}, 1}},
      {"Cinematic", {6, {0.001f, 4}, {0.35f, 3}, {0, 1}, {0.4f, 6}, {34, 96}, {10, 56}, {5, 12}, {32, 48}, 4}},
  };
  std::map<std::string_view, std::size_t> entries, echoes;
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kTonal; ++i) {
    const InstrumentDef& d = table()[i];
    const Recipe& r = d.recipe;
    names.insert(d.name);
    // Has to stop the test, because the lookup on the next line throws for an unknown category.
    ASSERT_TRUE(ranges.contains(d.category)) << d.category;
    const Category& c = ranges.at(d.category);
    ++entries[d.category];
    if (r.delay_time > 0) ++echoes[d.category];
    EXPECT_TRUE(c.attack.holds(r.amp_attack)) << d.name << " attack " << r.amp_attack;
    EXPECT_TRUE(c.decay.holds(r.amp_decay)) << d.name << " decay " << r.amp_decay;
    EXPECT_TRUE(c.sustain.holds(r.amp_sustain)) << d.name << " sustain " << r.amp_sustain;
    EXPECT_TRUE(c.release.holds(r.amp_release)) << d.name << " release " << r.amp_release;
    EXPECT_TRUE(c.cutoff.holds(r.cutoff)) << d.name << " cutoff " << r.cutoff;
    EXPECT_TRUE(c.reso.holds(r.reso)) << d.name << " reso " << r.reso;
    EXPECT_TRUE(c.reverb_time.holds(r.reverb_time)) << d.name << " reverb time " << r.reverb_time;
    EXPECT_TRUE(c.reverb_mix.holds(r.reverb_mix)) << d.name << " reverb mix " << r.reverb_mix;
    for (const RecipeOsc& o : r.oscs) {
      if (o.empty()) continue;
      EXPECT_TRUE(o.level > 0.0f && o.level <= 1.0f) << d.name;
      EXPECT_TRUE(o.octave >= -2 && o.octave <= 3) << d.name;
    }
  }
  // Duplicate names would shrink the set. They must not occur, since entry() returns the first
  // match and would hide the second one from the tests that look up by name.
  EXPECT_EQ(names.size(), kTonal);
  for (const auto& [category, c] : ranges) {
    // Indexing creates a zero for a category that was never counted, so a category with no echoes,
    // such as Bass, compares 0 with 0, and one that lost all its entries is reported.
    EXPECT_EQ(entries[category], c.entries) << category;
    EXPECT_EQ(echoes[category], c.echoes) << category;
  }
  // The vowel positions the descriptions name.
  const std::map<std::string_view, float> vowels = {{"Aah Choir", 13},  {"Vowel Tide", 13}, {"Choir Veil", 38},
                                                    {"Formant Sweep", 38}, {"Vowel Solo", 64}, {"Ooh Choir", 108}};
  // With the vowel filter the cutoff is held to an exact number rather than a range, because the
  // description speaks of that position; moving one means looking at the text too.
  for (const auto& [name, cutoff] : vowels) {
    EXPECT_EQ(entry(name).recipe.dfilter_kind, "vowel");
    EXPECT_EQ(entry(name).recipe.cutoff, cutoff) << name;
  }
}

TEST(CuratedTonal, EffectWordsAndDescriptions) {
  static constexpr std::string_view kWords[] = {"juno",  "solina", "string",    "ensemble", "organ",
                                                "leslie", "tonewheel", "drawbar", "hammond",  "rotary"};
  // The words each entry is expected to contain, in its name or description together. The
  // comparison is exact, and an entry not listed must contain none, so any edit to a text that
  // adds or drops one of these words needs a matching change here.
  const std::map<std::string_view, std::set<std::string_view>> listed = {
      {"Slow Strings", {"string"}},
      {"Choir Veil", {"string"}},
      {"Ensemble", {"ensemble", "rotary"}},
      {"Wood Pluck", {"string"}},
      {"Drawbar", {"leslie", "drawbar", "rotary"}},
      {"Pizzicato", {"string"}},
      {"Tremolo Strings", {"string"}},
      {"String Machine", {"string", "ensemble"}},
      {"Tanpura", {"string"}},
      {"Plucked Bass", {"string"}},
      {"Karplus Lead", {"string"}},
      {"Drawbar Keys", {"organ", "drawbar"}},
      {"Nylon Pluck", {"string"}},
      {"Steel Pluck", {"string"}},
      {"Music Box", {"string"}},
      {"Chime Wash", {"string"}},
      {"Church Organ", {"organ", "drawbar"}},
      {"Combo Organ", {"organ"}},
      {"Reed Organ", {"organ", "hammond", "rotary"}},
  };
  // Changes ASCII letters and leaves other bytes as they are, so the multi-byte dashes survive.
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  for (std::size_t i = 0; i < kTonal; ++i) {
    const InstrumentDef& d = table()[i];
    const std::string name = lower(d.name), description = lower(d.description);
    std::set<std::string_view> found;
    for (const std::string_view w : kWords)
      if (name.find(w) != std::string::npos || description.find(w) != std::string::npos) found.insert(w);
    const auto it = listed.find(d.name);
    EXPECT_EQ(found, it == listed.end() ? std::set<std::string_view>{} : it->second) << d.name;
    // Characters, not bytes: the long dashes take three bytes each.
    std::size_t characters = 0;
    // In UTF-8 the bytes after the first of a character have the top bits 10, so masking with 0xC0
    // gives 0x80 and they are not counted. The dash is E2 80 94: E2 counts, 80 and 94 do not,
    // which makes one character.
    for (const char c : d.description) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_GE(characters, 74u) << d.name;
    EXPECT_LE(characters, 191u) << d.name;
  }
  EXPECT_EQ(entry("Sixteenth Engine").description,
            "A pulse and a saw through a snappy filter, the arpeggiator at 1/16 with a 55 % gate. The delay is timed to "
            "the step.");
  EXPECT_EQ(entry("Bell Choir").description,
            "DX7 algorithm 5 \u2014 three carrier/modulator pairs \u2014 tuned to a struck bell's own partials, 1 : 2.76 : "
            "5.40, rather than to octaves. Long decay, no sustain, a wide room.");
}

// The starting point for the expected recipes below: the values the tonal entries have in common
// unless an exception says otherwise. It returns a fresh copy, so each recipe can be altered
// without touching the next. A change to a common value must also be made in the checks above.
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

// Each recipe is rebuilt by hand and compared as a whole, so a field left unset here is expected
// to hold Recipe's own default. That covers what the entry must not have, such as the echo that
// Acid Line and Bell Choir go without.
TEST(CuratedTonal, TheFiveRecipesGivenInFull) {
  Recipe slow = shared_recipe();
  slow.oscs = {plain_slot("saw", 0, 0, 0.7f), plain_slot("saw", 0, 9, 0.65f), plain_slot("triangle", 1, -4, 0.35f)};
  slow.fx_kind = RecipeFxKind::Chorus;
  slow.fx_a = 0.28f;
  slow.fx_b = 52;
  slow.fx_c = 38;
  slow.dfilter_kind = "lpFat24";
  slow.reverb_type = "hall";
  slow.reverb_time = 6.5f;
  slow.reverb_mix = 34;
  slow.delay_time = 0.42f;
  slow.delay_mix = 20;
  slow.delay_feedback = 32;
  slow.amp_attack = 1.2f;
  slow.amp_decay = 2.5f;
  slow.amp_sustain = 0.85f;
  slow.amp_release = 3;
  slow.cutoff = 76;
  slow.reso = 16;
  slow.filter_env_amount = 18;

  Recipe acid = shared_recipe();
  acid.oscs = {plain_slot("saw", -1, 0, 0.85f)};
  // Setting zero engages the optional; leaving this line out would mean no spread value at all,
  // which does not compare equal.
  acid.stereo_spread = 0.0f;
  acid.fx_kind = RecipeFxKind::Distortion;
  acid.fx_a = 34;
  acid.fx_b = 55;
  acid.dfilter_kind = "lpLdr24";
  acid.reverb_type = "room";
  acid.reverb_time = 0.8f;
  // The reverb type and time are still compared although the mix is zero, so they have to be kept
  // in step with the table.
  acid.reverb_mix = 0;
  acid.amp_attack = 0.003f;
  acid.amp_decay = 0.28f;
  acid.amp_sustain = 0.55f;
  acid.amp_release = 0.12f;
  acid.cutoff = 40;
  acid.reso = 88;
  acid.filter_env_amount = 46;
  acid.mono = true;

  Recipe wood = shared_recipe();
  // Six empty slots put the plucked one at position 7. Position matters to the comparison: the
  // same slot at position 1 would not be equal.
  wood.oscs = std::vector<RecipeOsc>(6);
  wood.oscs.push_back(pluck_slot("guitar", 0, 0, 0.9f, 0.42f, 0.62f, 0.7f, 0.25f));
  wood.dfilter_kind = "lpStn12";
  wood.reverb_type = "room";
  wood.reverb_time = 2;
  wood.reverb_mix = 20;
  wood.delay_time = 0.42f;
  wood.delay_mix = 18;
  wood.delay_feedback = 22;
  wood.amp_attack = 0.001f;
  wood.amp_decay = 0.6f;
  wood.amp_sustain = 0;
  wood.amp_release = 0.35f;
  wood.cutoff = 92;
  wood.reso = 8;

  Recipe bell = shared_recipe();
  bell.oscs = std::vector<RecipeOsc>(7);
  // The 2.76 and 5.4 among the ratios are quoted in this entry's description, which another test
  // holds to the letter. Retuning them means changing the text as well.
  bell.oscs.push_back(fm6_slot(4, 0, 0, 0.85f, 0.1f, 0.72f, {1, 2.76f, 1, 5.4f, 1, 3.5f},
                               {0.9f, 0.42f, 0.55f, 0.24f, 0.3f, 0.18f}));
  bell.fx_kind = RecipeFxKind::Chorus;
  bell.fx_a = 0.2f;
  bell.fx_b = 22;
  bell.fx_c = 16;
  bell.dfilter_kind = "lpStn12";
  bell.reverb_type = "hall";
  bell.reverb_time = 5;
  bell.reverb_mix = 34;
  bell.amp_attack = 0.002f;
  bell.amp_decay = 2.8f;
  bell.amp_sustain = 0;
  bell.amp_release = 2.2f;
  bell.cutoff = 110;
  bell.reso = 5;

  Recipe water = shared_recipe();
  water.oscs = {plain_slot("triangle", 0, 0, 0.6f), plain_slot("sine", 1, 4, 0.35f)};
  // Assigning the value is what makes the layer present; the row fixture checks the same presence
  // through its particle_layer flag.
  water.particle_layer = RecipeParticle{0.45f, 0.547f, 0.6f, 1, 0.55f};
  water.fx_kind = RecipeFxKind::Chorus;
  water.fx_a = 0.07f;
  water.fx_b = 44;
  water.fx_c = 30;
  water.dfilter_kind = "semLpBpHp";
  water.reverb_type = "shimmer";
  water.reverb_time = 16;
  water.reverb_mix = 55;
  water.amp_attack = 3;
  water.amp_decay = 5;
  water.amp_sustain = 0.95f;
  water.amp_release = 7;
  water.cutoff = 58;
  water.reso = 30;
  // The two LFO amounts are set while their rates stay at the default. The other tests expect a
  // rate of zero here, with Drone Bed the one entry that has its own filter rate.
  water.filter_lfo_amount = 34;
  water.pan_lfo_amount = 0.5f;

  EXPECT_EQ(entry("Slow Strings").recipe, slow);
  EXPECT_EQ(entry("Acid Line").recipe, acid);
  EXPECT_EQ(entry("Wood Pluck").recipe, wood);
  EXPECT_EQ(entry("Bell Choir").recipe, bell);
  EXPECT_EQ(entry("Long Water").recipe, water);
}

// Spells out the gaps independently of the fixture parser, so a mistake in parse_slots cannot hide
// a slot that moved. The vectors are indexed from 0: oscs[2] is position 3.
TEST(CuratedTonal, SlotPositions) {
  const Recipe& glass = entry("Glass Pad").recipe;
  ASSERT_EQ(glass.oscs.size(), 4u);
  EXPECT_TRUE(glass.oscs[2].empty());
  EXPECT_EQ(glass.oscs[3].kind, kSlotSuper);
  const Recipe& tanpura = entry("Tanpura").recipe;
  ASSERT_EQ(tanpura.oscs.size(), 7u);
  // The empty slots are positions 2 to 6; the first and the seventh sound.
  for (std::size_t p = 0; p < 7; ++p) EXPECT_EQ(tanpura.oscs[p].empty(), p != 0 && p != 6) << p + 1;
  for (const char* name : {"Bell Choir", "Bell Keys", "Tubular"}) {
    const Recipe& r = entry(name).recipe;
    ASSERT_EQ(r.oscs.size(), 8u) << name;
    for (std::size_t p = 0; p < 8; ++p) EXPECT_EQ(r.oscs[p].empty(), p != 7) << name << " " << p + 1;
  }
  EXPECT_EQ(table().front().name, "Slow Strings");
  // Index 17 is the eighteenth entry. Together with the first and the last it anchors the order
  // without the fixture file.
  EXPECT_EQ(table()[17].name, "Sixteenth Engine");
  EXPECT_EQ(table()[89].name, "Heartbeat");
}

// Calls the builder twice instead of using table(), whose cached list would be compared with
// itself. It guards against state carried from one build to the next and covers the complete list,
// not just the tonal section.
TEST(CuratedTonal, TwoCallsReturnEqualLists) { EXPECT_EQ(build_curated_instruments(), build_curated_instruments()); }

// Every entry sounds, stays finite and stays within the headroom. The sanitizer build plays
// every tenth entry: the renders are long there.
TEST(CuratedTonal, EveryEntryPassesTheRenderCheck) {
#if defined(__SANITIZE_ADDRESS__)
  // Starting from 0 this plays indices 0, 10 and so on up to 80, nine entries and the same nine on
  // each run. The other entries are rendered in the ordinary build.
  constexpr std::size_t kStride = 10;
#else
  constexpr std::size_t kStride = 1;
#endif
  for (std::size_t i = 0; i < kTonal; i += kStride) {
    const InstrumentDef& d = table()[i];
    EXPECT_TRUE(test::passes_render_check(test::render_recipe_note(d.recipe, d.category))) << d.name;
  }
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

// For listening notes, run by hand (--gtest_also_run_disabled_tests): per category, the
// loudest window, the spectral centroid there and the time to fall 40 dB, averaged.
TEST(CuratedTonal, DISABLED_MeasuresPerCategory) {
  // Running totals, divided by n when printed. The decibel figures are summed as decibels, so
  // their averages are means of levels, not of amplitudes.
  struct Sum {
    int n = 0;
    double loudest = 0, centroid = 0, decay = 0, peak = 0;
  };
  // The keys are owned strings because printf needs a terminated text, which a string_view does
  // not promise. An entry is created and counted in the same pass, so n is at least 1 at the
  // divisions below.
  std::map<std::string, Sum> sums;
  for (std::size_t i = 0; i < kTonal; ++i) {
    const InstrumentDef& d = table()[i];
    const test::RenderResult r = test::render_recipe_note(d.recipe, d.category);
    const test::RenderMeasures m = test::measure_render(r);
    Sum& s = sums[std::string(d.category)];
    ++s.n;
    s.loudest += r.loudest_window_db;
    s.centroid += m.centroid_hz;
    s.decay += m.decay_seconds;
    // Turns the linear peak into decibels: 1.0 gives 0 and 0.5 about -6. The floor of 1e-9 keeps a
    // silent render at -180 instead of minus infinity, which would spoil the average.
    s.peak += 20.0 * std::log10(std::max(1e-9, double(r.peak_into_limiter)));
  }
  for (const auto& [category, s] : sums) {
    std::printf("%-10s n=%d loudest %.1f dBFS, peak into limiter %.1f dBFS, centroid %.0f Hz, 40 dB decay %.2f s\n",
                category.c_str(), s.n, s.loudest / s.n, s.peak / s.n, s.centroid / s.n, s.decay / s.n);
  }
}

}  // namespace
}  // namespace moravox
