// Engine construction, patch application and voice start.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "engine.hpp"
#include "engine_test_patch.hpp"
#include "wavetables/mip.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;

using test::render_samples;

// How far the process-wide draw counter moves while `fn` runs (the reading itself takes one).
template <typename Fn>
std::uint32_t draws_during(Fn&& fn) {
  // The opening read takes a draw of its own, so the difference counts one too many. If it returns
  // 10 and fn draws twice (11 and 12), the closing read returns 13, and 13 - 10 - 1 = 2. The
  // unsigned subtraction stays right when the counter wraps. The counter belongs to the whole
  // process, so a draw on another thread in between would be counted too.
  const std::uint32_t before = next_voice_draw();
  fn();
  return next_voice_draw() - before - 1;
}

// The voice count goes in as given, without clamping, so the polyphony test can pass 0, -5 or 200
// through here and check what the engine makes of them.
EnginePatch poly_patch(int voices) {
  EnginePatch p = test::sine_engine_patch(kRate);
  p.voices = voices;
  return p;
}

TEST(EngineVoiceStart, StealsAtTheRoundRobinPointerAndFadesTheStolenVoiceOnTheTailList) {
  Engine e(poly_patch(4));
  for (int k = 60; k < 64; ++k) e.note_on(k, 0.8f);
  EXPECT_EQ(e.active_voice_count(), 4u);
  EXPECT_EQ(e.round_robin(), 0u);  // four free slots taken in order: the pointer wrapped
  e.note_on(64, 0.8f);
  // Slot 0 (key 60) is stolen, the pointer moves on, and key 60 fades on the tail list.
  EXPECT_EQ(e.slot_voice(0).key, 64);
  EXPECT_EQ(e.round_robin(), 1u);
  ASSERT_EQ(e.tail_count(), 1u);
  EXPECT_EQ(e.tail_voice(0).key, 60);
  // The fade is linear over 4 ms: 0.004 * 48000 = 192 samples, so the step is 1/192 per sample.
  EXPECT_FLOAT_EQ(e.tail_voice(0).fade_step, 1.0f / (0.004f * kRate));
  EXPECT_TRUE(e.tail_voice(0).released);
  // The stolen key must leave the map. Otherwise a late note-off for key 60 would find slot 0,
  // which now plays key 64.
  EXPECT_FALSE(e.key_map().find(60).has_value());
  // 194 samples: the 192 of the fade and two spare for rounding in the accumulated step.
  render_samples(e, static_cast<std::size_t>(0.004f * kRate) + 2);
  EXPECT_EQ(e.tail_count(), 0u);
  EXPECT_EQ(e.active_voice_count(), 4u);
}

TEST(EngineVoiceStart, SameKeyTwiceLeavesOneVoiceAndOneTail) {
  Engine e(poly_patch(8));
  e.note_on(60, 0.8f);
  e.note_on(60, 0.8f);
  EXPECT_EQ(e.active_voice_count(), 1u);
  EXPECT_EQ(e.tail_count(), 1u);
  ASSERT_TRUE(e.key_map().find(60).has_value());
  // The slot is looked up through the key map, because the second note need not land in the slot
  // of the first.
  EXPECT_EQ(e.slot_voice(*e.key_map().find(60)).key, 60);
}

TEST(EngineVoiceStart, AFinishedVoiceIsReusedBeforeASoundingOneIsStolen) {
  EnginePatch p = poly_patch(3);
  // A release of 1 ms is 48 samples, so the 64 samples rendered below run past its end. The 50 ms
  // release of the sine patch would still be sounding then.
  p.envs[0].release = 0.001f;
  Engine e(std::move(p));
  e.note_on(60, 0.8f);  // slot 0
  e.note_on(61, 0.8f);  // slot 1
  e.note_on(62, 0.8f);  // slot 2, pointer back at 0
  e.note_off(62);
  // Inside one block the released voice is not yet freed; its envelope ends quickly.
  render_samples(e, 64);
  EXPECT_FALSE(e.slot_in_use(2));
  // The pointer stands at slot 0, where key 60 still sounds. The search has to pass over slots 0
  // and 1 to the free slot 2, and the empty tail list shows that nothing was stolen on the way.
  e.note_on(63, 0.8f);
  EXPECT_EQ(e.slot_voice(2).key, 63);
  EXPECT_EQ(e.tail_count(), 0u);
  EXPECT_TRUE(e.slot_in_use(0));
  EXPECT_TRUE(e.slot_in_use(1));
}

