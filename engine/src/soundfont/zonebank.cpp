#include "soundfont/zonebank.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "filters/cookbook.hpp"

namespace moravox {

namespace {

constexpr float kFloorDb = -100.0f;
constexpr float kMinAmplitude = 0.00001f;
constexpr float kMinReleaseSeconds = 0.004f;
constexpr float kMinRenderReleaseSeconds = 0.001f;
constexpr float kLfoBaseHz = 8.176f;
constexpr float kFilterBypassCents = 13490.0f;
constexpr float kFilterBypassQDb = 0.5f;
constexpr float kFilterRetuneCents = 4.0f;
constexpr float kMaxPitchRatio = 64.0f;
constexpr float kSampleScale = 1.0f / 32768.0f;
// The share of a zone's stored initial attenuation that is applied.
constexpr float kStoredAttenuationScale = 0.4f;
constexpr float kSilence = 1e-30f;
// Frames one sub-engine voice renders at a time into its stack buffer.
constexpr std::size_t kRunFrames = 128;
// Generator values after modulation are held here so that no sum reaches infinity.
constexpr float kGeneratorLimit = 1.0e8f;
// Sample offsets are held here so that index arithmetic never overflows.
constexpr std::int64_t kOffsetLimit = std::int64_t{1} << 52;

float clampf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

// Timecents to seconds: 2^(min(t, 8000)/1200), 0 below -11999.
float timecents(float t) {
  if (t < -11999.0f) return 0.0f;
  return std::exp2(std::min(t, 8000.0f) / 1200.0f);
}

// A hold or decay time scaled by the key when its keynum generator is not 0.
float key_scaled(float t, float keynum, int key) {
  if (keynum == 0.0f) return timecents(t);
  return timecents(t + std::trunc(keynum * static_cast<float>(60 - key)));
}

float lfo_hz(float cents) { return kLfoBaseHz * std::exp2(clampf(cents, -16000.0f, 4500.0f) / 1200.0f); }

// Triangle: 0 at phase 0, 1 at a quarter, -1 at three quarters.
float triangle(float phase) {
  if (phase < 0.25f) return 4.0f * phase;
  if (phase < 0.75f) return 2.0f - 4.0f * phase;
  return 4.0f * phase - 4.0f;
}

float wrap01(float x) {
  float f = x - std::floor(x);
  if (!(f >= 0.0f) || f >= 1.0f) f = 0.0f;
  return f;
}

// One modulator source in 0..1 (then shaped): the SoundFont 2 operator with this engine's
// fixed controller values.
float modulator_source(std::uint16_t op, int key, int vel) {
  const std::uint16_t index = op & kSf2ModIndexMask;
  const bool controller = (op & kSf2ModControllerFlag) != 0;
  if (!controller && index == 0) return 1.0f;  // no controller: no shaping either
  float x = 0.0f;
  if (controller) {
    switch (index) {
      case 7: x = 100.0f / 127.0f; break;
      case 10: x = 64.0f / 127.0f; break;
      case 11: x = 1.0f; break;
      default: x = 0.0f; break;
    }
  } else {
    switch (index) {
      case 2: x = static_cast<float>(vel) / 127.0f; break;
      case 3: x = static_cast<float>(key) / 127.0f; break;
      case 14: x = 0.5f; break;
      case 16: x = 2.0f / 127.0f; break;
      default: x = 0.0f; break;
    }
  }
  if ((op & kSf2ModDirectionFlag) != 0) x = 1.0f - x;
  switch (op >> kSf2ModTypeShift) {
    case 1:  // concave
      x = x >= 0.999f ? 1.0f : clampf(-0.41666666f * std::log10(1.0f - x), 0.0f, 1.0f);
      break;
    case 2:  // convex
      x = 1.0f - x >= 0.999f ? 0.0f : 1.0f - clampf(-0.41666666f * std::log10(x), 0.0f, 1.0f);
      break;
    case 3:  // switch
      x = x >= 0.5f ? 1.0f : 0.0f;
      break;
    default:
      break;
  }
  if ((op & kSf2ModPolarityFlag) != 0) x = 2.0f * x - 1.0f;
  return x;
}

std::int64_t offset_of(float fine, float coarse) {
  const double v = static_cast<double>(fine) + 32768.0 * static_cast<double>(coarse);
  return std::clamp(saturating_cast<std::int64_t>(v), -kOffsetLimit, kOffsetLimit);
}

// Catmull-Rom cubic through p1 (t = 0) and p2 (t = 1); over float, or four samples side by
// side in lanes with the same operations in the same order.
template <class T>
T catmull_rom(T p0, T p1, T p2, T p3, T t) {
  return p1 + 0.5f * t *
                  (p2 - p0 +
                   t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
}

// The timed stages (delay, attack, hold) of both envelopes: while `t` lies within the
// stage's length the stage goes on and its time becomes `t` (false); once past it, `t` is
// what is left after the stage and the envelope moves on to `next` (true).
bool timed_stage_passed(float& t, float length, ZoneEnvStage next, ZoneEnvStage& stage, float& time) {
  if (t < length) {
    time = t;
    return false;
  }
  t -= length;
  stage = next;
  return true;
}

// Volume envelope (dB) advanced by dt; answers false once it has ended.
bool advance_volume(ZoneVoice& z, float dt) {
  float t = z.vol_time + dt;
  for (;;) {
    switch (z.vol_stage) {
      case ZoneEnvStage::Delay:
        if (!timed_stage_passed(t, z.vol_delay, ZoneEnvStage::Attack, z.vol_stage, z.vol_time)) {
          z.vol_level = kFloorDb;
          return true;
        }
        continue;
      case ZoneEnvStage::Attack:
        if (!timed_stage_passed(t, z.vol_attack, ZoneEnvStage::Hold, z.vol_stage, z.vol_time)) {
          z.vol_level = 20.0f * std::log10(std::max(t / z.vol_attack, kMinAmplitude));
          return true;
        }
        continue;
      case ZoneEnvStage::Hold:
        if (!timed_stage_passed(t, z.vol_hold, ZoneEnvStage::Decay, z.vol_stage, z.vol_time)) {
          z.vol_level = 0.0f;
          return true;
        }
        continue;
      case ZoneEnvStage::Decay: {
        const float level = z.vol_decay > 0.0f ? -100.0f * t / z.vol_decay : -z.vol_sustain_db;
        z.vol_time = t;
        if (level <= -z.vol_sustain_db) {
          z.vol_level = -z.vol_sustain_db;
          z.vol_stage = ZoneEnvStage::Sustain;
        } else {
          z.vol_level = level;
        }
        break;
      }
      case ZoneEnvStage::Sustain:
        z.vol_level = -z.vol_sustain_db;
        z.vol_time = t;
        break;
      case ZoneEnvStage::Release: {
        const float r = std::max(z.vol_release, kMinRenderReleaseSeconds);
        z.vol_level = z.vol_release_from - 100.0f * t / r;
        z.vol_time = t;
        break;
      }
      case ZoneEnvStage::Done:
        z.vol_level = kFloorDb;
        return false;
    }
    break;
  }
  if (z.vol_level <= kFloorDb) {
    z.vol_level = kFloorDb;
    z.vol_stage = ZoneEnvStage::Done;
    return false;
  }
  return true;
}

// Modulation envelope (0..1) advanced by dt.
void advance_modulation(ZoneVoice& z, float dt) {
  float t = z.mod_time + dt;
  for (;;) {
    switch (z.mod_stage) {
      case ZoneEnvStage::Delay:
        if (!timed_stage_passed(t, z.mod_delay, ZoneEnvStage::Attack, z.mod_stage, z.mod_time)) {
          z.mod_level = 0.0f;
          return;
        }
        continue;
      case ZoneEnvStage::Attack:
        if (!timed_stage_passed(t, z.mod_attack, ZoneEnvStage::Hold, z.mod_stage, z.mod_time)) {
          z.mod_level = t / z.mod_attack;
          return;
        }
        continue;
      case ZoneEnvStage::Hold:
        if (!timed_stage_passed(t, z.mod_hold, ZoneEnvStage::Decay, z.mod_stage, z.mod_time)) {
          z.mod_level = 1.0f;
          return;
        }
        continue;
      case ZoneEnvStage::Decay: {
        const float floor_level = 1.0f - z.mod_sustain;
        const float level = z.mod_decay > 0.0f ? 1.0f - t / z.mod_decay : floor_level;
        z.mod_time = t;
        if (level <= floor_level) {
          z.mod_level = floor_level;
          z.mod_stage = ZoneEnvStage::Sustain;
        } else {
          z.mod_level = level;
        }
        return;
      }
      case ZoneEnvStage::Sustain:
        z.mod_level = 1.0f - z.mod_sustain;
        z.mod_time = t;
        return;
      case ZoneEnvStage::Release: {
        const float r = std::max(z.mod_release, kMinRenderReleaseSeconds);
        z.mod_level = std::max(z.mod_release_from - t / r, 0.0f);
        z.mod_time = t;
        if (z.mod_level <= 0.0f) z.mod_stage = ZoneEnvStage::Done;
        return;
      }
      case ZoneEnvStage::Done:
        z.mod_level = 0.0f;
        return;
    }
  }
}

float advance_lfo(float& elapsed, float& phase, float delay, float rate, float dt) {
  elapsed = std::min(elapsed + dt, 1.0e9f);
  if (elapsed <= delay) return 0.0f;
  phase = wrap01(phase + rate * dt);
  return triangle(phase);
}

// The sample at `position`: the four neighbours around the integer position, wrapped at the
// loop end while looping and held inside the zone's window (which lies inside the sample
// data), through the cubic.
inline float zone_read(const ZoneVoice& z, const std::int16_t* data, double position) {
  const auto idx = static_cast<std::uint64_t>(position);
  const float t = static_cast<float>(position - static_cast<double>(idx));
  const std::uint64_t last = z.end - 1;
  std::uint64_t q[4] = {idx > z.start ? idx - 1 : z.start, idx, idx + 1, idx + 2};
  for (std::uint64_t& k : q) {
    if (z.looping && k >= z.loop_end) k -= z.loop_end - z.loop_start;
    k = std::clamp(k, z.start, last);
  }
  return catmull_rom<float>(data[q[0]], data[q[1]], data[q[2]], data[q[3]], t);
}

}  // namespace

// ---- ZoneBank -----------------------------------------------------------------------------

ZoneRoom make_zone_room() { return std::make_unique<std::array<ZoneVoice, kMaxZoneVoices>>(); }

ZoneRoomStock::ZoneRoomStock(std::size_t count) {
  rooms.reserve(count);
  for (std::size_t i = 0; i < count; ++i) rooms.push_back(make_zone_room());
}

void ZoneBank::reset(SoundFontPresetHandle preset, float sample_rate) {
  preset_ = std::move(preset);
  rate_ = sample_rate >= kZoneMinOutputRate ? sample_rate : kZoneMinOutputRate;  // NaN too
  rate_ = std::min(rate_, 1.0e7f);
  active_ = 0;
  if (voices_) {
    for (ZoneVoice& z : *voices_) z = ZoneVoice{};
  }
  note_ = 60.0f;
  velocity_ = 0.8f;
  released_ = false;
  counter_ = 0;
  swell_target_ = 1.0f;
  swell_length_ = 0;
  swell_elapsed_ = 0;
}

const ZoneVoice& ZoneBank::voice(std::size_t i) const {
  static const ZoneVoice none{};
  return voices_ ? (*voices_)[i < kMaxZoneVoices ? i : 0] : none;
}

bool ZoneBank::playing() const {
  for (std::size_t i = 0; i < active_; ++i) {
    if ((*voices_)[i].playing) return true;
  }
  return false;
}

void ZoneBank::set_swell(float target, std::uint32_t length) {
  swell_target_ = std::isfinite(target) ? target : 1.0f;
  swell_length_ = length;
  swell_elapsed_ = 0;
}

void ZoneBank::start(float note, float velocity) {
  note_ = note;
  velocity_ = velocity;
  released_ = false;
  swell_target_ = 1.0f;
  swell_length_ = 0;
  swell_elapsed_ = 0;
  active_ = 0;
  if (!voices_) return;
  for (ZoneVoice& z : *voices_) z.playing = false;
  if (!preset_) return;

  const int key = std::clamp(round_to_int<int>(note), 0, 127);
  int vel = std::clamp(round_to_int<int>(velocity * 127.0f), 0, 255);
  if (vel == 0) vel = 1;
  if (vel > 127) vel = 127;

  for (const SoundFontZone& zone : preset_->zones) {
    if (key < zone.key_low || key > zone.key_high) continue;
    if (vel < zone.velocity_low || vel > zone.velocity_high) continue;
    start_zone((*voices_)[active_], zone, key, vel);
    if (++active_ == kMaxZoneVoices) break;
  }
}

// A zone's voice set up for a key and velocity. Long because it is the zone's set-up in its
// one order, each section marked: the generators with the zone's modulators, the times, the
// levels, the pitch, the sample window.
void ZoneBank::start_zone(ZoneVoice& z, const SoundFontZone& zone, int key, int vel) {
  z = ZoneVoice{};
  const SoundFontPreset& preset = *preset_;

  // Generators, then the zone's modulators.
  std::array<float, kSf2GeneratorCount> g{};
  for (std::size_t i = 0; i < kSf2GeneratorCount; ++i) g[i] = static_cast<float>(zone.generators[i]);
  // The stored attenuation counts at 0.4 of its centibels, as the players and the hardware
  // these banks were voiced on apply it; the modulators' attenuation (velocity, volume,
  // expression) counts in full.
  g[sf2gen::kInitialAttenuation] *= kStoredAttenuationScale;
  int mod_key = key;
  int mod_vel = vel;
  const std::int32_t over_key = zone.generators[sf2gen::kKeynum];
  const std::int32_t over_vel = zone.generators[sf2gen::kVelocity];
  if (over_key >= 0) mod_key = std::min(over_key, 127);
  if (over_vel >= 0) {
    mod_vel = over_vel & 0xFF;
    if (mod_vel == 0) mod_vel = 1;
    mod_vel = std::min(mod_vel, 127);
  }
  const std::size_t mod_count = preset.modulators.size();
  const std::size_t mod_begin = std::min<std::size_t>(zone.modulator_begin, mod_count);
  const std::size_t mod_end = std::clamp<std::size_t>(zone.modulator_end, mod_begin, mod_count);
  for (std::size_t m = mod_begin; m < mod_end; ++m) {
    const SoundFontModulator& mod = preset.modulators[m];
    if (mod.destination >= kSf2GeneratorCount) continue;
    float v = mod.amount * modulator_source(mod.source, mod_key, mod_vel) *
              modulator_source(mod.amount_source, mod_key, mod_vel);
    if (mod.transform == kSf2TransformAbsolute) v = std::fabs(v);
    if (!std::isfinite(v)) continue;
    g[mod.destination] = clampf(g[mod.destination] + v, -kGeneratorLimit, kGeneratorLimit);
  }
  for (float& v : g) v = clampf(v, -kGeneratorLimit, kGeneratorLimit);

  using namespace sf2gen;
  // Times.
  z.vol_delay = timecents(g[kDelayVolEnv]);
  z.vol_attack = timecents(g[kAttackVolEnv]);
  z.vol_hold = key_scaled(g[kHoldVolEnv], g[kKeynumToVolEnvHold], key);
  z.vol_decay = key_scaled(g[kDecayVolEnv], g[kKeynumToVolEnvDecay], key);
  z.vol_release = std::max(timecents(g[kReleaseVolEnv]), kMinReleaseSeconds);
  z.mod_delay = timecents(g[kDelayModEnv]);
  z.mod_attack = timecents(g[kAttackModEnv]);
  z.mod_hold = key_scaled(g[kHoldModEnv], g[kKeynumToModEnvHold], key);
  z.mod_decay = key_scaled(g[kDecayModEnv], g[kKeynumToModEnvDecay], key);
  z.mod_release = std::max(timecents(g[kReleaseModEnv]), kMinReleaseSeconds);
  z.mod_lfo_delay = timecents(g[kDelayModLfo]);
  z.mod_lfo_rate = lfo_hz(g[kFreqModLfo]);
  z.vib_lfo_delay = timecents(g[kDelayVibLfo]);
  z.vib_lfo_rate = lfo_hz(g[kFreqVibLfo]);
  // Levels.
  z.vol_sustain_db = std::max(g[kSustainVolEnv], 0.0f) / 10.0f;
  z.mod_sustain = clampf(g[kSustainModEnv], 0.0f, 1000.0f) / 1000.0f;
  z.filter_cutoff = clampf(g[kInitialFilterFc], 1500.0f, 13500.0f);
  z.filter_q = clampf(g[kInitialFilterQ], 0.0f, 960.0f) / 10.0f;
  z.mod_lfo_to_pitch = clampf(g[kModLfoToPitch], -12000.0f, 12000.0f);
  z.mod_lfo_to_filter = clampf(g[kModLfoToFilterFc], -12000.0f, 12000.0f);
  z.mod_env_to_filter = clampf(g[kModEnvToFilterFc], -12000.0f, 12000.0f);
  z.mod_lfo_to_volume = clampf(g[kModLfoToVolume], -960.0f, 960.0f);
  z.vib_lfo_to_pitch = g[kVibLfoToPitch];
  z.mod_env_to_pitch = g[kModEnvToPitch];
  // A negative attenuation would be a gain without bound; it is held at 0 dB.
  z.attenuation = clampf(g[kInitialAttenuation], 0.0f, 1440.0f);
  const float p = clampf(g[kPan] / 1000.0f + 0.5f, 0.0f, 1.0f);
  const float half_pi = static_cast<float>(kPi) * 0.5f;
  z.pan_left = std::sqrt(2.0f) * std::cos(p * half_pi);
  z.pan_right = std::sqrt(2.0f) * std::sin(p * half_pi);
  // Pitch.
  z.coarse_tune = g[kCoarseTune] * 100.0f;
  z.fine_tune = g[kFineTune] + static_cast<float>(zone.pitch_correction);
  const float over_root = g[kOverridingRootKey];
  if (over_root >= 0.0f && over_root <= 127.0f) {
    z.root_key = std::trunc(over_root);
  } else {
    z.root_key = zone.root_key < 128 ? static_cast<float>(zone.root_key) : 60.0f;
  }
  z.scale_tuning = g[kScaleTuning];
  z.rate_ratio = clampf(static_cast<float>(zone.sample_rate), 400.0f, 384000.0f) / rate_;
  z.exclusive_class = saturating_cast<std::int32_t>(g[kExclusiveClass]);

  // Sample window: the zone's indices held inside the sample data first, then the offsets.
  const std::span<const std::int16_t> data = zone_sample_data(preset, zone);
  z.data = data.data();
  const auto n = static_cast<std::int64_t>(std::min<std::size_t>(data.size(), static_cast<std::size_t>(kOffsetLimit)));
  const auto held = [n](std::uint64_t v) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(v, static_cast<std::uint64_t>(n)));
  };
  const std::int64_t sample_end = held(zone.sample_end);
  const std::int64_t sample_start = std::min(held(zone.sample_start), sample_end);
  if (sample_end - sample_start < 1) return;  // nothing to play
  const std::int64_t start =
      std::min(std::max(sample_start, sample_start + offset_of(g[kStartAddrsOffset], g[kStartAddrsCoarseOffset])),
               sample_end - 1);
  const std::int64_t end =
      std::clamp(sample_end + offset_of(g[kEndAddrsOffset], g[kEndAddrsCoarseOffset]), start + 1, sample_end);
  const std::int64_t loop_start = std::clamp(
      held(zone.loop_start) + offset_of(g[kStartloopAddrsOffset], g[kStartloopAddrsCoarseOffset]), start, end);
  const std::int64_t loop_end = std::min(
      std::max(start, held(zone.loop_end) + offset_of(g[kEndloopAddrsOffset], g[kEndloopAddrsCoarseOffset])), end);
  z.start = static_cast<std::uint64_t>(start);
  z.end = static_cast<std::uint64_t>(end);
  const int mode = saturating_cast<int>(g[kSampleModes]);
  if (loop_start + 2 < loop_end && (mode == 1 || mode == 3)) {
    z.loop_mode = static_cast<std::uint8_t>(mode);
    z.looping = true;
    z.loop_start = static_cast<std::uint64_t>(loop_start);
    z.loop_end = static_cast<std::uint64_t>(loop_end);
  } else {
    z.loop_mode = 0;
    z.looping = false;
    z.loop_start = z.start;
    z.loop_end = z.end;
  }

