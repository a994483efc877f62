/*
 * Checks that migrate_legacy_fx rewrites effect settings stored in older shapes into the current
 * keys, in place on a JSON value. The tables hold before/after texts: run_cases parses the first,
 * migrates it and compares the result with the second through same_settings. Separate tests cover
 * older reverb models, impulse-response settings, the order in which impulse names are classified,
 * and the removal of older keys. Further tests call the helper operations directly and go through
 * the two record readers, which must rewrite the settings before they build the record.
 */
#include "patch/legacy_fx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json_number.hpp"
#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "patch/fx_dto.hpp"

namespace moravox {
namespace {

using json::Json;

// Uses EXPECT because a fatal gtest assertion needs a function that returns void. Bad text is
// recorded as a failure and the caller goes on with a default-constructed value.
Json parse(std::string_view text) {
  auto v = json::parse_json(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error());
  return v ? *v : Json();
}

// Two settings objects hold the same settings when they have the same keys and values; a
// written float counts as equal when the record would read the same 32-bit value from it.
bool same_settings(const Json& a, const Json& b) {
  // Both sides must be floats to get this tolerance; a float beside an integer goes on to
  // strict_equal. Rounding to 32 bits lets a computed 350 / 1000 match a written 0.35 even if the
  // two doubles differ in their last bits.
  if (a.is_number_float() && b.is_number_float())
    return json::nearest_float(a.get<double>()) == json::nearest_float(b.get<double>());
  if (a.is_object() && b.is_object()) {
    // Equal sizes, plus finding each key of a in b, prove that the key sets match, so b need not
    // be walked too. Without this check a key that is expected but was never written by the
    // migration would go unnoticed.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_settings(*it, *other)) return false;
    }
    return true;
  }
  // Arrays land here as a whole, so floats inside an array skip the 32-bit rounding above.
  return json::strict_equal(a, b);
}

// Both before and after are JSON texts; name goes into the failure message to tell which row of a
// table failed.
struct Case {
  const char* name;
  const char* before;
  const char* after;
};

// Each row is parsed afresh, so no state passes from one to the next, and the non-fatal EXPECT
// lets the remaining rows run after a mismatch. Key order in the expected text does not matter,
// because same_settings looks keys up by name.
void run_cases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    Json v = parse(c.before);
    migrate_legacy_fx(v);
    EXPECT_TRUE(same_settings(v, parse(c.after))) << c.name << "\n  got:      " << json::write_json(v)
                                                  << "\n  expected: " << c.after;
  }
}