// Frequency of a rendered signal from its rising zero crossings.
double measured_frequency(const std::vector<float>& x, double rate) {
  // The first and last crossings span count - 1 whole periods. Crossings at samples 100, 209 and
  // 318 give 2 * 48000 / 218, about 440.4 Hz. Positions are whole samples, so the result gets
  // finer as the signal gets longer.
  int first = -1, last = -1, count = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++count;
    }
  }
  // With a single crossing first equals last, and the division below would be by zero.
  if (count < 2) return 0.0;
  return (count - 1) * rate / (last - first);
}

TEST(EngineVoiceStart, Key69PlaysA440) {
  Engine e(test::sine_engine_patch(kRate));
  e.note_on(69, 1.0f);
  std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
  e.render(l, r);
  // Over one second a crossing misplaced by one sample shifts the result by about 0.01 Hz, well
  // inside the tolerance of 0.05.
  EXPECT_NEAR(measured_frequency(l, kRate), 440.0, 0.05);
  // The increment is in cycles per sample, so multiplying by the sample rate gives hertz.
  EXPECT_NEAR(e.slot_voice(0).oscs[0].increment * kRate, 440.0f, 0.01f);
}

TEST(EngineVoiceStart, OscillatorFrequencyRules) {
  struct Case {
    std::uint8_t mode;
    float value, keytrack, pitch, hz;
  };
  // Mode 0 takes the value as semitones on top of the tracked key, mode 1 as a ratio held to 0.01
  // through 64, and mode 2 as hertz with a ceiling of 10000. Key tracking scales the distance from
  // key 60: pitch 66 with tracking 5, held to 2, gives 6 * 2 = 12 semitones, an octave above
  // 261.63 Hz.
  const Case cases[] = {
      {0, 0.0f, 1.0f, 69.0f, 440.0f},
      {0, 12.0f, 1.0f, 69.0f, 880.0f},
      {0, 0.0f, 0.0f, 69.0f, 261.62557f},  // no key tracking: every key plays key 60
      {0, 0.0f, 0.0f, 30.0f, 261.62557f},
      {0, 0.0f, 5.0f, 66.0f, 523.25113f},  // key tracking held to 2: 12 semitones
      {1, 2.0f, 1.0f, 69.0f, 880.0f},
      {1, 100.0f, 1.0f, 69.0f, 64.0f * 440.0f},  // ratio held to 64
      {1, 0.0f, 1.0f, 69.0f, 0.01f * 440.0f},
      {2, 123.0f, 1.0f, 20.0f, 123.0f},  // fixed frequency ignores the key
      {2, 123.0f, 1.0f, 100.0f, 123.0f},
      {2, 20000.0f, 1.0f, 60.0f, 10000.0f},
  };
  for (const Case& c : cases) {
    // The tolerance is relative, since the expected values run from 4.4 Hz to 28160 Hz and one
    // absolute bound would be too loose at one end or too tight at the other.
    EXPECT_NEAR(osc_frequency(c.mode, c.value, c.keytrack, c.pitch), c.hz, c.hz * 1e-5f)
        << int(c.mode) << " " << c.value << " " << c.keytrack << " " << c.pitch;
  }
}

TEST(EngineVoiceStart, PitchFollowsTuningRootAndOffsets) {
  EnginePatch p = test::sine_engine_patch(kRate);
  // Tuning entries are in cents, so 50 adds half a semitone to the keys of that degree.
  p.tuning[2] = 50.0f;  // degree 2 from the root
  p.tuningRoot = 7;
  p.globalPitch = -12.0f;
  p.pitchOffset = 0.25f;
  EXPECT_FLOAT_EQ(key_pitch(p, 69), 69.0f + 0.5f - 12.0f + 0.25f);  // (69 - 7) mod 12 = 2
  // For keys below the root the degree has to wrap upwards. In C++ (5 - 7) % 12 is -2, which would
  // index before the table; the wrapped degree 10 has no offset here. The result, -6.75, shows
  // that a pitch may be negative.
  EXPECT_FLOAT_EQ(key_pitch(p, 5), 5.0f - 12.0f + 0.25f);           // (5 - 7) mod 12 = 10
}