  z.position = static_cast<double>(z.start);
  z.vol_stage = ZoneEnvStage::Delay;
  z.vol_level = kFloorDb;
  z.mod_stage = ZoneEnvStage::Delay;
  z.mod_level = 0.0f;
  z.filter_active = false;
  z.playing = true;
}

void ZoneBank::release() {
  if (released_) return;
  released_ = true;
  for (std::size_t i = 0; i < active_; ++i) {
    ZoneVoice& z = (*voices_)[i];
    if (!z.playing) continue;
    // The level of an attack in progress is already its amplitude in dB.
    z.vol_release_from = z.vol_level;
    z.vol_stage = ZoneEnvStage::Release;
    z.vol_time = 0.0f;
    z.mod_release_from = z.mod_level;
    z.mod_stage = ZoneEnvStage::Release;
    z.mod_time = 0.0f;
    if (z.loop_mode == 3) z.looping = false;
  }
}

void ZoneBank::control(ZoneVoice& z, float note) {
  const float dt = static_cast<float>(kZoneControlPeriod) / rate_;
  const bool sounding = advance_volume(z, dt);
  advance_modulation(z, dt);
  const float mod_lfo = advance_lfo(z.mod_lfo_elapsed, z.mod_lfo_phase, z.mod_lfo_delay, z.mod_lfo_rate, dt);
  const float vib_lfo = advance_lfo(z.vib_lfo_elapsed, z.vib_lfo_phase, z.vib_lfo_delay, z.vib_lfo_rate, dt);

  const float cents = mod_lfo * z.mod_lfo_to_pitch + z.mod_level * z.mod_env_to_pitch + z.coarse_tune +
                      z.fine_tune + (note - z.root_key) * z.scale_tuning + vib_lfo * z.vib_lfo_to_pitch;
  z.step = clamp_finite(std::exp2(cents / 1200.0f) * z.rate_ratio, 0.0f, kMaxPitchRatio);

  z.gain_prev = z.gain;
  if (!sounding) {
    z.gain = 0.0f;
    z.playing = false;
    return;
  }
  z.gain = std::pow(10.0f, (z.vol_level - mod_lfo * z.mod_lfo_to_volume / 10.0f) / 20.0f) *
           std::pow(10.0f, -z.attenuation / 200.0f) * kSampleScale;

  const float cutoff = z.filter_cutoff + mod_lfo * z.mod_lfo_to_filter + z.mod_level * z.mod_env_to_filter;
  if (cutoff >= kFilterBypassCents && z.filter_q < kFilterBypassQDb) {
    z.filter_active = false;
    return;
  }
  if (!z.filter_active || std::fabs(cutoff - z.filter_cents) > kFilterRetuneCents) {
    if (!z.filter_active) z.x1 = z.x2 = z.y1 = z.y2 = 0.0f;
    z.filter_active = true;
    z.filter_cents = cutoff;
    const float f = clampf(kLfoBaseHz * std::exp2(cutoff / 1200.0f), 20.0f, 0.45f * rate_);
    const float q = std::max(std::pow(10.0f, (z.filter_q - 3.01f) / 20.0f), 0.3f);
    const float w = static_cast<float>(kTwoPi) * f / rate_;
    const float cw = std::cos(w);
    const float alpha = std::sin(w) / (2.0f * q);
    const CookbookCoefs<float> n = cookbook_normalised(cookbook_section(CookbookShape::kLowPass, cw, alpha));
    z.b0 = n.b0;
    z.b1 = n.b1;
    z.b2 = n.b2;
    z.a1 = n.a1;
    z.a2 = n.a2;
  }
}

