// The factory bank expands every one of its 2,580 recipes into a patch; these measure one
// expansion of a three-slot recipe and of an eight-slot one with FM, noise, a sequencer
// pattern, the amplifier rig and both effects.
#include <benchmark/benchmark.h>

#include "factory/authored.hpp"

namespace {

using namespace moravox;

// Builds two fixed recipes and times how long expand_authored_patch takes on each. The larger
// recipe starts as a copy of the smaller one and overrides parts of it, so a change to the
// three-slot values also changes the eight-slot measurement. Each benchmark builds its recipe
// once, ahead of the timed loop, and expands that same constant object in every iteration.
Recipe three_slot_recipe() {
  Recipe r;
  r.oscs = {plain_slot("saw", 0, 0, 0.7f), plain_slot("saw", 0, 9, 0.65f), plain_slot("triangle", 1, -4, 0.35f)};
  r.dfilter_kind = "lpFat24";
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.fx_kind = RecipeFxKind::Chorus;
  r.fx_a = 0.28f;
  r.fx_b = 52.0f;
  r.fx_c = 38.0f;
  r.reverb_type = "hall";
  r.reverb_time = 6.5f;
  r.reverb_mix = 34.0f;
  r.delay_time = 0.42f;
  r.delay_mix = 20.0f;
  r.delay_feedback = 32.0f;
  r.delay_taps = 1.0f;
  r.arp_mode = "up";
  r.amp_attack = 1.2f;
  r.amp_decay = 2.5f;
  r.amp_sustain = 0.85f;
  r.amp_release = 3.0f;
  r.arp_division = 9;
  r.cutoff = 76.0f;
  r.reso = 16.0f;
  r.filter_env_amount = 18.0f;
  r.afilter_cutoff = 100.0f;
  r.base_level = 64.0f;
  r.velocity_amount = 40.0f;
  r.voices = 8;
  r.arp_octaves = 1;
  return r;
}

Recipe eight_slot_recipe() {
  Recipe r = three_slot_recipe();
  // Assigning the list replaces the three inherited slots, so the count is eight and not eleven.
  // The other fields keep their three-slot values unless they are set below.
  r.oscs = {plain_slot("saw", 0, 0, 0.7f),
            plain_slot("sine", 1, 0, 0.5f),
            plain_slot("wt:451", 0, 4, 0.4f),
            super_slot("saw", 0, 0, 0.6f, 40.0f, 0.6f),
            plain_slot("square", -1, 0, 0.3f),
            plain_slot("triangle", 2, -3, 0.2f),
            pluck_slot("glass", 0, 0, 0.5f, 0.4f, 0.6f, 0.7f, 0.2f),
            fm6_slot(4, 0, 0, 0.6f, 0.1f, 0.72f, {1, 2.76f, 1, 5.4f, 1, 3.5f}, {0.9f, 0.42f, 0.55f, 0.24f, 0.3f, 0.18f})};
  r.fm_setup = RecipeFm{1, 2.2f};
  r.noise1 = RecipeNoise{"pink", 0.2f, 0.4f};
  r.noise2 = RecipeNoise{"white", 0.1f, 0.6f};
  r.noise_decay = {0.0f, 0.2f};
  // This sets the second effect only. The first stays the chorus from the three-slot recipe, with
  // its fx_a, fx_b and fx_c values, so the expansion handles both.
  r.fx2_kind = RecipeFx2Kind::Equaliser;
  r.fx2_params = {3.0f, -2.0f, 900.0f, 2.0f, 0.0f};
  r.lfo4 = RecipeLfo{"lfo2Rate", 0.03f, 0.1f};
  r.lfo5 = RecipeLfo{"dReso", 0.05f, 7.7f};
  r.filter_lfo_amount = 12.0f;
  r.seq_pattern = "glitch";
  r.amp_rig = RecipeAmpRig{"tubescreamer", "plexi", "greenback", 60, 0, 4, 2, 10, 40, 96, 30, 40, 0, 40, 0};
  r.particle_layer = RecipeParticle{0.45f, 0.547f, 0.6f, 1.0f, 0.55f};
  return r;
}

void BM_ExpandThreeSlots(benchmark::State& state) {
  const Recipe r = three_slot_recipe();
  // The expanded patch is otherwise unused, and DoNotOptimize keeps the compiler from dropping the
  // work that makes it.
  for (auto _ : state) benchmark::DoNotOptimize(expand_authored_patch(r));
}
BENCHMARK(BM_ExpandThreeSlots)->Unit(benchmark::kMicrosecond);

void BM_ExpandEightSlots(benchmark::State& state) {
  const Recipe r = eight_slot_recipe();
  for (auto _ : state) benchmark::DoNotOptimize(expand_authored_patch(r));
}
BENCHMARK(BM_ExpandEightSlots)->Unit(benchmark::kMicrosecond);

}  // namespace
