// The rack's line storage: built only for the units a patch switches on, resident when built,
// and handed to a running engine with the patch that switches a unit on, so the rendering
// thread neither allocates nor takes a page fault when every effect comes on.
#include "fx/rack_lines.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "alloc_counter.hpp"
#include "engine.hpp"
#include "engine_test_patch.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;

// Every effect on, the dearest settings: the longest echo, the shimmer reverb, the particle
// layer.
EnginePatch every_effect_on(EnginePatch patch) {
  patch.particle = ParticlePatch{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true};
  FxParams& p = patch.fx;
  p.chorusOn = p.flangerOn = p.phaserOn = p.distOn = p.ampOn = p.lofiOn = p.rotaryOn = 1;
  p.tremoloOn = p.vibratoOn = p.wahOn = p.eqOn = p.delayOn = p.bbdOn = p.reverbOn = 1;
  p.reverbType = 5;
  p.delayTime = 2.9f;
  p.delayFeedback = 100.0f;
  p.delayMix = 50.0f;
  return patch;
}

long thread_minor_faults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

// Resident pages of a buffer (its storage is page-aligned when mapped).
std::size_t resident_pages(const SampleBuffer& b) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = b.size() * sizeof(float);
  std::vector<unsigned char> v((bytes + page - 1) / page);
  if (mincore(const_cast<float*>(b.data()), bytes, v.data()) != 0) return SIZE_MAX;
  std::size_t n = 0;
  for (unsigned char c : v) n += c & 1u;
  return n;
}

TEST(RackLines, BufferIsResidentWhenBuiltAndDeferredOnlyInsideTheScope) {
  SampleBuffer built(1 << 18);
  EXPECT_TRUE(built.ready());
  EXPECT_EQ(resident_pages(built), (built.size() * sizeof(float) + 4095) / 4096);
  EXPECT_EQ(built[built.size() / 2], 0.0f);

  SampleBuffer deferred = [] {
    const SampleBuffer::Deferred scope;
    return SampleBuffer(1 << 18);
  }();
  EXPECT_FALSE(deferred.ready());
  EXPECT_EQ(deferred.size(), std::size_t{1} << 18);
  SampleBuffer copy(deferred);  // a copy of a deferred buffer has no storage either
  EXPECT_FALSE(copy.ready());

  SampleBuffer wrong(100);
  EXPECT_FALSE(deferred.take(wrong)) << "sizes differ";
  EXPECT_TRUE(deferred.take(built));
  EXPECT_TRUE(deferred.ready());
  EXPECT_FALSE(built.ready());
  EXPECT_FALSE(deferred.take(copy)) << "a ready buffer takes nothing";
  copy.provision();
  EXPECT_TRUE(copy.ready());
  EXPECT_EQ(copy[0], 0.0f);
}

// Which units a patch switches on decides which lines a rack holds.
TEST(RackLines, ARackHoldsLinesOnlyForTheUnitsItsPatchSwitchesOn) {
  const FxParams off{};
  FxParams echo_only{};
  echo_only.delayOn = 1;
  const FxParams all = every_effect_on(test::initial_engine_patch(kRate)).fx;

  FxRack rack(kRate, off);
  EXPECT_TRUE(rack.has_lines_for(off));
  EXPECT_FALSE(rack.has_lines_for(echo_only));
  EXPECT_FALSE(rack.has_lines_for(all));

  std::vector<SampleBuffer> stock = fx_line_stock(echo_only, kRate);
  ASSERT_EQ(stock.size(), 2u);  // the echo's two lines
  {
    const test::AllocationScope scope;
    const bool took = rack.take_lines(echo_only, stock);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_TRUE(took);
  }
  for (const SampleBuffer& b : stock) EXPECT_FALSE(b.ready()) << "taken";
  EXPECT_FALSE(rack.take_lines(all, stock)) << "an empty stock leaves the other units without";
  rack.provision_lines(all);
  EXPECT_TRUE(rack.has_lines_for(all));
  EXPECT_TRUE(fx_line_stock(off, kRate).empty());
}