StereoSample ZoneBank::render(float frequency) {
  const std::uint32_t phase = counter_;
  counter_ = (counter_ + 1) % kZoneControlPeriod;
  float left = 0.0f;
  float right = 0.0f;
  if (active_ > 0 && preset_) {
    float note = 0.0f;
    if (phase == 0) note = 12.0f * std::log2(std::max(frequency, 1.0f) / 440.0f) + 69.0f;
    if (note != note) note = 69.0f;
    const float ramp = static_cast<float>(phase + 1) / static_cast<float>(kZoneControlPeriod);
    for (std::size_t i = 0; i < active_; ++i) {
      ZoneVoice& z = (*voices_)[i];
      if (!z.playing) continue;
      if (phase == 0) {
        control(z, note);
        if (!z.playing) continue;
      }
      float s = zone_read(z, z.data, z.position);
      if (z.filter_active) {
        const float y = z.b0 * s + z.b1 * z.x1 + z.b2 * z.x2 - z.a1 * z.y1 - z.a2 * z.y2;
        z.x2 = z.x1;
        z.x1 = s;
        z.y2 = z.y1;
        z.y1 = y;
        s = y;
      }
      s *= z.gain_prev + (z.gain - z.gain_prev) * ramp;
      left += s * z.pan_left;
      right += s * z.pan_right;

      z.position += static_cast<double>(z.step);
      if (z.looping) {
        const double loop_end = static_cast<double>(z.loop_end);
        const double length = static_cast<double>(z.loop_end - z.loop_start);
        while (z.position >= loop_end) z.position -= length;
      } else if (z.position >= static_cast<double>(z.end - 1)) {
        z.playing = false;
      }
    }
  }
  if (swell_length_ > 0) {
    const float progress =
        std::min(static_cast<float>(swell_elapsed_) / static_cast<float>(swell_length_), 1.0f);
    const float scale = 1.0f + (swell_target_ - 1.0f) * progress;
    left *= scale;
    right *= scale;
    if (swell_elapsed_ < swell_length_) ++swell_elapsed_;
  }
  if (!(std::fabs(left) + std::fabs(right) >= kSilence)) return {};
  return {left, right};
}

