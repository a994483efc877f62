/*
 * Checks the patches built around a SoundFont preset: the template itself, the key and loudness
 * used to match presets to each other, and the worker that does this for a list of them. A patch
 * goes from soundfont_patch to measure_soundfont_level, whose decibel result
 * normalize_soundfont_level then applies to the patch in place. Tests that load files open a
 * SoundFontFolderScope first, put files into its folder, install the loader and end by installing
 * null. The last test plays presets of system SoundFonts through the engine and checks their
 * loudness and tuning.
 */
#include "sources/soundfont_patch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <thread>

#include "engine.hpp"
#include "params/build_instrument.hpp"
#include "soundfont_test_folder.hpp"
#include "sources/soundfont_service.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using sf_test::KeyedPreset;
using sf_test::SoundFontFolderScope;
using sf_test::sine_soundfont;
using sf_test::write_bytes;

TEST(SoundFontPatch, TemplateNamesThePresetAndGatesIt) {
  EXPECT_EQ(soundfont_ref_text("Orchestra.sf2", 0, 48), "sf:Orchestra.sf2|0:48");
  EXPECT_EQ(soundfont_ref_text("Orchestra.sf2", 128, 0), "sf:Orchestra.sf2|128:0");
  EXPECT_EQ(soundfont_ref_text("/abs/x.sf2", 65535, 7), "sf:/abs/x.sf2|65535:7");

  const SynthParams init = init_patch();
  const SynthParams p = soundfont_patch("Orchestra.sf2", 0, 48, "Strings");
  ASSERT_EQ(p.oscs.size(), init.oscs.size());
  const OscDto& o = p.oscs.front();
  EXPECT_EQ(o.source, "sf:Orchestra.sf2|0:48");
  EXPECT_EQ(o.wtName, "Strings");
  EXPECT_EQ(o.level, 1.0f);
  EXPECT_EQ(o.pan, 0.5f);
  EXPECT_TRUE(o.on);
  EXPECT_EQ(o.mode, "freq");
  EXPECT_EQ(o.width, 64.0f);
  EXPECT_EQ(o.pitchMode, "semitone");
  OscDto rest = o;  // every other field is the default oscillator's
  const OscDto d = default_osc();
  // With the three fields that the template sets put back, one comparison covers the whole
  // oscillator, so a stray change in a field not named above fails too.
  rest.source = d.source;
  rest.wtName = d.wtName;
  rest.level = d.level;
  EXPECT_EQ(rest, d);
  for (std::size_t i = 1; i < p.oscs.size(); ++i) EXPECT_FALSE(p.oscs[i].on) << i;

  std::vector<ModDto> bends;
  std::copy_if(init.mods.begin(), init.mods.end(), std::back_inserter(bends),
               [](const ModDto& m) { return m.source == "pitchbend"; });
  // Both guards keep the comparison below from passing emptily: the init patch must have a pitch
  // bend route to keep and at least one other route to drop.
  ASSERT_FALSE(bends.empty());
  ASSERT_LT(bends.size(), init.mods.size());
  EXPECT_EQ(p.mods, bends);

  EXPECT_EQ(p.lfos.front().amount, 0.0f);
  EXPECT_FALSE(p.dfilter.on);
  EXPECT_FALSE(p.afilter.on);
  EXPECT_FALSE(p.analogOn);
  EXPECT_EQ(p.vca.velocityEnv, 0.0f);
  const EnvDto& e = p.envs.front();
  // With no delay, attack, hold or decay and a sustain of 1, this envelope opens at once and stays
  // fully open until the key is released.
  EXPECT_EQ((std::array<float, 6>{e.delay, e.attack, e.hold, e.decay, e.sustain, e.release}),
            (std::array<float, 6>{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 20.0f}));
  EXPECT_EQ(e.attackCurve, init.envs.front().attackCurve);
  EXPECT_EQ(p.level, init.level);
  EXPECT_EQ(p.fx, init.fx);

  // The init patch's 8 is pinned as well, so that 32 is known to come from the template.
  EXPECT_EQ(init.voices, 8);
  EXPECT_EQ(p.voices, 32);
}

// The cases fix the rule: key 60 moves to the nearest key the zones cover, within 21 to 108. Zones
// 70-80 and 75-90 give 70, zone 30-50 gives 50, and 0-127 leaves 60 alone. Zones that end at 20 or
// start at 109 give no key, and neither does a preset without zones, while 0-21 and 108-127 still
// give the end keys 21 and 108.
TEST(SoundFontPatch, TestKeyIsMiddleCMovedIntoThePresetsRange) {
  struct Case {
    std::vector<std::pair<int, int>> zones;
    std::optional<int> key;
  };
  const Case cases[] = {
      {{{70, 80}, {75, 90}}, 70}, {{{30, 50}}, 50},    {{{0, 127}}, 60},
      {{{0, 20}, {5, 20}}, std::nullopt}, {{{109, 127}}, std::nullopt}, {{}, std::nullopt},
      {{{0, 21}}, 21},           {{{108, 127}}, 108},
  };
  for (const Case& c : cases) {
    LoadedPreset p;
    for (auto [lo, hi] : c.zones) {
      SoundFontZone z;
      z.key_low = static_cast<std::uint8_t>(lo);
      z.key_high = static_cast<std::uint8_t>(hi);
      p.zones.push_back(z);
    }
    EXPECT_EQ(soundfont_test_key(p), c.key) << c.zones.size();
  }
}

