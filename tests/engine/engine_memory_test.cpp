// What an engine holds: string lines only when its patch plays the pluck oscillator and zone
// voices only when it plays a SoundFont preset (a patch that switches them on later brings
// them, and the rendering thread neither allocates nor faults a page in when they come on),
// and a resident size that lets the players' 113 slot engines fit.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "alloc_counter.hpp"
#include "engine.hpp"
#include "engine_test_patch.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;

EnginePatch quiet_patch() {
  EnginePatch p = test::initial_engine_patch(kRate);
  p.randomise = false;
  return p;
}

EnginePatch pluck_patch() {
  EnginePatch p = quiet_patch();
  p.oscs[kPluckOscSlot].on = true;
  p.oscs[kPluckOscSlot].level = 1.0f;
  p.oscs[kPluckOscSlot].ksSub = true;
  return p;
}

bool every_voice_has_lines(const Engine& e) {
  for (std::size_t s = 0; s < kMaxVoices; ++s) {
    if (e.slot_voice(s).oscs[kPluckOscSlot].source.pluck->capacity_rate() != kRate) return false;
  }
  return true;
}

long thread_minor_faults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

void render_block(Engine& e, std::vector<float>& l, std::vector<float>& r) {
  std::fill(l.begin(), l.end(), 0.0f);
  std::fill(r.begin(), r.end(), 0.0f);
  e.render(l, r);
}

EnginePatch zone_patch() {
  EnginePatch p = quiet_patch();
  p.oscs[1].on = true;
  p.oscs[1].kind = OscSource::SampleZone;
  p.oscs[1].preset = test::sine_soundfont_preset();
  return p;
}

bool every_voice_has_zone_rooms(const Engine& e) {
  for (std::size_t s = 0; s < kMaxVoices; ++s) {
    const Voice& v = e.slot_voice(s);
    for (std::size_t i = 0; i < kOscCount; ++i) {
      if (v.oscs[i].source.zones.has_room() != (i < kZoneOscSlots)) return false;
    }
  }
  return true;
}

TEST(EngineMemory, LinesAndZoneVoicesOnlyWhenThePatchPlaysThem) {
  Engine plain(quiet_patch());
  EXPECT_EQ(plain.slot_voice(0).oscs[kPluckOscSlot].source.pluck->capacity_rate(), 0.0f);
  EXPECT_TRUE(pluck_line_stock(quiet_patch()).strings.empty());
  EXPECT_TRUE(zone_room_stock(quiet_patch()).rooms.empty());
  for (std::size_t i = 0; i < kOscCount; ++i) {
    EXPECT_FALSE(plain.slot_voice(0).oscs[i].source.zones.has_room()) << i;
    // The string itself lives only on the oscillator that is the pluck source.
    EXPECT_EQ(static_cast<bool>(plain.slot_voice(0).oscs[i].source.pluck), i == kPluckOscSlot) << i;
  }
  Engine plucked(pluck_patch());
  EXPECT_TRUE(every_voice_has_lines(plucked));
  // Zone voices live only on the three positions that can play a preset.
  Engine zoned(zone_patch());
  EXPECT_TRUE(every_voice_has_zone_rooms(zoned));

  // A patch without its stock (a caller off the audio thread) has them built.
  EnginePatch bare = pluck_patch();
  plain.apply_patch(bare);
  EXPECT_TRUE(every_voice_has_lines(plain));
  EnginePatch bare_zones = zone_patch();
  plain.apply_patch(bare_zones);
  EXPECT_TRUE(every_voice_has_zone_rooms(plain));
}

// What a patch command's builder puts in the patch for the engines it reaches.
EnginePatch with_stock(EnginePatch p) {
  p.pluck_lines = pluck_line_stock(p);
  p.zone_rooms = zone_room_stock(p);
  return p;
}

// An engine that gains its lines or zone voices before a note sounds like one born with
// them, bit for bit.
TEST(EngineMemory, StorageBroughtByAPatchSoundsAsStorageBuiltWithTheEngine) {
  for (EnginePatch (*make)() : {&pluck_patch, &zone_patch}) {
    Engine born(make());
    Engine later(quiet_patch());
    born.use_own_voice_draws(7);
    later.use_own_voice_draws(7);
    EnginePatch box = with_stock(make());
    later.apply_patch(box);
    EnginePatch same = make();
    born.apply_patch(same);
    std::vector<float> l1(kBlock), r1(kBlock), l2(kBlock), r2(kBlock);
    born.note_on(57, 0.9f);
    later.note_on(57, 0.9f);
    float peak = 0.0f;
    for (int b = 0; b < 60; ++b) {
      render_block(born, l1, r1);
      render_block(later, l2, r2);
      ASSERT_EQ(l1, l2) << "block " << b;
      ASSERT_EQ(r1, r2) << "block " << b;
      for (float x : l1) peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 0.01f) << "the new source sounds";
  }
}

