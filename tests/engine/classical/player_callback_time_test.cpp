// The classical player's audio callback stays short through start, seek and a change of
// piece: the composing those need happens on the composer thread and the callback only
// swaps the finished score in. Each callback is timed on the rendering thread's own CPU
// clock, so a loaded machine does not lengthen it; the strict bound holds for the optimised
// build, the sanitizer build gets a loose one.
#include <gtest/gtest.h>

#include <cstdio>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "player_rig.hpp"

namespace moravox::classical {
namespace {

using test::PlayerRig;

#if defined(__SANITIZE_ADDRESS__)
constexpr double kBoundMs = 25.0;
#else
constexpr double kBoundMs = 1.0;
#endif

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct CallbackClock {
  explicit CallbackClock(PlayerRig& r) : rig(r) {}
  PlayerRig& rig;
  double longest_ms = 0.0;
  std::string longest_at;
  std::uint64_t callbacks = 0;
  std::uint64_t late_sections = 0;  // callbacks that composed a late section themselves

  void block(const std::string& step) {
    std::fill(rig.scratch_l.begin(), rig.scratch_l.end(), 0.0f);
    std::fill(rig.scratch_r.begin(), rig.scratch_r.end(), 0.0f);
    const std::uint64_t composes = rig.player->sync_composes();
    const double t0 = thread_cpu_ms();
    rig.player->render(rig.scratch_l, rig.scratch_r);
    const double spent = thread_cpu_ms() - t0;
    ++callbacks;
    // A section the thread had not finished in time is composed here by design; that is
    // not one of the jumps this test is about.
    if (rig.player->sync_composes() != composes) {
      ++late_sections;
      return;
    }
    if (spent > longest_ms) {
      longest_ms = spent;
      longest_at = step;
    }
  }

  // Renders until `done` holds (at most a minute of wall time), then `extra` more blocks.
  bool until(const std::string& step, const std::function<bool()>& done, int extra = 64) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      block(step);
    }
    for (int i = 0; i < extra; ++i) block(step);
    return true;
  }
};

// Start, three seeks, a seed change and a stop, each played until the player has taken it.
void play_through(PlayerRig& rig, CallbackClock& clock) {
  ASSERT_TRUE(rig.player->has_composer_thread());
  ClassicalPlayer& p = *rig.player;

  p.apply_classical_settings(rig.on_settings(2024, 1));
  for (int i = 0; i < 32; ++i) clock.block("idle");
  p.set_playing(true);
  ASSERT_TRUE(clock.until("start", [&] { return p.running() && !p.awaiting_jump() && p.position() > 0.0; }));

  struct Seek {
    const char* step;
    std::int32_t bars;
  };
  for (const Seek& s : {Seek{"seek +12 bars", 12}, Seek{"seek -3 bars", -3}, Seek{"seek +64 bars", 64}}) {
    const double before = p.position();
    const std::uint32_t movement = p.plan().movement;
    p.add_seek(s.bars);
    clock.block(s.step);
    ASSERT_TRUE(clock.until(s.step, [&] {
      return !p.awaiting_jump() && (p.plan().movement != movement || p.position() != before);
    })) << s.step;
  }

  p.apply_classical_settings(rig.on_settings(777, 2));
  ASSERT_TRUE(clock.until("seed change", [&] { return !p.awaiting_jump() && p.plan().seed == 777u; }));
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.plan().style, 2);

  // Stopping returns to the movement's first bar and plays on.
  p.request_stop();
  ASSERT_TRUE(clock.until("stop", [&] { return !p.awaiting_jump() && p.position() < 2000.0; }));
  EXPECT_TRUE(p.running());
}

// The callback's own time (its thread's CPU time) still grows when other programs share the
// core's caches, so the run is tried up to three times and its quietest run counts.
TEST(ClassicalPlayerCallback, StartSeekAndSeedChangeStayUnderOneMillisecondAt256Frames) {
  double longest = 0.0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    PlayerRig rig(256, true);
    CallbackClock clock(rig);
    play_through(rig, clock);
    if (HasFatalFailure()) return;
    EXPECT_LT(clock.late_sections * 20, clock.callbacks);
    if (attempt == 0 || clock.longest_ms < longest) longest = clock.longest_ms;
    if (longest <= kBoundMs) break;
    std::printf("attempt %d: longest callback %.3f ms at %s\n", attempt + 1, clock.longest_ms, clock.longest_at.c_str());
  }
  RecordProperty("longest_callback_us", static_cast<int>(longest * 1000.0));
  EXPECT_LE(longest, kBoundMs);
}

}  // namespace
}  // namespace moravox::classical