TEST(EngineVoiceStart, VoicemodIsAFunctionOfTheKey) {
  EXPECT_EQ(voicemod_for_key(60), voicemod_for_key(60));
  EXPECT_NE(voicemod_for_key(60), voicemod_for_key(61));
  for (int k = 0; k < 128; ++k) {
    EXPECT_GE(voicemod_for_key(k), -1.0f);
    EXPECT_LT(voicemod_for_key(k), 1.0f);
  }
  Engine e(poly_patch(4));
  e.note_on(60, 0.5f);
  EXPECT_EQ(e.slot_voice(0).voicemod, voicemod_for_key(60));
}

TEST(EngineVoiceStart, DrawCounterRules) {
  // No super oscillator, no free-running LFO, no randomise flag: two draws per note.
  EnginePatch plain = poly_patch(8);
  // The sine patch inherits the randomise flag from the initial patch, so it has to be cleared
  // here, and the oscillator kinds reset below, to get down to the base count.
  plain.randomise = false;
  for (OscPatch& o : plain.oscs) o.kind = OscSource::Wave;
  {
    Engine e(plain);
    EXPECT_EQ(draws_during([&] { e.note_on(60, 0.8f); }), 2u);
  }
  // Each LFO with trigSync "off" takes one more.
  EnginePatch off = plain;
  off.lfos[2].trigSync = static_cast<std::uint8_t>(TrigSync::Off);
  {
    Engine e(off);
    EXPECT_EQ(draws_during([&] { e.note_on(60, 0.8f); }), 3u);
  }
  // The initial patch: five poly LFOs with the randomise flag, three super oscillators.
  {
    Engine e(test::initial_engine_patch(kRate));
    // The order of the sum is LFOs, super oscillators, then the two draws that every note in this
    // test takes: 10 in all.
    EXPECT_EQ(draws_during([&] { e.note_on(60, 0.8f); }), 5u + 3u + 2u);
  }
}

TEST(EngineVoiceStart, TrigSyncOffDrawsAFreshPhaseAndSingleStartsAtZero) {
  EnginePatch p = poly_patch(8);
  p.lfos[0].trigSync = static_cast<std::uint8_t>(TrigSync::Off);
  p.lfos[1].trigSync = static_cast<std::uint8_t>(TrigSync::Single);
  // A nonzero patch phase makes the check meaningful: Single has to start at 0 even though the
  // patch says 0.3.
  p.lfos[1].phase = 0.3f;
  Engine e(p);
  e.note_on(60, 0.8f);
  const float first = e.slot_voice(0).lfos[0].phase;
  EXPECT_EQ(e.slot_voice(0).lfos[1].phase, 0.0f);
  e.note_on(60, 0.8f);
  // The repeated key moves the first voice to the tail list, so the new voice is found through the
  // map and not assumed to be in slot 0.
  const std::size_t slot = *e.key_map().find(60);
  EXPECT_NE(e.slot_voice(slot).lfos[0].phase, first);
  EXPECT_EQ(e.slot_voice(slot).lfos[1].phase, 0.0f);
}

