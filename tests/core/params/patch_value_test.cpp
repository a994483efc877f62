/*
 * Checks that a parameter record becomes a JSON snapshot with exact numbers and ordered keys, and
 * that two snapshots can be compared to list what changed between them. Each test alters a record
 * made by init_patch() and hands it to synth_params_to_value. The snapshot is then inspected
 * directly, held against the compact patch text, read back into a record, or given to diff_params
 * with an earlier one. The last test applies such change lists to the earlier snapshot, which must
 * then equal the later one.
 */
#include "params/patch_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "json_pointer_apply.hpp"
#include "params/param_names.hpp"
#include "params/param_text.hpp"
#include "params/patchdiff.hpp"

namespace moravox {
namespace {

using json::Json;

// Returns the keys in iteration order, not sorted here, so comparing two results checks the order
// of the members as well as their names.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(SynthParamsToValue, FloatsAreExactDoublesAndKeysAreInByteOrder) {
  SynthParams p = init_patch();
  p.oscs[0].tune = 0.1f;
  p.algorithm = 5;
  const Json v = synth_params_to_value(p);
  const Json& tune = v["oscs"][0]["tune"];
  ASSERT_TRUE(tune.is_number_float());
  // 0.1f is not 0.1: this long decimal is the exact value of the nearest float. Widening a float
  // to double adds no error, so the comparison can be exact.
  EXPECT_EQ(tune.get<double>(), 0.100000001490116119384765625);
  // The text needs just enough digits to read back as the same double, 17 significant ones here. A
  // writer that formatted the value as a float would give 0.1 and fail.
  EXPECT_EQ(json::write_json(tune), "0.10000000149011612");
  EXPECT_TRUE(v["solo"].is_number_integer());
  EXPECT_EQ(json::write_json(v["solo"]), "-1");
  // The number kind follows the field: solo can be -1 and is held as signed, while algorithm is
  // held as unsigned. The checks on length, drumboxButtons and octave below pin the same choice
  // inside nested objects.
  EXPECT_TRUE(v["algorithm"].is_number_unsigned());
  EXPECT_EQ(json::write_json(v["algorithm"]), "5");
  EXPECT_EQ(json::write_json(v["level"]), "64.0");
  EXPECT_TRUE(v["seq"]["tracks"][0]["length"].is_number_unsigned());
  EXPECT_TRUE(v["fx"]["drumboxButtons"].is_number_unsigned());
  EXPECT_TRUE(v["oscs"][1]["octave"].is_number_integer());

  // In byte order a name comes before any longer name that starts with it, so "analog" precedes
  // "analogOn", and "mono" precedes "mpe" because 'o' is less than 'p'.
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{
                            "afilter", "algorithm", "analog", "analogOn", "arp", "bendRange", "dfilter", "envs",
                            "finalGain", "fmOn", "fx", "glide", "globalPitch", "level", "lfos", "midiChannel",
                            "modIndex", "mods", "mono", "mpe", "noise", "oscs", "pan", "particle", "ringAmount",
                            "ringOn", "seq", "solo", "tuning", "tuningCents", "tuningRoot", "vca", "voices"}));
  const std::string text = json::write_json(v);
  // rfind with position 0 can match only at the start, so this is a prefix test. It pins the
  // nesting, the key order and the ".0" that whole floats keep.
  EXPECT_EQ(text.rfind("{\"afilter\":{\"cutoff\":128.0,\"envAmt\":0.0,\"keytrack\":100.0,", 0), 0u) << text.substr(0, 80);
  // These counts make the test fail when a key is added to or dropped from a nested object,
  // without spelling out each long list of names.
  EXPECT_EQ(keys_of(v["oscs"][0]).size(), 34u);
  EXPECT_EQ(keys_of(v["noise"][0]).size(), 11u);
  EXPECT_EQ(keys_of(v["envs"][0]).size(), 19u);
  EXPECT_EQ(keys_of(v["lfos"][0]).size(), 18u);
  EXPECT_EQ(keys_of(v["fx"]).size(), 146u);
  EXPECT_EQ(keys_of(v["seq"]).size(), 9u);
}

