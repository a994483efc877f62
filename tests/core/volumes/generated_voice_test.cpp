/*
 * Checks the parts that generated voices are built from: the pseudo-random draws, the stages that
 * turn draws into patch settings, the levelling that sets finalGain from a measured peak, and the
 * helpers that shape names. The draw state is one 64-bit integer passed by reference and advanced
 * in place, so a test can replay next_draw from the same start and count what a stage consumed.
 * Two outside programs act as references: a python3 model for the draw sequence and sox for the
 * peak of a rendered voice. The levelling tests mostly feed chosen peaks or simple patches, so the
 * gain rule can be checked apart from the renderer.
 */
#include "volumes/generated_voice.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "patch/synth_params.hpp"
#include "temp_dir.hpp"
#include "volumes/sq80_voices.hpp"
#include "volume_test_util.hpp"

namespace moravox {
namespace {

// ---- Draws -------------------------------------------------------------------------------

TEST(GeneratedDraws, NextDrawIsThePythonSplitMix64) {
  // The all-ones start makes the first addition to the state wrap past 2^64, which Python integers
  // do only if the model masks them.
  for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{1}, sq80_seed(0), sq80_seed(2),
                                    std::uint64_t{0xFFFFFFFFFFFFFFFFull}}) {
    const std::string out = test::shell_output("python3 " + test::shell_quoted(test::sq80_model_script()) + " draws " +
                                              std::to_string(start) + " 6");
    std::istringstream lines(out);
    std::uint64_t state = start;
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
      std::uint64_t want = 0;
      // A line that is no number, such as an error text, leaves want at 0, so the comparison
      // reports it instead of throwing.
      std::from_chars(line.data(), line.data() + line.size(), want);
      EXPECT_EQ(next_draw(state), want) << "start " << start << " draw " << n;
      ++n;
    }
    // Without this count, empty output (no python3, say) would pass with nothing compared.
    EXPECT_EQ(n, 6) << out;
  }
}

TEST(GeneratedDraws, FormsAndSpans) {
  // The unit is the draw's last four decimal digits over 10000, so 123450001 gives 1/10000, and
  // the percent is its last two digits, so 12345 gives 45.
  EXPECT_EQ(draw_unit(0), 0.0f);
  EXPECT_EQ(draw_unit(9999), 0.9999f);
  EXPECT_EQ(draw_unit(123450001), 0.0001f);
  EXPECT_EQ(draw_percent(12345), 45u);
  // The span is the difference of the two bounds as floats, not the float nearest the width.
  EXPECT_EQ(draw_span(0.45f, 0.85f), 0.40000004f);
  // 0.85f - 0.45f lands on the float just above 0.4f. The check fails if the span is ever written
  // as the tidy constant, which would change drawn values in their last bit.
  EXPECT_NE(draw_span(0.45f, 0.85f), 0.4f);
  EXPECT_EQ(draw_span(0.34f, 0.46f), 0.120000005f);
  EXPECT_NE(draw_span(0.34f, 0.46f), 0.12f);
  // low + (span·u rounded): for u = 0.9999 on 0.45..0.85.
  const float scaled = 0.40000004f * 0.9999f;
  EXPECT_EQ(draw_in(0.45f, 0.85f, 0.9999f), 0.45f + scaled);
  // A unit of 0 gives the low bound exactly. The largest unit, 0.9999, stays short of the high
  // bound: 30 + 70 × 0.9999 = 99.993.
  EXPECT_EQ(draw_in(30.0f, 100.0f, 0.0f), 30.0f);
}

// The draws a stage makes: the state it leaves behind is the start advanced that often.
std::size_t draws_between(std::uint64_t start, std::uint64_t end) {
  // The start is a copy, so the caller's state stays put. The comparison comes before the advance,
  // so equal states count as 0 draws and the largest count that can be found is 63.
  for (std::size_t n = 0; n < 64; ++n) {
    if (start == end) return n;
    (void)next_draw(start);
  }
  // Matches none of the expected counts, so a state that was never reached fails the caller's
  // check.
  return 999;
}

