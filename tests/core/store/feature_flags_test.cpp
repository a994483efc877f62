/*
 * Checks that patch_feature_flags turns the JSON text of a patch, together with a wavetable
 * catalogue, into the right word of feature bits. Small builders glue JSON members into whole
 * texts, and flags() evaluates such a text against one shared factory catalogue. Hand-written
 * tables fix the edge cases, while two other tests compare the result with an independent judge:
 * the JSON reader for what counts as valid text, and a plain second implementation of the rules
 * for random patches. A text with a fault gives 0, so most valid texts in the tests are built to
 * give a word that shows which rule fired.
 */
#include "store/feature_flags.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "oscillators/fm.hpp"
#include "patch/synth_params.hpp"
#include "sources/soundfont_patch.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using namespace feature_flag;

// Built on the first call and then shared by reference, so the tests do not pay for the catalogue
// again. The empty folder list keeps user files out, which keeps the fixed indices in the tables
// below independent of the machine.
const std::vector<WavetableEntry>& factory_catalogue() {
  static const std::vector<WavetableEntry> catalogue = build_wavetable_catalogue({});
  return catalogue;
}

std::uint32_t flags(std::string_view text) { return patch_feature_flags(text, factory_catalogue()); }

// Eight oscillators, all off and silent unless `active` names them (1-based): those are on
// with level 0.5 and the given source.
std::string oscs(std::initializer_list<int> active, const std::string& source = "sine") {
  // The result is a bare member without outer braces, ready for obj(). The source goes in
  // unescaped, so a quote or backslash in it becomes part of the JSON syntax.
  std::string out = "\"oscs\":[";
  for (int k = 1; k <= 8; ++k) {
    bool on = false;
    // A number outside 1 to 8 matches no k and simply leaves that oscillator list silent.
    for (int a : active) on = on || a == k;
    if (k > 1) out += ',';
    out += on ? "{\"on\":true,\"level\":0.5,\"source\":\"" + source + "\"}" : "{\"on\":false,\"level\":0.0}";
  }
  return out + "]";
}

// A missing afilter counts as on and sets kAnalog. Cases that want to see only their own bit start
// with this member: oscs({7}) alone gives kKarp | kAnalog, with kOff it gives kKarp.
constexpr const char* kOff = "\"afilter\":{\"on\":false}";

// A size above 1 means something already follows the opening brace, so a comma is due. Members are
// not inspected, which lets a case pass the same one twice to build a duplicate key.
std::string obj(std::initializer_list<std::string> members) {
  std::string out = "{";
  for (const std::string& m : members) out += (out.size() > 1 ? "," : "") + m;
  return out + "}";
}

std::string wt(std::size_t index) { return "wt:" + std::to_string(index); }

