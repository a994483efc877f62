// The offline demo render: a fixed phrase of twelve notes played with a patch on a fresh
// engine of its own, away from the live output, written as a 16-bit stereo WAV file. The
// whole file is computed at once; nothing here runs in real time or touches shared state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "params/build_instrument.hpp"
#include "patch/synth_params.hpp"

namespace moravox {

inline constexpr float kDemoSampleRate = 44100.0f;
inline constexpr std::array<int, 12> kDemoNotes = {60, 64, 67, 72, 67, 64, 60, 57, 64, 67, 72, 76};
inline constexpr float kDemoVelocity = 0.85f;
// Each note owns a quarter second, but only its first 5,512 frames are rendered: the rest
// of the slot stays silent, and the release after each note off sounds at the start of the
// next note's block.
inline constexpr std::size_t kDemoSlotFrames = 11025;
inline constexpr std::size_t kDemoBlockFrames = 5512;
inline constexpr std::size_t kDemoFrames = kDemoSlotFrames * kDemoNotes.size();  // 132,300
inline constexpr std::size_t kDemoFileBytes = 44 + kDemoFrames * 4;             // 529,244

struct DemoPhrase {
  std::vector<float> left;   // kDemoFrames samples
  std::vector<float> right;  // kDemoFrames samples
};

// The phrase as the engine stack renders it: one engine built from the patch at 44,100 Hz,
// mix and final gain 1, no players. The patch and the map are only read.
DemoPhrase render_demo_phrase(const SynthParams& params, const WavetableMap& wavetables);

// The file image of a phrase: the 44-byte header and the interleaved 16-bit frames.
std::vector<std::uint8_t> encode_demo_wav(const DemoPhrase& phrase);

// Renders the phrase and writes the file atomically (a temporary file beside it, then a
// rename), so a failed render never leaves a truncated file where an earlier one was. Fails
// with the path and the system's description of the failure.
std::expected<void, std::string> write_demo_wav(const SynthParams& params, const WavetableMap& wavetables,
                                                const std::filesystem::path& out_path);

// ---- The headless entry --------------------------------------------------------------------

// Patch files named on the command line are read only when they are regular files of at
// most this size.
inline constexpr std::uintmax_t kMaxPatchFileBytes = 16u << 20;

// A patch from a JSON file (object or array form). Fails with the path and the reason: the
// system's description, "not a regular file", "larger than 16 MiB", or the JSON reader's
// message.
std::expected<SynthParams, std::string> read_params_json_file(const std::filesystem::path& path);

}  // namespace moravox
