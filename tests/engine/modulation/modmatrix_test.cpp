/*
 * Checks the modulation matrix from route words up to a playing voice. Words parse to an enum and
 * a zero-based index, which may lie past the end of its family. Compiling a route table resolves
 * such indexes to slots and writes the block-constant sources into the source values; running it
 * adds source times amount into the sums. Recompiling in place is held against a fresh compile,
 * and the direct LFO destinations run on their own. The voice tests read phase, filter cutoff or
 * output level after rendering, so they see the matrix through its effect.
 */
#include "modulation/modmatrix.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "voice/voice.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::kTestRate;
using test::make_test_voice;
using test::render_voice;

// ---- Words ---------------------------------------------------------------------------------

TEST(ModWords, SourceWords) {
  // Words count from 1 and indexes from 0, so env5 expects index 4. Controller words differ: their
  // number goes into cc and index stays 0, as with cc127.
  struct Case {
    std::string_view word;
    bool known;
    ModSource source;
    std::uint64_t index;
    std::uint8_t cc;
  };
  // The parser keeps an index past the last envelope or LFO (env9 gives 8); the clamp to the fifth
  // shows only once a route is evaluated. Words still have a limit per family: oscenv10 parses,
  // oscenv11 does not.
  const Case cases[] = {
      {"env1", true, ModSource::Env, 0, 0},
      {"env5", true, ModSource::Env, 4, 0},
      {"env9", true, ModSource::Env, 8, 0},  // read as envelope 5
      {"lfo9", true, ModSource::Lfo, 8, 0},  // read as LFO 5
      {"lfo2+", true, ModSource::LfoUnipolar, 1, 0},
      {"oscenv1", true, ModSource::OscEnv, 0, 0},
      {"oscenv10", true, ModSource::OscEnv, 9, 0},
      {"cc0", true, ModSource::Cc, 0, 0},
      {"cc127", true, ModSource::Cc, 0, 127},
      {"velocity", true, ModSource::Velocity, 0, 0},
      {"notenum", true, ModSource::NoteNum, 0, 0},
      {"keytrack", true, ModSource::Keytrack, 0, 0},
      {"polyat", true, ModSource::PolyAt, 0, 0},
      {"monoat", true, ModSource::MonoAt, 0, 0},
      {"modwheel", true, ModSource::ModWheel, 0, 0},
      {"pitchbend", true, ModSource::PitchBend, 0, 0},
      {"expr", true, ModSource::Expr, 0, 0},
      {"sus", true, ModSource::Sus, 0, 0},
      {"voicemod", true, ModSource::VoiceMod, 0, 0},
      {"voicemod+", true, ModSource::VoiceModUnipolar, 0, 0},
      {"mpex", true, ModSource::MpeX, 0, 0},
      {"mpey", true, ModSource::MpeY, 0, 0},
      {"mpey+", true, ModSource::MpeYUnipolar, 0, 0},
      {"seqmod", true, ModSource::SeqMod, 0, 0},
      {"constant", true, ModSource::Constant, 0, 0},
      // Unknown: past the family's range, case, zero or missing numbers, stray text.
      {"oscenv11", false, {}, 0, 0},
      {"cc128", false, {}, 0, 0},
      {"env0", false, {}, 0, 0},
      {"lfo01", false, {}, 0, 0},
      {"lfo", false, {}, 0, 0},
      {"lfo+", false, {}, 0, 0},
      {"lfo1++", false, {}, 0, 0},
      {"Velocity", false, {}, 0, 0},
      {"ENV1", false, {}, 0, 0},
      {" env1", false, {}, 0, 0},
      {"cc-1", false, {}, 0, 0},
      {"env99999999999999999999999", false, {}, 0, 0},
      {"", false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    const auto w = parse_mod_source_word(c.word);
    // Ends the test at the first word whose known state is wrong, so an empty result past this
    // point belongs to a word meant to be unknown, with no fields to compare.
    ASSERT_EQ(w.has_value(), c.known) << c.word;
    if (!w) continue;
    EXPECT_EQ(w->source, c.source) << c.word;
    EXPECT_EQ(w->index, c.index) << c.word;
    EXPECT_EQ(w->cc, c.cc) << c.word;
  }
}

TEST(ModWords, DestinationWords) {
  struct Case {
    std::string_view word;
    bool known;
    ModDest dest;
    std::uint64_t index;
  };
  // Two spellings can name one destination: osc9Level and noise1Level both give NoiseLevel 0,
  // because oscillators 9 and 10 are the noise pair here. osc1Level and osc8Pan are refused, while
  // osc10InitialLevel is a slot of its own, unlike osc10Ratio, which shares oscillator 8's.
  const Case cases[] = {
      {"pitch", true, ModDest::Pitch, 0},
      {"osc1InitialLevel", true, ModDest::OscInitialLevel, 0},
      {"osc10InitialLevel", true, ModDest::OscInitialLevel, 9},
      {"osc9EnvLevel", true, ModDest::OscEnvLevel, 8},
      {"osc3Ratio", true, ModDest::OscRatio, 2},
      {"osc10Ratio", true, ModDest::OscRatio, 9},  // used as oscillator 8
      {"osc8Feedback", true, ModDest::OscFeedback, 7},
      {"osc2Width", true, ModDest::OscWidth, 1},
      {"osc5Detune", true, ModDest::OscDetune, 4},
      {"noise1Level", true, ModDest::NoiseLevel, 0},
      {"noise2Level", true, ModDest::NoiseLevel, 1},
      {"osc9Level", true, ModDest::NoiseLevel, 0},
      {"osc10Level", true, ModDest::NoiseLevel, 1},
      {"osc9Pan", true, ModDest::NoisePan, 0},
      {"osc10Pan", true, ModDest::NoisePan, 1},
      {"ring", true, ModDest::Ring, 0},
      {"allOscInitial", true, ModDest::AllOscInitial, 0},
      {"allOscRatio", true, ModDest::AllOscRatio, 0},
      {"allOscLevel", true, ModDest::AllOscLevel, 0},
      {"cutoff", true, ModDest::Cutoff, 0},
      {"dCutoff", true, ModDest::Cutoff, 0},
      {"dReso", true, ModDest::DReso, 0},
      {"resonance", true, ModDest::DReso, 0},
      {"dMorph", true, ModDest::DMorph, 0},
      {"dDrive", true, ModDest::DDrive, 0},
      {"dEnvAmt", true, ModDest::DEnvAmt, 0},
      {"dLfoAmt", true, ModDest::DLfoAmt, 0},
      {"dLevel", true, ModDest::DLevel, 0},
      {"aCutoff", true, ModDest::ACutoff, 0},
      {"aReso", true, ModDest::AReso, 0},
      {"aPreDrive", true, ModDest::APreDrive, 0},
      {"aEnvAmt", true, ModDest::AEnvAmt, 0},
      {"aLfoAmt", true, ModDest::ALfoAmt, 0},
      {"vcaLevel", true, ModDest::VcaLevel, 0},
      {"vcaLfo3", true, ModDest::VcaLfo3, 0},
      {"level", true, ModDest::Level, 0},
      {"pan", true, ModDest::Pan, 0},
      {"scan", true, ModDest::Scan, 0},
      {"lfo1Rate", true, ModDest::LfoRate, 0},
      {"lfo5Level", true, ModDest::LfoLevel, 4},
      {"lfo3Depth", true, ModDest::LfoDepth, 2},
      {"osc11Ratio", false, {}, 0},
      {"osc0Ratio", false, {}, 0},
      {"osc1Level", false, {}, 0},
      {"osc8Pan", false, {}, 0},
      {"lfo6Rate", false, {}, 0},
      {"Cutoff", false, {}, 0},
      {"oscRatio", false, {}, 0},
      {"osc3ratio", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Case& c : cases) {
    const auto w = parse_mod_dest_word(c.word);
    ASSERT_EQ(w.has_value(), c.known) << c.word;
    if (!w) continue;
    EXPECT_EQ(w->dest, c.dest) << c.word;
    EXPECT_EQ(w->index, c.index) << c.word;
  }
  // One unknown word on either side is enough to yield no route, so the optional has to be checked
  // before it is dereferenced wherever a word may be unknown.
  EXPECT_FALSE(make_mod_route("env1", "nowhere", 1.0f).has_value());
  EXPECT_FALSE(make_mod_route("nothing", "pitch", 1.0f).has_value());
  // The two numbers land in different fields and bases: cc7 stores 7 as it stands, osc2 becomes
  // index 1.
  const auto r = make_mod_route("cc7", "osc2Width", 0.25f);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->source, ModSource::Cc);
  EXPECT_EQ(r->cc, 7);
  EXPECT_EQ(r->dest, ModDest::OscWidth);
  EXPECT_EQ(r->dest_index, 1u);
  EXPECT_EQ(r->amount, 0.25f);
}

// ---- Evaluation ------------------------------------------------------------------------------

// One sample of the matrix over a table of routes with the given per-sample sources.
ModSums evaluate(std::initializer_list<ModRoute> routes, const ModStaticInputs& in,
                 const ModSourceValues& moving, CompiledMatrix* compiled = nullptr) {
  ModRouteTable table;
  // Routes are appended in list order and count doubles as the write position, so it has to start
  // at 0. Nothing here checks the table's capacity; callers keep their lists short.
  for (const ModRoute& r : routes) table.routes[table.count++] = r;
  CompiledMatrix m;
  // Compilation writes the block-constant sources into the same array that holds the moving ones,
  // hence a copy: the caller's values stay as they were, and the run below reads both kinds from
  // one place.
  ModSourceValues values = moving;
  compile_mod_matrix(table, in, m, values);
  ModSums sums{};
  run_mod_matrix(m, values, sums);
  if (compiled) *compiled = m;
  return sums;
}

TEST(ModMatrix, IndexRulesClampToTheLastOfEachFamily) {
  // Within a family each slot gets a different value, so a sum tells which slot a clamped index
  // read. Envelope 5 holds 0.5, LFO 5 holds -0.5 and its unipolar form 0.25.
  ModSourceValues moving{};
  for (std::size_t k = 0; k < 5; ++k) {
    moving[mod_src::kEnv + k] = 0.1f * static_cast<float>(k + 1);
    moving[mod_src::kLfo + k] = -0.1f * static_cast<float>(k + 1);
    moving[mod_src::kLfoUnipolar + k] = 0.05f * static_cast<float>(k + 1);
  }
  for (std::size_t k = 0; k < 10; ++k) moving[mod_src::kOscEnv + k] = 0.01f * static_cast<float>(k + 1);
  ControllerBlock ctl = default_controller_block();
  // Controllers 127 and 3 get different values so that the wrapped number can be told from the
  // last one: 131 mod 128 is 3, which reads 0.5, where a clamp to 127 would read 0.75.
  ctl[127] = 0.75f;
  ctl[3] = 0.5f;
  ModStaticInputs in;
  in.controllers = ctl.data();

  CompiledMatrix m;
  // Routes built from words reach the indexes the parser accepts; the ones written out as ModRoute
  // carry indexes such as 12, which no word yields. Each route has a sum of its own, except that
  // the legacy code is there to show it leaves the cutoff sum alone.
  const ModSums s = evaluate(
      {
          *make_mod_route("lfo9", "pitch", 1.0f),        // LFO 5
          *make_mod_route("oscenv10", "ring", 1.0f),     // noise 2's envelope
          *make_mod_route("cc127", "pan", 1.0f),
          *make_mod_route("env7", "scan", 1.0f),         // envelope 5
          *make_mod_route("lfo8+", "dMorph", 1.0f),      // LFO 5, unipolar
          *make_mod_route("constant", "osc10Ratio", 1.0f),  // oscillator 8
          ModRoute{ModDest::OscInitialLevel, 12, ModSource::Constant, 0, 0, 2.0f},  // noise 2
          ModRoute{ModDest::NoiseLevel, 5, ModSource::Constant, 0, 0, 3.0f},        // noise 2
          ModRoute{ModDest::LfoDepth, 9, ModSource::Constant, 0, 0, 0.5f},          // LFO 5
          ModRoute{ModDest::LegacyCutoff, 0, ModSource::Constant, 0, 0, 9.0f},      // ignored
          ModRoute{ModDest::Cutoff, 0, ModSource::Cc, 131, 0, 1.0f},  // cc number mod 128
      },
      in, moving, &m);
  EXPECT_EQ(s[mod_sum::kPitch], -0.5f);
  EXPECT_FLOAT_EQ(s[mod_sum::kRing], 0.1f);
  EXPECT_EQ(s[mod_sum::kPan], 0.75f);
  EXPECT_EQ(s[mod_sum::kScan], 0.5f);
  EXPECT_EQ(s[mod_sum::kDMorph], 0.25f);
  // Index 9 falls back to 7, the last ratio slot, and the constant source is 1, so the sum is the
  // route's amount.
  EXPECT_EQ(s[mod_sum::kRatio + 7], 1.0f);
  EXPECT_EQ(s[mod_sum::kInitialLevel + 9], 2.0f);
  EXPECT_EQ(s[mod_sum::kNoiseLevel + 1], 3.0f);
  EXPECT_EQ(s[mod_sum::kLfoDepth + 4], 0.5f);
  // The depth flag follows the clamped index: destination index 9 marks LFO 5, and LFO 1, which
  // has no depth route, stays unmarked.
  EXPECT_TRUE(m.lfo_depth_routed[4]);
  EXPECT_FALSE(m.lfo_depth_routed[0]);
  EXPECT_EQ(s[mod_sum::kCutoff], 0.5f);  // cc 131 reads controller 3, the legacy code adds nothing
  // Usage flags name the slot that is really read, not the index in the route: lfo9 marks entry 4
  // and env7 marks entry 4, while oscenv10 is within its family and marks entry 9.
  EXPECT_TRUE(m.lfo_used[4]);
  EXPECT_TRUE(m.env_used[4]);
  EXPECT_TRUE(m.osc_env_used[9]);
}

TEST(ModMatrix, BlockConstantSourcesReadTheirInputs) {
  ControllerBlock ctl = default_controller_block();
  ctl[kCtlModWheel] = 0.3f;
  ctl[kCtlPitchBend] = -2.0f;
  ctl[kCtlSustain] = 1.0f;
  ctl[kCtlChannelPressure] = 0.6f;
  // Filled by position: velocity, note, poly pressure, controllers, voice modulation, the two MPE
  // values, key tracking and the sequencer value. Reordering the struct's fields would silently
  // change what each case below reads.
  ModStaticInputs in{0.5f, 84, 0.25f, ctl.data(), -0.5f, 1.5f, -0.2f, 0.4f, 0.7f};
  struct Case {
    std::string_view word;
    float value;
  };
  // The unipolar words map -1..1 to 0..1: voicemod+ turns -0.5 into (1 - 0.5) / 2 = 0.25, and
  // mpey+ turns -0.2 into 0.4. Pitch bend and mpex pass values beyond 1 unclamped. The expr case
  // relies on the default controller block, since this test does not set that controller.
  const Case cases[] = {
      {"velocity", 0.5f}, {"notenum", 84.0f / 127.0f}, {"keytrack", 0.4f}, {"polyat", 0.25f},
      {"monoat", 0.6f},   {"modwheel", 0.3f},          {"pitchbend", -2.0f}, {"expr", 1.0f},
      {"sus", 1.0f},      {"voicemod", -0.5f},         {"voicemod+", 0.25f}, {"mpex", 1.5f},
      {"mpey", -0.2f},    {"mpey+", 0.4f},             {"seqmod", 0.7f},     {"constant", 1.0f},
  };
  for (const Case& c : cases) {
    const auto r = make_mod_route(c.word, "pitch", 2.0f);
    ASSERT_TRUE(r) << c.word;
    EXPECT_FLOAT_EQ(mod_static_source_value(*r, in), c.value) << c.word;
    // All moving sources are 0, so the pitch sum comes from the static slot alone. With amount 2,
    // velocity 0.5 has to give 1.0, which checks the compiled path as well as the direct lookup
    // above.
    const ModSums s = evaluate({*r}, in, ModSourceValues{});
    EXPECT_FLOAT_EQ(s[mod_sum::kPitch], 2.0f * c.value) << c.word;
  }
}

// A matrix recompiled against the routes it was last compiled from ends as a fresh compile,
// through a sequence of tables that keep, change (an amount by its last bit, +0 to -0, an
// index, a source, the count) and restore their routes, with the static inputs moving too.
TEST(ModMatrix, RecompileEndsAsAFreshCompile) {
  ControllerBlock ctl = default_controller_block();
  std::vector<ModRoute> base = {kBuiltinEnvRoute,
                                *make_mod_route("velocity", "cutoff", 3.0f),
                                *make_mod_route("lfo2", "pitch", 0.5f),
                                *make_mod_route("modwheel", "lfo3Rate", 2.0f),
                                *make_mod_route("oscenv3", "osc2Ratio", -1.0f),
                                *make_mod_route("cc7", "lfo1Depth", 0.0f)};
  const auto table_of = [](const std::vector<ModRoute>& routes) {
    ModRouteTable t;
    for (const ModRoute& r : routes) t.routes[t.count++] = r;
    return t;
  };
  std::vector<std::vector<ModRoute>> steps;
  steps.push_back(base);
  // The same routes twice in a row: step 1 is the one place where the recompile may report that
  // nothing changed.
  steps.push_back(base);
  auto nudged = base;
  // One representable step up from 3.0, a change that a comparison with a tolerance would miss.
  nudged[1].amount = std::nextafter(nudged[1].amount, 10.0f);
  steps.push_back(nudged);
  auto negzero = base;
  // +0 and -0 compare equal as floats, so this step is noticed only if amounts are compared by
  // their bits.
  negzero[5].amount = -0.0f;
  steps.push_back(negzero);
  auto moved = base;
  moved[2].source_index = 3;
  steps.push_back(moved);
  auto other = base;
  // Both the old and the new source are block-constant, so the route has to pick up another static
  // value, not merely another slot of the moving ones.
  other[3].source = ModSource::Velocity;
  steps.push_back(other);
  auto shorter = base;
  shorter.pop_back();
  steps.push_back(shorter);
  // The sixth route comes back after the count had dropped to five. Entries beyond the last count
  // must not be taken as already compiled, and the return from the empty table below asks the same
  // of all six.
  steps.push_back(base);
  steps.push_back({});
  steps.push_back(base);
  // These three live across the steps: the matrix, its source values and the table it was last
  // compiled from. The seen table starts without routes, so step 0 counts as a change.
  CompiledMatrix kept;
  ModSourceValues kept_values{};
  ModRouteTable seen;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Static inputs move at every step, step 1 included, where the routes stay put. A recompile
    // that skipped everything on unchanged routes would leave the wheel at 0 instead of 0.1.
    ctl[kCtlModWheel] = 0.1f * static_cast<float>(i);
    ctl[7] = 0.05f * static_cast<float>(i);
    const ModStaticInputs in{0.1f * static_cast<float>(i), static_cast<std::uint8_t>(40 + i), 0.0f, ctl.data(),
                             0.2f, 0.0f, 0.0f, 0.5f, 0.0f};
    const ModRouteTable t = table_of(steps[i]);
    CompiledMatrix fresh;
    ModSourceValues fresh_values{};
    compile_mod_matrix(t, in, fresh, fresh_values);
    const bool same = recompile_mod_matrix(t, in, kept, kept_values, seen);
    EXPECT_EQ(same, i == 1) << "step " << i;
    // Fatal on a mismatch, because the loop below indexes both matrices by the fresh count.
    ASSERT_EQ(kept.count, fresh.count) << "step " << i;
    for (std::size_t r = 0; r < fresh.count; ++r) {
      EXPECT_EQ(kept.entries[r].src, fresh.entries[r].src) << "step " << i << " route " << r;
      EXPECT_EQ(kept.entries[r].dst, fresh.entries[r].dst) << "step " << i << " route " << r;
      // Compared as bits, since a plain float comparison would let a leftover +0 pass for -0.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(kept.entries[r].amount), std::bit_cast<std::uint32_t>(fresh.entries[r].amount));
      // Slots below kStatic belong to the moving sources, which this test never fills, so only the
      // compiled-in values are compared.
      if (fresh.entries[r].src >= mod_src::kStatic) {
        EXPECT_EQ(kept_values[fresh.entries[r].src], fresh_values[fresh.entries[r].src]) << "step " << i;
      }
    }
    // The flags must also be cleared when a route goes: after the step that reads LFO 4, the next
    // table reads LFO 2 again, and a flag that was only ever set would stay behind.
    EXPECT_EQ(kept.lfo_depth_routed, fresh.lfo_depth_routed);
    EXPECT_EQ(kept.env_used, fresh.env_used);
    EXPECT_EQ(kept.lfo_used, fresh.lfo_used);
    EXPECT_EQ(kept.osc_env_used, fresh.osc_env_used);
    EXPECT_EQ(kept.dst_used, fresh.dst_used);
  }
}