TEST(FeatureFlags, EdgeCaseTable) {
  // The size is the first index past the end, so "wt:" followed by it is the nearest reference
  // that must find no entry.
  const std::string size = std::to_string(factory_catalogue().size());
  struct Case {
    std::string text;
    std::uint32_t flags;
  };
  // The algorithm rows probe number syntax and wrapping. 1.0, 1e1, -1 and -0 set no FM bit, 70
  // wraps to layout 0, which has no modulator, and 4294967249 is 70 * 61356674 + 69, so it acts
  // like 69. 4294967295 is still accepted, but one more is a fault that clears even the default
  // kAnalog. In the oscillator rows a ninth entry has no feature of its own, yet the wavetable
  // source of a tenth still counts.
  const Case cases[] = {
      {"{}", kAnalog},
      {" \t{ }\r\n", kAnalog},
      {"{\"afilter\":{\"on\":false}}", 0},
      {"{\"afilter\":{}}", kAnalog},
      {obj({kOff, "\"fx\":{\"reverbOn\":true,\"reverbType\":\"SHIMMER\"}"}), kShimmer},
      {obj({kOff, "\"fx\":{\"reverbOn\":true,\"reverbType\":\"ShImmer\",\"chorusOn\":true}"}), kShimmer},
      {obj({kOff, "\"fx\":{\"reverbOn\":true,\"reverbType\":\"shimmer2\"}"}), 0},
      {obj({kOff, "\"fx\":{\"reverbOn\":false,\"reverbType\":\"shimmer\"}"}), 0},
      {obj({kOff, "\"fx\":{\"reverbType\":\"shimmer\"}"}), 0},
      {obj({kOff, oscs({7})}), kKarp},
      {obj({oscs({7})}), kKarp | kAnalog},
      {obj({kOff, "\"oscs\":[{},{},{},{},{},{},{\"on\":true,\"level\":0}]"}), 0},
      {obj({kOff, "\"oscs\":[{},{},{},{},{},{},{\"level\":0.25}]"}), kKarp},  // no "on": counts as on
      {obj({kOff, "\"oscs\":[{},{},{},{\"level\":1}]"}), kSupersaw},
      {obj({kOff, "\"oscs\":[{},{},{},{},{\"level\":1}]"}), kSupersaw},
      {obj({kOff, "\"oscs\":[{},{},{},{},{},{\"level\":1e-30}]"}), kSupersaw},
      {obj({kOff, "\"oscs\":[{},{},{},{},{},{},{},{\"level\":1}]"}), kFmOsc},
      {obj({kOff, "\"oscs\":[{},{},{},{},{},{},{},{\"level\":-1}]"}), 0},
      {obj({kOff, "\"oscs\":[{},{},{},{},{},{},{},{},{\"level\":1}]"}), 0},  // a ninth oscillator
      {obj({kOff, "\"noise\":[{\"on\":true,\"level\":0.1}]"}), kNoise},
      {obj({kOff, "\"noise\":[{\"on\":true,\"level\":0}, {\"level\":5}]"}), 0},
      {obj({kOff, "\"arp\":{\"on\":true}"}), 0},
      {obj({kOff, "\"arp\":{\"enabled\":true}"}), kMotion},
      {obj({kOff, "\"seq\":{\"enabled\":true,\"tracks\":[]}"}), kMotion},
      {obj({kOff, "\"particle\":{\"enabled\":true}"}), 0},
      {obj({kOff, "\"particle\":{\"on\":true,\"mix\":0.25}"}), kParticles},
      {obj({kOff, "\"particle\":{\"mix\":0.25,\"on\":true}"}), kParticles},
      // A layer at mix 0 (written or, absent, the default) is silent: no feature.
      {obj({kOff, "\"particle\":{\"on\":true,\"mix\":0.0}"}), 0},
      {obj({kOff, "\"particle\":{\"on\":true}"}), 0},
      {obj({kOff, "\"particle\":{\"on\":false,\"mix\":1.0}"}), 0},
      {obj({kOff, "\"particle\":{\"on\":true,\"mix\":-1}"}), 0},
      // FM: fmOn absent counts as on; layout 0 is one row of all eight slots.
      {obj({kOff, oscs({1, 2, 3, 4, 5, 6, 7, 8}), "\"modIndex\":0.5", "\"algorithm\":0"}),
       kSupersaw | kKarp | kFmOsc},
      {obj({kOff, oscs({1, 2}), "\"modIndex\":0.5", "\"algorithm\":70"}), 0},
      {obj({kOff, oscs({1, 2}), "\"modIndex\":0.5", "\"algorithm\":69"}), kFmMod},
      {obj({kOff, oscs({1, 2}), "\"modIndex\":0.5", "\"algorithm\":1.0"}), 0},
      {obj({kOff, oscs({1, 2}), "\"modIndex\":0.5", "\"algorithm\":1e1"}), 0},
      {obj({kOff, oscs({1, 2}), "\"modIndex\":0.5", "\"algorithm\":-1"}), 0},
      {obj({kOff, oscs({1, 2}), "\"modIndex\":0.5", "\"algorithm\":-0"}), 0},
      {obj({kOff, oscs({1, 2}), "\"modIndex\":0.5", "\"algorithm\":4294967249"}), kFmMod},  // 69 modulo 70
      {"{\"algorithm\":4294967295}", kAnalog},
      {"{\"algorithm\":4294967296}", 0},
      {obj({kOff, oscs({1, 2}), "\"modIndex\":0.5", "\"algorithm\":69", "\"fmOn\":false"}), 0},
      {obj({kOff, oscs({1, 2}), "\"modIndex\":0", "\"algorithm\":69"}), 0},
      // Wavetable origins.
      {obj({kOff, oscs({1}, "wt:+12")}), kHydra},
      {obj({kOff, oscs({1}, "wt:-1")}), 0},
      {obj({kOff, oscs({1}, "wt:")}), 0},
      {obj({kOff, oscs({1}, "wt:12a")}), 0},
      {obj({kOff, oscs({1}, "wt: 12")}), 0},
      {obj({kOff, oscs({1}, "wt:" + size)}), 0},
      {obj({kOff, oscs({1}, "wt:99999999999999999999")}), 0},
      {obj({kOff, oscs({1}, "sf:piano.sf2|0:0")}), 0},
      {obj({kOff, "\"oscs\":[{\"on\":false,\"level\":1,\"source\":\"wt:0\"}]"}), 0},
      {obj({kOff, "\"oscs\":[{},{},{},{},{},{},{},{},{},{\"level\":1,\"source\":\"wt:600\"}]"}), 0},
      {obj({kOff, "\"oscs\":[{},{},{},{},{},{},{},{},{},{\"level\":1,\"source\":\"wt:580\"}]"}), kPpg},
      // Faults: the whole word is 0.
      {obj({oscs({7}), oscs({7})}), 0},
      {obj({"\"afilter\":{\"on\":true,\"on\":true}"}), 0},
      {obj({"\"oscs\":[{\"level\":1,\"level\":1}]"}), 0},
      {obj({"\"afilter\":null"}), 0},
      {obj({"\"fmOn\":null"}), 0},
      {obj({"\"oscs\":[null]"}), 0},
      {obj({"\"oscs\":[{\"source\":null}]"}), 0},
      {obj({"\"fx\":{\"reverbOn\":\"true\"}"}), 0},
      {obj({"\"modIndex\":\"0.5\""}), 0},
      {obj({"\"arp\":[true,true]"}), 0},
      {"{} x", 0},
      {"{}{}", 0},
      {"[]", 0},
      {"", 0},
      {"{\"level\":64.0,", 0},
      {"{\"other\":[1,2,}", 0},          // skipped keys are still checked
      {"{\"other\":\"\xFF\"}", 0},       // … for UTF-8 too
      {"{\"other\":[1,{\"a\":null}],\"Oscs\":5,\"afilter\":{\"x\":null,\"On\":false}}", kAnalog},
      {"{\"other\":1,\"other\":2}", kAnalog},  // keys outside the view may repeat
  };
  // The whole word is compared, so a surplus bit fails a row just as a missing one does. The text
  // is printed because the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(flags(c.text), c.flags) << c.text;
}

