// A SoundFont preset as the engine receives it: already read from its file (SF2, or SF3 with
// its compressed samples decoded), preset and instrument levels combined into one generator
// set per zone. The engine reads it lock-free through a shared read-only handle.
//
// Everything in here comes from a file and is untrusted: sample indices may lie outside the
// sample data, ranges may be inverted, modulator ranges may lie outside the modulator list
// and amounts may be any float. The zone player clamps all of it where it reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace moravox {

inline constexpr std::size_t kSf2GeneratorCount = 61;

// SoundFont 2 generator numbers the zone player reads.
namespace sf2gen {
inline constexpr std::size_t kStartAddrsOffset = 0;
inline constexpr std::size_t kEndAddrsOffset = 1;
inline constexpr std::size_t kStartloopAddrsOffset = 2;
inline constexpr std::size_t kEndloopAddrsOffset = 3;
inline constexpr std::size_t kStartAddrsCoarseOffset = 4;
inline constexpr std::size_t kModLfoToPitch = 5;
inline constexpr std::size_t kVibLfoToPitch = 6;
inline constexpr std::size_t kModEnvToPitch = 7;
inline constexpr std::size_t kInitialFilterFc = 8;
inline constexpr std::size_t kInitialFilterQ = 9;
inline constexpr std::size_t kModLfoToFilterFc = 10;
inline constexpr std::size_t kModEnvToFilterFc = 11;
inline constexpr std::size_t kEndAddrsCoarseOffset = 12;
inline constexpr std::size_t kModLfoToVolume = 13;
inline constexpr std::size_t kPan = 17;
inline constexpr std::size_t kDelayModLfo = 21;
inline constexpr std::size_t kFreqModLfo = 22;
inline constexpr std::size_t kDelayVibLfo = 23;
inline constexpr std::size_t kFreqVibLfo = 24;
inline constexpr std::size_t kDelayModEnv = 25;
inline constexpr std::size_t kAttackModEnv = 26;
inline constexpr std::size_t kHoldModEnv = 27;
inline constexpr std::size_t kDecayModEnv = 28;
inline constexpr std::size_t kSustainModEnv = 29;
inline constexpr std::size_t kReleaseModEnv = 30;
inline constexpr std::size_t kKeynumToModEnvHold = 31;
inline constexpr std::size_t kKeynumToModEnvDecay = 32;
inline constexpr std::size_t kDelayVolEnv = 33;
inline constexpr std::size_t kAttackVolEnv = 34;
inline constexpr std::size_t kHoldVolEnv = 35;
inline constexpr std::size_t kDecayVolEnv = 36;
inline constexpr std::size_t kSustainVolEnv = 37;
inline constexpr std::size_t kReleaseVolEnv = 38;
inline constexpr std::size_t kKeynumToVolEnvHold = 39;
inline constexpr std::size_t kKeynumToVolEnvDecay = 40;
inline constexpr std::size_t kStartloopAddrsCoarseOffset = 45;
inline constexpr std::size_t kKeynum = 46;
inline constexpr std::size_t kVelocity = 47;
inline constexpr std::size_t kInitialAttenuation = 48;
inline constexpr std::size_t kEndloopAddrsCoarseOffset = 50;
inline constexpr std::size_t kCoarseTune = 51;
inline constexpr std::size_t kFineTune = 52;
inline constexpr std::size_t kSampleModes = 54;
inline constexpr std::size_t kScaleTuning = 56;
inline constexpr std::size_t kExclusiveClass = 57;
inline constexpr std::size_t kOverridingRootKey = 58;
}  // namespace sf2gen

// The SoundFont 2 modulator operator bit layout of `source` and `amount_source`.
inline constexpr std::uint16_t kSf2ModIndexMask = 0x7F;
inline constexpr std::uint16_t kSf2ModControllerFlag = 0x80;
inline constexpr std::uint16_t kSf2ModDirectionFlag = 0x100;
inline constexpr std::uint16_t kSf2ModPolarityFlag = 0x200;
inline constexpr int kSf2ModTypeShift = 10;
// The transform that takes the absolute value of the contribution.
inline constexpr std::uint16_t kSf2TransformAbsolute = 2;

