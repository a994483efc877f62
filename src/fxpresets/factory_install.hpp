// Installing the built-in effect presets into the factory folder of the store.
//
// The set is written when the marker "factory-version.txt" does not read the current
// version (3) or the folder is missing: the old folder is removed (as a link if it is one;
// nothing outside it is touched), every preset is written into its category's folder and
// the marker is written last, atomically, and only when every preset was written, so a
// writing cut short or partly failed is retried by the next listing.
//
// Installations are serialised by one process-wide lock: a listing that meets a running
// rebuild waits for it rather than interleaving its removal and writing with it, and a
// listing reading the factory folder holds the lock shared, so no installation removes
// files under its feet.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fxpresets/fxpreset.hpp"

namespace moravox {

inline constexpr std::uint32_t kFactoryFxSetVersion = 3;
inline constexpr std::string_view kFactoryFxMarker = "factory-version.txt";
inline constexpr std::uint64_t kFactoryFxBanks = 14;

struct FactoryFxResult {
  std::uint64_t written = 0;        // preset files written; 0 when the set was current or the installation failed
  std::vector<std::string> errors;  // the text of every failure, in the order met
};

// True when the marker's text names the current set: after trimming Unicode white space,
// an optional single "+" and decimal digits whose value (at most 4294967295) is 3.
bool factory_fx_marker_is_current(std::string_view text);

// Writes the factory set when it is missing or stale.
FactoryFxResult ensure_factory_fx();

// Removes the marker and writes the set again, under the same lock.
FactoryFxResult rebuild_factory_fx();

// Keeps installations out while held; readers of the factory folder share it.
std::shared_lock<std::shared_mutex> hold_factory_fx();

// The writer the installation uses for each preset (write_fxpreset_file unless replaced).
// For tests that make one preset's write fail; an empty function restores the real one.
using FxPresetWriter = std::function<std::expected<std::string, std::string>(
    const std::filesystem::path&, const FxPreset&, std::string_view)>;
void set_factory_fx_writer(FxPresetWriter writer);

}  // namespace moravox
