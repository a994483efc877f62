// The built-in wavetables: their fixed list (generated families, classic shapes, SQ-80
// waves, wallorf tables, PP tables), the family table behind the generated ones, the
// synthesis of the generated family tables, and the scan of a folder for WAV files.
//
// Everything here runs on loader threads or commands, never on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavetables/wavetable.hpp"

namespace moravox {

enum class WavetableOrigin : std::uint8_t {
  GeneratedFamily = 0,
  ClassicShape = 1,
  Sq80 = 2,
  Wallorf = 3,
  Pp = 4,
};

// One entry of the built-in list. `number` is the position among the entries of its origin;
// classic-shape entries carry their variant 0..127 instead (shape = variant / 16).
struct FactoryWavetable {
  WavetableOrigin origin = WavetableOrigin::GeneratedFamily;
  std::uint32_t number = 0;
  std::string name;
};

struct WavetableFamily {
  std::string_view name;     // list name, also the prefix of the member names
  std::uint32_t members;     // at least 2
  std::uint8_t algorithm;    // 0..15
  std::string_view folder;   // the browser's folder word
};

inline constexpr std::size_t kWavetableFamilyCount = 50;
inline constexpr std::size_t kGeneratedWavetableCount = 323;
inline constexpr std::size_t kClassicShapeWavetableCount = 128;
inline constexpr std::size_t kSq80WaveformCount = 75;
inline constexpr std::size_t kWallorfTableCount = 52;
inline constexpr std::size_t kPpTableCount = 7;
inline constexpr std::size_t kFactoryWavetableCount = 585;

inline constexpr std::uint32_t kBuiltinFrameLength = 2048;
inline constexpr std::uint32_t kBuiltinFrameCount = 256;
inline constexpr std::uint32_t kBuiltinSampleRate = 44100;

// The 50 generated families in catalogue order.
std::span<const WavetableFamily, kWavetableFamilyCount> wavetable_families();

// The names of the SQ-80 waveforms (75) and the wallorf tables (52), in index order.
std::span<const std::string_view, kSq80WaveformCount> sq80_waveform_names();
std::span<const std::string_view, kWallorfTableCount> wallorf_table_names();
std::span<const std::string_view, kPpTableCount> pp_table_names();

// The 585 built-in entries in catalogue order.
std::vector<FactoryWavetable> list_factory_wavetables();

// (family, member) of a generated catalogue number; numbers past the last member give the
// last member of the last family.
std::pair<std::uint32_t, std::uint32_t> generated_family_member(std::uint64_t number);

// The folder word of a family; 50 and above give "Comb".
std::string_view wavetable_family_name(std::size_t family);

// True when a file name ends in ".wav" in any ASCII case with at least one byte before
// the dot.
bool has_wav_name(std::string_view file_name);

// Walks one open folder listing and yields the full path of each entry with a WAV name,
// one at a time, in listing order. Subfolders are not entered; an entry that is itself a
// folder with such a name is yielded too. A listing error ends the walk.
class WavFileWalk {
 public:
  explicit WavFileWalk(std::filesystem::directory_iterator listing);
  std::optional<std::filesystem::path> next();

 private:
  std::filesystem::directory_iterator it_;
  bool started_ = false;
};
WavFileWalk list_wav_files(std::filesystem::directory_iterator listing);

// 256 frames of 2048 samples of a generated family member, each frame normalised to a
// peak of 0.98. A family of 50 or more is taken as the last family.
Wavetable build_factory_wavetable(std::uint32_t family, std::uint8_t member);

// Scales samples so the largest absolute one (NaN passed over) becomes 0.98, when that
// largest value is above `floor`.
void normalise_peak(std::span<float> samples, float floor);

}  // namespace moravox
