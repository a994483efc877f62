// The Pure Analog family: its texts and kinds, the kind rules, the Drums' voice, the LFO
// slots, what every entry shares, and every drawn value of a few entries (and of the
// procedural families' filter draws) against an independent model in python.
#include "factory/pure_analog.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "factory/procedural_families.hpp"

namespace moravox {
namespace {

// Tests one list of 200 entries in two ways: rules that hold for a whole kind or for every entry
// are checked in loops, and the drawn values of twelve entries are compared, bit for bit, with
// what a python script prints. The list holds the kinds end to end, so an entry is known by its
// kind k and its position j within it; kind_start and placed() translate between that pair and the
// place in the list. The list is built once on first use, and the references in Placed point into
// it.
const std::vector<CatalogueEntry>& family() {
  static const std::vector<CatalogueEntry> f = build_pure_analog_family();
  return f;
}

// The first position of kind k in the family.
std::size_t kind_start(std::size_t k) {
  std::size_t at = 0;
  // The starts are running sums of the kinds' sizes: kind 2 begins at 24 + 20 = 44 and kind 11,
  // the last, at 188.
  for (std::size_t n = 0; n < k; ++n) at += PURE_ANALOG_KINDS[n].entries;
  return at;
}

// An entry with its coordinates. The member e refers into the static list, so it stays valid after
// the vector from placed() is gone.
struct Placed {
  std::size_t k, j;
  const CatalogueEntry& e;
};
std::vector<Placed> placed() {
  std::vector<Placed> out;
  // Walks the family in step with the kinds, so the kinds' sizes must add up to no more than the
  // family holds. KindsCountsAndNames pins both at 200.
  std::size_t at = 0;
  for (std::size_t k = 0; k < PURE_ANALOG_KINDS.size(); ++k)
    for (std::size_t j = 0; j < PURE_ANALOG_KINDS[k].entries; ++j) out.push_back({k, j, family()[at++]});
  return out;
}

bool ends_with(std::string_view s, std::string_view end) {
  // The length test comes first because size() is unsigned: with a shorter s the subtraction would
  // wrap and substr would throw.
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

TEST(PureAnalog, KindsCountsAndNames) {
  const std::array<std::uint32_t, 12> counts = {24, 20, 18, 16, 18, 16, 14, 16, 16, 18, 12, 12};
  ASSERT_EQ(family().size(), 200u);
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(PURE_ANALOG_KINDS[k].entries, counts[k]) << PURE_ANALOG_KINDS[k].kind;
    // The Drums test reads adjectives[j] for each entry of its kind, so the word list must be as
    // long as the count.
    EXPECT_EQ(PURE_ANALOG_KINDS[k].adjectives.size(), counts[k]) << PURE_ANALOG_KINDS[k].kind;
  }
  EXPECT_EQ(family().front().name, "Round Bass (Moog)");
  EXPECT_EQ(family().front().recipe.afilter_model, "mini");
  EXPECT_EQ(family().back().name, "Laser Tom (303)");

  struct Case {
    std::size_t k, j;
    std::string_view name, category, mood, description;
  };
  // The model in brackets follows j % 4: 17 gives 1, the SEM, and 3 gives 3, the 303. An empty
  // description means that the text is not compared.
  const Case cases[] = {
      {0, 0, "Round Bass (Moog)", "Pure Analog/Bass", "Aggressive",
       "Pure analog bass: three classic oscillators straight into the Moog circuit, its own resonance and "
       "filter "
       "envelope, the Analog drive on, no effects."},
      {2, 17, "Inverse Brass (SEM)", "Pure Analog/Brass", "Warm",
       "Pure analog brass: three classic oscillators straight into the SEM circuit, its own resonance and "
       "filter "
       "envelope (inverted), the Analog drive on, no effects."},
      {10, 3, "Drive Sequence (303)", "Pure Analog/Sequence", "Bright",
       "Pure analog sequence: three classic oscillators straight into the 303 circuit, its own resonance and "
       "filter envelope, the Analog drive on, no effects. The 303 circuit's squelch."},
      {11, 0, "Kick (Moog)", "Pure Analog/Drums", "Aggressive",
       "Pure analog drums: three classic oscillators straight into the Moog circuit, its own resonance and "
       "filter "
       "envelope, the Analog drive on, no effects."},
      {11, 6, "Zap (ARP)", "Pure Analog/Drums", "Aggressive", ""},
      {6, 5, "Bright Organ (SEM)", "Pure Analog/Organ", "Warm", ""},
  };
  for (const Case& c : cases) {
    const CatalogueEntry& e = family()[kind_start(c.k) + c.j];
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.category, c.category);
    EXPECT_EQ(e.mood, c.mood);
    if (!c.description.empty()) {
      EXPECT_EQ(e.description, c.description);
    }
  }
  // Drums leave the kind word out of the name; every other name carries it.
  for (const Placed& p : placed()) {
    const std::string kind(PURE_ANALOG_KINDS[p.k].kind);
    // The spaces and the bracket pin the kind word to the place right before the model, and the
    // comparison with k != 11 tests both directions in one line.
    EXPECT_EQ(p.e.name.find(" " + kind + " (") != std::string::npos, p.k != 11) << p.e.name;
    EXPECT_EQ(p.e.osc_count, 3u) << p.e.name;
  }
}

TEST(PureAnalog, FilterModelsAndTheAcidRules) {
  for (const Placed& p : placed()) {
    SCOPED_TRACE(p.e.name);
    const AnalogFilterModel& m = ANALOG_FILTER_MODELS[p.j % 4];
    EXPECT_EQ(p.e.recipe.afilter_model, m.model);
    EXPECT_TRUE(ends_with(p.e.name, "(" + std::string(m.shown) + ")"));
    const bool acid = p.j % 4 == 3;
    EXPECT_EQ(p.e.recipe.afilter_model == "acid", acid);
    EXPECT_EQ(ends_with(p.e.description, " The 303 circuit's squelch."), acid);
    const bool runs = p.k == 9 || p.k == 10;
    // Only the two running kinds drop the level, and only on the acid circuit: Drive Sequence
    // (303) has 30, while Laser Tom (303) keeps 64.
    EXPECT_EQ(p.e.recipe.base_level, runs && acid ? 30.0f : 64.0f);
    EXPECT_EQ(p.e.recipe.arp_on, runs);
  }
}

TEST(PureAnalog, InvertedOnlyNamedForInverse) {
  std::size_t inverse = 0, drawn_only = 0;
  for (const Placed& p : placed()) {
    const bool named = p.e.name.starts_with("Inverse ");
    // The text speaks of inversion exactly when the name does. Entries whose inversion was drawn
    // carry the flag without a word in either.
    EXPECT_EQ(p.e.description.find(" (inverted)") != std::string::npos, named) << p.e.name;
    if (named) {
      EXPECT_TRUE(p.e.recipe.invert_envs) << p.e.name;
      ++inverse;
    } else {
      drawn_only += p.e.recipe.invert_envs;
    }
  }
  EXPECT_EQ(inverse, 4u);  // Brass, Strings, Pad and Stab
  EXPECT_GT(drawn_only, 0u);
}

// The per-kind rules that are not drawn.
TEST(PureAnalog, KindRules) {
  // Modes and divisions are read at the same place, so the two lists go in pairs: place 3 is
  // upanddn with 11.
  const std::array<std::string_view, 6> arp_modes = {"up", "down", "updn", "upanddn", "random", "randonce"};
  const std::array<std::uint64_t, 6> arp_divisions = {10, 10, 9, 11, 15, 16};
  const std::array<std::string_view, 4> seq_modes = {"order", "up", "updn", "order"};
  const std::array<std::uint64_t, 4> seq_divisions = {10, 10, 16, 9};
  for (const Placed& p : placed()) {
    SCOPED_TRACE(p.e.name);
    const Recipe& r = p.e.recipe;
    EXPECT_EQ(r.mono, p.k <= 1);
    // Kind 0 stores a spread of 0, which differs from storing none; the other kinds leave the
    // optional empty.
    EXPECT_EQ(r.stereo_spread.has_value(), p.k == 0);
    if (p.k == 0) {
      EXPECT_EQ(*r.stereo_spread, 0.0f);
      EXPECT_GE(r.analog_amount, 0.3f);
    }
    if (p.k == 1) {
      EXPECT_GE(r.glide, 0.03f);
    }
    if (p.k >= 2) {
      EXPECT_EQ(r.glide, 0.0f);
    }
    if (p.k == 9) {
      EXPECT_EQ(r.arp_mode, arp_modes[p.j % 6]);
      EXPECT_EQ(r.arp_division, arp_divisions[p.j % 6]);
      // Octaves turn over every three entries and modes every six: j = 7 gives down, division 10
      // and 2 + 7 % 3 = 3 octaves.
      EXPECT_EQ(r.arp_octaves, 2 + p.j % 3);
    } else if (p.k == 10) {
      EXPECT_EQ(r.arp_mode, seq_modes[p.j % 4]);
      EXPECT_EQ(r.arp_division, seq_divisions[p.j % 4]);
      EXPECT_EQ(r.arp_octaves, 1 + p.j % 2);
    } else {
      EXPECT_EQ(r.arp_mode, "up");
      EXPECT_EQ(r.arp_division, 9u);
      EXPECT_EQ(r.arp_octaves, 1u);
    }
    if (p.k == 6) {
      EXPECT_EQ(r.oscs[0].source, "square");
      EXPECT_EQ(r.oscs[1].octave, 1);
      // This kind takes no link between oscillators: no FM, no sync (the mode stays freq) and no
      // ring.
      EXPECT_FALSE(r.fm_setup);
      EXPECT_EQ(r.oscs[1].mode, "freq");
      EXPECT_EQ(r.ring_amount, 0.0f);
      EXPECT_GE(r.afilter_cutoff, 70.0f);
    }
    // Kind 11 follows its own voice rules, checked in DrumsVoice; the three-slot reads below do
    // not fit its two slots.
    if (p.k == 11) continue;
    ASSERT_EQ(r.oscs.size(), 3u);
    EXPECT_EQ(r.oscs[0].octave, p.k == 0 || p.k == 10 ? -1 : 0);
    EXPECT_FALSE(r.pitch_env);
    // One link at most: FM, hard sync or ring.
    const bool sync = r.oscs[1].mode == "sync";
    EXPECT_LE(int(r.fm_setup.has_value()) + int(sync) + int(r.ring_amount > 0.0f), 1);
    if (r.fm_setup) {
      EXPECT_EQ(r.fm_setup->algorithm, 1u);
      EXPECT_NE(r.oscs[1].source, "saw");
    }
    if (sync) {
      EXPECT_EQ(r.oscs[1].source, "saw");
      EXPECT_EQ(r.oscs[1].ratio, std::round(r.oscs[1].ratio));
      // The sweep of the synced ratio lives in LFO 4, so a synced entry without it stops the test
      // before the dereference.
      ASSERT_TRUE(r.lfo4);
      EXPECT_EQ(r.lfo4->dest, "osc2Ratio");
    }
    if (!r.oscs[2].empty()) {
      // The third oscillator is detuned the other way by six tenths: a tune of 10 on the second
      // gives -6, and 0 stays 0.
      EXPECT_FLOAT_EQ(r.oscs[2].tune, -0.6f * r.oscs[1].tune);
    }
  }
}

TEST(PureAnalog, DrumsVoice) {
  for (std::size_t j = 0; j < 12; ++j) {
    const CatalogueEntry& e = family()[kind_start(11) + j];
    SCOPED_TRACE(e.name);
    const Recipe& r = e.recipe;
    const std::string_view a = PURE_ANALOG_KINDS[11].adjectives[j];
    const bool kick = a.find("Kick") != a.npos || a == "Boom" || a == "Thud";
    const bool zap = a == "Zap" || a == "Blip" || a == "Laser Tom";
    ASSERT_EQ(r.oscs.size(), 2u);
    EXPECT_EQ(e.osc_count, 3u);
    EXPECT_EQ(r.oscs[0].source, kick ? "sine" : "triangle");
    EXPECT_EQ(r.oscs[0].octave, kick ? -2 : -1);
    EXPECT_EQ(r.oscs[0].level, 0.85f);
    // The second slot is present in each drum but filled just for the zaps, so the list's length
    // and this emptiness are checked apart.
    EXPECT_EQ(r.oscs[1].empty(), !zap);
    if (zap) {
      EXPECT_EQ(r.oscs[1].source, "square");
    }
    EXPECT_FALSE(r.fm_setup);
    EXPECT_EQ(r.ring_amount, 0.0f);
    EXPECT_FALSE(r.lfo4);
    EXPECT_FALSE(r.lfo5);
    EXPECT_EQ(r.filter_lfo_amount, 0.0f);
    ASSERT_TRUE(r.pitch_env);
    // Lower limits, not exact values; the exact figures of the first four drums are compared with
    // the model further down.
    EXPECT_GE(r.pitch_env->amount, zap ? 24.0f : kick ? 18.0f : 7.0f);
    if (zap) {
      EXPECT_EQ(r.afilter_cutoff, 90.0f);
    }
    ASSERT_TRUE(r.filter_env);
    EXPECT_EQ(r.filter_env->attack, 0.001f);
    EXPECT_EQ(r.filter_env->release, 0.08f);
    EXPECT_EQ(r.amp_sustain, 0.0f);
    EXPECT_GE(r.amp_decay, kick ? 0.3f : 0.15f);
  }
}

// LFO 4 and 5: the sync sweep keeps LFO 4, the resonance LFO then moves to LFO 5, and
// pulse-width modulation only takes LFO 5 when it is free.
TEST(PureAnalog, ExtraLfoSlots) {
  // The checks sit behind conditions, so these counters prove at the end that each arrangement did
  // occur.
  std::size_t sync_with_reso = 0, pwm = 0, reso_in_4 = 0;
  for (const Placed& p : placed()) {
    SCOPED_TRACE(p.e.name);
    const Recipe& r = p.e.recipe;
    if (r.lfo4 && r.lfo4->dest == "aReso") {
      ++reso_in_4;
      EXPECT_FALSE(r.oscs[1].mode == "sync");
    }
    if (r.lfo5 && r.lfo5->dest == "aReso") {
      ++sync_with_reso;
      ASSERT_TRUE(r.lfo4);
      EXPECT_EQ(r.lfo4->dest, "osc2Ratio");
      EXPECT_NE(r.oscs[0].width, 40.0f);  // no pulse-width modulation
    }
    if (r.lfo5 && r.lfo5->dest == "osc1Width") {
      ++pwm;
      EXPECT_EQ(r.oscs[0].source, "square");
      EXPECT_EQ(r.oscs[0].width, 40.0f);
    }
  }
  EXPECT_GT(sync_with_reso, 0u);
  EXPECT_GT(pwm, 0u);
  EXPECT_GT(reso_in_4, 0u);
}

TEST(PureAnalog, SettingsEveryEntryShares) {
  for (const Placed& p : placed()) {
    SCOPED_TRACE(p.e.name);
    const Recipe& r = p.e.recipe;
    EXPECT_EQ(r.dfilter_kind, "lpLdr24");
    EXPECT_EQ(r.cutoff, 100.0f);
    EXPECT_EQ(r.reso, 10.0f);
    EXPECT_TRUE(r.analog_only);
    EXPECT_TRUE(r.dry);
    EXPECT_FALSE(r.no_reverb);
    EXPECT_EQ(r.reverb_type, "room");
    EXPECT_EQ(r.reverb_time, 0.5f);
    EXPECT_EQ(r.reverb_mix, 0.0f);
    EXPECT_EQ(r.delay_time, 0.0f);
    EXPECT_EQ(r.delay_mix, 0.0f);
    EXPECT_EQ(r.delay_feedback, 0.0f);
    EXPECT_EQ(r.delay_taps, 1.0f);
    EXPECT_EQ(r.fx_kind, RecipeFxKind::None);
    EXPECT_EQ(r.fx2_kind, RecipeFx2Kind::None);
    EXPECT_EQ(r.chorus_mode, "classic");
    EXPECT_EQ(r.rotary_mode, "cabinet");
    EXPECT_EQ(r.voices, 8u);
    EXPECT_EQ(r.velocity_amount, 40.0f);
    EXPECT_EQ(r.pan_lfo_amount, 0.0f);
    EXPECT_FALSE(r.noise1);
    EXPECT_FALSE(r.noise2);
    EXPECT_FALSE(r.particle_layer);
    EXPECT_TRUE(r.seq_pattern.empty());
    EXPECT_FALSE(r.amp_rig);
    EXPECT_FALSE(r.vibrato_lfo);
    EXPECT_TRUE(r.filter_env);
    EXPECT_FALSE(r.routes[1] || r.routes[2]);
    if (r.routes[0]) {
      EXPECT_EQ(r.routes[0]->source, "env2");
      EXPECT_EQ(r.routes[0]->dest, "aReso");
    }
    for (const RecipeOsc& o : r.oscs) {
      if (o.empty()) continue;
      EXPECT_EQ(o.kind, kSlotPlain);
      EXPECT_EQ(o.pan, 0.5f);
      EXPECT_GE(o.width, 8.0f);
      EXPECT_LE(o.width, 64.0f);
    }
  }
}

TEST(PureAnalog, DrawsAreOnTheirGridAndApart) {
  // The draw of entry 0 of kind 0 is the mixed salt alone.
  EXPECT_EQ(pure_analog_draw(0, 0, 0x1BE653D7), float(mix32(0x1BE653D7) % 10000) / 10000.0f);
  // The draw is a function of three numbers, so it can be asked for j = 23 of kind 11, which has
  // only 12 entries.
  for (std::uint32_t k : {0u, 5u, 11u})
    for (std::uint32_t j : {0u, 1u, 23u}) {
      const float v = pure_analog_draw(k, j, 0x704C0977);
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 1.0f);
      EXPECT_NE(v, pure_analog_draw(k, j, 0xAF817BB8));
    }
  // Kind and entry both move the draw.
  EXPECT_NE(pure_analog_draw(1, 2, 0x704C0977), pure_analog_draw(2, 1, 0x704C0977));
}

