/*
 * Plays one patch: notes become voices in numbered slots, render cuts each block at scheduler
 * events, and the mix then passes through the particle unit and the effect rack. build_template
 * prepares settings from the patch; build_voice copies them for a new note, and
 * update_voice_for_patch merges them into sounding voices. The slots, used_, key_map_ and
 * polyphony_ describe the same voices and must change together. A voice cut short moves to a tail
 * list and fades there. Replaced handles are parked in release_ until hand_over passes them on.
 */
#include "engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "drums/drumbox_seq.hpp"
#include "dsp/dsp_common.hpp"
#include "oscillators/fm.hpp"
#include "wavetables/mip.hpp"
#include "oscillators/osc.hpp"
#include "oscillators/pluck.hpp"
#include "voice/tuning.hpp"
#include "words.hpp"

namespace moravox {

namespace {

constexpr float kGlideMinSeconds = 0.0005f;
constexpr float kFadeSeconds = 0.004f;
constexpr float kMinTempo = 20.0f;
constexpr float kMaxTempo = 999.0f;

float clamp01(float v) { return clamp_finite(v, 0.0f, 1.0f); }

// Besides non-finite input, the last test handles a tiny negative p: -1e-9 minus its floor rounds
// to 1.0, which must become 0 to keep the result below 1.
float wrap01(float p) {
  if (!std::isfinite(p)) return 0.0f;
  float w = p - std::floor(p);
  if (w < 0.0f) w += 1.0f;
  if (w >= 1.0f) w = 0.0f;
  return w;
}

int clamp_key(int key) { return key < 0 ? 0 : (key > 127 ? 127 : key); }

// At 48000 Hz the fade takes 0.004 * 48000 = 192 samples, a step of 1/192. The maximum keeps the
// step from exceeding 1 at very low rates.
float fade_step_for(float rate) { return 1.0f / std::max(kFadeSeconds * rate, 1.0f); }

// Cutoff on the patch's 0..128 scale to Hz: 20 * 1000^(c/128).
float cutoff_hz(float c) { return 20.0f * std::pow(1000.0f, clamp01(c / 128.0f)); }

// The settings of an envelope (everything but its running state).
void copy_envelope_settings(Envelope& dst, const Envelope& src) {
  // Sounding voices receive new envelope settings through this function, so a setting left out
  // here would keep its old value until the next note.
  dst.delay = src.delay;
  dst.attack = src.attack;
  dst.hold = src.hold;
  dst.decay = src.decay;
  dst.sustain = src.sustain;
  dst.release = src.release;
  dst.attack_curve = src.attack_curve;
  dst.decay_curve = src.decay_curve;
  dst.release_curve = src.release_curve;
  dst.level = src.level;
  dst.velocity_curve = src.velocity_curve;
  dst.velocity_amount = src.velocity_amount;
  dst.quantize = src.quantize;
  dst.loop_count = src.loop_count;
  dst.stage_loop = src.stage_loop;
  dst.legato = src.legato;
  dst.reset = src.reset;
  dst.freerun = src.freerun;
  dst.invert = src.invert;
}

// The settings of an LFO (everything but its running state).
void copy_lfo_settings(Lfo& dst, const Lfo& src) {
  // The phase is deliberately absent: a running LFO carries on from where it is when a patch
  // changes.
  dst.step_values = src.step_values;
  dst.rate = clamp_finite(src.rate, 0.0f, Lfo::kMaxRateHz);
  // Taken from the limited rate rather than from src.rate_base, so that the two agree.
  dst.rate_base = dst.rate;
  dst.delay = src.delay > 0.0f ? src.delay : 0.0f;
  dst.fade_in = src.fade_in > 0.0f ? src.fade_in : 0.0f;
  dst.smooth = clamp_finite(src.smooth, 0.0f, 0.999f);
  dst.steps = std::clamp<std::uint8_t>(src.steps, 2, Lfo::kMaxSteps);
  dst.quantize = src.quantize;
  dst.wave = src.wave;
  dst.one_shot = src.one_shot;
  dst.semi_lock = src.semi_lock;
  dst.level = src.level;
}

Lfo lfo_from_patch(const LfoPatch& p) {
  Lfo l{};
  l.step_values = p.stepValues;
  l.rate = p.rate;
  l.rate_base = p.rate;
  l.delay = clamp_finite(p.delay, 0.0f, 60.0f);
  l.fade_in = clamp_finite(p.fadeIn, 0.0f, 600.0f);
  l.phase = wrap01(p.phase);
  l.level = clamp01(p.level);
  l.smooth = clamp_finite(p.smooth, 0.0f, 0.999f);
  // The clamp comes first, so NaN gives 2 steps; the cast then truncates, turning 7.9 into 7.
  l.steps = saturating_cast<std::uint8_t>(clamp_finite(p.steps, 2.0f, 64.0f));
  l.quantize = saturating_cast<std::uint8_t>(clamp_finite(p.quantize, 0.0f, 255.0f));
  l.wave = p.wave < Lfo::kWaveCount ? p.wave : 0;
  l.one_shot = p.oneShot;
  l.semi_lock = p.semiLock;
  return l;
}

// The oscillator's source template from its patch record.
OscSourceTemplate source_template_from(const OscPatch& o) {
  OscSourceTemplate t{};
  t.kind = static_cast<std::uint8_t>(o.kind);
  t.super_settings.detune = o.superDetune;
  t.super_settings.mix = o.superMix;
  // Codes above 3 are replaced by 0 before the cast, so the enum does not receive a value outside
  // the tested range.
  t.pluck.exciter = static_cast<PluckExciter>(o.ksExcite <= 3 ? o.ksExcite : 0);
  t.pluck.sub = o.ksSub;
  t.pluck.damping = o.ksDamping;
  t.pluck.brightness = o.ksBrightness;
  t.pluck.dispersion = o.ksDispersion;
  t.pluck.decay = o.ksDecay;
  t.six_op.algorithm = o.dx7Algorithm;
  t.six_op.feedback = o.dx7Feedback;
  for (std::size_t i = 0; i < kSixOpOperators; ++i) {
    const SixOpOperatorPatch& p = o.operators[i];
    t.six_op.operators[i] = SixOpOperatorTemplate{p.ratio, p.detune, p.level, p.attack, p.decay, p.sustain, p.release};
  }
  // Other kinds carry no preset, so a template whose preset is set belongs to an oscillator that
  // plays sample zones.
  t.preset = o.kind == OscSource::SampleZone ? o.preset : nullptr;
  return t;
}

OscWaveSelection wave_selection(const OscPatch& o) {
  return OscWaveSelection{o.wavetable, static_cast<std::uint8_t>(o.wave)};
}

// The oscillator's settings (not its running state) from its patch record.
void set_osc_settings(VoiceOsc& v, const OscPatch& o) {
  v.wavetable = static_cast<bool>(o.wavetable);
  // Overwrites the handle the oscillator held. Both callers therefore pass the old and new
  // wavetable to release_.keep_replaced before calling this function.
  v.wavetable_mips = o.wavetable;
  v.frame_position = o.framePosition;
  v.wave = o.wave;
  copy_envelope_settings(v.env, o.env);
  v.level = clamp_finite(o.level, 0.0f, 2.0f);
  v.pan = clamp_finite(o.pan, -1.0f, 1.0f);
  v.width = clamp_finite(o.width, 0.02f, 0.98f);
  v.start_phase = wrap01(o.phase);
  v.feedback = clamp01(o.feedback);
  v.initial_level = clamp_finite(o.initialLevel, 0.0f, 128.0f);
  v.env_level = clamp_finite(o.envLevel, -128.0f, 128.0f);
  v.velocity = clamp_finite(o.velocity, -64.0f, 64.0f);
  v.polyat = clamp_finite(o.polyat, -64.0f, 64.0f);
  v.pitch_mode = static_cast<PitchMode>(o.pitchMode <= 2 ? o.pitchMode : 0);
  v.pitch_value = o.pitchValue;
  v.keytrack = clamp_finite(o.keytrack, -2.0f, 2.0f);
  v.on = o.on;
  v.invert = o.invert;
  v.env_source = static_cast<EnvSource>(o.envSource <= 3 ? o.envSource : 0);
  v.fm_mode = o.mode;
}

VoiceNoise noise_from_patch(const NoisePatch& n) {
  VoiceNoise v{};
  v.level = clamp01(n.level);
  // Noise pan runs from 0 to 1, whereas an oscillator's pan runs from -1 to 1.
  v.pan = clamp01(n.pan);
  v.initial_level = clamp_finite(n.initialLevel, 0.0f, 128.0f);
  v.env_level = clamp_finite(n.envLevel, -128.0f, 128.0f);
  v.velocity = n.velocity;
  v.polyat = n.polyat;
  v.kind = static_cast<NoiseColor>(n.kind <= 7 ? n.kind : 0);
  v.env_source = static_cast<EnvSource>(n.envSource <= 3 ? n.envSource : 0);
  v.on = n.on;
  v.invert = n.invert;
  v.env = n.env;
  return v;
}

// Only kinds 2 to 16 get a drive from this control: 64 gives 0.5 there and 0 for the other kinds.
float digital_drive(std::uint8_t kind, float morph_drive) {
  return (kind >= 2 && kind <= 16) ? clamp01(morph_drive / 128.0f) : 0.0f;
}

std::uint8_t valid_filter_kind(std::uint8_t kind) {
  return kind < DigitalFilter::kKindCount ? kind : DigitalFilter::kFallbackKind;
}

bool oscillator_sounds(const OscPatch& o) { return o.on && o.level > 0.0f; }

}  // namespace

// ---- Key map ----------------------------------------------------------------------------------

void NoteKeyMap::clear() {
  // The two arrays mirror each other: slot_of_ leads from note key to slot, key_of_ back from slot
  // to note key. Negative entries mean unassigned, and size_ counts the pairs.
  slot_of_.fill(kNone);
  key_of_.fill(-1);
  size_ = 0;
}

std::optional<std::size_t> NoteKeyMap::find(std::uint16_t note_key) const {
  if (note_key >= kKeys) return std::nullopt;
  const std::int16_t s = slot_of_[note_key];
  if (s < 0) return std::nullopt;
  return static_cast<std::size_t>(s);
}

void NoteKeyMap::insert(std::uint16_t note_key, std::size_t slot) {
  // Out-of-range arguments leave the map unchanged. Both old pairings are removed first to keep
  // the relation one-to-one: if key A has slot 3, inserting B at slot 3 unmaps A, so a later
  // note-off for A cannot reach B's voice.
  if (note_key >= kKeys || slot >= key_of_.size()) return;
  erase_key(note_key);
  erase_slot(slot);
  slot_of_[note_key] = static_cast<std::int16_t>(slot);
  key_of_[slot] = note_key;
  ++size_;
}

void NoteKeyMap::erase_key(std::uint16_t note_key) {
  if (note_key >= kKeys) return;
  const std::int16_t s = slot_of_[note_key];
  if (s < 0) return;
  // Both directions are cleared before the count drops, so a second erase of the same key or slot
  // finds nothing and returns.
  slot_of_[note_key] = kNone;
  key_of_[static_cast<std::size_t>(s)] = -1;
  --size_;
}

void NoteKeyMap::erase_slot(std::size_t slot) {
  if (slot >= key_of_.size()) return;
  const std::int32_t k = key_of_[slot];
  if (k < 0) return;
  slot_of_[static_cast<std::size_t>(k)] = kNone;
  key_of_[slot] = -1;
  --size_;
}

std::optional<std::uint16_t> NoteKeyMap::key_of(std::size_t slot) const {
  if (slot >= key_of_.size() || key_of_[slot] < 0) return std::nullopt;
  return static_cast<std::uint16_t>(key_of_[slot]);
}

// ---- Deferred release -------------------------------------------------------------------------

ReleaseBatch::ReleaseBatch() {
  // Must reserve the same room as DeferredRelease, because hand_over swaps the buffers and the
  // engine goes on filling the ones that came from the batch.
  handles_.reserve(DeferredRelease::kHandleRoom);
  patches_.reserve(DeferredRelease::kPatchRoom);
}

void ReleaseBatch::drain() {
  // Clearing destroys the held objects but keeps the capacity, so the reserved room survives.
  handles_.clear();
  patches_.clear();
}

DeferredRelease::DeferredRelease() {
  handles_.reserve(kHandleRoom);
  patches_.reserve(kPatchRoom);
}

void DeferredRelease::keep_patch(EnginePatch&& patch) {
  // Appending only within the reserved capacity means the vector does not reallocate. When it is
  // full the patch is not moved from: it stays with the caller, and only the count rises.
  if (patches_.size() < patches_.capacity()) {
    patches_.push_back(std::move(patch));
  } else {
    ++overflow_;
  }
}

void DeferredRelease::drain() {
  handles_.clear();
  patches_.clear();
}

bool DeferredRelease::hand_over(ReleaseBatch& batch) {
  // A batch that still holds something is refused; swapping it in would give the engine back items
  // that are waiting to be dropped.
  if (!batch.empty() || size() == 0) return false;
  // Swapping trades the buffers: the engine keeps a reserved, empty room either way.
  handles_.swap(batch.handles_);
  patches_.swap(batch.patches_);
  return true;
}

// ---- Free helpers -------------------------------------------------------------------------------

std::optional<PlainSoundFont> plain_soundfont_test(const EnginePatch& p) {
  // Looks for a patch whose whole sound is oscillator 0 playing a SoundFont preset without
  // filters, modulation or scheduling. Any condition that fails returns nullopt, and the ordinary
  // voices then play the patch.
  constexpr float kTol = 0.001f;
  const OscPatch& o = p.oscs[0];
  if (!o.on || o.kind != OscSource::SampleZone || !o.preset || !(o.level > 0.0f)) return std::nullopt;
  // These tests are written as negated comparisons so that a NaN setting fails them and rules out
  // the simple player.
  if (!(std::fabs(o.keytrack - 1.0f) <= kTol) || !(o.initialLevel >= 127.5f)) return std::nullopt;
  if (!(std::fabs(o.envLevel) <= kTol) || !(std::fabs(o.velocity) <= kTol) || !(std::fabs(o.polyat) <= kTol)) {
    return std::nullopt;
  }
  if (o.invert || o.pitchMode != static_cast<std::uint8_t>(PitchMode::Semitone)) return std::nullopt;
  for (std::size_t i = 1; i < kOscCount; ++i) {
    if (oscillator_sounds(p.oscs[i])) return std::nullopt;
  }
  for (const NoisePatch& n : p.noise) {
    if (n.on && n.level > 0.0f) return std::nullopt;
  }
  if (!p.dfilter.bypass || !p.afilter.bypass || p.arp.enabled || p.seq.enabled || p.mono) return std::nullopt;
  for (float c : p.tuning) {
    if (!(std::fabs(c) <= 1e-6f)) return std::nullopt;
  }
  const Envelope& e1 = p.envs[0];
  if (!(e1.delay <= 0.0001f) || !(e1.attack <= 0.003f) || !(e1.sustain >= 0.999f)) return std::nullopt;
  if (!(std::fabs(p.vca.lfo3Amount) <= kTol) || !(std::fabs(p.vca.velocityEnv) <= kTol) ||
      !(std::fabs(p.vca.polyat) <= kTol)) {
    return std::nullopt;
  }
  if (!(p.pitchOffset <= 0.0001f) || !(p.analog <= 0.0001f) || !(p.particle.mix <= 0.0001f)) return std::nullopt;
  for (std::size_t i = 0; i < p.mods.size(); ++i) {
    const ModRoute& r = p.mods[i];
    // Routes with a negligible or NaN amount are skipped. Of the others, only destinations
    // numbered above 32, pitch bend sources and the route from the first envelope to level are
    // tolerated; anything else needs the full voice.
    if (!(std::fabs(r.amount) >= 1e-6f)) continue;
    const bool builtin = r.source == ModSource::Env && r.source_index == 0 && r.dest == ModDest::Level;
    if (static_cast<std::uint64_t>(r.dest) > 32 || r.source == ModSource::PitchBend || builtin) continue;
    return std::nullopt;
  }
  for (const LfoPatch& l : p.lfos) {
    const auto d = static_cast<LfoDest>(l.dest);
    if ((d == LfoDest::Pitch || d == LfoDest::Level || d == LfoDest::Pan) && std::fabs(l.amount) >= 1e-6f) {
      return std::nullopt;
    }
  }
  // Maps pan -1, 0 and 1 to angles 0, pi/4 and pi/2. With the factor sqrt(2) below, the centre
  // gives 1.0 on both sides, and full left gives about 1.414 and 0.
  const float theta = (clamp_finite(o.pan, -1.0f, 1.0f) + 1.0f) * static_cast<float>(kPi) / 4.0f;
  PlainSoundFont r;
  r.preset = o.preset;
  r.mix.left = std::sqrt(2.0f) * std::cos(theta);
  r.mix.right = std::sqrt(2.0f) * std::sin(theta);
  // The two amplifier levels count 128 as full, so 64 halves the result.
  r.mix.master = o.level * (p.vca.oscsLevel / 128.0f) * (p.vca.vcaLevel / 128.0f) * p.level * 0.70710677f;
  r.mix.transpose = o.pitchValue + p.globalPitch;
  return r;
}

ModRouteTable copy_routes(std::span<const ModRoute> routes) {
  ModRouteTable t{};
  // Routes beyond kMaxModRoutes are left out, and the rest of the table is filled with zero-amount
  // routes so that each entry holds a defined value.
  const std::size_t n = std::min(routes.size(), kMaxModRoutes);
  for (std::size_t i = 0; i < kMaxModRoutes; ++i) {
    if (i < n) {
      ModRoute r = routes[i];
      // The two legacy destinations are rewritten to their present equivalents with index 0, so
      // the table does not contain them.
      if (r.dest == ModDest::LegacyCutoff) {
        r.dest = ModDest::Cutoff;
        r.dest_index = 0;
      } else if (r.dest == ModDest::LegacyReso) {
        r.dest = ModDest::DReso;
        r.dest_index = 0;
      }
      t.routes[i] = r;
    } else {
      t.routes[i] = ModRoute{ModDest::Level, 0, ModSource::Velocity, 0, 0, 0.0f};
    }
  }
  t.count = n;
  return t;
}

float choose_tempo(float patch_tempo, float external, std::uint64_t age, float rate, bool follow) {
  float t = patch_tempo;
  // An external tempo counts only while it is fresh, for less than two seconds of samples: at
  // 48000 Hz an age of 95999 still follows it, 96000 falls back to the patch. set_external_tempo
  // resets the age and render advances it.
  if (follow && external > 0.0f && std::isfinite(external) && static_cast<float>(age) < 2.0f * rate) t = external;
  return clamp_finite(t, kMinTempo, kMaxTempo);
}

float key_pitch(const EnginePatch& p, int key) {
  const std::size_t degree = tuning_degree(key, std::min<int>(p.tuningRoot, 11));
  // The tuning table is in cents and the rest in semitones: key 60 with a tuning of 50 and no
  // offsets gives 60.5.
  return static_cast<float>(key) + p.tuning[degree] / 100.0f + p.globalPitch + p.pitchOffset;
}

float osc_frequency(std::uint8_t pitch_mode, float value, float keytrack, float pitch) {
  const float kt = clamp_finite(keytrack, -2.0f, 2.0f);
  switch (static_cast<PitchMode>(pitch_mode)) {
    case PitchMode::Ratio:
      // The value multiplies the frequency of the tracked note. With keytrack 1, pitch 60 and
      // ratio 2 the exponent is -9/12, which gives 261.63 * 2, about 523.25 Hz.
      return clamp_finite(value, 0.01f, 64.0f) * 440.0f * std::exp2((kt * (pitch - 60.0f) + 60.0f - 69.0f) / 12.0f);
    case PitchMode::Frequency:
      // The key plays no part here, so each note gets the same frequency.
      return clamp_finite(value, 0.0f, 10000.0f);
    case PitchMode::Semitone:
    default:
      // With value 12, keytrack 1 and pitch 57 the sum is 12 - 3 + 60 - 69 = 0, so the result is
      // 440 Hz. Unknown mode codes also end up here.
      return 440.0f * std::exp2((value + kt * (pitch - 60.0f) + 60.0f - 69.0f) / 12.0f);
  }
}

float voicemod_for_key(int key) {
  // A hash of the key alone with no stored state, so a key gets the same value at each note start.
  std::uint32_t h = static_cast<std::uint32_t>(key) * 0x9E3779B9u;
  h ^= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  // Scales the 32-bit hash to the range from -1 to 1: 0 gives -1 and 0x80000000 gives 0.
  return static_cast<float>(static_cast<double>(h) * 0x1p-32 * 2.0 - 1.0);
}

// ---- Scheduler host -----------------------------------------------------------------------------

struct Engine::SchedulerHost {
  Engine& e;
  // Calls start_voice directly. Going through note_on would hand the key back to the arpeggiator
  // and sequencer instead of sounding it.
  void start_scheduled_voice(std::uint8_t key, float velocity) { e.start_voice(key, 0, false, velocity); }
  void release_key(std::uint8_t key) { e.release_key(key); }
  // Only stored here; a voice takes the value when it starts or when a mono note retunes it.
  void set_seq_mod(float value) { e.seq_mod_ = value; }
};

// ---- Construction -------------------------------------------------------------------------------

namespace {
// A patch's rate is held to the range the rack supports, so that no voice divides by 0 or
// runs at a rate no table or buffer is made for.
EnginePatch with_usable_rate(EnginePatch p) {
  p.sampleRate = clamp_finite(p.sampleRate, FxRack::kMinSampleRate, FxRack::kMaxSampleRate);
  return p;
}
}  // namespace

void* Engine::operator new(std::size_t size) {
  // The global operator throws when memory runs out, so the memset below does not see a null
  // pointer.
  void* p = ::operator new(size);
  std::memset(p, 0, size);
  return p;
}

void Engine::operator delete(void* p) noexcept { ::operator delete(p); }

// The rack and the particle unit read patch_, not the parameter, which has already been moved
// from. patch_ must therefore stay declared ahead of them, since members are initialised in
// declaration order.
Engine::Engine(EnginePatch patch)
    : patch_(with_usable_rate(std::move(patch))),
      rack_(patch_.sampleRate, patch_.fx),
      particle_(patch_.particle, patch_.sampleRate, !patch_.fixedPatch || patch_.particle.sounds()) {
  const float rate = patch_.sampleRate;
  polyphony_ = static_cast<std::size_t>(std::clamp(patch_.voices, 1, kMaxVoices));

  if (patch_.randomise) {
    // The seed has its lowest bit set, and xorshift32 leads from a nonzero state only to nonzero
    // states, so the chain cannot get stuck at 0.
    std::uint32_t x = draw_process_seed();
    for (std::size_t i = 0; i < rack_phases_.size(); ++i) {
      x = xorshift32(x);
      const auto f = static_cast<float>(unit_from_u32(x));
      // The first six phases are fractions of a cycle, the remaining ones angles from 0 to 2*pi.
      rack_phases_[i] = i < 6 ? f : f * static_cast<float>(kTwoPi);
    }
    rack_.set_modulation_phases(rack_phases_);
  }

  scheduler_.arp().set_sample_rate(rate);
  scheduler_.seq().set_sample_rate(rate);
  scheduler_.arp().set_settings(patch_.arp);

  // Built off the audio thread, so fetching here is allowed; a patch from the builder
  // already carries the tables.
  tables_ = patch_.mipTables ? patch_.mipTables : get_shared_mip_tables(rate);
  tables_rate_ = rate;

  // apply_patch can rebind this player but does not create one, so an engine whose first patch
  // fails the test plays later plain SoundFont patches through its voices.
  if (auto sf = plain_soundfont_test(patch_)) {
    sub_.emplace(sf->preset, static_cast<std::uint32_t>(polyphony_), rate, sf->mix);
    sub_in_use_ = true;
  }

  build_template();
  prepare_shared_voice_scratch();

  // Every voice the engine will ever play: all 32 unless the engine keeps its one patch (a
  // player's slot), whose polyphony then never changes; the pluck string only on its own
  // slot and its lines (about 58 KB a voice at 48 kHz, most of an idle engine) only when the
  // patch sounds that oscillator, and the zone voices (about 7 KB a voice) only when it plays
  // a SoundFont preset.
  slots_.resize(patch_.fixedPatch ? polyphony_ : kMaxVoices);
  // Tail entries must be fitted out exactly like slots, because push_tail_from_slot swaps whole
  // voices between the two and a tail entry can become a slot's next voice.
  tail_pool_.resize(kMaxTailVoices);
  for_each_voice_record([](Voice& v) {
    for (std::size_t i = 0; i < kOscCount; ++i) {
      v.oscs[i].source.zones.drop_room();
      if (i != kPluckOscSlot) v.oscs[i].source.pluck.drop();
      if (i != kSixOpOscSlot) {
        v.oscs[i].source.six_op.drop();
        v.oscs[i].op_envs.drop();
      }
    }
  });
  if (patch_plays_pluck(patch_)) {
    // An empty stock makes bring_pluck_lines reserve the lines itself.
    PluckLineStock none;
    bring_pluck_lines(none);
  }
  if (patch_plays_zones(patch_)) {
    ZoneRoomStock none;
    bring_zone_rooms(none);
  }
}

bool patch_plays_zones(const EnginePatch& patch) {
  for (std::size_t i = 0; i < kZoneOscSlots; ++i) {
    const OscPatch& o = patch.oscs[i];
    // Ignores whether the oscillator is on or audible, so the rooms are already there when it is
    // switched on later.
    if (o.kind == OscSource::SampleZone && o.preset) return true;
  }
  return false;
}

ZoneRoomStock zone_room_stock(const EnginePatch& patch) {
  if (!patch_plays_zones(patch)) return {};
  // Sized for the largest possible engine, because the target engine's size is not known from the
  // patch; a smaller engine uses only the front part.
  return ZoneRoomStock((kMaxVoices + kMaxTailVoices) * kZoneOscSlots);
}

void Engine::bring_zone_rooms(ZoneRoomStock& stock) {
  // The stock is used either for all records or for none: if it is too small, each room is made on
  // the spot.
  const bool enough = stock.rooms.size() >= voice_record_count() * kZoneOscSlots;
  std::size_t next = 0;
  for_each_voice_record([&](Voice& v) {
    for (std::size_t i = 0; i < kZoneOscSlots; ++i) {
      ZoneRoom built = enough ? nullptr : make_zone_room();
      v.oscs[i].source.zones.take_room(enough ? stock.rooms[next++] : built);
    }
  });
  zone_rooms_ = true;
}

bool patch_plays_pluck(const EnginePatch& patch) {
  const OscPatch& o = patch.oscs[kPluckOscSlot];
  return o.on && o.kind == OscSource::Pluck;
}

namespace {
float pluck_capacity_rate(float patch_rate) {
  // pluck_line_stock and bring_pluck_lines both take the rate from here. That is what lets the
  // exact comparison of the two rates succeed; computing it differently on one side would make
  // prepared lines go unused.
  return clamp_finite(clamp_finite(patch_rate, FxRack::kMinSampleRate, FxRack::kMaxSampleRate), 1000.0f,
                      kPluckMaxSampleRate);
}
}  // namespace

PluckLineStock pluck_line_stock(const EnginePatch& patch) {
  if (!patch_plays_pluck(patch)) return {};
  return PluckLineStock(kMaxVoices + kMaxTailVoices, pluck_capacity_rate(patch.sampleRate));
}

void Engine::bring_pluck_lines(PluckLineStock& stock) {
  const float rate = pluck_capacity_rate(patch_.sampleRate);
  // Lines prepared for another rate are not taken even if there are enough of them, as their room
  // would not match this engine's rate.
  const bool enough = stock.strings.size() >= voice_record_count() && stock.rate == rate;
  std::size_t next = 0;
  for_each_voice_record([&](Voice& v) {
    PluckString& p = *v.oscs[kPluckOscSlot].source.pluck;
    if (enough) {
      p.take_lines(stock.strings[next++]);
    } else {
      p.reserve(rate);
    }
  });
  // apply_patch reads this flag to decide whether lines still have to be brought, so they are set
  // up at most once by that path.
  pluck_lines_ = true;
}

void Engine::build_template() {
  // Derives the prepared settings from patch_, so this must run after the patch or its rate
  // changes and before voices are started or updated from the templates.
  routes_template_ = copy_routes(patch_.mods);
  for (std::size_t i = 0; i < kOscCount; ++i) source_template_[i] = source_template_from(patch_.oscs[i]);
  for (std::size_t i = 0; i < kNoiseCount; ++i) noise_template_[i] = noise_from_patch(patch_.noise[i]);

  const DFilterPatch& d = patch_.dfilter;
  // A kind outside the known range becomes the fallback kind here, so later users of the template
  // can rely on a valid one.
  dfilter_template_.kind = valid_filter_kind(d.kind);
  dfilter_template_.post_drive = d.post;
  dfilter_template_.morph_drive = clamp_finite(d.morphDrive, 0.0f, 128.0f);
  dfilter_template_.cutoff = clamp_finite(d.cutoff, 0.0f, 128.0f);
  dfilter_template_.reso = clamp_finite(d.reso, 0.0f, 128.0f);
  dfilter_template_.env_amt = clamp_finite(d.envAmt, -64.0f, 64.0f);
  dfilter_template_.lfo_amt = clamp_finite(d.lfoAmt, -64.0f, 64.0f);
  dfilter_template_.keytrack = clamp_finite(d.keytrack, -200.0f, 200.0f);
  dfilter_template_.level = clamp_finite(d.level, 0.0f, 128.0f);
  dfilter_template_.bypass = d.bypass;

  const AFilterPatch& a = patch_.afilter;
  afilter_template_.pre_drive = clamp_finite(a.preDrive, 0.0f, 128.0f);
  afilter_template_.cutoff = clamp_finite(a.cutoff, 0.0f, 128.0f);
  afilter_template_.reso = clamp_finite(a.reso, 0.0f, 128.0f);
  afilter_template_.env_amt = clamp_finite(a.envAmt, -64.0f, 64.0f);
  afilter_template_.lfo_amt = clamp_finite(a.lfoAmt, -64.0f, 64.0f);
  afilter_template_.keytrack = clamp_finite(a.keytrack, -200.0f, 200.0f);
  afilter_template_.model = a.model < AnalogFilter::kModelCount ? a.model : 0;
  afilter_template_.bypass = a.bypass;

  const VcaPatch& c = patch_.vca;
  amp_template_.oscs_level = c.oscsLevel;
  amp_template_.vca_level = clamp_finite(c.vcaLevel, 0.0f, 128.0f);
  amp_template_.initial_level = c.initialLevel;
  amp_template_.lfo3_amount = c.lfo3Amount;
  amp_template_.velocity_env = c.velocityEnv;
  amp_template_.polyat = c.polyat;

  for (std::size_t i = 0; i < kLfoCount; ++i) lfo_template_[i] = lfo_from_patch(patch_.lfos[i]);
  // Comes last because it overwrites the rates of tempo-synced LFOs that lfo_from_patch has just
  // filled in.
  update_lfo_rates();
}

float Engine::lfo_tempo(const LfoPatch& l) const {
  return choose_tempo(patch_.arp.tempo, ext_tempo_, ext_age_, patch_.sampleRate, l.midiTempo);
}

void Engine::update_lfo_rates() {
  for (std::size_t i = 0; i < kLfoCount; ++i) {
    const LfoPatch& l = patch_.lfos[i];
    // Free-running LFOs keep the rate given by the patch.
    if (!l.sync) continue;
    const int div = saturating_cast<int>(l.div);
    const double beats = sync_division_beats(((div % 24) + 24) % 24);
    const double t = std::max(static_cast<double>(lfo_tempo(l)), 1.0);
    // A quarter beat at 120 bpm lasts 0.25 * 60 / 120 = 0.125 s, so the LFO runs at 8 Hz.
    // build_voice repeats this calculation for each note, since the external tempo may have
    // changed or gone stale.
    lfo_template_[i].rate = static_cast<float>(1.0 / std::max(beats * 60.0 / t, 0.0001));
    lfo_template_[i].rate_base = lfo_template_[i].rate;
  }
}

// ---- Patch application ----------------------------------------------------------------------

void Engine::apply_patch(EnginePatch& box) {
  // An engine built for one patch has no room for more voices than that patch had.
  const auto next = std::min(static_cast<std::size_t>(std::clamp(box.voices, 1, kMaxVoices)), slots_.size());
  if (next < polyphony_) {
    // Surplus voices are retired while polyphony_ still covers them. Afterwards the loops over
    // slots stop at the new count, so a voice left behind would neither be rendered nor released;
    // as a tail it fades out.
    for (std::size_t s = next; s < polyphony_; ++s) {
      if (used_[s]) retire_slot(s);
      key_map_.erase_slot(s);
    }
    // Keeps the next search position inside the reduced range.
    if (round_robin_ >= next) round_robin_ = 0;
  } else {
    for (std::size_t s = polyphony_; s < next; ++s) used_[s] = false;
  }
  polyphony_ = next;

  // After the swap box holds the previous patch, so its memory is given up by whoever owns box and
  // not here.
  std::swap(patch_, box);
  patch_.sampleRate = clamp_finite(patch_.sampleRate, FxRack::kMinSampleRate, FxRack::kMaxSampleRate);
  // A unit switched on comes with its lines in the patch; what the rack does not take goes
  // back with the previous patch. Only a caller off the audio thread that made the patch
  // without them (a test, an offline render) has them built here.
  if (!rack_.take_lines(patch_.fx, patch_.fx_lines)) rack_.provision_lines(patch_.fx);
  std::swap(patch_.fx_lines, box.fx_lines);
  // Likewise the string lines when the pluck oscillator comes on for the first time; voices
  // that sound on then start their string afresh below, as a note start would have.
  const bool new_pluck_lines = !pluck_lines_ && patch_plays_pluck(patch_);
  // The flag was read before this call sets pluck_lines_, because the loop at the end still has to
  // know that the lines are new.
  if (new_pluck_lines) bring_pluck_lines(patch_.pluck_lines);
  std::swap(patch_.pluck_lines, box.pluck_lines);
  // And the zone voices when a SoundFont preset comes in for the first time: a voice starts
  // zone voices at its next note start, as it did before.
  if (!zone_rooms_ && patch_plays_zones(patch_)) bring_zone_rooms(patch_.zone_rooms);
  std::swap(patch_.zone_rooms, box.zone_rooms);
  const float rate = patch_.sampleRate;

  // The tables come with the patch: fetching (and maybe building) them here would take the
  // cache lock on the audio thread. A patch without them keeps the tables the engine has,
  // and the next patch that brings them for this rate puts them in.
  if (std::fabs(rate - tables_rate_) > 0.5f && patch_.mipTables) {
    // The old handle is parked before it is overwritten, so this assignment need not be the one
    // that gives up its last reference.
    release_.keep(tables_);
    tables_ = patch_.mipTables;
    tables_rate_ = rate;
  }

  particle_.set_settings(patch_.particle);

  const bool was_in_use = sub_in_use_;
  sub_in_use_ = false;
  const std::optional<PlainSoundFont> sf = plain_soundfont_test(patch_);
  // The player is kept only if its rate still matches within 0.5 Hz; it is compared with at least
  // 1000 Hz.
  if (sub_ && sf && std::fabs(sub_->sample_rate() - std::max(rate, 1000.0f)) <= 0.5f) {
    // The presets held by its voices are parked first, because rebind is about to replace them.
    for (const SoundFontSubVoice& v : sub_->voices()) release_.keep_replaced(v.bank.preset(), sf->preset);
    sub_->rebind(sf->preset);
    sub_->set_mix(sf->mix);
    sub_in_use_ = true;
  } else if (sub_ && was_in_use) {
    // note_on stops feeding the player from now on, so its held notes are released here.
    // render_segment goes on rendering it, which lets them ring out.
    sub_->release_all();
  }

  build_template();

  for (std::size_t s = 0; s < polyphony_; ++s) {
    // Only slots are updated; voices already in the tail list fade out with the settings they had.
    if (!used_[s]) continue;
    Voice& v = slots_[s];
    update_voice_for_patch(v);
    VoiceOsc& o = v.oscs[kPluckOscSlot];
    if (new_pluck_lines && o.source.kind == OscSource::Pluck) {
      // The frequency is recovered from the increment, which update_voice_for_patch has just
      // recomputed.
      start_osc_source(o.source, source_template_[kPluckOscSlot], wave_selection(patch_.oscs[kPluckOscSlot]),
                       tables_, o.increment * rate, rate);
    }
  }
}

// A new patch for a sounding voice: its settings change, while the running envelopes,
// LFO phases, filter states and sources carry on wherever the new patch allows.
void Engine::update_voice_for_patch(Voice& v) {
  // The settings step has to come first: it compares the old filter kind with the new one before
  // overwriting it, and the filter step needs that answer.
  const bool kind_changed = update_voice_settings(v);
  update_voice_filters(v, kind_changed);
  update_voice_oscillators(v);
  v.layout = build_fm_layout(patch_.algorithm);
}

// Answers whether the digital filter's kind changed (its filters are then made anew).
bool Engine::update_voice_settings(Voice& v) {
  v.routes = routes_template_;
  v.controllers = patch_.controllers;

  for (std::size_t i = 0; i < kNoiseCount; ++i) {
    // The running envelope and generator carry on; only the settings change.
    VoiceNoise& n = v.noises[i];
    const VoiceNoise& t = noise_template_[i];
    n.level = t.level;
    n.pan = t.pan;
    n.initial_level = t.initial_level;
    n.env_level = t.env_level;
    n.velocity = t.velocity;
    n.polyat = t.polyat;
    n.kind = t.kind;
    n.env_source = t.env_source;
    n.on = t.on;
    n.invert = t.invert;
    copy_envelope_settings(n.env, t.env);
  }

  // Amplifier and filter settings; cutoff, resonance, the amplifier level and the FM depth
  // glide to their new values through the voice's smoothing.
  v.amp.oscs_level = amp_template_.oscs_level;
  // The amplifier fields are copied one by one because the level must not jump; it is passed to
  // set_smoothing_targets below instead.
  v.amp.initial_level = amp_template_.initial_level;
  v.amp.lfo3_amount = amp_template_.lfo3_amount;
  v.amp.velocity_env = amp_template_.velocity_env;
  v.amp.polyat = amp_template_.polyat;

  const std::uint8_t new_kind = dfilter_template_.kind;
  const bool kind_changed = v.dfilter.kind != new_kind;
  // The template assignment would replace cutoff and resonance at once. The current values are
  // saved, put back, and the new ones handed over as smoothing targets.
  const float d_cut = v.dfilter.cutoff;
  const float d_res = v.dfilter.reso;
  v.dfilter = dfilter_template_;
  v.dfilter.cutoff = d_cut;
  v.dfilter.reso = d_res;
  const float a_cut = v.afilter.cutoff;
  const float a_res = v.afilter.reso;
  v.afilter = afilter_template_;
  v.afilter.cutoff = a_cut;
  v.afilter.reso = a_res;
  v.set_smoothing_targets(dfilter_template_.cutoff, dfilter_template_.reso, afilter_template_.cutoff,
                          afilter_template_.reso, amp_template_.vca_level, patch_.modIndex);

  for (std::size_t i = 0; i < kEnvCount; ++i) copy_envelope_settings(v.envs[i], patch_.envs[i]);
  for (std::size_t i = 0; i < kLfoCount; ++i) {
    copy_lfo_settings(v.lfos[i], lfo_template_[i]);
    v.lfo_dest[i] = static_cast<LfoDest>(patch_.lfos[i].dest < kLfoDestCount ? patch_.lfos[i].dest : 0);
    v.lfo_amount[i] = patch_.lfos[i].amount;
  }
  return kind_changed;
}

void Engine::update_voice_filters(Voice& v, bool kind_changed) {
  const std::uint8_t new_kind = dfilter_template_.kind;
  // A sounding voice keeps the rate it was started with, even if the new patch has another one.
  const float rate = v.sample_rate;
  for (DigitalFilter& f : v.dfilters) {
    // Only a change of kind makes a new filter and loses its history; otherwise the running filter
    // takes the new parameters and continues without a break.
    if (kind_changed) f = DigitalFilter(new_kind, dfilter_template_.post_drive, rate);
    f.post_drive = dfilter_template_.post_drive;
    f.drive = digital_drive(new_kind, dfilter_template_.morph_drive);
    // A level of 64 is unity gain and 128 doubles it.
    f.level = clamp_finite(dfilter_template_.level / 64.0f, 0.0f, 2.0f);
    f.set_params(cutoff_hz(dfilter_template_.cutoff), dfilter_template_.reso / 128.0f,
                 dfilter_template_.morph_drive / 128.0f);
  }
  for (AnalogFilter& f : v.afilters) {
    f.set_model(afilter_template_.model);
    f.pre_drive = clamp01(afilter_template_.pre_drive / 128.0f);
    f.resonance = clamp01(afilter_template_.reso / 128.0f);
    // At 48000 Hz the upper limit is 23520 Hz, which keeps the cutoff below half the sample rate.
    f.cutoff = std::clamp(cutoff_hz(afilter_template_.cutoff), 10.0f, 0.49f * rate);
  }
}

void Engine::update_voice_oscillators(Voice& v) {
  const float rate = v.sample_rate;
  for (std::size_t i = 0; i < kOscCount; ++i) {
    VoiceOsc& o = v.oscs[i];
    const OscPatch& p = patch_.oscs[i];
    // Has to precede set_osc_settings, which overwrites the handle.
    release_.keep_replaced(o.wavetable_mips, p.wavetable);
    set_osc_settings(o, p);
    const float f = osc_frequency(static_cast<std::uint8_t>(o.pitch_mode), o.pitch_value, o.keytrack, v.base_pitch);
    o.increment = f / rate;

    OscSourceState& src = o.source;
    const OscSourceTemplate& t = source_template_[i];
    const OscSource kind = osc_source_from_code(t.kind);
    // There are three cases: a source of the same kind is adjusted in place, sample zones with an
    // unchanged preset are left alone, and anything else is started anew.
    if (kind == src.kind && kind != OscSource::SampleZone) {
      switch (kind) {
        case OscSource::Super:
          release_.keep_replaced(src.super_source.wavetable, p.wavetable);
          src.super_source.tables = tables_;
          src.super_source.wavetable = p.wavetable;
          src.super_source.wave = static_cast<std::uint8_t>(p.wave);
          src.super_source.detune = clamp01(t.super_settings.detune);
          src.super_source.mix = clamp01(t.super_settings.mix);
          break;
        case OscSource::Pluck:
          setup_pluck(*src.pluck, t.pluck, rate);
          break;
        case OscSource::SixOp:
          // The routing, feedback and operators are changed first and the envelopes brought up to
          // date afterwards, so the running note goes on instead of beginning again.
          set_six_op_routing(*src.six_op, t.six_op.algorithm);
          src.six_op->feedback = clamp01(t.six_op.feedback);
          for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) {
            set_six_op_operator(src.six_op->operators[k], t.six_op.operators[k]);
          }
          update_six_op_envelopes(*src.six_op, *o.op_envs, rate);
          break;
        default:
          break;
      }
    } else if (kind == OscSource::SampleZone && src.kind == OscSource::SampleZone && t.preset &&
               src.zones.preset() == t.preset) {
      // The same SoundFont preset: the running zones play on (a fresh bank would stay
      // silent for the rest of the note).
    } else {
      // The old handles are parked before start_osc_source replaces the source's contents.
      keep_source_handles(src, t, p);
      start_osc_source(src, t, wave_selection(p), tables_, f, rate);
      if (src.kind == OscSource::SixOp) restart_six_op_envelopes(*src.six_op, *o.op_envs, rate);
    }
    o.pluck_sub = p.ksSub;
  }
}

