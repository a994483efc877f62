// The wavetable commands: the browser's tree of every catalogue entry, loading one entry into
// an oscillator of the current patch, a random pick, and the catalogue's size.
//
// `load_wavetable` never holds two locks at once and builds a table with none held: cache
// (look-up), nothing (build), parameters (ids in use), cache (insertion), parameters (edit
// and copy), then the push of the patch with its own locking.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "moravox_engine.hpp"
#include "sources/wavetables.hpp"

namespace moravox {

struct WavetableListEntry {
  std::uint64_t index = 0;
  std::string name;
  std::string note;
};

struct WavetableGroup {
  std::string origin;
  std::string folder;
  std::string name;
  std::vector<WavetableListEntry> entries;
};

// The group name of a user file: its name up to the first "_", without trailing digits,
// spaces and "-", trimmed; "Other" when nothing is left.
std::string user_wavetable_group(std::string_view name);

// Every entry of the catalogue in its group, the groups sorted by wavetable_order_less.
std::vector<WavetableGroup> list_wavetable_groups(std::span<const WavetableEntry> catalogue);
// [{"origin","folder","name","entries":[{"index","name","note"}]}], keys in this order.
std::string wavetable_groups_json(const std::vector<WavetableGroup>& groups);

using WavetableBuilder = std::function<std::expected<BuiltWavetable, std::string>(std::uint64_t index)>;

// Puts catalogue entry `index` into oscillator `osc` (1 is the first) and pushes the patch;
// answers the whole patch as JSON. Errors: "oscillator {} is out of range (1..8)" (also for
// an oscillator past a shorter list), the builder's text, the poisoned-lock text.
std::expected<std::string, std::string> load_wavetable(AppState& state, std::uint64_t osc, std::uint64_t index);
std::expected<std::string, std::string> load_wavetable(AppState& state, std::uint64_t osc, std::uint64_t index,
                                                       const WavetableBuilder& build);

// One step of the engine's SplitMix64 from `state`: the output after one advance.
inline std::uint64_t splitmix64_step(std::uint64_t state) { return SplitMix64{state}.next(); }
// The pick for a wall-clock reading: whole seconds XOR nanoseconds since the epoch (0 before
// it), one SplitMix64 step, modulo the catalogue size. Answers {"index","name"}.
std::string random_wavetable_json(std::chrono::system_clock::time_point now);

}  // namespace moravox