// An older model is folded into a current type and its numbers move to the shared keys within
// limits. For l224, time stops at 90.0 (200 given), predelay starts at 0.5 (0.1 given), and treble
// becomes damping as 128 minus the value: 30 gives 98.0, while 300 would give -172 and is held at
// 0.0. A source of another kind is skipped, so the text "2" leaves an existing reverbTime of 3
// alone. For l480 the family word picks the type regardless of capitals, with hall for an absent
// or unknown word.
TEST(LegacyFx, OlderReverbModels) {
  // The rev7 mode decides between a reverb type and another effect; an absent or unknown mode
  // gives hall. Words such as chorus or delay turn the reverb off and the effect on, with a mix
  // taken from reverbMix held to 0..100, or 25.0 without one. An effect already set to true keeps
  // its settings, but a 1 does not count as on. Mode reverbflange leaves the reverb switch alone
  // and adds a flanger at 40.0. The high values fit 112 - 0.8 * high, with high held to 0..100: 50
  // gives 72.0, -10 gives 112.0 and 500 gives 32.0.
  const Case cases[] = {
      {"current types pass unchanged", R"({"reverbType":"hall","reverbTime":3,"reverbL224":1})",
       R"({"reverbType":"hall","reverbTime":3})"},
      {"lx224 is current", R"({"reverbType":"lx224","reverbTime":3})", R"({"reverbType":"lx224","reverbTime":3})"},
      {"no type", R"({"chorusOn":true})", R"({"chorusOn":true})"},
      {"type not a string", R"({"reverbType":224})", R"({"reverbType":224})"},
      {"l224 in capitals, limits",
       R"({"reverbType":"L224","reverbL224Time":200,"reverbL224Size":10,"reverbL224Predelay":0.1,)"
       R"("reverbL224Diffusion":-5,"reverbL224Width":64,"reverbL224Treble":30})",
       R"({"reverbType":"lx224","reverbTime":90.0,"reverbSize":10.0,"reverbPredelay":0.5,)"
       R"("reverbDiffusion":0.0,"reverbWidth":64.0,"reverbHiDamp":98.0})"},
      {"l224 treble above 128", R"({"reverbType":"l224","reverbL224Treble":300,"reverbHiDamp":5})",
       R"({"reverbType":"lx224","reverbHiDamp":0.0})"},
      {"l224 keys of another kind", R"({"reverbType":"l224","reverbL224Time":"2","reverbTime":3})",
       R"({"reverbType":"lx224","reverbTime":3})"},
      {"l480 all keys",
       R"({"reverbType":"l480","reverbL480Family":"AMBIENCE","reverbL480Time":0.01,"reverbL480Size":50,)"
       R"("reverbL480Diffusion":200,"reverbL480Motion":12,"reverbL480Predelay":300,"reverbL480Er":7,)"
       R"("reverbL480HiDamp":-1,"reverbL480LoDamp":20,"reverbL480Width":100})",
       R"({"reverbType":"chamber","reverbTime":0.12,"reverbSize":50.0,"reverbDiffusion":128.0,)"
       R"("reverbModDepth":12.0,"reverbPredelay":250.0,"reverbErLevel":7.0,"reverbHiDamp":0.0,)"
       R"("reverbLoDamp":20.0,"reverbWidth":100.0})"},
      {"l480 plate", R"({"reverbType":"l480","reverbL480Family":"Plate"})", R"({"reverbType":"plate"})"},
      {"l480 space", R"({"reverbType":"l480","reverbL480Family":"space"})", R"({"reverbType":"lx224"})"},
      {"l480 room", R"({"reverbType":"l480","reverbL480Family":"room"})", R"({"reverbType":"room"})"},
      {"l480 other family", R"({"reverbType":"l480","reverbL480Family":"cathedral"})", R"({"reverbType":"hall"})"},
      {"l480 no family", R"({"reverbType":"L480"})", R"({"reverbType":"hall"})"},
      {"rev7 room with every key",
       R"({"reverbType":"rev7","reverbRev7Mode":"gate","reverbRev7Time":200,"reverbRev7Size":20,)"
       R"("reverbRev7Predelay":0,"reverbRev7Diffusion":30,"reverbRev7Er":140,"reverbRev7Width":60,)"
       R"("reverbRev7High":50})",
       R"({"reverbType":"room","reverbTime":90.0,"reverbSize":20.0,"reverbPredelay":0.5,)"
       R"("reverbDiffusion":30.0,"reverbErLevel":128.0,"reverbWidth":60.0,"reverbHiDamp":72.0})"},
      {"rev7 early", R"({"reverbType":"rev7","reverbRev7Mode":"early","reverbRev7High":-10})",
       R"({"reverbType":"room","reverbHiDamp":112.0})"},
      {"rev7 reverse", R"({"reverbType":"rev7","reverbRev7Mode":"reverse","reverbRev7High":500})",
       R"({"reverbType":"room","reverbHiDamp":32.0})"},
      {"rev7 room", R"({"reverbType":"rev7","reverbRev7Mode":"room"})", R"({"reverbType":"room"})"},
      {"rev7 plate", R"({"reverbType":"rev7","reverbRev7Mode":"Plate","reverbRev7Time":"long","reverbTime":4})",
       R"({"reverbType":"plate","reverbTime":4})"},
      {"rev7 spring", R"({"reverbType":"rev7","reverbRev7Mode":"spring"})", R"({"reverbType":"plate"})"},
      {"rev7 chorus in capitals without a mix", R"({"reverbType":"REV7","reverbRev7Mode":"CHORUS","reverbOn":true})",
       R"({"reverbType":"room","reverbOn":false,"chorusOn":true,"chorusMix":25.0})"},
      {"rev7 chorus already on keeps its mix",
       R"({"reverbType":"rev7","reverbRev7Mode":"chorus","chorusOn":true,"chorusMix":20,"reverbMix":60})",
       R"({"reverbType":"room","reverbOn":false,"chorusOn":true,"chorusMix":20,"reverbMix":60})"},
      {"rev7 chorus switch not a boolean",
       R"({"reverbType":"rev7","reverbRev7Mode":"chorus","chorusOn":1,"reverbMix":60})",
       R"({"reverbType":"room","reverbOn":false,"chorusOn":true,"chorusMix":60.0,"reverbMix":60})"},
      {"rev7 phaser mix above 100", R"({"reverbType":"rev7","reverbRev7Mode":"phaser","reverbMix":150})",
       R"({"reverbType":"room","reverbOn":false,"phaserOn":true,"phaserMix":100.0,"reverbMix":150})"},
      {"rev7 flanger", R"({"reverbType":"rev7","reverbRev7Mode":"flanger","reverbMix":-4})",
       R"({"reverbType":"room","reverbOn":false,"flangerOn":true,"flangerMix":0.0,"reverbMix":-4})"},
      {"rev7 tremolo", R"({"reverbType":"rev7","reverbRev7Mode":"tremolo","reverbMix":40.5})",
       R"({"reverbType":"room","reverbOn":false,"tremoloOn":true,"tremoloMix":40.5,"reverbMix":40.5})"},
      {"rev7 ensemble", R"({"reverbType":"rev7","reverbRev7Mode":"ensemble","chorusMode":"junoi"})",
       R"({"reverbType":"room","reverbOn":false,"chorusOn":true,"chorusMix":25.0,"chorusMode":"ensemble"})"},
      {"rev7 ensemble with chorus on",
       R"({"reverbType":"rev7","reverbRev7Mode":"ensemble","chorusOn":true,"chorusMode":"junoi"})",
       R"({"reverbType":"room","reverbOn":false,"chorusOn":true,"chorusMode":"junoi"})"},
      {"rev7 echo",
       R"({"reverbType":"rev7","reverbRev7Mode":"echo","reverbRev7DelayA":350,"reverbRev7Feedback":200,)"
       R"("reverbMix":30})",
       R"({"reverbType":"room","reverbOn":false,"delayOn":true,"delayMix":30.0,"delayTime":0.35,)"
       R"("delayFeedback":128.0,"reverbMix":30})"},
      {"rev7 delay time limits", R"({"reverbType":"rev7","reverbRev7Mode":"delay","reverbRev7DelayA":5000})",
       R"({"reverbType":"room","reverbOn":false,"delayOn":true,"delayMix":25.0,"delayTime":3.0})"},
      {"rev7 delay time too short", R"({"reverbType":"rev7","reverbRev7Mode":"delay","reverbRev7DelayA":0})",
       R"({"reverbType":"room","reverbOn":false,"delayOn":true,"delayMix":25.0,"delayTime":0.001})"},
      {"rev7 delay with the echo on",
       R"({"reverbType":"rev7","reverbRev7Mode":"delay","delayOn":true,"reverbRev7DelayA":100,)"
       R"("reverbRev7Feedback":10,"delayTime":1})",
       R"({"reverbType":"room","reverbOn":false,"delayOn":true,"delayTime":1})"},
      {"rev7 reverbflange", R"({"reverbType":"rev7","reverbRev7Mode":"reverbflange","reverbRev7Size":3})",
       R"({"reverbType":"hall","reverbSize":3.0,"flangerOn":true,"flangerMix":40.0})"},
      {"rev7 reverbflange with flanger on",
       R"({"reverbType":"rev7","reverbRev7Mode":"reverbflange","flangerOn":true,"flangerMix":5})",
       R"({"reverbType":"hall","flangerOn":true,"flangerMix":5})"},
      {"rev7 other mode", R"({"reverbType":"rev7","reverbRev7Mode":"hall2"})", R"({"reverbType":"hall"})"},
      {"rev7 no mode", R"({"reverbType":"rev7"})", R"({"reverbType":"hall"})"},
      {"t246 program l in either case, step limited",
       R"({"reverbType":"t246","reverbT246Program":"L","reverbT246Rt":20})",
       R"({"reverbType":"lx224","reverbTime":20.0})"},
      {"t246 program l in small letters", R"({"reverbType":"T246","reverbT246Program":"l","reverbT246Rt":20})",
       R"({"reverbType":"lx224","reverbTime":20.0})"},
      {"t246 program l", R"({"reverbType":"t246","reverbT246Program":"l","reverbT246Rt":0})",
       R"({"reverbType":"lx224","reverbTime":2.0})"},
      {"t246 program e", R"({"reverbType":"t246","reverbT246Program":"e","reverbT246Rt":3.7})",
       R"({"reverbType":"hall","reverbTime":1.0})"},
      {"t246 program m without a step", R"({"reverbType":"t246","reverbT246Program":"M"})",
       R"({"reverbType":"hall","reverbTime":1.5})"},
      {"t246 program n has a fixed time", R"({"reverbType":"t246","reverbT246Program":"n","reverbT246Rt":15})",
       R"({"reverbType":"room","reverbTime":0.6})"},
      {"t246 other letter", R"({"reverbType":"t246","reverbT246Program":"x","reverbT246Rt":-3})",
       R"({"reverbType":"room","reverbTime":0.2})"},
      {"t246 longer program", R"({"reverbType":"t246","reverbT246Program":"ee","reverbT246Rt":15})",
       R"({"reverbType":"room","reverbTime":2.5})"},
      {"t246 nothing given", R"({"reverbType":"t246"})", R"({"reverbType":"room","reverbTime":1.0})"},
      {"t246 delay, low-pass, width",
       R"({"reverbType":"t246","reverbT246Program":"e","reverbT246Rt":15,"reverbT246Delay":300,)"
       R"("reverbT246Lowpass":0,"reverbT246Width":100})",
       R"({"reverbType":"hall","reverbTime":4.5,"reverbPredelay":250.0,"reverbHiDamp":112.0,"reverbWidth":96.0})"},
      {"t246 open low-pass, wide",
       R"({"reverbType":"t246","reverbT246Lowpass":9,"reverbT246Width":200})",
       R"({"reverbType":"room","reverbTime":1.0,"reverbHiDamp":48.0,"reverbWidth":128.0})"},
  };
  // In the t246 rows the program letter picks the type and also how the step is turned into a
  // time: step 15 gives 4.5 for e, 2.5 for the unknown word "ee" and 0.6 for n. A negative step is
  // held at the lowest one, so -3 gives 0.2. A time is written even when neither program nor step
  // is present. Width 100 becomes 96.0, and 200 stops at the limit of 128.0.
  run_cases(cases);
}