void Engine::keep_source_handles(const OscSourceState& src, const OscSourceTemplate& next, const OscPatch& wave) {
  const OscSource kind = osc_source_from_code(next.kind);
  // nullptr stands for the successor when the next kind has no use for that handle, so the old one
  // counts as replaced.
  release_.keep_replaced(src.super_source.wavetable, kind == OscSource::Super ? wave.wavetable : nullptr);
  release_.keep_replaced(src.zones.preset(), kind == OscSource::SampleZone ? next.preset : nullptr);
}

// ---- Voice bookkeeping --------------------------------------------------------------------------

bool Engine::sf_only_silent(const Voice& v) const {
  // True only when at least one oscillator is audible, the audible ones are sample zones that have
  // finished, and no noise sounds. Without the any flag, a voice with no audible oscillator would
  // also qualify.
  bool any = false;
  for (const VoiceOsc& o : v.oscs) {
    if (!(o.on && o.level > 0.0f)) continue;
    if (o.source.kind != OscSource::SampleZone || o.source.zones.playing()) return false;
    any = true;
  }
  if (!any) return false;
  for (const VoiceNoise& n : v.noises) {
    if (n.on && n.level > 0.0f) return false;
  }
  return true;
}

bool Engine::voice_finished(const Voice& v) const {
  // A voice ends when its first envelope has run out after release, when its fade is complete, or
  // when it is released and its sample zones have played out. The last case frees the slot without
  // waiting for a long release.
  if (v.released && v.envs[0].is_idle()) return true;
  if (voice_faded(v)) return true;
  return v.released && sf_only_silent(v);
}

