/*
 * Pins down how an editable patch of words, loose numbers and lists of uncertain length becomes
 * the fixed, range-limited patch the engine plays. The first tests feed single words to the
 * parsers, and the later ones send whole patches through the builder, so a rule often appears
 * twice: once alone and once in the built result. Most builder tests start from the init patch,
 * change a few fields and compare the outcome exactly. SoundFont loading goes through a fake
 * loader that counts its calls, and failure lines are read back by capturing stderr. The last
 * tests check that a built patch already carries its tables, so that applying it and rendering
 * allocate nothing.
 */
#include "params/build_instrument.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "engine.hpp"

namespace moravox {
namespace {

using Order = std::array<std::uint8_t, kFxSlotCount>;

// ---- Words ---------------------------------------------------------------------------------

TEST(InstrumentWords, EnvelopeLoopCounts) {
  struct Case {
    const char* word;
    std::uint8_t loops;
  };
  // Whole numbers from 2 to 50 count, and "inf" gives 255; the rest give 0, including 1, which is
  // in no way a loop. Outer white space, tabs and line ends included, is dropped and case is
  // ignored, but an inner space spoils the word. One leading plus is accepted, two are not. "256"
  // must give 0 by the range check, not by wrapping round in eight bits.
  for (const Case& c : std::vector<Case>{{"OFF", 0},   {" inf ", 255}, {"2", 2},   {"50", 50},
                                         {"51", 0},    {"1", 0},       {"+7", 7},  {"-7", 0},
                                         {"x", 0},     {"+", 0},       {"-", 0},   {"", 0},
                                         {"256", 0},   {"0002", 2},    {"7x", 0},  {"++7", 0},
                                         {"\t12\n", 12}, {"Inf", 255}, {"1 2", 0}}) {
    // The quotes in the message make leading and trailing blanks visible when a case fails.
    EXPECT_EQ(env_loop_count(c.word), c.loops) << '"' << c.word << '"';
  }
}

TEST(InstrumentWords, LfoWavesOscModesAndExciters) {
  struct Case {
    const char* word;
    // Also holds the oscillator mode and the exciter code in the two tables further down.
    std::uint8_t wave;
  };
  // Case and outer blanks are ignored. One inner space may be present or absent ("Saw Up",
  // "sawup"), but two are not folded into one, so "saw  up" falls back to 0, the same code as a
  // sine.
  for (const Case& c : std::vector<Case>{{"Sine", 0},         {" Triangle", 1}, {"Saw Up", 2},
                                         {"sawup", 2},        {"SAW DOWN", 3},  {"square", 4},
                                         {"Pulse 27%", 5},    {"pulse13", 6},   {"S&H", 7},
                                         {"Sample & Hold", 7}, {"noise", 8},    {"Random", 9},
                                         {"step ", 10},       {"", 0},          {"saw  up", 0}}) {
    EXPECT_EQ(lfo_wave_code(c.word), c.wave) << '"' << c.word << '"';
  }
  // The empty word gives 1, the code of "freq", and not 0 as in the wave table above. A change to
  // a shared fallback would therefore break one of the two tables.
  for (const Case& c : std::vector<Case>{{"phase", 0}, {"freq", 1},  {"", 1},      {" RING ", 2},
                                         {"pw", 3},    {"Sync", 4},  {"pdsq", 5},  {"pdsaw", 6},
                                         {"PDpulse", 7}, {"fm", 1}}) {
    EXPECT_EQ(osc_mode_code(c.word), c.wave) << '"' << c.word << '"';
  }
  for (const Case& c : std::vector<Case>{{"guitar", 0}, {" Piano", 1}, {"METAL", 2}, {"glass", 3}, {"", 0}}) {
    EXPECT_EQ(pluck_excite_code(c.word), c.wave) << '"' << c.word << '"';
  }
}

TEST(InstrumentWords, FilterKindsAndDrivePosition) {
  // The kind is trimmed and case is ignored. An empty or overlong word gives 14, the code of
  // "lowpass"; it does not give 0, which is a real kind here.
  EXPECT_EQ(digital_filter_kind_code(" LPFAT24 "), 10);
  EXPECT_EQ(digital_filter_kind_code("lowpass"), 14);
  EXPECT_EQ(digital_filter_kind_code("semLpBpHp"), 0);
  EXPECT_EQ(digital_filter_kind_code("vowel"), 17);
  EXPECT_EQ(digital_filter_kind_code(""), 14);
  EXPECT_EQ(digital_filter_kind_code("lpStn12lpStn12lp"), 14);  // longer than any key

  // The drive position ignores case but is not trimmed, unlike the filter kind, so " post" counts
  // as not post.
  EXPECT_TRUE(drive_is_post("POST"));
  EXPECT_TRUE(drive_is_post("post"));
  EXPECT_FALSE(drive_is_post(" post"));
  EXPECT_FALSE(drive_is_post("pre"));
  EXPECT_FALSE(drive_is_post("posts"));
}

// Wave names are compared exactly, with neither trimming nor case folding, and whatever does not
// match becomes a sine. This is why an "sf:" text on an oscillator that cannot play SoundFonts
// ends up as a sine in the builder tests.
TEST(InstrumentWords, OscillatorWavesAreExact) {
  EXPECT_EQ(osc_wave_code("saw"), kWaveSaw);
  EXPECT_EQ(osc_wave_code("Saw"), kWaveSine);
  EXPECT_EQ(osc_wave_code("square"), kWaveSquare);
  EXPECT_EQ(osc_wave_code("triangle"), kWaveTriangle);
  EXPECT_EQ(osc_wave_code(" saw"), kWaveSine);
  EXPECT_EQ(osc_wave_code("sf:a.sf2|0:0"), kWaveSine);
}

TEST(InstrumentWords, WavetableReferences) {
  EXPECT_EQ(parse_wavetable_ref("wt:12"), 12u);
  EXPECT_EQ(parse_wavetable_ref("wt:+12"), 12u);
  // The largest 64-bit number is still a valid id. One more, in the list below, must be refused
  // and not wrap to 0, which would point at a different table.
  EXPECT_EQ(parse_wavetable_ref("wt:18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  for (const char* bad : {"wt:", "wt:x", "wt:-1", "wt:+", "wt:1 ", "wt:18446744073709551616", "WT:1", "wt1"}) {
    EXPECT_FALSE(parse_wavetable_ref(bad).has_value()) << bad;
  }
  // Looks at the prefix alone, so "wt:x" is a wavetable source although it holds no usable number.
  // The builder needs the distinction: a broken wavetable reference falls back to a saw, an
  // unknown wave name to a sine.
  EXPECT_TRUE(is_wavetable_source("wt:x"));
  EXPECT_FALSE(is_wavetable_source("saw"));
}

// Degrees become a fraction of a turn: 90 / 360 = 0.25. A full turn or two gives 0, a negative
// angle also gives 0 and does not wrap (-30 is not 330 / 360), and NaN must not reach the phase.
TEST(InstrumentWords, PhaseFractions) {
  EXPECT_FLOAT_EQ(phase_fraction(90.0f), 0.25f);
  EXPECT_EQ(phase_fraction(360.0f), 0.0f);
  EXPECT_EQ(phase_fraction(-30.0f), 0.0f);
  EXPECT_EQ(phase_fraction(720.0f), 0.0f);
  EXPECT_EQ(phase_fraction(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(InstrumentWords, ModulationSources) {
  struct Case {
    const char* word;
    int code;  // -1: not recognised
    // Counts from zero while the words count from one: "env1" is index 0 and "oscenv10" is index
    // 9.
    std::uint64_t index;
    int controller;
  };
  // Words are case-sensitive. A trailing plus selects a code of its own ("lfo2" is 1, "lfo2+" is
  // 2), while a plus before the digits is read as a sign, as in "env+3". Number 0 is refused for
  // envelopes and LFOs, but "cc0" is valid since controllers run from 0 to 127. The huge envelope
  // number checks that the limit holds at the top of the 64-bit range.
  for (const Case& c : std::vector<Case>{
           {"env1", 0, 0, 0},       {"env+3", 0, 2, 0},     {"env0", -1, 0, 0},     {"env", -1, 0, 0},
           {"envx", -1, 0, 0},      {"Env1", -1, 0, 0},     {"lfo2", 1, 1, 0},      {"lfo2+", 2, 1, 0},
           {"lfo+", -1, 0, 0},      {"lfo0+", -1, 0, 0},    {"lfo++", -1, 0, 0},    {"oscenv10", 3, 9, 0},
           {"oscenv11", -1, 0, 0},  {"oscenv0", -1, 0, 0},  {"velocity", 4, 0, 0},  {"notenum", 5, 0, 0},
           {"keytrack", 6, 0, 0},   {"polyat", 7, 0, 0},    {"monoat", 8, 0, 0},    {"modwheel", 9, 0, 0},
           {"pitchbend", 10, 0, 0}, {"expr", 11, 0, 0},     {"sus", 12, 0, 0},      {"voicemod", 13, 0, 0},
           {"voicemod+", 14, 0, 0}, {"mpex", 15, 0, 0},     {"mpey", 16, 0, 0},     {"mpey+", 17, 0, 0},
           {"seqmod", 18, 0, 0},    {"cc0", 19, 0, 0},      {"cc127", 19, 0, 127},  {"cc128", -1, 0, 0},
           {"cc", -1, 0, 0},        {"constant", 20, 0, 0}, {"", -1, 0, 0},         {"ModWheel", -1, 0, 0},
           // The engine has five envelopes and five LFOs; higher numbers name nothing.
           {"env5", 0, 4, 0},       {"env6", -1, 0, 0},     {"lfo5", 1, 4, 0},      {"lfo6", -1, 0, 0},
           {"lfo5+", 2, 4, 0},      {"lfo6+", -1, 0, 0},    {"env18446744073709551615", -1, 0, 0}}) {
    const auto got = parse_route_source(c.word);
    if (c.code < 0) {
      EXPECT_FALSE(got.has_value()) << c.word;
      // There is no value to look into for a refused word, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.word;
    // Compares the numeric value of the enumerator, so reordering ModSource makes these cases
    // fail.
    EXPECT_EQ(static_cast<int>(got->source), c.code) << c.word;
    EXPECT_EQ(got->index, c.index) << c.word;
    EXPECT_EQ(got->cc, c.controller) << c.word;
  }
}

TEST(InstrumentWords, ModulationDestinations) {
  struct Case {
    const char* word;
    int code;  // -1: not recognised
    std::uint64_t index;
  };
  // The same number can be valid for one property and not for another: "osc8Ratio" exists and
  // "osc9Ratio" does not, and detune is refused for oscillator 3 but accepted for 4 and 6. Detune
  // keeps the oscillator's own index ("osc4Detune" gives 3), whereas level and pan numbers 9 and
  // 10 mean the two noise sources and restart at 0, so "osc9Level" equals "noise1Level". Unlike in
  // sources, a plus before the digits is refused.
  for (const Case& c : std::vector<Case>{
           {"pitch", 0, 0},           {"osc1InitialLevel", 1, 0}, {"osc10InitialLevel", 1, 9},
           {"osc11InitialLevel", -1, 0}, {"osc3EnvLevel", 2, 2},  {"osc8Ratio", 3, 7},
           {"osc9Ratio", -1, 0},      {"osc0Ratio", -1, 0},       {"osc2Feedback", 4, 1},
           {"osc5Width", 5, 4},       {"osc4Detune", 6, 3},       {"osc6Detune", 6, 5},
           {"osc3Detune", -1, 0},     {"osc9Level", 7, 0},        {"osc10Level", 7, 1},
           {"osc1Level", -1, 0},      {"noise1Level", 7, 0},      {"noise2Level", 7, 1},
           {"osc9Pan", 8, 0},         {"osc10Pan", 8, 1},         {"osc8Pan", -1, 0},
           {"ring", 9, 0},            {"allOscInitial", 10, 0},   {"allOscRatio", 11, 0},
           {"allOscLevel", 12, 0},    {"cutoff", 13, 0},          {"dCutoff", 13, 0},
           {"resonance", 14, 0},      {"dReso", 14, 0},           {"dMorph", 15, 0},
           {"dDrive", 16, 0},         {"dEnvAmt", 17, 0},         {"dLfoAmt", 18, 0},
           {"dLevel", 19, 0},         {"aCutoff", 20, 0},         {"aReso", 21, 0},
           {"aPreDrive", 22, 0},      {"aEnvAmt", 23, 0},         {"aLfoAmt", 24, 0},
           {"vcaLevel", 25, 0},       {"vcaLfo3", 26, 0},         {"level", 27, 0},
           {"pan", 28, 0},            {"scan", 29, 0},            {"lfo1Rate", 30, 0},
           {"lfo5Level", 31, 4},      {"lfo3Depth", 32, 2},       {"lfo6Rate", -1, 0},
           {"lfoRate", -1, 0},        {"osc+1Ratio", -1, 0},      {"Cutoff", -1, 0},
           {"osc1ratio", -1, 0},      {"", -1, 0}}) {
    const auto got = parse_route_dest(c.word);
    if (c.code < 0) {
      EXPECT_FALSE(got.has_value()) << c.word;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.word;
    EXPECT_EQ(static_cast<std::uint64_t>(got->dest), static_cast<std::uint64_t>(c.code)) << c.word;
    EXPECT_EQ(got->index, c.index) << c.word;
  }
}

// ---- Effect order --------------------------------------------------------------------------

bool is_permutation_of_all_kinds(const Order& order) {
  // Tallies how often each kind occurs. A kind that is repeated pushes another out, so demanding
  // exactly one of each catches duplicates and gaps alike.
  std::array<int, kFxSlotCount> seen{};
  for (const std::uint8_t kind : order) {
    // Must come before the tally, because an unknown code would index past the end of the array.
    if (kind >= kFxSlotCount) return false;
    ++seen[kind];
  }
  for (const int n : seen) {
    if (n != 1) return false;
  }
  return true;
}

TEST(InstrumentEffects, OrderCompletion) {
  struct Case {
    std::vector<std::string> names;
    Order order;
  };
  // Named kinds keep their listed order. Each missing kind goes behind its nearest predecessor in
  // the sequence 14, 0, 1 to 13, and 14 goes to the front when it is missing. For echo (11) and
  // chorus (0): 14 leads, 12 and 13 follow 11, and 1 to 10 follow 0, which gives 14, 11, 12, 13,
  // 0, 1 to 10. Aliases, case and outer blanks are accepted, as in " Drums ".
  const std::vector<Case> cases = {
      {{}, kDefaultFxOrder},
      {{"reverb", "chorus"}, {14, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      // "Delay" repeats the echo and "foo" is unknown: the echo is placed once, the rest
      // around it (the drum box in front, the bucket-brigade delay and the reverb after).
      {{"delay", "Delay", "foo"}, {14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {{"reverb"}, {14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {{"echo", "chorus"}, {14, 11, 12, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{"reverb", "drumbox", "eq"}, {13, 14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {{"eq", "rig", "analog", " Drums "}, {10, 11, 4, 5, 6, 7, 8, 9, 12, 13, 14, 0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    const Order got = complete_fx_order(c.names);
    EXPECT_EQ(got, c.order) << testing::PrintToString(c.names);
    EXPECT_TRUE(is_permutation_of_all_kinds(got));
  }
  // A list naming every kind several times still gives each kind once, in list order.
  std::vector<std::string> reversed;
  for (int round = 0; round < 3; ++round) {
    // Testing before decrementing lets the unsigned counter visit 0 and stop there; a plain "k >=
    // 0" would never be false.
    for (std::size_t k = kFxSlotCount; k-- > 0;) reversed.emplace_back(kFxKindNames[k]);
  }
  Order want{};
  // Position 0 gets the last kind, 14, and position 14 gets kind 0, the exact reverse of the code
  // order.
  for (std::size_t i = 0; i < kFxSlotCount; ++i) want[i] = static_cast<std::uint8_t>(kFxSlotCount - 1 - i);
  EXPECT_EQ(complete_fx_order(reversed), want);
}

TEST(InstrumentEffects, BlockClampsWordsAndDivisions) {
  FxDto fx;
  // From here each number lies outside its range, or is NaN or infinite, to show which value
  // replaces it. The exception is bbdStages, whose large value comes through unchanged.
  fx.chorusRate = 50.0f;
  fx.chorusOffset = -500.0f;
  fx.phaserStages = 1.0f;
  // NaN passes ordinary less-than and greater-than limits untouched, so it needs handling of its
  // own; here it ends as 500.
  fx.lofiRate = std::numeric_limits<float>::quiet_NaN();
  fx.delayTime = std::numeric_limits<float>::infinity();
  fx.bbdStages = 123456.0f;
  fx.reverbPredelay = 0.0f;
  fx.wahDepth = 9.0f;
  fx.drumboxDrift = 7.0f;
  // Divisions are rounded to a whole index and then limited to 0 to 23. 2.5 gives 3, so halves go
  // up and not to the even neighbour; -2.5 ends at 0 and 99 at 23.
  fx.delayDiv = 2.5f;
  fx.delayLeftDiv = -2.5f;
  fx.delayRightDiv = 99.0f;
  fx.ampModel = "nope";
  fx.ampPedal = "Klon";
  fx.ampCab = "?";
  fx.reverbType = "nope";
  fx.chorusMode = "nope";
  fx.delayPan = "nope";
  fx.delayFirst = "right";
  fx.rotaryMode = "nope";
  fx.wahMode = "manual";
  fx.bbdCompand = false;
  fx.reverbOn = true;
  fx.drumboxButtons = 0xBEEF;
  fx.order = {"reverb", "chorus"};

  const FxParams p = build_fx_params(fx);
  EXPECT_EQ(p.chorusRate, 10.0f);
  EXPECT_EQ(p.chorusOffset, -180.0f);
  EXPECT_EQ(p.phaserStages, 2.0f);
  EXPECT_EQ(p.lofiRate, 500.0f);
  EXPECT_EQ(p.delayTime, 3.0f);
  EXPECT_EQ(p.bbdStages, 123456.0f);
  EXPECT_EQ(p.reverbPredelay, 0.5f);
  EXPECT_EQ(p.wahDepth, 3.0f);
  EXPECT_EQ(p.drumboxDrift, 1.5f);
  EXPECT_EQ(p.delayDiv, 3);
  EXPECT_EQ(p.delayLeftDiv, 0);
  EXPECT_EQ(p.delayRightDiv, 23);
  EXPECT_EQ(p.ampModel, 0);
  EXPECT_EQ(p.ampPedal, 8);
  EXPECT_EQ(p.ampCab, 0);
  // The fallback for an unknown word differs by field: the reverb type gives 1, while the amp
  // model, cabinet, chorus mode, delay pan and rotary mode give 0.
  EXPECT_EQ(p.reverbType, 1);
  EXPECT_EQ(p.chorusMode, 0);
  EXPECT_EQ(p.delayPan, 0);
  EXPECT_EQ(p.delayFirst, 1);
  EXPECT_EQ(p.rotaryMode, 0);
  EXPECT_EQ(p.wahMode, 1);
  EXPECT_EQ(p.bbdCompand, 0);
  EXPECT_EQ(p.reverbOn, 1);
  // The button bits pass through as they are, without any limit.
  EXPECT_EQ(p.drumboxButtons, 0xBEEF);
  // The test sets no tempo, so these are the values the builder supplies by itself.
  EXPECT_EQ(p.effectTempo, 120.0f);
  EXPECT_EQ(p.drumTempo, 0.0f);
  EXPECT_EQ(p.order, (Order{14, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(InstrumentEffects, DefaultSettingsGiveTheRackDefaults) {
  // The effect settings of a fresh patch and the rack's own defaults must agree, so that an
  // untouched patch sounds as the rack was designed.
  const FxParams built = build_fx_params(FxDto{});
  const FxParams rack{};
  EXPECT_EQ(built.order, rack.order);
  EXPECT_EQ(built.ampCab, rack.ampCab);
  EXPECT_EQ(built.reverbType, rack.reverbType);
  EXPECT_EQ(built.bbdCompand, rack.bbdCompand);
  EXPECT_EQ(built.ampCascade, rack.ampCascade);
  EXPECT_EQ(built.delayDiv, rack.delayDiv);
  EXPECT_EQ(built.reverbTime, rack.reverbTime);
  EXPECT_EQ(built.lofiRate, rack.lofiRate);
}

// ---- SoundFont references ------------------------------------------------------------------

TEST(InstrumentSoundFonts, ReferencesAndTheFailureLine) {
  // The file name ends at the last bar, so a name may itself contain one. Splitting at the first
  // bar would give the file "/x/My" and an unreadable preset number.
  const auto ref = parse_soundfont_ref_text("sf:/x/My|Font.sf2|128:5");
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->file, "/x/My|Font.sf2");
  EXPECT_EQ(ref->bank, 128u);
  EXPECT_EQ(ref->program, 5u);
  // An empty file name, a missing bar or colon, a missing number and a negative number are all
  // refused, and the prefix is case-sensitive.
  for (const char* bad : {"sf:", "sf:a.sf2", "sf:|0:0", "sf:a.sf2|0", "sf:a.sf2|x:0", "sf:a.sf2|0:",
                          "sf:a.sf2|-1:0", "SF:a.sf2|0:0", "saw"}) {
    EXPECT_FALSE(parse_soundfont_ref_text(bad).has_value()) << bad;
  }
  // Line breaks inside the reference or the reason become question marks, so one failure stays on
  // one line however odd the file name is. The closing line end belongs to the returned text.
  EXPECT_EQ(soundfont_failure_line("sf:a\nb|0:0", "gone\r"), "SoundFont sf:a?b|0:0: gone?\n");

  const auto failed = current_soundfont_loader().load_preset(*ref);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), kSoundFontUnavailable);
}

// ---- The build -----------------------------------------------------------------------------

constexpr float kRate = 48000.0f;

// A loader that serves one preset for "sf:good.sf2|<bank>:<program>" and fails the rest.
class FakeSoundFonts final : public SoundFontLoader {
 public:
  std::expected<SoundFontPresetHandle, std::string> load_preset(const SoundFontRef& ref) override {
    // Counted before the name is checked, so failed attempts show up too.
    ++loads;
    if (ref.file == "good.sf2") return preset;
    // The builder puts this text after the reference and a colon, so the expected failure lines
    // further down depend on its wording.
    return std::unexpected(std::string("cannot open ") + ref.file);
  }
  // The same handle is given out each time, so a test can tell by pointer comparison that the
  // patch holds the loader's preset.
  SoundFontPresetHandle preset = std::make_shared<const SoundFontPreset>();
  int loads = 0;
};

// Passes no loader, so a SoundFont reference built this way fails with kSoundFontUnavailable.
EnginePatch build(const SynthParams& p, const WavetableMap& map = {}) { return build_instrument(p, map, kRate); }

WavetableMipsHandle small_table() {
  Wavetable w;
  w.frame_length = 64;
  w.frame_count = 1;
  w.samples.resize(64);
  // One frame holding a square wave: 32 samples at +1, then 32 at -1.
  for (std::size_t i = 0; i < 64; ++i) w.samples[i] = i < 32 ? 1.0f : -1.0f;
  return std::make_shared<const WavetableMips>(build_wavetable_mips(w));
}

TEST(BuildInstrument, Polyphony) {
  // At least one voice, and at most 16 for a patch without SoundFonts. 255 is the largest value
  // the 8-bit setting can hold.
  for (const auto& [voices, polyphony] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {8, 8}, {16, 16}, {40, 16}, {255, 16}}) {
    SynthParams p = init_patch();
    p.voices = static_cast<std::uint8_t>(voices);
    EXPECT_EQ(build(p).voices, polyphony) << voices;
  }
}

TEST(BuildInstrument, EffectOrderAndBlock) {
  SynthParams p = init_patch();
  EXPECT_EQ(build(p).fx.order, kDefaultFxOrder);
  // An empty list means the default order, not an empty effect chain.
  p.fx.order = {};
  EXPECT_EQ(build(p).fx.order, kDefaultFxOrder);
  p.fx.order = {"reverb", "chorus"};
  EXPECT_EQ(build(p).fx.order, (Order{14, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  p.fx.order = {"delay", "Delay", "foo"};
  EXPECT_EQ(build(p).fx.order, (Order{14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  p.fx.reverbType = "nope";
  p.fx.chorusMix = 500.0f;
  const EnginePatch e = build(p);
  EXPECT_EQ(e.fx.reverbType, 1);
  EXPECT_EQ(e.fx.chorusMix, 100.0f);
}

TEST(BuildInstrument, EnvelopeLoopsAndSettings) {
  // Repeats part of the word table through the whole builder, on the third envelope, to show that
  // the word reaches the right slot.
  for (const auto& [word, loops] : std::vector<std::pair<const char*, int>>{
           {"OFF", 0}, {" inf ", 255}, {"2", 2}, {"50", 50}, {"51", 0}, {"1", 0}, {"+7", 7}, {"-7", 0}, {"x", 0}}) {
    SynthParams p = init_patch();
    p.envs[2].envLoop = word;
    EXPECT_EQ(build(p).envs[2].loop_count, loops) << '"' << word << '"';
  }

  SynthParams p = init_patch();
  EnvDto& env = p.envs[0];
  env.delay = -1.0f;
  // Zero or negative times are raised to 0.0001 for attack, decay and release, while a negative
  // delay becomes plain 0. A NaN decay takes the same minimum.
  env.attack = 0.0f;
  env.decay = std::numeric_limits<float>::quiet_NaN();
  env.sustain = 2.0f;
  env.release = -5.0f;
  env.attackCurve = 100.0f;
  // Levels are stored on a scale of 128: 64 / 128 = 0.5.
  env.level = 64.0f;
  env.velEnv = -100.0f;
  // The fraction is cut off, not rounded: 12.9 gives 12. Effect and LFO divisions round instead.
  env.quantize = 12.9f;
  env.stageLoop = "delayDecay";
  env.freerun = true;
  // Copied on purpose. The built patch is a temporary that is gone at the end of this statement,
  // so a reference into it would dangle.
  const Envelope e = build(p).envs[0];
  EXPECT_EQ(e.delay, 0.0f);
  EXPECT_EQ(e.attack, 0.0001f);
  EXPECT_EQ(e.decay, 0.0001f);
  EXPECT_EQ(e.sustain, 1.0f);
  EXPECT_EQ(e.release, 0.0001f);
  EXPECT_EQ(e.attack_curve, 64.0f);
  EXPECT_EQ(e.level, 0.5f);
  EXPECT_EQ(e.velocity_amount, -64.0f);
  EXPECT_EQ(e.quantize, 12);
  EXPECT_EQ(e.stage_loop, 2);
  EXPECT_TRUE(e.freerun);
  EXPECT_EQ(e.sample_rate, kRate);
}

TEST(BuildInstrument, EnvelopesAndLfosTheListDoesNotHoldKeepTheirDefaults) {
  SynthParams p = init_patch();
  // Lists may be shorter than the engine's fixed slots. The builder has to check the list length
  // before reading an entry, and a slot without an entry keeps its default.
  p.envs.resize(1);
  p.envs[0].attack = 0.5f;
  p.lfos.resize(2);
  p.seq.tracks.resize(1);
  // A track of length 0 would have no step to play, so it is raised to 1. The note and the ratchet
  // set below are likewise limited, to -24 and 4.
  p.seq.tracks[0].length = 0;
  p.seq.tracks[0].steps.resize(3);
  p.seq.tracks[0].steps[2].note = -100.0f;
  p.seq.tracks[0].steps[2].ratchet = 9.0f;
  const EnginePatch e = build(p);
  EXPECT_EQ(e.envs[0].attack, 0.5f);
  // Defaults belong to the slot and are not one shared set: the second envelope has sustain 0 and
  // the fourth 0.5.
  EXPECT_EQ(e.envs[1].attack, 0.005f);
  EXPECT_EQ(e.envs[1].decay, 0.15f);
  EXPECT_EQ(e.envs[1].sustain, 0.0f);
  EXPECT_EQ(e.envs[3].sustain, 0.5f);
  EXPECT_EQ(e.envs[4].release, 0.2f);
  EXPECT_EQ(e.envs[4].level, 1.0f);
  EXPECT_EQ(e.lfos[4].rate, 4.0f);
  EXPECT_EQ(e.lfos[4].div, 10.0f);
  EXPECT_EQ(e.lfos[4].steps, 8.0f);
  EXPECT_EQ(e.seq.tracks[0].length, 1);
  EXPECT_EQ(e.seq.tracks[0].steps[2].note, -24);
  EXPECT_EQ(e.seq.tracks[0].steps[2].ratchet, 4);
  EXPECT_EQ(e.seq.tracks[0].steps[5].velocity, 0.8f);  // past the list: the default step
  // The second track is missing altogether, so it comes out 16 steps long and switched off.
  EXPECT_EQ(e.seq.tracks[1].length, 16);
  EXPECT_FALSE(e.seq.tracks[1].on);
}

TEST(BuildInstrument, FilterKindsAndDrivePosition) {
  struct Case {
    const char* kind;
    const char* drive_pos;
    int code;
    bool post;
  };
  // The kind is trimmed and the drive position is not, so " post" ends as not post even in a
  // complete patch.
  for (const Case& c : std::vector<Case>{{" LPFAT24 ", "POST", 10, true},
                                         {"lowpass", " post", 14, false},
                                         {"semLpBpHp", "pre", 0, false},
                                         {"vowel", "Post", 17, true}}) {
    SynthParams p = init_patch();
    p.dfilter.kind = c.kind;
    p.dfilter.drivePos = c.drive_pos;
    const EnginePatch e = build(p);
    EXPECT_EQ(e.dfilter.kind, c.code) << c.kind;
    EXPECT_EQ(e.dfilter.post, c.post) << c.drive_pos;
  }
  SynthParams p = init_patch();
  p.afilter.model = " TB303 ";
  // The switch is stored the other way round, as a bypass. The model word is still translated
  // while the filter is off.
  p.afilter.on = false;
  p.dfilter.cutoff = 500.0f;
  EXPECT_EQ(build(p).afilter.model, 2);
  EXPECT_TRUE(build(p).afilter.bypass);
  EXPECT_EQ(build(p).dfilter.cutoff, 128.0f);
  p.afilter.model = "korg";
  EXPECT_EQ(build(p).afilter.model, 0);
}

TEST(BuildInstrument, OscillatorSourcesAndWavetables) {
  WavetableMap map;
  map[12] = small_table();
  struct Case {
    const char* source;
    bool with_map;
    OscWave wave;
    bool table;
  };
  // A reference found in the map gives a sine with the table attached. A reference that cannot be
  // resolved, through a missing map, an unknown id or bad digits, gives a saw without a table.
  // "Saw" with a capital is no wavetable text, so it takes the sine fallback for unknown names.
  for (const Case& c : std::vector<Case>{{"Saw", true, OscWave::Sine, false},
                                         {"saw", true, OscWave::Saw, false},
                                         {"square", true, OscWave::Pulse, false},
                                         {"triangle", true, OscWave::Triangle, false},
                                         {"wt:12", true, OscWave::Sine, true},
                                         {"wt:+12", true, OscWave::Sine, true},
                                         {"wt:12", false, OscWave::Saw, false},
                                         {"wt:13", true, OscWave::Saw, false},
                                         {"wt:x", true, OscWave::Saw, false},
                                         {"wt:", true, OscWave::Saw, false}}) {
    SynthParams p = init_patch();
    p.oscs[0].source = c.source;
    const EnginePatch e = build(p, c.with_map ? map : WavetableMap{});
    EXPECT_EQ(e.oscs[0].wave, c.wave) << c.source << " map " << c.with_map;
    EXPECT_EQ(e.oscs[0].wavetable != nullptr, c.table) << c.source << " map " << c.with_map;
    // The patch shares the handle from the map and does not build a second table.
    if (c.table) {
      EXPECT_EQ(e.oscs[0].wavetable, map.at(12));
    }
  }
}

TEST(BuildInstrument, SoundFontOnlyOnTheFirstThreeOscillators) {
  FakeSoundFonts fonts;
  SynthParams p = init_patch();
  // Everything is switched on first, so that the checks on the on flags below mean something.
  for (OscDto& osc : p.oscs) osc.on = true;
  p.oscs[1].source = "sf:good.sf2|0:3";
  p.oscs[3].source = "sf:good.sf2|0:3";
  const EnginePatch e = build_instrument(p, {}, kRate, fonts);
  // Two oscillators carry the same reference but the loader is asked once: the fourth has no use
  // for a preset and must not load one.
  EXPECT_EQ(fonts.loads, 1);
  EXPECT_EQ(e.oscs[1].kind, OscSource::SampleZone);
  EXPECT_EQ(e.oscs[1].preset, fonts.preset);
  EXPECT_TRUE(e.oscs[1].on);
  // Oscillator 4 is a super oscillator whatever its source; an "sf:" text plays a sine.
  EXPECT_EQ(e.oscs[3].kind, OscSource::Super);
  EXPECT_EQ(e.oscs[3].wave, OscWave::Sine);
  EXPECT_EQ(e.oscs[3].preset, nullptr);
  EXPECT_TRUE(e.oscs[3].on);
}

// A patch that plays a SoundFont preset takes up to the engine's 32 voices; every other
// patch, and a SoundFont source that failed or is switched off, at most 16.
TEST(BuildInstrument, SoundFontPatchesTakeUpToThirtyTwoVoices) {
  struct Case {
    const char* what;
    const char* source;
    bool on;
    int voices;
    int polyphony;
  };
  // The higher limit depends on a preset that was loaded and is switched on, not on the source
  // text, so it can be settled only after loading. Asking for 40 gives 32 with a working preset,
  // and asking for 32 gives 16 when the preset fails or its oscillator is off.
  const Case cases[] = {
      {"SoundFont, 32 asked", "sf:good.sf2|0:3", true, 32, 32},
      {"SoundFont, 40 asked", "sf:good.sf2|0:3", true, 40, 32},
      {"SoundFont, 8 asked", "sf:good.sf2|0:3", true, 8, 8},
      {"SoundFont switched off", "sf:good.sf2|0:3", false, 32, 16},
      {"SoundFont that fails", "sf:gone.sf2|0:3", true, 32, 16},
      {"plain wave", "saw", true, 32, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSoundFonts fonts;
    SynthParams p = init_patch();
    p.oscs[0].source = c.source;
    p.oscs[0].on = c.on;
    p.voices = static_cast<std::uint8_t>(c.voices);
    // The failing case writes a line to stderr. Capturing keeps it out of the test output, and the
    // text is dropped because another test checks it. Each capture must be ended before the next
    // one starts.
    testing::internal::CaptureStderr();
    const EnginePatch e = build_instrument(p, {}, kRate, fonts);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.voices, c.polyphony);
  }
}

TEST(BuildInstrument, AFailedSoundFontSilencesItsOscillatorWithOneErrorLine) {
  FakeSoundFonts fonts;
  SynthParams p = init_patch();
  for (OscDto& osc : p.oscs) osc.on = true;
  p.oscs[1].source = "sf:/missing/file.sf2|0:0";
  // The same bad reference on the fourth oscillator must add no second line and must not silence
  // it, because that slot plays no SoundFonts.
  p.oscs[3].source = "sf:/missing/file.sf2|0:0";
  testing::internal::CaptureStderr();
  const EnginePatch e = build_instrument(p, {}, kRate, fonts);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "SoundFont sf:/missing/file.sf2|0:0: cannot open /missing/file.sf2\n");
  // A failed oscillator goes back to the plain wave kind and is switched off, so that it stays
  // silent and does not sound a substitute wave.
  EXPECT_EQ(e.oscs[1].kind, OscSource::Wave);
  EXPECT_FALSE(e.oscs[1].on);
  for (const std::size_t other : {0u, 2u, 3u, 4u, 5u, 6u, 7u}) EXPECT_TRUE(e.oscs[other].on) << other;

  // Until the SoundFont service is installed every reference fails the same way.
  testing::internal::CaptureStderr();
  const EnginePatch plain = build(p);
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line, std::string("SoundFont sf:/missing/file.sf2|0:0: ") + std::string(kSoundFontUnavailable) + "\n");
  EXPECT_FALSE(plain.oscs[1].on);

  // Given a list, the builder hands the line back and writes nothing itself.
  std::vector<std::string> failures;
  testing::internal::CaptureStderr();
  // This overload takes a list for the failures, which leaves it to the caller when and where to
  // write them.
  const EnginePatch listed = build_instrument(p, {}, kRate, fonts, failures);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(failures, std::vector<std::string>{"SoundFont sf:/missing/file.sf2|0:0: cannot open /missing/file.sf2\n"});
  EXPECT_FALSE(listed.oscs[1].on);

  // A text that is no reference is not reported and changes nothing.
  p.oscs[1].source = "sf:file-without-numbers";
  testing::internal::CaptureStderr();
  const EnginePatch quiet = build_instrument(p, {}, kRate, fonts);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(quiet.oscs[1].on);
}

TEST(BuildInstrument, SoloNamesOneSource) {
  struct Case {
    int solo;
    std::array<bool, 10> active;  // oscillators 1..8, noise 1 and 2
  };
  // Solo is an index over both groups: 0 to 7 are the oscillators, 8 and 9 the noise sources, and
  // -1 means no solo. A number that matches nothing, such as 42, silences all ten and does not
  // count as no solo.
  for (const Case& c : std::vector<Case>{
           {-1, {true, true, true, true, true, true, true, true, true, true}},
           {8, {false, false, false, false, false, false, false, false, true, false}},
           {3, {false, false, false, true, false, false, false, false, false, false}},
           {9, {false, false, false, false, false, false, false, false, false, true}},
           {42, {false, false, false, false, false, false, false, false, false, false}}}) {
    SynthParams p = init_patch();
    // With all sources switched on, a source found off in the result can only have been silenced
    // by the solo.
    for (OscDto& osc : p.oscs) osc.on = true;
    for (NoiseDto& noise : p.noise) noise.on = true;
    p.solo = c.solo;
    const EnginePatch e = build(p);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(e.oscs[i].on, c.active[i]) << "solo " << c.solo << " osc " << i;
    // The noise sources sit behind the eight oscillators in the expected row, hence the offset of
    // 8.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(e.noise[i].on, c.active[8 + i]) << "solo " << c.solo << " noise " << i;
  }
  // Without a solo, `on` alone decides.
  SynthParams p = init_patch();
  p.oscs[5].on = false;
  p.noise[1].on = false;
  const EnginePatch e = build(p);
  EXPECT_FALSE(e.oscs[5].on);
  EXPECT_FALSE(e.noise[1].on);
}

TEST(BuildInstrument, RoutesStartWithTheFixedOneAndStopAtThirtyTwo) {
  SynthParams p = init_patch();
  p.mods.clear();
  // The amount carries the entry's position, so the checks can tell which entries survived.
  for (int i = 0; i < 40; ++i) p.mods.push_back(ModDto{"lfo1", "pitch", static_cast<float>(i)});
  const EnginePatch e = build(p);
  // One fixed route, first envelope to level at full amount, plus 31 from the list. Built route n
  // is list entry n - 1, so route 31 holds entry 30 and the amount 30.
  ASSERT_EQ(e.mods.size(), 32u);
  EXPECT_EQ(e.mods[0].source, ModSource::Env);
  EXPECT_EQ(e.mods[0].dest, ModDest::Level);
  EXPECT_EQ(e.mods[0].amount, 1.0f);
  EXPECT_EQ(e.mods[31].amount, 30.0f);  // the 31st entry, the last one examined

  // "env0", "osc9Ratio" and "Env1" are not recognised, so those entries are dropped and the others
  // close up: the controller route moves to place 1 and the "oscenv9" route to place 2.
  p.mods = {{"env0", "cutoff", 1.0f},   {"env1", "osc9Ratio", 1.0f}, {"cc74", "osc5Detune", 0.25f},
            {"oscenv9", "lfo2Depth", 2.0f}, {"Env1", "cutoff", 1.0f}};
  const EnginePatch f = build(p);
  ASSERT_EQ(f.mods.size(), 3u);
  EXPECT_EQ(f.mods[1].source, ModSource::Cc);
  EXPECT_EQ(f.mods[1].cc, 74);
  EXPECT_EQ(f.mods[1].dest, ModDest::OscDetune);
  EXPECT_EQ(f.mods[1].dest_index, 4u);
  EXPECT_EQ(f.mods[1].amount, 0.25f);
  EXPECT_EQ(f.mods[2].source, ModSource::OscEnv);
  EXPECT_EQ(f.mods[2].source_index, 8u);
  EXPECT_EQ(f.mods[2].dest, ModDest::LfoDepth);
  EXPECT_EQ(f.mods[2].dest_index, 1u);

  // Unknown entries among the first 31 still use up their place.
  p.mods.assign(31, ModDto{"nope", "pitch", 1.0f});
  p.mods.push_back(ModDto{"lfo1", "pitch", 1.0f});
  EXPECT_EQ(build(p).mods.size(), 1u);
}

TEST(BuildInstrument, SixOperatorPadding) {
  SynthParams p = init_patch();
  OscDto& osc = p.oscs[7];
  // Two ratios for six operators: the given ones are limited to 0.5 and 15, the missing four
  // become 1. The empty level list below gives 0.8 for all six.
  osc.dx7Ratios = {0.1f, 20.0f};
  osc.dx7Levels = {};
  osc.dx7Decay = 2.0f;
  // 40.7 ends at the upper limit of 31.
  osc.dx7Algorithm = 40.7f;
  osc.dx7Feedback = -1.0f;
  const OscPatch o = build(p).oscs[7];
  EXPECT_EQ(o.kind, OscSource::SixOp);
  EXPECT_EQ(o.operators[0].ratio, 0.5f);
  EXPECT_EQ(o.operators[1].ratio, 15.0f);
  for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(o.operators[i].ratio, 1.0f) << i;
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(o.operators[i].level, 0.8f) << i;
    EXPECT_EQ(o.operators[i].detune, 0.0f);
    EXPECT_EQ(o.operators[i].attack, 0.002f);
    EXPECT_EQ(o.operators[i].decay, 1.55f);
    EXPECT_EQ(o.operators[i].release, 1.55f);
    EXPECT_EQ(o.operators[i].sustain, 0.5f);
  }
  EXPECT_EQ(o.dx7Algorithm, 31);
  EXPECT_EQ(o.dx7Feedback, 0.0f);
}

TEST(BuildInstrument, OscillatorKindsAndValues) {
  SynthParams p = init_patch();
  // Leaves the patch with two oscillators, so slots three to eight are built from default
  // settings.
  p.oscs.resize(2);  // the rest are default oscillators
  OscDto& osc = p.oscs[1];
  osc.octave = -1;
  osc.ratio = 7.0f;
  osc.tune = 50.0f;
  osc.phase = 360.0f;
  osc.feedback = 150.0f;
  osc.keytrack = -300.0f;
  osc.pan = 1.0f;
  osc.width = 1.0f;
  osc.mode = " PW ";
  osc.pitchMode = "ratio";
  // Stored as 2, the number in the word, whereas a route from "env2" stores the zero-based index
  // 1.
  osc.envSource = "env2";
  osc.env.level = 10.0f;
  osc.env.envLoop = "inf";
  const EnginePatch e = build(p);
  const OscPatch& o = e.oscs[1];
  // One octave down is -12 semitones, the ratio adds 7 and 50 cents add 0.5, so the sum is -5.5.
  // These values are exact in binary, which allows an exact comparison.
  EXPECT_EQ(o.pitchValue, -12.0f + 7.0f + 0.5f);
  EXPECT_EQ(o.phase, 0.0f);
  EXPECT_EQ(o.feedback, 1.0f);
  EXPECT_EQ(o.keytrack, -2.0f);
  EXPECT_EQ(o.pan, 1.0f);
  EXPECT_EQ(o.width, 0.02f);
  EXPECT_EQ(o.mode, FmMode::PulseWidth);
  EXPECT_EQ(o.pitchMode, 1);
  EXPECT_EQ(o.envSource, 2);
  EXPECT_EQ(o.env.level, 1.0f);  // a source envelope plays at full level, loops never
  EXPECT_EQ(o.env.loop_count, 0);
  EXPECT_EQ(o.env.sample_rate, kRate);

  // Oscillators and LFOs follow the same phase rule: negative and full-turn angles give 0, and 90
  // degrees gives 0.25.
  p.oscs[1].phase = -30.0f;
  p.lfos[1].phase = 360.0f;
  p.lfos[2].phase = -30.0f;
  p.lfos[3].phase = 90.0f;
  const EnginePatch f = build(p);
  EXPECT_EQ(f.oscs[1].phase, 0.0f);
  EXPECT_EQ(f.lfos[1].phase, 0.0f);
  EXPECT_EQ(f.lfos[2].phase, 0.0f);
  EXPECT_EQ(f.lfos[3].phase, 0.25f);

  // The kind follows from the slot and not from the settings: three wave oscillators, three super
  // oscillators, one pluck and one six-operator voice. A SoundFont changes this for the first
  // three alone.
  const std::array<OscSource, 8> kinds = {OscSource::Wave,  OscSource::Wave,  OscSource::Wave,  OscSource::Super,
                                          OscSource::Super, OscSource::Super, OscSource::Pluck, OscSource::SixOp};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(e.oscs[i].kind, kinds[i]) << i;
  // A slot past the list plays the default oscillator: on, but silent.
  EXPECT_TRUE(e.oscs[5].on);
  EXPECT_EQ(e.oscs[5].level, 0.0f);
}

TEST(BuildInstrument, LfoValues) {
  SynthParams p = init_patch();
  LfoDto& lfo = p.lfos[0];
  // 70 values for 64 places: the surplus must be ignored and not written past the end. 256 / 128 =
  // 2 is limited to 1, and -64 / 128 gives -0.5.
  lfo.stepValues = std::vector<float>(70, 256.0f);
  lfo.stepValues[1] = -64.0f;
  // A rate of zero is raised to 0.001, so the LFO keeps moving.
  lfo.rate = 0.0f;
  // Rounded to a whole division, with the half going up to 3.
  lfo.div = 2.5f;
  lfo.steps = 100.0f;
  lfo.quantize = 40.0f;
  lfo.wave = "Sample & Hold";
  lfo.dest = " wave scan ";
  lfo.trigSync = "single";
  const LfoPatch l = build(p).lfos[0];
  EXPECT_EQ(l.stepValues[0], 1.0f);
  EXPECT_EQ(l.stepValues[1], -0.5f);
  EXPECT_EQ(l.stepValues[63], 1.0f);
  EXPECT_EQ(l.rate, 0.001f);
  EXPECT_EQ(l.div, 3.0f);
  EXPECT_EQ(l.steps, 64.0f);
  EXPECT_EQ(l.quantize, 32.0f);
  EXPECT_EQ(l.wave, 7);
  EXPECT_EQ(l.dest, 6);
  EXPECT_EQ(l.trigSync, 1);
}

TEST(BuildInstrument, Tuning) {
  SynthParams p = init_patch();
  p.tuning = "just";
  // A named preset wins over the cents in the patch; these values must leave no trace in the
  // table.
  p.tuningCents = std::vector<float>(12, 50.0f);
  EXPECT_EQ(build(p).tuning, *lookup_tuning_preset("just"));

  p.tuning = "custom";
  // Fourteen values for twelve notes. Each is limited to 100 cents either way, and the last two
  // are ignored: entry 11 is the 10, not the 77 behind it.
  p.tuningCents = {500.0f, -500.0f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 77.0f, 88.0f};
  const TuningTable t = build(p).tuning;
  EXPECT_EQ(t[0], 100.0f);
  EXPECT_EQ(t[1], -100.0f);
  EXPECT_EQ(t[11], 10.0f);

  // Notes beyond the end of a short list stay at 0 cents.
  p.tuningCents = {5.0f};
  // A root past the last note is limited to 11 and does not wrap round, which would give 30 - 24 =
  // 6.
  p.tuningRoot = 30;
  const EnginePatch e = build(p);
  EXPECT_EQ(e.tuning[0], 5.0f);
  EXPECT_EQ(e.tuning[1], 0.0f);
  EXPECT_EQ(e.tuningRoot, 11);
}

TEST(BuildInstrument, GlobalsAndSwitchedSections) {
  SynthParams p = init_patch();
  // Switching a section off clears its values in the built patch, so index 3 and algorithm 9
  // arrive as 0. The settings themselves are untouched, and switching it on again below brings
  // both back.
  p.fmOn = false;
  p.modIndex = 3.0f;
  p.algorithm = 9;
  p.ringOn = true;
  p.ringAmount = 4.0f;
  p.analogOn = false;
  p.analog = 0.5f;
  p.level = -64.0f;
  p.pan = 7.0f;
  p.glide = 9.0f;
  p.bendRange = 48.0f;
  p.globalPitch = -48.0f;
  p.arp.octaveRange = 0;
  // The arpeggiator and the sequencer share the same last division, 17, so both 99 and 50 end
  // there.
  p.arp.division = 99;
  p.arp.tempo = 500.0f;
  p.seq.division = 50;
  const EnginePatch e = build(p);
  EXPECT_EQ(e.modIndex, 0.0f);
  EXPECT_EQ(e.algorithm, 0u);
  EXPECT_EQ(e.ringAmount, 1.0f);
  EXPECT_EQ(e.analog, 0.0f);
  EXPECT_EQ(e.level, 0.0f);
  EXPECT_EQ(e.pan, 7.0f);
  EXPECT_EQ(e.glide, 5.0f);
  EXPECT_EQ(e.bendRange, 24.0f);
  EXPECT_EQ(e.globalPitch, -24.0f);
  EXPECT_EQ(e.arp.octaveRange, 1);
  EXPECT_EQ(e.arp.division, 17u);
  EXPECT_EQ(e.arp.tempo, 240.0f);
  EXPECT_EQ(e.seq.division, 17u);
  EXPECT_TRUE(e.randomise);
  EXPECT_EQ(e.sampleRate, kRate);
  // Places 129 and 130 lie beyond controllers 0 to 127, which routes can name. They have starting
  // values of their own, here 0 and 1.
  EXPECT_EQ(e.controllers[130], 1.0f);
  EXPECT_EQ(e.controllers[129], 0.0f);

  p.fmOn = true;
  // The patch level is stored on a scale of 64, so 96 / 64 = 1.5 and values above 1 are allowed.
  // The negative level set earlier ends at 0.
  p.level = 96.0f;
  const EnginePatch f = build(p);
  EXPECT_EQ(f.modIndex, 3.0f);
  EXPECT_EQ(f.algorithm, 9u);
  EXPECT_EQ(f.level, 1.5f);
}

TEST(BuildInstrument, TablesAreFetchedAheadOfTheAudioThread) {
  // The engine must find everything it plays in the instrument: a patch applied to a running
  // engine at another rate, with a wavetable oscillator, then steady-state rendering, with no
  // allocation (so no table build and no cache lock) on the rendering thread.
  WavetableMap map;
  map[3] = small_table();
  SynthParams p = init_patch();
  p.oscs[0].source = "wt:3";
  // Built for a different rate than the second patch, so that applying the second one forces a
  // change of tables.
  EnginePatch first = build_instrument(p, map, 44100.0f);
  ASSERT_NE(first.mipTables, nullptr);
  Engine engine(std::move(first));
  EnginePatch second = build_instrument(p, map, 96000.0f);
  // The patch holds the shared tables for its rate, the same object and not a copy. They are ready
  // before the counted section starts.
  EXPECT_EQ(second.mipTables, get_shared_mip_tables(96000.0f));

  std::vector<float> left(256), right(256);
  // A note is sounding and one block is already rendered, so the patch meets active voices and any
  // allocation on first use is out of the way.
  engine.note_on(60, 0.9f);
  engine.render(left, right);
  {
    // The scope covers applying and rendering and nothing else. The buffers and the second patch
    // must be made before it, or their allocations would be counted.
    test::AllocationScope scope;
    engine.apply_patch(second);
    for (int i = 0; i < 8; ++i) engine.render(left, right);
    EXPECT_EQ(scope.count(), 0u);
  }
  EXPECT_EQ(engine.mip_tables(), get_shared_mip_tables(96000.0f));
}

TEST(BuildInstrument, HeapBox) {
  const std::unique_ptr<EnginePatch> box = alloc_engine_patch();
  // Stops the test here on null, because the next statement writes through the pointer.
  ASSERT_NE(box, nullptr);
  *box = build(init_patch());
  EXPECT_EQ(box->voices, 8);
}

}  // namespace
}  // namespace moravox
