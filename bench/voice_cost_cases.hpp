// The engine patches the voice cost is measured on, shared by bench_engine and the callgrind
// driver (tools/voice_cost.cpp): each case is a patch, the notes it holds and how many
// voices sound. Include after engine_test_patch.hpp.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine.hpp"
#include "engine_patch.hpp"

namespace moravox::voice_cost {

inline ModRoute cost_route(ModSource source, std::uint64_t source_index, ModDest dest, std::uint64_t dest_index,
                           float amount) {
  return ModRoute{dest, dest_index, source, 0, source_index, amount};
}

// A plain subtractive voice: two saws a few cents apart, the digital low-pass with envelope 2
// on its cutoff, envelope 1 on the amplifier and LFO 1 as a vibrato on the pitch; the analog
// filter, the other oscillators and the noises off.
inline EnginePatch plain_subtractive_patch(float rate, int voices) {
  EnginePatch p = test::initial_engine_patch(rate);
  p.voices = voices;
  p.algorithm = 0;  // no FM
  p.modIndex = 0.0f;
  p.oscs[1].wave = OscWave::Saw;
  p.oscs[1].pitchValue = 0.07f;
  p.oscs[1].level = 1.0f;
  p.afilter.bypass = true;
  p.dfilter.bypass = false;
  p.dfilter.kind = 14;  // lpStn12
  p.dfilter.cutoff = 70.0f;
  p.dfilter.reso = 40.0f;
  p.dfilter.envAmt = 30.0f;
  p.envs[0] = make_envelope(0.0f, 0.01f, 0.0f, 0.3f, 0.8f, 0.3f);
  p.envs[1] = make_envelope(0.0f, 0.01f, 0.0f, 0.4f, 0.3f, 0.3f);
  p.lfos[0].dest = 0;
  p.lfos[0].amount = 0.0f;
  p.lfos[0].rate = 5.0f;
  p.mods = {kBuiltinEnvRoute, cost_route(ModSource::Lfo, 0, ModDest::Pitch, 0, 0.1f)};
  return p;
}

// A six-operator voice: oscillator 1 the six-operator source with all six operators sounding
// and feedback on, in `algorithm` (1..32); the filters, the other oscillators and the
// routes other than the built-in one off.
inline EnginePatch six_op_patch(float rate, int voices, int algorithm) {
  EnginePatch p = test::initial_engine_patch(rate);
  p.voices = voices;
  p.algorithm = 0;  // no FM between the oscillators
  p.modIndex = 0.0f;
  OscPatch& o = p.oscs[0];
  o.kind = OscSource::SixOp;
  o.level = 1.0f;
  o.dx7Algorithm = static_cast<std::uint8_t>(algorithm - 1);
  o.dx7Feedback = 0.5f;
  const float ratios[] = {1.0f, 2.0f, 1.0f, 3.0f, 1.0f, 0.5f};
  for (std::size_t k = 0; k < o.operators.size(); ++k) {
    o.operators[k].ratio = ratios[k];
    o.operators[k].level = 0.7f;
    o.operators[k].sustain = 0.8f;
  }
  p.oscs[1].on = false;
  p.oscs[1].level = 0.0f;
  p.dfilter.bypass = true;
  p.afilter.bypass = true;
  p.lfos[0].dest = 0;
  p.lfos[0].amount = 0.0f;
  p.mods = {kBuiltinEnvRoute};
  return p;
}

// A sample-zone voice: oscillator 1 plays a looped one-zone sine preset through the voice
// (the digital low-pass on, so the engine does not hand it to the SoundFont sub-engine),
// with LFO 1 as a vibrato on the pitch.
inline EnginePatch zone_voice_patch(float rate, int voices) {
  EnginePatch p = test::plain_soundfont_patch(test::sine_soundfont_preset(), rate);
  p.voices = voices;
  p.dfilter.bypass = false;
  p.dfilter.kind = 14;  // lpStn12
  p.dfilter.cutoff = 90.0f;
  p.dfilter.reso = 20.0f;
  p.lfos[0].dest = 0;
  p.lfos[0].amount = 0.0f;
  p.lfos[0].rate = 5.0f;
  p.mods = {kBuiltinEnvRoute, cost_route(ModSource::Lfo, 0, ModDest::Pitch, 0, 0.1f)};
  return p;
}

struct Case {
  std::string_view name;
  EnginePatch (*make)(float rate);
  int notes;  // held notes: 36, 38, 40, ... one voice each
};

inline constexpr float kRate = 48000.0f;
inline constexpr std::size_t kBlock = 128;

inline const Case kCases[] = {
    {"initial16", [](float r) { auto p = test::initial_engine_patch(r); p.voices = 16; return p; }, 16},
    {"plain16", [](float r) { return plain_subtractive_patch(r, 16); }, 16},
    {"sixop5x16", [](float r) { return six_op_patch(r, 16, 5); }, 16},
    {"sixop5x32", [](float r) { return six_op_patch(r, 32, 5); }, 32},
    {"sixop32x16", [](float r) { return six_op_patch(r, 16, 32); }, 16},
    {"sixop32x32", [](float r) { return six_op_patch(r, 32, 32); }, 32},
    {"heavy32", [](float r) { return test::heavy_engine_patch(r); }, 32},
    {"zone16", [](float r) { return zone_voice_patch(r, 16); }, 16},
};

inline const Case* find_case(std::string_view name) {
  for (const Case& c : kCases) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Holds the case's notes on the engine: 36, 38, 40, ...
inline void hold_notes(Engine& e, int notes) {
  for (int k = 0; k < notes; ++k) e.note_on(36 + 2 * k, 0.8f);
}

}  // namespace moravox::voice_cost