void Engine::release_voice(Voice& v) { v.release_note(); }

void Engine::drop_oldest_tail() {
  if (tail_count_ == 0) return;
  // Shifting keeps the list ordered from oldest to newest. The dropped voice stops at once, and
  // its pool entry becomes free simply because no index refers to it any more.
  for (std::size_t i = 1; i < tail_count_; ++i) tail_order_[i - 1] = tail_order_[i];
  --tail_count_;
}

void Engine::push_tail_from_slot(std::size_t slot) {
  // Making room first leaves at least one pool entry unlisted, so the search below is certain to
  // find one.
  if (tail_count_ >= kMaxTailVoices) drop_oldest_tail();
  // A pool entry no tail uses: its voice (finished or dropped) swaps into the slot, so the
  // retired voice moves to the tail list without a copy, an allocation or a free.
  std::array<bool, kMaxTailVoices> busy{};
  for (std::size_t i = 0; i < tail_count_; ++i) busy[tail_order_[i]] = true;
  std::size_t free_index = 0;
  while (free_index < kMaxTailVoices && busy[free_index]) ++free_index;
  std::swap(slots_[slot], tail_pool_[free_index]);
  tail_order_[tail_count_++] = free_index;
}

void Engine::retire_slot(std::size_t slot) {
  Voice& v = slots_[slot];
  // The key map is left to the callers, each of which erases the slot's or key's entry or clears
  // the map.
  used_[slot] = false;
  // A voice that is already fading keeps its step, and is not released a second time.
  if (!(v.fade_step > 0.0f)) {
    v.fade_step = fade_step_for(v.sample_rate);
    release_voice(v);
  }
  v.released = true;
  // The swap puts another voice into the slot, so v must not be used as the retired voice after
  // this call.
  push_tail_from_slot(slot);
}

