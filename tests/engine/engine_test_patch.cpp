/*
 * Builds the patches and the small SoundFont preset that the engine tests start from. The initial
 * patch is the base: the sine and heavy patches copy it and override fields, and the plain
 * SoundFont patch builds on the sine patch in turn. A change to the base therefore reaches all of
 * them unless they set the field again. Each patch carries mip tables fetched for its sample rate,
 * so an engine can take it without fetching any.
 */
#include "engine_test_patch.hpp"

#include <cmath>
#include <iterator>

#include "wavetables/mip.hpp"

namespace moravox::test {

namespace {

// Takes the source first, as routes are read, and reorders the arguments for the aggregate, which
// starts with the destination.
ModRoute route(ModSource source, std::uint64_t source_index, ModDest dest, std::uint64_t dest_index, float amount) {
  return ModRoute{dest, dest_index, source, 0, source_index, amount};
}

}  // namespace

EnginePatch initial_engine_patch(float sample_rate) {
  EnginePatch p{};
  p.sampleRate = sample_rate;
  p.voices = 8;
  p.randomise = true;
  p.level = 1.0f;
  p.modIndex = 1.0f;
  p.algorithm = 1;

  p.oscs[0].wave = OscWave::Saw;
  p.oscs[0].level = 1.0f;
  p.oscs[1].wave = OscWave::Sine;
  p.oscs[1].pitchValue = 12.0f;
  p.oscs[1].level = 0.5f;
  for (std::size_t i = 2; i < kOscCount; ++i) {
    p.oscs[i].on = false;
    p.oscs[i].level = 0.0f;
  }
  for (NoisePatch& n : p.noise) n.env = make_envelope(0.0f, 0.005f, 0.0f, 0.1f, 0.7f, 0.2f);
  for (Envelope& e : p.envs) e = make_envelope(0.0f, 0.01f, 0.0f, 0.1f, 0.8f, 0.2f);
  p.envs[1] = make_envelope(0.0f, 0.005f, 0.0f, 0.15f, 0.0f, 0.2f);
  p.lfos[0].dest = static_cast<std::uint8_t>(LfoDest::Cutoff);
  p.lfos[0].amount = 800.0f;

  // The built-in envelope route has to stay first: the heavy patch cuts the list to one entry and
  // relies on that entry being this one.
  p.mods = {
      kBuiltinEnvRoute,
      route(ModSource::Env, 1, ModDest::Cutoff, 0, 40.0f),
      route(ModSource::ModWheel, 0, ModDest::LfoRate, 0, 8.0f),
      route(ModSource::PitchBend, 0, ModDest::Pitch, 0, 1.0f),
      route(ModSource::PolyAt, 0, ModDest::Cutoff, 0, 32.0f),
      route(ModSource::MpeX, 0, ModDest::Cutoff, 0, 32.0f),
      route(ModSource::MpeY, 0, ModDest::Cutoff, 0, 32.0f),
  };
  p.mipTables = get_shared_mip_tables(sample_rate);
  return p;
}

EnginePatch sine_engine_patch(float sample_rate) {
  EnginePatch p = initial_engine_patch(sample_rate);
  p.oscs[0].wave = OscWave::Sine;
  p.oscs[1].on = false;
  p.oscs[1].level = 0.0f;
  // Full sustain with no time before it gives a constant level, so tests can measure pitch and
  // sample positions without an envelope shape on top.
  p.envs[0] = make_envelope(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.05f);
  // The base patch sends this LFO to the cutoff with amount 800; both fields are cleared so that
  // nothing moves the sine.
  p.lfos[0].dest = 0;
  p.lfos[0].amount = 0.0f;
  p.mods = {kBuiltinEnvRoute};
  p.dfilter.bypass = true;
  p.afilter.bypass = true;
  p.vca.velocityEnv = 0.0f;
  return p;
}

EnginePatch heavy_engine_patch(float sample_rate) {
  EnginePatch p = initial_engine_patch(sample_rate);
  p.voices = 32;
  const OscWave waves[] = {OscWave::Saw, OscWave::Pulse, OscWave::Triangle, OscWave::Saw,
                           OscWave::Pulse, OscWave::Triangle, OscWave::Saw, OscWave::Sine};
  for (std::size_t i = 0; i < kOscCount; ++i) {
    OscPatch& o = p.oscs[i];
    o.on = true;
    o.level = 0.3f;
    o.wave = waves[i];
    o.pitchValue = static_cast<float>(i % 3) * 7.0f;
    o.envLevel = 32.0f;
  }
  p.oscs[7].operators[1].ratio = 2.0f;
  p.oscs[7].dx7Algorithm = 4;
  p.afilter.cutoff = 100.0f;
  p.afilter.reso = 40.0f;
  p.dfilter.cutoff = 90.0f;
  p.dfilter.reso = 50.0f;
  p.noise[0].on = true;
  p.noise[0].level = 0.1f;
  // 31 routes after the built-in one, from every kind of source to many destinations.
  const ModSource sources[] = {ModSource::Env, ModSource::Lfo, ModSource::LfoUnipolar, ModSource::OscEnv,
                               ModSource::Velocity, ModSource::Keytrack, ModSource::ModWheel,
                               ModSource::VoiceMod};
  const ModDest dests[] = {ModDest::Cutoff, ModDest::DReso, ModDest::ACutoff, ModDest::OscWidth,
                           ModDest::OscRatio, ModDest::Pan, ModDest::OscDetune, ModDest::LfoRate,
                           ModDest::AllOscLevel, ModDest::Pitch, ModDest::Scan};
  p.mods.resize(1);
  // The list grows until it reaches the route limit. With 8 sources and 11 destinations, which
  // share no factor, a source and destination pair would first repeat after 88 steps. At i = 9 the
  // route runs from Lfo 4 to Pitch with destination index 1.
  for (std::size_t i = 0; p.mods.size() < kMaxPatchRoutes; ++i) {
    ModRoute r{};
    r.source = sources[i % std::size(sources)];
    r.source_index = i % 5;
    r.dest = dests[i % std::size(dests)];
    r.dest_index = i % 8;
    r.amount = 0.05f;
    p.mods.push_back(r);
  }
  for (LfoPatch& l : p.lfos) l.rate = 3.0f;
  return p;
}

SoundFontPresetHandle sine_soundfont_preset() {
  auto preset = std::make_shared<SoundFontPreset>();
  constexpr int kLength = 100;  // 441 Hz at 44.1 kHz
  std::vector<std::int16_t> samples;
  for (int i = 0; i < kLength; ++i) {
    // The peak of 16000 is about half the 16-bit range, so the cast after rounding cannot
    // overflow.
    samples.push_back(static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * 3.14159265358979 * i / kLength))));
  }
  preset->shared_samples = {make_sample_data(std::move(samples))};
  SoundFontZone z{};
  z.sample_start = 0;
  z.sample_end = kLength;
  z.loop_start = 0;
  // The loop covers exactly one cycle, so the wave continues from sample 99 to sample 0 without a
  // step.
  z.loop_end = kLength;
  z.generators[sf2gen::kSampleModes] = 1;
  // The 441 Hz cycle is declared as key 69, so the note sounds about 4 cents above 440 Hz; pitch
  // checks on this preset need that margin.
  z.root_key = 69;
  preset->zones.push_back(z);
  return preset;
}

EnginePatch plain_soundfont_patch(SoundFontPresetHandle preset, float sample_rate) {
  EnginePatch p = sine_engine_patch(sample_rate);
  p.oscs[0].kind = OscSource::SampleZone;
  p.oscs[0].preset = std::move(preset);
  p.vca.velocityEnv = 0.0f;
  // The start tests need this envelope to count as plain and expect an attack of 0.01 to be
  // refused, so a slower attack here would keep the patch off the sub-engine.
  p.envs[0] = make_envelope(0.0f, 0.001f, 0.0f, 0.1f, 1.0f, 0.2f);
  return p;
}

}  // namespace moravox::test