struct SwitchOnCost {
  long faults = -1;
  std::size_t allocations = 1;
  float peak = 0.0f;  // of the first 20 blocks after the switch
};

// Applies `box` under a held chord on a rendering thread of its own and renders four
// seconds: the minor faults and allocations of that thread from the switch on.
SwitchOnCost switch_on_under_a_chord(Engine& engine, EnginePatch& box) {
  SwitchOnCost cost;
  std::thread render([&] {
    std::vector<float> l(kBlock), r(kBlock);
    for (int k = 0; k < 3; ++k) engine.note_on(48 + 7 * k, 0.8f);
    for (int b = 0; b < 100; ++b) render_block(engine, l, r);
    const long before = thread_minor_faults();
    {
      const test::AllocationScope scope;
      engine.apply_patch(box);
      // The zone voices start with the next notes.
      for (int k = 0; k < 3; ++k) engine.note_on(50 + 7 * k, 0.8f);
      for (int b = 0; b < static_cast<int>(4 * kRate) / static_cast<int>(kBlock); ++b) {
        render_block(engine, l, r);
        if (b < 20) {
          for (float x : l) cost.peak = std::max(cost.peak, std::fabs(x));
        }
      }
      cost.allocations = scope.count();
    }
    cost.faults = thread_minor_faults() - before;
  });
  render.join();
  return cost;
}

// Switching the pluck oscillator or a SoundFont preset on under a held chord: the storage
// comes with the patch, the held notes' strings start, and the next four seconds of blocks
// allocate nothing and fault no page in on the rendering thread.
TEST(EngineMemory, SwitchingStorageOnTakesNoPageFaultOnTheRenderingThread) {
  {
    // The sources' code runs once before, so that the program's own pages are mapped in
    // and the count sees the engine's memory only.
    for (EnginePatch (*make)() : {&pluck_patch, &zone_patch}) {
      Engine warm(make());
      std::vector<float> l(kBlock), r(kBlock);
      warm.note_on(60, 0.8f);
      for (int b = 0; b < 8; ++b) render_block(warm, l, r);
    }
  }
  // Made as the program makes them, on the heap.
  auto engine = std::make_unique<Engine>(quiet_patch());
  EnginePatch box = with_stock(pluck_patch());
  const SwitchOnCost pluck = switch_on_under_a_chord(*engine, box);
  EXPECT_TRUE(every_voice_has_lines(*engine));
  auto zoned = std::make_unique<Engine>(quiet_patch());
  EnginePatch zone_box = with_stock(zone_patch());
  const SwitchOnCost zones = switch_on_under_a_chord(*zoned, zone_box);
  EXPECT_TRUE(every_voice_has_zone_rooms(*zoned));
  for (const SwitchOnCost& c : {pluck, zones}) {
    EXPECT_EQ(c.allocations, 0u);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow pages fault in on their own
    EXPECT_EQ(c.faults, 0);
#endif
    EXPECT_GT(c.peak, 0.01f);
  }
  // What the engine took is gone from the stock that went back with the previous patch.
  for (const PluckString& s : box.pluck_lines.strings) EXPECT_EQ(s.capacity_rate(), 0.0f);
  for (const ZoneRoom& r : zone_box.zone_rooms.rooms) EXPECT_EQ(r, nullptr);
}

// An engine that plays one patch only (a player's slot) leaves out the particle capture when
// that patch keeps the layer silent and the voice records beyond the patch's polyphony, and
// sounds the same bit for bit.
TEST(EngineMemory, AFixedPatchLeavesOutWhatOnlyALaterPatchCouldUse) {
  struct Case {
    bool on;
    float mix;
    bool captures;
  };
  for (const Case c : {Case{false, 0.5f, false}, Case{true, 0.0f, false}, Case{true, 0.4f, true}}) {
    EnginePatch p = quiet_patch();
    p.particle.on = c.on;
    p.particle.mix = c.mix;
    EnginePatch fixed_patch = p;
    fixed_patch.fixedPatch = true;
    Engine live(p);
    Engine fixed(fixed_patch);
    EXPECT_GT(live.particle().buffer_length(), 0u);
    EXPECT_EQ(fixed.particle().buffer_length() > 0, c.captures) << c.on << " " << c.mix;
    live.use_own_voice_draws(5);
    fixed.use_own_voice_draws(5);
    for (Engine* e : {&live, &fixed}) {
      for (int k = 0; k < 3; ++k) e->note_on(52 + 5 * k, 0.8f);
    }
    std::vector<float> l1(kBlock), r1(kBlock), l2(kBlock), r2(kBlock);
    for (int b = 0; b < 60; ++b) {
      // More notes than the patch's voices, so that the fixed engine, which holds only those
      // voice records, steals as the live one does.
      if (b % 6 == 3) {
        for (Engine* e : {&live, &fixed}) {
          for (int k = 0; k < 4; ++k) e->note_on(40 + (b + 7 * k) % 40, 0.6f);
          e->note_off(40 + b % 40);
        }
      }
      render_block(live, l1, r1);
      render_block(fixed, l2, r2);
      ASSERT_EQ(l1, l2) << c.on << " " << c.mix << " block " << b;
      ASSERT_EQ(r1, r2) << c.on << " " << c.mix << " block " << b;
    }
  }
  // A patch change that asks a fixed engine for more voices than it was built with keeps it
  // within its records.
  EnginePatch four = quiet_patch();
  four.voices = 4;
  four.fixedPatch = true;
  Engine small(four);
  EnginePatch more = quiet_patch();
  more.voices = 32;
  small.apply_patch(more);
  for (int k = 0; k < 12; ++k) small.note_on(48 + k, 0.8f);
  std::vector<float> l0(kBlock), r0(kBlock);
  render_block(small, l0, r0);
  std::size_t sounding = 0;
  for (std::size_t s = 0; s < kMaxVoices; ++s) sounding += small.slot_in_use(s) ? 1 : 0;
  EXPECT_EQ(sounding, 4u);

  // A layer without its capture passes what it is given.
  ParticleLayer bare(ParticlePatch{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true}, kRate, false);
  std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f);
  bare.process(l, r);
  EXPECT_EQ(l, std::vector<float>(kBlock, 0.25f));
  EXPECT_EQ(r, std::vector<float>(kBlock, -0.25f));
}

