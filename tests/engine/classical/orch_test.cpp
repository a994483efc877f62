/*
 * Checks the built-in orchestral voices by their sound and by the state they keep. The first suite
 * starts notes in a BuiltinOrchestra, mostly through Rig, then measures the recorded signal or
 * reads the voices' slots, release points and decay times. Time moves only when the rig renders,
 * in whole 128-frame sub-blocks, so a test must run the rig before it reads anything that depends
 * on age. Pitch is measured by an external Python script and skipped without numpy. The second
 * suite compares chunked filter code with its frame-by-frame form from equal input and state.
 */
#include "classical/orch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "classical/compose.hpp"
#include "dsp/dsp_common.hpp"
#include "filters/cookbook.hpp"
#include "orch_rig.hpp"

namespace moravox::classical {
namespace {

using test::Rig;
using test::Stereo;
namespace gt = genmusic::test;

constexpr double kRate = 48000.0;

std::string python_script() { return std::string(MORAVOX_SOURCE_DIR) + "/tests/engine/classical/orch_check.py"; }

// Runs the numpy pitch check on a list of (wav, Hz, from, to); answers cents per wav.
std::map<std::string, double> check_pitches(const std::string& list_path) {
  // Output and error text share one pipe, and only lines that begin with a word and a number are
  // kept; "Traceback (most recent call last)" fails the number and is dropped. If the pipe cannot
  // be opened the map stays empty, so callers compare its size with the number of files they
  // listed.
  std::map<std::string, double> cents;
  const std::string cmd = std::string(gt::kPython) + " " + python_script() + " " + list_path + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return cents;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, p)) {
    std::istringstream line(buf);
    std::string wav;
    double c = 0;
    if (line >> wav >> c) cents[wav] = c;
  }
  pclose(p);
  return cents;
}

// One note per instrument (and the pizzicato strings) at a low, a middle and a high key,
// velocity 0.8 for 2 s, with its RMS in dBFS as heard and recorded once.
struct NoteCase {
  std::uint8_t instrument;
  std::uint8_t articulation;
  int key;
  bool pitched;
  double rms_db;
};

const std::vector<NoteCase>& note_cases() {
  // Built once and kept for the whole run, so the pointers to its rows in by_wav stay valid.
  static const std::vector<NoteCase> cases = {
#include "orch_rms_table.inc"
  };
  return cases;
}

TEST(BuiltinVoices, EveryInstrumentPlaysInTuneFiniteAndAtItsRecordedLevel) {
  const bool have_numpy = gt::python_has("numpy");
  gt::ScratchDir scratch;
  const std::string folder = test::wav_folder(scratch);
  std::ofstream list(scratch.path + "/pitch.txt");
  std::map<std::string, const NoteCase*> by_wav;
  for (const NoteCase& c : note_cases()) {
    const Stereo s = test::render_note(kRate, c.key, c.instrument, c.articulation, 0.8f, 0.8f, 2.0, 2.0);
    const std::string name = std::string(instrument_name(c.instrument)) + (c.articulation == kPizzicato ? " pizz" : "") +
                             " key " + std::to_string(c.key);
    ASSERT_TRUE(s.finite()) << name;
    // The floor turns silence into -240 dBFS instead of minus infinity.
    const double rms_db = 20.0 * std::log10(std::max(s.rms(kRate, 0.0, 2.0), 1e-12));
    EXPECT_NEAR(rms_db, c.rms_db, 2.0) << name << " at " << rms_db << " dBFS";
    std::string file = name;
    // The script's answers are split at spaces, so the file name may hold none.
    std::replace(file.begin(), file.end(), ' ', '_');
    const std::string wav = folder + "/" + file + ".wav";
    const std::vector<float> mono = s.mono();
    gt::write_float_wav(wav, mono, static_cast<std::uint32_t>(kRate));
    if (c.pitched) {
      // Held notes are measured once vibrato and drift have settled, struck and plucked
      // ones while they ring loudest.
      const ModelFamily fam = model_family(c.instrument, c.articulation);
      const bool held = fam == ModelFamily::kBowed || fam == ModelFamily::kFlute || fam == ModelFamily::kReeds ||
                        fam == ModelFamily::kBrass || fam == ModelFamily::kChoir;
      list << wav << ' ' << test::key_hz(c.key) << (held ? " 0.5 1.9\n" : " 0.05 1.0\n");
      by_wav[wav] = &c;
    }
  }
  // Writes the list out to disk before the script opens it.
  list.close();
  // The skip comes this late so that levels and finite samples are checked even without numpy.
  if (!have_numpy) GTEST_SKIP() << "python3-numpy is not installed";
  const auto cents = check_pitches(scratch.path + "/pitch.txt");
  ASSERT_EQ(cents.size(), by_wav.size());
  for (const auto& [wav, c] : cents) EXPECT_LE(std::fabs(c), 5.0) << wav << " is " << c << " cents off";
}

