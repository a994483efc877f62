// The callgrind driver of the voice cost: builds one case of bench/voice_cost_cases.hpp,
// holds its notes, renders 50 blocks past the attacks and then `blocks` blocks through
// measured_blocks, the function tools/voice_cost.sh has callgrind count. Prints the case's
// sounding voices and the measured samples, which the script divides the count by.
//
//   voice_cost CASE [BLOCKS]     (BLOCKS 200 by default)
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine.hpp"
#include "stack.hpp"

#include "../tests/engine/engine_test_patch.hpp"
#include "../tests/engine/engine_test_patch.cpp"
#include "../bench/voice_cost_cases.hpp"

namespace moravox {

// Kept out of line so that callgrind can collect exactly the measured blocks.
__attribute__((noinline)) void measured_blocks(EngineStack& stack, std::vector<float>& l, std::vector<float>& r,
                                               int blocks) {
  for (int i = 0; i < blocks; ++i) stack.render(l, r);
}

}  // namespace moravox

int main(int argc, char** argv) {
  using namespace moravox;
  if (argc < 2) {
    std::fputs("usage: voice_cost CASE [BLOCKS]\ncases:", stderr);
    for (const voice_cost::Case& c : voice_cost::kCases) {
      std::fputs(" ", stderr);
      std::fwrite(c.name.data(), 1, c.name.size(), stderr);
    }
    std::fputs("\n", stderr);
    return 2;
  }
  const voice_cost::Case* c = voice_cost::find_case(argv[1]);
  if (!c) {
    std::fputs("voice_cost: no such case\n", stderr);
    return 2;
  }
  int blocks = 200;
  if (argc > 2) {
    const std::string_view a = argv[2];
    const auto res = std::from_chars(a.data(), a.data() + a.size(), blocks);
    if (res.ec != std::errc{} || res.ptr != a.data() + a.size() || blocks < 1 || blocks > 100000) {
      std::fputs("voice_cost: BLOCKS must be 1..100000\n", stderr);
      return 2;
    }
  }
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(c->make(voice_cost::kRate)));
  EngineStack stack(std::move(engines));
  stack.set_mix_gain(1.24f);
  Engine& engine = *stack.engines().front();
  voice_cost::hold_notes(engine, c->notes);
  std::vector<float> l(voice_cost::kBlock), r(voice_cost::kBlock);
  for (int i = 0; i < 50; ++i) stack.render(l, r);
  const std::size_t voices = engine.active_voice_count();
  measured_blocks(stack, l, r, blocks);
  const std::string out = "voices " + std::to_string(voices) + "\nsamples " +
                          std::to_string(static_cast<long long>(blocks) * static_cast<long long>(voice_cost::kBlock)) +
                          "\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