std::size_t Engine::active_voice_count() const {
  std::size_t n = 0;
  // Tails are not counted, so the number can be lower than the number of voices heard.
  for (std::size_t s = 0; s < polyphony_; ++s) n += used_[s] ? 1 : 0;
  return n;
}

// ---- Voice start --------------------------------------------------------------------------------

void Engine::retune_voice(Voice& v, int key, float pitch) {
  // Changes the pitch of a sounding voice without restarting its envelopes or oscillators, which
  // is how mono notes are joined.
  const float old_pitch = v.base_pitch;
  const float old_offset = v.glide_offset;
  v.key = static_cast<std::uint8_t>(key);
  v.base_pitch = pitch;
  v.ring_note = pitch;
  for (VoiceOsc& o : v.oscs) {
    o.increment = osc_frequency(static_cast<std::uint8_t>(o.pitch_mode), o.pitch_value, o.keytrack, pitch) / v.sample_rate;
  }
  if (patch_.glide > kGlideMinSeconds) {
    // Makes the glide start from the pitch sounding now. Going from 60 to 64 gives -4; if a glide
    // was still 1 below 60, the offset becomes -5.
    v.glide_offset = (old_pitch + old_offset) - pitch;
    // Multiplying by this factor over glide * rate samples leaves e^-3, about 5 % of the starting
    // offset.
    v.glide_factor = std::exp(-3.0f / (patch_.glide * v.sample_rate));
  } else {
    v.glide_offset = 0.0f;
  }
}