TEST(EngineVoiceStart, MonoLegatoRetunesTheSoundingVoiceWithGlide) {
  EnginePatch p = poly_patch(8);
  p.mono = true;
  p.glide = 0.1f;
  Engine e(p);
  e.note_on(60, 0.8f);
  // 480 samples let the envelope time move off zero. Without them a retriggered envelope would
  // have the same time as one that was left running.
  render_samples(e, 480);
  const double time_before = e.slot_voice(0).envs[0].time;
  e.note_on(64, 0.8f);
  EXPECT_EQ(e.active_voice_count(), 1u);
  EXPECT_EQ(e.tail_count(), 0u);
  const Voice& v = e.slot_voice(0);
  EXPECT_EQ(v.key, 64);
  EXPECT_EQ(v.envs[0].time, time_before);  // no new attack
  EXPECT_FLOAT_EQ(v.base_pitch, 64.0f);
  // The offset is the old pitch minus the new one, so base pitch plus offset is still 60 at the
  // moment of the change and the pitch does not jump.
  EXPECT_NEAR(v.glide_offset, 60.0f - 64.0f, 1e-3f);  // continues from where the pitch was
  // Raised to the 4800 samples of the 0.1 s glide, this factor is e^-3, about 0.05. An offset of
  // -4 semitones is then down to about -0.2 by the end of the glide time.
  EXPECT_FLOAT_EQ(v.glide_factor, std::exp(-3.0f / (0.1f * kRate)));
  EXPECT_EQ(e.key_map().find(64), std::optional<std::size_t>(0));
  EXPECT_FALSE(e.key_map().find(60).has_value());
}

TEST(EngineVoiceStart, PolyGlideStartsEveryVoiceAtThePreviousPitch) {
  EnginePatch p = poly_patch(8);
  p.glide = 0.05f;
  Engine e(p);
  e.note_on(60, 0.8f);
  EXPECT_EQ(e.slot_voice(0).glide_offset, 0.0f);  // nothing to glide from yet
  e.note_on(67, 0.8f);
  // 60 - 67 = -7: the new voice begins at the pitch of the previous note although that note still
  // sounds in its own slot.
  EXPECT_FLOAT_EQ(e.slot_voice(1).glide_offset, -7.0f);
  EXPECT_FLOAT_EQ(e.slot_voice(1).glide_factor, std::exp(-3.0f / (0.05f * kRate)));
  EnginePatch q = poly_patch(8);
  q.glide = 0.0004f;  // below the threshold: no glide
  Engine f(q);
  f.note_on(60, 0.8f);
  f.note_on(67, 0.8f);
  EXPECT_EQ(f.slot_voice(1).glide_offset, 0.0f);
}

// ---- Patch application -----------------------------------------------------------------------

TEST(EngineApplyPatch, CutoffOnlyChangeKeepsEnvelopesRunning) {
  Engine e(test::initial_engine_patch(kRate));
  for (int k : {60, 64, 67}) e.note_on(k, 0.8f);
  render_samples(e, 2400);
  std::vector<double> times;
  // The times are taken right before the patch is applied, with no render in between, so they can
  // be compared for exact equality afterwards.
  for (std::size_t s = 0; s < 3; ++s) times.push_back(e.slot_voice(s).envs[0].time);
  EnginePatch box = test::initial_engine_patch(kRate);
  box.dfilter.cutoff = 40.0f;
  e.apply_patch(box);
  EXPECT_EQ(box.dfilter.cutoff, 128.0f);  // the box holds the previous patch
  EXPECT_EQ(e.active_voice_count(), 3u);
  EXPECT_EQ(e.tail_count(), 0u);
  for (std::size_t s = 0; s < 3; ++s) {
    const Voice& v = e.slot_voice(s);
    EXPECT_EQ(v.envs[0].time, times[s]);
    EXPECT_NE(v.envs[0].stage, Envelope::kIdle);
    // Only the target jumps to the new cutoff. The active flag shows that the voice is still on
    // its way there, which avoids a step in the sound.
    EXPECT_EQ(v.smoothing.target[VoiceSmoothing::kDCutoff], 40.0f);
    EXPECT_TRUE(v.smoothing.active);
  }
}