namespace {

// A zone's per-sample state over a run, in locals: the output may alias the zone's fields
// for the compiler, so these go back to the zone around each control step and at the end.
struct ZoneRegs {
  double position;
  float x1, x2, y1, y2;

  explicit ZoneRegs(const ZoneVoice& z) : position(z.position), x1(z.x1), x2(z.x2), y1(z.y1), y2(z.y2) {}
  void load_filter(const ZoneVoice& z) {
    x1 = z.x1;
    x2 = z.x2;
    y1 = z.y1;
    y2 = z.y2;
  }
  void store(ZoneVoice& z) const {
    z.position = position;
    z.x1 = x1;
    z.x2 = x2;
    z.y1 = y1;
    z.y2 = y2;
  }
};

float zone_ramp(std::uint32_t phase) {
  return static_cast<float>(phase + 1) / static_cast<float>(kZoneControlPeriod);
}

// The position's move after a sample: back by the loop's length while looping, the end of
// play once it reaches the last sample otherwise.
void zone_step_end(ZoneVoice& z, double& position) {
  if (z.looping) {
    const double loop_end = static_cast<double>(z.loop_end);
    const double length = static_cast<double>(z.loop_end - z.loop_start);
    while (position >= loop_end) position -= length;
  } else if (position >= static_cast<double>(z.end - 1)) {
    z.playing = false;
  }
}

// One sample of render() for one zone, at any position: the neighbours wrapped at the loop
// end and held inside the window.
void zone_sample_general(ZoneVoice& z, const std::int16_t* data, ZoneRegs& r, std::uint32_t phase,
                         StereoSample& out) {
  float s = zone_read(z, data, r.position);
  if (z.filter_active) {
    const float y = z.b0 * s + z.b1 * r.x1 + z.b2 * r.x2 - z.a1 * r.y1 - z.a2 * r.y2;
    r.x2 = r.x1;
    r.x1 = s;
    r.y2 = r.y1;
    r.y1 = y;
    s = y;
  }
  s *= z.gain_prev + (z.gain - z.gain_prev) * zone_ramp(phase);
  out.left += s * z.pan_left;
  out.right += s * z.pan_right;
  r.position += static_cast<double>(z.step);
  zone_step_end(z, r.position);
}

using lanes::Lanes;
using lanes::transpose_rows;

// Four 16-bit samples from p as floats, exactly.
inline Lanes four_samples(const std::int16_t* p) {
#if defined(__SSE2__)
  const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16));