TEST(ModMatrix, LfoDirectDestinations) {
  CompiledLfoDirect d;
  // Entries hold the LFO index, the destination and the amount. The two Level entries multiply
  // together into the returned amplitude; Pitch and WaveScan add into the sums.
  d.entries[d.count++] = {0, LfoDest::Level, 2.0f};
  d.entries[d.count++] = {1, LfoDest::Pitch, 3.0f};
  d.entries[d.count++] = {2, LfoDest::WaveScan, 10.0f};
  d.entries[d.count++] = {3, LfoDest::Level, 0.5f};
  // LFO 4 at -1 with amount 0.5 gives the factor 0.5. The others give 3 x 0.5 = 1.5 for pitch and
  // 10 x -0.25 = -2.5 for the scan.
  const std::array<float, 5> lfo{1.0f, 0.5f, -0.25f, -1.0f, 0.0f};
  ModSums sums{};
  const float amp = run_lfo_direct(d, lfo, sums);
  // Level: 1 + clamp(2, -0.98, 0.98) = 1.98, then x (1 - 0.5).
  EXPECT_FLOAT_EQ(amp, 1.98f * 0.5f);
  EXPECT_EQ(sums[mod_sum::kPitch], 1.5f);
  EXPECT_EQ(sums[mod_sum::kScan], -2.5f);
}