TEST(EngineApplyPatch, ShrinkingPolyphonyFadesTheSurplusVoices) {
  Engine e(poly_patch(8));
  for (int k = 60; k < 66; ++k) e.note_on(k, 0.8f);
  // Six notes fill slots 0 to 5. Cutting to two voices keeps slots 0 and 1 and sends keys 62 to 65
  // to the tail list in slot order.
  EnginePatch box = poly_patch(2);
  e.apply_patch(box);
  EXPECT_EQ(e.polyphony(), 2u);
  EXPECT_EQ(e.active_voice_count(), 2u);
  EXPECT_EQ(e.slot_voice(0).key, 60);
  EXPECT_EQ(e.slot_voice(1).key, 61);
  ASSERT_EQ(e.tail_count(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(e.tail_voice(i).key, 62 + static_cast<int>(i));
    EXPECT_GT(e.tail_voice(i).fade_step, 0.0f);
  }
  for (int k = 62; k < 66; ++k) EXPECT_FALSE(e.key_map().find(static_cast<std::uint16_t>(k)).has_value());
  // After six notes the pointer stood beyond the new limit. It has to come back below 2, or the
  // next steal would pick a slot outside the polyphony.
  EXPECT_LT(e.round_robin(), 2u);
  render_samples(e, 200);
  EXPECT_EQ(e.tail_count(), 0u);  // faded within 4 ms
  e.note_off(63);                 // a removed key: nothing happens
  EXPECT_EQ(e.active_voice_count(), 2u);
  EXPECT_FALSE(e.slot_voice(0).released);
  EXPECT_FALSE(e.slot_voice(1).released);
}

TEST(EngineApplyPatch, FilterMemoriesClearOnlyWhenTheKindChanges) {
  EnginePatch base = test::initial_engine_patch(kRate);
  base.dfilter.cutoff = 60.0f;
  base.dfilter.reso = 90.0f;
  for (bool change : {false, true}) {
    Engine e(base);
    e.note_on(48, 1.0f);
    render_samples(e, 1000);
    // This is a copy, because applying the patch changes the voice's filter in place; a reference
    // would compare the filter with itself.
    const DigitalFilter before = e.slot_voice(0).dfilters[0];
    // A filter that had never run would hold zeros, and the checks for cleared memories would then
    // pass without proving anything.
    ASSERT_NE(before.ic1 + before.ic2 + before.s1, 0.0f);
    EnginePatch box = base;
    if (change) box.dfilter.kind = static_cast<std::uint8_t>(FilterKind::LpLdr24);
    // The cutoff moves in both passes, so the kind is the only difference between the pass that
    // clears and the pass that keeps.
    box.dfilter.cutoff = 61.0f;
    e.apply_patch(box);
    const DigitalFilter& after = e.slot_voice(0).dfilters[0];
    if (change) {
      EXPECT_EQ(after.kind, static_cast<std::uint8_t>(FilterKind::LpLdr24));
      EXPECT_EQ(after.ic1, 0.0f);
      EXPECT_EQ(after.ic2, 0.0f);
      EXPECT_EQ(after.s1, 0.0f);
    } else {
      EXPECT_EQ(after.ic1, before.ic1);
      EXPECT_EQ(after.ic2, before.ic2);
    }
  }
}

TEST(EngineApplyPatch, ResetsControllersOfEngineAndVoices) {
  Engine e(test::initial_engine_patch(kRate));
  e.note_on(60, 0.8f);
  e.set_controller(1, 127);
  e.set_pitch_bend(0.5f);
  EXPECT_FLOAT_EQ(e.controllers()[kCtlModWheel], 1.0f);
  EXPECT_FLOAT_EQ(e.slot_voice(0).controllers[kCtlModWheel], 1.0f);
  EXPECT_FLOAT_EQ(e.slot_voice(0).controllers[kCtlPitchBend], 1.0f);  // 0.5 of 2 semitones
  EnginePatch box = test::initial_engine_patch(kRate);
  e.apply_patch(box);
  EXPECT_EQ(e.controllers()[kCtlModWheel], 0.0f);
  EXPECT_EQ(e.controllers()[1], 0.0f);
  EXPECT_EQ(e.slot_voice(0).controllers[kCtlModWheel], 0.0f);
  EXPECT_EQ(e.slot_voice(0).controllers[kCtlPitchBend], 0.0f);
  // Expression rests at 1, not at 0 like the mod wheel and the bend, so a reset cannot simply zero
  // the whole array.
  EXPECT_EQ(e.slot_voice(0).controllers[kCtlExpression], 1.0f);
}

TEST(EngineConstruction, RandomiseFlagDrawsRackStartPhases) {
  EnginePatch p = test::initial_engine_patch(kRate);
  p.randomise = false;
  Engine plain(p);
  for (float x : plain.rack_start_phases()) EXPECT_EQ(x, 0.0f);
  p.randomise = true;
  Engine a(p);
  Engine b(p);
  // Both engines come from the same patch, so the difference can only come from the draws made
  // during construction.
  EXPECT_NE(a.rack_start_phases(), b.rack_start_phases());
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_GE(a.rack_start_phases()[i], 0.0f);
    EXPECT_LE(a.rack_start_phases()[i], 1.0f);
  }
  // This entry is bounded by a full turn in radians, while entries 0 to 5 above are bounded by 1.
  EXPECT_LE(a.rack_start_phases()[7], static_cast<float>(kTwoPi));

  // The drawn phases reach the rack: a tremolo starts at a different point of its cycle in
  // the two engines, and at the start of the cycle in the plain one.
  FxParams trem;
  trem.tremoloOn = 1;
  trem.tremoloRate = 1.0f;
  trem.tremoloDepth = 128.0f;
  trem.tremoloMix = 100.0f;
  // With a constant input of 1 the first output sample is the gain itself. Processing advances the
  // rack, so each engine is measured only once; a second call would start at a later point of the
  // cycle.
  auto first_gain = [&](Engine& e) {
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    e.rack().process(l, r, trem);
    return l[0];
  };
  Engine c(p);
  EXPECT_NE(first_gain(a), first_gain(c));
  EnginePatch q = test::initial_engine_patch(kRate);
  q.randomise = false;
  Engine z1(q), z2(q);
  EXPECT_EQ(first_gain(z1), first_gain(z2));
}