// Values outside the view are skipped by a scanner of its own; it must accept exactly what
// the JSON reader accepts.
TEST(FeatureFlags, SkippedValuesAreCheckedLikeTheJsonReader) {
  // The value sits inside the outer object, so 126 arrays make 127 levels and 127 arrays make 128.
  // The loop only asks that both sides agree about each depth.
  const std::string deep_ok = std::string(126, '[') + std::string(126, ']');
  const std::string deep_bad = std::string(127, '[') + std::string(127, ']');
  // Each string is pasted in raw as a member's value, so a malformed one spoils the whole text.
  // Numbers, literals, escapes, raw bytes and containers each come in accepted and near-miss
  // forms.
  const std::string values[] = {
      "0", "-0", "01", "-", "1.", ".5", "1.5", "-2.5E+3", "1e", "1e+", "1e400", "-1e400", "1e-400",
      "123456789012345678901234567890", std::string(400, '9'), "+1", "0x10", "NaN", "Infinity",
      "true", "false", "null", "tru", "nul", "True",
      "\"\"", "\"plain text that is long enough\"", "\"\\u00e9\\n\\\"\\\\\\/\"", "\"\\ud83c\\udfb9\"",
      "\"\\ud800\"", "\"\\udc00\"", "\"\\x\"", "\"\\u12\"", "\"a\tb\"", "\"caf\xC3\xA9\"", "\"caf\xE9\"",
      "\"\xED\xA0\x80\"", "\"unterminated", "\"\x7F\"",
      "[]", "[1,2]", "[1,]", "[,1]", "[1 2]", "[", "{}", "{\"a\":1}", "{\"a\":1,}", "{,}", "{\"a\"}",
      "{\"a\" 1}", "{1:2}", "{\"a\":1 \"b\":2}", " [ 1 , { \"k\" : [ ] } ] ", deep_ok, deep_bad,
  };
  for (const std::string& v : values) {
    // The afilter member follows the value on purpose: the scanner must stop at exactly the right
    // character to go on with it. A valid text then gives kAnalog, which cannot be confused with
    // the 0 of a fault.
    const std::string text = "{\"x\":" + v + ",\"afilter\":{\"on\":true}}";
    // The reader's verdict is the expected value, so this test needs no list of its own saying
    // which values are valid.
    const bool valid = json::parse_json(text).has_value();
    EXPECT_EQ(flags(text), valid ? kAnalog : 0u) << v;
  }
  // Keys with escapes are decoded before they are compared.
  EXPECT_EQ(flags("{\"afilter\":{\"o\\u006e\":false}}"), 0u);
  EXPECT_EQ(flags("{\"\\u0061filter\":{\"on\":false}}"), 0u);
  EXPECT_EQ(flags("{\"afilter\":{\"on\":false,\"o\\u006e\":false}}"), 0u);  // twice, once escaped
  // The decoded key is "on" plus a NUL, three characters long, and so is a different key. The
  // filter keeps its default of on; a comparison that stopped at the NUL would give 0.
  EXPECT_EQ(flags("{\"afilter\":{\"on\\u0000\":false}}"), kAnalog);
  EXPECT_EQ(flags("{\"oscs\":[{\"level\":1,\"source\":\"wt:\\u0031\"}],\"afilter\":{\"on\":false}}"), kHydra);
}