// ---- In the voice ----------------------------------------------------------------------------

double rms_of(const std::vector<float>& x, std::size_t from) {
  // Summed in double so that thousands of small squares keep their precision. The start index must
  // be below the size, or the division has no samples to count.
  double s = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(x.size() - from));
}

TEST(ModMatrixVoice, BuiltInRouteShapesAmplitudeAndAddsUpBeforeTheClamp) {
  const auto level_of = [](float sustain, int env_routes) {
    Voice v = make_test_voice();
    v.oscs[0].wave = OscWave::Pulse;
    v.oscs[0].env_level = 0.0f;  // the oscillator's own level stays 1
    v.oscs[0].initial_level = 128.0f;
    v.envs[0].sustain = sustain;
    // Clears whatever routes the test voice came with, so the amplitude is driven by exactly the
    // number of built-in routes asked for, including none.
    v.routes.count = 0;
    for (int r = 0; r < env_routes; ++r) v.routes.routes[v.routes.count++] = kBuiltinEnvRoute;
    // Skips the first 1024 of 4096 samples, so the start of the note does not weigh on the level.
    return rms_of(render_voice(v, 4096).left, 1024);
  };
  const double full = level_of(1.0f, 1);
  // Makes sure the reference is well above silence before it is used as a divisor.
  EXPECT_GT(full, 0.1);
  EXPECT_NEAR(level_of(0.5f, 1) / full, 0.5, 1e-5);
  // Two routes at 0.25 add up to 0.5. At 0.75 they reach 1.5, which the clamp brings back to 1;
  // clamping each route before adding would not limit that sum.
  EXPECT_NEAR(level_of(0.25f, 2) / full, 0.5, 1e-5);  // doubled
  EXPECT_NEAR(level_of(0.5f, 2) / full, 1.0, 1e-5);   // full scale at half the envelope
  EXPECT_NEAR(level_of(0.75f, 2) / full, 1.0, 1e-5);  // clamped
  // Without any route to the amplitude the voice is silent.
  EXPECT_EQ(level_of(1.0f, 0), 0.0);
}

