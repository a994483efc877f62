/*
 * Feeds parameter names and texts to set_param_text and checks the resulting patch or the exact
 * refusal message. The large table works by comparison: the patch is turned into a value before
 * and after the call, and the differences become a JSON change list, so a stray change to another
 * field fails a row too. Further cases prepare the patch first and then look at it directly,
 * because their outcome depends on what it held before. The last case pairs the setter with
 * get_switch_param, which reads switches back as numbers.
 */
#include "params/param_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json/json_write.hpp"
#include "params/patch_value.hpp"
#include "params/patchdiff.hpp"
#include "voice/tuning.hpp"

namespace moravox {
namespace {

using json::Json;

// Sets a text parameter on a copy of `base` and answers what changed, as a change list text,
// or the refusal (which must have changed nothing).
std::string changes_of(const SynthParams& base, const std::string& name, const std::string& value) {
  // Works on a copy so that the base stays the reference for the diff and can serve the next row
  // as well.
  SynthParams p = base;
  auto s = set_param_text(p, name, value);
  // The diff is taken before the outcome is looked at, because a refusal has to be checked for
  // side effects too. No difference gives the text [].
  const std::string changes = write_param_changes_json(diff_params(synth_params_to_value(base), synth_params_to_value(p)));
  // A refusal that left a trace gets the change list appended, so it can no longer equal the plain
  // refusal text that a row expects.
  if (!s) return "error: " + s.error() + (changes == "[]" ? "" : " but changed " + changes);
  return changes;
}

// Paths count from 0 while names count from 1, so lfo2Dest lands at /lfos/1/dest. Noise
// oscillators answer to two sets of names: osc9 and noise1 both lead to /noise/0.
TEST(SetParamText, WordsAreCheckedAndStoredByTheirRow) {
  // Rows report differences from this patch, so an accepted value equal to the one already here
  // would give [] and no path. That is why the fxBbdCompand row sends 0: the setting starts out
  // on.
  const SynthParams base = init_patch();
  // Refusals are compared in full, so the quoted input matters: YES comes back as yes because
  // on/off words are lower-cased before the check, while the tuning Bogus is quoted as typed.
  // Numbered names fail in their own ways: osc11Mode names no existing oscillator, lfo1Rate names
  // no text field, and envelope, with no number after env, is simply an unknown parameter.
  struct Case {
    const char* name;
    // Passed on untouched, spaces and case included, since trimming and case folding differ from
    // one parameter to another.
    const char* value;
    const char* result;  // the change list, or "error: " and the refusal
  };
  // What is checked and what is stored can differ. " LPLDR24" passes the filter check and is
  // stored as typed, " MOOG " is stored as moog, "wave scan" takes the listed spelling Wave Scan,
  // and an empty LFO destination becomes Off. The reverb word Lush is stored as lx224. Numbers
  // round halves away from zero: -2.5 becomes -3 and 7.5 becomes 8. Delay note values are also
  // held to a range, 40 giving 23 and -4 giving 0, while 1e6 BBD stages are stored unchanged.
  // 1e39, beyond the range of a float, is refused.
  const Case cases[] = {
      // on/off words: lower-cased, never trimmed
      {"fxChorusOn", "ON", R"([{"path":"/fx/chorusOn","value":true}])"},
      {"fxChorusOn", "True", R"([{"path":"/fx/chorusOn","value":true}])"},
      {"fxChorusOn", "1", R"([{"path":"/fx/chorusOn","value":true}])"},
      {"fxChorusOn", " on", "error: expected on or off, got  on"},
      {"fxChorusOn", "yes", "error: expected on or off, got yes"},
      {"fxChorusOn", "YES", "error: expected on or off, got yes"},
      {"dFilterOn", "OFF", R"([{"path":"/dfilter/on","value":false}])"},
      {"aFilterOn", "false", R"([{"path":"/afilter/on","value":false}])"},
      {"arpOn", "on", R"([{"path":"/arp/enabled","value":true}])"},
      {"arpLatch", "on", R"([{"path":"/arp/latch","value":true}])"},
      {"fxBbdCompand", "0", R"([{"path":"/fx/bbdCompand","value":false}])"},
      {"fxDrumboxMidiGm", "on", R"([{"path":"/fx/drumboxMidiGm","value":true}])"},
      {"fxAmpCascade", "off", R"([{"path":"/fx/ampCascade","value":false}])"},
      {"seqOn", "on", "error: unknown text parameter: seqOn"},
      {"particleOn", "on", "error: unknown text parameter: particleOn"},
      {"fmOn", "on", "error: unknown text parameter: fmOn"},
      // words
      {"midiChannel", " 16 ", R"([{"path":"/midiChannel","value":"16"}])"},
      {"midiChannel", "+5", R"([{"path":"/midiChannel","value":"+5"}])"},
      {"midiChannel", "Unison", R"([{"path":"/midiChannel","value":"unison"}])"},
      {"midiChannel", "0", "error: MIDI channel must be omni, unison or 1-16, not 0"},
      {"midiChannel", "17", "error: MIDI channel must be omni, unison or 1-16, not 17"},
      {"midiChannel", "-1", "error: MIDI channel must be omni, unison or 1-16, not -1"},
      {"tuning", " Just ", R"([{"path":"/tuning","value":"just"}])"},
      {"tuning", "Bogus", "error: unknown tuning: Bogus"},
      {"dFilterKind", " LPLDR24", R"([{"path":"/dfilter/kind","value":" LPLDR24"}])"},
      {"dFilterKind", "lpLdr99", "error: unknown digital filter type: lpLdr99"},
      {"dFilterDrivePos", "POST", R"([{"path":"/dfilter/drivePos","value":"post"}])"},
      {"dFilterDrivePos", " post", "error: drive position must be pre or post, not  post"},
      {"aFilterModel", " MOOG ", R"([{"path":"/afilter/model","value":"moog"}])"},
      {"aFilterModel", "korg", "error: unknown analog filter model: korg"},
      {"seqDirection", " Ping-Pong ", R"([{"path":"/seq/direction","value":"ping-pong"}])"},
      {"seqDirection", "Sideways", "error: unknown sequencer direction: Sideways"},
      {"arpMode", "UpDn", R"([{"path":"/arp/mode","value":"updn"}])"},
      {"arpMode", "sideways", "error: unknown arp mode: sideways"},
      {"arpOctaveMode", "ALT2", R"([{"path":"/arp/octaveMode","value":"alt2"}])"},
      {"arpOctaveMode", "x", "error: unknown arp octave mode: x"},
      {"fxChorusMode", "JunoII", R"([{"path":"/fx/chorusMode","value":"junoii"}])"},
      {"fxChorusMode", "Juno3", "error: unknown chorus mode: Juno3"},
      {"fxRotaryMode", "Leslie122", R"([{"path":"/fx/rotaryMode","value":"leslie122"}])"},
      {"fxRotaryMode", "spin", "error: unknown rotary mode: spin"},
      {"fxWahMode", "Manual", R"([{"path":"/fx/wahMode","value":"manual"}])"},
      {"fxWahMode", "pedal", "error: unknown wah mode: pedal"},
      {"fxDelayPan", "Bounce", R"([{"path":"/fx/delayPan","value":"bounce"}])"},
      {"fxDelayPan", "wide", "error: unknown delay pan mode: wide"},
      {"fxDelayFirst", "Random", R"([{"path":"/fx/delayFirst","value":"random"}])"},
      {"fxDelayFirst", "up", "error: echo pattern side must be left, right or random, not up"},
      {"fxAmpPedal", "Klon", R"([{"path":"/fx/ampPedal","value":"klon"}])"},
      {"fxAmpPedal", "wah", "error: unknown pedal: wah"},
      {"fxAmpModel", "JCM800", R"([{"path":"/fx/ampModel","value":"jcm800"}])"},
      {"fxAmpModel", "mesa", "error: unknown amp model: mesa"},
      {"fxAmpCab", "Bass810", R"([{"path":"/fx/ampCab","value":"bass810"}])"},
      {"fxAmpCab", "412", "error: unknown cabinet: 412"},
      {"fxReverbType", "Lush", R"([{"path":"/fx/reverbType","value":"lx224"}])"},
      {"fxReverbType", "PLATE", R"([{"path":"/fx/reverbType","value":"plate"}])"},
      {"fxReverbType", "rev7", "error: unknown reverb type: rev7"},
      {"fxReverbType", "l224", "error: unknown reverb type: l224"},
      {"fxReverbType", "cave", "error: unknown reverb type: cave"},
      {"ampIrPath", " /home/u/My IR.wav", R"([{"path":"/fx/ampIrPath","value":" /home/u/My IR.wav"}])"},
      {"fxAmpIrPath", "x", "error: unknown text parameter: fxAmpIrPath"},
      // numbers as text
      {"fxBbdStages", " 1000.5 ", R"([{"path":"/fx/bbdStages","value":1001.0}])"},
      {"fxBbdStages", "-2.5", R"([{"path":"/fx/bbdStages","value":-3.0}])"},
      {"fxBbdStages", "1e6", R"([{"path":"/fx/bbdStages","value":1000000.0}])"},
      {"fxBbdStages", ".5", R"([{"path":"/fx/bbdStages","value":1.0}])"},
      {"fxBbdStages", "\t12.\n", R"([{"path":"/fx/bbdStages","value":12.0}])"},
      {"fxBbdStages", "many", "error: BBD stages: expected a number, got many"},
      {"fxBbdStages", "0x10", "error: BBD stages: expected a number, got 0x10"},
      {"fxBbdStages", "+-5", "error: BBD stages: expected a number, got +-5"},
      {"fxBbdStages", "- 5", "error: BBD stages: expected a number, got - 5"},
      {"fxBbdStages", "1,5", "error: BBD stages: expected a number, got 1,5"},
      {"fxBbdStages", "inf", "error: BBD stages: expected a number, got inf"},
      {"fxBbdStages", "1e39", "error: BBD stages: expected a number, got 1e39"},
      {"fxDelayLeftDiv", "7.5", R"([{"path":"/fx/delayLeftDiv","value":8.0}])"},
      {"fxDelayLeftDiv", "40", R"([{"path":"/fx/delayLeftDiv","value":23.0}])"},
      {"fxDelayLeftDiv", "+3", R"([{"path":"/fx/delayLeftDiv","value":3.0}])"},
      {"fxDelayRightDiv", "-4", R"([{"path":"/fx/delayRightDiv","value":0.0}])"},
      {"fxDelayLeftDiv", "x", "error: delay note value: expected a number, got x"},
      {"fxDelayRightDiv", "", "error: delay note value: expected a number, got "},
      {"fxDelayRightDiv", "nan", "error: delay note value: expected a number, got nan"},
      // behind the prefixes
      {"lfo1Dest", "wave scan", R"([{"path":"/lfos/0/dest","value":"Wave Scan"}])"},
      {"lfo2Dest", "cutoff", R"([{"path":"/lfos/1/dest","value":"Cutoff"}])"},
      {"lfo2Dest", "", R"([{"path":"/lfos/1/dest","value":"Off"}])"},
      {"lfo1Dest", "filter", "error: unknown LFO destination: filter"},
      {"lfo1Wave", "My Wave", R"([{"path":"/lfos/0/wave","value":"My Wave"}])"},
      {"lfo1TrigSync", "Single", R"([{"path":"/lfos/0/trigSync","value":"single"}])"},
      {"lfo1TrigSync", "multi", "error: unknown LFO trig sync: multi"},
      {"lfo1Rate", "3", "error: unknown LFO text field: Rate"},
      {"lfo0Wave", "x", "error: LFO numbers start at 1"},
      {"lfo6Wave", "x", "error: no LFO 6"},
      {"osc9Kind", "Pink", R"([{"path":"/noise/0/kind","value":"pink"}])"},
      {"osc10Source", "BROWN", R"([{"path":"/noise/1/kind","value":"brown"}])"},
      {"noise2Kind", "crackle", R"([{"path":"/noise/1/kind","value":"crackle"}])"},
      {"noise1Kind", "purple", "error: unknown noise colour: purple"},
      {"noise1EnvSource", "ENV2", R"([{"path":"/noise/0/envSource","value":"env2"}])"},
      {"noise1EnvSource", "env4", "error: unknown oscillator ENV source: env4"},
      {"noise1Mode", "x", "error: unknown noise oscillator field: Mode"},
      {"noise3Kind", "pink", "error: noise oscillators are 1 and 2"},
      {"osc3Kind", "pink", "error: unknown text parameter: osc3Kind"},
      {"osc1Mode", "PDSaw", R"([{"path":"/oscs/0/mode","value":"pdsaw"}])"},
      {"osc1Mode", "fm", "error: unknown oscillator mode: fm"},
      {"osc1Source", "Wave:Big Pad", R"([{"path":"/oscs/0/source","value":"Wave:Big Pad"}])"},
      {"osc2WtName", "My Table", R"([{"path":"/oscs/1/wtName","value":"My Table"}])"},
      {"osc2KsExcite", "Harp ", R"([{"path":"/oscs/1/ksExcite","value":"harp "}])"},
      {"osc2PitchMode", "Ratio", R"([{"path":"/oscs/1/pitchMode","value":"ratio"}])"},
      {"osc2PitchMode", "hz", "error: unknown pitch mode: hz"},
      {"osc2EnvSource", "Env1", R"([{"path":"/oscs/1/envSource","value":"env1"}])"},
      {"osc0Mode", "freq", "error: oscillator numbers start at 1"},
      {"osc11Mode", "freq", "error: no oscillator 11"},
      {"env1EnvLoop", " INF ", R"([{"path":"/envs/0/envLoop","value":"inf"}])"},
      {"env1EnvLoop", "+50", R"([{"path":"/envs/0/envLoop","value":"+50"}])"},
      {"env1EnvLoop", "1", "error: Env Loop must be off, inf or 2-50, not 1"},
      {"env1EnvLoop", "51", "error: Env Loop must be off, inf or 2-50, not 51"},
      {"env2StageLoop", "DelayHold", R"([{"path":"/envs/1/stageLoop","value":"delayhold"}])"},
      {"env2StageLoop", "hold", "error: unknown stage loop: hold"},
      {"env2Attack", "1", "error: unknown ENV text field: Attack"},
      {"env0EnvLoop", "inf", "error: ENV numbers start at 1"},
      {"env6EnvLoop", "inf", "error: no ENV 6"},
      {"envelope", "x", "error: unknown text parameter: envelope"},
      {"bogus", "x", "error: unknown text parameter: bogus"},
  };
  // Each row starts from the same base, so their order does not matter. EXPECT lets later rows run
  // after a mismatch, and the quotes in the message make leading and trailing spaces visible.
  for (const Case& c : cases) EXPECT_EQ(changes_of(base, c.name, c.value), c.result) << c.name << " = '" << c.value << "'";
}

// An exception to the rule that a refusal changes nothing: a noise name with a valid number first
// grows the list to two entries, and the field and value are checked afterwards.
TEST(SetParamText, NoiseNamesPadTheNoiseListEvenWhenRefused) {
  SynthParams p = init_patch();
  // Emptied so that both entries have to be created by the call.
  p.noise.clear();
  // osc9 is the first noise oscillator, a valid number, so the padding is done before the unknown
  // field Bogus is refused.
  ASSERT_FALSE(set_param_text(p, "osc9Bogus", "x").has_value());
  ASSERT_EQ(p.noise.size(), 2u);
  EXPECT_EQ(p.noise[0], default_noise());
  // One entry is left and the field name is good this time, which shows that the padding also
  // comes before the check of the colour.
  p.noise.resize(1);
  ASSERT_FALSE(set_param_text(p, "noise2Kind", "purple").has_value());
  EXPECT_EQ(p.noise.size(), 2u);
  p.noise.resize(1);
  ASSERT_FALSE(set_param_text(p, "noise3Kind", "pink").has_value());
  EXPECT_EQ(p.noise.size(), 1u);  // the number is checked before the list is touched
}

// The seed comes from the tuning in force before the call, so the old name has to be read before
// "custom" replaces it.
TEST(SetParamText, ChoosingCustomSeedsTheDegreesFromTheNamedTuning) {
  SynthParams p = init_patch();
  ASSERT_TRUE(set_param_text(p, "tuning", "just").has_value());
  // Three entries of 7 are wrong in both length and value, so the list must be replaced as a whole
  // and not merely filled up.
  p.tuningCents.assign(3, 7.0f);
  ASSERT_TRUE(set_param_text(p, "tuning", "Custom").has_value());
  EXPECT_EQ(p.tuning, "custom");
  // The expected degrees come from the preset lookup itself, so the case does not repeat the
  // preset's numbers.
  const auto just = lookup_tuning_preset("just");
  ASSERT_TRUE(just.has_value());
  EXPECT_EQ(p.tuningCents, std::vector<float>(just->begin(), just->end()));
  // Twelve zeros are what a fresh patch holds, so this rules out a pass in which both lists are
  // just zeros.
  EXPECT_NE(p.tuningCents, std::vector<float>(12, 0.0f));

  p.tuningCents[4] = 33.0f;  // the user's own degrees survive choosing "custom" again
  // The patch is already on custom, so no seeding takes place, and the surrounding spaces do not
  // hide that.
  ASSERT_TRUE(set_param_text(p, "tuning", " custom ").has_value());
  EXPECT_EQ(p.tuningCents[4], 33.0f);

  SynthParams odd = init_patch();
  odd.tuning = "bohlen";  // not a named tuning: nothing to seed from
  odd.tuningCents = {1.0f};
  ASSERT_TRUE(set_param_text(odd, "tuning", "custom").has_value());
  // A single entry is kept as it is: without a preset the list is not resized either.
  EXPECT_EQ(odd.tuningCents, std::vector<float>{1.0f});

  SynthParams refused = init_patch();
  refused.tuning = "just";
  // The word is refused before any seeding. With "just" as the current tuning, a seed would have
  // shown up as degrees other than zero.
  ASSERT_FALSE(set_param_text(refused, "tuning", "custom!").has_value());
  EXPECT_EQ(refused.tuningCents, std::vector<float>(12, 0.0f));
}

// Each of these texts is accepted: unknown words are dropped, a repeated kind counts once at its
// first place, and other words for a kind are translated, such as rig for amp. The kinds left out
// are then placed one by one, each right behind its predecessor in the default order; drumbox,
// which has none, goes to the front.
TEST(SetParamText, EffectOrderIsCompletedAroundTheGivenKinds) {
  // All fifteen kinds. This order also decides where a kind that was not named is inserted.
  const std::vector<std::string> full_default = {"drumbox", "chorus", "flanger", "phaser", "dist",
                                                 "amp",     "lofi",   "rotary",  "tremolo", "vibrato",
                                                 "wah",     "eq",     "echo",    "bbd",     "reverb"};
  struct Case {
    const char* text;
    // The whole list is compared, since even a short text must give every kind exactly once.
    std::vector<std::string> order;
  };
  // Traced for "bbd,drumbox": the two keep their order, chorus goes behind drumbox, flanger behind
  // chorus and so on until echo goes behind eq. bbd is already present, so reverb goes behind it,
  // giving bbd, reverb, drumbox, chorus and the rest. For "echo, rig ,echo,bogus" the part to
  // build around is echo, amp.
  const Case cases[] = {
      {"reverb,chorus",
       {"drumbox", "reverb", "chorus", "flanger", "phaser", "dist", "amp", "lofi", "rotary", "tremolo", "vibrato", "wah",
        "eq", "echo", "bbd"}},
      {"echo, rig ,echo,bogus",
       {"drumbox", "chorus", "flanger", "phaser", "dist", "echo", "bbd", "reverb", "amp", "lofi", "rotary", "tremolo",
        "vibrato", "wah", "eq"}},
      {"", full_default},
      {",,,", full_default},
      {"DRUMS, Guitar,bucket_brigade", full_default},
      {"reverb,bbd,echo,eq,wah,vibrato,tremolo,rotary,lofi,amp,dist,phaser,flanger,chorus,drumbox",
       {"reverb", "bbd", "echo", "eq", "wah", "vibrato", "tremolo", "rotary", "lofi", "amp", "dist", "phaser", "flanger",
        "chorus", "drumbox"}},
      {"Distortion,delay,analog",
       {"drumbox", "chorus", "flanger", "phaser", "dist", "amp", "lofi", "rotary", "tremolo", "vibrato", "wah", "eq",
        "echo", "bbd", "reverb"}},
      {"bbd,drumbox",
       {"bbd", "reverb", "drumbox", "chorus", "flanger", "phaser", "dist", "amp", "lofi", "rotary", "tremolo", "vibrato",
        "wah", "eq", "echo"}},
  };
  for (const Case& c : cases) {
    SynthParams p = init_patch();
    // A junk order, so that an empty text has to write the default and cannot pass by leaving the
    // field alone.
    p.fx.order = {"x", "x"};
    ASSERT_TRUE(set_param_text(p, "fxOrder", c.text).has_value());
    EXPECT_EQ(p.fx.order, c.order) << c.text;
  }
}

// Pieces are split at commas, trimmed and converted, and the stored list is replaced only when all
// the pieces read are good.
TEST(SetParamText, StepValuesAreReadPieceByPiece) {
  SynthParams p = init_patch();
  ASSERT_TRUE(set_param_text(p, "lfo1StepValues", "1, -200 ,3").has_value());
  // -200 is held to -128 and not refused.
  EXPECT_EQ(p.lfos[0].stepValues, (std::vector<float>{1, -128, 3}));
  // A value a hair above the midpoint of 1 and the next float rounds up, from its text.
  ASSERT_TRUE(set_param_text(p, "lfo3StepValues", "1.00000005960464477539062500001,+0.5").has_value());
  // The text lies just above 1 + 2^-24, the midpoint. Read as a double first, it would land
  // exactly on that midpoint and then round to the even neighbour, 1.0. Direct conversion to float
  // gives the next value up.
  EXPECT_EQ(p.lfos[2].stepValues, (std::vector<float>{std::nextafter(1.0f, 2.0f), 0.5f}));
  // The message quotes the failing piece with its spaces. Empty pieces are kept when splitting, so
  // an empty text is one bad piece and a trailing comma adds one at the end.
  for (const auto& [value, message] : {std::pair{"1,,3", "bad step value: "}, {"1, x ,3", "bad step value:  x "},
                                       {"", "bad step value: "}, {"1,2,", "bad step value: "},
                                       {"1,inf", "bad step value: inf"}}) {
    auto s = set_param_text(p, "lfo1StepValues", value);
    ASSERT_FALSE(s.has_value()) << value;
    EXPECT_EQ(s.error(), message);
    // In "1,2," two good pieces come before the bad one, yet the list from the first call is still
    // in place.
    EXPECT_EQ(p.lfos[0].stepValues, (std::vector<float>{1, -128, 3})) << value;
  }
  // Only the first 64 pieces are read; the rest is not even checked.
  std::string many;
  // Builds 0 to 63, each followed by a comma, so the junk begins at piece 65.
  for (int i = 0; i < 64; ++i) many += std::to_string(i) + ",";
  many += "garbage,,";
  ASSERT_TRUE(set_param_text(p, "lfo2StepValues", many).has_value());
  ASSERT_EQ(p.lfos[1].stepValues.size(), 64u);
  EXPECT_EQ(p.lfos[1].stepValues[63], 63.0f);
}

// The reader answers 0 for off, 1 for on and 2 for a name it does not read as a switch.
TEST(GetSwitchParam, ReadsTheTwentyOneSwitches) {
  SynthParams p = init_patch();
  const char* readable[] = {"arpOn",       "seqOn",      "arpLatch",   "dFilterOn",  "aFilterOn", "fxChorusOn",
                            "fxFlangerOn", "fxPhaserOn", "fxDistOn",   "fxLofiOn",   "fxDelayOn", "fxReverbOn",
                            "fxRotaryOn",  "fxTremoloOn", "fxVibratoOn", "fxEqOn",   "fxWahOn",   "fxAmpOn",
                            "fxDrumboxEnabled", "fxDrumboxMulti", "fxDrumboxVariation"};
  for (const char* name : readable) {
    SynthParams q = p;
    // seqOn can be read but not set by text, so its field is written directly. Testing off and
    // then on means that a reader stuck on one answer fails, whatever the patch began with.
    if (std::string(name) == "seqOn") q.seq.enabled = false;
    else ASSERT_TRUE(set_param_text(q, name, "off").has_value()) << name;
    EXPECT_EQ(get_switch_param(q, name), 0) << name;
    if (std::string(name) == "seqOn") q.seq.enabled = true;
    else ASSERT_TRUE(set_param_text(q, name, "on").has_value()) << name;
    EXPECT_EQ(get_switch_param(q, name), 1) << name;
  }
  // Being settable does not make a name readable: the setter accepts fxBbdCompand and
  // fxAmpCascade, yet the reader answers 2 for both.
  for (const char* name : {"fxBbdOn", "fxBbdCompand", "fxAmpCascade", "fxDelayPattern", "fxDelayPingPong",
                           "fxReverbShimmerFat", "fxDrumboxMidiTempo", "fxDrumboxMidiGm", "mono", "bogus", ""}) {
    SynthParams q = p;
    // The result is ignored because names such as bogus are refused; the reader must answer 2
    // either way.
    set_param_text(q, name, "on");
    EXPECT_EQ(get_switch_param(q, name), 2) << name;
  }
}

}  // namespace
}  // namespace moravox