TEST(SynthParamsToValue, NonFiniteFloatsAreNullAndEmptyListsStayArrays) {
  SynthParams p = init_patch();
  // JSON has no number for infinity or NaN, so both must appear as null in the snapshot.
  p.glide = std::numeric_limits<float>::infinity();
  p.lfos[2].rate = std::numeric_limits<float>::quiet_NaN();
  p.tuningCents.clear();
  p.mods.clear();
  const Json v = synth_params_to_value(p);
  EXPECT_TRUE(v["glide"].is_null());
  EXPECT_TRUE(v["lfos"][2]["rate"].is_null());
  // The neighbour of the changed entry must keep its number, so a null stays confined to the one
  // field that is not finite.
  EXPECT_EQ(json::write_json(v["lfos"][1]["rate"]), "4.0");
  EXPECT_EQ(json::write_json(v["tuningCents"]), "[]");
  EXPECT_EQ(json::write_json(v["mods"]), "[]");
  // Snapshots of one record always compare equal, the null included.
  EXPECT_TRUE(diff_params(v, synth_params_to_value(p)).empty());
}

// Same keys, nesting, texts, booleans and integers as the compact patch text; numbers that
// differ only in the precision the text keeps.
void expect_same_shape(const Json& snapshot, const Json& written, const std::string& at) {
  // A signed field holding a non-negative value reads back from text as unsigned; both
  // are integers of one value.
  if (snapshot.is_number_integer() && written.is_number_integer()) {
    EXPECT_TRUE(json::strict_equal(snapshot, written)) << at;
    return;
  }
  // A failed ASSERT returns from this call alone. The caller goes on with the next member, so one
  // run can report several differing paths.
  ASSERT_EQ(snapshot.type(), written.type()) << at;
  if (snapshot.is_object()) {
    // Comparing the key lists first also guards the loop: once they are equal, written[key] finds
    // a member for each key of the snapshot.
    ASSERT_EQ(keys_of(snapshot), keys_of(written)) << at;
    for (const auto& [key, value] : snapshot.items()) expect_same_shape(value, written[key], at + "/" + key);
  } else if (snapshot.is_array()) {
    ASSERT_EQ(snapshot.size(), written.size()) << at;
    for (std::size_t i = 0; i < snapshot.size(); ++i) expect_same_shape(snapshot[i], written[i], at + "/" + std::to_string(i));
  } else if (snapshot.is_number_float()) {
    // Narrowing both sides to float removes the difference in digits: 0.1 and 0.10000000149011612
    // are different doubles but the same float.
    EXPECT_EQ(static_cast<float>(snapshot.get<double>()), static_cast<float>(written.get<double>())) << at;
  } else {
    EXPECT_TRUE(json::strict_equal(snapshot, written)) << at;
  }
}

TEST(SynthParamsToValue, MatchesThePatchTextAndReadsBackAsTheSameRecord) {
  SynthParams p = init_patch();
  // 0.1f, 0.3f and a third have no exact binary form, so they show whether digits are lost on the
  // way. The added mods entry makes sure that a list of objects is covered too.
  p.oscs[2].tune = 0.1f;
  p.oscs[4].dx7Ratios = {0.3f, 2.5f};
  p.fx.reverbMix = 1.0f / 3.0f;
  p.seq.tracks[3].steps[9].note = -7.25f;
  p.mods.push_back({"lfo2", "osc3Ratio", 0.2f});
  const Json snapshot = synth_params_to_value(p);
  const auto text = write_synth_params_json(p);
  ASSERT_TRUE(text.has_value());
  const auto written = json::parse_json(*text);
  ASSERT_TRUE(written.has_value());
  expect_same_shape(snapshot, *written, "");
  // The second half goes back from the snapshot itself, not from the text, and compares whole
  // records, so a field that is written but not read would show up here.
  const auto back = synth_params_from_arg(snapshot);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, p);
}

TEST(SynthParamsToValue, ChangeListOfOneSetParam) {
  // Each call starts from a fresh initial record, so the expected replies do not depend on the
  // order of the calls below.
  const auto reply = [](const char* name, float v) {
    SynthParams p = init_patch();
    const Json before = synth_params_to_value(p);
    // EXPECT is needed here because ASSERT returns without a value, which does not compile in a
    // lambda that returns text.
    EXPECT_TRUE(set_param_value(p, name, v).has_value()) << name;
    return write_param_changes_json(diff_params(before, synth_params_to_value(p)));
  };
  // The initial level is already 64, so setting it again must report nothing.
  EXPECT_EQ(reply("level", 64.0f), "[]");
  // Parameter names count from 1 and paths count from 0, so osc3Ratio is found under /oscs/2.
  EXPECT_EQ(reply("osc3Ratio", 2.0f), R"([{"path":"/oscs/2/ratio","value":2.0}])");
  EXPECT_EQ(reply("osc1Tune", 0.1f), R"([{"path":"/oscs/0/tune","value":0.10000000149011612}])");
  // The setter takes a float, but the field is an integer, so 4.0f comes out as 4 without a
  // fraction.
  EXPECT_EQ(reply("voices", 4.0f), R"([{"path":"/voices","value":4}])");
  EXPECT_EQ(reply("tuningCent3", 10.0f), R"([{"path":"/tuningCents/2","value":10.0}])");
}