// ---- the independent model ------------------------------------------------------------

std::string hex(float v) {
  char buf[16];
  // Eight hex digits and the closing zero need 9 of the 16 bytes. Comparing bits finds differences
  // that a decimal print could round away, and tells 0 (00000000) from -0 (80000000).
  std::snprintf(buf, sizeof buf, "%08x", std::bit_cast<std::uint32_t>(v));
  return buf;
}

std::string hex4(float a, float b, float c, float d) {
  return hex(a) + " " + hex(b) + " " + hex(c) + " " + hex(d);
}

std::string lfo_text(const std::optional<RecipeLfo>& l) {
  return l ? std::string(l->dest) + " " + hex(l->rate) + " " + hex(l->amount) : "-";
}

// The values the model writes, read from one Pure Analog entry.
void dump_pure_analog(std::size_t k, std::size_t j, const Recipe& r,
                      std::map<std::string, std::string>& out) {
  // Keys read like pa 1 2 osc1.tune: the last word is the value's name and the words before it the
  // entry, which the test relies on when it counts values per entry.
  const std::string key = "pa " + std::to_string(k) + " " + std::to_string(j) + " ";
  for (std::size_t n = 0; n < 3; ++n) {
    const std::string slot = key + "osc" + std::to_string(n + 1) + ".";
    // Covers both an empty slot and a list with fewer than three, as the Drums have. Such a slot
    // gets only its source key, so a model line for its tune would find no match and stop the
    // test.
    if (n >= r.oscs.size() || r.oscs[n].empty()) {
      out[slot + "source"] = "-";
      continue;
    }
    const RecipeOsc& o = r.oscs[n];
    out[slot + "source"] = std::string(o.source);
    out[slot + "octave"] = std::to_string(o.octave);
    out[slot + "tune"] = hex(o.tune);
    out[slot + "level"] = hex(o.level);
    out[slot + "width"] = hex(o.width);
    out[slot + "ratio"] = hex(o.ratio);
    out[slot + "mode"] = std::string(o.mode);
  }
  out[key + "fm_index"] = r.fm_setup ? hex(r.fm_setup->index) : "-";
  out[key + "ring_amount"] = hex(r.ring_amount);
  out[key + "afilter_cutoff"] = hex(r.afilter_cutoff);
  out[key + "afilter_reso"] = hex(r.afilter_reso);
  out[key + "filter_env_amount"] = hex(r.filter_env_amount);
  out[key + "filter_env"] = r.filter_env ? hex4(r.filter_env->attack, r.filter_env->decay,
                                                r.filter_env->sustain, r.filter_env->release)
                                         : "-";
  out[key + "pitch_env"] =
      r.pitch_env ? hex4(r.pitch_env->amount, r.pitch_env->attack, r.pitch_env->decay, r.pitch_env->sustain)
                  : "-";
  out[key + "route"] = r.routes[0] ? std::string(r.routes[0]->source) + " " + std::string(r.routes[0]->dest) +
                                         " " + hex(r.routes[0]->amount)
                                   : "-";
  out[key + "filter_lfo_rate"] = hex(r.filter_lfo_rate);
  out[key + "filter_lfo_amount"] = hex(r.filter_lfo_amount);
  out[key + "lfo4"] = lfo_text(r.lfo4);
  out[key + "lfo5"] = lfo_text(r.lfo5);
  out[key + "amp"] = hex4(r.amp_attack, r.amp_decay, r.amp_sustain, r.amp_release);
  out[key + "glide"] = hex(r.glide);
  out[key + "vibrato_depth"] = hex(r.vibrato_depth);
  out[key + "analog_amount"] = hex(r.analog_amount);
  out[key + "invert_envs"] = r.invert_envs ? "1" : "0";
}