// The state is handed on from stage to stage and from voice to voice, so one draw more or fewer
// here would shift every value drawn later.
TEST(GeneratedStages, FilterStageDrawsTenAndEffectsStageFifteenOrEighteen) {
  for (std::uint64_t start = 1; start < 40; ++start) {
    SynthParams p = init_patch();
    std::uint64_t state = start;
    voice_filter_stage(p, state, 3, 70.0f, 20.0f, 30.0f);
    EXPECT_EQ(draws_between(start, state), 10u) << start;
  }
  // Both branches must turn up among the 39 starts, or one of the two draw counts would go
  // untested.
  bool seen_delay = false, seen_no_delay = false;
  for (std::uint64_t start = 1; start < 40; ++start) {
    SynthParams p = init_patch();
    std::uint64_t state = start;
    voice_effects_stage(p, state);
    const std::size_t n = draws_between(start, state);
    // The fifteenth draw decides: p ≤ 32 takes the delay and three more draws.
    std::uint64_t probe = start;
    // Fourteen draws are skipped so that the next one is the deciding fifteenth. Percents run from
    // 0 to 99, so 33 of the 100 values take the delay.
    for (int i = 0; i < 14; ++i) (void)next_draw(probe);
    const bool delay = draw_percent(next_draw(probe)) <= 32;
    EXPECT_EQ(n, delay ? 18u : 15u) << start;
    EXPECT_EQ(p.fx.delayOn, delay);
    EXPECT_TRUE(p.fx.reverbOn);
    EXPECT_EQ(p.fx.reverbWidth, 100.0f);
    if (delay) {
      EXPECT_EQ(p.fx.delayPan, "bounce");
    }
    (delay ? seen_delay : seen_no_delay) = true;
  }
  EXPECT_TRUE(seen_delay && seen_no_delay);
}

TEST(GeneratedStages, FilterStageSettingsAndRoutes) {
  SynthParams p = init_patch();
  std::uint64_t state = 77;
  // The cutoff of 130 and resonance of 75 lie above their limits and come back as 120 and 60,
  // while the envelope amount of 33 passes through.
  voice_filter_stage(p, state, 0, 130.0f, 75.0f, 33.0f);
  EXPECT_TRUE(p.dfilter.on);
  EXPECT_EQ(p.dfilter.cutoff, 120.0f);  // clamped
  EXPECT_EQ(p.dfilter.reso, 60.0f);
  EXPECT_EQ(p.dfilter.envAmt, 33.0f);
  EXPECT_EQ(p.dfilter.level, 64.0f);
  EXPECT_GE(p.dfilter.keytrack, 30.0f);
  EXPECT_LT(p.dfilter.keytrack, 100.0f);
  EXPECT_TRUE(p.afilter.on);
  EXPECT_EQ(p.afilter.keytrack, 100.0f);
  EXPECT_GE(p.afilter.cutoff, 96.0f);
  ASSERT_EQ(p.mods.size(), 4u);
  // The route carries the same 33 that went into dfilter.envAmt, so the two must change together.
  EXPECT_EQ(p.mods[0], (ModDto{"env2", "cutoff", 33.0f}));
  EXPECT_EQ(p.mods[1], (ModDto{"pitchbend", "pitch", 1.0f}));
  EXPECT_EQ(p.mods[2], (ModDto{"polyat", "cutoff", 24.0f}));
  EXPECT_EQ(p.lfos[0].dest, "cutoff");
  EXPECT_EQ(p.lfos[0].wave, "Sine");
  EXPECT_GE(p.lfos[0].amount, 60.0f);
  // Voice 59 of a category gets the mod-wheel route to the cutoff, voice 60 the vibrato.
  EXPECT_EQ(p.mods[3], (ModDto{"modwheel", "cutoff", 40.0f}));
  // Both voices start from the same state, so the difference in the fourth route comes from the
  // voice number alone.
  for (const std::size_t k : {std::size_t{59}, std::size_t{60}}) {
    SynthParams q = init_patch();
    std::uint64_t s = 5;
    voice_filter_stage(q, s, k, 70.0f, 20.0f, 30.0f);
    ASSERT_EQ(q.mods.size(), 4u);
    EXPECT_EQ(q.mods[3].dest, k == 59 ? "cutoff" : "vcaLfo3") << k;
    // The vibrato route comes with its own depth of 8. The other voice must keep the init patch's
    // value, which is read from a fresh patch so the test holds if that default changes.
    EXPECT_EQ(q.vca.lfo3Amount, k == 59 ? init_patch().vca.lfo3Amount : 8.0f) << k;
  }
}