#else
  return Lanes{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(p[3])};
#endif
}

// The gain ramp's step of each control phase, as zone_ramp gives it.
constexpr std::array<float, kZoneControlPeriod> kZoneRamps = [] {
  std::array<float, kZoneControlPeriod> r{};
  for (std::uint32_t p = 0; p < kZoneControlPeriod; ++p) r[p] = static_cast<float>(p + 1) / static_cast<float>(kZoneControlPeriod);
  return r;
}();

// Samples from i towards `end` (all inside one control period) while the read needs no wrap
// or clamp, each what zone_sample_general gives. The caller has checked that the first read
// lies in the window and that the step is above 0, so the position only rises and every
// later read lies in the window while the position stays below `limit`. Stops after the
// sample whose step reaches `limit` (that step's wrap or end applied, as zone_sample_general
// would) or at `end`; returns the next sample.
//
// In three passes over the samples: the positions with each read's four neighbours (one row
// of four 16-bit samples) and fraction; the cubic four samples at a time in lanes; then the
// filter, which feeds back, sample by sample, and the gain, pan and add in lanes.
template <bool Filter>
std::size_t zone_window_run(ZoneVoice& z, const std::int16_t* data, ZoneRegs& r, std::size_t i, std::size_t end,
                            std::uint32_t& phase, double limit, StereoSample* out) {
  alignas(16) float rows[kZoneControlPeriod][4];
  alignas(16) float frac[kZoneControlPeriod];
  // The cubic's values after the filter's two earlier inputs: xs[0], xs[1] are x2, x1.
  float xs[kZoneControlPeriod + 2];
  float* const s = xs + 2;
  const double step = static_cast<double>(z.step);
  const std::size_t most = std::min<std::size_t>(end - i, kZoneControlPeriod);
  double position = r.position;
  std::size_t count = 0;
  bool reached = false;
  while (count < most) {
    // The position lies between 1 and the sample data's length here: the signed conversion
    // gives the index the unsigned one gives, in one instruction.
    const auto idx = static_cast<std::int64_t>(position);
    frac[count] = static_cast<float>(position - static_cast<double>(idx));
    lanes::store(rows[count], four_samples(data + idx - 1));
    ++count;
    position += step;
    if (!(position < limit)) {
      reached = true;
      break;
    }
  }
  if (reached) zone_step_end(z, position);
  r.position = position;

  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    Lanes p[4];
    transpose_rows(rows + k, p);
    lanes::store(s + k, catmull_rom(p[0], p[1], p[2], p[3], lanes::load(frac + k)));
  }
  for (; k < count; ++k) s[k] = catmull_rom(rows[k][0], rows[k][1], rows[k][2], rows[k][3], frac[k]);

  if constexpr (Filter) {
    // The biquad's sum runs left to right, so its input terms b0 x + b1 x1 + b2 x2 come
    // first: they go in lanes, and only the feedback terms stay sample by sample.
    const float b0 = z.b0, b1 = z.b1, b2 = z.b2, a1 = z.a1, a2 = z.a2;
    xs[0] = r.x2;
    xs[1] = r.x1;
    alignas(16) float ff[kZoneControlPeriod];
    k = 0;
    for (; k + 4 <= count; k += 4) {
      lanes::store(ff + k, b0 * lanes::load(s + k) + b1 * lanes::load(s + k - 1) + b2 * lanes::load(s + k - 2));
    }
    for (; k < count; ++k) ff[k] = b0 * s[k] + b1 * s[k - 1] + b2 * s[k - 2];
    r.x1 = s[count - 1];
    r.x2 = s[static_cast<std::ptrdiff_t>(count) - 2];
    float y1 = r.y1, y2 = r.y2;
    for (std::size_t q = 0; q < count; ++q) {
      const float y = ff[q] - a1 * y1 - a2 * y2;
      y2 = y1;
      y1 = y;
      s[q] = y;
    }
    r.y1 = y1;
    r.y2 = y2;
  }

  const float gain_prev = z.gain_prev, gain_move = z.gain - z.gain_prev;
  const float pan_left = z.pan_left, pan_right = z.pan_right;
  const float* const ramps = kZoneRamps.data() + phase;
  float* const o = reinterpret_cast<float*>(out + i);  // left, right, left, right ...
  k = 0;
  for (; k + 4 <= count; k += 4) {
    const Lanes v = lanes::load(s + k) * (gain_prev + gain_move * lanes::load(ramps + k));
    const Lanes l = v * pan_left;
    const Lanes rr = v * pan_right;
    const Lanes lo = __builtin_shuffle(l, rr, lanes::Ints{0, 4, 1, 5});
    const Lanes hi = __builtin_shuffle(l, rr, lanes::Ints{2, 6, 3, 7});
    lanes::store(o + 2 * k, lanes::load(o + 2 * k) + lo);
    lanes::store(o + 2 * k + 4, lanes::load(o + 2 * k + 4) + hi);
  }
  for (; k < count; ++k) {
    const float v = s[k] * (gain_prev + gain_move * ramps[k]);
    out[i + k].left += v * pan_left;
    out[i + k].right += v * pan_right;
  }
  phase += static_cast<std::uint32_t>(count);
  return i + count;
}

}  // namespace