void Engine::start_voice(int key, int channel, bool keyed, float velocity) {
  // Clamped again here because the scheduler reaches this method without passing through note_on.
  key = clamp_key(key);
  channel &= 0x0F;
  const float vel = clamp01(velocity);
  const std::uint16_t note_key = note_key_of(key, channel, keyed);

  if (patch_.mono) {
    for (std::size_t s = 0; s < polyphony_; ++s) {
      Voice& v = slots_[s];
      // The first voice that is neither released nor fading takes over the new note; the velocity
      // of the new key is not used in that case.
      if (!used_[s] || v.released || voice_faded(v)) continue;
      const float pitch = key_pitch(patch_, key);
      retune_voice(v, key, pitch);
      v.seqmod = seq_mod_;
      v.channel = static_cast<std::uint8_t>(channel);
      // The slot changes its key, so a note-off for the old key must no longer find it.
      key_map_.erase_slot(s);
      key_map_.insert(note_key, s);
      last_note_set_ = true;
      last_note_pitch_ = pitch;
      return;
    }
    // Only released or fading voices are left at this point. They move to the tails, so a single
    // new voice starts below.
    for (std::size_t s = 0; s < polyphony_; ++s) {
      if (used_[s]) retire_slot(s);
    }
    key_map_.clear();
  } else if (auto held = key_map_.find(note_key)) {
    // A repeated note replaces its own earlier voice, which fades out while the new one starts.
    if (*held < polyphony_ && used_[*held]) retire_slot(*held);
    key_map_.erase_key(note_key);
  }

  const std::size_t n = polyphony_;
  // Protects the remainders below from a division by zero.
  if (n == 0) return;
  std::size_t chosen = n;
  for (std::size_t i = 0; i < n; ++i) {
    // The search starts after the slot taken last: with 8 slots and round_robin_ at 6 the order is
    // 6, 7, 0, 1 and so on. Slots are thus reused as late as possible.
    const std::size_t s = static_cast<std::size_t>((round_robin_ + i) % n);
    // A finished voice counts as free even before cleanup_slots has cleared its flag.
    if (!used_[s] || voice_finished(slots_[s])) {
      chosen = s;
      round_robin_ = (s + 1) % n;
      break;
    }
  }
  // With no slot free, the one at the round-robin position is taken from its voice, which then
  // fades out as a tail.
  if (chosen == n) {
    chosen = static_cast<std::size_t>(round_robin_ % n);
    round_robin_ = (round_robin_ + 1) % n;
  }
  if (used_[chosen]) retire_slot(chosen);
  key_map_.erase_slot(chosen);

  build_voice(chosen, key, channel, vel);
  used_[chosen] = true;
  key_map_.insert(note_key, chosen);
}

