// The classical player's output stage per 128-frame sub-block at 48 kHz with the 5.1 s and
// the 9 s room impulse of the highest hall setting (budget 2.67 ms; target below a tenth of it), and the two slot
// banks' work per sub-block with 10 part engines and 40 sound-set engines playing.
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/engine/engine_test_patch.cpp"
#include "../tests/engine/engine_test_patch.hpp"
#include "classical/hall.hpp"
#include "classical/scheduling.hpp"
#include "dsp/seeded.hpp"

namespace {

using namespace moravox;
using namespace moravox::classical;

void BM_HallPerSubBlock(benchmark::State& state) {
  ClassicalHall hall(48000);
  const float setting = static_cast<float>(state.range(0));
  hall.update_reverb_length(setting);
  hall.reverb().build_to_completion();
  Mulberry32 rng(1);
  for (auto _ : state) {
    hall.clear_buses();
    OrchBuses b = hall.buses();
    for (int i = 0; i < 128; ++i) {
      const auto x = static_cast<float>(rng.next_f64() - 0.5) * 0.3f;
      b.front_left[i] = b.front_right[i] = x;
      b.back_left[i] = b.back_right[i] = x;
      b.send_left[i] = b.send_right[i] = x;
    }
    hall.render_hall(0.7f, setting, true);
    benchmark::DoNotOptimize(hall.left()[0]);
  }
  state.SetLabel(std::to_string(hall.reverb_length_ms()) + " ms room");
}
BENCHMARK(BM_HallPerSubBlock)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_SlotBanksPerSubBlock(benchmark::State& state) {
  PatchSlots parts(kClassicalSlots);
  PatchSlots bank(kSoundSetSlots);
  for (std::size_t p = 0; p < 10; ++p)
    swap_slot_patch(parts, p, std::make_unique<Engine>(test::sine_engine_patch(48000)));
  for (std::size_t s = 0; s < 40; ++s)
    swap_slot_patch(bank, s * 2, std::make_unique<Engine>(test::sine_engine_patch(48000)));
  std::array<float, kPartCount> gains{}, pans{}, peak{};
  gains.fill(1.0f);
  std::array<float, 128> fl{}, fr{}, bl{}, br{}, sl{}, sr{};
  const OrchBuses buses{fl.data(), fr.data(), bl.data(), br.data(), sl.data(), sr.data()};
  std::uint64_t now = 0;
  bool heard = false;
  for (auto _ : state) {
    if (now % (128 * 64) == 0) {  // fresh notes every 64 sub-blocks, four per engine
      for (std::size_t p = 0; p < 10; ++p)
        for (int k = 0; k < 4; ++k) part_note_on(parts, p, 48 + 7 * k, now, 48000, 0.7f);
      for (std::size_t s = 0; s < 40; ++s)
        for (int k = 0; k < 4; ++k) bank_note_on(bank, s * 2, 50 + 5 * k, now, 48000, 0.6f, 0.6f);
    }
    run_slots(parts, now);
    run_slots(bank, now);
    mix_part_slots(parts, {gains, pans, false}, buses, peak, heard);
    mix_sound_set(bank, {gains, pans, false}, buses, peak, heard);
    now += 128;
    benchmark::DoNotOptimize(fl[0]);
  }
  state.SetLabel("10 part + 40 bank engines, 4 notes each");
}
BENCHMARK(BM_SlotBanksPerSubBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