// Zone by zone, each run cut at the control steps; inside a control period the samples whose
// reads need no wrap or clamp go through zone_window_run, the others one by one through
// zone_sample_general, the form render() takes.
void ZoneBank::render_run(float frequency, std::span<StereoSample> out) {
  const std::size_t n = out.size();
  for (StereoSample& o : out) o = {};
  const std::uint32_t phase0 = counter_;
  if (active_ > 0 && preset_) {
    float note = 12.0f * std::log2(std::max(frequency, 1.0f) / 440.0f) + 69.0f;
    if (note != note) note = 69.0f;
    for (std::size_t v = 0; v < active_; ++v) {
      ZoneVoice& z = (*voices_)[v];
      ZoneRegs r(z);
      std::uint32_t phase = phase0;
      std::size_t i = 0;
      while (i < n && z.playing) {
        if (phase == 0) {
          r.store(z);
          control(z, note);
          r.load_filter(z);
          if (!z.playing) break;
        }
        const std::size_t period_end = i + std::min<std::size_t>(n - i, kZoneControlPeriod - phase);
        // The window where reads take their four neighbours directly: above the first
        // sample, two below the last one and, while looping, three below the loop end.
        // The zone's fields stay over the period (only control changes them).
        const bool window = z.end > z.start && z.step > 0.0f;
        const double lo = static_cast<double>(z.start) + 1.0;
        double limit = static_cast<double>(z.end - 1) - 1.0;
        if (z.looping) limit = std::min(limit, static_cast<double>(z.loop_end) - 2.0);
        while (i < period_end && z.playing) {
          if (window && r.position >= lo && r.position < limit) {
            i = z.filter_active ? zone_window_run<true>(z, z.data, r, i, period_end, phase, limit, out.data())
                                : zone_window_run<false>(z, z.data, r, i, period_end, phase, limit, out.data());
          } else {
            zone_sample_general(z, z.data, r, phase, out[i]);
            ++i;
            ++phase;
          }
        }
        if (phase == kZoneControlPeriod) phase = 0;
      }
      r.store(z);
    }
  }
  counter_ = static_cast<std::uint32_t>((phase0 + n) % kZoneControlPeriod);
  for (StereoSample& o : out) {
    float left = o.left;
    float right = o.right;
    if (swell_length_ > 0) {
      const float progress =
          std::min(static_cast<float>(swell_elapsed_) / static_cast<float>(swell_length_), 1.0f);
      const float scale = 1.0f + (swell_target_ - 1.0f) * progress;
      left *= scale;
      right *= scale;
      if (swell_elapsed_ < swell_length_) ++swell_elapsed_;
    }
    o = std::fabs(left) + std::fabs(right) >= kSilence ? StereoSample{left, right} : StereoSample{};
  }
}