TEST(GeneratedStages, EnvelopePairKeepsTheFilterEnvelopeInBounds) {
  struct Case {
    float attack, decay, sustain, release;
    float want_attack2, want_decay2, want_release2;
  };
  // The second envelope takes 0.6 × attack but at least 0.001, 1.4 × decay but at least 0.05, and
  // the release up to 0.6. In the second row 0.0006 rises to 0.001 and 0.014 to 0.05.
  const Case cases[] = {
      {0.0f, 0.0f, 0.5f, 2.0f, 0.001f, 0.05f, 0.6f},        // floors and the release cap
      {0.001f, 0.01f, 1.0f, 0.6f, 0.001f, 0.05f, 0.6f},
      {0.5f, 1.0f, 0.9f, 0.3f, 0.6f * 0.5f, 1.4f * 1.0f, 0.3f},  // scaled, release kept
  };
  for (const Case& c : cases) {
    SynthParams p = init_patch();
    // These fields are set to values the call must overwrite. On an untouched init patch a missing
    // reset could go unnoticed.
    p.envs[0].delay = 3.0f;
    p.envs[1].invert = true;
    p.envs[1].hold = 2.0f;
    set_voice_envelopes(p, c.attack, c.decay, c.sustain, c.release);
    const EnvDto& e1 = p.envs[0];
    const EnvDto& e2 = p.envs[1];
    EXPECT_EQ(e1.attack, c.attack);
    EXPECT_EQ(e1.sustain, c.sustain);
    EXPECT_EQ(e1.release, c.release);
    EXPECT_EQ(e1.delay, 0.0f);
    EXPECT_EQ(e1.velEnv, 32.0f);
    EXPECT_EQ(e2.attack, c.want_attack2);
    EXPECT_EQ(e2.decay, c.want_decay2);
    EXPECT_EQ(e2.release, c.want_release2);
    EXPECT_EQ(e2.sustain, 0.0f);
    EXPECT_EQ(e2.velEnv, 0.0f);
    EXPECT_FALSE(e2.invert);
    EXPECT_EQ(e2.hold, 0.0f);
    EXPECT_EQ(e2.level, 128.0f);
    EXPECT_EQ(e2.envLoop, "off");
    EXPECT_EQ(e2.stageLoop, "delayAttack");
  }
}

// ---- Levelling ---------------------------------------------------------------------------

TEST(GeneratedLevelling, GainForAMeasuredPeak) {
  struct Case {
    float peak_db;
    float want;       // NaN: unchanged
    float tolerance;
  };
  const float keep = std::nanf("");
  // Peaks from -10 to -4 dB, both ends included, keep their gain. Others are moved to -7 dB:
  // -10.01 needs 3.01 dB, a factor of 1.4142. The factor is held within 0.5 to 2, so -13.1, which
  // asks for 6.1 dB or 2.018, gets 2.
  const Case cases[] = {
      {-120.0f, 2.0f, 0.0f},     // silence
      {-10.0f, keep, 0.0f},      {-4.0f, keep, 0.0f},   {-7.0f, keep, 0.0f},
      {-10.01f, 1.4142f, 0.001f}, {-3.99f, 0.7071f, 0.001f},
      {-0.9f, 0.5f, 0.0f},        {0.0f, 0.5f, 0.0f},     {-1.1f, 0.5070f, 0.001f},
      {-13.1f, 2.0f, 0.0f},       {-12.9f, 1.9724f, 0.001f},
  };
  for (const Case& c : cases) {
    SynthParams p = init_patch();
    p.finalGain = 1.0f;
    float seconds_seen = 0.0f;
    // The callback stands in for the render, which lets a case pick the peak and see the length
    // that was asked for.
    level_voice(p, [&](const SynthParams&, float seconds) {
      seconds_seen = seconds;
      return c.peak_db;
    });
    // NaN compares unequal even to itself, so the marker has to be tested with isnan.
    if (std::isnan(c.want)) {
      EXPECT_EQ(p.finalGain, 1.0f) << c.peak_db;
    } else {
      EXPECT_NEAR(p.finalGain, c.want, c.tolerance) << c.peak_db;
    }
    EXPECT_EQ(seconds_seen, 1.1f);  // the initial attack + 0.3 is below the floor
  }
}