TEST(EngineConstruction, PolyphonyIsHeldTo1Through32) {
  for (auto [voices, expected] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {32, 32}, {200, 32}}) {
    EnginePatch p = poly_patch(voices);
    // A negative count has to be clamped while it is still signed: -5 converted to size_t first
    // would become a huge number and end up as 32 instead of 1.
    Engine e(p);
    EXPECT_EQ(e.polyphony(), static_cast<std::size_t>(expected)) << voices;
  }
}

TEST(EngineApplyPatch, TablesComeWithThePatchAndAreNeverFetchedOnTheAudioThread) {
  Engine e(test::initial_engine_patch(kRate));
  const SharedMipTablesHandle original = e.mip_tables();

  EnginePatch near = test::initial_engine_patch(kRate);
  near.sampleRate = kRate + 0.4f;
  near.mipTables = get_shared_mip_tables(44100.0f);  // a different handle, ignored: 0.4 Hz away
  e.apply_patch(near);
  EXPECT_EQ(e.mip_tables(), original);

  EnginePatch bare = test::initial_engine_patch(kRate);
  bare.sampleRate = 44100.0f;
  bare.mipTables = nullptr;  // 1 Hz or more away without tables: the old ones stay
  // The count is read after the patches above are built, since building a patch fetches tables
  // itself and could raise it. What remains to be measured is apply_patch alone.
  const std::size_t before_bare = mip_cache_build_count();
  e.apply_patch(bare);
  EXPECT_EQ(mip_cache_build_count(), before_bare);
  EXPECT_EQ(e.mip_tables(), original);

  EnginePatch far = test::initial_engine_patch(44100.0f);
  e.apply_patch(far);
  // Handles are compared, not contents: asking for the same rate again has to give the same shared
  // tables.
  EXPECT_EQ(e.mip_tables(), get_shared_mip_tables(44100.0f));
  EXPECT_NE(e.mip_tables(), original);
}

// ---- SoundFont sub-engine ------------------------------------------------------------------------