void ZoneBank::render_columns(const float* frequency, float scale, float* left, float* right, std::size_t n) {
  std::array<StereoSample, kZoneControlPeriod> run;
  for (std::size_t i = 0; i < n;) {
    // From here to the end of the control period: a control step can only fall on the
    // run's first sample, whose frequency the run takes.
    const std::size_t len = std::min<std::size_t>(n - i, kZoneControlPeriod - counter_);
    render_run(frequency[i] * scale, std::span(run.data(), len));
    for (std::size_t k = 0; k < len; ++k) {
      left[i + k] = run[k].left;
      right[i + k] = run[k].right;
    }
    i += len;
  }
}

// ---- SoundFont sub-engine -------------------------------------------------------------------

SoundFontSubEngine::SoundFontSubEngine(SoundFontPresetHandle preset, std::uint32_t polyphony,
                                       float sample_rate, SoundFontMix mix)
    : mix_(mix), rate_(sample_rate) {
  const std::uint32_t p = std::clamp<std::uint32_t>(polyphony, 1, 32);
  voices_.resize(std::max<std::uint32_t>(p, 4));
  for (SoundFontSubVoice& v : voices_) v.bank.reset(preset, sample_rate);
}

void SoundFontSubEngine::rebind(const SoundFontPresetHandle& preset) {
  if (!voices_.empty() && voices_.front().bank.preset() == preset) return;
  for (SoundFontSubVoice& v : voices_) {
    v.bank.reset(preset, rate_);
    v.active = false;
  }
}