TEST(ModMatrixVoice, PitchBendActsOnlyThroughItsRoute) {
  const float inc = 440.0f / kTestRate;
  const auto phase_after_one = [&](bool routed) {
    Voice v = make_test_voice(440.0f);
    v.controllers[kCtlPitchBend] = 2.0f;  // full bend with bendRange 2
    if (routed) v.routes.routes[v.routes.count++] = *make_mod_route("pitchbend", "pitch", 1.0f);
    render_voice(v, 1, 1);
    return v.oscs[0].phase;
  };
  // The phase after one sample equals one step. Exact equality shows that a bend held in the
  // controllers leaves the pitch untouched without a route.
  EXPECT_EQ(phase_after_one(false), inc);
  // Pitch sums are in semitones: a bend of 2 at amount 1 scales the step by 2^(2/12), about 1.122.
  EXPECT_FLOAT_EQ(phase_after_one(true), inc * std::exp2(2.0f / 12.0f));
}

TEST(ModMatrixVoice, InversionIsSeenPerDestination) {
  // Envelope 1 at 1; inverted, the cutoff route sees 0 while the amplitude route sees 1.
  for (const bool inverted : {false, true}) {
    Voice v = make_test_voice();
    v.envs[0].invert = inverted;
    v.dfilter.bypass = false;
    v.dfilter.cutoff = 0.0f;
    v.settle_smoothing();
    v.routes.routes[v.routes.count++] = *make_mod_route("env1", "cutoff", 64.0f);
    const test::Stereo out = render_voice(v, 512);
    // The cutoff runs exponentially over 128 steps from 20: 64 gives 20 x 1000^(64/128) =
    // 632.4555, while the inverted envelope adds 0 and leaves 20.
    EXPECT_NEAR(v.dfilters[0].cutoff, inverted ? 20.0f : 632.4555f, 0.01f) << inverted;
    // If the inversion reached the amplitude route too, the envelope would read 0 there and the
    // voice would be silent.
    EXPECT_GT(rms_of(out.left, 0), 0.001) << inverted;
  }
  // The filter's own envelope amount sees the inverted value too.
  Voice v = make_test_voice();
  v.envs[0].invert = true;
  // Inverted, 0.25 reads as 0.75, and 0.75 x 64 = 48 is the exponent's numerator in the check
  // below, a cutoff of about 266.7.
  v.envs[0].sustain = 0.25f;
  v.dfilter.bypass = false;
  v.dfilter.cutoff = 0.0f;
  v.dfilter.env_amt = 64.0f;
  v.settle_smoothing();
  render_voice(v, 64);
  EXPECT_NEAR(v.dfilters[0].cutoff, 20.0f * std::pow(1000.0f, 48.0f / 128.0f), 0.01f);
}