TEST(BuiltinVoices, StringSectionsPlayTheirUnisonAndALegatoMelodyNotePlaysOne) {
  struct Case {
    std::uint8_t instrument;
    bool connected;
    std::size_t members;
    double spread_cents;
  };
  const Case cases[] = {
      {kViolins1, false, 5, 14}, {kViolins2, false, 5, 14}, {kViolas, false, 4, 14}, {kCellos, false, 4, 14},
      {kBasses, false, 3, 14},   {kViolins1, true, 1, 2},   {kCellos, true, 1, 2},
  };
  for (const Case& c : cases) {
    BuiltinOrchestra orch(kRate);
    const std::size_t i = orch.start_builtin_voice(60, 0.8f, 0.8f, c.instrument, c.connected ? kLegato : kNormal, 48000, c.connected);
    const BuiltinVoice& v = orch.voice(i);
    EXPECT_EQ(v.member_count, c.members) << int(c.instrument);
    double lo = 0, hi = 0;
    for (std::size_t m = 0; m < v.member_count; ++m) {
      // Frequency ratio to cents: 1.00405 is about 7 cents, the edge of a 14-cent spread centred
      // on the nominal pitch.
      const double cents = 1200.0 * std::log2(v.members[m].ratio);
      lo = std::min(lo, cents);
      hi = std::max(hi, cents);
      EXPECT_LE(std::fabs(cents), c.spread_cents / 2 + 1e-9);
      if (v.member_count > 1) {
        // Members sit on the right from the middle of the row on: of five, m / 4 gives 0, 0.25,
        // 0.5, 0.75 and 1, so members 2, 3 and 4; of four, members 2 and 3.
        EXPECT_EQ(v.members[m].right, double(m) / double(v.member_count - 1) >= 0.5);
      }
    }
    if (c.members > 1) {
      EXPECT_GT(hi - lo, 1.0) << "members are detuned apart";
    }
  }
}

TEST(BuiltinVoices, ASwellRisesAcrossTheWholeNote) {
  for (std::uint8_t instrument : {kViolins1, kHorns, kChoir}) {
    const Stereo s = test::render_note(kRate, 62, instrument, kNormal, 0.5f, 1.0f, 2.0, 2.0);
    double last = 0;
    for (int q = 0; q < 4; ++q) {
      const double r = s.rms(kRate, 0.5 * q, 0.5 * (q + 1));
      // The first quarter is compared with 0 and only has to sound. Three further steps of 1.15
      // make just 1.52 times, so the check after the loop asks for a much steeper rise.
      EXPECT_GT(r, last * 1.15) << instrument_name(instrument) << " quarter " << q;
      last = r;
    }
    EXPECT_GT(s.rms(kRate, 1.5, 2.0), 3.0 * s.rms(kRate, 0.0, 0.5)) << instrument_name(instrument);
  }
}

