// What the session-step tests and the step benchmark share: a step context at 48 kHz with
// every layer at full gain and every send on, and what the player does between steps.
#pragma once

#include "genmusic/session.hpp"

namespace moravox::genmusic::test {

inline constexpr double kStepRate = 48000.0;

inline StepContext step_context(double mood) {
  StepContext c;
  c.sample_rate = kStepRate;
  c.now = 0.0;
  c.mood = mood;
  c.layer_gain.fill(1.0);
  c.send_on.fill(true);
  return c;
}

// A voice past its end is free again (the renderer frees it as it ends; without that the
// pools would stay full).
inline void free_ended(GenSession& s, double now) {
  for (auto& v : s.pad_pool) v.active = v.active && v.end_time > now;
  for (auto& v : s.formant_pool) v.active = v.active && v.end > now;
  for (auto& v : s.bell_pool) v.active = v.active && v.end > now;
  for (auto& v : s.pluck_pool) v.active = v.active && v.end > now;
  for (auto& v : s.glass_pool) v.active = v.active && v.end > now;
  for (auto& v : s.metal_pool) v.active = v.active && v.end > now;
  for (auto& v : s.bass_pool) v.active = v.active && v.stop > now;
  for (auto& v : s.gust_pool) v.active = v.active && v.end > now;
  for (auto& v : s.glide_pool) v.active = v.active && v.end > now;
}

}  // namespace moravox::genmusic::test
