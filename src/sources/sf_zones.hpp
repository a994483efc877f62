// Turning one preset of a parsed SoundFont into what the engine plays: a flat list of zones
// (preset and instrument levels combined by the SoundFont 2 rules), one modulator pool and
// the decoded 16-bit samples (SF3's Ogg Vorbis samples decoded with libvorbisfile), one
// buffer per sample, shared with the file's other presets loaded at the time.
//
// The file is untrusted: every list range is limited to its list, sample positions, loop
// points and pool indexes are 64-bit, samples are read through read_soundfont_range, and a
// build is bounded in work, in decoded samples per sample and in samples per preset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "moravox_engine.hpp"
#include "sources/soundfont_file.hpp"

namespace moravox {

// The engine's preset with its name.
using LoadedPreset = SoundFontPreset;

// Samples one Vorbis sample may decode to (about 23 minutes at 48 kHz), and samples one
// preset's pool may hold (512 MiB).
inline constexpr std::uint64_t kMaxVorbisSamples = std::uint64_t{1} << 26;
inline constexpr std::uint64_t kMaxPresetPoolSamples = std::uint64_t{1} << 28;
// Records one build may read and zones it may emit, in work units (a bag, a generator or a
// modulator entry is one; an emitted zone is kZoneWork): a preset can reach one instrument
// from many zones, so a small file could otherwise ask for quadratic work and memory.
inline constexpr std::uint64_t kMaxBuildWork = std::uint64_t{1} << 22;
inline constexpr std::uint64_t kZoneWork = 16;

// `header_index` names a preset header other than the terminal one. Errors: "{file name}:
// preset {name} has no playable samples", "{file name}: preset {name} needs more than 512
// MiB of samples", "{file name}: preset {name} is too large to build", the texts of
// read_soundfont_range, and "vorbis: …".
std::expected<LoadedPreset, std::string> build_loaded_preset(const SoundFontFile& file, std::size_t header_index);

// Decodes one Ogg Vorbis stream held in memory to signed 16-bit samples of its first channel,
// appended to `out`; answers their count. Fails with "vorbis: " and the decoder's complaint,
// or "vorbis: the sample decodes to more than N samples" past `max_samples`.
std::expected<std::uint64_t, std::string> decode_vorbis_first_channel(std::span<const std::uint8_t> stream,
                                                                      std::vector<std::int16_t>& out,
                                                                      std::uint64_t max_samples = kMaxVorbisSamples);

}  // namespace moravox