// The correction is -20 minus the measured level, limited to 18 dB either way. A cut lowers the
// oscillator level and a boost raises the patch level. Measured -32 needs +12 dB, a patch factor
// of 10^(12/20) = 3.981; -5 needs -15 dB, an oscillator level of 0.178. The limit shows at 3,
// where -23 becomes -18 dB (0.126), and at -45, where +25 becomes +18 dB (7.943).
TEST(SoundFontPatch, NormalisationMovesTowardsMinus20Db) {
  struct Case {
    float measured;
    float osc_level;
    float patch_factor;
  };
  const Case cases[] = {
      {-32.0f, 1.0f, 3.981f}, {-5.0f, 0.178f, 1.0f}, {3.0f, 0.126f, 1.0f}, {-45.0f, 1.0f, 7.943f}, {-20.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SynthParams p = soundfont_patch("x.sf2", 0, 0, "x");
    // Read before the call, since the patch is changed in place and the boost is checked as a
    // ratio to this value.
    const float level = p.level;
    normalize_soundfont_level(p, c.measured);
    EXPECT_NEAR(p.oscs.front().level, c.osc_level, 0.0005f) << c.measured;
    EXPECT_NEAR(p.level / level, c.patch_factor, 0.0005f) << c.measured;
  }
  SynthParams loud = soundfont_patch("x.sf2", 0, 0, "x");
  loud.level = 1000.0f;
  // The wanted 40 dB is limited to 18 dB, and 1000 times 7.943 would be 7943, well past the upper
  // bound.
  normalize_soundfont_level(loud, -60.0f);
  EXPECT_EQ(loud.level, 1024.0f);  // held to the patch level's range
}

// A level that cannot be measured comes back empty, and the worker then leaves the template's
// levels as they are and still returns the patch under its slot.
TEST(SoundFontPatch, PresetsThatCannotBeMeasuredKeepTheirLevels) {
  SoundFontFolderScope scope;
  // Neither preset has a key from 21 to 108, so both load but offer no key to measure at.
  write_bytes(scope.folder() / "M.sf2", sine_soundfont({{"Bottom", 0, 1, 0, 20}, {"Top", 0, 2, 110, 127}}));
  // Amplitude 0 gives a preset that loads and has a test key but makes no sound.
  write_bytes(scope.folder() / "Silent.sf2", sine_soundfont({{"Hush", 0, 0}}, 0.0));
  install_soundfont_loader();
  // The preset named here exists; changing the source afterwards leaves a patch that plays no
  // SoundFont at all.
  SynthParams not_sf = soundfont_patch("M.sf2", 0, 1, "x");
  not_sf.oscs.front().source = "sine";
  const SynthParams init = init_patch();
  for (const SynthParams& p : {soundfont_patch("missing.sf2", 0, 0, "x"), soundfont_patch("M.sf2", 0, 9, "x"),
                               soundfont_patch("M.sf2", 0, 1, "x"), soundfont_patch("M.sf2", 0, 2, "x"),
                               soundfont_patch("Silent.sf2", 0, 0, "x"), not_sf}) {
    EXPECT_FALSE(measure_soundfont_level(p)) << p.oscs.front().source;
  }
  SynthParams empty;
  empty.oscs.clear();
  EXPECT_FALSE(measure_soundfont_level(empty));

  std::atomic<std::uint64_t> done{0};
  const std::vector<PresetDescriptor> d = {{"missing.sf2", 4, 0, 0, "a"}, {"Silent.sf2", 9, 0, 0, "b"}};
  // No progress callback is passed, which the worker accepts; the total of 2 is the size of the
  // list.
  const auto out = soundfont_presets_to_patches(d, done, nullptr, 2);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& [slot, p] : out) {
    EXPECT_EQ(p.oscs.front().level, 1.0f);
    EXPECT_EQ(p.level, init.level);
    EXPECT_EQ(p.voices, 32);
  }
  // The results keep the order of the descriptors and carry their slot numbers, 4 and 9, not their
  // positions.
  EXPECT_EQ(out[0].first, 4u);
  EXPECT_EQ(out[1].first, 9u);
  install_soundfont_loader(nullptr);
}