// Low-pass corners turn into damping on a logarithmic scale: 12 kHz gives 48 and 2 kHz gives 112,
// because log(12 / 2) / log(6) is 1. The tables cover those two ends; this test takes points
// between them, where a linear mapping would give other numbers.
TEST(LegacyFx, LowPassCornersBetweenTheEnds) {
  // The step 3.9 is cut down to 3, not rounded to 4.
  Json v = parse(R"({"reverbType":"t246","reverbT246Lowpass":3.9})");  // index 3: 5 kHz
  migrate_legacy_fx(v);
  // This comes to about 64 * 0.489 + 48 = 79.27. The tolerance allows the code to arrive at the
  // logarithms in a different order of operations.
  EXPECT_NEAR(v["reverbHiDamp"].get<double>(), 64.0 * std::log(12.0 / 5.0) / std::log(6.0) + 48.0, 1e-9);
  // The cut is given in hertz here, so 3000 yields the ratio 12 / 3 = 4 and a damping of about
  // 97.52. The switch and a usable name are both needed, since without them the irHighCut key is
  // dropped and no reverb setting is written.
  Json ir = parse(R"({"irOn":true,"irName":"Hall","irHighCut":3000})");
  migrate_legacy_fx(ir);
  EXPECT_NEAR(ir["reverbHiDamp"].get<double>(), 64.0 * std::log(4.0) / std::log(6.0) + 48.0, 1e-9);
}