TEST(EnginePlainSoundFont, TestAnswersOnlyForAPatchOscillatorOneCanPlayAlone) {
  const SoundFontPresetHandle preset = test::sine_soundfont_preset();
  const EnginePatch plain = test::plain_soundfont_patch(preset, kRate);
  const auto answer = plain_soundfont_test(plain);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->preset, preset);
  EXPECT_NEAR(answer->mix.left, 1.0f, 1e-6f);
  EXPECT_NEAR(answer->mix.right, 1.0f, 1e-6f);
  EXPECT_NEAR(answer->mix.master, 0.70710677f, 1e-6f);

  struct Variation {
    const char* what;
    // A lambda without captures converts to a plain function pointer, so each entry of the table
    // can carry its own edit.
    void (*change)(EnginePatch&);
  };
  const Variation breakers[] = {
      {"osc 2 sounds", [](EnginePatch& p) { p.oscs[1].on = true; p.oscs[1].level = 0.2f; }},
      {"noise sounds", [](EnginePatch& p) { p.noise[0].on = true; p.noise[0].level = 0.2f; }},
      {"digital filter on", [](EnginePatch& p) { p.dfilter.bypass = false; }},
      {"arp", [](EnginePatch& p) { p.arp.enabled = true; }},
      {"mono", [](EnginePatch& p) { p.mono = true; }},
      {"tuning", [](EnginePatch& p) { p.tuning[3] = 1.0f; }},
      {"slow attack", [](EnginePatch& p) { p.envs[0].attack = 0.01f; }},
      {"keytrack", [](EnginePatch& p) { p.oscs[0].keytrack = 0.5f; }},
      {"ratio mode", [](EnginePatch& p) { p.oscs[0].pitchMode = 1; }},
      {"route to pitch", [](EnginePatch& p) { p.mods.push_back(ModRoute{ModDest::Pitch, 0, ModSource::ModWheel, 0, 0, 1.0f}); }},
      {"lfo to level", [](EnginePatch& p) { p.lfos[0].dest = static_cast<std::uint8_t>(LfoDest::Level); p.lfos[0].amount = 0.5f; }},
      {"particle", [](EnginePatch& p) { p.particle.mix = 0.3f; }},
  };
  for (const Variation& v : breakers) {
    // Every variation starts from a new copy of the plain patch, so a refusal is due to that one
    // change.
    EnginePatch p = plain;
    v.change(p);
    EXPECT_FALSE(plain_soundfont_test(p).has_value()) << v.what;
  }
  EnginePatch bend = plain;
  // The route has the same destination and amount as the refused mod wheel route above; only the
  // source differs. Pitch bend is the one the sub-engine can follow.
  bend.mods.push_back(ModRoute{ModDest::Pitch, 0, ModSource::PitchBend, 0, 0, 1.0f});
  EXPECT_TRUE(plain_soundfont_test(bend).has_value());
}

TEST(EnginePlainSoundFont, SubEngineIsKeptThroughPatchChangesAndReleasedWhenNoLongerPlain) {
  const SoundFontPresetHandle preset = test::sine_soundfont_preset();
  Engine e(test::plain_soundfont_patch(preset, kRate));
  ASSERT_TRUE(e.has_sub_engine());
  EXPECT_TRUE(e.sub_engine_in_use());
  e.note_on(69, 0.9f);
  EXPECT_EQ(e.active_voice_count(), 0u);  // played by the sub-engine
  std::vector<float> l(4800, 0.0f), r(4800, 0.0f);
  e.render(l, r);
  float peak = 0.0f;
  for (float x : l) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 0.05f);

  EnginePatch same = test::plain_soundfont_patch(preset, kRate);
  same.oscs[0].level = 0.8f;
  e.apply_patch(same);
  EXPECT_TRUE(e.sub_engine_in_use());
  EXPECT_TRUE(e.sub_engine()->voices()[0].active);  // the note plays on

  EnginePatch not_plain = test::plain_soundfont_patch(preset, kRate);
  not_plain.dfilter.bypass = false;
  e.apply_patch(not_plain);
  // The sub-engine object outlives the change but falls idle with its voices cleared, and later
  // notes go to the full voices.
  EXPECT_TRUE(e.has_sub_engine());
  EXPECT_FALSE(e.sub_engine_in_use());
  for (const SoundFontSubVoice& v : e.sub_engine()->voices()) EXPECT_FALSE(v.active);
  e.note_on(60, 0.9f);
  EXPECT_EQ(e.active_voice_count(), 1u);  // now through the full voices

  // An engine built from another patch never gains a sub-engine.
  Engine other(test::initial_engine_patch(kRate));
  EnginePatch sf = test::plain_soundfont_patch(preset, kRate);
  other.apply_patch(sf);
  EXPECT_FALSE(other.has_sub_engine());
  other.note_on(60, 0.9f);
  EXPECT_EQ(other.active_voice_count(), 1u);
}