void Engine::build_voice(std::size_t slot, int key, int channel, float vel) {
  Voice& v = slots_[slot];
  const float rate = patch_.sampleRate;
  const float pitch = key_pitch(patch_, key);

  // 1. Tables and the copied templates. Whatever handles the slot's previous voice held
  // are parked for the owner to drop.
  release_.keep_replaced(v.tables, tables_);
  // Voices hold their own table handle, so later replacing the engine's tables does not affect a
  // note that is sounding.
  v.tables = tables_;
  v.routes = routes_template_;
  v.controllers = patch_.controllers;
  v.dfilter = dfilter_template_;
  v.afilter = afilter_template_;
  v.amp = amp_template_;
  for (std::size_t i = 0; i < kNoiseCount; ++i) v.noises[i] = noise_template_[i];
  for (std::size_t i = 0; i < kEnvCount; ++i) v.envs[i] = patch_.envs[i];

  // 2. Tempo-synced LFO rates, kept in the engine's templates; 3. LFO start phases.
  update_lfo_rates();
  // Must follow update_lfo_rates, since it copies the LFO templates including their rates.
  start_voice_lfos(v, key);
  // 4, 5. Filters; 6, 7. FM layout, oscillators and their sources.
  start_voice_filters(v, rate);
  start_voice_oscillators(v, key, vel, pitch);
  // 8. Two draws taken and discarded.
  (void)voice_draw();
  (void)voice_draw();
  // 9 to 13 and the rest of the per-note state.
  start_voice_state(v, key, channel, vel, pitch);
}

// The voice-start draws (LFO phases here, super unison seeds in start_voice_oscillators,
// two discarded after them) are taken in that order for every note, so a note's sound does
// not depend on which of its parts happen to use them.
void Engine::start_voice_lfos(Voice& v, int key) {
  const float rate = patch_.sampleRate;
  const auto k = static_cast<std::uint32_t>(key);
  // 3. LFO start phases.
  for (std::size_t i = 0; i < kLfoCount; ++i) {
    const LfoPatch& lp = patch_.lfos[i];
    Lfo& l = v.lfos[i];
    // Copies the whole template, running state included, so nothing remains of the slot's previous
    // note.
    l = lfo_template_[i];
    float start = 0.0f;
    const auto lfo_draw = [&](std::uint32_t offset) {
      const std::uint32_t n = voice_draw();
      // The sum wraps at 32 bits. The key and the LFO index enter separately, so the LFOs of one
      // note get different phases even for equal counts.
      const std::uint32_t r = n * 0x9E3779B1u + k * 256u + offset + static_cast<std::uint32_t>(i);
      return static_cast<float>(unit_from_u32(r));
    };
    switch (static_cast<TrigSync>(lp.trigSync)) {
      case TrigSync::Single:
        start = 0.0f;
        break;
      case TrigSync::Off:
        // This mode takes a drawn phase regardless of patch_.randomise, while the default mode
        // adds one to the patch phase only when it is set.
        start = lfo_draw(61);
        break;
      case TrigSync::Poly:
      default:
        start = lp.phase + (patch_.randomise ? lfo_draw(20) : 0.0f);
        break;
    }
    // The sum may pass one cycle: a patch phase of 0.75 plus a draw of 0.5 starts at 0.25.
    l.start(wrap01(start), rate);
    v.lfo_dest[i] = static_cast<LfoDest>(lp.dest < kLfoDestCount ? lp.dest : 0);
    v.lfo_amount[i] = lp.amount;
  }

}

void Engine::start_voice_filters(Voice& v, float rate) {
  // 4. Digital filters.
  const std::uint8_t kind = dfilter_template_.kind;
  for (DigitalFilter& f : v.dfilters) {
    // A new filter object clears the history left by the slot's previous voice, which could
    // otherwise be heard at the note start.
    f = DigitalFilter(kind, dfilter_template_.post_drive, rate);
    f.drive = digital_drive(kind, dfilter_template_.morph_drive);
    f.level = clamp_finite(dfilter_template_.level / 64.0f, 0.0f, 2.0f);
    f.set_params(cutoff_hz(dfilter_template_.cutoff), dfilter_template_.reso / 128.0f,
                 dfilter_template_.morph_drive / 128.0f);
  }
  // 5. Analog filters.
  const float a_cut = std::clamp(cutoff_hz(afilter_template_.cutoff), 10.0f, 0.49f * rate);
  for (AnalogFilter& f : v.afilters) {
    f = AnalogFilter(afilter_template_.model, rate, clamp01(afilter_template_.pre_drive / 128.0f), a_cut,
                     clamp01(afilter_template_.reso / 128.0f));
  }
}

void Engine::start_voice_oscillators(Voice& v, int key, float vel, float pitch) {
  const float rate = patch_.sampleRate;
  const auto k = static_cast<std::uint32_t>(key);
  // 6. FM layout.
  v.layout = build_fm_layout(patch_.algorithm);

  // 7. Oscillators and their sources.
  for (std::size_t i = 0; i < kOscCount; ++i) {
    VoiceOsc& o = v.oscs[i];
    const OscPatch& p = patch_.oscs[i];
    release_.keep_replaced(o.wavetable_mips, p.wavetable);
    set_osc_settings(o, p);
    const float f = osc_frequency(p.pitchMode, p.pitchValue, p.keytrack, pitch);
    o.increment = f / rate;
    // The slot is reused, so the running values of its previous note are reset one by one;
    // set_osc_settings covers only the settings.
    o.table_level = 0;
    o.table_freq = 0.0f;
    o.prev_out = 0.0f;
    o.fm_sign = 0.0f;
    o.pm_applied = 0.0f;
    o.pm_sum = 0.0f;
    // Needs the start phase that set_osc_settings has just taken from the patch.
    o.phase = o.start_phase;
    o.env.start(vel, rate);
    const OscSource kind = osc_source_from_code(source_template_[i].kind);
    OscSourceState& src = o.source;
    keep_source_handles(src, source_template_[i], p);
    // Prepares the source for this kind; the unison phases and the zone start below rely on it
    // having run.
    start_osc_source(src, source_template_[i], wave_selection(p), tables_, f, rate);
    if (src.kind == OscSource::SixOp) restart_six_op_envelopes(*src.six_op, *o.op_envs, rate);
    o.pluck_sub = p.ksSub;
    if (kind == OscSource::Super) {
      // One unison draw per super oscillator, whether or not it sounds.
      const std::uint32_t n = voice_draw();
      const std::uint32_t seed = (n * 0x9E3779B1u + k * 256u + static_cast<std::uint32_t>(i)) | 1u;
      for (std::uint32_t j = 1; j <= kSuperVoiceCount; ++j) {
        // Each unison voice hashes its own multiple of the constant added to the seed, so
        // neighbouring voices get unrelated phases in [0, 1).
        src.super_source.phases[j - 1] = unit24_from_u32(murmur3_fmix32(seed + j * 0x9E3779B9u));
      }
    } else if (kind == OscSource::SampleZone) {
      // Converts the frequency back to a note number: 440 Hz gives 69 and 880 Hz gives 81. The
      // lower limit of 1 Hz keeps the logarithm finite when a fixed frequency is 0.
      src.zones.start(12.0f * std::log2(std::max(f, 1.0f) / 440.0f) + 69.0f, vel);
    }
  }
}

void Engine::start_voice_state(Voice& v, int key, int channel, float vel, float pitch) {
  const float rate = patch_.sampleRate;
  const auto k = static_cast<std::uint32_t>(key);
  // 9. Envelopes.
  for (Envelope& e : v.envs) e.start(vel, rate);
  for (VoiceNoise& n : v.noises) n.env.start(vel, rate);

  // 10. Voice modulation value; 11. noise seeds.
  v.voicemod = voicemod_for_key(key);
  v.noises[0].gen = NoiseGenerator{};
  v.noises[1].gen = NoiseGenerator{};
  // The seeds depend on the key alone, so a repeated key gets the same noise; the two constants
  // keep both generators apart.
  v.noises[0].gen.state = (k * 512u) ^ 0xBA5FD551u;
  v.noises[1].gen.state = (k * 512u) ^ 0x18065F82u;

  // The rest of the per-note state.
  v.pan = patch_.pan;
  v.ring_amount = clamp01(patch_.ringAmount);
  v.ring_note = pitch;
  v.ring_phase = 0.0f;
  v.drive = clamp01(patch_.analog);
  v.drive_pin = 0.0f;
  v.drive_pout = 0.0f;
  v.fm_depth = patch_.modIndex;
  v.wave_pos_base = patch_.wavePosition;
  v.key = static_cast<std::uint8_t>(key);
  v.channel = static_cast<std::uint8_t>(channel);
  v.velocity = vel;
  v.raw_velocity = vel;
  v.poly_pressure = 0.0f;
  v.sample_rate = rate;
  v.base_pitch = pitch;
  v.mpe_bend = 0.0f;
  v.mpe_timbre = 0.0f;
  v.mpe_timbre_unipolar = 0.5f;
  v.seqmod = seq_mod_;

  // 12. Smoothing: every value starts at its target; the patch level is taken at once by
  // the first block.
  v.smoothing.coeff = 1.0f - std::exp(-1.0f / (0.005f * std::max(rate, 1.0f)));
  v.set_smoothing_targets(dfilter_template_.cutoff, dfilter_template_.reso, afilter_template_.cutoff,
                          afilter_template_.reso, amp_template_.vca_level, patch_.modIndex);
  // Without this the new note would slide from the cutoff and levels of the voice that used the
  // slot before.
  v.settle_smoothing();
  // NaN compares unequal to every number, so no real patch level can be mistaken for a target that
  // is already set.
  v.smoothing.target[VoiceSmoothing::kPatchLevel] = std::numeric_limits<float>::quiet_NaN();
  v.patch_level = 0.0f;

  // 13. Glide from the previous note.
  if (last_note_set_ && patch_.glide > kGlideMinSeconds) {
    v.glide_offset = last_note_pitch_ - pitch;
    v.glide_factor = std::exp(-3.0f / (patch_.glide * rate));
  } else {
    v.glide_offset = 0.0f;
    v.glide_factor = 0.0f;
  }
  // Updated only after the glide above has read the previous note's pitch.
  last_note_set_ = true;
  last_note_pitch_ = pitch;

  // The voice in the slot may have come from the tail pool with its fade completed, and would stay
  // silent without this reset.
  v.fade_gain = 1.0f;
  v.fade_step = 0.0f;
  v.mono = true;
  v.released = false;
  v.meters = {};
  v.samples = 0;
}