TEST(SoundFontPatch, RemeasuringANormalisedPatchGivesMinus20Db) {
  SoundFontFolderScope scope;
  install_soundfont_loader();
  // The loudest and the softest amplitude lie about 83 dB apart, while corrections reach only 36
  // dB from end to end, so the two cannot both be brought to the target.
  for (double amplitude : {30000.0, 4000.0, 300.0, 2.0}) {
    // Each amplitude has its own file name, so a parse or preset held for an earlier one cannot
    // stand in for it.
    const std::string name = "A" + std::to_string(static_cast<int>(amplitude)) + ".sf2";
    write_bytes(scope.folder() / name, sine_soundfont({{"Sine", 0, 0}}, amplitude));
    SynthParams p = soundfont_patch(name, 0, 0, "Sine");
    const auto first = measure_soundfont_level(p);
    ASSERT_TRUE(first) << name;
    normalize_soundfont_level(p, *first);
    const auto second = measure_soundfont_level(p);
    ASSERT_TRUE(second) << name;
    // Measured levels from -38 to -2 dB are within reach of the 18 dB limit and must land on the
    // target.
    if (std::abs(-20.0f - *first) <= 18.0f) {
      EXPECT_NEAR(*second, -20.0f, 0.5f) << name << " measured " << *first;
    } else {
      // A measured -45 dB would end near -27. An amplitude that lands less than half a decibel
      // outside the reach would fail here, so keep new ones clear of that edge.
      EXPECT_GT(std::abs(*second + 20.0f), 0.5f) << name << ": a clamped correction falls short";
    }
  }
  install_soundfont_loader(nullptr);
}

// Two workers share one counter and one callback, as in a job split over threads. Together they
// must report 1 to 40, each number once, whichever thread finishes an item first.
TEST(SoundFontPatch, WorkerReportsEveryCountOnceAcrossThreads) {
  SoundFontFolderScope scope;
  std::vector<KeyedPreset> presets;
  for (std::uint16_t i = 0; i < 4; ++i) presets.push_back({"P" + std::to_string(i), 0, i});
  write_bytes(scope.folder() / "M.sf2", sine_soundfont(presets));
  install_soundfont_loader();
  std::vector<PresetDescriptor> all;
  for (std::uint64_t i = 0; i < 40; ++i) {
    // A few real presets among quick failures, so the threads finish in mixed order.
    all.push_back({i % 10 == 0 ? "M.sf2" : "missing.sf2", 100 + i, 0, static_cast<std::uint16_t>(i % 4), "p"});
  }
  std::atomic<std::uint64_t> done{0};
  // The callback runs on both threads, so the push into the shared vector needs the lock.
  std::mutex m;
  std::vector<std::uint64_t> seen;
  const SoundFontProgress progress = [&](std::uint64_t n, std::uint64_t total) {
    // The total is the whole job's 40, as passed to both workers, not the 17 or 23 items of one
    // span.
    EXPECT_EQ(total, 40u);
    std::lock_guard lock(m);
    seen.push_back(n);
  };
  // The spans only view the descriptors, so the vector has to stay unchanged until both threads
  // are joined.
  const std::span<const PresetDescriptor> span(all);
  std::vector<std::pair<std::uint64_t, SynthParams>> a, b;
  std::thread t1([&] { a = soundfont_presets_to_patches(span.subspan(0, 17), done, progress, 40); });
  std::thread t2([&] { b = soundfont_presets_to_patches(span.subspan(17), done, progress, 40); });
  t1.join();
  t2.join();
  // A thread can count an item and then wait for the lock while the other reports a later number,
  // so the arrival order is not fixed.
  std::sort(seen.begin(), seen.end());
  std::vector<std::uint64_t> want(40);
  for (std::uint64_t i = 0; i < 40; ++i) want[i] = i + 1;
  EXPECT_EQ(seen, want);
  ASSERT_EQ(a.size(), 17u);
  ASSERT_EQ(b.size(), 23u);
  // Slots are 100 + i, so the first span starts at 100 and the second ends at 139.
  EXPECT_EQ(a.front().first, 100u);
  EXPECT_EQ(b.back().first, 139u);
  EXPECT_NE(a.front().second.level, init_patch().level);  // the real preset was measured and matched
  install_soundfont_loader(nullptr);
}

// ---- The Debian SoundFonts through the builder ----------------------------------------------

const fs::path kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const fs::path kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const fs::path kMuse = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

struct Render {
  std::vector<float> left, right;
};

// Plays one held key and returns the sound of its first `frames` samples. At 48000 frames that is
// one second, rendered as 93 blocks of 512 and a last one of 384.
Render render_note(const SynthParams& p, int key, std::size_t frames) {
  Engine engine(build_instrument(p, WavetableMap{}, 48000.0f));
  engine.note_on(key, 0.8f);
  Render out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  for (std::size_t pos = 0; pos < frames; pos += 512) {
    const std::size_t n = std::min<std::size_t>(512, frames - pos);
    engine.render(std::span(out.left.data() + pos, n), std::span(out.right.data() + pos, n));
    // Run after each block, outside render, as the engine parks handles its voices let go of
    // instead of freeing them while rendering.
    engine.drain_released();
  }
  return out;
}

