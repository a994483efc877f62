// The engine stack: limiter ceiling and delay, final gain, the DC blocker, the floating-point
// mode around a render, the players' tempo, patches for every engine and the level meters.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "alloc_counter.hpp"
#include "engine_test_patch.hpp"
#include "stack.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;

std::vector<std::unique_ptr<Engine>> one_engine(EnginePatch p) {
  std::vector<std::unique_ptr<Engine>> v;
  v.push_back(std::make_unique<Engine>(std::move(p)));
  return v;
}

// Renders `seconds` in 128-frame blocks and returns the left channel.
std::vector<float> render_left(EngineStack& s, double seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> out;
  out.reserve(n);
  std::vector<float> l(128), r(128);
  for (std::size_t done = 0; done < n; done += 128) {
    s.render(l, r);
    out.insert(out.end(), l.begin(), l.end());
  }
  return out;
}

float peak(const std::vector<float>& x, std::size_t from = 0) {
  float p = 0.0f;
  for (std::size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

EnginePatch loud_patch() {
  EnginePatch p = test::initial_engine_patch(kRate);
  p.level = 4.0f;
  p.voices = 16;
  return p;
}

TEST(EngineStack, LoudChordIsHeldAtMinusOneDecibelWithTheStatedDelay) {
  EngineStack s(one_engine(loud_patch()));
  EXPECT_EQ(s.limiter().delay(), 144);  // 3 ms at 48 kHz
  EXPECT_EQ(s.sample_rate(), kRate);
  for (int k : {48, 52, 55, 60, 64, 67, 72}) s.engines().front()->note_on(k, 1.0f);
  const std::vector<float> out = render_left(s, 1.0);
  EXPECT_LE(peak(out), 0.89125097f + 1e-5f);  // the ceiling, within float rounding
  EXPECT_GT(peak(out), 0.8f);
  EXPECT_LE(s.peak_left(), 0.89125097f + 1e-5f);
}

TEST(EngineStack, OutputIsDelayedByTheLookAhead) {
  EnginePatch p = test::sine_engine_patch(kRate);
  p.oscs[0].phase = 0.25f;  // the note's first sample is its peak
  EngineStack s(one_engine(p));
  s.engines().front()->note_on(69, 1.0f);
  std::vector<float> l(512, 0.0f), r(512, 0.0f);
  s.render(l, r);
  for (std::size_t i = 0; i < 144; ++i) EXPECT_EQ(l[i], 0.0f) << i;
  EXPECT_NE(l[144], 0.0f);
}

TEST(EngineStack, FinalGainZeroIsSilenceAndTwoDoublesTheLevel) {
  const auto run = [](float gain) {
    EnginePatch p = test::sine_engine_patch(kRate);
    p.level = 0.1f;  // far below the limiter's ceiling, also when doubled
    p.randomise = false;
    EngineStack s(one_engine(p));
    s.set_final_gain(gain);
    s.engines().front()->note_on(60, 1.0f);
    return render_left(s, 0.25);
  };
  const std::vector<float> unity = run(1.0f);
  const std::vector<float> doubled = run(2.0f);
  const std::vector<float> silent = run(0.0f);
  EXPECT_EQ(peak(silent), 0.0f);
  ASSERT_GT(peak(unity), 0.01f);
  for (std::size_t i = 0; i < unity.size(); ++i) ASSERT_NEAR(doubled[i], 2.0f * unity[i], 1e-6f) << i;
  EngineStack clamp(one_engine(test::sine_engine_patch(kRate)));
  clamp.set_final_gain(5.0f);
  EXPECT_EQ(clamp.final_gain(), 2.0f);
  clamp.set_final_gain(NAN);
  EXPECT_EQ(clamp.final_gain(), 0.0f);
}

TEST(EngineStack, DcDecaysThroughTheHighPass) {
  // A sine at 0 Hz read at a quarter cycle is a constant 1.
  EnginePatch p = test::sine_engine_patch(kRate);
  p.oscs[0].pitchMode = static_cast<std::uint8_t>(PitchMode::Frequency);
  p.oscs[0].pitchValue = 0.0f;
  p.oscs[0].phase = 0.25f;
  p.level = 0.5f;
  EngineStack s(one_engine(p));
  s.engines().front()->note_on(60, 1.0f);
  const std::vector<float> out = render_left(s, 2.0);
  const float early = peak(out);
  EXPECT_GT(early, 0.05f);
  // After a second and a half the 5 Hz high-pass has taken the constant away.
  EXPECT_LT(peak(out, static_cast<std::size_t>(1.5 * kRate)), 1e-3f * early);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(EngineStack, FloatingPointModeIsRestoredAfterRender) {
  EngineStack s(one_engine(test::initial_engine_patch(kRate)));
  const unsigned before = _mm_getcsr();
  _mm_setcsr(before & ~0x8040u);  // flush-to-zero and denormals-are-zero off
  const unsigned cleared = _mm_getcsr();
  std::vector<float> l(128), r(128);
  s.render(l, r);
  EXPECT_EQ(_mm_getcsr(), cleared);
  _mm_setcsr(before);
}
#endif

// A player that adds a small constant and records the tempo it was given; the callback's
// side of the players is not exercised here.
template <typename Base>
class FakePlayerOf : public Base {
 public:
  void set_tempo(double bpm) override { tempo = bpm; }
  void render(std::span<float> left, std::span<float> right) override {
    for (float& x : left) x += 0.01f;
    for (float& x : right) x += 0.01f;
    ++renders;
  }
  double tempo = 0.0;
  int renders = 0;
};

class FakePlayer : public FakePlayerOf<GenerativeStackPlayer> {
 public:
  void apply_settings(const GenMusicSettings&) override {}
  void set_playing(bool) override {}
  void audition(std::uint64_t) override {}
  void set_host_transport(const HostTransport&) override {}
  std::unique_ptr<Engine> swap_layer_patch(std::uint64_t, std::unique_ptr<Engine> e) override { return e; }
  GenStatus status() const override { return {}; }
};

class FakeClassical : public FakePlayerOf<ClassicalStackPlayer> {
 public:
  void apply_settings(const ClassicalSettings&) override {}
  void set_playing(bool) override {}
  void add_seek(std::int32_t) override {}
  void request_stop() override {}
  void set_host_transport(const HostTransport&) override {}
  std::unique_ptr<Engine> swap_part_patch(std::uint64_t, std::unique_ptr<Engine> e) override { return e; }
  std::unique_ptr<Engine> swap_sound_set_patch(std::uint64_t, std::unique_ptr<Engine> e) override { return e; }
  ClsStatus status() const override { return {}; }
};

TEST(EngineStack, PlayersFollowTheFirstEnginesFreshExternalTempo) {
  EngineStack s(one_engine(test::initial_engine_patch(kRate)));
  auto owned = std::make_unique<FakePlayer>();
  FakePlayer* player = owned.get();
  EXPECT_EQ(s.install_generative(std::move(owned)), nullptr);
  std::vector<float> l(128), r(128);
  s.render(l, r);
  EXPECT_EQ(player->tempo, 120.0);
  s.engines().front()->set_external_tempo(100.0f);
  s.render(l, r);
  EXPECT_EQ(player->tempo, 100.0);  // no follow flag is consulted
  render_left(s, 2.01);
  EXPECT_EQ(player->tempo, 120.0);
  EXPECT_GT(player->renders, 2);
}

TEST(EngineStack, ApplyPatchAllReachesEveryEngineAndReturnsTheFirstPrevious) {
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(test::initial_engine_patch(kRate)));
  engines.push_back(std::make_unique<Engine>(test::initial_engine_patch(kRate)));
  EnginePatch box = test::initial_engine_patch(kRate);
  box.voices = 3;
  apply_patch_all(engines, box);
  EXPECT_EQ(engines[0]->polyphony(), 3u);
  EXPECT_EQ(engines[1]->polyphony(), 3u);
  EXPECT_EQ(box.voices, 8);
  EXPECT_EQ(engines[1]->released().size(), 1u);  // its previous patch waits for the owner
  std::vector<std::unique_ptr<Engine>> none;
  EnginePatch untouched = test::initial_engine_patch(kRate);
  untouched.voices = 5;
  apply_patch_all(none, untouched);
  EXPECT_EQ(untouched.voices, 5);
}

TEST(EngineStack, ApplyPatchAllWithPreparedCopiesTradesPatchesWithoutKeepingAny) {
  std::vector<std::unique_ptr<Engine>> engines;
  for (int i = 0; i < 3; ++i) engines.push_back(std::make_unique<Engine>(test::initial_engine_patch(kRate)));
  EnginePatch box = test::initial_engine_patch(kRate);
  box.voices = 3;
  std::vector<EnginePatch> copies(1, box);  // one copy short: the third engine keeps its patch
  apply_patch_all(engines, box, copies);
  EXPECT_EQ(engines[0]->polyphony(), 3u);
  EXPECT_EQ(engines[1]->polyphony(), 3u);
  EXPECT_EQ(engines[2]->polyphony(), 8u);
  EXPECT_EQ(box.voices, 8);
  EXPECT_EQ(copies[0].voices, 8);  // engine 1's previous patch, back to the caller
  for (const auto& e : engines) EXPECT_EQ(e->released().size(), 0u);
}

// What an engine lets go of is freed by its owner's thread: the rendering thread only moves
// it into a batch, and an object already kept is not kept twice.
TEST(DeferredRelease, HandOverMovesEverythingToTheOwnersThread) {
  Engine engine(test::initial_engine_patch(kRate));
  DeferredRelease& list = engine.released();
  const std::size_t room = list.handle_room();
  std::vector<std::thread::id> freed_on;
  const auto handle = [&freed_on] {
    return std::shared_ptr<int>(new int(0), [&freed_on](int* p) {
      freed_on.push_back(std::this_thread::get_id());
      delete p;
    });
  };
  for (int i = 0; i < 5; ++i) {
    auto h = handle();
    list.keep(h);
    list.keep(h);  // no second copy
  }
  EXPECT_EQ(list.size(), 5u);
  ReleaseBatch batch;
  {
    ReleaseBatch busy;
    list.keep(handle());
    ASSERT_TRUE(list.hand_over(busy));
    EXPECT_FALSE(list.hand_over(busy));  // only into an empty batch
    std::thread([&busy] { busy.drain(); }).join();
  }
  for (int i = 0; i < 5; ++i) list.keep(handle());
  {
    const test::AllocationScope scope;
    ASSERT_TRUE(list.hand_over(batch));
    EXPECT_EQ(scope.count(), 0u);
  }
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.handle_room(), room);  // the rooms traded places
  EXPECT_EQ(batch.size(), 5u);
  ASSERT_EQ(freed_on.size(), 6u);
  std::thread owner([&batch] { batch.drain(); });
  const std::thread::id owner_id = owner.get_id();
  owner.join();
  ASSERT_EQ(freed_on.size(), 11u);
  for (const auto id : freed_on) {
    EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_EQ(freed_on.back(), owner_id);
}

TEST(DeferredRelease, RoomForAPatchChangeRunsOutBeforeTheListIsFull) {
  Engine engine(test::initial_engine_patch(kRate));
  DeferredRelease& list = engine.released();
  list.drain();
  std::vector<std::shared_ptr<int>> alive;
  EXPECT_TRUE(list.has_room_for_patch());
  while (list.has_room_for_patch()) {
    alive.push_back(std::make_shared<int>(0));
    list.keep(alive.back());
  }
  EXPECT_EQ(list.handle_room(), DeferredRelease::kRoomForOnePatch - 1);
  EXPECT_EQ(list.overflow(), 0u);
}

TEST(EngineStack, OscillatorLevelsComeFromTheSlotVoices) {
  std::vector<std::unique_ptr<Engine>> engines = one_engine(test::initial_engine_patch(kRate));
  OscLevels quiet = gather_osc_levels(engines);
  for (float x : quiet.levels) EXPECT_EQ(x, 0.0f);
  EngineStack s(std::move(engines));
  s.engines().front()->note_on(60, 1.0f);
  render_left(s, 0.05);
  const OscLevels levels = gather_osc_levels(s.engines());
  EXPECT_GT(levels.levels[0], 0.1f);
  EXPECT_EQ(levels.levels[4], 0.0f);
}

TEST(EngineStack, StackWithoutEnginesRendersThePlayersAlone) {
  EngineStack s({});
  EXPECT_EQ(s.sample_rate(), 44100.0f);
  auto owned = std::make_unique<FakeClassical>();
  FakeClassical* player = owned.get();
  s.install_classical(std::move(owned));
  std::vector<float> l(256), r(256);
  s.render(l, r);
  EXPECT_EQ(player->tempo, 0.0);  // no tempo update without an engine
  EXPECT_GT(peak(l), 0.0f);
  s.render(std::span<float>(l.data(), 0), std::span<float>(r.data(), 0));
  EXPECT_EQ(s.peak_left(), 0.0f);
}

TEST(EngineStack, SustainedChordRendersTenSecondsWithoutAllocating) {
  EnginePatch p = test::initial_engine_patch(kRate);
  p.voices = 16;
  EngineStack s(one_engine(p));
  for (int k = 0; k < 16; ++k) s.engines().front()->note_on(40 + 2 * k, 0.8f);
  std::vector<float> l(128), r(128);
  for (int i = 0; i < 200; ++i) s.render(l, r);
  test::AllocationScope scope;
  for (int i = 0; i < static_cast<int>(10 * kRate / 128); ++i) s.render(l, r);
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(s.engines().front()->active_voice_count(), 16u);
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

// The trace seam sees what the limiter hides: the loud chord's own peak, taken before the
// final gain, and the gain the limiter took to hold it (none at final gain 0).
TEST(EngineStack, TraceSeesThePeakIntoTheLimiterAndItsGain) {
  struct Sink : StackTraceSink {
    void on_block(const StackBlockTrace& b) override {
      ++blocks;
      peak = std::max(peak, b.peak);
      finite = finite && b.finite;
      gain = std::min(gain, b.limiter_gain);
    }
    int blocks = 0;
    float peak = 0.0f;
    bool finite = true;
    float gain = 1.0f;
  };
  for (const float final_gain : {1.0f, 0.0f}) {
    EngineStack s(one_engine(loud_patch()));
    s.set_final_gain(final_gain);
    Sink sink;
    s.set_trace(&sink);
    for (int k : {48, 52, 55, 60, 64, 67, 72}) s.engines().front()->note_on(k, 1.0f);
    const std::vector<float> out = render_left(s, 0.5);
    EXPECT_EQ(sink.blocks, 188);
    EXPECT_TRUE(sink.finite);
    EXPECT_LE(peak(out), 0.89125097f + 1e-5f);
    EXPECT_GT(sink.peak, 1.0f);
    if (final_gain == 0.0f) {
      EXPECT_EQ(sink.gain, 1.0f);
    } else {
      // The gain's low point holds the largest peak at the ceiling.
      EXPECT_NEAR(sink.gain, 0.89125097f / sink.peak, 1e-4f);
    }
  }
}

}  // namespace
}  // namespace moravox