// ---- Block render -------------------------------------------------------------------------------

float Engine::player_tempo() const {
  return choose_tempo(patch_.arp.tempo, ext_tempo_, ext_age_, patch_.sampleRate, true);
}

FxParams Engine::effect_block() const {
  // Works on a copy, so the tempo-derived values below do not overwrite what the patch says.
  FxParams b = patch_.fx;
  const float rate = patch_.sampleRate;
  const float fx_tempo = choose_tempo(patch_.arp.tempo, ext_tempo_, ext_age_, rate, b.delayMidiTempo != 0);
  b.effectTempo = fx_tempo;
  if (b.delaySync != 0) {
    // In sync mode the patch's own delay time is replaced: a division of one beat at 120 bpm gives
    // 0.5 s.
    b.delayTime = static_cast<float>(sync_division_beats(b.delayDiv % 24) * 60.0 / std::max(fx_tempo, 1.0f));
  }
  b.drumTempo = choose_tempo(patch_.arp.tempo, ext_tempo_, ext_age_, rate, b.drumboxMidiTempo != 0);
  return b;
}

void Engine::copy_settings_for_block() {
  const float rate = patch_.sampleRate;
  ArpSettings a = patch_.arp;
  a.tempo = choose_tempo(patch_.arp.tempo, ext_tempo_, ext_age_, rate, patch_.arp.midiTempo);
  scheduler_.arp().set_settings(a);

  SeqState& seq = scheduler_.seq();
  const SeqSettings& previous = seq.settings();
  // Evaluated before set_settings replaces the settings being compared. The sequence starts over
  // only when its direction changes or it is switched on, not at each block.
  const bool reset = previous.direction != patch_.seq.direction || (!previous.enabled && patch_.seq.enabled);
  seq.set_settings(patch_.seq);
  seq.set_tempo(choose_tempo(patch_.arp.tempo, ext_tempo_, ext_age_, rate, patch_.seq.midiTempo));
  if (reset) seq.reset();
}

void Engine::render_segment(std::size_t pos, std::size_t len, std::span<float> left, std::span<float> right) {
  float* l = left.data() + pos;
  float* r = right.data() + pos;
  // A negative or NaN patch level becomes 0, since std::max returns its first argument's
  // counterpart only when the comparison holds.
  const float level = std::max(patch_.level, 0.0f);
  // Voices a group at a time (their ladders run side by side); each sample still receives
  // the voices in slot order.
  std::array<Voice*, kVoiceGroupMax> group{};
  std::size_t group_count = 0;
  const auto flush = [&] {
    if (group_count == 0) return;
    // The shared scratch can be unavailable. The voices are then rendered one by one with the
    // engine's own scratch, so the block is still complete.
    if (VoiceGroupScratch* shared = take_shared_voice_scratch()) {
      Voice::render_group(group.data(), group_count, l, r, len, level, *shared);
      give_back_shared_voice_scratch();
    } else {
      for (std::size_t i = 0; i < group_count; ++i) group[i]->render(l, r, len, level, *solo_scratch_);
    }
    group_count = 0;
  };
  const auto render_voice = [&](Voice& v) {
    group[group_count++] = &v;
    if (group_count == kVoiceGroupMax) flush();
  };
  for (std::size_t s = 0; s < polyphony_; ++s) {
    if (used_[s]) render_voice(slots_[s]);
  }
  // Finishes the partly filled group before the SoundFont player and the tails, so the order of
  // slots, player and tails stays fixed.
  flush();
  if (sub_) sub_->render(std::span<float>(l, len), std::span<float>(r, len));
  for (std::size_t i = 0; i < tail_count_; ++i) render_voice(tail_pool_[tail_order_[i]]);
  flush();
}

void Engine::cleanup_tails() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tail_count_; ++i) {
    const std::size_t idx = tail_order_[i];
    // Packs the surviving indices to the front in their old order, which drop_oldest_tail depends
    // on. The voices themselves stay in the pool.
    if (!voice_finished(tail_pool_[idx])) tail_order_[kept++] = idx;
  }
  tail_count_ = kept;
}

void Engine::cleanup_slots() {
  for (std::size_t s = 0; s < polyphony_; ++s) {
    if (used_[s] && voice_finished(slots_[s])) {
      used_[s] = false;
      // Erased together with the flag; otherwise a late note-off or pressure message would still
      // find the slot under its old key.
      key_map_.erase_slot(s);
    }
  }
}

void Engine::render(std::span<float> left, std::span<float> right) {
  // Adds with saturation: comparing against the remaining distance avoids an overflow, and the age
  // stays at kNoExternalTempoAge once it gets there.
  ext_age_ = left.size() > kNoExternalTempoAge - ext_age_ ? kNoExternalTempoAge : ext_age_ + left.size();
  const std::size_t n = std::min(left.size(), right.size());
  const bool arp_on = patch_.arp.enabled;
  const bool seq_on = patch_.seq.enabled;
  if (arp_on || seq_on) copy_settings_for_block();

  SchedulerHost host{*this};
  std::size_t pos = 0;
  int zero_advances = 0;
  while (pos < n) {
    // The segment runs up to the nearest event. In a 512-frame block with a gate ending in 100
    // samples, 100 are rendered, the scheduler advances, and 412 remain.
    std::uint64_t next = n - pos;
    for (const NoteScheduler::GateTimer& t : scheduler_.gate_timers()) next = std::min(next, t.remaining);
    for (const NoteScheduler::Repeat& r : scheduler_.repeats()) next = std::min(next, r.remaining);
    if (seq_on) {
      const SeqState& seq = scheduler_.seq();
      for (const SeqEvent& e : seq.pending()) next = std::min(next, e.time);
      if (seq.running()) {
        // Rounded up so that the step lies within the segment: a step due in 10.25 samples gives a
        // segment of 11. A negative time counts as due now.
        next = std::min(next, static_cast<std::uint64_t>(std::ceil(std::max(seq.time_to_next_step(), 0.0))));
      }
    } else if (arp_on) {
      const ArpState& arp = scheduler_.arp();
      if (arp.settings().enabled && arp.running() && !arp.pattern().empty()) {
        next = std::min(next, static_cast<std::uint64_t>(std::ceil(std::max(arp.time_to_next_step(), 0.0))));
      }
    }
    // Events that are already due run without rendering anything, but only twice per call, as the
    // counter is not reset. After that a due event costs one sample, so the loop is sure to end.
    if (next == 0 && zero_advances < 2) {
      scheduler_.advance(host, 0, seq_on, arp_on);
      ++zero_advances;
      continue;
    }
    const std::size_t seg = next == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(next, n - pos));
    // Sound comes before the scheduler's advance, so notes started or released by it take effect
    // from the next segment.
    render_segment(pos, seg, left, right);
    scheduler_.advance(host, seg, seq_on, arp_on);
    pos += seg;
  }

  cleanup_tails();
  particle_.process(left.first(n), right.first(n));
  const FxParams block = effect_block();
  rack_.process(left.first(n), right.first(n), block);
  cleanup_slots();
}

// ---- Notes --------------------------------------------------------------------------------------

void Engine::mono_remove(int key, int channel, bool match_channel) {
  // Keeps the remaining entries in the order they were pressed, so the last one is still the most
  // recent key.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < mono_count_; ++i) {
    const auto& e = mono_stack_[i];
    // Without match_channel the key is removed on each channel it was pressed on.
    const bool match = e.first == key && (!match_channel || e.second == (channel & 0x0F));
    if (!match) mono_stack_[kept++] = e;
  }
  mono_count_ = kept;
}

void Engine::note_on(int key, float velocity) {
  key = clamp_key(key);
  const float v = clamp01(velocity);
  const DrumKeyAction drum = drum_key_action(key, v, patch_.fx);
  if (drum.drum_key) {
    // A drum key ends here even when no drum voice belongs to it, so it does not also start a
    // note.
    if (drum.voice != DrumSequencer::kNoVoice) rack_.drum_hit(drum.voice, drum.velocity);
    return;
  }
  if (sub_ && sub_in_use_) {
    soundfont_note_on(*sub_, key, v);
    return;
  }
  if (patch_.arp.enabled || patch_.seq.enabled) {
    // No voice starts here: the keys are only recorded, and the scheduler starts the notes through
    // SchedulerHost while a block is rendered.
    scheduler_.arp().key_down(static_cast<std::uint8_t>(key), v);
    scheduler_.seq().key_start(static_cast<std::uint8_t>(key));
    return;
  }
  if (patch_.mono) {
    // Removing the key before appending it keeps a single entry, placed last as the newest. When
    // the stack is full the note still sounds but is not remembered for a return.
    mono_remove(key, 0, false);
    if (mono_count_ < kMonoStackRoom) mono_stack_[mono_count_++] = {static_cast<std::uint8_t>(key), 0};
  }
  start_voice(key, 0, false, v);
}

void Engine::note_on_channel(int key, int channel, bool keyed, float velocity) {
  key = clamp_key(key);
  channel &= 0x0F;
  const float v = clamp01(velocity);
  const DrumKeyAction drum = drum_key_action(key, v, patch_.fx);
  if (drum.drum_key) {
    if (drum.voice != DrumSequencer::kNoVoice) rack_.drum_hit(drum.voice, drum.velocity);
    return;
  }
  if (patch_.arp.enabled || patch_.seq.enabled) {
    scheduler_.arp().key_down(static_cast<std::uint8_t>(key), v);
    scheduler_.seq().key_start(static_cast<std::uint8_t>(key));
    return;
  }
  if (patch_.mono) {
    // A keyed note is told apart by its channel, so the same key held on two channels has two
    // entries.
    mono_remove(key, channel, keyed);
    if (mono_count_ < kMonoStackRoom) {
      mono_stack_[mono_count_++] = {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(channel)};
    }
  }
  start_voice(key, channel, keyed, v);
}

