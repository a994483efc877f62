// The WAVE volume: 200 generated voices in two categories of 100, built around the 52
// tables of the WAVE wavetable set (wavetable ids 526 to 577), the wavetable map their
// levelling plays through, and the writer of the volume folder. The table and the map are
// built once per process, on first use, never on the audio thread; callers that come while
// the first build runs wait for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "volumes/generated_voice.hpp"
#include "volumes/volume_writer.hpp"

namespace moravox {

inline constexpr std::size_t kWaveCategories = 2;
inline constexpr std::size_t kWaveVoicesPerCategory = 100;
inline constexpr std::size_t kWaveVoiceCount = kWaveCategories * kWaveVoicesPerCategory;
inline constexpr std::size_t kWaveTableCount = 52;
inline constexpr std::uint64_t kWaveFirstWavetableId = 526;

inline constexpr std::array<std::string_view, kWaveCategories> kWaveCategoryNames = {"WAVE Analog Lead",
                                                                                     "WAVE Super Wide"};
inline constexpr std::string_view kWaveVolumeTitle = "Moravox WAVE Volume 01";
inline constexpr std::string_view kWaveManifestName = ".wave-manifest";
inline constexpr std::string_view kWaveMarkerName = ".wave-volume";

// The names of the 52 tables (the `wtName` of an oscillator that plays one).
std::span<const std::string_view> wave_table_names();
// A table's name as voice names use it: "WW " prefixes, then the leading digits dropped,
// trimmed, in title case ("WW 26 2 Echoes" gives "2 Echoes").
std::string wave_short_name(std::string_view table_name);
// The draw state a category starts from.
std::uint64_t wave_seed(std::size_t category);

// Voice k of category F with the draw state of that category as it stands before the voice;
// the state is advanced past the voice's draws. Everything but the levelling.
GeneratedVoice wave_unlevelled_voice(std::size_t category, std::size_t k, std::uint64_t& state);

// Builds the table afresh: the draws of each category in order, the levelling of every voice
// through `meter` (on a few workers at lowered priority), then the names made unique.
std::vector<GeneratedVoice> build_wave_voices(const VoiceLevelMeter& meter);
// The same, measured on the map of wave_wavetable_map().
std::vector<GeneratedVoice> build_wave_voices();
// Table j (0..51) as band-limited levels under id 526 + j; a table the builder does not give
// is left out.
WavetableMap build_wave_wavetable_map();

// The process's table and map, built on first call.
const std::vector<GeneratedVoice>& wave_voices();
const WavetableMap& wave_wavetable_map();

// The volume folder's layout for the shared writer.
const VolumeLayout& wave_volume_layout();

// Writes the table into `volume` (the folder "Moravox WAVE Volume 01" of the user tree).
VolumeWriteResult generate_wave_volume_files(const std::filesystem::path& volume, const ParamsWriter& to_json,
                                             const ProgressReporter& progress);

}  // namespace moravox