TEST(BuiltinVoices, TheNextNoteStealsTheQuietestVoicePreferringReleasedOnes) {
  // Loud sustained notes everywhere, one quiet one: the quiet one goes.
  {
    Rig rig(kRate);
    // In an empty pool the notes land in slots 0, 1, 2 and so on, so i is also the slot number
    // expected below.
    for (std::size_t i = 0; i < kBuiltinVoiceCount; ++i)
      rig.orch.start_builtin_voice(60, i == 37 ? 0.1f : 0.9f, i == 37 ? 0.1f : 0.9f, kFlutes, kNormal, rig.samples(10), false);
    rig.run(0.3);
    EXPECT_EQ(rig.orch.active_count(), kBuiltinVoiceCount);
    EXPECT_EQ(rig.orch.start_builtin_voice(72, 0.8f, 0.8f, kOboes, kNormal, 1000, false), 37u);
    EXPECT_EQ(rig.orch.voice(37).instrument, kOboes);
  }
  // A louder voice already past its release point goes before a quieter one still held.
  {
    Rig rig(kRate);
    for (std::size_t i = 0; i < kBuiltinVoiceCount; ++i) {
      const bool released = i == 90;
      const float v = i == 12 ? 0.7f : 0.95f;
      rig.orch.start_builtin_voice(60, v, v, kHorns, kNormal, rig.samples(released ? 0.25 : 10), false);
    }
    // 0.3 s is 112.5 sub-blocks, cut to 112, or 14336 frames: past the release of slot 90 at 12000
    // and far short of the other notes' end.
    rig.run(0.3);
    ASSERT_EQ(rig.orch.active_count(), kBuiltinVoiceCount);
    ASSERT_GT(rig.orch.voice(90).age, rig.orch.voice(90).release_point);
    EXPECT_GT(rig.orch.voice(90).level, rig.orch.voice(12).level * 0.1);
    EXPECT_EQ(rig.orch.start_builtin_voice(72, 0.8f, 0.8f, kOboes, kNormal, 1000, false), 90u);
  }
}

TEST(BuiltinVoices, PianoDampersShortenLowerNotesAndHighNotesRingOn) {
  struct Case {
    int key;
    bool damped;
  };
  for (const Case c : {Case{60, true}, Case{72, true}, Case{84, true}, Case{90, false}, Case{100, false}}) {
    Rig rig(kRate);
    const std::size_t i = rig.orch.start_builtin_voice(c.key, 0.8f, 0.8f, kPiano, kNormal, rig.samples(0.3), false);
    std::vector<double> natural;
    // Taken before any rendering, so that the high keys can be compared exactly with what they
    // started with.
    for (std::size_t k = 0; k < rig.orch.voice(i).bank.size; ++k) natural.push_back(rig.orch.voice(i).bank.decay[k]);
    const Stereo before = rig.record(0.3);
    const Stereo after = rig.record(0.3);
    const BuiltinVoice& v = rig.orch.voice(i);
    ASSERT_GT(v.bank.size, 0u);
    for (std::size_t k = 0; k < v.bank.size; ++k) {
      if (c.damped) {
        EXPECT_LE(v.bank.decay[k], 0.18 + 1e-12) << "key " << c.key << " resonator " << k;
      } else {
        EXPECT_EQ(v.bank.decay[k], natural[k]) << "key " << c.key;
      }
    }
    // The same window of the held and the released recording, so the ratio shows how much sound is
    // left after the release.
    const double tail = after.rms(kRate, 0.1, 0.3) / before.rms(kRate, 0.1, 0.3);
    if (c.damped) {
      EXPECT_LT(tail, 0.01) << "key " << c.key;
      rig.run(0.5);
      // v refers to the live slot, so this reads the state after the extra half second.
      EXPECT_FALSE(v.active) << "a damped piano note frees its voice, key " << c.key;
    } else {
      EXPECT_GT(tail, 0.03) << "key " << c.key;
      EXPECT_TRUE(v.active) << "key " << c.key;
    }
  }
}

TEST(BuiltinVoices, ALongRunOfShortPianoNotesNeverFillsThePool) {
  Rig rig(kRate);
  std::size_t most = 0;
  for (int n = 0; n < 1200; ++n) {
    // 7 and 48 share no factor, so the notes pass through all 48 keys from 36 to 83 before one
    // repeats.
    const int key = 36 + (n * 7) % 48;
    rig.orch.start_builtin_voice(key, 0.8f, 0.8f, kPiano, kNormal, rig.samples(0.1), false);
    // The rig moves on 11 sub-blocks, 1408 frames, per note of 4800, so about four notes are held
    // at once; whatever else is active is a release tail.
    rig.run(0.03);
    most = std::max(most, rig.orch.active_count());
  }
  EXPECT_LT(most, kBuiltinVoiceCount / 2);
}

