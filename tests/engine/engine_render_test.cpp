// The engine block render: tempo choice, segments at scheduled events, the effect block,
// the particle layer, and rendering without allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alloc_counter.hpp"
#include "engine.hpp"
#include "engine_test_patch.hpp"
#include "fx/particle.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;

void render_samples(Engine& e, std::size_t n, std::size_t block = 256) {
  std::vector<float> l(block), r(block);
  while (n > 0) {
    const std::size_t k = std::min(n, block);
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    e.render(std::span<float>(l.data(), k), std::span<float>(r.data(), k));
    n -= k;
  }
}

TEST(EngineTempo, ExternalTempoRule) {
  struct Case {
    float patch, external;
    std::uint64_t age;
    bool follow;
    float expected;
  };
  const Case cases[] = {
      {120.0f, 140.0f, 0, true, 140.0f},
      {120.0f, 140.0f, 95999, true, 140.0f},
      {120.0f, 140.0f, 96000, true, 120.0f},  // two seconds old at 48 kHz
      {120.0f, 140.0f, 0, false, 120.0f},
      {120.0f, 0.0f, 0, true, 120.0f},
      {120.0f, -5.0f, 0, true, 120.0f},
      {120.0f, NAN, 0, true, 120.0f},
      {120.0f, 10.0f, 0, true, 20.0f},
      {120.0f, 1500.0f, 0, true, 999.0f},
      {120.0f, 140.0f, kNoExternalTempoAge, true, 120.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_tempo(c.patch, c.external, c.age, kRate, c.follow), c.expected)
        << c.external << " age " << c.age << " follow " << c.follow;
  }
}

TEST(EngineTempo, ArpeggiatorFollowsAFreshExternalTempoOnlyWithItsFlag) {
  for (bool follow : {true, false}) {
    EnginePatch p = test::initial_engine_patch(kRate);
    p.arp.enabled = true;
    p.arp.midiTempo = follow;
    Engine e(p);
    EXPECT_EQ(e.external_tempo_age(), kNoExternalTempoAge);
    e.set_external_tempo(140.0f);
    render_samples(e, 256);
    EXPECT_EQ(e.scheduler().arp().settings().tempo, follow ? 140.0f : 120.0f);
    render_samples(e, static_cast<std::size_t>(2 * kRate));
    EXPECT_EQ(e.scheduler().arp().settings().tempo, 120.0f);
  }
  Engine e(test::initial_engine_patch(kRate));
  e.set_external_tempo(0.0f);
  e.set_external_tempo(-1.0f);
  e.set_external_tempo(INFINITY);
  EXPECT_EQ(e.external_tempo(), 0.0f);
}

TEST(EngineEffectBlock, DelaySyncTimeFromTheDivisionAndTempo) {
  struct Case {
    std::uint8_t div;
    bool sync;
    float expected;
  };
  for (const Case& c : {Case{13, true, 0.5f}, Case{37, true, 0.5f}, Case{10, true, 0.25f}, Case{13, false, 0.35f}}) {
    EnginePatch p = test::initial_engine_patch(kRate);
    p.fx.delaySync = c.sync ? 1 : 0;
    p.fx.delayDiv = c.div;
    Engine e(p);
    const FxParams b = e.effect_block();
    EXPECT_FLOAT_EQ(b.delayTime, c.expected) << int(c.div);
    EXPECT_EQ(b.effectTempo, 120.0f);
  }
  EnginePatch p = test::initial_engine_patch(kRate);
  p.fx.delaySync = 1;
  p.fx.delayDiv = 13;
  p.fx.delayMidiTempo = 1;
  p.fx.drumboxMidiTempo = 0;
  Engine e(p);
  e.set_external_tempo(60.0f);
  const FxParams b = e.effect_block();
  EXPECT_FLOAT_EQ(b.delayTime, 1.0f);
  EXPECT_EQ(b.effectTempo, 60.0f);
  EXPECT_EQ(b.drumTempo, 120.0f);  // its own flag is off
}

TEST(EngineSegments, AnArpeggiatorNoteStartsAtItsExactSample) {
  EnginePatch p = test::sine_engine_patch(kRate);
  p.arp.enabled = true;
  p.arp.division = 10;  // 1/16 at 120 bpm: 6000 samples
  p.envs[0].release = 0.001f;
  p.oscs[0].phase = 0.25f;  // a cosine: the first sample of the note is 1
  Engine e(p);
  e.note_on(60, 1.0f);
  // The first step fires at the start of the next block; render up to just before the
  // second step and look at where the sound of the step after it begins.
  std::vector<float> l(6000 + 256, 0.0f), r(6000 + 256, 0.0f);
  e.render(std::span<float>(l.data(), 5900), std::span<float>(r.data(), 5900));
  std::vector<float> bl(256, 0.0f), br(256, 0.0f);
  e.render(bl, br);  // step 2 is due 100 samples into this block
  int first = -1;
  // The gate of the first step (75 %) has ended, so the block is silent until the new note.
  for (int i = 0; i < 256; ++i) {
    if (bl[static_cast<std::size_t>(i)] != 0.0f) {
      first = i;
      break;
    }
  }
  EXPECT_EQ(first, 100);
}