TEST(FeatureFlags, FmRuleOnBothSides) {
  // Number 69 is used as a chain whose output is oscillator 1; the assertion guards the rows below
  // that rely on it.
  const FmLayout chain = build_fm_layout(69);
  ASSERT_EQ(chain.carriers[0], 1);
  const FmLayout layout1 = build_fm_layout(1);
  std::vector<int> outputs1, modulators1;
  // Carriers are indexed from 0 while the oscillators in the cases are numbered from 1. Taking the
  // slots from the layout itself spares the table from hard-coding which ones are outputs, and the
  // two assertions make front() and back() valid to use.
  for (int k = 1; k <= 8; ++k) (layout1.carriers[k - 1] ? outputs1 : modulators1).push_back(k);
  ASSERT_FALSE(outputs1.empty());
  ASSERT_FALSE(modulators1.empty());
  struct Case {
    unsigned algorithm;
    std::initializer_list<int> active;
    bool fm;
  };
  // FM needs an active output and an active modulator together; either side alone is not enough.
  // 69 + 70 = 139 wraps round to 69, so it must behave like the chain.
  const Case cases[] = {
      {69, {1}, false},       // the chain's output alone
      {69, {2, 3}, false},    // modulators alone
      {69, {1, 8}, true},     // output and a modulator
      {69 + 70, {1, 5}, true},
      {1, {outputs1[0]}, false},
      {1, {modulators1[0]}, false},
      {1, {outputs1[0], modulators1[0]}, true},
      {1, {outputs1.back(), modulators1.back()}, true},
  };
  for (const Case& c : cases) {
    const std::string text = obj({kOff, "\"fmOn\":true", "\"modIndex\":1", "\"algorithm\":" + std::to_string(c.algorithm),
                                  oscs(c.active)});
    // Only the FM bit is looked at, since the active slots may set bits of their own, as
    // oscillator 8 does with kFmOsc.
    EXPECT_EQ((flags(text) & kFmMod) != 0, c.fm) << text;
  }
}