void dump_family(std::string_view name, std::uint32_t salt, const std::vector<CatalogueEntry>& entries,
                 std::map<std::string, std::string>& out) {
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::string key = "fam " + std::string(name) + " " + std::to_string(i) + " ";
    const DrawPair d = index_draw_pair(i, salt);
    out[key + "u1"] = hex(d.u1);
    out[key + "u2"] = hex(d.u2);
    out[key + "cutoff"] = hex(entries[i].recipe.cutoff);
    out[key + "reso"] = hex(entries[i].recipe.reso);
  }
}

TEST(FamilyDraws, AnIndependentModelAgreesBitForBit) {
  std::map<std::string, std::string> ours;
  dump_family("complex", kComplexDrawSalt, build_complex_family(), ours);
  dump_family("noisy", kNoisyDrawSalt, build_noisy_family(), ours);
  dump_family("super", kSuperDrawSalt, build_super_family(), ours);
  for (const std::size_t k : {0u, 1u, 11u})
    for (std::size_t j = 0; j < 4; ++j) dump_pure_analog(k, j, family()[kind_start(k) + j].recipe, ours);

  // The macro has to expand to a string literal, since the path is joined by literal
  // concatenation. popen hands the line to a shell, so python3 must be on its search path.
  FILE* pipe = ::popen("python3 " MORAVOX_SOURCE_DIR "/tests/core/factory/family_draws.py", "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
  // Checked before any parsing: an exit status other than 0 fails with what the script printed to
  // standard output, instead of as a missing key.
  ASSERT_EQ(::pclose(pipe), 0) << output;

  std::istringstream in(output);
  std::string line;
  std::map<std::string, std::size_t> per_entry;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string key = line.substr(0, tab);
    const auto found = ours.find(key);
    // The model's lines decide what is compared; the counts after the loop make sure that enough
    // of them arrived.
    ASSERT_NE(found, ours.end()) << key;
    EXPECT_EQ(found->second, line.substr(tab + 1)) << key;
    // Drops the last word of the key: pa 1 2 glide counts towards pa 1 2.
    ++per_entry[key.substr(0, key.rfind(' '))];
  }
  // Four values of each family entry; the Pure Analog entries' every drawn value.
  EXPECT_EQ(per_entry.size(), 3u * 4u + 3u * 4u);
  // Minimums, because the number of Pure Analog values depends on the entry: an empty slot gives
  // one key where a filled one gives seven.
  for (const auto& [entry, n] : per_entry) EXPECT_GE(n, entry.starts_with("fam") ? 4u : 14u) << entry;
}

}  // namespace
}  // namespace moravox