// Impulse names come from irChain, with irName used when the chain offers no usable one; blank
// texts and values that are not strings are skipped. The first cabinet name can set ampCab and the
// first room name can turn the reverb on, so in the last row "212" and "Spring" have no effect.
// With irOn false, or not a boolean, the older keys are still removed but nothing is derived from
// them.
TEST(LegacyFx, ImpulseResponseEffect) {
  // The mix is 0.35 times irMix, held to 10..45, with 100 assumed when it is absent: 80 gives
  // 28.0, 200 would give 70 and is held at 45.0, and no value gives 35.0. Width is scaled by 1.5,
  // so 50 gives 75.0 and 100 stops at 128.0.
  const Case cases[] = {
      {"cabinet and room from a chain",
       R"({"irOn":true,"irChain":["Marshall 4x12 V30","Cathedral"],"ampOn":true,"ampCab":"off",)"
       R"("reverbOn":false,"irName":"ignored room","irDelay":30,"irWidth":50,"irHighCut":12000})",
       R"({"ampOn":true,"ampCab":"v30","reverbOn":true,"reverbType":"lx224","reverbTime":4.5,)"
       R"("reverbMix":35.0,"reverbPredelay":30.0,"reverbWidth":75.0,"reverbHiDamp":48.0})"},
      {"mix share", R"({"irOn":true,"irName":"x","irMix":80})",
       R"({"reverbOn":true,"reverbType":"hall","reverbTime":3.0,"reverbMix":28.0})"},
      {"mix upper limit", R"({"irOn":true,"irName":"x","irMix":200})",
       R"({"reverbOn":true,"reverbType":"hall","reverbTime":3.0,"reverbMix":45.0})"},
      {"mix lower limit", R"({"irOn":true,"irName":"x","irMix":0})",
       R"({"reverbOn":true,"reverbType":"hall","reverbTime":3.0,"reverbMix":10.0})"},
      {"limits of delay, width and cut",
       R"({"irOn":true,"irName":"x","irDelay":0,"irWidth":100,"irHighCut":100})",
       R"({"reverbOn":true,"reverbType":"hall","reverbTime":3.0,"reverbMix":35.0,"reverbPredelay":0.5,)"
       R"("reverbWidth":128.0,"reverbHiDamp":112.0})"},
      {"ir switched off: keys removed, nothing else",
       R"({"irOn":false,"irChain":["4x12"],"irName":"Hall","irMix":50,"ampOn":true,"ampCab":"off","ir":1})",
       R"({"ampOn":true,"ampCab":"off","ir":1})"},
      {"ir switch not a boolean", R"({"irOn":1,"irName":"Hall"})", R"({})"},
      {"no usable names", R"({"irOn":true,"irChain":[" ","",7,null],"irName":" \t "})", R"({})"},
      {"name when the chain has none", R"({"irOn":true,"irChain":["  "],"irName":"Big Plate"})",
       R"({"reverbOn":true,"reverbType":"plate","reverbTime":2.0,"reverbMix":35.0})"},
      {"chain not an array", R"({"irOn":true,"irChain":"4x12","irName":"studio"})",
       R"({"reverbOn":true,"reverbType":"room","reverbTime":1.2,"reverbMix":35.0})"},
      {"reverb already on keeps its settings", R"({"irOn":true,"irName":"Cave","reverbOn":true,"reverbMix":5})",
       R"({"reverbOn":true,"reverbMix":5})"},
      {"cabinet only with the rig on", R"({"irOn":true,"irName":"greenback","ampOn":false,"ampCab":"off"})",
       R"({"ampOn":false,"ampCab":"off"})"},
      {"cabinet keeps a chosen one", R"({"irOn":true,"irName":"greenback","ampOn":true,"ampCab":"bass810"})",
       R"({"ampOn":true,"ampCab":"bass810"})"},
      {"cabinet when none chosen", R"({"irOn":true,"irName":"greenback","ampOn":true})",
       R"({"ampOn":true,"ampCab":"v30"})"},
      {"cabinet OFF in capitals", R"({"irOn":true,"irName":"1960 cab","ampOn":true,"ampCab":"OFF"})",
       R"({"ampOn":true,"ampCab":"g12t75"})"},
      {"cabinet empty", R"({"irOn":true,"irName":"Closed 2x12","ampOn":true,"ampCab":""})",
       R"({"ampOn":true,"ampCab":"closed212"})"},
      {"only the first cabinet and the first room act",
       R"({"irOn":true,"irChain":["Mesa","Drum Room","212","Spring"],"ampOn":true,"ampCab":"off"})",
       R"({"ampOn":true,"ampCab":"v30","reverbOn":true,"reverbType":"room","reverbTime":1.2,"reverbMix":35.0})"},
  };
  // Choices already made win over the impulse response. A reverb that is on keeps its type, time
  // and mix, and a cabinet is replaced just when ampOn is true and ampCab is absent, empty or
  // "off" in either case.
  run_cases(cases);
}

