// The showcase records against a fixture read from the four tables as a sound designer
// wrote them (texts, oscillators, filters and voice, modulation and effects), and what
// their patches must show once expanded.
#include "factory/showcase.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "factory/authored.hpp"

namespace moravox {
namespace {

// Cuts at each sep and keeps empty pieces, so the result has at least one element: "" gives one
// empty string, and "a||b" cut at "|" gives "a", "" and "b". The separator must not be empty,
// because find would then report the same position again and the loop would not move on.
std::vector<std::string> split(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = text.find(sep, at);
    // With no separator left, npos as the length takes the rest of the text, so the last piece is
    // stored before the loop ends.
    out.emplace_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) break;
    at = next + sep.size();
  }
  return out;
}

std::string trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A table number: the typographic minus and a leading plus are read as a sign.
float number(std::string s) {
  s = trim(s);
  // The minus U+2212 takes three bytes in UTF-8, so three bytes make way for one '-'. from_chars
  // knows the ASCII sign only.
  if (const auto minus = s.find("\u2212"); minus != std::string::npos) s.replace(minus, 3, "-");
  // from_chars refuses a leading plus, so "+7" has to become "7" first.
  if (!s.empty() && s.front() == '+') s.erase(s.begin());
  float v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer must reach the end of the text, so "12ms" fails although 12 was read. The
  // failure does not stop the test: the caller still gets the value read, or 0 if nothing parsed.
  EXPECT_TRUE(ec == std::errc{} && p == s.data() + s.size()) << "number " << s;
  return v;
}

// The texts of the fixture outlive every view into them.
std::string_view keep(std::string s) {
  // A deque leaves its elements in place when it grows at the end. In a vector the strings would
  // move, and views into short strings stored inside the object would dangle.
  static std::deque<std::string> kept;
  kept.push_back(std::move(s));
  return kept.back();
}

// Turns each table line into its trimmed cells. If the file cannot be opened, getline fails at
// once and the empty result is caught by the row count in fixture().
std::vector<std::vector<std::string>> rows_of_fixture() {
  std::ifstream in(MORAVOX_SOURCE_DIR "/tests/core/factory/showcase_rows.txt");
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> c = split(line, "|");
    // Two bars give three pieces, so lines with fewer bars, such as blank ones or plain prose, are
    // passed over.
    if (c.size() < 3) continue;
    // The pieces before the first bar and after the last one lie outside the table: "| a | b |"
    // splits into four, of which the middle two are cells.
    c.erase(c.begin());
    c.pop_back();
    for (std::string& s : c) s = trim(s);
    rows.push_back(c);
  }
  return rows;
}