TEST(ModMatrixVoice, LfoDepthRouteGatesTheLfo) {
  // With a depth route the LFO's depth follows the route sum (0 here); without one it is 1.
  for (const bool routed : {false, true}) {
    Voice v = make_test_voice();
    v.lfos[0].wave = Lfo::kSquare;
    // At rate 0 the square holds its first value, so a change in pitch between the two samples can
    // only come from the depth.
    v.lfos[0].rate = 0.0f;
    v.lfos[0].start(0.0f, kTestRate);
    v.routes.routes[v.routes.count++] = *make_mod_route("lfo1", "pitch", 12.0f);
    // The amount is 0 on purpose: a route that adds nothing still counts as a depth route, which
    // brings the depth down to 0. The phase then moves 2 + 1 = 3 steps, against 2 + 2 = 4 without
    // the route.
    if (routed) v.routes.routes[v.routes.count++] = *make_mod_route("velocity", "lfo1Depth", 0.0f);
    render_voice(v, 2, 2);
    // The depth control acts from the next sample: sample 2 advanced at the routed depth.
    const float inc = 440.0f / kTestRate;
    // Sample 1 plays at depth 1 (an octave up); sample 2 at depth 0 when routed.
    EXPECT_FLOAT_EQ(v.oscs[0].phase, routed ? 3.0f * inc : 4.0f * inc) << routed;
  }
}

}  // namespace
}  // namespace moravox
