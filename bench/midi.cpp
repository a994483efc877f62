// The MIDI callback's cost: how many messages a second `on_midi_message` takes when they
// only become engine commands (notes, bend, sustain), and how long one controller message
// takes when it changes the patch, with the instrument build and the push to the engine
// channel, through a mapping of the active map and through a default assignment. A knob
// swept at 100 messages a second keeps up while the latter stay well under 5 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/engine_link.hpp"
#include "midi/midi_context.hpp"
#include "midi/midi_message.hpp"

namespace moravox {
namespace {

struct Rig {
  std::shared_ptr<MidiContext> ctx = make_midi_context(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::optional<CommandReceiver> rx;
  Rig() {
    auto [tx, receiver] = make_command_channel();
    ctx->engine->set(std::move(tx));
    rx.emplace(std::move(receiver));
  }
  void drain() {
    while (EngineCommand* c = rx->front()) {
      EngineCommand dropped = std::move(*c);
      rx->pop();
    }
  }
};

void BM_PlayedMessages(benchmark::State& state) {
  Rig rig;
  const std::uint8_t msgs[][3] = {{0x90, 60, 100}, {0xE0, 0, 0x40}, {0xB0, 64, 127}, {0x80, 60, 0}};
  std::size_t n = 0;
  for (auto _ : state) {
    on_midi_message(*rig.ctx, msgs[n & 3]);
    if ((++n & 1023) == 0) rig.drain();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_PlayedMessages);

void run_cc(benchmark::State& state, std::uint8_t controller) {
  Rig rig;
  if (auto learn = rig.ctx->learn->lock())
    set_active_map(**learn, make_map_doc("Bench", "B", "", {}, {make_mapping("dFilterCutoff", 21)}), "/bench", false);
  std::uint8_t value = 0;
  for (auto _ : state) {
    value = static_cast<std::uint8_t>((value + 1) & 0x7F);
    const std::uint8_t msg[3] = {0xB0, controller, value};
    on_midi_message(*rig.ctx, msg);
    state.PauseTiming();
    rig.drain();
    state.ResumeTiming();
  }
}

void BM_MappedControllerWithBuild(benchmark::State& state) { run_cc(state, 21); }
BENCHMARK(BM_MappedControllerWithBuild)->Unit(benchmark::kMillisecond);

void BM_DefaultControllerWithBuild(benchmark::State& state) { run_cc(state, 74); }
BENCHMARK(BM_DefaultControllerWithBuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