// While other threads hold every shared group record, a render runs its voices one by one
// in its engine's own record, with the same samples.
TEST(EngineMemory, ARenderWhileTheSharedScratchIsTakenSoundsTheSame) {
  EnginePatch p = pluck_patch();
  Engine free_run(p);
  Engine crowded(p);
  free_run.use_own_voice_draws(3);
  crowded.use_own_voice_draws(3);
  for (Engine* e : {&free_run, &crowded}) {
    for (int k = 0; k < 10; ++k) e->note_on(40 + 3 * k, 0.7f);
  }
  std::vector<std::vector<float>> expected;
  std::vector<float> l(kBlock), r(kBlock);
  for (int b = 0; b < 12; ++b) {
    render_block(free_run, l, r);
    expected.push_back(l);
    expected.push_back(r);
  }

  std::atomic<int> holding{0};
  std::atomic<bool> done{false};
  std::atomic<int> took{0};
  std::vector<std::thread> holders;
  for (int t = 0; t < 16; ++t) {
    holders.emplace_back([&] {
      VoiceGroupScratch* s = take_shared_voice_scratch();
      took += s != nullptr;
      ++holding;
      while (!done.load()) std::this_thread::yield();
      if (s != nullptr) give_back_shared_voice_scratch();
    });
  }
  while (holding.load() < 16) std::this_thread::yield();
  EXPECT_EQ(take_shared_voice_scratch(), nullptr) << "every record is held";
  for (int b = 0; b < 12; ++b) {
    render_block(crowded, l, r);
    EXPECT_EQ(l, expected[2 * b]) << "block " << b;
    EXPECT_EQ(r, expected[2 * b + 1]) << "block " << b;
  }
  done = true;
  for (std::thread& t : holders) t.join();
  EXPECT_GT(took.load(), 0);
  VoiceGroupScratch* again = take_shared_voice_scratch();
  EXPECT_NE(again, nullptr) << "the records come back";
  if (again != nullptr) give_back_shared_voice_scratch();
}

double resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  if (got != 2) return 0.0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Slot engines as the players hold them (the initial patch, effects off, built for that one
// patch) after playing a chord: at most 2 MB each at 48 kHz, so that 113 of them stay far
// below the program's 300 MB.
TEST(EngineMemory, APlayedSlotEngineHoldsAtMostTwoMegabytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow and guard zones multiply what is resident";
#endif
  std::vector<float> l(kBlock), r(kBlock);
  auto warm = std::make_unique<Engine>(quiet_patch());  // the tables engines share
  render_block(*warm, l, r);
  malloc_trim(0);
  constexpr int kCount = 16;
  const double before = resident_bytes();
  std::vector<std::unique_ptr<Engine>> engines;
  for (int i = 0; i < kCount; ++i) {
    EnginePatch p = test::initial_engine_patch(kRate);
    p.fixedPatch = true;
    engines.push_back(std::make_unique<Engine>(std::move(p)));
    for (int k = 0; k < 4; ++k) engines.back()->note_on(48 + 4 * k, 0.8f);
    for (int b = 0; b < 8; ++b) render_block(*engines.back(), l, r);
  }
  const double per_engine = (resident_bytes() - before) / kCount;
  EXPECT_LE(per_engine, 2.0 * 1024 * 1024) << per_engine / 1024 << " KiB per engine";
}

}  // namespace
}  // namespace moravox