TEST(BuiltinVoices, NoFilterFrequencyPassesTheLimitAtLowRates) {
  const double rate = 22050.0;
  BuiltinOrchestra orch(rate);
  Rig rig(rate);
  for (std::uint8_t inst = 0; inst < kInstrumentCount; ++inst)
    for (int key : {24, 60, 96, 120})
      for (std::uint8_t art : {kNormal, kPizzicato})
        rig.orch.start_builtin_voice(key, 1.0f, 1.0f, inst, art, rig.samples(0.3), false);
  rig.run(0.5);
  // The limit is 0.45 * 22050 = 9922.5 Hz. The lower bound of 9000 keeps the test from passing
  // with filters that never come near it.
  EXPECT_LE(rig.orch.highest_filter_hz(), 0.45 * rate);
  EXPECT_GE(rig.orch.highest_filter_hz(), 9000.0) << "the high notes reach the limit";
}

TEST(BuiltinVoices, PluckedLinesHoldTheLowestHarpNoteAtHighRates) {
  const double rate = 192000.0;
  BuiltinOrchestra orch(rate);
  // Key 24 is 32.70 Hz, so at 192 kHz one period is about 5871 samples, more than the 4096 a line
  // holds at 48 kHz: the line length has to grow with the rate.
  const std::size_t i = orch.start_builtin_voice(24, 0.8f, 0.8f, kHarp, kNormal, 96000, false);
  EXPECT_NEAR(orch.voice(i).members[0].delay, rate / test::key_hz(24), 1.0);
  EXPECT_LT(orch.voice(i).members[0].delay, static_cast<double>(orch.line_length()) - 2.0);
  EXPECT_EQ(BuiltinOrchestra(48000.0).line_length(), 4096u);
  if (!gt::python_has("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  gt::ScratchDir scratch;
  const Stereo s = test::render_note(rate, 24, kHarp, kNormal, 0.8f, 0.8f, 2.0, 2.0);
  ASSERT_TRUE(s.finite());
  const std::string wav = scratch.path + "/harp24.wav";
  gt::write_float_wav(wav, s.mono(), static_cast<std::uint32_t>(rate));
  // The unnamed stream is destroyed at the end of this statement, which writes the file out before
  // the script reads it.
  std::ofstream(scratch.path + "/list.txt") << wav << ' ' << test::key_hz(24) << " 0.1 1.5\n";
  const auto cents = check_pitches(scratch.path + "/list.txt");
  ASSERT_EQ(cents.size(), 1u);
  EXPECT_LE(std::fabs(cents.begin()->second), 5.0);
}

TEST(BuiltinVoices, ReleaseAllSendsEveryVoiceIntoItsRelease) {
  Rig rig(kRate);
  const std::uint8_t insts[] = {kViolins1, kFlutes, kOboes, kHorns, kChoir, kHarp, kCelesta, kMarimba, kPiano};
  for (std::uint8_t inst : insts) rig.orch.start_builtin_voice(64, 0.8f, 0.8f, inst, kNormal, rig.samples(20), false);
  rig.run(0.5);
  rig.orch.release_all();
  for (std::size_t i = 0; i < kBuiltinVoiceCount; ++i) {
    const BuiltinVoice& v = rig.orch.voice(i);
    if (v.active) {
      EXPECT_LE(v.release_point, v.age) << int(v.instrument);
    }
  }
  rig.run(0.5);
  // The sustained voices are gone after their short releases; the long ones are dying.
  for (std::size_t i = 0; i < kBuiltinVoiceCount; ++i) {
    const BuiltinVoice& v = rig.orch.voice(i);
    if (v.instrument == kViolins1 || v.instrument == kFlutes || v.instrument == kOboes || v.instrument == kHorns ||
        v.instrument == kChoir || v.instrument == kMarimba) {
      EXPECT_FALSE(v.active) << int(v.instrument);
    }
  }
  rig.run(2.0);
  for (std::size_t i = 0; i < kBuiltinVoiceCount; ++i) {
    // 2.5 s after release_all, only the piano may still be ringing.
    if (rig.orch.voice(i).instrument != kPiano) {
      EXPECT_FALSE(rig.orch.voice(i).active) << int(rig.orch.voice(i).instrument);
    }
  }
}

TEST(BuiltinVoices, DrumsRingOnAfterTheirShortNoteAndARollStrikesUntilItsEnd) {
  for (std::uint8_t inst : {kTimpani, kGranCassa}) {
    Rig rig(kRate);
    const std::size_t i = rig.orch.start_builtin_voice(inst == kTimpani ? 45 : 36, 0.8f, 0.8f, inst, kNormal, rig.samples(2.0), false);
    // The 2 s asked for do not count for a single stroke: it is released after 0.05 s, 2400
    // samples, and what sounds later is its own ringing.
    EXPECT_EQ(rig.orch.voice(i).release_point, rig.samples(0.05));
    const Stereo s = rig.record(1.2);
    EXPECT_GT(s.rms(kRate, 0.6, 1.0), 0.05 * s.rms(kRate, 0.0, 0.2)) << instrument_name(inst);
    EXPECT_TRUE(rig.orch.voice(i).active);
  }
  Rig rig(kRate);
  const std::size_t i = rig.orch.start_builtin_voice(45, 0.5f, 0.9f, kTimpani, kTremolo, rig.samples(1.0), false);
  EXPECT_EQ(rig.orch.voice(i).release_point, rig.samples(1.0));
  rig.run(0.95);
  const BuiltinVoice& v = rig.orch.voice(i);
  // The rig stands at 45568 frames, just short of the release at 48000, and the latest stroke must
  // have begun after about 41760, some 80 ms back at most.
  EXPECT_GT(v.stroke_start, rig.samples(0.95 - 0.08)) << "strokes go on up to the release point";
  rig.run(1.0);
  // The rig is now almost a second past the release point, yet the latest stroke must date from
  // before it.
  EXPECT_LT(v.stroke_start, v.release_point) << "and stop there";
  EXPECT_TRUE(v.active);
}

TEST(BuiltinVoices, RenderingAndStartingVoicesAllocateNothing) {
  Rig rig(kRate);
  // Played before counting starts, so anything set up on first use stays out of the count.
  for (std::size_t i = 0; i < 40; ++i) rig.orch.start_builtin_voice(60, 0.8f, 0.8f, kPiano, kNormal, 4800, false);
  rig.run(0.1);
  ::moravox::test::AllocationScope scope;
  // One note per sub-block, each 75 sub-blocks long, so many overlap. The remainders take the
  // notes through every instrument, articulations 0 to 7 and, on each third note, a connected
  // start.
  for (int n = 0; n < 400; ++n) {
    rig.orch.start_builtin_voice(40 + n % 40, 0.7f, 0.9f, static_cast<std::uint8_t>(n % kInstrumentCount),
                                 static_cast<std::uint8_t>(n % 8), 9600, n % 3 == 0);
    rig.block(nullptr, nullptr);
  }
  rig.orch.release_all();
  rig.run(0.2);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox::classical

namespace moravox::classical {
namespace {

// The chunk forms against the plain per-frame forms, bit for bit.
TEST(BuiltinVoiceLanes, SectionChunksMatchTheFrameFormBitForBit) {
  Xorshift32 rng{0x2468ACE1u};
  auto uni = [&] { return 2.0 * unit_from_u32(rng.next()) - 1.0; };
  struct Case {
    CookbookShape shape;
    double w, alpha, gain;
    bool stereo;
    int frames;
  };
  const Case cases[] = {
      {CookbookShape::kLowPass, 0.3, 0.2, 1, true, 16},  {CookbookShape::kHighPass, 0.01, 0.7, 1, false, 16},
      {CookbookShape::kBandPass, 1.2, 0.05, 1, true, 7}, {CookbookShape::kPeak, 0.5, 0.3, 2.5, true, 16},
      {CookbookShape::kPeak, 2.9, 0.9, 0.4, false, 1},
  };
  for (const Case& c : cases) {
    OrchBiquad plain;
    const auto k = cookbook_normalised(cookbook_section<double>(c.shape, std::cos(c.w), c.alpha, c.gain));
    plain.b0 = k.b0, plain.b1 = k.b1, plain.b2 = k.b2, plain.a1 = k.a1, plain.a2 = k.a2;
    OrchBiquad lanes = plain;
    // Filter memory carries over from round to round, so a wrong value left behind by one chunk
    // shows in the next.
    for (int round = 0; round < 20; ++round) {
      double l[16], r[16], pl[16], pr[16];
      // run overwrites its input, so the plain form gets its own copy of the samples.
      for (int i = 0; i < 16; ++i) pl[i] = l[i] = uni(), pr[i] = r[i] = uni();
      lanes.run(l, r, c.frames, c.stereo);
      for (int i = 0; i < c.frames; ++i) {
        ASSERT_EQ(l[i], plain.tick(pl[i], 0)) << "frame " << i;
        if (c.stereo) {
          ASSERT_EQ(r[i], plain.tick(pr[i], 1)) << "frame " << i;
        }
      }
    }
    // In the mono cases the plain form never touches channel 1, so the chunk form must leave that
    // channel's memory alone as well.
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(lanes.x1[ch], plain.x1[ch]);
      EXPECT_EQ(lanes.y1[ch], plain.y1[ch]);
      EXPECT_EQ(lanes.x2[ch], plain.x2[ch]);
      EXPECT_EQ(lanes.y2[ch], plain.y2[ch]);
    }
  }
}

TEST(BuiltinVoiceLanes, ResonatorChunksMatchTheFrameFormBitForBit) {
  Xorshift32 rng{0x13579BDFu};
  auto uni = [&] { return unit_from_u32(rng.next()); };
  // 13 is a multiple of neither 4 nor 8, so a remainder is covered whichever of these groups the
  // chunk form works in.
  for (std::size_t size : {std::size_t{1}, std::size_t{4}, std::size_t{8}, std::size_t{13}, kMaxResonators}) {
    for (bool excited : {false, true}) {
      ResonatorBank plain;
      for (std::size_t k = 0; k < size; ++k) {
        const double radius = 0.99 + 0.0099 * uni();
        const double w = 0.01 + 2.5 * uni();
        // These coefficients put the poles at this radius and angle w. From 0.99 to 0.9999 the
        // radius stays below 1, so each resonator rings long but dies away.
        plain.c1[k] = 2 * radius * std::cos(w);
        plain.c2[k] = -radius * radius;
        plain.amp[k] = uni();
        // A non-zero start gives the unexcited case something to ring; from zero it would compare
        // silence with silence.
        plain.y1[k] = uni() - 0.5;
        plain.y2[k] = uni() - 0.5;
      }
      plain.size = size;
      ResonatorBank lanes = plain;
      for (int round = 0; round < 10; ++round) {
        double e[kOrchChunk], out[kOrchChunk];
        for (double& x : e) x = uni() - 0.5;
        // A null input has to give the same result as feeding 0.0 to tick on each frame.
        lanes.run(excited ? e : nullptr, out, kOrchChunk);
        for (int i = 0; i < kOrchChunk; ++i) ASSERT_EQ(out[i], plain.tick(excited ? e[i] : 0.0)) << size << " frame " << i;
      }
      // Goes past size to the end of the arrays: the unused slots must match too, so the chunk
      // form may not write to them.
      for (std::size_t k = 0; k < kMaxResonators; ++k) {
        EXPECT_EQ(lanes.y1[k], plain.y1[k]);
        EXPECT_EQ(lanes.y2[k], plain.y2[k]);
      }
    }
  }
}

}  // namespace
}  // namespace moravox::classical