TEST(GeneratedLevelling, RenderLengthFollowsTheAttack) {
  // The length is the attack plus 0.3 s, held between 1.1 and 1.8: 0.5 gives 0.8 and rises to 1.1,
  // 1.2 gives 1.5, and 1.7 gives 2.0 and drops to 1.8.
  for (const auto& [attack, want] : {std::pair{0.5f, 1.1f}, std::pair{1.2f, 1.5f}, std::pair{1.7f, 1.8f},
                                    std::pair{9.0f, 1.8f}}) {
    SynthParams p = init_patch();
    p.envs[0].attack = attack;
    EXPECT_FLOAT_EQ(voice_level_seconds(p), want) << attack;
  }
}

TEST(GeneratedLevelling, SilenceMeasuresMinus120AndGetsTheUpperBound) {
  SynthParams p = init_patch();
  // Oscillators, noise and particle must all be off, as one left on could lift the peak off the
  // floor.
  for (OscDto& o : p.oscs) o.on = false;
  for (NoiseDto& n : p.noise) n.on = false;
  p.particle.on = false;
  // A peak of zero has no finite decibel value, so silence is reported as a fixed floor that the
  // gain rule can still work with.
  EXPECT_EQ(measure_voice_level(p, {}, 0.2f), -120.0f);
  level_voice(p, WavetableMap{});
  EXPECT_EQ(p.finalGain, 2.0f);
}

// A voice louder than the stack limiter's ceiling measures its own level, and the gain
// that levelling gives it brings it into the band rather than part of the way.
TEST(GeneratedLevelling, AVoicePastTheLimitersCeilingMeasuresItsOwnLevel) {
  SynthParams p = init_patch();
  p.finalGain = 2.0f;
  const float loud = measure_voice_level(p, {}, 0.5f);
  EXPECT_GT(loud, 0.0f) << "the limiter would hold it at -1 dBFS";
  p.finalGain = 1.0f;
  const float plain = measure_voice_level(p, {}, 0.5f);
  // Doubling the gain must add the full 6.02 dB. A limiter in the measured path would flatten the
  // louder reading and shrink the difference.
  EXPECT_NEAR(loud - plain, 20.0f * std::log10(2.0f), 0.05f);
  p.finalGain = 2.0f;
  level_voice(p, WavetableMap{});
  const float levelled = measure_voice_level(p, {}, voice_level_seconds(p));
  // A gain stopped at the lower bound may leave the voice above the band, so the band is only
  // checked when the bound was not hit.
  if (p.finalGain != kVoiceGainMin) {
    EXPECT_GE(levelled, -10.0f);
    EXPECT_LE(levelled, -4.0f);
  }
}