// Joins the four tables by position: instrument i takes rows i, 19 + i, 38 + i and 57 + i, so
// instrument 2 is read from rows 2, 21, 40 and 59. The tables must keep the same order of
// instruments.
std::vector<InstrumentDef> fixture() {
  const auto rows = rows_of_fixture();
  EXPECT_EQ(rows.size(), 4u * 19u);
  std::vector<InstrumentDef> out;
  // A fatal assertion cannot be used in a function that returns a value. The empty list makes the
  // size check in the calling test stop it instead.
  if (rows.size() != 4u * 19u) return out;
  for (std::size_t i = 0; i < 19; ++i) {
    const auto& t = rows[i];
    const auto& o = rows[19 + i];
    const auto& f = rows[38 + i];
    const auto& m = rows[57 + i];
    EXPECT_EQ(t.size(), 5u);
    EXPECT_EQ(o.size(), 3u);
    EXPECT_EQ(f.size(), 9u);
    EXPECT_EQ(m.size(), 11u);
    // Column 1 holds the instrument's name in all four tables, so a row out of order shows up here
    // and not as a puzzling difference in some field.
    EXPECT_TRUE(t[1] == o[1] && o[1] == f[1] && f[1] == m[1]) << t[1];

    // Values set here stand unless a cell below replaces them: afilter_cutoff stays 100 when the
    // analog filter cell is "none", and delay_taps stays 1 when the delay cell is.
    Recipe r;
    r.chorus_mode = "classic";
    r.rotary_mode = "cabinet";
    r.arp_mode = "up";
    r.arp_division = 9;
    r.arp_octaves = 1;
    r.voices = 8;
    r.base_level = 64;
    r.velocity_amount = 40;
    r.afilter_cutoff = 100;
    r.delay_taps = 1;

    for (const std::string& slot : split(o[2], "; ")) {
      const std::vector<std::string> parts = split(slot, ", ");
      RecipeOsc osc;
      osc.kind = kSlotPlain;
      osc.source = keep(parts[0]);
      for (std::size_t k = 1; k < parts.size(); ++k) {
        const std::size_t space = parts[k].find(' ');
        const std::string key = parts[k].substr(0, space);
        const float v = number(parts[k].substr(space + 1));
        // The words of the table differ from the field names in two cases: "detune" fills tune and
        // "semitones" fills ratio. An unknown key fails the test, so a typing error cannot pass
        // unnoticed.
        if (key == "octave") osc.octave = static_cast<int>(v);
        else if (key == "detune") osc.tune = v;
        else if (key == "semitones") osc.ratio = v;
        else if (key == "level") osc.level = v;
        else if (key == "width") osc.width = v;
        else ADD_FAILURE() << "slot key " << key;
      }
      r.oscs.push_back(osc);
    }

    const auto d = split(f[2], ", ");
    r.dfilter_kind = keep(d[0]);
    r.cutoff = number(d[1]);
    r.reso = number(d[2]);
    r.filter_env_amount = number(d[3]);
    if (f[3] != "none") {
      const auto a = split(f[3], ", ");
      r.afilter_model = keep(a[0]);
      r.afilter_cutoff = number(a[1]);
    }
    r.ring_amount = number(f[4]);
    if (f[5] != "off") {
      const auto fm = split(f[5], ", ");
      r.fm_setup = RecipeFm{static_cast<std::uint8_t>(number(fm[0])), number(fm[1])};
    }
    if (f[6].starts_with("mono")) {
      r.mono = true;
      // The glide is optional after "mono"; 6 is the length of "glide ", so the number starts
      // right behind it.
      if (const auto glide = f[6].find("glide "); glide != std::string::npos) r.glide = number(f[6].substr(glide + 6));
    }
    // "none" leaves the optional empty, which is not the same as a spread of 0.
    if (f[7] != "none") r.stereo_spread = number(f[7]);
    const auto env = split(f[8], ", ");
    r.amp_attack = number(env[0]);
    r.amp_decay = number(env[1]);
    r.amp_sustain = number(env[2]);
    r.amp_release = number(env[3]);

    if (m[2] != "none") {
      const std::size_t space = m[2].find(' ');
      const std::string kind = m[2].substr(0, space);
      static const std::map<std::string, RecipeFxKind> kinds = {{"chorus", RecipeFxKind::Chorus},
                                                                {"rotary", RecipeFxKind::Rotary},
                                                                {"flanger", RecipeFxKind::Flanger},
                                                                {"distortion", RecipeFxKind::Distortion},
                                                                {"phaser", RecipeFxKind::Phaser}};
      EXPECT_TRUE(kinds.contains(kind)) << kind;
      // The check above does not stop the function, and at() would throw for a word that is not in
      // the map, so an unknown kind falls back to None.
      r.fx_kind = kinds.contains(kind) ? kinds.at(kind) : RecipeFxKind::None;
      // A kind may stand alone, and then the three numbers keep their defaults. If numbers follow,
      // at least two are needed; the third is optional.
      if (space != std::string::npos) {
        const auto v = split(m[2].substr(space + 1), ", ");
        r.fx_a = number(v[0]);
        r.fx_b = number(v[1]);
        if (v.size() > 2) r.fx_c = number(v[2]);
      }
    }
    const auto rv = split(m[3], ", ");
    r.reverb_type = keep(rv[0]);
    r.reverb_time = number(rv[1]);
    r.reverb_mix = number(rv[2]);
    if (m[4] != "none") {
      const auto e = split(m[4], ", ");
      r.delay_time = number(e[0]);
      r.delay_mix = number(e[1]);
      r.delay_feedback = number(e[2]);
      r.delay_taps = number(e[3]);
    }
    // Pairing each column with the address of its target lets one loop fill both LFOs.
    for (const auto& [column, lfo] : {std::pair{5, &r.lfo4}, std::pair{6, &r.lfo5}}) {
      if (m[column] == "none") continue;
      const auto l = split(m[column], ", ");
      *lfo = RecipeLfo{keep(l[0]), number(l[1]), number(l[2])};
    }
    if (m[7] != "none") {
      const auto l = split(m[7], ", ");
      r.filter_lfo_amount = number(l[0]);
      r.filter_lfo_rate = number(l[1]);
    }
    r.vibrato_depth = number(m[8]);
    if (m[9] != "off") {
      const auto p = split(m[9], ", ");
      r.particle_layer = RecipeParticle{number(p[0]), number(p[1]), number(p[2]), number(p[3]), number(p[4])};
    }
    if (m[10] != "none") {
      const auto n = split(m[10], ", ");
      r.noise1 = RecipeNoise{keep(n[0]), number(n[1]), number(n[2])};
    }
    // None of the cells read above carries the morph amount, so the two instruments that have one
    // are named here.
    if (t[1] == "Prism Sweep" || t[1] == "Granular Choir") r.dfilter_morph = 20;

    std::string description = t[4];
    EXPECT_TRUE(description.size() >= 2 && description.front() == '"' && description.back() == '"');
    description = description.substr(1, description.size() - 2);
    // The cells belong to rows, which is gone when this function returns, so the texts are copied
    // through keep() before views of them are stored.
    out.push_back(InstrumentDef{r, keep(t[1]), keep(t[2]), keep(t[3]), keep(description)});
  }
  return out;
}