TEST(LegacyFx, ImpulseResponseNamesAreClassifiedInOrder) {
  // A row sets either cab or room, and the one left as nullptr means that side must stay
  // untouched. The field time is compared only for rows that set room.
  struct Named {
    const char* name;
    const char* cab;   // cabinet result, or nullptr
    const char* room;  // reverb type, or nullptr
    double time;
  };
  // Many names fit several groups, so the order of the checks is what these rows pin down. Cabinet
  // words go before room words ("plate 212" is a cabinet), plate before room ("Spring Room"),
  // chamber before hall, and room before the large spaces ("drum space"). The number 57 needs to
  // stand apart or follow "SM": "a 57 mic" is a cabinet, but "57mic" falls through to hall, the
  // result for unmatched names.
  const Named names[] = {
      {"G12T-75 1960", "g12t75", nullptr, 0},  {"Cab 2x12", "closed212", nullptr, 0},
      {"plate 212", "closed212", nullptr, 0},   {"My CAB", "v30", nullptr, 0},
      {"412", "v30", nullptr, 0},               {"Celestion", "v30", nullptr, 0},
      {"SM57", "v30", nullptr, 0},              {"a 57 mic", "v30", nullptr, 0},
      {"421", "v30", nullptr, 0},               {"1x12 open", "v30", nullptr, 0},
      {"Spring Room", nullptr, "plate", 2.0},   {"Chamber Hall", nullptr, "chamber", 2.4},
      {"Vocal Booth", nullptr, "room", 1.2},    {"foyer", nullptr, "room", 1.2},
      {"drum space", nullptr, "room", 1.2},     {"Grand Canyon", nullptr, "lx224", 4.5},
      {"reverse", nullptr, "lx224", 4.5},       {"57mic", nullptr, "hall", 3.0},
      {"Concert", nullptr, "hall", 3.0},
  };
  for (const Named& n : names) {
    Json v = Json::object();
    v["irOn"] = true;
    v["irName"] = n.name;
    // The amp has to be on with its cabinet "off", otherwise a name recognised as a cabinet would
    // leave no trace and the row could not tell the groups apart.
    v["ampOn"] = true;
    v["ampCab"] = "off";
    migrate_legacy_fx(v);
    if (n.cab != nullptr) {
      EXPECT_EQ(v["ampCab"], n.cab) << n.name;
      // A cabinet name must not switch the reverb on as well. The check uses contains because
      // indexing a non-const object creates an absent key.
      EXPECT_FALSE(v.contains("reverbOn")) << n.name;
    } else {
      EXPECT_EQ(v["ampCab"], "off") << n.name;
      EXPECT_EQ(v["reverbType"], n.room) << n.name;
      // This is an exact comparison of doubles, stricter than same_settings: a time of 1.2 that
      // had passed through a 32-bit float would fail here.
      EXPECT_EQ(v["reverbTime"].get<double>(), n.time) << n.name;
    }
  }
}