TEST(FeatureFlags, OriginOfEveryKind) {
  const auto& catalogue = factory_catalogue();
  // The first entry of each kind, and the SQ-80 waves on both sides of 31/32.
  auto first_of = [&](WavetableKind kind, std::uint64_t number) -> std::size_t {
    // An entry without a number is treated as number 0, which is how kinds that carry none can be
    // found.
    for (std::size_t i = 0; i < catalogue.size(); ++i)
      if (catalogue[i].kind == kind && catalogue[i].number.value_or(0) == number) return i;
    // The lambda returns a value, so a fatal assertion cannot be used here. The failure is
    // recorded and index 0 returned to let the test go on.
    ADD_FAILURE() << "no entry";
    return 0;
  };
  struct Case {
    WavetableKind kind;
    std::uint64_t number;
    std::uint32_t flag;
  };
  const Case cases[] = {
      {WavetableKind::FamilyTable, 0, kHydra},    {WavetableKind::FamilyTable, 322, kHydra},
      {WavetableKind::ShapeTable, 0, kOther},     {WavetableKind::Sq80Wave, 0, kEsq1},
      {WavetableKind::Sq80Wave, 31, kEsq1},       {WavetableKind::Sq80Wave, 32, kSq8},
      {WavetableKind::Sq80Wave, 74, kSq8},        {WavetableKind::WaveSetTable, 0, kWave},
      {WavetableKind::PpgTable, 6, kPpg},
  };
  for (const Case& c : cases) {
    // The shape table is addressed by its fixed index 323 rather than by number; the kind check
    // after it catches a catalogue whose order has moved.
    const std::size_t index = c.kind == WavetableKind::ShapeTable ? 323 : first_of(c.kind, c.number);
    ASSERT_EQ(catalogue[index].kind, c.kind);
    EXPECT_EQ(flags(obj({kOff, oscs({3}, wt(index))})), c.flag) << index;
  }
  // Waves 31 and 32 are neighbours, so the switch from kEsq1 to kSq8 happens between two adjacent
  // indices.
  EXPECT_EQ(first_of(WavetableKind::Sq80Wave, 32), first_of(WavetableKind::Sq80Wave, 31) + 1);
  // Several origins at once, from any position.
  EXPECT_EQ(flags(obj({kOff, "\"oscs\":[{\"level\":1,\"source\":\"wt:0\"},{\"level\":1,\"source\":\"wt:" +
                                 std::to_string(first_of(WavetableKind::Sq80Wave, 40)) + "\"}]"})),
            kHydra | kSq8);

  // A user WAV file of a temporary catalogue.
  const fs::path dir = fs::temp_directory_path() / ("moravox-flags-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The file only has to exist while the catalogue is built. The folder is removed straight
  // afterwards, and the checks below work from the entries in memory.
  std::ofstream(dir / "Pad_01.wav") << "not read here";
  const std::vector<fs::path> folders = {dir};
  const auto with_user = build_wavetable_catalogue(folders);
  fs::remove_all(dir);
  ASSERT_EQ(with_user.size(), catalogue.size() + 1);
  ASSERT_EQ(with_user.back().kind, WavetableKind::UserFile);
  // The index equals the factory size, so it names the appended user entry in the larger catalogue
  // and lies one past the end of the factory one. The same text therefore gives kOther and then 0.
  const std::string text = obj({kOff, oscs({2}, wt(catalogue.size()))});
  EXPECT_EQ(patch_feature_flags(text, with_user), kOther);
  EXPECT_EQ(patch_feature_flags(text, catalogue), 0u);
  EXPECT_EQ(wavetable_origin(with_user.back()), "Other");
}

// The rules once more, written plainly over the whole parameter set.
std::uint32_t reference_flags(const SynthParams& p, const std::vector<WavetableEntry>& catalogue) {
  // Indices start at 0 here, so is_active(6) is the seventh oscillator. The size check matters
  // because a patch may hold fewer than eight.
  auto is_active = [&](std::size_t i) { return i < p.oscs.size() && p.oscs[i].on && p.oscs[i].level > 0.0f; };
  std::uint32_t f = 0;
  if (p.afilter.on) f |= kAnalog;
  std::string type = p.fx.reverbType;
  // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may be
  // negative, hence the cast.
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (p.fx.reverbOn && type == "shimmer") f |= kShimmer;
  if (is_active(3) || is_active(4) || is_active(5)) f |= kSupersaw;
  for (const NoiseDto& n : p.noise)
    if (n.on && n.level > 0.0f) f |= kNoise;
  if (is_active(6)) f |= kKarp;
  if (p.arp.enabled || p.seq.enabled) f |= kMotion;
  if (is_active(7)) f |= kFmOsc;
  if (p.fmOn && p.modIndex > 0.0f) {
    const FmLayout layout = build_fm_layout(p.algorithm);
    bool out = false, mod = false;
    // Two separate tests instead of an else, so the rule holds whatever a layout marks for a slot;
    // silent slots count for neither side.
    for (std::size_t i = 0; i < 8; ++i) {
      if (!is_active(i)) continue;
      if (layout.carriers[i]) out = true;
      if (layout.modulators[i]) mod = true;
    }
    if (out && mod) f |= kFmMod;
  }
  if (p.particle.on && p.particle.mix > 0.0f) f |= kParticles;
  for (std::size_t i = 0; i < p.oscs.size(); ++i) {
    if (!is_active(i)) continue;
    const std::string& s = p.oscs[i].source;
    if (s.rfind("wt:", 0) != 0) continue;
    std::string digits = s.substr(3);
    if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
    // Any number of 19 digits fits in 64 bits, so stoull cannot throw for overflow after this
    // line. A minus sign fails the digit test, as only a leading plus was removed.
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::uint64_t n = std::stoull(digits);
    if (n >= catalogue.size()) continue;
    const WavetableEntry& e = catalogue[n];
    switch (e.kind) {
      case WavetableKind::FamilyTable: f |= kHydra; break;
      case WavetableKind::Sq80Wave: f |= e.number.value_or(0) < 32 ? kEsq1 : kSq8; break;
      case WavetableKind::WaveSetTable: f |= kWave; break;
      case WavetableKind::PpgTable: f |= kPpg; break;
      default: f |= kOther; break;
    }
  }
  return f;
}

// A SoundFont patch starts from the initial patch, whose particle layer is switched on at
// mix 0: neither of them uses the particle layer.
TEST(FeatureFlags, ASilentParticleLayerIsNoFeature) {
  const std::string init = *write_synth_params_json(init_patch());
  EXPECT_EQ(flags(init) & kParticles, 0u);
  const std::string sf = *write_synth_params_json(soundfont_patch("piano.sf2", 0, 0, "Piano"));
  EXPECT_EQ(flags(sf) & kParticles, 0u);
  // Only the mix differs from the initial patch, which shows that the layer was already on and
  // that the mix alone kept it from counting.
  SynthParams audible = init_patch();
  audible.particle.mix = 0.5f;
  EXPECT_NE(flags(*write_synth_params_json(audible)) & kParticles, 0u);
}

TEST(FeatureFlags, AgreesWithAPlainReferenceOnRandomPatches) {
  const auto& catalogue = factory_catalogue();
  // A fixed seed, with plain remainders instead of library distributions, gives the same numbers
  // on every run, so a reported round can be repeated.
  std::mt19937 random(2024);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  // Zero and -0.25 must count as silent, while 1e-20 is still above zero and must survive being
  // written as text and read back.
  const float levels[] = {0.0f, 0.5f, 1.0f, -0.25f, 1e-20f, 127.0f};
  const char* reverbs[] = {"hall", "shimmer", "SHIMMER", "Shimmer ", "shimmerr", "plate"};
  std::uint32_t seen_bits = 0;
  for (int round = 0; round < 3000; ++round) {
    SynthParams p = init_patch();
    p.afilter.on = chance(50);
    p.fmOn = chance(70);
    p.modIndex = chance(20) ? 0.0f : static_cast<float>(random() % 100) / 25.0f;
    // The full byte range goes well past 70, so wrapped algorithm numbers are covered too.
    p.algorithm = static_cast<std::uint8_t>(random() % 256);
    p.fx.reverbOn = chance(50);
    p.fx.reverbType = reverbs[random() % 6];
    p.arp.enabled = chance(15);
    p.seq.enabled = chance(15);
    p.particle.on = chance(30);
    p.particle.mix = levels[random() % 6];
    // The list shrinks to 0 to 7 entries or is set to 8 to 11; when both chances hit, the second
    // size wins. This exercises missing slots as well as oscillators beyond the eighth.
    if (chance(10)) p.oscs.resize(random() % 8);
    if (chance(10)) p.oscs.resize(8 + random() % 4);
    for (OscDto& o : p.oscs) {
      o.on = chance(40);
      o.level = levels[random() % 6];
      switch (random() % 6) {
        case 0: o.source = "saw"; break;
        // The remainder reaches three indices past the end of the catalogue, so unknown entries
        // turn up as well.
        case 1: o.source = "wt:" + std::to_string(random() % (catalogue.size() + 3)); break;
        case 2: o.source = "wt:+" + std::to_string(random() % catalogue.size()); break;
        case 3: o.source = "wt:-" + std::to_string(random() % 5); break;
        case 4: o.source = "sf:bank.sf2|0:" + std::to_string(random() % 5); break;
        default: o.source = "wt:" + std::to_string(random() % 40) + "x"; break;
      }
    }
    for (NoiseDto& n : p.noise) {
      n.on = chance(30);
      n.level = levels[random() % 6];
    }
    const std::string text = *write_synth_params_json(p);
    const auto read_back = read_synth_params_json(text);
    ASSERT_TRUE(read_back.has_value());
    // The reference judges the patch read back from the text, not p itself. Whatever writing and
    // reading do to a value then affects both sides alike.
    const std::uint32_t expected = reference_flags(*read_back, catalogue);
    seen_bits |= expected;
    ASSERT_EQ(patch_feature_flags(text, catalogue), expected) << round << ": " << text.substr(0, 400);
  }
  // 0x7FFF is the low fifteen bits. Without this check the two sides could agree merely because a
  // rule was never triggered.
  EXPECT_EQ(seen_bits, 0x7FFFu);  // every bit came up at least once
}

}  // namespace
}  // namespace moravox