TEST(EngineParticle, GrainCountFollowsTheDensity) {
  for (auto [density, expected] : {std::pair{1.0f, 28}, {0.0f, 2}}) {
    ParticlePatch s{};
    s.mix = 1.0f;
    s.size = 0.5f;
    s.density = density;
    ParticleLayer layer(s, kRate);
    std::vector<float> l(static_cast<std::size_t>(kRate), 0.3f), r(static_cast<std::size_t>(kRate), 0.3f);
    layer.process(l, r);
    // Grain lengths vary by +-10 %, so the count wanders around the overlap; its mean is it.
    double sum = 0.0;
    constexpr int kReads = 2000;
    for (int i = 0; i < kReads; ++i) {
      std::vector<float> a(16, 0.3f), b(16, 0.3f);
      layer.process(a, b);
      sum += layer.active_grains();
    }
    EXPECT_NEAR(sum / kReads, expected, 0.1 * expected + 0.2) << density;
  }
}

TEST(EngineParticle, SettingsAndCaptureWhileOff) {
  ParticlePatch s{};
  s.on = false;
  s.mix = 0.7f;
  s.size = 1.0f;
  s.pitch = 0.0f;
  ParticleLayer layer(s, kRate);
  EXPECT_EQ(layer.mix(), 0.0f);
  EXPECT_FLOAT_EQ(layer.grain_size(), kRate);  // one second at size 1
  EXPECT_FLOAT_EQ(layer.pitch_factor(), 2.0f);
  EXPECT_EQ(layer.buffer_length(), static_cast<std::size_t>(3 * kRate) + 8);
  std::vector<float> l(100, 0.5f), r(100, 0.1f);
  layer.process(l, r);
  EXPECT_EQ(l[0], 0.5f);  // untouched
  EXPECT_EQ(layer.write_position(), 100u);
  EXPECT_FLOAT_EQ(layer.buffer()[42], 0.3f);  // captured all the same
  s.size = 0.0f;
  s.on = true;
  layer.set_settings(s);
  EXPECT_FLOAT_EQ(layer.grain_size(), 0.02f * kRate);
  EXPECT_FLOAT_EQ(layer.mix(), 0.7f);
}

TEST(EngineRender, ZeroLengthBlockAndUnequalBuffers) {
  Engine e(test::initial_engine_patch(kRate));
  e.note_on(60, 1.0f);
  std::vector<float> l(64, 0.0f), r(32, 0.0f);
  e.render(std::span<float>(l.data(), 0), std::span<float>(r.data(), 0));
  EXPECT_EQ(e.active_voice_count(), 1u);
  e.render(l, r);
  for (std::size_t i = 32; i < 64; ++i) EXPECT_EQ(l[i], 0.0f);  // only the shorter length
  EXPECT_NE(l[20], 0.0f);
}

TEST(EngineRender, SustainedChordAllocatesNothingAfterWarmUp) {
  EnginePatch p = test::initial_engine_patch(kRate);
  p.voices = 16;
  Engine e(p);
  std::vector<float> l(128), r(128);
  for (int k = 0; k < 16; ++k) e.note_on(48 + k, 0.8f);
  for (int i = 0; i < 100; ++i) e.render(l, r);
  const std::size_t blocks = static_cast<std::size_t>(10 * kRate / 128);
  test::AllocationScope scope;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    e.render(l, r);
    if (i % 375 == 0) {  // note-ons and note-offs on the way do not allocate either
      e.note_off(48);
      e.note_on(48, 0.7f);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(e.active_voice_count(), 16u);
}

TEST(EngineRender, PatchApplicationBetweenBlocksAllocatesNothing) {
  EnginePatch p = test::initial_engine_patch(kRate);
  Engine e(p);
  for (int k = 0; k < 8; ++k) e.note_on(48 + k, 0.8f);
  std::vector<float> l(128), r(128);
  e.render(l, r);
  EnginePatch box = p;
  box.dfilter.cutoff = 70.0f;
  box.voices = 4;
  {
    test::AllocationScope scope;
    e.apply_patch(box);
    e.render(l, r);
    EXPECT_EQ(scope.count(), 0u);
  }
  EXPECT_EQ(e.tail_count(), 4u);
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

TEST(EngineTempo, TempoSyncedLfoRatesFollowThePatchOrTheFreshExternalTempo) {
  EnginePatch p = test::initial_engine_patch(kRate);
  p.lfos[0].sync = true;
  p.lfos[0].div = 13.0f;  // one beat
  p.lfos[1].sync = true;
  p.lfos[1].div = 13.0f + 24.0f;  // the same, modulo 24
  p.lfos[1].midiTempo = true;
  Engine e(p);
  EXPECT_FLOAT_EQ(e.template_lfo_rate(0), 2.0f);  // 120 bpm
  EXPECT_FLOAT_EQ(e.template_lfo_rate(1), 2.0f);
  e.set_external_tempo(60.0f);
  e.note_on(60, 0.8f);  // voice start recomputes the synced rates
  EXPECT_FLOAT_EQ(e.template_lfo_rate(0), 2.0f);  // its flag is off
  EXPECT_FLOAT_EQ(e.template_lfo_rate(1), 1.0f);
  EXPECT_FLOAT_EQ(e.slot_voice(0).lfos[1].rate, 1.0f);
}

}  // namespace
}  // namespace moravox