// No row has a reverbType, so the removal of older keys does not depend on a model being named.
// The four model prefixes remove whatever follows them, reverbBits and reverbRate must match in
// full, and "ir" must be followed by a capital letter. That is why irX goes while ir, irx and ir7
// stay. In order, repeated "ir" entries are removed too and the others keep their sequence.
TEST(LegacyFx, OlderKeysAndTheIrSlotAreRemoved) {
  const Case cases[] = {
      {"key families",
       R"({"reverbRev7":1,"reverbRev7X":1,"reverbT246Q":1,"reverbL224":1,"reverbL480Zz":1,"reverbBits":1,)"
       R"("reverbRate":1,"irOn":false,"irX":1,"irZ9":1,"reverbRev":1,"reverbBitsX":1,"ir":1,"irx":1,)"
       R"("IrOn":1,"ir7":1,"reverbModRate":1})",
       R"({"reverbRev":1,"reverbBitsX":1,"ir":1,"irx":1,"IrOn":1,"ir7":1,"reverbModRate":1})"},
      {"ir slot", R"({"order":["drumbox","ir","chorus","ir"]})", R"({"order":["drumbox","chorus"]})"},
      {"only the exact word", R"({"order":["IR"," ir",1,"ir"]})", R"({"order":["IR"," ir",1]})"},
      {"order not an array", R"({"order":"ir"})", R"({"order":"ir"})"},
  };
  run_cases(cases);
}

