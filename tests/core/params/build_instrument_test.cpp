#include "params/build_instrument.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "patch/fx_dto.hpp"

namespace moravox {
namespace {

using Order = std::array<std::uint8_t, kFxSlotCount>;

// ---- Words ---------------------------------------------------------------------------------

TEST(InstrumentWords, EnvelopeLoopCounts) {
  struct Case {
    const char* word;
    std::uint8_t loops;
  };
  for (const Case& c : std::vector<Case>{{"OFF", 0},   {" inf ", 255}, {"2", 2},   {"50", 50},
                                         {"51", 0},    {"1", 0},       {"+7", 7},  {"-7", 0},
                                         {"x", 0},     {"+", 0},       {"-", 0},   {"", 0},
                                         {"256", 0},   {"0002", 2},    {"7x", 0},  {"++7", 0},
                                         {"\t12\n", 12}, {"Inf", 255}, {"1 2", 0}}) {
    EXPECT_EQ(env_loop_count(c.word), c.loops) << '"' << c.word << '"';
  }
}

TEST(InstrumentWords, LfoWavesOscModesAndExciters) {
  struct Case {
    const char* word;
    std::uint8_t wave;
  };
  for (const Case& c : std::vector<Case>{{"Sine", 0},         {" Triangle", 1}, {"Saw Up", 2},
                                         {"sawup", 2},        {"SAW DOWN", 3},  {"square", 4},
                                         {"Pulse 27%", 5},    {"pulse13", 6},   {"S&H", 7},
                                         {"Sample & Hold", 7}, {"noise", 8},    {"Random", 9},
                                         {"step ", 10},       {"", 0},          {"saw  up", 0}}) {
    EXPECT_EQ(lfo_wave_code(c.word), c.wave) << '"' << c.word << '"';
  }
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
  EXPECT_EQ(digital_filter_kind_code(" LPFAT24 "), 10);
  EXPECT_EQ(digital_filter_kind_code("lowpass"), 14);
  EXPECT_EQ(digital_filter_kind_code("semLpBpHp"), 0);
  EXPECT_EQ(digital_filter_kind_code("vowel"), 17);
  EXPECT_EQ(digital_filter_kind_code(""), 14);
  EXPECT_EQ(digital_filter_kind_code("lpStn12lpStn12lp"), 14);  // longer than any key

  EXPECT_TRUE(drive_is_post("POST"));
  EXPECT_TRUE(drive_is_post("post"));
  EXPECT_FALSE(drive_is_post(" post"));
  EXPECT_FALSE(drive_is_post("pre"));
  EXPECT_FALSE(drive_is_post("posts"));
}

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
  EXPECT_EQ(parse_wavetable_ref("wt:18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  for (const char* bad : {"wt:", "wt:x", "wt:-1", "wt:+", "wt:1 ", "wt:18446744073709551616", "WT:1", "wt1"}) {
    EXPECT_FALSE(parse_wavetable_ref(bad).has_value()) << bad;
  }
  EXPECT_TRUE(is_wavetable_source("wt:x"));
  EXPECT_FALSE(is_wavetable_source("saw"));
}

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
    std::uint64_t index;
    int controller;
  };
  for (const Case& c : std::vector<Case>{
           {"env1", 0, 0, 0},       {"env+3", 0, 2, 0},     {"env0", -1, 0, 0},     {"env", -1, 0, 0},
           {"envx", -1, 0, 0},      {"Env1", -1, 0, 0},     {"lfo2", 1, 1, 0},      {"lfo2+", 2, 1, 0},
           {"lfo+", -1, 0, 0},      {"lfo0+", -1, 0, 0},    {"lfo++", -1, 0, 0},    {"oscenv10", 3, 9, 0},
           {"oscenv11", -1, 0, 0},  {"oscenv0", -1, 0, 0},  {"velocity", 4, 0, 0},  {"notenum", 5, 0, 0},
           {"keytrack", 6, 0, 0},   {"polyat", 7, 0, 0},    {"monoat", 8, 0, 0},    {"modwheel", 9, 0, 0},
           {"pitchbend", 10, 0, 0}, {"expr", 11, 0, 0},     {"sus", 12, 0, 0},      {"voicemod", 13, 0, 0},
           {"voicemod+", 14, 0, 0}, {"mpex", 15, 0, 0},     {"mpey", 16, 0, 0},     {"mpey+", 17, 0, 0},
           {"seqmod", 18, 0, 0},    {"cc0", 19, 0, 0},      {"cc127", 19, 0, 127},  {"cc128", -1, 0, 0},
           {"cc", -1, 0, 0},        {"constant", 20, 0, 0}, {"", -1, 0, 0},         {"ModWheel", -1, 0, 0}}) {
    const auto got = parse_mod_source_word(c.word);
    if (c.code < 0) {
      EXPECT_FALSE(got.has_value()) << c.word;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.word;
    EXPECT_EQ(got->code, c.code) << c.word;
    EXPECT_EQ(got->index, c.index) << c.word;
    EXPECT_EQ(got->controller, c.controller) << c.word;
  }
}

TEST(InstrumentWords, ModulationDestinations) {
  struct Case {
    const char* word;
    int code;  // -1: not recognised
    std::uint64_t index;
  };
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
    const auto got = parse_mod_dest_word(c.word);
    if (c.code < 0) {
      EXPECT_FALSE(got.has_value()) << c.word;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.word;
    EXPECT_EQ(got->code, static_cast<std::uint64_t>(c.code)) << c.word;
    EXPECT_EQ(got->index, c.index) << c.word;
  }
}

// ---- Effect order --------------------------------------------------------------------------

bool is_permutation_of_all_kinds(const Order& order) {
  std::array<int, kFxSlotCount> seen{};
  for (const std::uint8_t kind : order) {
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
    for (std::size_t k = kFxSlotCount; k-- > 0;) reversed.emplace_back(kFxKindNames[k]);
  }
  Order want{};
  for (std::size_t i = 0; i < kFxSlotCount; ++i) want[i] = static_cast<std::uint8_t>(kFxSlotCount - 1 - i);
  EXPECT_EQ(complete_fx_order(reversed), want);
}

TEST(InstrumentEffects, BlockClampsWordsAndDivisions) {
  FxDto fx;
  fx.chorusRate = 50.0f;
  fx.chorusOffset = -500.0f;
  fx.phaserStages = 1.0f;
  fx.lofiRate = std::numeric_limits<float>::quiet_NaN();
  fx.delayTime = std::numeric_limits<float>::infinity();
  fx.bbdStages = 123456.0f;
  fx.reverbPredelay = 0.0f;
  fx.wahDepth = 9.0f;
  fx.drumboxDrift = 7.0f;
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
  EXPECT_EQ(p.reverbType, 1);
  EXPECT_EQ(p.chorusMode, 0);
  EXPECT_EQ(p.delayPan, 0);
  EXPECT_EQ(p.delayFirst, 1);
  EXPECT_EQ(p.rotaryMode, 0);
  EXPECT_EQ(p.wahMode, 1);
  EXPECT_EQ(p.bbdCompand, 0);
  EXPECT_EQ(p.reverbOn, 1);
  EXPECT_EQ(p.drumboxButtons, 0xBEEF);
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
  const auto ref = parse_soundfont_ref_text("sf:/x/My|Font.sf2|128:5");
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->file, "/x/My|Font.sf2");
  EXPECT_EQ(ref->bank, 128u);
  EXPECT_EQ(ref->program, 5u);
  for (const char* bad : {"sf:", "sf:a.sf2", "sf:|0:0", "sf:a.sf2|0", "sf:a.sf2|x:0", "sf:a.sf2|0:",
                          "sf:a.sf2|-1:0", "SF:a.sf2|0:0", "saw"}) {
    EXPECT_FALSE(parse_soundfont_ref_text(bad).has_value()) << bad;
  }
  EXPECT_EQ(soundfont_failure_line("sf:a\nb|0:0", "gone\r"), "SoundFont sf:a?b|0:0: gone?\n");

  const auto failed = current_soundfont_loader().load_preset(*ref);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), kSoundFontUnavailable);
}

}  // namespace
}  // namespace moravox