void SoundFontSubEngine::release_all() {
  for (SoundFontSubVoice& v : voices_) {
    v.bank.release();
    v.active = false;
  }
}

SoundFontSubVoice* SoundFontSubEngine::active_voice_for_key(std::uint8_t key) {
  for (SoundFontSubVoice& v : voices_) {
    if (v.active && v.key == key) return &v;
  }
  return nullptr;
}

void SoundFontSubEngine::render(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  const float gl = mix_.left * mix_.master;
  const float gr = mix_.master * mix_.right;
  for (SoundFontSubVoice& v : voices_) {
    if (!v.bank.playing()) continue;
    const float f = 440.0f * std::exp2((v.bank.note() - 69.0f) / 12.0f);
    std::array<StereoSample, kRunFrames> run;
    for (std::size_t pos = 0; pos < n; pos += kRunFrames) {
      const std::size_t len = std::min(kRunFrames, n - pos);
      v.bank.render_run(f, std::span(run.data(), len));
      for (std::size_t i = 0; i < len; ++i) {
        left[pos + i] += run[i].left * gl;
        right[pos + i] += run[i].right * gr;
      }
    }
  }
}

void soundfont_note_on(SoundFontSubEngine& engine, int key, float velocity) {
  const auto k = static_cast<std::uint8_t>(std::clamp(key, 0, 127));
  auto& voices = engine.voices_;
  if (voices.empty()) return;
  for (SoundFontSubVoice& v : voices) {
    if (v.active && v.key == k) {
      v.bank.release();
      v.active = false;
    }
  }
  SoundFontSubVoice* chosen = nullptr;
  for (SoundFontSubVoice& v : voices) {
    if (!v.active && !v.bank.playing()) {
      chosen = &v;
      break;
    }
  }
  if (chosen == nullptr) {
    for (SoundFontSubVoice& v : voices) {
      if (!v.active && (chosen == nullptr || v.stamp < chosen->stamp)) chosen = &v;
    }
  }
  if (chosen == nullptr) {
    for (SoundFontSubVoice& v : voices) {
      if (chosen == nullptr || v.stamp < chosen->stamp) chosen = &v;
    }
  }
  const float pitch = 440.0f * std::exp2((static_cast<float>(k) + engine.mix_.transpose - 69.0f) / 12.0f);
  const float note = 12.0f * std::log2(std::max(pitch, 1.0f) / 440.0f) + 69.0f;
  chosen->bank.start(note, clamp_finite(velocity, 0.0f, 1.0f));
  chosen->active = true;
  chosen->key = k;
  chosen->stamp = ++engine.note_counter_;
}

void soundfont_note_off(SoundFontSubEngine& engine, int key) {
  if (key < 0 || key > 127) return;
  for (SoundFontSubVoice& v : engine.voices_) {
    if (v.active && v.key == key) {
      v.bank.release();
      v.active = false;
    }
  }
}

}  // namespace moravox