// A running engine given a patch that switches every effect on, with the lines its command
// brings, and a second later one that changes the reverb's type, takes no page fault and
// allocates nothing in the next four seconds of blocks.
TEST(RackLines, SwitchingEveryEffectOnTakesNoPageFaultOnTheRenderingThread) {
  {
    // Every unit's code runs once before, so that the program's own pages are mapped in and
    // the count sees the engine's memory only.
    Engine warm(every_effect_on(test::initial_engine_patch(kRate)));
    std::vector<float> l(kBlock), r(kBlock);
    warm.note_on(60, 0.8f);
    for (int b = 0; b < 8; ++b) warm.render(l, r);
  }
  Engine engine(test::initial_engine_patch(kRate));
  EnginePatch box = every_effect_on(test::initial_engine_patch(kRate));
  box.fx_lines = fx_line_stock(box.fx, kRate);  // what the command's builder does
  EnginePatch retyped = every_effect_on(test::initial_engine_patch(kRate));
  retyped.fx.reverbType = 6;  // the vintage tank: none of the shimmer's typed lines fit it
  retyped.fx_lines = fx_line_stock(retyped.fx, kRate);

  long faults = -1;
  std::size_t allocations = 1;
  bool lines_ready = false;
  std::thread render([&] {
    std::vector<float> l(kBlock), r(kBlock);
    const auto block = [&] {
      std::fill(l.begin(), l.end(), 0.0f);
      std::fill(r.begin(), r.end(), 0.0f);
      engine.render(l, r);
    };
    for (int k = 0; k < 4; ++k) engine.note_on(48 + 7 * k, 0.8f);
    for (int b = 0; b < 200; ++b) block();  // the thread's own stack and the voices settle
    const long before = thread_minor_faults();
    {
      const test::AllocationScope scope;
      engine.apply_patch(box);
      const int second = static_cast<int>(kRate) / static_cast<int>(kBlock);
      for (int b = 0; b < 4 * second; ++b) {
        if (b == second) engine.apply_patch(retyped);
        block();
      }
      allocations = scope.count();
    }
    faults = thread_minor_faults() - before;
    lines_ready = engine.rack().has_lines_for(engine.patch().fx);
  });
  render.join();
  EXPECT_TRUE(lines_ready);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer maps its shadow of every buffer lazily, so its own pages fault in as the
  // render first touches the lines; the count holds for the plain build only.
  (void)faults;
#else
  EXPECT_EQ(faults, 0);
#endif
  EXPECT_EQ(allocations, 0u);
  // What the rack took is gone from the stock that came back with the previous patch; the
  // type change sent the shimmer's typed storage back with its box.
  for (const SampleBuffer& b : box.fx_lines) EXPECT_FALSE(b.ready());
  std::size_t returned = 0;
  for (const SampleBuffer& b : retyped.fx_lines) returned += b.ready() ? b.size() : 0;
  EXPECT_GT(returned, 0u);
}

// An engine given such a patch without its lines (a caller off the audio thread) builds them
// itself and sounds the same as one given them.
TEST(RackLines, APatchWithoutLinesSoundsTheSameAsOneWithThem) {
  EnginePatch start = test::initial_engine_patch(kRate);
  start.randomise = false;  // both racks' modulators start at phase 0
  Engine with(start);
  Engine without(start);
  EnginePatch a = every_effect_on(start);
  EnginePatch b = a;
  a.fx_lines = fx_line_stock(a.fx, kRate);
  with.note_on(60, 0.9f);
  without.note_on(60, 0.9f);
  with.apply_patch(a);
  without.apply_patch(b);
  std::vector<float> l1(kBlock), r1(kBlock), l2(kBlock), r2(kBlock);
  for (int k = 0; k < 40; ++k) {
    std::fill(l1.begin(), l1.end(), 0.0f);
    std::fill(r1.begin(), r1.end(), 0.0f);
    std::fill(l2.begin(), l2.end(), 0.0f);
    std::fill(r2.begin(), r2.end(), 0.0f);
    with.render(l1, r1);
    without.render(l2, r2);
    ASSERT_EQ(l1, l2) << "block " << k;
    ASSERT_EQ(r1, r2) << "block " << k;
  }
  EXPECT_TRUE(without.rack().has_lines_for(without.patch().fx));
}

}  // namespace
}  // namespace moravox
