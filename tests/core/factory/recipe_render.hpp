// The render check every factory recipe must pass: the recipe (or its patch) is played the
// way the program plays it, through the real instrument builder (its "wt:" tables fetched
// through a wavetable cache, as the live push does), one engine with its effects rack and the
// engine stack at 48 kHz, and the result is measured.
//
// One note, key 60 (48 for the bass categories) at velocity 0.8, is held for
// max(2 s, attack + 0.5 s) and then released for 1.5 s; the arpeggiator and the sequencer run
// at the patch's own tempo. The check asks for some 100 ms window above the floor (RMS of
// both sides, -50 dBFS unless said otherwise), no sample that is not finite on the way into
// the limiter, and the summed signal into the limiter (before the final gain, which the
// limiter applies) peaking at or under +6 dBFS. The
// output itself cannot show either fault: the limiter holds it at its ceiling and turns
// non-finite samples into silence; the stack's trace seam records both per block.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"
#include "params/build_instrument.hpp"
#include "patch/synth_params.hpp"

namespace moravox::test {

inline constexpr float kRenderRate = 48000.0f;
inline constexpr double kRenderFloorDb = -50.0;
inline constexpr double kRenderPeakCeilingDb = 6.0;

struct RenderResult {
  int key = 60;
  double held_seconds = 0.0;
  std::vector<float> left, right;  // the stack's output
  double loudest_window_db = -300.0;  // the loudest 100 ms window, RMS of both sides
  float peak_into_limiter = 0.0f;     // linear, before the final gain
  bool finite = true;                 // every sample into the limiter was finite
  float smallest_limiter_gain = 1.0f;
};

// Bass categories ("Bass" anywhere in the category) play key 48, the others key 60.
int render_key_for(std::string_view category);

RenderResult render_patch_note(const SynthParams& params, int key);
// The same with tables the caller holds (a check over more tables than the cache keeps).
RenderResult render_patch_note(const SynthParams& params, int key, const WavetableMap& tables);
RenderResult render_recipe_note(const Recipe& recipe, std::string_view category);

// Success, or a text naming every part of the check that failed.
::testing::AssertionResult passes_render_check(const RenderResult& r, double floor_db = kRenderFloorDb,
                                               double peak_ceiling_db = kRenderPeakCeilingDb);

// Measurements for listening notes: the RMS envelope in 100 ms windows (dBFS), the spectral
// centroid (Hz) of the loudest window, and the time from the loudest window until the level
// has fallen 40 dB below it (or the end of the render).
struct RenderMeasures {
  std::vector<double> envelope_db;
  double centroid_hz = 0.0;
  double decay_seconds = 0.0;
};
RenderMeasures measure_render(const RenderResult& r);

}  // namespace moravox::test
