// The heavy patch of the dispatcher and audio-thread benchmarks: every oscillator sounding,
// two wavetables, 32 routes, all LFOs on the cutoff, the sequencer and the particles.
#pragma once

#include <string>

#include "patch/synth_params.hpp"

namespace moravox {

inline SynthParams heavy_patch() {
  SynthParams p = init_patch();
  const char* sources[] = {"wt:3", "wt:40", "saw", "saw", "square", "triangle", "saw", "sine"};
  for (std::size_t i = 0; i < p.oscs.size() && i < 8; ++i) {
    p.oscs[i].on = true;
    p.oscs[i].level = 0.6f;
    p.oscs[i].source = sources[i];
  }
  p.mods.clear();
  const char* dests[] = {"cutoff", "pitch", "pan", "level", "reso", "wave", "osc2Ratio", "lfo2Rate"};
  for (int i = 0; i < 32; ++i) {
    p.mods.push_back({i % 2 ? "lfo" + std::to_string(i % 5 + 1) : "env" + std::to_string(i % 5 + 1),
                      dests[i % 8], 0.1f * static_cast<float>(i % 7)});
  }
  for (LfoDto& lfo : p.lfos) {
    lfo.dest = "cutoff";
    lfo.amount = 20.0f;
  }
  p.seq.enabled = true;
  for (SeqTrackDto& track : p.seq.tracks) track.on = true;
  p.particle.on = true;
  return p;
}

}  // namespace moravox