// The float mono WAV of a render, for sox to measure.
std::vector<char> float_wav(const std::vector<float>& mono) {
  std::vector<char> out;
  const auto u32 = [&](std::uint32_t v) {
    // Shifting out the low byte first gives the little-endian order WAV needs, whatever the host's
    // own order.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  const auto data_bytes = static_cast<std::uint32_t>(mono.size() * 4);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the fmt chunk and 8 for the
  // data header, then the samples.
  u32(36 + data_bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(32);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(data_bytes);
  for (const float s : mono) {
    std::uint32_t bits = 0;
    // Copies the bit pattern; a cast would convert the sample to an integer and lose it.
    std::memcpy(&bits, &s, 4);
    u32(bits);
  }
  return out;
}

std::optional<double> sox_peak_db(const std::string& stats) {
  const std::string name = "Pk lev dB";
  const std::size_t at = stats.find(name);
  if (at == std::string::npos) return std::nullopt;
  // from_chars accepts no leading blanks, so the column padding is stepped over first.
  std::size_t i = at + name.size();
  while (i < stats.size() && stats[i] == ' ') ++i;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(stats.data() + i, stats.data() + stats.size(), v);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

TEST(GeneratedLevelling, MeasurementAgreesWithSox) {
  test::TempDir dir;
  std::uint64_t state = sq80_seed(0);
  for (int k = 0; k < 2; ++k) {
    // The state runs on from the first voice into the second, so the order of this loop decides
    // what the second voice is.
    const GeneratedVoice voice = sq80_unlevelled_voice(0, static_cast<std::size_t>(k), state);
    const WavetableMap& map = sq80_wavetable_map();
    const std::vector<float> mono = render_voice_mono(voice.params, map, 1.1f);
    // 1.1 s at 44100 Hz is 48510 samples. Rendering goes in whole blocks, so the length may be
    // larger.
    ASSERT_GE(mono.size(), 48510u);
    EXPECT_EQ(mono.size() % kVoiceLevelBlock, 0u);
    const std::filesystem::path wav = dir.path() / ("voice" + std::to_string(k) + ".wav");
    const std::vector<char> bytes = float_wav(mono);
    // The temporary stream closes at the end of the statement, so the file is complete before sox
    // opens it.
    std::ofstream(wav, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // sox prints its statistics to stderr, and popen captures only stdout.
    const auto sox = sox_peak_db(test::shell_output("sox " + test::shell_quoted(wav) + " -n stats 2>&1"));
    ASSERT_TRUE(sox.has_value());
    const float ours = measure_voice_level(voice.params, map, 1.1f);
    EXPECT_NEAR(ours, *sox, 0.01) << voice.name;
    // Keeps two near-silent readings from counting as agreement.
    EXPECT_GT(ours, -60.0f) << voice.name;
  }
}

// ---- Names -------------------------------------------------------------------------------

TEST(GeneratedNames, TitleCaseWords) {
  // Runs of blanks and outer blanks survive. One letter may become two (ß gives SS), the digraph
  // takes its full capital form, and a sigma that ends a word gets its final shape while one at
  // the start stays a capital.
  const std::pair<const char*, const char*> cases[] = {
      {"EL PNO", "El Pno"}, {"OCT+5", "Oct+5"}, {"4 OCTS", "4 Octs"},   {"HI  HAT", "Hi  Hat"},
      {" SAW ", " Saw "},   {"", ""},           {"ÉCOLE", "École"},     {"ßIG", "SSig"},
      {"ǆUNGLA", "Ǆungla"}, {"ΟΔΟΣ", "Οδος"},   {"ΣΑ", "Σα"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(title_case_words(in), want) << in;
}

TEST(GeneratedNames, RepeatedNamesGetRomanThenDecimalSuffixes) {
  // The odd name at index 1 shows that entries keep their places and that repeats are counted per
  // name. The first use stays bare, II to XIII are Roman, and 14 onwards is decimal.
  std::vector<std::string> names(16, "Warm Saw");
  names.insert(names.begin() + 1, "Dark Bell");
  make_names_unique(names);
  const char* want[] = {"Warm Saw",      "Dark Bell",     "Warm Saw II",  "Warm Saw III", "Warm Saw IV",
                        "Warm Saw V",    "Warm Saw VI",   "Warm Saw VII", "Warm Saw VIII", "Warm Saw IX",
                        "Warm Saw X",    "Warm Saw XI",   "Warm Saw XII", "Warm Saw XIII", "Warm Saw 14",
                        "Warm Saw 15",   "Warm Saw 16"};
  ASSERT_EQ(names.size(), std::size(want));
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], want[i]) << i;

  // A suffixed name already in the table is skipped.
  std::vector<std::string> taken = {"Air Pulse", "Air Pulse II", "Air Pulse", "Air Pulse"};
  // The third entry would become II, but that name is held by the second, so it moves on to III
  // and the last one to IV.
  make_names_unique(taken);
  EXPECT_EQ(taken, (std::vector<std::string>{"Air Pulse", "Air Pulse II", "Air Pulse III", "Air Pulse IV"}));
}

}  // namespace
}  // namespace moravox