TEST(Showcase, TheRecordsEqualTheTables) {
  const std::vector<InstrumentDef> got = build_showcase_recipes();
  const std::vector<InstrumentDef> want = fixture();
  ASSERT_EQ(got.size(), 19u);
  ASSERT_EQ(want.size(), 19u);
  for (std::size_t i = 0; i < 19; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].category, want[i].category);
    EXPECT_EQ(got[i].mood, want[i].mood);
    EXPECT_EQ(got[i].description, want[i].description);
    // The slots are compared on their own first, so a failure tells whether the difference lies in
    // them or elsewhere in the recipe.
    EXPECT_EQ(got[i].recipe.oscs, want[i].recipe.oscs);
    EXPECT_EQ(got[i].recipe, want[i].recipe);
  }
  EXPECT_EQ(got.front().name, "Ring Siren Lead");
  EXPECT_EQ(got.back().name, "Ring Rotor Organ");
  // A second call must give the same list, so building must not depend on state left by the first.
  EXPECT_EQ(build_showcase_recipes(), got);
  // The particle sizes are exactly these single-precision values.
  EXPECT_EQ(got[2].recipe.particle_layer->size, 0.42387992f);
  EXPECT_EQ(got[15].recipe.particle_layer->size, 0.9730675f);
}

TEST(Showcase, ShapeOfTheRecords) {
  const std::vector<InstrumentDef> list = build_showcase_recipes();
  std::set<std::string_view> names;
  for (const InstrumentDef& d : list) {
    SCOPED_TRACE(d.name);
    names.insert(d.name);
    const Recipe& r = d.recipe;
    EXPECT_GE(r.oscs.size(), 1u);
    EXPECT_LE(r.oscs.size(), 3u);
    for (const RecipeOsc& o : r.oscs) {
      EXPECT_EQ(o.kind, kSlotPlain);
      EXPECT_EQ(o.mode, "freq");
      EXPECT_EQ(o.pan, 0.5f);
    }
    // These two names alone may have a first noise source; the comparison also fails if one of
    // them lacks it.
    const bool noisy = d.name == "Particle Flute" || d.name == "Particle Storm";
    EXPECT_EQ(r.noise1.has_value(), noisy);
    EXPECT_FALSE(r.noise2);
    // What the tables leave empty stays empty.
    EXPECT_EQ(r.fx2_kind, RecipeFx2Kind::None);
    EXPECT_FALSE(r.amp_rig || r.filter_env || r.pitch_env || r.vibrato_lfo);
    for (const auto& route : r.routes) EXPECT_FALSE(route);
    EXPECT_TRUE(r.seq_pattern.empty());
    EXPECT_FALSE(r.arp_on || r.analog_only || r.dry || r.no_reverb || r.invert_envs);
    EXPECT_EQ(r.analog_amount, 0.0f);
    EXPECT_EQ(r.afilter_reso, 0.0f);
    EXPECT_EQ(r.level_db, 0.0f);
    EXPECT_EQ(r.pan_lfo_amount, 0.0f);
    EXPECT_EQ(r.pan_lfo_rate, 0.0f);
    EXPECT_EQ(r.lfo_onset, 0.0f);
    EXPECT_EQ(r.noise_decay, (std::array<float, 2>{}));

    const SynthParams p = expand_authored_patch(r);
    EXPECT_TRUE(p.fx.reverbOn);
    // The records carry arp_mode "up" although arp_on is false, and the expanded patch must follow
    // the switch, not the mode.
    EXPECT_FALSE(p.arp.enabled);
    EXPECT_FALSE(p.fx.ampOn);
  }
  // A set drops duplicates, so 19 names here means that no two records share one.
  EXPECT_EQ(names.size(), 19u);
}

TEST(Showcase, EffectWords) {
  static constexpr std::string_view kWords[] = {"juno",  "solina",    "string",  "ensemble", "organ",
                                                "leslie", "tonewheel", "drawbar", "hammond",  "rotary"};
  // The words allowed for each instrument. The sets are compared whole, so an unlisted word fails,
  // and so does a listed one that has gone from the text.
  const std::map<std::string_view, std::set<std::string_view>> listed = {
      {"Ring Koto", {"string"}},
      {"Particle Storm", {"rotary"}},
      {"Phase Strings", {"solina", "string"}},
      {"Ring Rotor Organ", {"organ", "tonewheel", "drawbar", "rotary"}},
  };
  for (const InstrumentDef& d : build_showcase_recipes()) {
    std::string text = std::string(d.name) + " " + std::string(d.description);
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::set<std::string_view> found;
    // Words are found anywhere in the text, also inside longer ones: "Phase Strings" counts as
    // "string" once it is in lower case.
    for (const std::string_view w : kWords)
      if (text.find(w) != std::string::npos) found.insert(w);
    const auto it = listed.find(d.name);
    EXPECT_EQ(found, it == listed.end() ? std::set<std::string_view>{} : it->second) << d.name;
  }
}

}  // namespace
}  // namespace moravox