struct SoundFontModulator {
  float amount = 0.0f;
  std::uint16_t source = 0;         // operator
  std::uint16_t destination = 0;    // generator number; 61 and above are ignored
  std::uint16_t amount_source = 0;  // operator
  std::uint16_t transform = 0;
};

// The generator values a zone starts from when a file gives none: the SoundFont 2 defaults
// (cutoff 13500 cents, every time -12000 timecents, scale tuning 100, no overriding key,
// velocity or root key), all others 0. For loaders and tests.
constexpr std::array<std::int32_t, kSf2GeneratorCount> sf2_default_generators() {
  std::array<std::int32_t, kSf2GeneratorCount> g{};
  g[sf2gen::kInitialFilterFc] = 13500;
  for (std::size_t t : {sf2gen::kDelayModLfo, sf2gen::kDelayVibLfo, sf2gen::kDelayModEnv,
                        sf2gen::kAttackModEnv, sf2gen::kHoldModEnv, sf2gen::kDecayModEnv,
                        sf2gen::kReleaseModEnv, sf2gen::kDelayVolEnv, sf2gen::kAttackVolEnv,
                        sf2gen::kHoldVolEnv, sf2gen::kDecayVolEnv, sf2gen::kReleaseVolEnv}) {
    g[t] = -12000;
  }
  g[sf2gen::kScaleTuning] = 100;
  g[sf2gen::kKeynum] = -1;
  g[sf2gen::kVelocity] = -1;
  g[sf2gen::kOverridingRootKey] = -1;
  return g;
}

// One sample's decoded data, read-only, shared by every zone that plays it: the zones of one
// preset and those of the file's other presets loaded beside it.
using SoundFontSampleData = std::shared_ptr<const std::vector<std::int16_t>>;

inline SoundFontSampleData make_sample_data(std::vector<std::int16_t> samples) {
  return std::make_shared<const std::vector<std::int16_t>>(std::move(samples));
}

struct SoundFontZone {
  // The sample data the indices below are into: the preset's `shared_samples` entry of this
  // index (none when the index is past the list).
  std::uint32_t shared_sample = 0;
  // Indices into that sample data (end is one past the last sample).
  std::uint64_t sample_start = 0;
  std::uint64_t sample_end = 0;
  std::uint64_t loop_start = 0;
  std::uint64_t loop_end = 0;
  // The zone's modulators: [modulator_begin, modulator_end) of the preset's list.
  std::uint32_t modulator_begin = 0;
  std::uint32_t modulator_end = 0;
  // Generators 0..60; 46 and 47 (overriding key and velocity) are -1 when absent, 54 holds
  // the sample modes, 57 the exclusive class and 58 the overriding root key.
  std::array<std::int32_t, kSf2GeneratorCount> generators = sf2_default_generators();
  std::uint32_t sample_rate = 44100;  // Hz
  std::uint8_t key_low = 0;
  std::uint8_t key_high = 127;
  std::uint8_t velocity_low = 0;
  std::uint8_t velocity_high = 127;
  std::uint8_t root_key = 60;          // the sample's recorded root note
  std::int8_t pitch_correction = 0;    // cents
};

struct SoundFontPreset {
  std::string name;  // the preset header's name, for listings and messages
  std::vector<SoundFontZone> zones;
  std::vector<SoundFontModulator> modulators;
  std::vector<SoundFontSampleData> shared_samples;  // one buffer per sample
};

// The sample data a zone of `preset` plays from.
inline std::span<const std::int16_t> zone_sample_data(const SoundFontPreset& preset, const SoundFontZone& zone) {
  if (zone.shared_sample >= preset.shared_samples.size()) return {};
  const SoundFontSampleData& d = preset.shared_samples[zone.shared_sample];
  if (!d) return {};
  return *d;
}

// Shared and read-only. The preset stays alive while any zone bank holds it.
using SoundFontPresetHandle = std::shared_ptr<const SoundFontPreset>;


}  // namespace moravox
