// A patch built into the engine's instrument: oscillators, envelopes, LFOs, noise, routes,
// arpeggiator, sequencer and the effect rack, every value clamped to what the engine plays.
#include "params/build_instrument.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "moravox_engine.hpp"

namespace moravox {

namespace {

constexpr std::uint8_t kTuningRootMax = 11;
constexpr std::uint8_t kMaxPolyphony = 16;
// A patch that plays a SoundFont preset may use every voice the engine has: a sampled
// piano's held chords and their long releases need more than 16 notes at once.
constexpr std::uint8_t kMaxSoundFontPolyphony = static_cast<std::uint8_t>(kMaxVoices);
constexpr std::size_t kSoundFontSlots = 3;       // oscillators 1 to 3 may play a preset
constexpr std::size_t kFirstSuperSlot = 3;       // oscillators 4 to 6
constexpr std::size_t kPluckSlot = 6;            // oscillator 7
constexpr std::size_t kSixOpSlot = 7;            // oscillator 8
// Solo numbering runs on from the oscillators: 0 to 7 are the oscillator slots, so noise source i
// is 8 + i.
constexpr std::int32_t kFirstNoiseSoloIndex = 8;
constexpr float kMinEnvelopeTime = 0.0001f;
constexpr float kCurveLimit = 64.0f;
constexpr float kDefaultSixOpRatio = 1.0f;
constexpr float kDefaultSixOpLevel = 0.8f;
constexpr std::uint64_t kMaxStepDivision = kStepDivisionCount - 1;

float clampf(float v, float lo, float hi) { return clamp_finite(v, lo, hi); }

// "Not below": NaN counts as below.
float at_least(float v, float lo) { return v >= lo ? v : lo; }

// Clamping before narrowing keeps the byte from wrapping: with a limit of 128, 300 gives 128,
// where a bare conversion to a byte would give 44. The limits passed in must themselves lie within
// 0..255.
std::uint8_t truncated_byte(float v, float lo, float hi) {
  return static_cast<std::uint8_t>(saturating_cast<int>(clampf(v, lo, hi)));
}

// A word its parser does not know becomes code 0, so unknown text gives a usable setting instead
// of stopping the build.
template <typename Code>
std::uint8_t code_or_zero(const std::optional<Code>& code) {
  return code ? static_cast<std::uint8_t>(*code) : std::uint8_t{0};
}

// The times, sustain, release and curves of an envelope record.
void fill_envelope_shape(Envelope& e, const EnvDto& dto, float sample_rate) {
  // Attack, decay and release are held above zero, while delay and hold may be 0. These times have
  // no upper limit, and NaN takes the lower one.
  e.delay = at_least(dto.delay, 0.0f);
  e.attack = at_least(dto.attack, kMinEnvelopeTime);
  e.hold = at_least(dto.hold, 0.0f);
  e.decay = at_least(dto.decay, kMinEnvelopeTime);
  e.sustain = clampf(dto.sustain, 0.0f, 1.0f);
  e.release = at_least(dto.release, kMinEnvelopeTime);
  e.attack_curve = clampf(dto.attackCurve, -kCurveLimit, kCurveLimit);
  e.decay_curve = clampf(dto.decayCurve, -kCurveLimit, kCurveLimit);
  e.release_curve = clampf(dto.releaseCurve, -kCurveLimit, kCurveLimit);
  e.sample_rate = sample_rate;
}

// One of the five envelopes: every setting from the record.
Envelope build_envelope(const EnvDto& dto, float sample_rate) {
  Envelope e{};
  fill_envelope_shape(e, dto, sample_rate);
  e.level = clampf(dto.level / 128.0f, 0.0f, 1.0f);
  e.velocity_curve = clampf(dto.velCurve, -kCurveLimit, kCurveLimit);
  e.velocity_amount = clampf(dto.velEnv, -kCurveLimit, kCurveLimit);
  e.quantize = truncated_byte(dto.quantize, 0.0f, 128.0f);
  e.loop_count = env_loop_count(dto.envLoop);
  e.stage_loop = code_or_zero(parse_env_stage_loop(dto.stageLoop));
  e.legato = dto.legato;
  e.reset = dto.reset;
  e.freerun = dto.freerun;
  e.invert = dto.invert;
  return e;
}

// The own envelope of an oscillator or noise source: its shape only, at full level.
Envelope build_source_envelope(const EnvDto& dto, float sample_rate) {
  Envelope e{};
  fill_envelope_shape(e, dto, sample_rate);
  e.level = 1.0f;
  return e;
}

// What an envelope the patch does not list plays.
Envelope default_envelope(std::size_t index) {
  if (index == 0) return make_envelope(0.0f, 0.01f, 0.0f, 0.1f, 0.8f, 0.2f);
  if (index == 1) return make_envelope(0.0f, 0.005f, 0.0f, 0.15f, 0.0f, 0.2f);
  return make_envelope(0.0f, 0.01f, 0.0f, 0.1f, 0.5f, 0.2f);
}

LfoPatch build_lfo(const LfoDto& dto) {
  LfoPatch l{};
  // Copies as many values as both sides have room for; extra ones are dropped and unfilled places
  // keep their defaults. Values run from -128 to 128, so 32 becomes 0.25.
  const std::size_t steps = std::min(dto.stepValues.size(), l.stepValues.size());
  for (std::size_t i = 0; i < steps; ++i) l.stepValues[i] = clampf(dto.stepValues[i] / 128.0f, -1.0f, 1.0f);
  l.rate = clampf(dto.rate, 0.001f, 200.0f);
  l.amount = dto.amount;
  l.delay = clampf(dto.delay, 0.0f, 60.0f);
  l.fadeIn = clampf(dto.fadeIn, 0.0f, 600.0f);
  l.phase = phase_fraction(dto.phase);
  l.level = clampf(dto.level, 0.0f, 1.0f);
  l.smooth = clampf(dto.smooth, 0.0f, 1.0f);
  l.quantize = truncated_byte(dto.quantize, 0.0f, 32.0f);
  // Rounded, not cut, before the clamp, so 2.6 selects division 3; the result stays a float.
  l.div = clampf(round_half_away(dto.div), 0.0f, static_cast<float>(kSyncDivisionCount - 1));
  l.steps = truncated_byte(dto.steps, 2.0f, 64.0f);
  l.wave = lfo_wave_code(dto.wave);
  l.dest = code_or_zero(parse_mod_dest(dto.dest));
  l.trigSync = code_or_zero(parse_lfo_trig_sync(dto.trigSync));
  l.oneShot = dto.oneShot;
  l.sync = dto.sync;
  l.midiTempo = dto.midiTempo;
  l.semiLock = dto.semiLock;
  return l;
}

// A negative number means no solo. Otherwise one source passes: solo 2 keeps the third oscillator,
// solo 9 the second noise source. Callers combine this with the source's own switch, so solo
// cannot turn on a source that is off.
bool solo_allows(std::int32_t solo, std::int32_t source) { return solo < 0 || solo == source; }

NoisePatch build_noise(const NoiseDto& dto, std::size_t index, std::int32_t solo, float sample_rate) {
  NoisePatch n{};
  n.level = clampf(dto.level, 0.0f, 1.0f);
  n.pan = clampf(dto.pan, 0.0f, 1.0f);
  n.initialLevel = clampf(dto.initialLevel, 0.0f, 128.0f);
  n.envLevel = clampf(dto.envLevel, -128.0f, 128.0f);
  n.velocity = clampf(dto.velocity, -64.0f, 64.0f);
  n.polyat = clampf(dto.polyat, -64.0f, 64.0f);
  n.kind = code_or_zero(parse_noise_color(dto.kind));
  n.envSource = code_or_zero(parse_env_source(dto.envSource));
  n.on = dto.on && solo_allows(solo, kFirstNoiseSoloIndex + static_cast<std::int32_t>(index));
  n.invert = dto.invert;
  n.env = build_source_envelope(dto.env, sample_rate);
  return n;
}

// Tests run from the highest slot down because slots 6 and 7 also satisfy the last test; with that
// one first, both would become Super. Slots 0 to 2 fall through to Wave.
OscSource slot_kind(std::size_t slot) {
  if (slot == kSixOpSlot) return OscSource::SixOp;
  if (slot == kPluckSlot) return OscSource::Pluck;
  if (slot >= kFirstSuperSlot) return OscSource::Super;
  return OscSource::Wave;
}

// Fills the slot's template, which holds the default template of its position.
void build_osc(OscPatch& o, const OscDto& dto, std::size_t slot, std::int32_t solo, const WavetableMap& wavetables,
               float sample_rate, SoundFontLoader& soundfonts, std::vector<std::string>& soundfont_failures) {
  // The position sets the kind, and only a loaded preset replaces it below. This has to be settled
  // before the switch, which picks fields by kind.
  o.kind = slot_kind(slot);

  bool soundfont_failed = false;
  // An "sf:" source in a later slot is not looked at here; it falls through to osc_wave_code,
  // which gives sine for a word it does not know.
  if (slot < kSoundFontSlots) {
    if (const auto ref = soundfonts.parse_ref(dto.source)) {
      auto preset = soundfonts.load_preset(*ref);
      // Two tests are needed: the load may return an error, or succeed with an empty handle. Both
      // count as failures, the second reported as "no preset".
      if (preset && *preset) {
        o.kind = OscSource::SampleZone;
        o.preset = std::move(*preset);
      } else {
        soundfont_failed = true;
        soundfont_failures.push_back(soundfont_failure_line(
            dto.source, preset ? std::string_view("no preset") : std::string_view(preset.error())));
      }
    }
  }

  if (is_wavetable_source(dto.source)) {
    const auto id = parse_wavetable_ref(dto.source);
    // A malformed id, an unknown id and an entry with an empty handle all end in the saw wave
    // below, so an unresolved reference still gives a wave and is not reported.
    const auto found = id && !wavetables.empty() ? wavetables.find(*id) : wavetables.end();
    if (found != wavetables.end() && found->second) {
      o.wavetable = found->second;
      o.wave = OscWave::Sine;
    } else {
      o.wave = OscWave::Saw;
    }
  } else {
    o.wave = static_cast<OscWave>(osc_wave_code(dto.source));
  }
  o.framePosition = kDefaultWavePosition;

  // Writes only the fields of the slot's kind; those of the other kinds keep the template's
  // values.
  switch (o.kind) {
    case OscSource::Super:
      o.superDetune = clampf(dto.superDetune, 0.0f, 1.0f);
      o.superMix = clampf(dto.superMix, 0.0f, 1.0f);
      break;
    case OscSource::Pluck:
      o.ksExcite = pluck_excite_code(dto.ksExcite);
      o.ksSub = dto.ksSub;
      o.ksDamping = clampf(dto.ksDamping, 0.0f, 1.0f);
      o.ksBrightness = clampf(dto.ksBrightness, 0.0f, 1.0f);
      o.ksDispersion = clampf(dto.ksDispersion, 0.0f, 1.0f);
      o.ksDecay = clampf(dto.ksDecay, 0.0f, 1.0f);
      break;
    case OscSource::SixOp: {
      o.dx7Algorithm = truncated_byte(dto.dx7Algorithm, 0.0f, static_cast<float>(kSixOpAlgorithmCount - 1));
      o.dx7Feedback = clampf(dto.dx7Feedback, 0.0f, 1.0f);
      // Maps 0..1 onto 0.05..1.55, so 0.5 gives 0.8. Each operator uses the result for both decay
      // and release.
      const float decay = 0.05f + 1.5f * clampf(dto.dx7Decay, 0.0f, 1.0f);
      for (std::size_t i = 0; i < o.operators.size(); ++i) {
        SixOpOperatorPatch& op = o.operators[i];
        // Lists may be shorter than the operators: with four ratios, the fifth and later operators
        // get 1.0. Longer lists are cut. Levels work the same way with 0.8.
        op.ratio = clampf(i < dto.dx7Ratios.size() ? dto.dx7Ratios[i] : kDefaultSixOpRatio, 0.5f, 15.0f);
        op.detune = 0.0f;
        op.level = clampf(i < dto.dx7Levels.size() ? dto.dx7Levels[i] : kDefaultSixOpLevel, 0.0f, 1.0f);
        op.attack = 0.002f;
        op.decay = decay;
        op.sustain = 0.5f;
        op.release = decay;
      }
      break;
    }
    case OscSource::Wave:
    case OscSource::SampleZone:
      break;
  }

  o.pitchMode = code_or_zero(parse_pitch_mode(dto.pitchMode));
  // Adds octave, ratio and tune in hundredths without a clamp: octave 1, ratio 7 and tune 50 give
  // 12 + 7 + 0.5 = 19.5.
  o.pitchValue = static_cast<float>(dto.octave) * 12.0f + dto.ratio + dto.tune / 100.0f;
  o.phase = phase_fraction(dto.phase);
  o.feedback = clampf(dto.feedback, 0.0f, 100.0f) / 100.0f;
  // Stored as a factor, so 100 becomes 1.0; the two filters keep their keytrack in the record's
  // scale of -200 to 200.
  o.keytrack = clampf(dto.keytrack, -200.0f, 200.0f) / 100.0f;
  o.level = dto.level;
  o.pan = clampf(dto.pan, 0.0f, 1.0f) * 2.0f - 1.0f;
  // The second clamp keeps the width off both ends: 64 gives 0.5, but 0 gives 0.02 and 128 gives
  // 0.98.
  o.width = clampf(clampf(dto.width, 0.0f, 128.0f) / 128.0f, 0.02f, 0.98f);
  o.initialLevel = clampf(dto.initialLevel, 0.0f, 128.0f);
  o.envLevel = clampf(dto.envLevel, -128.0f, 128.0f);
  o.velocity = clampf(dto.velocity, -64.0f, 64.0f);
  o.polyat = clampf(dto.polyat, -64.0f, 64.0f);
  o.invert = dto.invert;
  // A failed preset takes effect here: the slot is built in full with its plain kind but switched
  // off, so it does not sound as a stray wave.
  o.on = dto.on && solo_allows(solo, static_cast<std::int32_t>(slot)) && !soundfont_failed;
  o.envSource = code_or_zero(parse_env_source(dto.envSource));
  o.mode = static_cast<FmMode>(osc_mode_code(dto.mode));
  o.env = build_source_envelope(dto.env, sample_rate);
}

void build_routes(std::vector<ModRoute>& routes, const std::vector<ModDto>& mods) {
  routes.clear();
  routes.reserve(kMaxModRoutes);
  routes.push_back(kBuiltinEnvRoute);
  // The limit counts entries looked at, not routes kept. With 40 entries, two of them unknown
  // among the first 31, 29 follow the built-in route, and entry 32 does not move up.
  const std::size_t examined = std::min(mods.size(), kMaxModRoutes - 1);
  for (std::size_t i = 0; i < examined; ++i) {
    const ModDto& mod = mods[i];
    const auto source = parse_route_source(mod.source);
    if (!source) continue;
    const auto dest = parse_route_dest(mod.dest);
    if (!dest) continue;
    routes.push_back(ModRoute{dest->dest, dest->index, source->source, source->cc, source->index, mod.amount});
  }
}

ArpSettings build_arp(const ArpDto& dto) {
  ArpSettings a{};
  a.division = std::min(dto.division, kMaxStepDivision);
  a.gate = clampf(dto.gate, 5.0f, 150.0f);
  a.tempo = clampf(dto.tempo, 30.0f, 240.0f);
  a.swing = clampf(dto.swing, 25.0f, 75.0f);
  a.ratchet = clampf(dto.ratchet, 0.0f, 127.0f);
  a.chance = clampf(dto.chance, 0.0f, 100.0f);
  a.octaveRange = dto.octaveRange == 0 ? std::uint8_t{1} : std::min<std::uint8_t>(dto.octaveRange, 6);
  // 0 passes through here, while build_seq raises a track length of 0 to 1.
  a.length = std::min<std::uint8_t>(dto.length, 32);
  a.mode = code_or_zero(parse_arp_mode(dto.mode));
  a.octaveMode = code_or_zero(parse_arp_octave_mode(dto.octaveMode));
  a.enabled = dto.enabled;
  a.latch = dto.latch;
  a.midiTempo = dto.midiTempo;
  return a;
}

// Fills the settings in place, so tracks and steps the patch does not list keep the values
// EnginePatch gave them.
void build_seq(SeqSettings& s, const SeqDto& dto) {
  s.division = std::min(dto.division, kMaxStepDivision);
  s.swing = clampf(dto.swing, 25.0f, 75.0f);
  const std::size_t tracks = std::min(dto.tracks.size(), s.tracks.size());
  for (std::size_t t = 0; t < tracks; ++t) {
    const SeqTrackDto& track_dto = dto.tracks[t];
    SeqTrack& track = s.tracks[t];
    const std::size_t steps = std::min(track_dto.steps.size(), track.steps.size());
    for (std::size_t i = 0; i < steps; ++i) {
      const SeqStepDto& step_dto = track_dto.steps[i];
      SeqStep& step = track.steps[i];
      step.velocity = clampf(step_dto.velocity, 0.0f, 1.0f);
      step.gate = clampf(step_dto.gate, 5.0f, 150.0f);
      step.chance = clampf(step_dto.chance, 0.0f, 100.0f);
      step.nudge = clampf(step_dto.nudge, 0.0f, 50.0f);
      step.modValue = clampf(step_dto.modValue, -1.0f, 1.0f);
      step.note = static_cast<std::int8_t>(saturating_cast<int>(clampf(step_dto.note, -24.0f, 24.0f)));
      step.ratchet = truncated_byte(step_dto.ratchet, 1.0f, 4.0f);
      step.on = step_dto.on;
    }
    // Compared in 64 bits before the cast: a length of 256 is cut to kSeqSteps instead of wrapping
    // to 0. A length of 0 becomes 1, so a track has at least one step.
    const std::uint64_t length = std::min<std::uint64_t>(track_dto.length, kSeqSteps);
    track.length = static_cast<std::uint8_t>(length == 0 ? 1 : length);
    track.on = track_dto.on;
  }
  s.direction = code_or_zero(parse_seq_direction(dto.direction));
  s.enabled = dto.enabled;
  s.latch = dto.latch;
  s.midiTempo = dto.midiTempo;
}

}  // namespace

// Runs the build with the process-wide loader. The three forms chain: this one supplies the
// loader, the next the failure list, and the last does the work.
EnginePatch build_instrument(const SynthParams& params, const WavetableMap& wavetables, float sample_rate) {
  return build_instrument(params, wavetables, sample_rate, current_soundfont_loader());
}

EnginePatch build_instrument(const SynthParams& params, const WavetableMap& wavetables, float sample_rate,
                             SoundFontLoader& soundfonts) {
  std::vector<std::string> failures;
  EnginePatch p = build_instrument(params, wavetables, sample_rate, soundfonts, failures);
  for (const std::string& line : failures) {
    // fwrite takes the line as plain bytes, so a percent sign in a file name is not read as a
    // format.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return p;
}

// Fills a default EnginePatch section by section. Lists shorter than the engine's counts are
// filled up: oscillators and noise from a default record, envelopes from default_envelope, LFOs
// from an empty LfoPatch; longer ones are cut. The order is mostly free, but the voice limit needs
// the oscillators built first.
EnginePatch build_instrument(const SynthParams& params, const WavetableMap& wavetables, float sample_rate,
                             SoundFontLoader& soundfonts, std::vector<std::string>& soundfont_failures) {
  EnginePatch p{};
  build_routes(p.mods, params.mods);

  const OscDto default_osc_dto{};
  for (std::size_t slot = 0; slot < kOscCount; ++slot) {
    const OscDto& dto = slot < params.oscs.size() ? params.oscs[slot] : default_osc_dto;
    build_osc(p.oscs[slot], dto, slot, params.solo, wavetables, sample_rate, soundfonts, soundfont_failures);
  }

  p.particle.mix = clampf(params.particle.mix, 0.0f, 1.0f);
  p.particle.size = clampf(params.particle.size, 0.0f, 1.0f);
  p.particle.density = clampf(params.particle.density, 0.0f, 1.0f);
  p.particle.spread = clampf(params.particle.spread, 0.0f, 1.0f);
  p.particle.pitch = clampf(params.particle.pitch, 0.0f, 1.0f);
  p.particle.on = params.particle.on;

  const NoiseDto default_noise_dto{};
  for (std::size_t i = 0; i < kNoiseCount; ++i) {
    const NoiseDto& dto = i < params.noise.size() ? params.noise[i] : default_noise_dto;
    p.noise[i] = build_noise(dto, i, params.solo, sample_rate);
  }

  const DFilterDto& df = params.dfilter;
  p.dfilter.kind = digital_filter_kind_code(df.kind);
  p.dfilter.post = drive_is_post(df.drivePos);
  p.dfilter.morphDrive = clampf(df.morphDrive, 0.0f, 128.0f);
  p.dfilter.cutoff = clampf(df.cutoff, 0.0f, 128.0f);
  p.dfilter.reso = clampf(df.reso, 0.0f, 128.0f);
  p.dfilter.envAmt = clampf(df.envAmt, -64.0f, 64.0f);
  p.dfilter.lfoAmt = clampf(df.lfoAmt, -64.0f, 64.0f);
  p.dfilter.keytrack = clampf(df.keytrack, -200.0f, 200.0f);
  p.dfilter.level = clampf(df.level, 0.0f, 128.0f);
  // The record says on and the engine says bypass, so the flag is turned round here and for
  // afilter below.
  p.dfilter.bypass = !df.on;

  p.arp = build_arp(params.arp);

  for (std::size_t i = 0; i < kEnvCount; ++i) {
    p.envs[i] = i < params.envs.size() ? build_envelope(params.envs[i], sample_rate) : default_envelope(i);
  }
  for (std::size_t i = 0; i < kLfoCount; ++i) {
    p.lfos[i] = i < params.lfos.size() ? build_lfo(params.lfos[i]) : LfoPatch{};
  }
  build_seq(p.seq, params.seq);

  // Looks at the built oscillators, not at the sources in the patch, so a preset that failed to
  // load, is switched off or is muted by solo does not raise the voice limit.
  const bool plays_soundfont = std::any_of(p.oscs.begin(), p.oscs.end(), [](const OscPatch& o) {
    return o.on && o.kind == OscSource::SampleZone && o.preset;
  });
  const std::uint8_t max_voices = plays_soundfont ? kMaxSoundFontPolyphony : kMaxPolyphony;
  // A request for 24 voices gives 16 unless a preset plays; 0 gives 1.
  p.voices = params.voices == 0 ? 1 : std::min(params.voices, max_voices);

  const VcaDto& vca = params.vca;
  p.vca.oscsLevel = clampf(vca.oscsLevel, 0.0f, 128.0f);
  p.vca.vcaLevel = clampf(vca.vcaLevel, 0.0f, 128.0f);
  p.vca.initialLevel = clampf(vca.initialLevel, 0.0f, 128.0f);
  p.vca.lfo3Amount = clampf(vca.lfo3Amount, -64.0f, 64.0f);
  p.vca.velocityEnv = clampf(vca.velocityEnv, -64.0f, 64.0f);
  p.vca.polyat = clampf(vca.polyat, -64.0f, 64.0f);

  const AFilterDto& af = params.afilter;
  p.afilter.preDrive = clampf(af.preDrive, 0.0f, 128.0f);
  p.afilter.cutoff = clampf(af.cutoff, 0.0f, 128.0f);
  p.afilter.reso = clampf(af.reso, 0.0f, 128.0f);
  p.afilter.envAmt = clampf(af.envAmt, -64.0f, 64.0f);
  p.afilter.lfoAmt = clampf(af.lfoAmt, -64.0f, 64.0f);
  p.afilter.keytrack = clampf(af.keytrack, -200.0f, 200.0f);
  p.afilter.model = code_or_zero(parse_filter_model(af.model));
  p.afilter.bypass = !af.on;

  p.fx = build_fx_params(params.fx);

  // With fmOn false, both the index here and the algorithm further down go to 0; keep the two
  // conditions in step.
  p.modIndex = params.fmOn ? params.modIndex : 0.0f;
  p.ringAmount = params.ringOn ? clampf(params.ringAmount, 0.0f, 1.0f) : 0.0f;
  // 64 is unity: 128 gives 2.0, and there is no upper limit. NaN and negative levels give 0.
  p.level = at_least(params.level / 64.0f, 0.0f);
  p.pan = params.pan;
  p.pitchOffset = 0.0f;
  p.globalPitch = clampf(params.globalPitch, -24.0f, 24.0f);
  p.wavePosition = kDefaultWavePosition;
  p.sampleRate = sample_rate;
  p.analog = params.analogOn ? clampf(params.analog, 0.0f, 1.0f) : 0.0f;
  p.controllers = default_controller_block();
  p.bendRange = clampf(params.bendRange, 0.0f, 24.0f);
  p.tuning = resolve_tuning_table(params.tuning, params.tuningCents);
  p.tuningRoot = std::min(params.tuningRoot, kTuningRootMax);
  p.glide = clampf(params.glide, 0.0f, 5.0f);
  p.randomise = true;
  p.mono = params.mono;
  p.algorithm = params.fmOn ? params.algorithm : 0;

  // Fetched here, off the audio thread: the cache may build the tables under its lock.
  p.mipTables = get_shared_mip_tables(sample_rate);
  return p;
}

std::unique_ptr<EnginePatch> alloc_engine_patch() {
  // The nothrow form gives null where plain new would throw, so a failed allocation reaches the
  // abort, and callers get a box that is not null.
  EnginePatch* box = new (std::nothrow) EnginePatch();
  if (box == nullptr) std::abort();
  return std::unique_ptr<EnginePatch>(box);
}

}  // namespace moravox