void Engine::release_key(int key) {
  for (std::size_t s = 0; s < polyphony_; ++s) {
    const auto nk = key_map_.key_of(s);
    // The low byte of a note key is the key number, so this releases matching voices on whichever
    // channel they were started.
    if (nk && (*nk & 0xFF) == key && used_[s]) release_voice(slots_[s]);
  }
}

void Engine::note_off(int key) {
  key = clamp_key(key);
  // Tests only that the player exists, not sub_in_use_, so a note begun before a patch change
  // still receives its note-off.
  if (sub_) soundfont_note_off(*sub_, key);
  release_held_key(key);
  // With either one switched on, the voices belong to the scheduler, which releases them itself.
  if (patch_.arp.enabled || patch_.seq.enabled) return;
  // When an earlier key is still held, the sounding voice returns to it and must not be released.
  if (patch_.mono && mono_note_off(key, 0, false)) return;
  release_key(key);
}

// The held list and the sequencer's key gate follow every note-off, whether or not the
// arpeggiator or the sequencer is on at that moment: a key pressed while one was on and
// released after it was switched off would otherwise stay held and play again, without any
// key down, as soon as it is switched back on.
void Engine::release_held_key(int key) {
  scheduler_.arp().key_up(static_cast<std::uint8_t>(key));
  scheduler_.seq().key_release(static_cast<std::uint8_t>(key));
}

void Engine::note_off_keyed(int key, int channel, bool keyed) {
  key = clamp_key(key);
  channel &= 0x0F;
  // Scheduled and unkeyed notes are not distinguished by channel, so they take the path that goes
  // by key alone.
  if (patch_.arp.enabled || !keyed || patch_.seq.enabled) {
    note_off(key);
    return;
  }
  release_held_key(key);
  if (patch_.mono && mono_note_off(key, channel, keyed)) return;
  // Looks up the exact pair of key and channel, leaving the same key on another channel sounding.
  if (auto s = key_map_.find(note_key_of(key, channel, true))) {
    if (*s < polyphony_ && used_[*s]) release_voice(slots_[*s]);
  }
}

bool Engine::mono_note_off(int key, int channel, bool keyed) {
  // Returns true when the voice went back to a key that is still held; false tells the caller to
  // carry out an ordinary release.
  if (mono_count_ == 0) return false;
  mono_remove(key, channel, keyed);
  if (mono_count_ == 0) return false;
  // With 60 and then 64 held, releasing 64 leaves 60 as the newest entry, and the voice is retuned
  // to it.
  const auto [k, c] = mono_stack_[mono_count_ - 1];
  std::size_t slot = polyphony_;
  for (std::size_t s = 0; s < polyphony_; ++s) {
    const Voice& v = slots_[s];
    if (used_[s] && !v.released && !voice_faded(v)) {
      slot = s;
      break;
    }
  }
  // Releasing a key that is held but not sounding changes no pitch: with 64 sounding, letting go
  // of 60 only removes it from the stack.
  if (slot == polyphony_ || slots_[slot].key != key) return false;
  Voice& v = slots_[slot];
  const float pitch = key_pitch(patch_, k);
  retune_voice(v, k, pitch);
  v.channel = static_cast<std::uint8_t>(c & 0x0F);
  key_map_.erase_slot(slot);
  // The slot is filed under the key it now plays, so that key's own note-off will find it.
  key_map_.insert(note_key_of(k, c, keyed), slot);
  last_note_set_ = true;
  last_note_pitch_ = pitch;
  return true;
}

void Engine::note_on_swell(int key, std::uint32_t ramp_length, float start_velocity, float target_velocity) {
  if (sub_ && sub_in_use_) {
    key = clamp_key(key);
    const float s = clamp01(start_velocity);
    soundfont_note_on(*sub_, key, s);
    const float t = clamp01(target_velocity);
    // A target within 0.02 of the start is treated as no swell.
    if (std::fabs(t - s) > 0.02f) {
      if (SoundFontSubVoice* sv = sub_->active_voice_for_key(static_cast<std::uint8_t>(key))) {
        // The squared ratio becomes the gain: from a velocity of 0.5 to 1.0 it is 2, giving 4. The
        // floors of 0.05 avoid a division by zero, and the result is held between 0.05 and 8.
        const float ratio = std::max(t, 0.05f) / std::max(sv->bank.velocity(), 0.05f);
        sv->bank.set_swell(std::clamp(ratio * ratio, 0.05f, 8.0f), std::max<std::uint32_t>(ramp_length, 1));
      }
    }
    return;
  }
  // Outside the SoundFont player the ramp and the target velocity are ignored and the note plays
  // at its start velocity.
  note_on(key, start_velocity);
}

void Engine::all_notes_off() {
  if (sub_) sub_->release_all();
  scheduler_.arp().all_notes_off();
  scheduler_.seq().all_notes_off();
  rack_.drum_sequencer().set_transport(false);
  // Drops pending gates and repeats, so nothing scheduled earlier starts a note afterwards.
  scheduler_.clear();
  mono_count_ = 0;
  // The next note then starts without gliding from the last one.
  last_note_set_ = false;
  for (std::size_t s = 0; s < polyphony_; ++s) {
    // The voices are released, not cut, so they sound through their release; used_ stays set until
    // cleanup_slots finds them finished.
    if (used_[s]) release_voice(slots_[s]);
  }
  key_map_.clear();
}

void Engine::apply_mpe(int channel, bool has_bend, bool has_timbre, float bend, float timbre) {
  const float t = clamp01(timbre);
  // Spreads 0 to 1 over -1 to 1, with 0.5 as the neutral middle.
  const float y = 2.0f * (t - 0.5f);
  const float b = clamp_finite(bend, -1.0f, 1.0f);
  // Wraps any integer into 0 to 15, so -1 becomes 15.
  const auto ch = static_cast<std::uint8_t>(((channel % 16) + 16) % 16);
  const float range = std::max(patch_.bendRange, 0.0f);
  const auto update = [&](Voice& v) {
    if (v.channel != ch) return;
    if (has_bend) v.mpe_bend = range * b;
    if (has_timbre) {
      v.mpe_timbre_unipolar = t;
      v.mpe_timbre = y;
    } else {
      // With no new timbre, the value is worked out again from the last one received.
      v.mpe_timbre = 2.0f * (v.mpe_timbre_unipolar - 0.5f);
    }
  };
  for (std::size_t s = 0; s < polyphony_; ++s) {
    if (used_[s]) update(slots_[s]);
  }
  // Fading voices follow their channel too, so a bend does not leave them at the old pitch.
  for (std::size_t i = 0; i < tail_count_; ++i) update(tail_pool_[tail_order_[i]]);
}

// ---- Controllers --------------------------------------------------------------------------------

void Engine::copy_controllers_to_voices() {
  for (std::size_t s = 0; s < polyphony_; ++s) {
    if (used_[s]) slots_[s].controllers = patch_.controllers;
  }
  for (std::size_t i = 0; i < tail_count_; ++i) tail_pool_[tail_order_[i]].controllers = patch_.controllers;
}

void Engine::set_controller(int number, int value) {
  if (number < 0 || number > 127) return;
  const float v = static_cast<float>(std::clamp(value, 0, 127)) / 127.0f;
  // Stored in the patch as well as in the voices, because build_voice takes a new note's
  // controllers from there.
  patch_.controllers[static_cast<std::size_t>(number)] = v;
  // Controllers 1, 11 and 64 are also written to named entries, so both ways of reading them give
  // the same value.
  if (number == 1) patch_.controllers[kCtlModWheel] = v;
  if (number == 11) patch_.controllers[kCtlExpression] = v;
  if (number == 64) patch_.controllers[kCtlSustain] = v;
  copy_controllers_to_voices();
}

void Engine::set_pitch_bend(float bend) {
  // Holds the bend already multiplied by the range, so a later change of range takes effect only
  // with the next bend message.
  patch_.controllers[kCtlPitchBend] = std::max(patch_.bendRange, 0.0f) * clamp_finite(bend, -1.0f, 1.0f);
  copy_controllers_to_voices();
}

void Engine::set_channel_pressure(float value) {
  patch_.controllers[kCtlChannelPressure] = clamp01(value);
  copy_controllers_to_voices();
}

void Engine::set_poly_pressure(int key, float value) {
  const float p = clamp01(value);
  for (std::size_t s = 0; s < polyphony_; ++s) {
    const auto nk = key_map_.key_of(s);
    // Goes through the key map, so it reaches this key on each channel but not voices that have
    // moved to the tails.
    if (nk && (*nk & 0xFF) == (key & 0xFF)) slots_[s].poly_pressure = p;
  }
}

void Engine::set_external_tempo(float bpm) {
  // An invalid tempo leaves the last good one in place, and its age keeps growing.
  if (!(bpm > 0.0f) || !std::isfinite(bpm)) return;
  ext_tempo_ = bpm;
  ext_age_ = 0;
}

void Engine::sequencer_transport(bool start) {
  if (start) {
    scheduler_.seq().transport_start();
  } else {
    scheduler_.seq().transport_stop();
  }
}

void Engine::raise_levels(std::array<float, kVoiceMeterCount>& levels) const {
  for (std::size_t s = 0; s < polyphony_; ++s) {
    if (!used_[s]) continue;
    const Voice& v = slots_[s];
    // Levels are only raised, so calling this on several engines with one array collects their
    // peaks. The caller has to reset the array; tails do not contribute.
    for (std::size_t m = 0; m < kVoiceMeterCount; ++m) levels[m] = std::max(levels[m], v.meters[m]);
  }
}

// ---- Operations on all engines of a stack --------------------------------------------------------

void note_off_channel(std::span<const std::unique_ptr<Engine>> engines, int key, int channel, bool keyed) {
  for (const auto& e : engines) {
    // Empty places in the stack are allowed and skipped.
    if (e) e->note_off_keyed(key, channel, keyed);
  }
}

void apply_mpe_expression(std::span<const std::unique_ptr<Engine>> engines, int channel, bool has_bend,
                          bool has_timbre, float bend, float timbre) {
  for (const auto& e : engines) {
    if (e) e->apply_mpe(channel, has_bend, has_timbre, bend, timbre);
  }
}

}  // namespace moravox