// Values that are not objects pass through unchanged. The array row holds the word "ir" at the top
// level, where it must survive: it is removed just from an array under the order key.
TEST(LegacyFx, OtherValuesAreLeftAlone) {
  for (const char* text : {"[1,\"ir\"]", "\"rev7\"", "5", "null", "true"}) {
    Json v = parse(text);
    // A copy is needed because the migration works in place on v.
    const Json before = v;
    migrate_legacy_fx(v);
    EXPECT_TRUE(json::strict_equal(v, before)) << text;
  }
}

// Exercises the helpers one at a time on a shared object, so later checks rely on what earlier
// calls left in o.
TEST(LegacyFx, KeyRewritingOperations) {
  Json o = parse(R"({"reverbType":"L224","n":3,"reverbRev7Time":200,"reverbTime":2})");
  // The text comes back in lower case, which is what lets the migration accept "L224" and "l224"
  // alike. A number or an absent key gives an empty text instead of an error.
  EXPECT_EQ(legacy_fx_text(o, "reverbType"), "l224");
  EXPECT_EQ(legacy_fx_text(o, "n"), "");
  EXPECT_EQ(legacy_fx_text(o, "absent"), "");
  // Only ASCII letters are lowered: C becomes c, while the two-byte Ä is kept as it is.
  EXPECT_EQ(legacy_fx_text(parse(R"({"t":"ÄbC"})"), "t"), "Äbc");

  legacy_fx_copy_number(o, "reverbRev7Time", "reverbTime", 0.12, 90.0);
  EXPECT_TRUE(json::strict_equal(o["reverbTime"], Json(90.0)));
  EXPECT_EQ(o["reverbRev7Time"], 200);  // the source keeps its value
  // The source holds a text, so the target keeps its 3 and is neither cleared nor set to a limit.
  legacy_fx_copy_number(o, "reverbType", "n", 0.0, 1.0);
  EXPECT_EQ(o["n"], 3);

  // JSON has no form for NaN or infinity, so such a number is stored as null. The key is written
  // all the same, replacing the old 3 here and creating m below.
  legacy_fx_set_number(o, "n", std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(o["n"].is_null());
  legacy_fx_set_number(o, "m", -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(o["m"].is_null());
  legacy_fx_set_number(o, "m", 4.0);
  EXPECT_TRUE(json::strict_equal(o["m"], Json(4.0)));

  // An empty result tells an absent or non-numeric delay apart from a real 0. The number is
  // returned unscaled; in the tables 350 ends up as a delayTime of 0.35, held to 0.001..3.0.
  EXPECT_FALSE(legacy_rev7_delay_a(o));
  EXPECT_EQ(legacy_rev7_delay_a(parse(R"({"reverbRev7DelayA":12})")), 12.0);
  EXPECT_FALSE(legacy_rev7_delay_a(parse(R"({"reverbRev7DelayA":"12"})")));

  Json rev7 = parse(R"({"reverbRev7Time":200,"reverbRev7High":50})");
  // Besides setting the type, this call moves the model's numbers: the time 200 is held at 90.0,
  // and the high value 50 gives 112 - 40 = 72.0.
  legacy_rev7_reverb(rev7, "Plate");
  EXPECT_EQ(rev7["reverbType"], "Plate");  // the word is set as given
  EXPECT_EQ(rev7["reverbTime"].get<double>(), 90.0);
  EXPECT_EQ(rev7["reverbHiDamp"].get<double>(), 72.0);

  // Operations on something that is no object change nothing and do not throw.
  Json array = Json::array();
  legacy_fx_set_number(array, "k", 1.0);
  legacy_reverb_to_effect(array, "chorusOn", "chorusMix", 10.0);
  legacy_rev7_reverb(array, "room");
  EXPECT_TRUE(array.empty() && array.is_array());
}

// Covers three rewrites in one input: the t246 reverb, the cabinet taken from irChain and the "ir"
// slot in order. The name "4x12" is a cabinet, so it leaves the reverb settings derived from t246
// alone.
TEST(LegacyFx, TheReadersRewriteBeforeBuildingTheRecord) {
  const char* text =
      R"({"reverbType":"t246","reverbT246Program":"l","reverbT246Rt":20,"irOn":true,"irChain":["4x12"],)"
      R"("ampOn":true,"ampCab":"off","order":["drumbox","ir","chorus"]})";
  json::JsonReader in(text);
  auto fx = read_fx_dto(in);
  ASSERT_TRUE(fx) << fx.error();
  EXPECT_EQ(fx->reverbType, "lx224");
  EXPECT_EQ(fx->reverbTime, 20.0f);
  EXPECT_EQ(fx->ampCab, "v30");
  EXPECT_EQ(fx->order, (std::vector<std::string>{"drumbox", "chorus"}));
  // The reader that works from text and the one that takes a parsed value must build equal records
  // from the same settings.
  EXPECT_EQ(fx_dto_from_arg(parse(text)), fx);

  // Extreme older values land within the reverb's ranges.
  auto extreme =
      fx_dto_from_arg(parse(R"({"reverbType":"l224","reverbL224Treble":-1e308,"reverbL224Time":-1e308})"));
  ASSERT_TRUE(extreme) << extreme.error();
  // Treble -1e308 gives 128 + 1e308 before the limit. That exceeds the largest 32-bit float, so
  // the value has to be held to 128 while it is still a double.
  EXPECT_EQ(extreme->reverbHiDamp, 128.0f);
  EXPECT_EQ(extreme->reverbTime, 0.12f);
}

}  // namespace
}  // namespace moravox