// ---- Deferred release ------------------------------------------------------------------------

TEST(EngineDeferredRelease, HandlesLetGoOfOnTheAudioThreadWaitForTheOwner) {
  auto wavetable = std::make_shared<WavetableMips>();
  // A weak pointer sees when the table is freed without keeping it alive itself.
  std::weak_ptr<const WavetableMips> watch = wavetable;
  EnginePatch with = poly_patch(1);
  with.oscs[0].wavetable = wavetable;
  // The local reference has to go, and the patch is moved into the engine below, so that no owner
  // in the test keeps the table alive.
  wavetable.reset();
  Engine e(std::move(with));
  e.note_on(60, 0.8f);
  EnginePatch box = poly_patch(1);
  e.apply_patch(box);
  // apply_patch left the previous patch, and its table reference, in the box; overwriting the box
  // drops that reference here.
  box = poly_patch(1);  // the owner frees the previous patch; only the voice holds the table now
  ASSERT_FALSE(watch.expired());
  e.note_on(61, 0.8f);  // takes the only slot: the old voice fades on the tail list
  render_samples(e, 480);
  e.note_off(61);
  // One second is far longer than the 50 ms release, so the voice has ended and its slot is free
  // before the next note.
  render_samples(e, 48000);
  e.note_on(62, 0.8f);  // the slot's voice is rebuilt: its old handles are parked
  render_samples(e, 480);
  EXPECT_FALSE(watch.expired());
  EXPECT_GT(e.released().size(), 0u);
  // Up to this call the parked handle keeps the table alive. Draining drops the last reference, so
  // the table is freed at a point the owner chooses and not inside note_on or render.
  e.drain_released();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

// A SoundFont oscillator inside a full voice (the filter keeps the patch off the sub-engine).
EnginePatch soundfont_voice_patch(SoundFontPresetHandle preset) {
  EnginePatch p = test::plain_soundfont_patch(std::move(preset), kRate);
  p.dfilter.bypass = false;
  return p;
}

float block_peak(Engine& e) {
  // 960 samples are 20 ms, almost nine cycles at 440 Hz, so the block contains full peaks wherever
  // the phase starts. Each call also moves the engine on by that much.
  std::vector<float> l(960, 0.0f), r(960, 0.0f);
  e.render(l, r);
  float peak = 0.0f;
  for (float x : l) peak = std::max(peak, std::fabs(x));
  return peak;
}

TEST(EngineApplyPatch, SoundFontOscillatorKeepsItsZonesWhileThePresetStays) {
  const SoundFontPresetHandle preset = test::sine_soundfont_preset();
  Engine e(soundfont_voice_patch(preset));
  ASSERT_FALSE(e.sub_engine_in_use());
  e.note_on(69, 0.9f);
  ASSERT_GT(block_peak(e), 0.05f);
  EnginePatch edit = soundfont_voice_patch(preset);
  edit.dfilter.cutoff = 120.0f;
  e.apply_patch(edit);
  EXPECT_TRUE(e.slot_voice(0).oscs[0].source.zones.playing());
  EXPECT_GT(block_peak(e), 0.05f);  // still sounding after the edit

  // Another preset: the slot gets a fresh, unstarted bank, as a new source would.
  EnginePatch other = soundfont_voice_patch(test::sine_soundfont_preset());
  e.apply_patch(other);
  EXPECT_FALSE(e.slot_voice(0).oscs[0].source.zones.playing());
}

}  // namespace
}  // namespace moravox