// ---- Property: change lists of random edits carry "before" to "after" -------------------------

TEST(SynthParamsToValue, ChangeListsOfRandomEditsCarryBeforeToAfter) {
  const char* const kNumberNames[] = {
      "osc3Ratio",  "osc1Level",   "osc9Level",        "env2Attack",   "lfo1Div",      "fxReverbMix",
      "seqLength",  "seqGate",     "seqStep2_5Note",   "seqTrack8On",  "tuningCent7",  "solo",
      "voices",     "tuningRoot",  "osc2Dx7Ratio4",    "osc5Ring",     "arpDivision",  "fxDrumboxButtons",
      "vcaLevel",   "dFilterMorph", "bendRange",        "mono",         "osc4EnvAttack", "noise2EnvRelease"};
  const std::pair<const char*, const char*> kTexts[] = {
      {"fxOrder", "reverb,chorus"}, {"tuning", "custom"},       {"tuning", "just"},       {"lfo2StepValues", "1,2,3"},
      {"lfo2StepValues", "5"},      {"osc1Source", "a/b~c"},    {"fxChorusOn", "on"},     {"midiChannel", "7"},
      {"lfo1Dest", "pitch"},        {"osc9Kind", "pink"},       {"fxReverbType", "lush"}, {"env3EnvLoop", "inf"}};
  // The fixed seed repeats the same raw draws in each run. How uniform_real_distribution turns
  // them into floats is up to the standard library, so the edited values can differ between
  // platforms.
  std::mt19937 rng(0xC0FFEE);
  std::uniform_real_distribution<float> value(-300.0f, 300.0f);
  // The record lives outside the loop, so edits pile up over the 250 rounds and later ones start
  // from lists that have grown and fields that are already NaN.
  SynthParams p = init_patch();
  for (int round = 0; round < 250; ++round) {
    const Json before = synth_params_to_value(p);
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // Cases 3 and 4 both fall to the default, so two edits in five on average set a number by
      // name. Results of the setters are ignored, because the property compares the snapshots
      // whatever an edit did.
      switch (rng() % 5) {
        case 0: {
          const auto& [name, text] = kTexts[rng() % std::size(kTexts)];
          (void)set_param_text(p, name, text);
          break;
        }
        case 1:  // lists that grow and shrink, as routes do
          if (rng() % 2 && !p.mods.empty()) p.mods.pop_back();
          else p.mods.push_back({"lfo1", "pitch", value(rng)});
          break;
        case 2:
          // NaN becomes null in the snapshot, so a first hit changes the kind of the value, while
          // a second hit on the same entry compares null with null and gives no change.
          p.oscs[rng() % p.oscs.size()].tune = std::numeric_limits<float>::quiet_NaN();
          break;
        default:
          (void)set_param_value(p, kNumberNames[rng() % std::size(kNumberNames)], value(rng));
          break;
      }
    }
    const Json after = synth_params_to_value(p);
    const ParamChanges list = diff_params(before, after);
    Json rebuilt = before;
    for (const ParamChange& c : list) {
      auto applied = test::apply_json_pointer(rebuilt, c.path, c.value);
      ASSERT_TRUE(applied.has_value()) << applied.error();
    }
    // The list, sent as text and read back as the page reads it, gives the same result.
    const auto sent = json::parse_json(write_param_changes_json(list));
    ASSERT_TRUE(sent.has_value());
    // Starting again from before keeps the two rebuilds independent, so a fault in the text form
    // cannot be hidden by changes already applied directly.
    Json rebuilt_from_text = before;
    for (const Json& c : *sent)
      ASSERT_TRUE(test::apply_json_pointer(rebuilt_from_text, c["path"].get<std::string>(), c["value"]).has_value());
    ASSERT_TRUE(json::strict_equal(rebuilt, after)) << write_param_changes_json(list);
    ASSERT_TRUE(json::strict_equal(rebuilt_from_text, after)) << write_param_changes_json(list);
  }
}

}  // namespace
}  // namespace moravox
