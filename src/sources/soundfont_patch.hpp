// A SoundFont preset as an ordinary patch: oscillator 1 names the preset in its source text,
// everything that would colour it (filters, the analogue drift, modulation other than the
// pitch bend, the LFO) is off, and its envelope only gates it. A test note rendered offline
// measures how loud the preset sounds, and the patch is matched to a common level of -20 dB
// RMS so that presets of different SoundFonts come out alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "patch/synth_params.hpp"
#include "sources/sf_zones.hpp"

namespace moravox {

// "sf:" file "|" bank ":" program, the numbers in plain decimal.
std::string soundfont_ref_text(std::string_view file_text, std::uint16_t bank, std::uint16_t program);

// The init patch with oscillator 1 playing the preset (shown as `name`), the other
// oscillators off, only the "pitchbend" routes kept, LFO 1 silent, both filters and the
// analogue drift off, no velocity on the amplifier, envelope 1 a plain gate with a 20 s
// release and at least 32 voices. Never fails.
SynthParams soundfont_patch(std::string_view file_text, std::uint16_t bank, std::uint16_t program,
                            std::string_view name);

// The key the level is measured at: middle C moved into the key range of the preset's zones,
// or "no value" when that range misses 21..108 (a preset without zones included).
std::optional<int> soundfont_test_key(const LoadedPreset& preset);

// The RMS level in dB of full scale of the preset that oscillator 1 names: one test note at
// velocity 0.7 near middle C (moved into the preset's key range, 21..108), rendered at
// 48 kHz, 23 blocks of 512 frames skipped for the attack and 37 measured. "No value" when
// the source is no reference, the preset does not load, its keys lie outside 21..108 or the
// note is silent (RMS below 1e-6).
std::optional<float> measure_soundfont_level(const SynthParams& params);

// Moves the patch towards -20 dB: the correction (held to -18..+18 dB) turns oscillator 1
// down when the preset is too loud and the patch level up when it is too quiet.
void normalize_soundfont_level(SynthParams& params, float level_db);

struct PresetDescriptor {
  std::string path;  // the SoundFont file text of the reference
  std::uint64_t slot = 0;
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
  std::string name;
};

// Called from several threads at once with (presets done so far, total).
using SoundFontProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// One patch per descriptor, in order, with 32 voices and its level matched when it could be
// measured. Each finished preset adds one to `done` (shared by every thread working on the
// same job) and reports the new count. Never fails.
std::vector<std::pair<std::uint64_t, SynthParams>> soundfont_presets_to_patches(
    std::span<const PresetDescriptor> presets, std::atomic<std::uint64_t>& done, const SoundFontProgress& progress,
    std::uint64_t total);

}  // namespace moravox