// The frequency of the strongest partial between 400 and 480 Hz: a Hann-windowed DFT scanned in
// 0.05 Hz steps (the piano's upper partials lie sharp of the harmonic series, so only the
// fundamental itself tells the tuning).
double fundamental(std::span<const float> x, double rate) {
  // The input needs at least two samples, because the window divides by the size minus one.
  std::vector<double> w(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    w[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(x.size() - 1)));
  }
  // Any power beats -1, so silence returns the first frequency, 400 Hz; that is 165 cents below A4
  // and fails the tuning check.
  double best_hz = 0.0, best = -1.0;
  for (double hz = 400.0; hz <= 480.0; hz += 0.05) {
    const double step = 2.0 * M_PI * hz / rate;
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      re += w[i] * std::cos(step * double(i));
      im += w[i] * std::sin(step * double(i));
    }
    // The squared magnitude has its maximum at the same frequency as the magnitude, so no root is
    // taken.
    if (re * re + im * im > best) {
      best = re * re + im * im;
      best_hz = hz;
    }
  }
  return best_hz;
}

TEST(SoundFontPatchDebian, TemplatePatchesOfTheDebianSoundFontsPlay) {
  if (!fs::exists(kTim) || !fs::exists(kFluid) || !fs::exists(kMuse)) GTEST_SKIP() << "Debian SoundFonts missing";
  SoundFontFolderScope scope;
  // The links give the system files plain names inside the test's folder, where relative
  // references are looked up.
  fs::create_symlink(kTim, scope.folder() / "TimGM6mb.sf2");
  fs::create_symlink(kFluid, scope.folder() / "FluidR3_GM.sf2");
  fs::create_symlink(kMuse, scope.folder() / "MuseScore_General_Lite.sf3");
  install_soundfont_loader();
  struct Case {
    std::string file;
    std::uint16_t bank, program;
    bool piano;
  };
  const Case cases[] = {{"TimGM6mb.sf2", 0, 0, true},
                        {"FluidR3_GM.sf2", 0, 48, false},
                        {"FluidR3_GM.sf2", 0, 0, true},
                        {"MuseScore_General_Lite.sf3", 0, 0, false},
                        {"MuseScore_General_Lite.sf3", 128, 0, false}};
  for (const Case& c : cases) {
    // As the SoundFont bank writes it: the template, matched to the common level.
    SynthParams p = soundfont_patch(c.file, c.bank, c.program, "x");
    const auto level = measure_soundfont_level(p);
    ASSERT_TRUE(level) << c.file;
    normalize_soundfont_level(p, *level);
    // The pianos at A4 for their tuning, the others at the key their level was measured at.
    const auto preset = load_soundfont_preset(c.file, c.bank, c.program);
    ASSERT_TRUE(preset) << preset.error();
    const Render r = render_note(p, c.piano ? 69 : soundfont_test_key(**preset).value_or(60), 48000);
    double sum = 0.0;
    float peak = 0.0f;
    for (std::size_t i = 0; i < r.left.size(); ++i) {
      sum += double(r.left[i]) * r.left[i] + double(r.right[i]) * r.right[i];
      peak = std::max({peak, std::abs(r.left[i]), std::abs(r.right[i])});
    }
    // The sum holds both channels, hence twice the frame count. The tiny addend keeps the
    // logarithm finite: pure silence gives -300 dB and fails the check below.
    const double rms_db = 10.0 * std::log10(sum / (2.0 * r.left.size()) + 1e-30);
    EXPECT_GT(rms_db, -40.0) << c.file << " " << c.bank << ":" << c.program;
    // A drum kit's level is measured on the decay after its strike, so the strike itself,
    // with the zones' attenuation at the players' 0.4, peaks above full scale before the
    // stack's limiter; the melodic presets stay below it.
    EXPECT_LT(peak, c.bank == 128 ? 2.0f : 1.0f) << c.file << " " << c.bank << ":" << c.program;
    if (c.piano) {
      // Takes 0.4 seconds starting 0.1 seconds after the strike, which leaves out the attack.
      const double hz = fundamental(std::span<const float>(r.left).subspan(4800, 19200), 48000.0);
      // The distance from 440 Hz in cents. Ten cents are about 2.5 Hz here, while one scan step of
      // 0.05 Hz is about 0.2 cents.
      EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 10.0) << c.file << " " << hz << " Hz";
    }
  }
  install_soundfont_loader(nullptr);
}

}  // namespace
}  // namespace moravox
