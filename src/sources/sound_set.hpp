// The classical player's sound set: its 92 slots (23 instrument roles in four variants)
// filled from one SoundFont. A request that changes the set's name starts a loader thread;
// the loader picks a preset for each slot, builds the patches on several threads, builds an
// engine per patch and hands the slots to the audio side in steps the callback takes as they
// come. A generation counter lets a newer request overtake a running load: the older loader
// notices it before it sends anything and ends quietly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "sources/soundfont_file.hpp"
#include "sources/soundfont_patch.hpp"

namespace moravox {

inline constexpr std::size_t kSoundSetRoles = 23;
inline constexpr std::size_t kSoundSetVariants = 4;
inline constexpr std::size_t kSoundSetSlots = kSoundSetRoles * kSoundSetVariants;  // slot = role * 4 + variant
inline constexpr std::size_t kPianoRole = 20;

struct SoundSetCandidate {
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
};
using SoundSetRoles = std::array<std::array<std::span<const SoundSetCandidate>, kSoundSetVariants>, kSoundSetRoles>;

// For each role and variant the candidates in the order they are tried.
const SoundSetRoles& sound_set_roles();

// Whether the SoundFont named `file_name` serves as the piano of the sound set `set_name`:
// "salamander" in its lower-cased name, and not the sound set itself.
bool is_piano_companion(std::string_view file_name, std::string_view set_name);

// The descriptors of every slot that the SoundFonts fill, in slot order. `companion` (with
// its file name) takes the piano role's four slots when it holds a preset: its 0:0, else
// its first one.
std::vector<PresetDescriptor> pick_sound_set_presets(std::string_view set_name, const SoundFontFile& set,
                                                     const SoundFontFile* companion,
                                                     std::string_view companion_file);

// The threads the patch builds use: the hardware's count (4 when it cannot tell) unless a
// test has set one. Never 0.
std::size_t sound_set_threads();
void set_sound_set_threads(std::optional<std::size_t> threads);  // none: the hardware's count

// The descriptors cut, in order, into runs of ceil(n / min(threads, n)) (the last shorter).
std::vector<std::span<const PresetDescriptor>> sound_set_runs(std::span<const PresetDescriptor> descriptors,
                                                              std::size_t threads);

// How many slot commands go to the audio side at once: what the callback can hand back in
// one go, so it never holds a replaced engine it cannot return.
std::size_t sound_set_batch_size();

struct SoundSetLoad {
  std::string name;
  std::shared_ptr<AppState> state;
  std::uint32_t generation = 0;
};

// Called with the composer settings' "soundSet" on every change and after every output
// restart. Starts a loader when the name differs from the stored one; the same empty name
// again only marks the (empty) set ready.
void request_sound_set(AppState& state, std::string name);

// The loader thread's body.
void load_sound_set(SoundSetLoad request);

}  // namespace moravox
